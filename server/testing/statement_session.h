// A client session of the statement request tests: its channel, its login
// by code 40 and the request blocks of the prepare, execute and fetch
// codes built word by word as a client sends them, each exactly the bytes
// received by DSPMD4.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/control_blocks.h"
#include "kernel/sessions.h"
#include "kernel/statement_columns.h"
#include "platform/packed_decimal.h"
#include "platform/sql_limits.h"
#include "request/request_dispatcher.h"
#include "server/testing/started_database.h"

namespace statement_session {

constexpr int32_t kQuery = 2;  // prepare kind: markers typed by their context

// One value of a row or parameter set: its field as the statement keeps it.
using Field = std::vector<uint8_t>;
using Row = std::vector<Field>;

// A client session: its channel, its login by code 40, and the request
// blocks of the prepare, execute and fetch codes.
class Session {
 public:
  Session(int32_t* base, int32_t channel_number) : base_(base) {
    cha_ = ServerNewChannel(TheStartedDatabase().run, channel_number);
    std::vector<int32_t> block = Block(40, 16);
    std::string names = std::string(kStartedAdmin) +
                        std::string(20 - std::strlen(kStartedAdmin), ' ') + kStartedAdminPassword;
    names.resize(40, ' ');
    std::memcpy(&block[5], names.data(), 40);
    Send(block);
    usr_ = block[2] == 0 ? block[3] : 0;
  }
  ~Session() {
    if (usr_ != 0) {
      std::vector<int32_t> block = Block(88, 4);
      block[3] = usr_;
      Send(block);
    }
  }
  int32_t usr() const { return usr_; }
  int32_t cha() const { return cha_; }

  // The block of `code` with `words` words: its length, the code.
  std::vector<int32_t> Block(int32_t code, int32_t words) {
    std::vector<int32_t> block(words, 0);
    block[0] = words * 4;
    block[1] = code;
    return block;
  }
  // DSPMD4 on the block; the reply length, or -1 for a requeue.
  int32_t Send(std::vector<int32_t>& block) {
    int32_t result = 0, length = 0;
    DSPMD4(base_, &result, cha_, ++request_number_, block.data(),
           static_cast<int32_t>(block.size() * 4), &length);
    if (result == DISPATCH_REQUEUE) return -1;
    EXPECT_EQ(result, DISPATCH_REPLY);
    EXPECT_EQ(block[0], length);
    return length;
  }
  int32_t last_request() const { return request_number_; }
  // The same request again, as the request thread runs a requeued one.
  int32_t Resend(std::vector<int32_t>& block) {
    --request_number_;
    return Send(block);
  }

  // Code 85: `sql` prepared with `capacity` words for its description.
  struct Prepared {
    int32_t status = 0, stm = 0, kind = 0, columns = 0, parameters = 0, reply_bytes = 0;
    std::vector<int32_t> reply;               // from word 7
    std::vector<std::vector<int32_t>> items;  // nine words each
  };
  // `spare`: area words behind the text (room for its escape translation).
  std::vector<int32_t> PrepareBlock(const std::string& sql, int32_t kind, int32_t capacity = 400,
                                    int32_t strip = 0, int32_t stm = 0, int32_t spare = 0) {
    const int32_t text_at = 14;  // area words 11-13: the empty host-variable list
    std::vector<int32_t> block = Block(85, capacity + 6);
    block[3] = usr_;
    block[4] = stm;
    block[8] = capacity;
    int32_t* area = &block[9];
    area[0] = text_at + static_cast<int32_t>(sql.size() + 3) / 4 + spare;
    area[1] = text_at;
    area[2] = static_cast<int32_t>(sql.size());
    area[3] = 7;
    area[4] = kind;
    area[5] = -1;
    area[10] = strip;
    std::memcpy(area + text_at, sql.data(), sql.size());
    return block;
  }
  Prepared Prepare(const std::string& sql, int32_t kind = kQuery, int32_t capacity = 400,
                   int32_t strip = 0, int32_t spare = 0) {
    std::vector<int32_t> block = PrepareBlock(sql, kind, capacity, strip, 0, spare);
    return Read(block, Send(block));
  }
  static Prepared Read(const std::vector<int32_t>& block, int32_t length) {
    Prepared p;
    p.status = block[2];
    p.stm = block[4];
    p.reply_bytes = length;
    p.reply.assign(block.begin() + 6, block.begin() + 6 + block[6]);
    if (block[6] > 0) {
      const int32_t s = 6 + block[10];
      p.kind = block[s];
      p.columns = block[s + 3];
      p.parameters = block[s + 4];
      for (int32_t k = 0; k < p.columns + p.parameters; ++k)
        p.items.emplace_back(block.begin() + s + 8 + 9 * k, block.begin() + s + 17 + 9 * k);
    }
    return p;
  }

