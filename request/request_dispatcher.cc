// DSPMD4 and its tables: the session word and the handler of each function
// code, and the request lengths the communication layer reads ahead.
// Nothing of the request is trusted: word 1, the count words and the
// session handle are held to the bytes received before anything is read or
// written, so a reply never carries or overwrites memory outside the block.
#include "request/request_dispatcher.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <string>

#include "du/transactions.h"
#include "kernel/control_blocks.h"
#include "kernel/diagnostics_area.h"
#include "kernel/error_report.h"
#include "kernel/sessions.h"
#include "kernel/statements.h"
#include "kernel/system_block.h"
#include "kernel/utility_requests.h"
#include "platform/error_numbers.h"
#include "platform/thread_slots.h"
#include "request/execute/lob_transfer.h"
#include "request/execute/program_levels.h"
#include "request/execute/record_stream.h"
#include "request/execute/statement_execution.h"
#include "request/info/catalog_requests.h"
#include "request/info/databank_figures_request.h"
#include "request/info/diagnostics_records.h"
#include "request/info/diagnostics_texts.h"
#include "request/info/object_names.h"
#include "request/info/server_info_request.h"
#include "request/info/statistics_requests.h"
#include "request/info/trace_request.h"
#include "request/level2/databank_requests.h"
#include "request/level2/definition_requests.h"
#include "request/level2/describe_requests.h"
#include "request/level2/open_table.h"
#include "request/level2/row_requests.h"
#include "request/level2/session_requests.h"
#include "request/prepare/older_prepare.h"
#include "request/prepare/statement_prepare.h"
#include "request/sessions/connect_requests.h"
#include "request/sessions/databank_requests.h"
#include "request/sessions/service_requests.h"
#include "request/sessions/transaction_requests.h"
#include "request/statement_state.h"

