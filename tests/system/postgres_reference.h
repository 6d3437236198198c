// PostgreSQL 15 as a second outside reference of the differential SQL
// test, for what SQLite cannot answer (types of their own for dates,
// times and decimals, padded fixed-length characters, quantified
// comparisons): a throwaway cluster made in a temporary directory and
// listening only on a Unix-domain socket there (as the user postgres when
// the test runs as root, since the server refuses root), asked through
// libpq, stopped and removed with the object. Its outcomes are written as
// SqliteReference writes SQLite's, so that the two compare with harbound's
// by the same rules.
#pragma once

#include <string>

#include "server/testing/sqlite_reference.h"

struct pg_conn;

class PostgresReference {
 public:
  // Makes and starts the cluster (each step bounded in time); Unavailable()
  // tells why it serves nothing.
  PostgresReference();
  ~PostgresReference();
  PostgresReference(const PostgresReference&) = delete;
  PostgresReference& operator=(const PostgresReference&) = delete;

  // "" once the cluster serves; else why not (not installed, built
  // without libpq, a step that failed), for the test's skip message.
  const std::string& Unavailable() const { return unavailable_; }

  // Runs `sql` in a transaction of its own; its rows as text: NULL,
  // integers, numbers as SqliteReference::ComparedNumber writes them,
  // characters without trailing blanks, dates and times as PostgreSQL
  // writes them, time stamps with six fraction digits (harbound's form).
  SqlOutcome Run(const std::string& sql);
  // Runs `sql` whatever it is; "" or PostgreSQL's message.
  std::string Exec(const std::string& sql);

 private:
  std::string dir_;
  std::string unavailable_;
  bool started_ = false;
  pg_conn* connection_ = nullptr;
};
