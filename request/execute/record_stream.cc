// Codes 107 and 108 (record_stream.h).
#include "request/execute/record_stream.h"

#include <algorithm>
#include <cstring>

#include "dk/set_table.h"
#include "dk/table_entries.h"
#include "kernel/control_blocks.h"
#include "kernel/roll_forward.h"
#include "kernel/system_block.h"
#include "kernel/word_storage.h"
#include "platform/error_numbers.h"
#include "request/block_words.h"
#include "request/execute/execution_internal.h"
#include "request/execute/work_areas.h"

namespace {

constexpr int32_t kFirstWords = 12;        // the request's words the scan reads
constexpr int32_t kRecordReplyWords = 16;  // 107's reply of a record without bytes
constexpr int32_t kLastKind = 24;
constexpr int32_t kLastKindWithBytes = 4;
constexpr int32_t kRecordBytesWord = 10;  // a change record's row from its word 10
constexpr int32_t kScanInterruptMode = 2;

bool OfTable(int32_t kind) {
  return (kind >= 1 && kind <= 11) || kind == 23 || kind == 24;
}

// What the reply says of one record.
struct StreamRecord {
  const int32_t* words = nullptr;
  int32_t length = 0;  // in words
  int32_t Word(int32_t k) const { return k < length ? words[k] : 0; }
  int32_t Kind() const { return Word(LOGREC_TYPE); }
  bool Known() const { return Kind() >= 1 && Kind() <= kLastKind; }
  int32_t Bytes() const {
    if (!Known() || Kind() > kLastKindWithBytes || length <= kRecordBytesWord) return 0;
    return (length - kRecordBytesWord) * 4;
  }
  // Transaction, kind, databank, table number, bytes, key and record
  // length: the seven words each reply gives a record.
  void Fields(int32_t* out) const {
    out[0] = Word(LOGREC_TXN);
    out[1] = Kind();
    const bool known = Known();
    out[2] = known ? Word(LOGREC_LID) : 0;
    out[3] = known ? Word(LOGREC_TBL) : 0;
    out[4] = Bytes();
    out[5] = known ? Word(RQ_KEY_LENGTH) : 0;
    out[6] = known ? Word(RQ_RECORD_LENGTH) : 0;
  }
  void CopyBytes(int32_t* to) const {
    std::memcpy(to, words + kRecordBytesWord, static_cast<size_t>(Bytes()));
  }
};

// A scan over a session's work area: its head's words and its log block.
class Scan {
 public:
  Scan(int32_t* base, int32_t head, int32_t area)
      : base_(base), head_(head), reader_{&sqlpool_word(base, area)} {}

  // Takes what the scan follows from the request's words 9, 11 and 12 when
  // word 9 names a transaction or the scan follows none.
  void Follow(const BlockWords& w) {
    if (w(9) == 0 && Head(WKA_SCAN_TXN) != 0) return;
    Head(WKA_SCAN_TXN) = w(9);
    Head(WKA_SCAN_DATABANK) = w(11);
    Head(WKA_SCAN_TBL) = w(12);
  }

  // The next record the scan follows: STREAM_RECORD, STREAM_TRANSACTION_END
  // (the scan then follows no transaction), STREAM_AT_END or the databank
  // kernel's failure.
  int32_t Next(StreamRecord* r) {
    for (;;) {
      if (Head(WKA_SCAN_PENDING) != 0) {
        Head(WKA_SCAN_PENDING) = 0;
      } else if (const int32_t rc = Read(); rc != 0) {
        return rc;
      }
      r->words = reader_.Record();
      r->length = reader_.Length();
      if (r->length <= LOGREC_TXN) continue;
      int32_t& txn = Head(WKA_SCAN_TXN);
      if (txn == 0) txn = r->Word(LOGREC_TXN);
      if (r->Word(LOGREC_TXN) != txn) continue;
      if (r->Kind() == LOGREC_COMMIT) {
        txn = 0;
        return STREAM_TRANSACTION_END;
      }
      const int32_t databank = Head(WKA_SCAN_DATABANK), tbl = Head(WKA_SCAN_TBL);
      if (databank != 0 && r->Word(LOGREC_LID) != databank) continue;
      if (tbl != 0 && OfTable(r->Kind()) && r->Word(LOGREC_TBL) != tbl) continue;
      return STREAM_RECORD;
    }
  }

  // The record last read goes out with the next request. A transaction end
  // kept so gives the scan its transaction back until then.
  void KeepForNext(const StreamRecord& r) {
    Head(WKA_SCAN_PENDING) = 1;
    if (r.Kind() == LOGREC_COMMIT) Head(WKA_SCAN_TXN) = r.Word(LOGREC_TXN);
  }

