// A prepared statement of a session: the text prepared (85) into a
// statement handle of the server with its description, run for parameter
// sets (73), its rows fetched in blocks (38) of the capacity the caller
// chooses, and closed (60).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "client/codec.h"
#include "client/session.h"
#include "client/values.h"
#include "platform/error_numbers.h"

namespace client {

// Where a fetch of a scrollable result starts.
enum class Orientation { kNext, kPrior, kFirst, kLast, kAbsolute, kRelative };

class Statement {
 public:
  explicit Statement(Session* session) : session_(session) {}
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Prepares `text` (on this statement's handle when it has one, which the
  // server closes first). A description the reply could not hold is
  // asked for again with the room it needs.
  int32_t Prepare(const std::string& text, const PrepareOptions& options = {});
  const StatementDescription& description() const { return description_; }
  int32_t handle() const { return stm_; }
  Session* session() const { return session_; }
  // A change prepared with kind 7 and `run_sets` that the server ran
  // within the prepare: its status and result pairs. False when the
  // server ran nothing there (a query, a statement waiting for
  // parameters), which Execute then runs.
  bool ran_at_prepare() const { return ran_; }
  int32_t run_status() const { return run_status_; }
  const std::vector<std::pair<int32_t, int32_t>>& run_pairs() const { return run_pairs_; }

  // Runs the statement once for each parameter set, in the order given
  // (an empty list: once without parameters); the result pairs of the
  // executions in *results.
  int32_t Execute(const std::vector<std::vector<Value>>& sets = {},
                  std::vector<std::pair<int32_t, int32_t>>* results = nullptr);
  // This positioned UPDATE or DELETE (WHERE CURRENT OF) on the row
  // `cursor` stands on: without parameters by code 68; with them once a
  // set by code 72 on the rows from `first_row` on, the result pairs in
  // *results. A row gone since the cursor read it answers 100.
  int32_t ExecuteAtCursor(const Statement& cursor, const std::vector<std::vector<Value>>& sets = {},
                          std::vector<std::pair<int32_t, int32_t>>* results = nullptr,
                          int32_t first_row = 1);
  // The parameters of a query: handed over with its next fetch, which runs
  // the query again from its first row when it has run before.
  int32_t Open(const std::vector<Value>& parameters);
  // One block of rows into an area of `capacity` words: 0 when more may
  // follow, ERR_NO_DATA with the block that reached the end (a scrollable
  // result: the rows after the cursor's, FetchScroll's NEXT).
  int32_t Fetch(int32_t capacity, std::vector<std::vector<Value>>* rows);
  // A scrollable result's rows (prepared with `scrollable`): from the row
  // the orientation names (ABSOLUTE `offset`, counted from the end when
  // negative; RELATIVE `offset` from the current row) on, as many as an
  // area of `capacity` words holds; ERR_NO_DATA with no row when that row
  // is not there (0 or before: before the first row; past the last: after
  // it, where the cursor then stands).
  int32_t FetchScroll(Orientation orientation, int32_t offset, int32_t capacity,
                      std::vector<std::vector<Value>>* rows);
  // The number of the row the cursor stands on (the last one fetched), 0
  // before the first row, one past the last after it.
  int32_t position() const { return position_; }
  // A scrollable result (statement kinds 57 and 58; 85, a block whose rows
  // a result procedure gives, prepared with `scrollable`).
  bool scrollable() const {
    return description_.kind == 57 || description_.kind == 58 || description_.kind == 85;
  }
  // Fetches until the end; *blocks the requests it took.
  int32_t FetchAll(int32_t capacity, std::vector<std::vector<Value>>* rows,
                   int32_t* blocks = nullptr);
  int32_t Close();

  // Code 37: every set once (the last run's work ended first); the
  // executions done in *executions.
  int32_t ExecuteBatch(const std::vector<std::vector<Value>>& sets, int32_t* executions = nullptr);
  // Code 55: the parameters handed to the statement without running it;
  // its next fetch or execute runs with them.
  int32_t HandOver(const std::vector<Value>& parameters);
  // Code 93: the statement run once a set; its output row of each set, in
  // the order of the sets, into *rows.
  int32_t ExecuteArray(const std::vector<std::vector<Value>>& sets,
                       std::vector<std::vector<Value>>* rows);
  // Code 96: one block of rows, the statement's transaction kept or given
  // back as `mode` (30 to 33) says.
  int32_t FetchWithMode(int32_t capacity, int32_t mode, std::vector<std::vector<Value>>* rows);

  // Large objects travel in pieces beside the rows and parameter sets.
  // Code 115: `n` bytes as the piece from `position` (counted from 1) of
  // the large-object parameter `parameter` (from 1) whose whole length is
  // `total`. The first piece (position 1) makes the object and gives its
  // identifier in *locator; a later one names the object by it.
  int32_t PutLobPiece(int32_t parameter, int64_t total, int64_t position, const void* bytes,
                      int32_t n, LobLocator* locator);
  // The whole of `bytes` in pieces of at most `piece` bytes; *value is the
  // parameter's value to run the statement with.
  int32_t PutLob(int32_t parameter, const std::string& bytes, int32_t piece, Value* value);
  // Code 116: at most `wanted` bytes from `position` of the object that
  // `locator` names, a value of the result column `column` (from 1),
  // appended to *out; *rest the bytes of the wanted ones still to come.
  int32_t GetLobPiece(int32_t column, const LobLocator& locator, int64_t position, int32_t wanted,
                      std::string* out, int64_t* rest);
  // The whole object of a large-object column's `value`, read in pieces of
  // at most `piece` bytes (a null value: ERR_VALUE_PARAMETER_CANNOT_HOLD).
  int32_t GetLob(int32_t column, const Value& value, int32_t piece, std::string* out);

 private:
  // The rows of a reply's data area (from word 9) appended to *rows.
  int32_t ReadRows(const Message& m, std::vector<std::vector<Value>>* rows);
  // Code 38 (mode 0) or 96 with the mode: one block of rows.
  int32_t FetchBlock(int32_t capacity, int32_t mode, std::vector<std::vector<Value>>* rows);
  // The block of a run within the prepare, when the reply names one.
  void ReadRunAtOnce(const Message& m);
  int32_t EncodeSets(const std::vector<std::vector<Value>>& sets,
                     std::vector<std::vector<uint8_t>>* encoded);

  Session* session_;
  int32_t stm_ = 0;
  StatementDescription description_;
  std::vector<uint8_t> pending_parameters_;
  bool fetched_ = false;  // a fetch ran since the prepare
  int32_t restart_ = 0;   // word 3 of the next fetch
  int32_t position_ = 0;  // a scrollable result's current row
  bool ran_ = false;      // the prepare ran the change
  int32_t run_status_ = 0;
  std::vector<std::pair<int32_t, int32_t>> run_pairs_;
};

}  // namespace client