namespace {

// Code 116's word of the bytes its last data word carries.
constexpr int32_t kLobByteCountWord = 15;

// Sessions walked on a channel's chain before the chain counts as broken.
constexpr int32_t kMaxChannelSessions = 4096;

constexpr std::array<int8_t, REQ_LAST_CODE> kSessionWord = {
    1, 4, 24, 21, 27, 6,  4, 1,  15, 6,  // 1-10
    1, 6, 5,  4,  1,  14, 4, 3,  6,  5,  // 11-20
    4, 6, 6,  4,  10, 10, 4, 10, 3,  5,  // 21-30
    7, 6, 5,  6,  1,  1,  4, 4,  4,  1,  // 31-40
    4, 4, 1,  4,  4,  1,  4, 4,  4,  4,  // 41-50
    4, 4, 1,  4,  4,  4,  4, 4,  1,  4,  // 51-60
    4, 4, 4,  4,  4,  4,  4, 4,  4,  1,  // 61-70
    1, 4, 4,  4,  1,  4,  1, 4,  1,  1,  // 71-80
    1, 1, 1,  1,  4,  1,  4, 4,  1,  1,  // 81-90
    1, 1, 4,  1,  1,  4,  4, 9,  4,  4,  // 91-100
    4, 4, 4,  4,  4,  4,  4, 4,  4,  4,  // 101-110
    4, 4, 4,  4,  4,  4,  4, 4,  4,      // 111-119
};

// What one request's handler gets: the block from word 1 (word k is
// Word(k)), the words received, the channel and the session found (0 for a
// code that needs none).
struct RequestCall {
  int32_t* base;
  int32_t* block;
  int32_t words;
  int32_t cha;
  int32_t usr;
  int32_t& Word(int32_t k) const { return block[k - 1]; }
};

using Handler = void (*)(const RequestCall&);

// The fixed words from word 3 of the longest request a requeue runs again.
constexpr int32_t kMostRequeueFixedWords = 6;

// The reply of a code: `words` words, plus the value of word `count_word`
// after the handler when it is not 0.
struct CodeEntry {
  const char* name;
  Handler handler;  // nullptr: not built yet
  int16_t words;
  int8_t count_word;
  bool deprecated = false;
  bool requeue = false;
  bool channel_in_status = false;  // word 3 gets the channel index first
};

void NoOperation(const RequestCall& call) {
  call.Word(REQ_STATUS) = 0;
}

// The kernel's own handlers take the block from word 3 as their parameter
// block: the status (the mode in), then the session.
void TransactionBegin(const RequestCall& call) {
  DSBTR3(call.base, &call.Word(REQ_STATUS));
}

void TransactionEnd(const RequestCall& call) {
  // DSTransEndReq reads its request as words 1 on at index 1.
  const int32_t request[5] = {0, call.Word(1), call.Word(2), call.Word(3), call.Word(4)};
  call.Word(REQ_STATUS) = DSTransEndReq(call.base, request);
}

void CommitAndSettings(const RequestCall& call) {
  // DSCommit reads word k at index k; its pairs never pass the request.
  std::basic_string<int32_t> request(1, 0);
  request.append(call.block, call.block + call.words);
  call.Word(REQ_STATUS) = DSCommit(call.base, request.data(), static_cast<int32_t>(request.size()));
}

void TransactionStart(const RequestCall& call) {
  DSSetTransStart(call.base, call.usr, &call.Word(REQ_STATUS));
}

// The handlers that take the request from word 1 with the words received.
template <void (*F)(int32_t*, int32_t*, int32_t, int32_t)>
void WholeRequest(const RequestCall& call) {
  F(call.base, call.block, call.words, call.usr);
}

// Code 104 logs the caller in again on its channel.
void KernelRestart(const RequestCall& call) {
  DSRestartReq(call.base, call.block, call.words, call.usr, call.cha);
}

// Code 68: six words, the cursor in word 6.
void ExecAtRow(const RequestCall& call) {
  if (call.words < 6) {
    call.Word(REQ_STATUS) = ERR_ITEM_CODE_OUT_OF_RANGE;
    return;
  }
  DSExecAtRow(call.base, &call.Word(REQ_STATUS));
}

// Code 1 names no session: the databank's reference is the channel's first
// session's.
void ReleaseDatabank(const RequestCall& call) {
  DSLv2ReleaseDatabank(call.base, call.block, call.words,
                       call.usr != 0 ? call.usr : Wd(call.base, call.cha, CHA_USR));
}

void TransactionView(const RequestCall& call) {
  DSSesFlag(call.base, call.usr, &call.Word(REQ_STATUS));
}

void Logout(const RequestCall& call) {
  int32_t params[SES_PRM_WORDS] = {0, call.cha, call.usr, 0};
  DSLogout(call.base, params);
  call.Word(REQ_STATUS) = params[SES_PRM_STATUS];
}

void Connect(const RequestCall& call) {
  ConnectRequest(call.base, call.Word(REQ_CODE), call.block, call.words);
}

void DiagnosticsText(const RequestCall& call) {
  DSDiagText(call.base, call.block, call.words);
}

void DiagnosticsInfo(const RequestCall& call) {
  DSDiagInfo(call.base, call.block, call.words);
}

void DiagnosticsRecords(const RequestCall& call) {
  DSDiagReq(call.base, &call.Word(REQ_STATUS), &call.Word(5), call.words - 4);
}

void ServerInformation(const RequestCall& call) {
  DSServerInfo(call.base, call.cha, call.block);
}

void Statistics(const RequestCall& call) {
  DSMemInfo(call.base, call.cha, call.block);
}

std::atomic<ConsoleHandler> g_console{nullptr};

void NotBuilt(const RequestCall& call, const CodeEntry& e);

// Code 91: the reply is word 5 + 4 words, word 5 counting the words the
// console writes from word 5 on, so the length covers exactly those.
void Console(const RequestCall& call) {
  if (ConsoleHandler handler = g_console.load())
    return handler(call.base, call.cha, call.block, call.words);
  static const CodeEntry kEntry{"DSReqConsole", nullptr, 4, 5};
  NotBuilt(call, kEntry);
}

std::atomic<DebuggerHandler> g_debugger{nullptr};

// Code 97: the reply is word 5 + 4 words.
void Debugger(const RequestCall& call) {
  if (DebuggerHandler handler = g_debugger.load())
    return handler(call.base, call.usr, call.block, call.words);
  static const CodeEntry kEntry{"DSDBG3", nullptr, 4, 5};
  NotBuilt(call, kEntry);
}

void Escape(const RequestCall& call) {
  DSEscapeReq(call.base, call.usr, call.block);
}

void DatabankFigures(const RequestCall& call) {
  DSDbFiguresReq(call.base, call.usr, call.block);
}

void DatabankFigures18(const RequestCall& call) {
  DSStmReq61(call.base, call.usr, call.block);
}

void PrepareInContext(const RequestCall& call) {
  DSPrepareInReq(call.base, call.usr, call.block, call.words);
}

void PrepareOldLayout(const RequestCall& call) {
  DSPrepareOldReq(call.base, call.usr, call.block, call.words);
}

void Trace(const RequestCall& call) {
  // The switch's value is word 5, which the reply does not carry.
  if (call.words < 5) {
    call.Word(REQ_STATUS) = ERR_ITEM_CODE_OUT_OF_RANGE;
    return;
  }
  call.Word(REQ_STATUS) = DSTraceReq(call.base, call.usr, call.Word(REQ_STATUS), call.Word(5));
}

// A client's handle must name a statement of the session: the block of one
// closed before may be free, or another's, by now.
void CloseStatement(const RequestCall& call) {
  int32_t& stm = call.Word(5);
  call.Word(REQ_STATUS) = StatementOfSession(call.base, call.usr, stm)
                              ? DSCloseStm(call.base, call.usr, &stm)
                              : DSBadHandle(call.base, call.usr);
}

void NewCursor(const RequestCall& call) {
  DSNewCursor(call.base, &call.Word(REQ_STATUS));
}

// Code 117: the item block follows the session word.
void ResetSession(const RequestCall& call) {
  int32_t params[SES_PRM_WORDS] = {0, call.cha, call.usr, 0};
  DSResetSes(call.base, params, &call.Word(5), call.words - 4);
  call.Word(REQ_STATUS) = params[SES_PRM_STATUS];
}

void Prepare(const RequestCall& call) {
  DSPrepareReq(call.base, call.block, call.words);
}

void Prepare3(const RequestCall& call) {
  DSPrepareReq3(call.base, call.block, call.words);
}

// The execute and fetch handlers take the block from word 3 and their data
// area from `area_word`; an area whose capacity passes the words received
// is refused before the handler reads it.
template <void (*F)(int32_t*, int32_t*, int32_t*), int32_t area_word>
void WithArea(const RequestCall& call) {
  int32_t* area = &call.Word(area_word);
  if (call.words < area_word + AREA_CAPACITY ||
      area[AREA_CAPACITY] > call.words - (area_word - 1)) {
    call.Word(REQ_STATUS) = ERR_ITEM_CODE_OUT_OF_RANGE;
    if (call.words >= area_word) area[AREA_USED] = 0;
    return;
  }
  F(call.base, &call.Word(REQ_STATUS), area);
}

constexpr CodeEntry Deprecated() {
  CodeEntry e{"deprecated", nullptr, 3, 0};
  e.deprecated = true;
  return e;
}
constexpr CodeEntry Requeue(CodeEntry e) {
  e.requeue = true;
  return e;
}
constexpr CodeEntry ChannelFirst(CodeEntry e) {
  e.channel_in_status = true;
  return e;
}

// Replies of the level-2 record interface's codes 1 to 34: {words, count word}.
constexpr std::array<std::array<int8_t, 2>, 34> kLevel2Reply = {{
    {4, 0},   {6, 0},  {23, 0}, {20, 0},  {26, 0}, {4, 0},  {6, 0},  {6, 0}, {14, 0},
    {4, 0},   {3, 0},  {8, 9},  {12, 0},  {20, 0}, {12, 0}, {13, 0}, {3, 0}, {10, 0},
    {21, 22}, {12, 0}, {6, 0},  {10, 11}, {10, 0}, {5, 0},  {9, 0},  {9, 0}, {3, 0},
    {9, 0},   {5, 0},  {7, 0},  {9, 0},   {4, 0},  {11, 0}, {8, 0},
}};

std::array<CodeEntry, REQ_LAST_CODE + 1> BuildCodeTable() {
  std::array<CodeEntry, REQ_LAST_CODE + 1> t{};
  for (int32_t c = 1; c <= 34; ++c)
    t[c] = {"level-2 record request", nullptr, kLevel2Reply[c - 1][0], kLevel2Reply[c - 1][1]};
  t[2].name = "DSLv2Close";
  t[2].handler = WholeRequest<DSLv2Close>;
  auto level2 = [&t](int32_t code, const char* name, Handler handler) {
    t[code].name = name;
    t[code].handler = handler;
  };
  level2(1, "DSLv2ReleaseDatabank", ReleaseDatabank);
  level2(8, "DSLv2DatabankById", WholeRequest<DSLv2DatabankById>);
  level2(11, "DSLv2MapError", WholeRequest<DSLv2MapError>);
  level2(13, "DSLv2DescribeColumn", WholeRequest<DSLv2DescribeColumn>);
  level2(14, "DSLv2DescribeTable", WholeRequest<DSLv2DescribeTable>);
  level2(15, "DSLv2FindDatabank", WholeRequest<DSLv2FindDatabank>);
  level2(16, "DSLv2UserNames", WholeRequest<DSLv2UserNames>);
  level2(17, "DSLv2TransState", WholeRequest<DSLv2TransState>);
  level2(18, "DSLv2OpenDatabank", WholeRequest<DSLv2OpenDatabank>);
  level2(29, "DSLv2UserSetting", WholeRequest<DSLv2UserSetting>);
  level2(3, "DSLv2DefineColumn", WholeRequest<DSLv2DefineColumn>);
  level2(4, "DSLv2DefineDatabankColumn", WholeRequest<DSLv2DefineDatabankColumn>);
  level2(5, "DSLv2CreateDatabank", WholeRequest<DSLv2CreateDatabank>);
  level2(9, "DSLv2CreateIndex", WholeRequest<DSLv2CreateIndex>);
  level2(25, "DSLv2DropDatabank", WholeRequest<DSLv2DropDatabank>);
  level2(26, "DSLv2DropTable", WholeRequest<DSLv2DropTable>);
  level2(28, "DSLv2DropIndex", WholeRequest<DSLv2DropIndex>);
  level2(31, "DSLv2DatabankFigures", WholeRequest<DSLv2DatabankFigures>);
  level2(6, "DSLv2DeleteRow", WholeRequest<DSLv2DeleteRow>);
  level2(7, "DSLv2OldestMark", WholeRequest<DSLv2OldestMark>);
  level2(10, "DSLv2DeleteAll", WholeRequest<DSLv2DeleteAll>);
  level2(12, "DSLv2ReadValues", WholeRequest<DSLv2ReadValues>);
  level2(21, "DSLv2NewestMark", WholeRequest<DSLv2NewestMark>);
  level2(22, "DSLv2ListAndRead", WholeRequest<DSLv2ListAndRead>);
  level2(23, "DSLv2ListAndWrite", WholeRequest<DSLv2ListAndWrite>);
  level2(24, "DSLv2PushMark", WholeRequest<DSLv2PushMark>);
  level2(27, "DSLv2ResetSearch", WholeRequest<DSLv2ResetSearch>);
  level2(30, "DSLv2SearchValues", WholeRequest<DSLv2SearchValues>);
  level2(33, "DSLv2SearchCondition", WholeRequest<DSLv2SearchCondition>);
  level2(34, "DSLv2Write", WholeRequest<DSLv2Write>);
  level2(20, "DSLv2OpenWorkTable", WholeRequest<DSLv2OpenWorkTable>);
  level2(32, "DSLv2Sort", WholeRequest<DSLv2Sort>);
  t[19].name = "DSLv2Open";
  t[19].handler = WholeRequest<DSLv2Open>;
  t[35] = {"DSReqCode35", NoOperation, 3, 0};
  t[36] = {"DSReqCode36", NoOperation, 3, 0};
  t[37] = Requeue({"DSExecBatch", WithArea<DSExecBatch, 9>, 8, 0});
  t[38] = Requeue({"DSARF3", WithArea<DSARF3, 9>, 8, 9});
  t[39] = {"DSBTR3", TransactionBegin, 3, 0};
  t[40] = ChannelFirst({"DSConnectReq2", Connect, 10, 0});
  t[41] = {"DSCloseDbReq", WholeRequest<DSCloseDbClientReq>, 3, 0};
  t[42] = {"DSCopyDbReq", WholeRequest<DSCopyDbClientReq>, 3, 0};
  t[43] = Deprecated();
  t[44] = {"DSPgmDump", WholeRequest<DSPgmDump>, 5, 0};
  t[45] = {"DSSetStmOption", WholeRequest<DSSetStmOption>, 10, 0};
  t[46] = ChannelFirst({"DSDiagText", DiagnosticsText, 5, 6});
  t[47] = {"DSTransEndReq", TransactionEnd, 3, 0};
  t[48] = {"DSLogoutReq", Logout, 3, 0};
  t[49] = {"DSStmCheck", WholeRequest<DSStmCheck>, 5, 6};
  t[50] = {"DSSesInfo", WholeRequest<DSSesInfo>, 17, 0};
  t[51] = {"DSLevelReq", WholeRequest<DSLevelReq>, 5, 0};
  t[52] = {"DSSetComArea", WholeRequest<DSSetComArea>, 5, 0};
  t[53] = {"DSDiagInfo", DiagnosticsInfo, 7, 8};
  t[54] = {"DSOpenDbReq", WholeRequest<DSOpenDbClientReq>, 7, 0};
  t[55] = {"DSMoveParams", WithArea<DSMoveParams, 9>, 5, 0};
  t[56] = {"DSEchoTest", WholeRequest<DSEchoTest>, 5, 6};
  t[57] = {"DSStmPop", WholeRequest<DSStmPop>, 3, 0};
  t[58] = {"DSStmPush", WholeRequest<DSStmPush>, 3, 0};
  t[59] = Deprecated();
  t[60] = {"DSCloseStm", CloseStatement, 5, 0};
  t[61] = {"DSStmReq61", DatabankFigures18, 41, 0};
  t[62] = {"DSNewCursor", NewCursor, 3, 0};
  t[63] = {"DSDbModeReq", WholeRequest<DSDbModeClientReq>, 6, 0};
  t[64] = {"DSSetTransStart", TransactionStart, 3, 0};
  t[65] = {"DSSesFlag", TransactionView, 3, 0};
  t[66] = {"DSPrepare66", PrepareOldLayout, 9, 7};
  t[67] = {"DSTraceSwitch", Trace, 3, 0};
  t[68] = Requeue({"DSExecAtRow", ExecAtRow, 6, 0});
  t[69] = {"DSPrepare69", PrepareInContext, 11, 9};
  t[70] = {"DSServerInfo", ServerInformation, 4, 5};
  t[71] = {"DSMemInfo", Statistics, 4, 5};
  t[72] = Requeue({"DSAXC3", WithArea<DSAXC3, 9>, 8, 9});
  t[73] = Requeue({"DSARX3", WithArea<DSARX3, 8>, 7, 8});
  t[74] = {"DSServiceReq74", WholeRequest<DSReleaseWorkArea>, 5, 0};
  t[75] = {"DSServiceReq75", WholeRequest<DSServerState>, 10, 0};
  t[76] = {"DSServiceReq76", WholeRequest<DSDbRootReq>, 7, 0};
  t[77] = Deprecated();
  t[78] = {"DSServiceReq78", WholeRequest<DSWorkAreaReq>, 5, 0};
  for (int32_t c = 79; c <= 84; ++c) t[c] = Deprecated();
  t[85] = {"DSPrepareReq", Prepare, 9, 7};
  t[86] = ChannelFirst({"DSConnectReq", Connect, 5, 6});
  t[87] = {"DSCommit", CommitAndSettings, 4, 0};
  t[88] = {"DSLogout", Logout, 3, 0};
  t[89] = {"DSStartDb", nullptr, 3, 0};
  t[90] = {"DSStopDb", nullptr, 3, 0};
  t[91] = {"DSReqConsole", Console, 4, 5};
  t[92] = Deprecated();
  t[93] = Requeue({"DSExecArray", WithArea<DSExecArray, 9>, 8, 9});
  t[94] = {"", nullptr, 3, 0};  // no handler: answered -18551
  t[95] = ChannelFirst({"DSConnect", Connect, 8, 9});
  t[96] = Requeue({"DSAXF3", WithArea<DSAXF3, 9>, 8, 9});
  t[97] = {"DSDBG3", Debugger, 4, 5};
  t[98] = {"DSLv2PositionAndRead", WholeRequest<DSLv2PositionAndRead>, 11, 12};
  t[99] = {"DSEnterLevel", WholeRequest<DSEnterLevel>, 5, 0};
  t[100] = {"DSDiagRecords", DiagnosticsRecords, 4, 5};
  t[101] = {"DSDbFiguresReq", DatabankFigures, 68, 0};
  constexpr std::array<std::array<int8_t, 2>, 10> service = {
      {{7, 0}, {6, 0}, {37, 0}, {71, 0}, {3, 0}, {5, 6}, {8, 6}, {38, 0}, {6, 0}, {5, 0}}};
  static const char* const service_names[10] = {
      "DSServiceReq102", "DSServiceReq103", "DSServiceReq104", "DSServiceReq105",
      "DSServiceReq106", "DSServiceReq107", "DSServiceReq108", "DSServiceReq109",
      "DSServiceReq110", "DSServiceReq111"};
  for (int32_t c = 102; c <= 111; ++c)
    t[c] = {service_names[c - 102], nullptr, service[c - 102][0], service[c - 102][1]};
  t[102].handler = WholeRequest<DSReloginReq>;
  t[104].handler = KernelRestart;
  t[105].handler = WholeRequest<DSObjectByIdReq>;
  t[103].handler = WholeRequest<DSTableInfoReq>;
  t[106].handler = WholeRequest<DSDbFileReq>;
  t[107].words = 6;
  t[107].handler = WholeRequest<DSStreamNext>;
  t[108].handler = WholeRequest<DSStreamRecords>;
  t[109].handler = WholeRequest<DSColumnNameReq>;
  t[110].handler = WholeRequest<DSObjectsByNameReq>;
  t[111].handler = WholeRequest<DSColumnByNameReq>;
  t[112] = {"DSEscapeReq", Escape, 4, 5};
  t[113] = {"DSXAR3", nullptr, 6, 7};
  t[114] = {"DSXAT3", nullptr, 6, 0};
  t[115] = Requeue({"DSPutLob3", WholeRequest<DSPutLob3>, 5, 6});
  t[116] = Requeue({"DSGetLob3", WholeRequest<DSGetLob3>, 5, 6});
  t[117] = {"DSResetSes", ResetSession, 4, 0};
  t[118] = {"DSPrepareReq3", Prepare3, 9, 7};
  t[119] = {"DSReqTransCheck", nullptr, 5, 0};
  return t;
}

const std::array<CodeEntry, REQ_LAST_CODE + 1>& CodeTable() {
  static const std::array<CodeEntry, REQ_LAST_CODE + 1> table = BuildCodeTable();
  return table;
}

void LogLine(int32_t severity, const std::string& text, const int32_t* value) {
  StatusPair status{};
  const int32_t items[2] = {static_cast<int32_t>(text.size()), -1};
  DSLogMsg(&status, severity, text.data(), value, items, value == nullptr ? 1 : 2);
}

// A handler of a layer not built yet: the request fails naming it, and its
// count word is cleared so that the reply carries no words it did not write.
void NotBuilt(const RequestCall& call, const CodeEntry& e) {
  LogLine(SEV_ERROR, std::string(e.name) + ": request handler not built", nullptr);
  call.Word(REQ_STATUS) = ERR_INVALID_SYSTEM_IDENTIFIER;
  if (call.usr != 0) Wd(call.base, call.usr, USR_RVEC_RCODE) = ERR_INVALID_SYSTEM_IDENTIFIER;
  if (e.count_word != 0) call.Word(e.count_word) = 0;
}

uint32_t ByteSwapped(int32_t v) {
  return __builtin_bswap32(static_cast<uint32_t>(v));
}

// The session of the channel whose index is `handle` (code 18 also takes it
// in reversed byte order and mends the word); 0 when none.
int32_t FindSession(int32_t* base, int32_t cha, int32_t code, int32_t* handle_word) {
  int32_t usr = Wd(base, cha, CHA_USR);
  for (int32_t n = 0; usr != 0 && n < kMaxChannelSessions; ++n) {
    if (!InStorage(base, usr, USR_WORDS)) return 0;
    if (usr == *handle_word) return usr;
    if (code == 18 && static_cast<uint32_t>(usr) == ByteSwapped(*handle_word)) {
      *handle_word = usr;
      return usr;
    }
    usr = Wd(base, usr, USR_NEXT);
  }
  return 0;
}

// The request's own length by its code's count word: the bytes, 0 for a code
// without one, -1 when the count word lies past `words` or is negative, or
// the length would pass 2^31 bytes.
int64_t CountedLength(int32_t code, const int32_t* block, int32_t words) {
  int32_t count_word = 0, extra = 0;
  switch (code) {
    case 12:
    case 38:
    case 72:
    case 93:
    case 95:
    case 96:
    case 69:
      count_word = 11, extra = 8;
      break;
    case 19:
      count_word = 24, extra = 21;
      break;
    case 22:
      count_word = 13, extra = 10;
      break;
    case 46:
    case 49:
    case 56:
    case 86:
    case 107:
    case 108:
    case 115:
    case 116:
      count_word = 8, extra = 5;
      break;
    case 53:
    case 73:
      count_word = 10, extra = 7;
      break;
    case 66:
    case 85:
    case 113:
    case 118:
      count_word = 9, extra = 6;
      break;
    case 70:
    case 71:
    case 91:
    case 97:
    case 100:
    case 112:
      count_word = 7, extra = 4;
      break;
    case 98:
      count_word = 14, extra = 11;
      break;
    default:
      return 0;
  }
  if (count_word > words || block[count_word - 1] < 0) return -1;
  const int64_t length = (static_cast<int64_t>(block[count_word - 1]) + extra) * 4;
  return length > INT32_MAX ? -1 : length;
}

void ShortReply(int32_t* block, int32_t status, int32_t* reply_length) {
  block[REQ_STATUS - 1] = status;
  block[REQ_LENGTH - 1] = REQ_SHORT_REPLY;
  *reply_length = REQ_SHORT_REPLY;
}

// A channel word another thread may write meanwhile (a cancel message on
// the communication side, the scheduler's mark).
void SetShared(int32_t* base, int32_t cha, int32_t field, int32_t value) {
  std::atomic_ref<int32_t>(Wd(base, cha, field)).store(value, std::memory_order_relaxed);
}

void EndRequest(int32_t* base, int32_t cha) {
  SetShared(base, cha, CHA_REQNO, 0);
  SetShared(base, cha, CHA_REQNO_CANCEL, 0);
  SetShared(base, cha, CHA_INTERRUPT_REQNO, 0);
}

}  // namespace

