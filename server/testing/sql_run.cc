// The tests' road from SQL text to rows over the started database
// (sql_run.h).
#include "server/testing/sql_run.h"

#include <algorithm>

#include "interp/diagnostics.h"
#include "interp/exec_stm.h"
#include "kernel/control_blocks.h"
#include "kernel/diagnostics_area.h"
#include "kernel/statement_columns.h"
#include "kernel/statements.h"
#include "platform/packed_decimal.h"
#include "platform/sql_limits.h"
#include "request/execute/statement_link.h"
#include "request/statement_api.h"
#include "sql/front/compile_driver.h"

namespace {

// A runaway program is stopped after this many rows.
constexpr int32_t kMaxRows = 1000000;

// Reads session usr's diagnostic records in turn through DSGetDiagRecord, with block holding
// {record, session, code}. It stops at the first call that gives code 0, once block[0] is no
// longer positive, or after 64 records. Each text is cut to between 0 and kDiagTextMax bytes.
std::vector<int32_t> DiagnosticCodes(int32_t* base, int32_t usr,
                                     std::vector<std::string>* texts = nullptr) {
  std::vector<int32_t> codes;
  int32_t block[3] = {1, usr, 0};
  for (int32_t n = 0; n < 64 && block[0] > 0; ++n) {
    int32_t position = 0, length = 0;
    char text[interp::kDiagTextMax + 4];
    // The code slot is reset before each call, so a call that fills in no code ends the loop
    // instead of repeating the previous record's code.
    block[2] = 0;
    interp::DSGetDiagRecord(base, block, &position, &length, text);
    if (block[2] == 0) break;
    codes.push_back(block[2]);
    if (texts != nullptr)
      texts->emplace_back(text, static_cast<size_t>(std::clamp(length, 0, interp::kDiagTextMax)));
  }
  return codes;
}

// The compile driver over `sql` for session `usr`, as a new request runs
// it: the session's diagnostics are this statement's.
void Compile(int32_t* base, int32_t usr, const std::string& sql, int32_t* result) {
  // Diagnostics are cleared first so that the codes DiagnosticCodes reads afterwards come from
  // this compile alone and not from an earlier statement of the session.
  DSClearDiag(base, usr);
  std::vector<uint8_t> text;
  // Each character becomes three bytes, two zeros and then the character: "AB" gives
  // {0,0,'A',0,0,'B'}. The length passed to qmcpsn below is still sql.size(), the count of
  // characters.
  for (unsigned char c : sql) text.insert(text.end(), {0, 0, c});
  int32_t request[kRequestWords] = {};
  request[REQ_MODE] = 0;
  request[REQ_SESSION] = usr;
  int32_t start = 0;
  const int32_t hosts[3] = {0, 0, 0};
  qmcpsn(result, text.data(), &start, static_cast<int32_t>(sql.size()), hosts, request, nullptr,
         nullptr, 0);
}

}  // namespace

// A definition has run once it compiles, so its compile status is its status, and the diagnostics
// are read whatever that status is.
SqlRunResult SqlDefine(int32_t* base, int32_t usr, const std::string& sql) {
  SqlRunResult out;
  int32_t result[kResultWords] = {};
  Compile(base, usr, sql, result);
  out.compile_status = out.status = result[RES_STATUS];
  out.codes = DiagnosticCodes(base, usr, &out.texts);
  return out;
}

int32_t SqlPrepare(int32_t* base, int32_t usr, const std::string& sql, SqlRunResult* result_out) {
  SqlRunResult& out = *result_out;
  int32_t result[kResultWords] = {};
  Compile(base, usr, sql, result);
  out.compile_status = result[RES_STATUS];
  // Both 0 (compiled) and 5 (found in the cache) leave a program to link. Any other status returns
  // 0 with the session's diagnostics.
  if (out.compile_status != 0 && out.compile_status != 5) {
    out.status = out.compile_status;
    out.codes = DiagnosticCodes(base, usr, &out.texts);
    return 0;
  }
  const CompiledStatement c = CompiledOf(result);
  int32_t pb[3] = {0, usr, 0};
  // Set-up runs only after a successful link. On failure pb[0] holds the status, and a statement
  // number already in pb[2] is closed before returning 0.
  if (DSPrepareLink(base, pb, c, true) != 0 || DSSetupStmTree(base, pb) != 0) {
    out.status = pb[0];
    out.codes = DiagnosticCodes(base, usr, &out.texts);
    if (pb[2] != 0) DSCloseStm(base, usr, &pb[2]);
    return 0;
  }
  return pb[2];
}

