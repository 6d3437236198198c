// DSDBG3: the routine debugger's requests (see debugger.h).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "diag/debugger.h"
#include "interp/exec_runtime.h"
#include "interp/instruction_trace.h"
#include "interp/program_dump.h"
#include "interp/program_layout.h"
#include "kernel/catalog_queries.h"
#include "kernel/control_blocks.h"
#include "kernel/debugger_sessions.h"
#include "kernel/error_report.h"
#include "kernel/statement_columns.h"
#include "kernel/statements.h"
#include "kernel/system_block.h"
#include "platform/char_format.h"
#include "platform/datetime.h"
#include "platform/decimal_text.h"
#include "platform/enqdeq.h"
#include "platform/error_numbers.h"
#include "platform/interval.h"
#include "platform/server_clock.h"
#include "platform/sql_limits.h"
#include "platform/text_buffer.h"
#include "request/execute/debugger_breaks.h"
#include "request/execute/statement_link.h"
#include "request/request_dispatcher.h"

namespace {

constexpr int32_t kDbgWordsBeforeData = 4;
constexpr int32_t kDbgErrorReplyWords = 3;
constexpr int32_t kDbgStoppedReplyWords = 7;
// Statement states the requests test.
constexpr int32_t kDbgStmRunning = interp::kStmRunning;
constexpr int32_t kDbgStmDone = interp::kStmDone;
// The kernel's state while the server stops.
constexpr int32_t kDbgSystemStopping = 4;
constexpr int32_t kDbgMostVersionBytes = 200;
// Bounds of the walks over a program's debug tables and watch lists.
constexpr int32_t kDbgMostRecords = 1 << 16;
constexpr int32_t kDbgMostNameBytes = 1024;
// A value text's longest field.
constexpr int32_t kDbgValueField = 1024;
constexpr int32_t kDbgDatetimeText = 60;
// The catalog's look-up of a routine's names; its third name's bytes.
constexpr int32_t kDbgRoutineNames = -7;
constexpr int32_t kDbgThirdNameBytes = 20;
// Sub-command 102's only form, and where its text begins (the printer's
// three words from word 4, the text from word 7).
constexpr int32_t kDbgDumpProgram = 1022;
constexpr int32_t kDbgDumpText = 7;

// A routine's names in a catalog name area as the debugger shows them:
// its schema, ".", its name (up to byte `third`), " ", its third name (up
// to byte `end`), each without trailing blanks.
std::string ShownName(const uint8_t* area, int32_t third, int32_t end) {
  auto part = [area](int32_t from, int32_t to) {
    std::string n(reinterpret_cast<const char*>(area) + from, static_cast<size_t>(to - from));
    n.erase(n.find_last_not_of(' ') + 1);
    return n;
  };
  return part(OBJECT_NAME_FIRST, OBJECT_NAME_SECOND) + "." + part(OBJECT_NAME_SECOND, third) + " " +
         part(third, end);
}

class DebuggerRequest {
 public:
  DebuggerRequest(int32_t* base, int32_t usr, int32_t* block, int32_t words)
      : base_(base), usr_(usr), block_(block), room_(words - kDbgWordsBeforeData) {}

  void Run();

 private:
  int32_t& D(int32_t k) { return block_[kDbgWordsBeforeData + k]; }
  int32_t& Status() { return block_[REQ_STATUS - 1]; }
  // A failure: the result word, the session's return code, 3 reply words.
  void Fail(int32_t rc) {
    Status() = rc;
    if (InStorage(base_, usr_, USR_WORDS)) Wd(base_, usr_, USR_RVEC_RCODE) = rc;
    D(DBG_WORDS) = kDbgErrorReplyWords;
  }
  bool Room(int32_t words) {
    if (D(DBG_CAPACITY) >= words) return true;
    Fail(ERR_NUMERIC_OVERFLOW);
    return false;
  }
  int32_t Session() { return DSDebugSessionOf(base_, usr_); }
  int32_t CurrentStatement(int32_t dbs);
  void OpenOrJoin(int32_t command);
  void ToggleOnRoutine(int32_t dbs);
  void ToggleAt(int32_t dbs);
  void Resume(int32_t dbs);
  void Reset(int32_t dbs);
  void InstructionTables(int32_t dbs);
  void Variables(int32_t dbs);
  void RoutineName(int32_t dbs);
  void CallChain(int32_t dbs);
  void Dump(int32_t dbs);
  void Watch(int32_t dbs);
  void ValueText(int32_t dbs, int32_t stm);
  // The compound statement debug table of debug information, 0 without.
  int32_t CompoundTable(int32_t info);
  // A statement's variable records: (compound statement id, record).
  bool VariableRecords(int32_t com, std::vector<std::pair<int32_t, int32_t>>* out);
  std::string WatchedValue(int32_t stm, int32_t offset, int32_t bytes, int32_t* rc);
  // Writes bytes into the reply from data word `word` on, padding the last
  // word with zeros.
  void PutBytes(int32_t word, const std::string& bytes);
  void Version();
  void Shp(int32_t dbs);

