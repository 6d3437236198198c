// A user table of the started database for the tests that change rows:
// made once for the test program as the catalog's own tables are (its
// object, table and column rows written by the dictionary and committed,
// the table itself created by the databank kernel in the system databank),
// with every table privilege for the administrator. Its rows start with
// the key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/testing/started_database.h"

// A column of a test table: its name and type, "INTEGER", "DECIMAL(p,s)"
// or "CHAR(n)".
struct UserColumn {
  std::string name;
  std::string type;
};

// "" when the table SYSADM.<name> of these columns is there (the first one
// its key, NOT NULL; the others nullable), else what failed.
std::string MakeTestTable(const StartedDatabase& db, const std::string& name,
                          const std::vector<UserColumn>& columns);

// "" when the table SYSADM.<name> (A INTEGER, B INTEGER, C CHAR(10), key A)
// is there, else what failed.
std::string MakeUserTable(const StartedDatabase& db, const std::string& name);

// The same for SYSADM.<name> (K CHAR(3) NOT NULL, V INTEGER, key K).
std::string MakeCharKeyTable(const StartedDatabase& db, const std::string& name);
