// A prepared statement's requests (statement.h).
#include "client/statement.h"

#include <algorithm>
#include <cstdint>

#include "platform/bytes.h"
#include "platform/error_numbers.h"

namespace client {

namespace {

// A description that did not fit is asked for again this many times, with
// twice the room each time.
constexpr int32_t kPrepareAttempts = 6;
// A statement's row blocks: at most this many requests for one FetchAll.
constexpr int32_t kMaxBlocks = 1 << 20;

// The result pairs of an execute reply whose data area lies at `area`.
void ReadPairs(const Message& m, int32_t area, std::vector<std::pair<int32_t, int32_t>>* results) {
  // Clears the output first, so a reply without a data area, or one whose area cannot be read,
  // yields no pairs rather than stale ones.
  results->clear();
  std::vector<uint8_t> data;
  if (m.words() <= area || AreaData(m, area, &data) != 0) return;
  // Each pair takes 8 bytes, two little-endian 32-bit words, and a trailing piece shorter than 8
  // bytes is dropped: 20 bytes of data give 2 pairs.
  for (size_t at = 0; at + 8 <= data.size(); at += 8) {
    results->emplace_back(static_cast<int32_t>(load_le32(&data[at])),
                          static_cast<int32_t>(load_le32(&data[at + 4])));
  }
}

}  // namespace

// Closes only while a handle is held and the session is still connected; the status of that close
// is dropped.
Statement::~Statement() {
  if (stm_ != 0 && session_->connected()) Close();
}

// All per-statement state is reset before any request, so a failed prepare leaves no earlier
// description, pending parameters, scroll position or run-at-once results behind.
int32_t Statement::Prepare(const std::string& text, const PrepareOptions& options) {
  if (!session_->connected()) return ERR_NOT_CONNECTED_SESSION_GONE;
  description_ = StatementDescription{};
  pending_parameters_.clear();
  fetched_ = false;
  restart_ = 0;
  position_ = 0;
  ran_ = false;
  run_pairs_.clear();
  PrepareOptions o = options;
  for (int32_t attempt = 0;; ++attempt) {
    Message m = PrepareRequest(session_->usr(), stm_, text, o);
    // Read from the request before the exchange, because the exchange replaces the message with
    // the reply; a retry doubles the room this request asked for.
    const int32_t capacity = m.Word(kPrepareCapacity);
    if (const int32_t rc = session_->Exchange(&m); rc != 0) return rc;
    const int32_t status = m.Word(kWordStatus);
    // A named statement is closed by the prepare, whatever its outcome.
    stm_ = status >= 0 ? m.Word(kWordStatement) : 0;
    // With kPrepareAttempts at 6 there are at most 5 retries, so a first request of 100 words
    // grows through 200, 400, 800 and 1600 to 3200 before ERR_DATA_AREA_FULL is returned.
    if (status == ERR_DATA_AREA_FULL && attempt + 1 < kPrepareAttempts) {
      o.description_words = 2 * capacity;
      continue;
    }
    if (status == ERR_ESCAPE_NO_ROOM && o.escapes && attempt + 1 < kPrepareAttempts) {
      // Doubles from whichever is larger, the room already asked for or the default for this text,
      // so a first retry never asks for less than twice the default.
      o.translation_bytes = 2 * std::max(o.translation_bytes, DefaultTranslationBytes(text));
      continue;
    }
    if (status < 0) return status;
    if (const int32_t rc = DecodeDescription(m, &description_); rc != 0) return rc;
    // The prepare's reply carries a run's results only when run sets were asked for.
    if (o.run_sets > 0) ReadRunAtOnce(m);
    return status;
  }
}

// The run's block lies at kPrepareDescription plus the offset in the reply; word 0 is its status,
// and result pairs begin at word 3, so 7 words hold two pairs (at 3 and 5).
void Statement::ReadRunAtOnce(const Message& m) {
  const int32_t at = m.Word(kPrepareRunPosition), words = m.Word(kPrepareRunWords);
  const int64_t first = int64_t{kPrepareDescription} + at;
  // The word count must be at least 3 and the whole block must lie inside the reply; otherwise
  // ran_ stays false and no pairs are read.
  if (at <= 0 || words < 3 || !m.Holds(static_cast<int32_t>(first), words)) return;
  // A run that gave way mid-way (the server requeues an execute, not a
  // prepare) kept where it stood: the execute goes on from there.
  if (m.Word(static_cast<int32_t>(first)) == ERR_STATEMENT_WAIT) return;
  ran_ = true;
  run_status_ = m.Word(static_cast<int32_t>(first));
  for (int32_t k = 3; k + 1 < words; k += 2)
    run_pairs_.emplace_back(m.Word(static_cast<int32_t>(first + k)),
                            m.Word(static_cast<int32_t>(first + k + 1)));
}

// With no sets, one empty encoded set is still sent, which is allowed only when the statement has
// no parameters.
int32_t Statement::Execute(const std::vector<std::vector<Value>>& sets,
                           std::vector<std::pair<int32_t, int32_t>>* results) {
  if (stm_ == 0) return ERR_NO_STATEMENT_PREPARED;
  std::vector<std::vector<uint8_t>> encoded(std::max<size_t>(sets.size(), 1));
  for (size_t i = 0; i < sets.size(); ++i) {
    if (const int32_t rc = EncodeParameterSet(description_, sets[i], &encoded[i]); rc != 0)
      return rc;
  }
  // Checked after encoding; every set has already been encoded against the description by this
  // point.
  if (sets.empty() && !description_.parameters.empty()) return ERR_VALUE_PARAMETER_CANNOT_HOLD;
  // Room for a result pair of every statement the chain may run.
  const int32_t pairs = 8;
  Message m = ExecuteRequest(session_->usr(), stm_, 1, encoded, description_.set_words(), pairs);
  if (const int32_t rc = session_->Exchange(&m); rc != 0) return rc;
  const int32_t status = m.Word(kWordStatus);
  // The pairs are read whatever the status, so a failing chain still reports the statements it
  // ran.
  if (results != nullptr) ReadPairs(m, kExecuteArea, results);
  return status;
}

// Runs this statement at the cursor statement's current row, from first_row; both handles must be
// open.
int32_t Statement::ExecuteAtCursor(const Statement& cursor,
                                   const std::vector<std::vector<Value>>& sets,
                                   std::vector<std::pair<int32_t, int32_t>>* results,
                                   int32_t first_row) {
  if (stm_ == 0 || cursor.stm_ == 0) return ERR_NO_STATEMENT_PREPARED;
  if (results != nullptr) results->clear();
  if (sets.empty() && !description_.parameters.empty()) return ERR_VALUE_PARAMETER_CANNOT_HOLD;
  // Without sets a plain positioned request is sent and `results` stays empty.
  if (sets.empty()) {
    Message m = ExecuteAtRowRequest(session_->usr(), stm_, cursor.stm_, first_row);
    if (const int32_t rc = session_->Exchange(&m); rc != 0) return rc;
    return m.Word(kWordStatus);
  }
  std::vector<std::vector<uint8_t>> encoded(sets.size());
  for (size_t i = 0; i < sets.size(); ++i) {
    if (const int32_t rc = EncodeParameterSet(description_, sets[i], &encoded[i]); rc != 0)
      return rc;
  }
  Message m = ExecuteAtCursorRequest(session_->usr(), stm_, cursor.stm_, first_row, encoded,
                                     description_.set_words());
  if (const int32_t rc = session_->Exchange(&m); rc != 0) return rc;
  // A positioned execute with sets returns its pairs in the fetch area, not the execute area.
  if (results != nullptr) ReadPairs(m, kFetchArea, results);
  return m.Word(kWordStatus);
}

// Nothing is sent here: the parameters wait in pending_parameters_ for the next fetch request, and
// restart_ is set to 1 once rows have been fetched, so that fetch starts the query again.
int32_t Statement::Open(const std::vector<Value>& parameters) {
  if (stm_ == 0) return ERR_NO_STATEMENT_PREPARED;
  restart_ = fetched_ ? 1 : 0;
  position_ = 0;
  return EncodeParameterSet(description_, parameters, &pending_parameters_);
}

int32_t Statement::Fetch(int32_t capacity, std::vector<std::vector<Value>>* rows) {
  return FetchBlock(capacity, 0, rows);
}

int32_t Statement::FetchWithMode(int32_t capacity, int32_t mode,
                                 std::vector<std::vector<Value>>* rows) {
  return FetchBlock(capacity, mode, rows);
}

int32_t Statement::FetchBlock(int32_t capacity, int32_t mode,
                              std::vector<std::vector<Value>>* rows) {
  if (stm_ == 0) return ERR_NO_STATEMENT_PREPARED;
  // A scrollable cursor's plain fetch goes through FetchScroll, which clears its own output, so
  // its rows are gathered apart and appended to the caller's.
  if (scrollable() && mode == 0) {
    // Its parameters travel behind the row's number: the next rows.
    std::vector<std::vector<Value>> block;
    const int32_t status = FetchScroll(Orientation::kNext, 0, capacity, &block);
    rows->insert(rows->end(), block.begin(), block.end());
    return status;
  }
  Message m =
      mode == 0
          ? FetchRequest(session_->usr(), stm_, restart_, capacity, pending_parameters_)
          : FetchModeRequest(session_->usr(), stm_, restart_, mode, capacity, pending_parameters_);
  // Pending parameters and the restart flag are used up once the request is built, even if the
  // exchange then fails.
  pending_parameters_.clear();
  restart_ = 0;
  fetched_ = true;
  if (const int32_t rc = session_->Exchange(&m); rc != 0) return rc;
  // A decoding failure is returned in place of the reply's status.
  if (const int32_t rc = ReadRows(m, rows); rc != 0) return rc;
  return m.Word(kWordStatus);
}

int32_t Statement::ReadRows(const Message& m, std::vector<std::vector<Value>>* rows) {
  // The rows moved before an error stay in the reply as well.
  std::vector<uint8_t> data;
  // A reply that ends before the fetch area carries no rows and is no failure.
  if (m.words() <= kFetchArea) return 0;
  if (const int32_t rc = AreaData(m, kFetchArea, &data); rc != 0) return rc;
  return DecodeRows(description_, data, rows);
}

int32_t Statement::EncodeSets(const std::vector<std::vector<Value>>& sets,
                              std::vector<std::vector<uint8_t>>* encoded) {
  // On a failure the sets before the failing one stay encoded and the rest stay empty.
  encoded->assign(sets.size(), {});
  for (size_t i = 0; i < sets.size(); ++i) {
    if (const int32_t rc = EncodeParameterSet(description_, sets[i], &(*encoded)[i]); rc != 0)
      return rc;
  }
  return 0;
}

int32_t Statement::ExecuteBatch(const std::vector<std::vector<Value>>& sets, int32_t* executions) {
  if (stm_ == 0) return ERR_NO_STATEMENT_PREPARED;
  if (sets.empty() && !description_.parameters.empty()) return ERR_VALUE_PARAMETER_CANNOT_HOLD;
  std::vector<std::vector<uint8_t>> encoded;
  if (const int32_t rc = EncodeSets(sets, &encoded); rc != 0) return rc;
  Message m = BatchRequest(session_->usr(), stm_, 1, encoded, description_.set_words());
  if (const int32_t rc = session_->Exchange(&m); rc != 0) return rc;
  // The count of executions is taken from the reply even when its status is negative.
  if (executions != nullptr) *executions = m.Word(kWordSets);
  return m.Word(kWordStatus);
}

int32_t Statement::HandOver(const std::vector<Value>& parameters) {
  if (stm_ == 0) return ERR_NO_STATEMENT_PREPARED;
  std::vector<uint8_t> set;
  if (const int32_t rc = EncodeParameterSet(description_, parameters, &set); rc != 0) return rc;
  Message m = HandOverRequest(session_->usr(), stm_, set);
  if (const int32_t rc = session_->Exchange(&m); rc != 0) return rc;
  // A query handed its parameters runs again from its first row.
  pending_parameters_.clear();
  restart_ = 0;
  return m.Word(kWordStatus);
}

int32_t Statement::ExecuteArray(const std::vector<std::vector<Value>>& sets,
                                std::vector<std::vector<Value>>* rows) {
  if (stm_ == 0) return ERR_NO_STATEMENT_PREPARED;
  // Unlike Execute, an array run needs at least one set, even for a statement without parameters.
  if (sets.empty()) return ERR_VALUE_PARAMETER_CANNOT_HOLD;
  std::vector<std::vector<uint8_t>> encoded;
  if (const int32_t rc = EncodeSets(sets, &encoded); rc != 0) return rc;
  Message m = ArrayRequest(session_->usr(), stm_, 1, encoded, description_.set_words(),
                           description_.row_words());
  if (const int32_t rc = session_->Exchange(&m); rc != 0) return rc;
  // The rows come in the order the sets lie in the request, the caller's
  // first set last: turned round, row i is set i's.
  std::vector<std::vector<Value>> got;
  if (const int32_t rc = ReadRows(m, &got); rc != 0) return rc;
  // With three sets, rows that arrive as c, b, a are appended as a, b, c.
  rows->insert(rows->end(), got.rbegin(), got.rend());
  return m.Word(kWordStatus);
}

int32_t Statement::FetchScroll(Orientation orientation, int32_t offset, int32_t capacity,
                               std::vector<std::vector<Value>>* rows) {
  if (stm_ == 0) return ERR_NO_STATEMENT_PREPARED;
  rows->clear();
  int64_t row = 0;
  bool last = false;
  // The target row is counted from position_: at position 5, kPrior asks for row 4 and kRelative
  // with -3 for row 2; kLast sends row 0 with the last flag set.
  switch (orientation) {
    case Orientation::kNext:
      row = int64_t{position_} + 1;
      break;
    case Orientation::kPrior:
      row = int64_t{position_} - 1;
      break;
    case Orientation::kFirst:
      row = 1;
      break;
    case Orientation::kLast:
      last = true;
      break;
    case Orientation::kAbsolute:
      row = offset;
      if (offset < 0) {
        // Counted from the end: the last row's number first.
        std::vector<std::vector<Value>> one;
        // Asks for room for just one row, only to learn the last row's number from the position it
        // leaves.
        const int32_t rc =
            FetchScroll(Orientation::kLast, 0, kAreaData + description_.row_words(), &one);
        if (rc < 0) return rc;
        // If the last row is 10, offset -1 gives row 10 and -2 gives row 9; a result without rows
        // gives row 0.
        row = int64_t{position_} + 1 + offset;
        if (one.empty()) row = 0;
      }
      break;
    case Orientation::kRelative:
      row = int64_t{position_} + offset;
      break;
  }
  // Keeps the number inside what a 32-bit request word can hold, so moving back from row 0 asks
  // for row 0.
  row = std::clamp<int64_t>(row, 0, INT32_MAX);
  // Room for at least one row, whatever the caller passed.
  capacity = std::max(capacity, kAreaData + description_.row_words());
  Message m = ScrollFetchRequest(session_->usr(), stm_, restart_, static_cast<int32_t>(row), last,
                                 capacity, pending_parameters_);
  pending_parameters_.clear();
  restart_ = 0;
  fetched_ = true;
  if (const int32_t rc = session_->Exchange(&m); rc != 0) return rc;
  const int32_t status = m.Word(kWordStatus);
  // The position moves only on a non-negative status, to the row number the server reports in the
  // sets word.
  if (status >= 0) position_ = m.Word(kWordSets);
  std::vector<uint8_t> data;
  if (m.words() > kFetchArea) {
    if (const int32_t rc = AreaData(m, kFetchArea, &data); rc != 0) return rc;
    if (const int32_t rc = DecodeRows(description_, data, rows); rc != 0) return rc;
  }
  return status;
}

int32_t Statement::FetchAll(int32_t capacity, std::vector<std::vector<Value>>* rows,
                            int32_t* blocks) {
  // An area too small for one row would bring no row for ever.
  capacity = std::max(capacity, kAreaData + description_.row_words());
  // Fetches until a non-zero status or kMaxBlocks requests; a status of 0 with no new rows is
  // turned into ERR_SERVER_REPLY_NOT_REQUEST, so a server that sends nothing cannot keep the loop
  // running.
  int32_t n = 0, status = 0;
  do {
    const size_t before = rows->size();
    status = Fetch(capacity, rows);
    ++n;
    if (status == 0 && rows->size() == before) status = ERR_SERVER_REPLY_NOT_REQUEST;
  } while (status == 0 && n < kMaxBlocks);
  // The count includes the last request, the one that answered ERR_NO_DATA.
  if (blocks != nullptr) *blocks = n;
  // ERR_NO_DATA is the normal end of the rows, so it is reported as 0.
  return status == ERR_NO_DATA ? 0 : status;
}

int32_t Statement::Close() {
  if (stm_ == 0) return ERR_NO_STATEMENT_PREPARED;
  Message m = CloseRequest(session_->usr(), stm_);
  const int32_t rc = session_->Exchange(&m);
  // The handle is forgotten even when the exchange fails, so the destructor does not try to close
  // it again.
  stm_ = 0;
  return rc != 0 ? rc : m.Word(kWordStatus);
}

}  // namespace client
