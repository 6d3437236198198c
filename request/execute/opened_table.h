// A table a request reads or writes row by row through record access,
// opened for the request's run and closed when the run ends, whatever way
// it ends.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "du/record_access_words.h"
#include "du/tables.h"

class OpenedTable {
 public:
  OpenedTable(int32_t* base, int32_t usr) : base_(base), usr_(usr) {}
  ~OpenedTable() {
    if (!opened_) return;
    int32_t pb[2] = {0, usr_};
    int32_t close[CLB_WORDS] = {CLOSE_TABLE};
    DSCloseTableRefs(base_, pb, r_.data(), close);
  }
  OpenedTable(const OpenedTable&) = delete;
  OpenedTable& operator=(const OpenedTable&) = delete;

  // Opens the base table `tname` (rows of `reclen` bytes, the key their
  // first `keylen`) with the access kind `access`; the record block has
  // room for rows of `room` bytes when that is more. 0 or the failure.
  // A block opens once.
  int32_t Open(int32_t tname, int32_t keylen, int32_t reclen, int32_t access, int32_t room = 0) {
    if (!r_.empty()) return status_;
    r_.assign(static_cast<size_t>(DurecWords(std::max(reclen, room))), 0);
    r_[DUREC_ACCESS_MODE] = access;
    r_[DUREC_TNAME] = tname;
    r_[DUREC_KEYLEN] = keylen;
    r_[DUREC_RECLEN] = reclen;
    r_[DUREC_TYPE] = 1;
    int32_t pb[2] = {0, usr_};
    int32_t open[OPB_WORDS] = {OPEN_BASE};
    DSOpenTableDcb(base_, pb, r_.data(), open);
    status_ = pb[0];
    opened_ = status_ == 0;
    return status_;
  }

  int32_t status() const { return status_; }
  // The record block, and the row in it (key first).
  int32_t* r() { return r_.data(); }
  uint8_t* row() { return reinterpret_cast<uint8_t*>(r_.data() + DUREC_RECORD); }

 private:
  int32_t* base_;
  int32_t usr_;
  std::vector<int32_t> r_;
  int32_t status_ = 0;
  bool opened_ = false;
};
