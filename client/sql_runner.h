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
#include "client/statement.h"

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
  SqlRunner(Session* session, bool autocommit)
      : session_(session), statement_(session), autocommit_(autocommit) {}

  // Runs one statement and ends the transaction as the mode asks: a
  // statement outside a transaction in autocommit is committed when it
  // succeeds; a failure rolls back everything the transaction held (the
  // server keeps nothing of a transaction whose statement failed), and a
  // notice says so when the transaction held more than that statement.
  SqlOutcome Run(const std::string& statement);

  // Closes the statement run last, which the next statement's prepare
  // would close: its work holds the tables it used open (another session's
  // definition of them is refused), so a caller that is to wait for its
  // next statement (a user's typing, a pipe) releases it first.
  void Release();

  // Rolls back what the transaction holds (at the session's end): true
  // when it held work.
  bool RollbackKept();

  // Statements are being kept until COMMIT or ROLLBACK.
  bool in_transaction() const { return !autocommit_ || open_; }
  // A transaction is open: START TRANSACTION began one, or statements
  // are kept in it that are not yet committed (psql's "*" in the prompt).
  bool transaction_open() const { return open_ || kept_ > 0; }

 private:
  Session* session_;
  // Every statement is run on this one: each prepare closes the statement
  // before it in the same request.
  Statement statement_;
  bool autocommit_;
  bool open_ = false;  // START TRANSACTION seen in autocommit
  int32_t kept_ = 0;   // statements run since the transaction's start
};

}  // namespace client