void InstallConsoleHandler(ConsoleHandler handler) {
  g_console.store(handler);
}

void InstallDebuggerHandler(DebuggerHandler handler) {
  g_debugger.store(handler);
}

bool RequestChannelSession(int32_t* base, int32_t cha, int32_t usr) {
  if (usr == 0 || !InStorage(base, cha, CHA_WORDS)) return false;
  int32_t handle = usr;
  return FindSession(base, cha, 0, &handle) == usr;
}

int32_t RequestSessionWord(int32_t code) {
  return code < REQ_FIRST_CODE || code > REQ_LAST_CODE ? 0 : kSessionWord[code - 1];
}

const char* RequestHandlerName(int32_t code) {
  return code < REQ_FIRST_CODE || code > REQ_LAST_CODE ? "" : CodeTable()[code].name;
}

void DSPMD4(int32_t* base, int32_t* result, int32_t cha, int32_t request_number, int32_t* block,
            int32_t received, int32_t* reply_length) {
  *result = DISPATCH_REPLY;
  *reply_length = 0;
  if (received < REQ_SHORT_REPLY) {
    *result = ERR_ITEM_CODE_OUT_OF_RANGE;
    return;
  }
  const int32_t words = received / 4;
  const int32_t code = block[REQ_CODE - 1];
  const int32_t length = block[REQ_LENGTH - 1];
  if (length < REQ_SHORT_REPLY || length > received)
    return ShortReply(block, ERR_ITEM_CODE_OUT_OF_RANGE, reply_length);
  if (KernelSys(base) == 0) return ShortReply(block, ERR_INVALID_SYSTEM_IDENTIFIER, reply_length);
  // Inside the kernel until the reply is built; a kernel restart holds
  // every other request out while it frees and remakes what they use.
  if (const int32_t held = DSEnterRequest(base); held != 0)
    return ShortReply(block, held, reply_length);
  struct Inside {
    int32_t* base;
    ~Inside() { DSLeaveRequest(base); }
  } inside{base};
  if (!InStorage(base, cha, CHA_WORDS))
    return ShortReply(block, ERR_INVALID_MOS_PARAMETER, reply_length);
  const bool valid = code >= REQ_FIRST_CODE && code <= REQ_LAST_CODE;
  const CodeEntry* entry = valid ? &CodeTable()[code] : nullptr;
  int32_t usr = 0;
  if (valid) {
    // The request carries room for its reply's fixed words, and the count
    // word of a variable part may not claim bytes that never arrived.
    const int32_t session_word = kSessionWord[code - 1];
    const int64_t counted = CountedLength(code, block, words);
    const int32_t needed =
        std::max({session_word, static_cast<int32_t>(entry->words),
                  static_cast<int32_t>(entry->count_word), code == 116 ? kLobByteCountWord : 0});
    if (needed > words || counted < 0 || counted > received)
      return ShortReply(block, ERR_ITEM_CODE_OUT_OF_RANGE, reply_length);
    usr = FindSession(base, cha, code, &block[session_word - 1]);
    // Code 15 names no session but answers an open databank's name by its
    // id: a client that never logged in learns no name of the database.
    if ((usr == 0 && session_word != 1) || (code == 15 && Wd(base, cha, CHA_USR) == 0)) {
      SetShared(base, cha, CHA_REQNO_CANCEL, 0);
      return ShortReply(block, ERR_NO_SESSION, reply_length);
    }
    if (usr != 0) {
      Wd(base, usr, USR_DIA_ADDED_FLAG) = 2;
      if (code != 100 && code != 46 && code != 53 && code != 60) {
        Wd(base, usr, USR_TOTAL_ERROR_COUNT) = 0;
        DSClearCurrentObjects(base, usr);
      }
    }
  }
  SetShared(base, cha, CHA_REQNO, request_number);
  SetShared(base, cha, CHA_DBK_COUNT_START, Wd(base, cha, CHA_DBK_COUNT));
  SetShared(base, cha, CHA_JMC_COUNT_START, Wd(base, cha, CHA_JMC_COUNT));
  StatusPair slot{};
  mdr_tls_set(&slot, cha, TLS_SLOT_CHA);
  if (!valid || code == 94 || entry->deprecated) {
    if (valid && entry->deprecated) {
      // The client gets an answer as well: without one it would wait for ever.
      LogLine(SEV_WARNING, "DSPMD4 encountered the use of a deprecated function code: ", &code);
    }
    EndRequest(base, cha);
    return ShortReply(block, ERR_UNKNOWN_CODE, reply_length);
  }
  if (entry->channel_in_status) block[REQ_STATUS - 1] = cha;
  const RequestCall call{base, block, words, cha, usr};
  // A requeued request runs again on the same block: its fixed words go
  // back to what the client sent (the handler wrote its status, counts or
  // rows there), while its data area keeps what the run so far left in it.
  std::array<int32_t, kMostRequeueFixedWords> sent{};
  const int32_t fixed =
      entry->requeue ? std::min<int32_t>(entry->words - (REQ_STATUS - 1), kMostRequeueFixedWords)
                     : 0;
  std::copy_n(block + REQ_STATUS - 1, fixed, sent.begin());
  if (entry->handler != nullptr) {
    entry->handler(call);
  } else {
    NotBuilt(call, *entry);
  }
  if (entry->requeue && block[REQ_STATUS - 1] == ERR_STATEMENT_WAIT) {
    std::copy_n(sent.begin(), fixed, block + REQ_STATUS - 1);
    *result = DISPATCH_REQUEUE;
    SetShared(base, cha, CHA_INTERRUPT_REQNO, 0);
    return;
  }
  int64_t reply_words = entry->words;
  if (entry->count_word != 0) reply_words += block[entry->count_word - 1];
  int32_t adjustment = 0;
  if (code == 116 && (block[kLobByteCountWord - 1] & 3) != 0)
    adjustment = 4 - (block[kLobByteCountWord - 1] & 3);
  EndRequest(base, cha);
  if (reply_words < entry->words || reply_words * 4 > received) {
    // A handler's count past the block: its reply would carry memory that
    // is not the request's.
    LogLine(SEV_ERROR, std::string(entry->name) + ": reply count past the request block", nullptr);
    return ShortReply(block, ERR_INVALID_MOS_PARAMETER, reply_length);
  }
  *reply_length = static_cast<int32_t>(reply_words * 4) - adjustment;
  block[REQ_LENGTH - 1] = *reply_length;
}