void SqlRunStatement(int32_t* base, int32_t usr, int32_t stm, SqlRunResult* result_out) {
  SqlRunResult& out = *result_out;
  out.rows.clear();
  int32_t sel[3] = {0, usr, stm};
  DSSelStm(base, sel);
  // The program counter is reset so each run of the statement starts at its beginning.
  Wd(base, stm, STM_PC) = 0;
  const int32_t com = Wd(base, stm, STM_ACTIVE_COM);
  const int32_t sd = Wd(base, com, COM_SD);
  // With no statement descriptor there are no output values. A successful run then keeps no row,
  // and the loop stops after that one run.
  const int32_t values = sd != 0 ? Wd(base, sd, SD_OUTPUT_TABLE + 1) : 0;
  for (int32_t rows = 0; rows < kMaxRows; ++rows) {
    int32_t exec[interp::kExecWords] = {0, usr, stm, 0, 0, 0};
    interp::DSExecStm(base, exec);
    out.status = exec[interp::kExecResult];
    // A run that answers 0 delivers a row (a query's: it has output
    // values); one that ended (END 0, position 0) has no row after it.
    if (out.status != 0) break;
    // This is read before the fields: a run that ended the program still delivered a row, which is
    // kept before the loop stops.
    const bool ended = exec[interp::kExecPc] == 0;
    if (values == 0) break;
    std::vector<std::vector<uint8_t>> row;
    for (int32_t n = 1; n <= values; ++n) {
      uint8_t* field = nullptr;
      int32_t length = 0;
      // A field that cannot be read cuts the row short at the fields already read.
      if (StatementField(base, stm, true, n, &field, &length) != 0) break;
      row.emplace_back(field, field + length);
    }
    out.rows.push_back(std::move(row));
    if (ended) break;
  }
  if (out.status < 0) out.codes = DiagnosticCodes(base, usr, &out.texts);
}

void SqlClose(int32_t* base, int32_t usr, int32_t stm) {
  // 0 is SqlPrepare's failure value, so it is not closed.
  if (stm != 0) DSCloseStm(base, usr, &stm);
}

SqlRunResult SqlRun(int32_t* base, int32_t usr, const std::string& sql) {
  SqlRunResult out;
  const int32_t stm = SqlPrepare(base, usr, sql, &out);
  if (stm == 0) return out;
  SqlRunStatement(base, usr, stm, &out);
  SqlClose(base, usr, stm);
  return out;
}

std::string SqlRunNumber(const std::vector<uint8_t>& value) {
  if (value.empty() || value[0] == 255) return "NULL";
  value_descriptor d;
  // The precision comes from the byte count: 5 bytes give 2*5-3 = 7 digits, kept within
  // 1..kSqlMaxDecimalDigits.
  d.precision = std::clamp(2 * static_cast<int32_t>(value.size()) - 3, 1, kSqlMaxDecimalDigits);
  int32_t high = 0, low = 0;
  if (decimal_to_int64_checked(&high, &low, ConstByteSpan(value.data(), value.size()), d) != 0)
    return "<bad number>";
  // low is widened as unsigned so its sign bit does not spread: high 0 and low -1 give 4294967295.
  const int64_t v = (int64_t{high} << 32) | static_cast<uint32_t>(low);
  return std::to_string(v);
}

// The first byte is the null indicator, 255 meaning null. Bytes {0,'A','B',' ',' '} give "AB".
std::string SqlRunText(const std::vector<uint8_t>& value) {
  if (value.empty() || value[0] == 255) return "NULL";
  std::string s(value.begin() + 1, value.end());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
