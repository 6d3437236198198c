// User tables of the started database for the tests that change rows:
// made as the catalog's own tables are (their object, table and column
// rows written by the dictionary and committed, the table itself created
// by the databank kernel) in the tests' user databank, with every table
// privilege for the administrator. Their rows start with the key. The
// user databank (TESTDATA, a TRANS databank) is made once for each
// started database and held open by the administrator's session (opened
// again for the new session after a restart): its tables'
// changes go through the transaction's write set, so a rollback leaves
// none of them (the system databank's tables are changed in place).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/testing/started_database.h"

// `text` into `bytes` bytes of `words`, blank padded.
void PutBlankPadded(int32_t* words, const std::string& text, int32_t bytes);

// The file of databank `lid` (sequence 1, named `name`, of the kernel's
// transaction mode `type`: 1 NULL, 2 TRANS, 3 LOG) made on `file` by the
// kernel core's file request and released with close mode `close_mode`;
// "" or what failed.
std::string MakeDatabankFile(int32_t* base, int32_t lid, const std::string& name,
                             const std::string& file, int32_t close_mode, int32_t type = 1);

// The tests' user databank, made on first use: its logical id, 0 when it
// could not be made (*failure says why).
int32_t TestDatabank(const StartedDatabase& db, std::string* failure);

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
