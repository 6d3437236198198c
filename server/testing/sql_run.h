// The road tests and benchmarks take to run SQL over the started database:
// the text compiled by the compile driver (qmcpsn) for a session, its
// statement made (DSPrepareLink) and set up (DSSetupStmTree), readied
// (DSSelStm) and run by the statement runtime (DSExecStm), one run for
// each row, whose values are read at each row exit through the program's
// output list as a fetch reads them. Run data changes inside the session's
// dictionary work (or transaction); the caller ends it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SqlRunResult {
  int32_t compile_status = 0;  // 0 compiled, 5 found ready in the cache, or the failure
  // The prepare's or set-up's failure, or the last run's result: 1 after
  // a query's last row (0 when its last row ended the program: END 0),
  // 0 after a change, negative for an error.
  int32_t status = 0;
  std::vector<int32_t> codes;      // the session's diagnostics codes after a failure
  std::vector<std::string> texts;  // and their substitution texts
  // The rows: each output value's bytes as stored (its null indicator or
  // packed form first).
  std::vector<std::vector<std::vector<uint8_t>>> rows;
};

// Compiles and runs `sql` for session `usr`; the statement is closed again.
// A definition statement runs as it compiles: SqlDefine gives its status
// and the session's diagnostics (codes and texts) after it.
SqlRunResult SqlDefine(int32_t* base, int32_t usr, const std::string& sql);
SqlRunResult SqlRun(int32_t* base, int32_t usr, const std::string& sql);
// The same in steps: the statement made and set up (0 on a failure, which
// `out` describes), run to its end (its rows into `out`), closed. A
// program stays in the statement cache while a statement holds it.
int32_t SqlPrepare(int32_t* base, int32_t usr, const std::string& sql, SqlRunResult* out);
void SqlRunStatement(int32_t* base, int32_t usr, int32_t stm, SqlRunResult* out);
void SqlClose(int32_t* base, int32_t usr, int32_t stm);

// A value as text: an integer or decimal in its digits (scale 0), a
// character value without trailing blanks; "NULL" for a null.
std::string SqlRunNumber(const std::vector<uint8_t>& value);
std::string SqlRunText(const std::vector<uint8_t>& value);
