// Statements run as an interactive user expects their work to be kept:
// each one committed when it succeeds (autocommit), or kept in a
// transaction that START TRANSACTION (or BEGIN [WORK | TRANSACTION]) opens
// until COMMIT or ROLLBACK ends it; without autocommit every statement is
// kept until COMMIT. hbsql runs its statements through it.
#pragma once

#include <cstdint>
#include <string>

#include "client/session.h"
#include "client/sql_script.h"

namespace client {

// What a statement does to the transaction, by its words alone.
enum class TransactionWord { kNone, kStart, kCommit, kRollback };
TransactionWord TransactionWordOf(const std::string& statement);

inline constexpr char kNoTransactionNotice[] = "WARNING: there is no transaction in progress";
inline constexpr char kTransactionOpenNotice[] =
    "WARNING: there is already a transaction in progress";
inline constexpr char kRolledBackNotice[] =
    "NOTICE: the failed statement rolled back the transaction's earlier statements";

class SqlRunner {
 public:
  SqlRunner(Session* session, bool autocommit) : session_(session), autocommit_(autocommit) {}

  // Runs one statement and ends the transaction as the mode asks: a
  // statement outside a transaction in autocommit is committed when it
  // succeeds; a failure rolls back everything the transaction held (the
  // server keeps nothing of a transaction whose statement failed), and a
  // notice says so when the transaction held more than that statement.
  SqlOutcome Run(const std::string& statement);

  // Rolls back what the transaction holds (at the session's end): true
  // when it held work.
  bool RollbackKept();

  // Statements are being kept until COMMIT or ROLLBACK.
  bool in_transaction() const { return !autocommit_ || open_; }
  // The kept transaction holds statements not yet committed.
  bool holds_work() const { return kept_ > 0; }

 private:
  Session* session_;
  bool autocommit_;
  bool open_ = false;  // START TRANSACTION seen in autocommit
  int32_t kept_ = 0;   // statements run since the transaction's start
};

}  // namespace client
