// Statements run as an interactive user expects their work to be kept:
// each one committed when it succeeds (autocommit), or kept in a
// transaction that START TRANSACTION (or BEGIN [WORK | TRANSACTION]) opens
// until COMMIT or ROLLBACK ends it; without autocommit every statement is
// kept until COMMIT. hbsql runs its statements through it.
//
// In autocommit the server ends each statement's transaction itself
// before its reply (the session's option class 10 set to 89 before the
// first statement): a statement is one request or two (a query: its
// prepare, then its rows), with no COMMIT after it. Inside a transaction
// the user began the option is 88 again, and the client ends it.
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

// The session option class of the transaction's automatic end, and its
// values: the client ends each transaction; the server ends each
// statement's.
inline constexpr int32_t kAutomaticEndClass = 10;
inline constexpr int32_t kNoAutomaticEnd = 88;
inline constexpr int32_t kEndEachStatement = 89;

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
  // The server ends the statements' transactions (option 89 set).
  bool server_ends() const { return automatic_end_ == kEndEachStatement; }

 private:
  // Sets the session's automatic end to `value` (88 or 89) when it is not
  // so already: 0, or the server's refusal.
  int32_t SetAutomaticEnd(int32_t value);

  Session* session_;
  // Every statement is run on this one: each prepare closes the statement
  // before it in the same request.
  Statement statement_;
  bool autocommit_;
  bool open_ = false;  // START TRANSACTION seen in autocommit
  int32_t kept_ = 0;   // statements run since the transaction's start
  // The session's automatic end as this runner set it: 88 is the login's;
  // 0 when the server refused 89, after which the client commits.
  int32_t automatic_end_ = kNoAutomaticEnd;
};

}  // namespace client