 private:
  // The next record of the log. At its end the databank kernel puts the
  // position back before the first record: the stream keeps its place, so
  // that records logged later come next and nothing comes twice.
  int32_t Read() {
    const int32_t page = reader_.block[SETRQ_PAGE], position = reader_.block[SETRQ_POSITION];
    const int32_t rc = reader_.Next();
    if (rc <= 0) return rc;
    reader_.block[SETRQ_PAGE] = page;
    reader_.block[SETRQ_POSITION] = position;
    return STREAM_AT_END;
  }
  int32_t& Head(int32_t field) { return Wd(base_, head_, field); }
  int32_t* base_;
  int32_t head_;
  LogReader reader_;
};

// The channel in interrupt mode 2 for the request's time.
class InterruptModeScope {
 public:
  InterruptModeScope(int32_t* base, int32_t usr) : base_(base) {
    const int32_t cha = Wd(base, usr, USR_CHA);
    if (cha == 0 || !InStorage(base, cha, CHA_WORDS)) return;
    cha_ = cha;
    saved_ = Wd(base, cha, CHA_INTERRUPT_MODE);
    Wd(base, cha, CHA_INTERRUPT_MODE) = kScanInterruptMode;
  }
  ~InterruptModeScope() {
    if (cha_ != 0) Wd(base_, cha_, CHA_INTERRUPT_MODE) = saved_;
  }
  InterruptModeScope(const InterruptModeScope&) = delete;
  InterruptModeScope& operator=(const InterruptModeScope&) = delete;

 private:
  int32_t* base_;
  int32_t cha_ = 0;
  int32_t saved_ = 0;
};

// The request's words checked and its scan found; false after answering.
bool Open(int32_t* base, const BlockWords& w, int32_t words, int32_t least, int32_t usr,
          int32_t* head, int32_t* area) {
  w(6) = 0;
  if (words < least) {
    w(3) = exec_internal::Fail(base, usr, ERR_ITEM_CODE_OUT_OF_RANGE);
    return false;
  }
  *head = w(5);
  // Asked again at each request: a membership revoked since the open
  // ends the stream.
  if (const int32_t rc = DSLogStreamAllowed(base, usr); rc != 0) {
    w(3) = exec_internal::Fail(base, usr, rc);
    return false;
  }
  if (const int32_t rc = DSWorkAreaOf(base, usr, *head, area); rc != 0) {
    w(3) = exec_internal::Fail(base, usr, rc);
    return false;
  }
  return true;
}

// The request's own words: word 8 counts those after word 5 (the
// dispatcher held it to the words received).
int32_t RequestWords(const BlockWords& w, int32_t words) {
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{w(8)} + 5, 0, words));
}

}  // namespace

void DSStreamNext(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  int32_t head = 0, area = 0;
  if (!Open(base, w, words, kRecordReplyWords, usr, &head, &area)) return;
  const InterruptModeScope interrupts(base, usr);
  const int32_t limit = RequestWords(w, words);
  const int64_t room_bytes = int64_t{w(8)} * 4 - 40;
  Scan scan(base, head, area);
  scan.Follow(w);
  StreamRecord r;
  const int32_t rc = scan.Next(&r);
  if (rc < 0) {
    w(3) = exec_internal::Fail(base, usr, rc);
    return;
  }
  w(3) = rc;
  if (rc == STREAM_AT_END) return;
  int32_t fields[7];
  r.Fields(fields);
  std::copy_n(fields, 7, &w(9));
  w(6) = 10;
  const int32_t bytes = r.Bytes();
  const int32_t byte_words = (bytes + 3) / 4;
  // The reply is 6 + word 6 words: its bytes from word 16 and one word
  // behind them, all inside the request.
  if (bytes > 0 && bytes <= room_bytes && 16 + byte_words <= limit) {
    r.CopyBytes(&w(16));
    w(6) += byte_words;
  }
}

void DSStreamRecords(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  int32_t head = 0, area = 0;
  w(7) = 0;
  if (!Open(base, w, words, kFirstWords, usr, &head, &area)) return;
  const InterruptModeScope interrupts(base, usr);
  const int32_t limit = RequestWords(w, words);
  Scan scan(base, head, area);
  scan.Follow(w);
  constexpr int32_t kEntryWords = 8;
  int32_t at = 9, count = 0, rc = STREAM_RECORD;
  for (;;) {
    StreamRecord r;
    rc = scan.Next(&r);
    if (rc < 0 || rc == STREAM_AT_END) break;
    const int32_t byte_words = (r.Bytes() + 3) / 4;
    const bool fits = int64_t{at} + kEntryWords + byte_words - 1 <= limit;
    const bool fits_bare = int64_t{at} + kEntryWords - 1 <= limit;
    if (!fits && (count > 0 || !fits_bare)) {
      scan.KeepForNext(r);
      rc = STREAM_RECORD;
      break;
    }
    int32_t fields[7];
    r.Fields(fields);
    w(at) = kEntryWords + (fits ? byte_words : 0);
    std::copy_n(fields, 7, &w(at + 1));
    if (fits && byte_words > 0) r.CopyBytes(&w(at + kEntryWords));
    at += w(at);
    ++count;
    if (rc == STREAM_TRANSACTION_END) break;
  }
  if (rc < 0 && count == 0) {
    w(3) = exec_internal::Fail(base, usr, rc);
    return;
  }
  // A failure after records were collected is met again by the next
  // request; these go out first.
  w(3) = rc < 0 ? STREAM_RECORD : rc;
  w(6) = at - 9;
  w(7) = count;
}