  // Code 38 (or 96 with its mode): rows into a data area of `capacity`
  // words, the parameter set `set` at the end of the used part.
  struct Fetched {
    int32_t status = 0, count = 0, used = 0;
    std::vector<Row> rows;
  };
  Fetched Fetch(int32_t stm, int32_t capacity, int32_t restart = 0, const Row& set = {},
                int32_t code = 38) {
    std::vector<int32_t> block = Block(code, capacity + 8);
    block[2] = restart;
    block[3] = usr_;
    block[4] = stm;
    if (code == 96) block[5] = 32;
    block[9] = 3;
    block[10] = capacity;
    block[8] = 3 + PutSet(&block[8], 3, set, stm);
    return ReadRows(stm, block, Send(block));
  }
  Fetched ReadRows(int32_t stm, const std::vector<int32_t>& block, int32_t length) {
    Fetched f;
    f.status = block[2];
    f.count = block[6];
    f.used = block[8];
    EXPECT_EQ(length, (8 + f.used) * 4);
    const int32_t row_words = Wd(base_, Wd(base_, stm, STM_ACTIVE_COM), COM_OPARSZ_W);
    for (int32_t at = 3; row_words > 0 && at + row_words <= f.used; at += row_words) {
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&block[8 + at]);
      Row row;
      for (int32_t n = 1;; ++n) {
        uint8_t* field = nullptr;
        int32_t len = 0;
        if (StatementField(base_, stm, true, n, &field, &len) != 0) break;
        row.emplace_back(bytes, bytes + len);
        bytes += len;
      }
      f.rows.push_back(row);
    }
    return f;
  }

  // The fields of a set back to back from area word `at`; its words.
  int32_t PutSet(int32_t* area, int32_t at, const Row& set, int32_t stm) {
    std::vector<uint8_t> bytes;
    for (const Field& f : set) bytes.insert(bytes.end(), f.begin(), f.end());
    const int32_t words = Wd(base_, Wd(base_, stm, STM_ACTIVE_COM), COM_IPARSZ_W);
    if (set.empty()) return 0;
    EXPECT_LE(bytes.size(), static_cast<size_t>(words) * 4);
    // A set of empty fields has no bytes, and an empty vector's data may be null.
    if (!bytes.empty()) std::memcpy(area + at, bytes.data(), bytes.size());
    return words;
  }

  // Code 73: every set once; the pairs of result words.
  struct Executed {
    int32_t status = 0, count = 0, used = 0;
    std::vector<int32_t> pairs;
  };
  std::vector<int32_t> ExecuteBlock(int32_t stm, const std::vector<Row>& sets,
                                    int32_t capacity = 60) {
    std::vector<int32_t> block = Block(73, capacity + 7);
    block[3] = usr_;
    block[4] = stm;
    block[6] = std::max<int32_t>(1, static_cast<int32_t>(sets.size()));
    int32_t used = 3;
    for (const Row& set : sets) used += PutSet(&block[7], used, set, stm);
    block[7] = used;
    block[8] = 3;
    block[9] = capacity;
    return block;
  }
  Executed Execute(int32_t stm, const std::vector<Row>& sets, int32_t capacity = 60) {
    std::vector<int32_t> block = ExecuteBlock(stm, sets, capacity);
    const int32_t length = Send(block);
    Executed e;
    e.status = block[2];
    e.count = block[6];
    e.used = block[7];
    EXPECT_EQ(length, (7 + e.used) * 4);
    e.pairs.assign(block.begin() + 10, block.begin() + 7 + e.used);
    return e;
  }

  // Code 64: the session's transaction start mode (1: a change begins
  // its own transaction, which the execute ends).
  int32_t TransactionStart(int32_t mode) {
    std::vector<int32_t> block = Block(64, 4);
    block[2] = mode;
    block[3] = usr_;
    Send(block);
    return block[2];
  }

  int32_t Close(int32_t stm) {
    std::vector<int32_t> block = Block(60, 5);
    block[3] = usr_;
    block[4] = stm;
    Send(block);
    return block[2];
  }
  // The client is gone without a logout (killed, its socket ended): the
  // server logs its channel's sessions out and frees the channel, as it
  // does when the connection's stream ends.
  void Lose() {
    DSFreeChaUsers(base_, cha_);
    usr_ = cha_ = 0;
  }

 private:
  int32_t* base_;
  int32_t cha_ = 0, usr_ = 0;
  int32_t request_number_ = 0;
};

// Fields as the statement keeps them: an integer's packed decimal, a
// character value blank-padded behind its indicator.
inline Field Integer(int32_t value, int32_t length) {
  Field f(static_cast<size_t>(length), 0);
  value_descriptor d;
  d.precision = std::clamp(2 * length - 3, 1, kSqlMaxDecimalDigits);
  EXPECT_EQ(int_to_decimal(ByteSpan(f.data(), f.size()), d, value), 0);
  return f;
}
inline Field Chars(const std::string& text, int32_t length) {
  Field f(static_cast<size_t>(length), ' ');
  f[0] = 0;
  std::memcpy(f.data() + 1, text.data(), std::min<size_t>(text.size(), length - 1));
  return f;
}

}  // namespace statement_session
