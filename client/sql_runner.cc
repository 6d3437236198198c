// Statements run under autocommit or kept in a transaction (sql_runner.h).
#include "client/sql_runner.h"

#include <cctype>
#include <sstream>
#include <vector>

namespace client {

TransactionWord TransactionWordOf(const std::string& statement) {
  std::istringstream in(statement);
  std::vector<std::string> words;
  for (std::string w; in >> w;) {
    for (char& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    words.push_back(w);
  }
  if (words.empty() || words.size() > 2) return TransactionWord::kNone;
  const std::string& first = words[0];
  const std::string second = words.size() == 2 ? words[1] : "";
  const bool tail = second.empty() || second == "WORK" || second == "TRANSACTION";
  if (first == "START" && second == "TRANSACTION") return TransactionWord::kStart;
  if (first == "BEGIN" && tail) return TransactionWord::kStart;
  if (first == "COMMIT" && tail) return TransactionWord::kCommit;
  if (first == "ROLLBACK" && tail) return TransactionWord::kRollback;
  return TransactionWord::kNone;
}

SqlOutcome SqlRunner::Run(const std::string& statement) {
  const TransactionWord word = TransactionWordOf(statement);
  SqlOutcome o;
  switch (word) {
    case TransactionWord::kStart:
      if (in_transaction()) {
        o.notice = kTransactionOpenNotice;
        return o;
      }
      // The statements until COMMIT or ROLLBACK are the client's to end.
      o.status = SetAutomaticEnd(kNoAutomaticEnd);
      if (o.status < 0) {
        if (o.status > -30000) session_->Diagnostics(&o.conditions);
        return o;
      }
      open_ = true;
      kept_ = 0;
      return o;
    case TransactionWord::kCommit:
    case TransactionWord::kRollback: {
      // A ROLLBACK with no transaction open (nothing kept, no START
      // TRANSACTION), or a COMMIT outside a transaction, ends nothing: the
      // user is told so.
      const bool nothing =
          word == TransactionWord::kRollback ? !transaction_open() : !in_transaction();
      o = RunSql(&statement_, statement);
      if (nothing) o.notice = kNoTransactionNotice;
      open_ = false;
      kept_ = 0;
      return o;
    }
    case TransactionWord::kNone:
      break;
  }
  // Outside a transaction the server ends the statement's own before its
  // reply: no COMMIT request follows. (A server that refused 89 is not
  // asked again: the client commits.)
  const bool server_ends =
      !in_transaction() && automatic_end_ != 0 && SetAutomaticEnd(kEndEachStatement) == 0;
  o = RunSql(&statement_, statement, /*lob_contents=*/true);
  if (o.status < 0) {
    // The server ends a transaction whose statement failed; what it kept is gone.
    session_->Rollback();
    if (kept_ > 0) o.notice = kRolledBackNotice;
    open_ = false;
    kept_ = 0;
    return o;
  }
  if (in_transaction()) {
    ++kept_;
    return o;
  }
  if (server_ends) {
    // Committed with its reply; a success answers 0 as a COMMIT does.
    o.status = 0;
    return o;
  }
  o.status = session_->Commit();
  if (o.status < 0) {
    if (o.status > -30000) session_->Diagnostics(&o.conditions);
    session_->Rollback();
  }
  return o;
}

int32_t SqlRunner::SetAutomaticEnd(int32_t value) {
  // A session left at 88 by a refusal of 89 is at 88.
  if (automatic_end_ == value || (automatic_end_ == 0 && value == kNoAutomaticEnd)) return 0;
  const int32_t rc = session_->SetAttributes({{kAutomaticEndClass, value}});
  if (rc >= 0) {
    automatic_end_ = value;
    return 0;
  }
  if (value == kEndEachStatement) automatic_end_ = 0;
  return rc;
}

void SqlRunner::Release() {
  if (statement_.handle() != 0) statement_.Close();
}

bool SqlRunner::RollbackKept() {
  const bool held = kept_ > 0;
  if (held) session_->Rollback();
  open_ = false;
  kept_ = 0;
  return held;
}

}  // namespace client