  int32_t* base_;
  int32_t usr_;
  int32_t* block_;
  int32_t room_;  // the data area's words
};

// The statement the debugger looks at: CURRENT_STM; when it is done, the
// start statement; when that one does not run, the statement its program's
// first call row calls.
int32_t DebuggerRequest::CurrentStatement(int32_t dbs) {
  int32_t stm = Wd(base_, dbs, DBS_CURRENT_STM);
  if (stm == 0 || !interp::IsStatement(base_, stm)) return 0;
  if (Wd(base_, stm, STM_STATUS) == kDbgStmDone) {
    stm = Wd(base_, dbs, DBS_START_STM);
    if (stm == 0 || !interp::IsStatement(base_, stm)) return 0;
    if (Wd(base_, stm, STM_STATUS) != kDbgStmRunning) {
      const int32_t callee = DSCalledStatement(base_, stm, 0);
      if (callee > 0 && interp::IsStatement(base_, callee)) stm = callee;
    }
  }
  return DSDebuggedStatement(base_, dbs, stm) || stm == Wd(base_, dbs, DBS_START_STM) ? stm : 0;
}

void DebuggerRequest::OpenOrJoin(int32_t command) {
  int32_t request[2] = {0, usr_};
  if (command == 1) {
    if (!Room(4)) return;
    int32_t dbs = 0;
    DSDBG2(base_, request, DBG_OPEN_DEBUGGEE, &dbs);
    if (request[0] < 0) return Fail(request[0]);
    D(DBG_COMMAND) = dbs;
    D(DBG_WORDS) = 4;
    return;
  }
  if (D(DBG_WORDS) < 5) return Fail(ERR_INVALID_MOS_PARAMETER);
  int32_t dbs = D(DBG_ARG);
  DSDBG2(base_, request, DBG_ATTACH_DEBUGGER, &dbs);
  if (request[0] < 0) return Fail(request[0]);
  D(DBG_WORDS) = kDbgErrorReplyWords;
}

// Sub-command 12: the user's breakpoint at the first instruction of the
// first statement of the tree that runs routine D(4).
void DebuggerRequest::ToggleOnRoutine(int32_t dbs) {
  const int32_t id = D(DBG_ARG);
  int32_t target = 0;
  for (const int32_t stm : DSDebugStatementTree(base_, dbs)) {
    interp::StmProgram p;
    if (id != 0 && interp::LoadProgram(base_, stm, &p) &&
        interp::SdWord(base_, p, interp::kDescSectionId) == id) {
      target = stm;
      break;
    }
  }
  // A routine not on the tree: nothing changes, the words stay as sent.
  if (target == 0) return;
  if (!Room(kDbgStoppedReplyWords)) return;
  int32_t planted = 0;
  if (const int32_t rc = DSDbgToggleBreak(base_, dbs, target, 2, BREAK_USER, &planted); rc != 0)
    return Fail(rc);
  D(DBG_COMMAND) = DBG_REPLY_STOPPED;
  D(DBG_ARG) = target;
  D(DBG_ARG + 1) = 2;
  D(DBG_ARG + 2) = planted > 0 ? DBG_PLANTED : DBG_REMOVED;
  D(DBG_WORDS) = kDbgStoppedReplyWords;
}

// Sub-command 1151: the user's breakpoint at position D(5) of statement
// D(4) (the current one when 0).
void DebuggerRequest::ToggleAt(int32_t dbs) {
  if (!Room(10)) return;
  const int32_t stm = D(DBG_ARG) != 0 ? D(DBG_ARG) : CurrentStatement(dbs);
  int32_t planted = 0;
  if (const int32_t rc = DSDbgToggleBreak(base_, dbs, stm, D(DBG_ARG + 1), BREAK_USER, &planted);
      rc != 0)
    return Fail(rc);
  D(DBG_COMMAND) = DBG_REPLY_STOPPED;
  D(DBG_ARG + 2) = planted > 0 ? DBG_PLANTED : DBG_REMOVED;
  D(DBG_WORDS) = kDbgStoppedReplyWords;
}

// Sub-command 101: resume (1011) or a step (1012 to 1015), then wait until
// the debuggee stops again or says it is done.
void DebuggerRequest::Resume(int32_t dbs) {
  const int32_t how = D(DBG_ARG);
  if (how < 1011 || how > 1015) return Fail(ERR_INVALID_MOS_PARAMETER);
  if (how != 1011) {
    if (!Room(6)) return;
    static constexpr int32_t kKinds[] = {4, 5, 2, 3};
    const int32_t stm = CurrentStatement(dbs);
    if (stm == 0) return Fail(ERR_INVALID_MOS_PARAMETER);
    if (const int32_t rc = DSDebuggerMayEnter(base_, dbs, stm); rc != 0) return Fail(rc);
    const int32_t pc = std::max(Wd(base_, stm, STM_PC), 2);
    if (const int32_t rc = DSDbgBreakCheck(base_, dbs, stm, pc, kKinds[how - 1012]); rc != 0)
      return Fail(rc);
  }
  enqdeq_give(&Wd(base_, dbs, DBS_E_S));
  enqdeq_take(&Wd(base_, dbs, DBS_IC_S));
  const int32_t sys = KernelSys(base_);
  if (sys == 0 || Wd(base_, sys, SYS_SYSTEM_STATUS) == kDbgSystemStopping)
    return Fail(ERR_DATABASE_SERVER_NOT_OPERATIONAL);
  const int32_t current = Wd(base_, dbs, DBS_CURRENT_STM);
  const bool done = current == 0 || !interp::IsStatement(base_, current) ||
                    Wd(base_, current, STM_STATUS) == kDbgStmDone;
  if (how == 1011 && done) {
    D(DBG_WORDS) = kDbgErrorReplyWords;
    return;
  }
  if (!Room(kDbgStoppedReplyWords)) return;
  D(DBG_COMMAND) = DBG_REPLY_STOPPED;
  D(DBG_ARG) = current;
  D(DBG_ARG + 1) =
      current != 0 && interp::IsStatement(base_, current) ? Wd(base_, current, STM_PC) : 0;
  D(DBG_ARG + 2) = DBG_STOPPED;
  D(DBG_WORDS) = kDbgStoppedReplyWords;
}

// Sub-command 108: with the current statement stopped outside a run, the
// user's breakpoints armed again and the one-shot stops removed; while it
// runs, the watched values.
void DebuggerRequest::Reset(int32_t dbs) {
  if (!Room(5)) return;
  if (D(DBG_ARG) != 0) return;
  const int32_t stm = Wd(base_, dbs, DBS_CURRENT_STM);
  if (stm != 0 && interp::IsStatement(base_, stm) && Wd(base_, stm, STM_STATUS) == kDbgStmRunning)
    return ValueText(dbs, stm);
  DSDbgResetBreaks(base_, dbs);
  D(DBG_WORDS) = kDbgErrorReplyWords;
}

// Sub-command 111: the instruction debug tables of the statement's active
// programs, each entry (position, line, compound id), each table's end word.
void DebuggerRequest::InstructionTables(int32_t dbs) {
  if (!Room(5)) return;
  const int32_t stm = D(DBG_ARG) != 0 ? D(DBG_ARG) : CurrentStatement(dbs);
  if (stm == 0 || !DSDebuggedStatement(base_, dbs, stm)) return Fail(ERR_INVALID_MOS_PARAMETER);
  if (const int32_t rc = DSDebuggerMayEnter(base_, dbs, stm); rc != 0) return Fail(rc);
  const int32_t capacity = D(DBG_CAPACITY);
  int32_t at = 5;
  D(DBG_ARG) = Wd(base_, stm, STM_SHP);
  int32_t com = Wd(base_, stm, STM_ACTIVE_COM);
  for (int32_t n = 0; com != 0 && n < kMaxCompounds; ++n, com = Wd(base_, com, COM_NEXT)) {
    if (!InStorage(base_, com, COM_DBGINF + 1)) return Fail(ERR_INVALID_MOS_PARAMETER);
    const int32_t info = Wd(base_, com, COM_DBGINF);
    const int32_t table =
        InStorage(base_, info, DBGINF_WORDS) ? Wd(base_, info, DBGINF_INSTRUCTIONS) : 0;
    if (table == 0 || !InStorage(base_, table, DBGTAB_FIRST_ENTRY + 1))
      return Fail(ERR_INVALID_MOS_PARAMETER);
    for (int32_t e = DBGTAB_FIRST_ENTRY;; e += 3) {
      if (!InStorage(base_, table, e + 1)) return Fail(ERR_INVALID_MOS_PARAMETER);
      const int32_t position = Wd(base_, table, e);
      if (position < 1) {
        if (at + 1 > capacity) return Fail(ERR_NUMERIC_OVERFLOW);
        D(at++) = position;
        break;
      }
      if (at + 3 > capacity || !InStorage(base_, table, e + 3)) return Fail(ERR_NUMERIC_OVERFLOW);
      for (int32_t k = 0; k < 3; ++k) D(at++) = Wd(base_, table, e + k);
    }
  }
  D(DBG_WORDS) = D(DBG_FIRST) = at;
}

int32_t DebuggerRequest::CompoundTable(int32_t info) {
  if (info == 0 || !InStorage(base_, info, DBGINF_WORDS)) return 0;
  const int32_t table = Wd(base_, info, DBGINF_COMPOUNDS);
  return table != 0 && InStorage(base_, table, DBGTAB_FIRST_ENTRY + 1) ? table : 0;
}

bool DebuggerRequest::VariableRecords(int32_t com, std::vector<std::pair<int32_t, int32_t>>* out) {
  if (!InStorage(base_, com, COM_DBGINF + 1)) return false;
  const int32_t table = CompoundTable(Wd(base_, com, COM_DBGINF));
  if (table == 0) return false;
  for (int32_t e = DBGTAB_FIRST_ENTRY;; e += 2) {
    if (!InStorage(base_, table, e + 1)) return false;
    const int32_t id = Wd(base_, table, e);
    if (id == -1) return true;
    if (!InStorage(base_, table, e + 2)) return false;
    for (int32_t r = Wd(base_, table, e + 1); r != 0; r = Wd(base_, r, DBGVAR_NEXT)) {
      if (!InStorage(base_, r, DBGVAR_NAME) || out->size() >= size_t{kDbgMostRecords}) return false;
      const int32_t name_bytes = Wd(base_, r, DBGVAR_NAME_BYTES);
      if (name_bytes < 0 || name_bytes > kDbgMostNameBytes ||
          !InStorage(base_, r, DBGVAR_NAME + (name_bytes + 3) / 4))
        return false;
      out->emplace_back(id, r);
    }
  }
}

void DebuggerRequest::PutBytes(int32_t word, const std::string& bytes) {
  const int32_t words = static_cast<int32_t>((bytes.size() + 3) / 4);
  for (int32_t k = 0; k < words; ++k) D(word + k) = 0;
  std::memcpy(&D(word), bytes.data(), bytes.size());
}

// Sub-command 113: the variable records of the statement's active
// programs, each as (compound statement id, 0, data type code, length,
// scale, storage byte offset, storage bytes, name bytes) from word 4, then
// -1, then the names back to back. Word 1 is one more than the names'
// first word.
void DebuggerRequest::Variables(int32_t dbs) {
  if (!Room(5)) return;
  const int32_t stm = D(DBG_ARG) != 0 ? D(DBG_ARG) : CurrentStatement(dbs);
  if (stm == 0 || !DSDebuggedStatement(base_, dbs, stm)) return Fail(ERR_INVALID_MOS_PARAMETER);
  if (const int32_t rc = DSDebuggerMayEnter(base_, dbs, stm); rc != 0) return Fail(rc);
  std::vector<std::pair<int32_t, int32_t>> records;
  int32_t com = Wd(base_, stm, STM_ACTIVE_COM);
  for (int32_t n = 0; com != 0 && n < kMaxCompounds; ++n, com = Wd(base_, com, COM_NEXT)) {
    if (!VariableRecords(com, &records)) return Fail(ERR_INVALID_MOS_PARAMETER);
  }
  std::string names;
  for (const auto& [id, r] : records) {
    const auto* name = reinterpret_cast<const char*>(&Wd(base_, r, DBGVAR_NAME));
    names.append(name, static_cast<size_t>(Wd(base_, r, DBGVAR_NAME_BYTES)));
  }
  const int64_t count = static_cast<int64_t>(records.size());
  const int64_t first = 8 * count + 6;
  const int64_t total = first + std::max<int64_t>((static_cast<int64_t>(names.size()) + 3) / 4, 1);
  if (total > D(DBG_CAPACITY)) return Fail(ERR_NUMERIC_OVERFLOW);
  D(DBG_COMMAND) = stm;
  int32_t at = DBG_ARG;
  for (const auto& [id, r] : records) {
    D(at++) = id;
    for (int32_t k = 2; k <= DBGVAR_NAME_BYTES; ++k) D(at++) = Wd(base_, r, k);
  }
  D(at++) = -1;
  for (int32_t k = at; k < total; ++k) D(k) = 0;
  PutBytes(at, names);
  D(DBG_FIRST) = static_cast<int32_t>(first);
  D(DBG_WORDS) = static_cast<int32_t>(total);
}

// The value text of a watched place of `stm`'s storage: "<NULL>" for a
// null value; one blank before the statement has begun (its counter below
// 3), for a place no variable record of its program names, or a value
// that cannot be shown; else the value by the record's type. *rc -19078
// for national text that cannot be converted.
std::string DebuggerRequest::WatchedValue(int32_t stm, int32_t offset, int32_t bytes, int32_t* rc) {
  interp::StmProgram p;
  if (!interp::LoadProgram(base_, stm, &p) || offset < 0 || bytes < 1 ||
      int64_t{offset} + bytes > 4 * int64_t{p.storage_words})
    return " ";
  const uint8_t* storage = reinterpret_cast<const uint8_t*>(&Wd(base_, p.stg, 0));
  if (storage[offset] == 255) return "<NULL>";
  if (Wd(base_, stm, STM_PC) < 3) return " ";
  std::vector<std::pair<int32_t, int32_t>> records;
  if (!VariableRecords(p.com, &records)) return " ";
  int32_t r = 0;
  for (const auto& [id, record] : records) {
    if (Wd(base_, record, DBGVAR_OFFSET) == offset && Wd(base_, record, DBGVAR_BYTES) == bytes) {
      r = record;
      break;
    }
  }
  if (r == 0) return " ";
  const int32_t code = Wd(base_, r, DBGVAR_CODE);
  const int32_t length = Wd(base_, r, DBGVAR_LENGTH);
  const int32_t scale = Wd(base_, r, DBGVAR_SCALE);
  // The value's bytes behind its indicator, within the watched place.
  const int32_t room = bytes - 1;
  ConstByteSpan area(storage, 4 * static_cast<size_t>(p.storage_words));
  auto trimmed = [](std::string text, bool leading) {
    const size_t from = leading ? text.find_first_not_of(' ') : 0;
    const size_t to = text.find_last_not_of(' ');
    return from == std::string::npos || to == std::string::npos ? std::string(" ")
                                                                : text.substr(from, to - from + 1);
  };
  if (code == 1 || code == 5) {
    const int32_t n = std::clamp(std::min(length, room), 0, kDbgValueField);
    return std::string(reinterpret_cast<const char*>(storage + offset + 1), static_cast<size_t>(n));
  }
  if ((code >= 2 && code <= 11) || code == 28) {
    const int32_t format = code == 2 || code == 11 ? scale
                           : code == 4 || code == 8 || code == 9 || code == 10
                               ? kDecimalTextExponent
                               : kDecimalTextInteger;
    if (length < 1 || length > kSqlMaxDecimalDigits || decimal_bytes(length) > bytes) return " ";
    std::string field(kDbgValueField, ' ');
    ByteSpan out(reinterpret_cast<uint8_t*>(field.data()), field.size());
    const value_descriptor value{offset, length,
                                 code == 2 || code == 11          ? scale
                                 : format == kDecimalTextExponent ? -1
                                                                  : 0};
    const int32_t status = decimal_to_text(out, 0, kDbgValueField, format, area, value);
    if (status != kDecimalOk && status != kDecimalDigitsLost) return " ";
    // Storage not yet given a value (a variable before its declaration has
    // run) holds no number: no text.
    std::string text = trimmed(field, true);
    return text.find_first_not_of("0123456789+-.E") == std::string::npos ? text : " ";
  }
  if (code >= 12 && code <= 27) {
    const int32_t qualifier = code - 11;
    const int32_t type = interval_qualifier_info(qualifier);
    if (type < 1) return " ";
    std::string field(kDbgValueField, ' ');
    ByteSpan out(reinterpret_cast<uint8_t*>(field.data()), field.size());
    const value_descriptor value{offset, length, scale, type};
    const int32_t status = datetime_to_text(out, 0, kDbgValueField, area, value, qualifier);
    if (status < 0 || status == kDecimalNull) return " ";
    return trimmed(field.substr(0, kDbgDatetimeText), false);
  }
  if (code == 29 || code == 30) {
    const int32_t n = std::clamp(std::min(length, room), 0, kDbgValueField / 2);
    std::string hex(2 * static_cast<size_t>(n), '0');
    int32_t position = 0;
    textbuf_put_hex(ByteSpan(reinterpret_cast<uint8_t*>(hex.data()), hex.size()), &position, 2 * n,
                    area, offset + 1, n);
    return "0x" + hex.substr(0, static_cast<size_t>(position));
  }
  if (code == 34 || code == 35) {
    const int32_t n = std::clamp(std::min(length, room / 3), 0, kDbgValueField);
    std::string text(static_cast<size_t>(std::max(n, 1)), ' ');
    int32_t written = 0;
    const int32_t status = charenc_from_units3_len(
        &written, ByteSpan(reinterpret_cast<uint8_t*>(text.data()), text.size()), 0, n, 1, area,
        offset + 1, n);
    if (status < 0) {
      *rc = ERR_INVALID_MOS_PARAMETER;
      return " ";
    }
    return text.substr(0, static_cast<size_t>(written));
  }
  return "<Unknown datatype>";
}

// The reply of kind 108: the watches of `stm` and of its callers up to the
// start statement, of those that run, each (statement, offset, bytes,
// text bytes) from word 4, then 0, then the texts back to back from word 1.
void DebuggerRequest::ValueText(int32_t dbs, int32_t stm) {
  struct Shown {
    int32_t stm, offset, bytes;
    std::string text;
  };
  std::vector<Shown> shown;
  const int32_t start = Wd(base_, dbs, DBS_START_STM);
  for (int32_t s = stm, n = 0; s != 0 && interp::IsStatement(base_, s) && n < kMaxStatementTree;
       ++n) {
    const int32_t head =
        Wd(base_, s, STM_STATUS) == kDbgStmRunning ? CompoundTable(Wd(base_, s, STM_DBGINF)) : 0;
    for (int32_t w = head == 0 ? 0 : Wd(base_, head, DBGTAB_WATCHES), k = 0;
         w != 0 && InStorage(base_, w, WATCH_WORDS) && k < kDbgMostRecords;
         w = Wd(base_, w, WATCH_NEXT), ++k) {
      int32_t rc = 0;
      Shown e{Wd(base_, w, WATCH_STM), Wd(base_, w, WATCH_OFFSET), Wd(base_, w, WATCH_BYTES), ""};
      e.text = WatchedValue(s, e.offset, e.bytes, &rc);
      if (rc != 0) return Fail(rc);
      shown.push_back(std::move(e));
    }
    if (s == start) break;
    s = Wd(base_, s, STM_CALLING_STM);
  }
  std::string texts;
  for (const Shown& e : shown) texts += e.text;
  const int64_t first = DBG_ARG + 4 * static_cast<int64_t>(shown.size()) + 1;
  const int64_t total = first + std::max<int64_t>((static_cast<int64_t>(texts.size()) + 3) / 4, 1);
  if (total > D(DBG_CAPACITY)) return Fail(ERR_NUMERIC_OVERFLOW);
  D(DBG_COMMAND) = DBG_REPLY_VALUES;
  int32_t at = DBG_ARG;
  for (const Shown& e : shown) {
    D(at++) = e.stm;
    D(at++) = e.offset;
    D(at++) = e.bytes;
    D(at++) = static_cast<int32_t>(e.text.size());
  }
  D(at++) = 0;
  for (int32_t k = at; k < total; ++k) D(k) = 0;
  PutBytes(at, texts);
  D(DBG_FIRST) = static_cast<int32_t>(first);
  D(DBG_WORDS) = static_cast<int32_t>(total);
}

// Sub-command 109: a watch on a place of a statement's storage toggled
// (the statement found from the current one up through its callers to the
// start statement), then the value text of the current statement.
void DebuggerRequest::Watch(int32_t dbs) {
  if (!Room(7)) return;
  if (D(DBG_WORDS) < 7) return Fail(ERR_INVALID_MOS_PARAMETER);
  const int32_t target = D(DBG_ARG), offset = D(DBG_ARG + 1), bytes = D(DBG_ARG + 2);
  if (offset < 0 || bytes < 0) return Fail(ERR_INVALID_MOS_PARAMETER);
  const int32_t current = CurrentStatement(dbs);
  if (current == 0) return Fail(ERR_INVALID_MOS_PARAMETER);
  const int32_t start = Wd(base_, dbs, DBS_START_STM);
  int32_t found = 0;
  for (int32_t s = current, n = 0; s != 0 && interp::IsStatement(base_, s) && n < kMaxStatementTree;
       ++n) {
    if (s == target) {
      found = s;
      break;
    }
    if (s == start) break;
    s = Wd(base_, s, STM_CALLING_STM);
  }
  if (found != 0) {
    if (const int32_t rc = DSDebuggerMayEnter(base_, dbs, found); rc != 0) return Fail(rc);
    interp::StmProgram p;
    const int32_t table = CompoundTable(Wd(base_, found, STM_DBGINF));
    // A watch lies inside the statement's storage.
    if (table == 0 || !interp::LoadProgram(base_, found, &p) || bytes < 1 ||
        int64_t{offset} + bytes > 4 * int64_t{p.storage_words})
      return Fail(ERR_INVALID_MOS_PARAMETER);
    int32_t* link = &Wd(base_, table, DBGTAB_WATCHES);
    bool removed = false;
    for (int32_t k = 0; *link != 0 && InStorage(base_, *link, WATCH_WORDS) && k < kDbgMostRecords;
         ++k) {
      const int32_t w = *link;
      if (Wd(base_, w, WATCH_STM) == found && Wd(base_, w, WATCH_OFFSET) == offset &&
          Wd(base_, w, WATCH_BYTES) == bytes) {
        *link = Wd(base_, w, WATCH_NEXT);
        int32_t block = w;
        DSGetMem(base_, &block, 0);
        removed = true;
        break;
      }
      link = &Wd(base_, w, WATCH_NEXT);
    }
    if (!removed) {
      int32_t w = 0;
      DSGetMem(base_, &w, 4 * WATCH_WORDS);
      if (w == 0) {
        DSErrRep("DSDBG3", 6, ERR_SQLPOOL_EXHAUSTED, SEV_ERROR);
        return Fail(ERR_SQLPOOL_EXHAUSTED);
      }
      for (int32_t k = 0; k < WATCH_WORDS; ++k) Wd(base_, w, k) = 0;
      Wd(base_, w, WATCH_STM) = found;
      Wd(base_, w, WATCH_OFFSET) = offset;
      Wd(base_, w, WATCH_BYTES) = bytes;
      Wd(base_, w, WATCH_NEXT) = Wd(base_, table, DBGTAB_WATCHES);
      Wd(base_, table, DBGTAB_WATCHES) = w;
    }
  }
  ValueText(dbs, current);
}

// Sub-command 11: the routines on the debuggee's calls, depth first from
// the start statement (nothing when its program calls nothing): a pair
// (routine id, the first statement found running it) from word 4, then -1;
// word 1 = 2n + 5 for the n pairs found; from word 1 on, each listed
// routine's schema "." name " " kind word and a byte 0xFF. A routine the
// catalog no longer holds, or whose owner is not the requesting user's
// CURRENT_USER, loses its pair (the later ones move up) and its names.
void DebuggerRequest::CallChain(int32_t dbs) {
  const int32_t start = Wd(base_, dbs, DBS_START_STM);
  if (start == 0 || !interp::IsStatement(base_, start)) return Fail(ERR_INVALID_MOS_PARAMETER);
  std::vector<std::pair<int32_t, int32_t>> pairs;
  if (DSCalledStatement(base_, start, 0) >= 0) {
    struct Step {
      int32_t stm, next;
    };
    std::vector<Step> path = {{start, 0}};
    std::vector<int32_t> seen = {start};
    auto reach = [&](int32_t stm) {
      const int32_t id = DSRoutineOfStatement(base_, stm);
      if (id != 0 &&
          std::none_of(pairs.begin(), pairs.end(), [&](const auto& q) { return q.first == id; }))
        pairs.emplace_back(id, stm);
    };
    reach(start);
    while (!path.empty() && seen.size() < size_t{kMaxStatementTree}) {
      Step& at = path.back();
      const int32_t callee = DSCalledStatement(base_, at.stm, at.next++);
      if (callee < 0) {
        path.pop_back();
        continue;
      }
      if (callee == 0 || !interp::IsStatement(base_, callee) ||
          Wd(base_, callee, STM_CALLING_STM) != at.stm ||
          std::find(seen.begin(), seen.end(), callee) != seen.end())
        continue;
      seen.push_back(callee);
      reach(callee);
      path.push_back({callee, 0});
    }
  }
  const int32_t found = static_cast<int32_t>(pairs.size());
  const int32_t first = 2 * found + 5;
  if (first > D(DBG_CAPACITY)) return Fail(ERR_NUMERIC_OVERFLOW);
  const auto* user = reinterpret_cast<const uint8_t*>(&Wd(base_, usr_, USR_CURRENT_USER));
  std::vector<std::pair<int32_t, int32_t>> kept;
  std::string names;
  for (const auto& [id, stm] : pairs) {
    uint8_t area[ROUTINE_OWNER_NAME_BYTES];
    const int32_t rc = DSGetObjectName(base_, OBJECT_KIND_ROUTINE_OWNER, id, area, sizeof area);
    if (rc < 0) return Fail(rc);
    if (rc > 0 || std::memcmp(area + OBJECT_NAME_OWNER, user, OBJECT_NAME_SECOND) != 0) continue;
    names += ShownName(area, OBJECT_NAME_KIND_WORD, OBJECT_NAME_OWNER) + '\xFF';
    kept.emplace_back(id, stm);
  }
  const int64_t total = first + std::max<int64_t>((static_cast<int64_t>(names.size()) + 3) / 4, 1);
  if (total > D(DBG_CAPACITY)) return Fail(ERR_NUMERIC_OVERFLOW);
  D(DBG_COMMAND) = 11;
  int32_t at = DBG_ARG;
  for (const auto& [id, stm] : kept) {
    D(at++) = id;
    D(at++) = stm;
  }
  D(at++) = -1;
  for (int32_t k = at; k < total; ++k) D(k) = 0;
  PutBytes(first, names);
  D(DBG_FIRST) = first;
  D(DBG_WORDS) = static_cast<int32_t>(total);
}

// Sub-command 13: the name of CURRENT_STM's routine from word 5, its
// schema, ".", its name, " ", its third catalog name, each without
// trailing blanks, and a byte 0xFF ("DML-program" for a statement
// program). Word 0 = the request's word 1 (the client gives 5) and the
// words the text fills.
void DebuggerRequest::RoutineName(int32_t dbs) {
  const int32_t stm = Wd(base_, dbs, DBS_CURRENT_STM);
  interp::StmProgram p;
  if (stm == 0 || !interp::IsStatement(base_, stm) || !interp::LoadProgram(base_, stm, &p))
    return Fail(ERR_INVALID_MOS_PARAMETER);
  if (const int32_t rc = DSDebuggerMayEnter(base_, dbs, stm); rc != 0) return Fail(rc);
  const int32_t id = DSRoutineOfStatement(base_, stm);
  std::string text = "DML-program";
  if (id != 0) {
    uint8_t names[OBJECT_NAME_THIRD + kDbgThirdNameBytes];
    const int32_t rc = DSGetObjectName(base_, kDbgRoutineNames, id, names, sizeof names);
    if (rc < 0) return Fail(rc);
    if (rc > 0) return Fail(ERR_POSITIVE_ANSWER_ROUTINE_COMPILER);
    text = ShownName(names, OBJECT_NAME_THIRD, OBJECT_NAME_THIRD + kDbgThirdNameBytes);
  }
  text += '\xFF';
  const int32_t words = static_cast<int32_t>((text.size() + 3) / 4);
  const int32_t first = D(DBG_FIRST);
  if (first < 5 || first > D(DBG_CAPACITY)) return Fail(ERR_INVALID_MOS_PARAMETER);
  if (int64_t{first} + words > D(DBG_CAPACITY)) return Fail(ERR_NUMERIC_OVERFLOW);
  for (int32_t k = 5; k < first + words; ++k) D(k) = 0;
  PutBytes(5, text);
  D(DBG_WORDS) = first + words;
}

// Sub-command 102 (word 5 = 1022): the program of statement D(4) (the
// current one when 0): its header and its instruction listing, a routine's
// up to its end word, as lines each ended by a byte 0xFF from word 7;
// words 4 to 6 the printer's (bytes used, the text's byte offset from word
// 4, its room in words).
void DebuggerRequest::Dump(int32_t dbs) {
  if (!Room(6)) return;
  if (D(DBG_WORDS) < 6 || D(DBG_ARG + 1) != kDbgDumpProgram) return Fail(ERR_INVALID_MOS_PARAMETER);
  const int32_t stm = D(DBG_ARG) != 0 ? D(DBG_ARG) : CurrentStatement(dbs);
  if (stm == 0 || (!DSDebuggedStatement(base_, dbs, stm) && stm != Wd(base_, dbs, DBS_START_STM)))
    return Fail(ERR_INVALID_MOS_PARAMETER);
  interp::StmProgram p;
  if (!interp::LoadProgram(base_, stm, &p)) return Fail(ERR_INVALID_MOS_PARAMETER);
  if (const int32_t rc = DSDebuggerMayEnter(base_, dbs, stm); rc != 0) return Fail(rc);
  const int32_t start = interp::SdWord(base_, p, interp::kDescProgramStart);
  if (start < 1 || start >= p.sd_words) return Fail(ERR_INVALID_MOS_PARAMETER);
  // The program as it is without the debugger's breakpoints: a planted
  // place lists its own instruction, not the break that stands there.
  const std::vector<int32_t> program = DSProgramOwnWords(base_, dbs, stm);
  if (program.size() != static_cast<size_t>(p.sd_words)) return Fail(ERR_INVALID_MOS_PARAMETER);
  const int32_t room = D(DBG_CAPACITY) - kDbgDumpText;
  if (room < 1) return Fail(ERR_NUMERIC_OVERFLOW);
  int32_t* target = &D(DBG_ARG);
  const int32_t target_words = D(DBG_CAPACITY) - DBG_ARG;
  target[0] = 0;
  target[1] = 4 * (kDbgDumpText - DBG_ARG);
  target[2] = room;
  interp::DAPrtProgram(program.data(), p.sd_words, 0, target, target_words);
  const int64_t header = target[0];
  if (header > 4 * int64_t{room}) return Fail(ERR_NUMERIC_OVERFLOW);
  // The listing starts its buffer afresh and leaves its size in words, so
  // it is made apart and put behind the header; its lines end with 0xFF.
  const int32_t left = room - static_cast<int32_t>(header / 4);
  std::vector<int32_t> listing(3 + static_cast<size_t>(std::max(left, 1)), 0);
  listing[2] = std::max(left, 1);
  interp::DATrcHeader(program.data() + start, p.sd_words - start, &Wd(base_, p.stg, 0),
                      p.storage_words, DSRoutineOfStatement(base_, stm) != 0 ? 1 : 0,
                      listing.data(), static_cast<int32_t>(listing.size()));
  const auto* text = reinterpret_cast<const uint8_t*>(listing.data() + 3);
  int64_t lines =
      std::min<int64_t>(int64_t{listing[0]} * 4, 4 * static_cast<int64_t>(listing.size() - 3));
  while (lines > 0 && text[lines - 1] != 0xFF) --lines;
  if (listing[0] > listing[2] || header + lines > 4 * int64_t{room})
    return Fail(ERR_NUMERIC_OVERFLOW);
  auto* reply = reinterpret_cast<uint8_t*>(&D(kDbgDumpText));
  std::memcpy(reply + header, text, static_cast<size_t>(lines));
  const int64_t used = header + lines;
  for (int64_t b = used; b % 4 != 0; ++b) reply[b] = 0;
  target[0] = static_cast<int32_t>(used);
  D(DBG_FIRST) = kDbgDumpText;
  D(DBG_WORDS) = kDbgDumpText + static_cast<int32_t>((used + 3) / 4);
}

// Sub-command 106: the leading number of the server's version text.
void DebuggerRequest::Version() {
  if (!Room(5)) return;
  char text[512] = {};
  int32_t length = sizeof text;
  version_text(1, text, &length);
  if (length > kDbgMostVersionBytes) return Fail(ERR_INVALID_MOS_PARAMETER);
  int32_t value = 0, k = 0;
  while (k < length && (text[k] < '0' || text[k] > '9')) ++k;
  for (; k < length && text[k] >= '0' && text[k] <= '9' && value < 100000000; ++k)
    value = value * 10 + (text[k] - '0');
  D(DBG_ARG) = value;
  D(DBG_WORDS) = 5;
}

// Sub-command 1161: the SHP of a statement of the tree.
void DebuggerRequest::Shp(int32_t dbs) {
  if (!Room(5)) return;
  const int32_t stm = D(DBG_ARG);
  if (stm != 0 && !DSDebuggedStatement(base_, dbs, stm) && stm != Wd(base_, dbs, DBS_START_STM))
    return Fail(ERR_INVALID_MOS_PARAMETER);
  D(DBG_ARG) = stm == 0 ? 0 : Wd(base_, stm, STM_SHP);
}

void DebuggerRequest::Run() {
  Status() = 0;
  if (room_ < 1) {
    Status() = ERR_INVALID_MOS_PARAMETER;
    return;
  }
  if (room_ < DBG_ARG || D(DBG_WORDS) < DBG_ARG || D(DBG_WORDS) > room_ ||
      D(DBG_CAPACITY) < kDbgErrorReplyWords || D(DBG_CAPACITY) > room_) {
    // The reply carries the three words a failure has.
    if (room_ < kDbgErrorReplyWords) {
      Status() = ERR_INVALID_MOS_PARAMETER;
      D(DBG_WORDS) = 0;
      return;
    }
    return Fail(ERR_INVALID_MOS_PARAMETER);
  }
  const int32_t command = D(DBG_COMMAND);
  if (command == 1 || command == 2) return OpenOrJoin(command);
  if (command == 3) {
    if (!Room(4)) return;
    D(DBG_COMMAND) = DBG_CHECK_VALUE;
    D(DBG_WORDS) = 4;
    return;
  }
  if (command == 103 || command == 104 || command == 105 || command == 107 || command == 110)
    return;
  if (command == 106) return Version();
  const int32_t dbs = Session();
  if (dbs == 0) return Fail(ERR_INVALID_MOS_PARAMETER);
  switch (command) {
    case 11:
      return CallChain(dbs);
    case 12:
      return ToggleOnRoutine(dbs);
    case 13:
      return RoutineName(dbs);
    case 102:
      return Dump(dbs);
    case 101:
      return Resume(dbs);
    case 108:
      return Reset(dbs);
    case 109:
      return Watch(dbs);
    case 111:
      return InstructionTables(dbs);
    case 113:
      return Variables(dbs);
    case 1121:
      Wd(base_, dbs, DBS_STATUS) = 3;
      Wd(base_, dbs, DBS_TERMINATE_FLAG) = 1;
      D(DBG_WORDS) = kDbgErrorReplyWords;
      return;
    case 1141:
      enqdeq_take(&Wd(base_, dbs, DBS_E_S));
      D(DBG_WORDS) = kDbgErrorReplyWords;
      return;
    case 1142:
      enqdeq_give(&Wd(base_, dbs, DBS_IC_S));
      D(DBG_WORDS) = kDbgErrorReplyWords;
      return;
    case 1143:
      enqdeq_give(&Wd(base_, dbs, DBS_E_S));
      D(DBG_WORDS) = kDbgErrorReplyWords;
      return;
    case 1151:
      return ToggleAt(dbs);
    case 1152:
      DSDbgClearBreaks(base_, dbs);
      D(DBG_WORDS) = kDbgErrorReplyWords;
      return;
    case 1161:
      return Shp(dbs);
    default:
      return Fail(ERR_INVALID_MOS_PARAMETER);
  }
}

}  // namespace

void DSDBG3(int32_t* base, int32_t usr, int32_t* block, int32_t words) {
  DebuggerRequest(base, usr, block, words).Run();
}
