// What a prepared statement's kind does at prepare time: queries and
// changes are set up for execution (and, for prepare kind 7, executed at
// once); COMMIT, ROLLBACK, START TRANSACTION and the session settings are
// carried out by the same handlers as their own request codes; a table
// load begins and ends (request/execute/table_load.h); kinds an
// older client cannot read are described to it as kind 11.
#include <cstring>
#include <string>

#include "du/transactions.h"
#include "interp/program_layout.h"
#include "kernel/control_blocks.h"
#include "kernel/error_report.h"
#include "kernel/statements.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"
#include "request/execute/statement_execution.h"
#include "request/execute/statement_link.h"
#include "request/execute/table_load.h"
#include "request/prepare/prepare_internal.h"
#include "request/sessions/transaction_requests.h"

namespace prepare_internal {

namespace {

constexpr int32_t kOtherKind = 11;

bool InRange(int32_t k, int32_t low, int32_t high) {
  return k >= low && k <= high;
}

// The session setting pair (attribute, value) of kinds 78-83, 86-91, 103,
// 104; false for any other kind.
bool SettingOf(int32_t* base, int32_t usr, int32_t kind, int32_t* attribute, int32_t* value) {
  static constexpr int32_t kPairs[][3] = {
      {78, 9, 31},  {79, 9, 0},  {80, 8, 6},  {81, 8, 7},  {82, 8, 8},  {83, 8, 9},
      {86, 12, 31}, {87, 12, 0}, {88, 11, 6}, {89, 11, 7}, {90, 11, 8}, {91, 11, 9},
  };
  for (const auto& p : kPairs) {
    if (p[0] == kind) {
      *attribute = p[1];
      *value = p[2];
      return true;
    }
  }
  if (kind == 103 || kind == 104) {
    *attribute = kind == 103 ? 13 : 14;
    *value = Wd(base, usr, USR_NEXT_DIAG_SIZE);
    return true;
  }
  return false;
}

// The kind an older client is told: 11 for kinds its version does not know.
int32_t KindForVersion(int32_t kind, int32_t version) {
  if ((InRange(kind, 100, 102) || InRange(kind, 111, 114)) && version < 30) return kOtherKind;
  if (InRange(kind, 73, 76) && version < 20) return kOtherKind;
  if ((InRange(kind, 92, 99) || InRange(kind, 107, 110)) && version < 25) return kOtherKind;
  return kind;
}

}  // namespace

int32_t PrepareNotBuilt(int32_t* base, int32_t usr, const char* name) {
  const std::string line = std::string(name) + ": prepare path not built";
  DSErrRep(line.data(), static_cast<int32_t>(line.size()), ERR_INVALID_SYSTEM_IDENTIFIER,
           SEV_ERROR);
  return PrepareFail(base, usr, ERR_INVALID_SYSTEM_IDENTIFIER);
}

bool RunKind(int32_t kind) {
  return InRange(kind, 1, 10) || kind == 16 || InRange(kind, 57, 59) || kind == 77 || kind == 84 ||
         kind == 85 || kind == 105;
}

int32_t SetUpForExecution(int32_t* base, int32_t* block, const PrepareText& text,
                          int32_t status_in) {
  const int32_t usr = block[PRP_SESSION - 1], stm = block[PRP_STATEMENT - 1];
  int32_t pb[3] = {0, usr, stm};
  if (DSSetupStmTree(base, pb) != 0) return pb[0];
  int32_t status = 0;
  if (text.prepare_kind == 7) {
    int32_t params[3] = {status_in, usr, stm};
    DSExecAfterPrepare(base, params, block + PRP_REPLY_WORDS - 1);
    status = params[0];
  }
  if (text.header[PA_HOLD] == -4 && status == 0) {
    const int32_t sd = Wd(base, Wd(base, stm, STM_ACTIVE_COM), COM_SD);
    if (InStorage(base, sd, interp::kDescriptorWords)) status = Wd(base, sd, interp::kDescTempSize);
    Wd(base, stm, STM_WITH_HOLD) = 1;
  }
  return status;
}

bool AcceptedByPrefixOne(int32_t kind) {
  return kind == 1 || kind == 2 || kind == 16 || InRange(kind, 57, 59) || kind == 84 || kind == 85;
}

bool NeedsProgram(int32_t kind) {
  return InRange(kind, 1, 10) || kind == 57 || kind == 58;
}

int32_t PrepareTimeAction(int32_t* base, int32_t* block, const PrepareText& text,
                          int32_t status_in) {
  const int32_t usr = block[PRP_SESSION - 1];
  const int32_t at = PRP_REPLY_WORDS + block[PRP_REPLY_WORDS + 3];  // word 7 + word 11
  if (at < PRP_REPLY_WORDS || at > PRP_REPLY_WORDS + block[PRP_REPLY_WORDS - 1]) return 0;
  int32_t& kind_word = block[at - 1];
  const int32_t kind = kind_word;
  const int32_t prepare_kind = text.prepare_kind;
  const bool acts = prepare_kind == 3 || prepare_kind == 7;
  const int32_t cha = Wd(base, usr, USR_CHA);
  kind_word = KindForVersion(
      kind, InStorage(base, cha, CHA_WORDS) ? Wd(base, cha, CHA_PROTOCOL_VERSION) : 0);
  int32_t attribute = 0, value = 0;
  if (RunKind(kind)) return SetUpForExecution(base, block, text, status_in);
  if ((kind == 12 || kind == 13) && prepare_kind == 3) {
    const int32_t request[5] = {0, 0, 0, kind == 12 ? 0 : 1, usr};
    return DSTransEndReq(base, request);
  }
  if (!acts) return 0;
  if (kind == 14) {
    int32_t begin[2] = {0, usr};
    DSBTR3(base, begin);
    return begin[0];
  }
  if (kind == 52 || kind == 53) {
    int32_t word3 = kind == 52 ? 2 : 1;
    DSSetTransStart(base, usr, &word3);
    return word3 > 0 ? 0 : word3;
  }
  if (kind == 54 || kind == 55) {
    int32_t word3 = kind == 54 ? 1 : 0;
    DSSesFlag(base, usr, &word3);
    return word3 > 0 ? 0 : word3;
  }
  if (SettingOf(base, usr, kind, &attribute, &value)) {
    // The request of code 87 with a list of one pair: words 5 to 9 are
    // {5, 5, 0, attribute, value}.
    const int32_t request[10] = {0, 0, 0, 0, usr, 5, 5, 0, attribute, value};
    return DSCommit(base, request, 10);
  }
  // The table the compilation named stands in NEXT_DIAG_SIZE.
  const int32_t table = Wd(base, usr, USR_NEXT_DIAG_SIZE);
  if (kind == 100) return DSLoadBegin(base, usr, table);
  if (kind == 101 || kind == 102)
    return DSLoadEnd(base, usr, kind == 101 ? LOAD_END_KEEP : LOAD_END_ABANDON, table);
  return 0;
}

}  // namespace prepare_internal
