// The generated update of an added check (DSTouchTable): the alteration
// left its dictionary work open, with the check's rows and tree in it, and
// the update that sets the table's first column to itself; it runs in that
// work, so that every row is tested against the table's checks as a
// change is, and the work then ends: committed when every row passes,
// rolled back otherwise. Columns added with checks to a table with rows
// leave a query instead: the rows take the columns' values only when the
// work commits, the same values in every row, and the query answers a row
// when those values break a check.
#include <string>
#include <vector>

#include "interp/exec_stm.h"
#include "kernel/control_blocks.h"
#include "kernel/diagnostics_area.h"
#include "kernel/statements.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"
#include "request/execute/statement_link.h"
#include "request/prepare/prepare_internal.h"
#include "request/statement_api.h"
#include "request/stored_statement_services.h"
#include "sql/front/compile_driver.h"

namespace {

constexpr int32_t kCommit = 0, kRollBack = 1;

// Compiles and runs `sql` once as a statement of its own; the run's status
// (or the compilation's failure).
int32_t RunOnce(int32_t* base, int32_t usr, const std::string& sql) {
  std::vector<uint8_t> text;
  for (unsigned char c : sql) text.insert(text.end(), {0, 0, c});
  int32_t request[kRequestWords] = {};
  request[REQ_SESSION] = usr;
  int32_t result[kResultWords] = {};
  int32_t start = 0;
  const int32_t hosts[3] = {0, 0, 0};
  qmcpsn(result, text.data(), &start, static_cast<int32_t>(sql.size()), hosts, request, nullptr,
         nullptr, 0);
  if (result[RES_STATUS] != 0 && result[RES_STATUS] != 5)
    return result[RES_STATUS] < 0 ? result[RES_STATUS] : ERR_CATALOG_ROW_MISSING;
  int32_t pb[3] = {0, usr, 0};
  int32_t status = 0;
  if (DSPrepareLink(base, pb, CompiledOf(result), true) != 0 || DSSetupStmTree(base, pb) != 0) {
    status = pb[0];
  } else {
    int32_t select[3] = {0, usr, pb[2]};
    DSSelStm(base, select);
    Wd(base, pb[2], STM_PC) = 0;
    int32_t exec[interp::kExecWords] = {0, usr, pb[2], 0, 0, 0};
    interp::DSExecStm(base, exec);
    status = exec[interp::kExecResult];
  }
  if (pb[2] != 0) DSCloseStm(base, usr, &pb[2]);
  return status;
}

}  // namespace

namespace prepare_internal {

int32_t DSTouchTable(int32_t* base, int32_t usr) {
  const std::string sql = DSOpenDefinitionTouch(usr);
  const bool query = sql.rfind("SELECT ", 0) == 0;
  const int32_t ran = sql.empty() ? ERR_CATALOG_ROW_MISSING : RunOnce(base, usr, sql);
  // A table without rows answers that nothing was changed (a positive
  // code): no row breaks the check. A query's row (0) is a breach.
  const bool passed = query ? ran > 0 : ran >= 0;
  const int32_t ended = DSEndOpenDefinition(base, usr, passed ? kCommit : kRollBack);
  if (!passed) return query && ran == 0 ? ERR_ROW_BREAKS_CHECK_CONSTRAINT : ran;
  return ended;
}

}  // namespace prepare_internal