void DSCommEvent(int32_t /*cha*/, const int32_t* block, int32_t received, int32_t* length,
                 int32_t* kind) {
  *kind = COMM_REQUEST;
  *length = 0;
  if (received < 8) {
    *length = -1;
    return;
  }
  const int32_t code = block[REQ_CODE - 1];
  if (code == REQ_INTERRUPT_CODE) {
    *kind = COMM_INTERRUPT;
    return;
  }
  *length = static_cast<int32_t>(CountedLength(code, block, received / 4));
}

int32_t DSStatCounter(const int32_t* base, int32_t code) {
  int32_t field;
  switch (code) {
    case STAT_USECOUNT:
      field = SYS_USECOUNT;
      break;
    case STAT_REQUESTS:
      field = SYS_ST_REQUESTS;
      break;
    case STAT_SPLIT_TRANSFERS:
      field = SYS_ST_SPLIT_TRANSFERS;
      break;
    case STAT_COMMUNICATIONS:
      field = SYS_ST_COMMUNICATIONS;
      break;
    case STAT_WAKE_USER_COUNT:
      field = SYS_ST_WAKE_USER_COUNT;
      break;
    case STAT_REQUEST_THREADS_ACTIVE:
      field = SYS_ST_REQUEST_THREADS_ACTIVE;
      break;
    default:
      return 0;
  }
  const int32_t sys = KernelSys(base);
  return sys == 0 ? 0 : sys + field;
}
