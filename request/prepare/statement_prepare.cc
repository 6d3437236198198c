// DSPrepareReq (85), DSPrepareReq3 (118): the prepare area held to the
// request first (its text, host-variable list and words), the text copied
// out in three-byte characters (the reply is written over the area), the
// statement named in word 5 closed, the text classified and compiled, the
// statement made on the session's level and described from word 7; then
// what the statement's kind does at prepare time.
#include "request/prepare/statement_prepare.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "du/transactions.h"
#include "interp/diagnostics.h"
#include "kernel/control_blocks.h"
#include "kernel/diagnostics_area.h"
#include "kernel/error_report.h"
#include "kernel/statements.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"
#include "request/escape/escape_translate.h"
#include "request/execute/debugger_breaks.h"
#include "request/execute/statement_link.h"
#include "request/prepare/prepare_internal.h"
#include "request/sessions/transaction_requests.h"
#include "sql/front/compile_driver.h"
#include "sql/front/engine/statement_prescan.h"

using prepare_internal::AcceptedByPrefixOne;
using prepare_internal::DSCompileDependents;
using prepare_internal::DSTouchTable;
using prepare_internal::kUserErrorSeverity;
using prepare_internal::NeedsProgram;
using prepare_internal::PrepareAndDescribe;
using prepare_internal::PrepareFail;
using prepare_internal::PrepareNotBuilt;
using prepare_internal::PrepareRoutineText;
using prepare_internal::PrepareSqlStatement;
using prepare_internal::PrepareStoredByName;
using prepare_internal::PrepareText;
using prepare_internal::PrepareTimeAction;
using prepare_internal::PrepareUnderPrefix;
using prepare_internal::Prescan;
using prepare_internal::PRP_RESTART;
using prepare_internal::PRP_STORED_KIND;
using prepare_internal::ReadPrepareArea;

namespace {

// The translator's flags carry the highest one-byte character code.
constexpr int32_t kHighestNarrowChar = 127;
// The kind an older client is told for one it does not know.
constexpr int32_t kOlderClientsKind = 11;

// The prepare kinds a request may ask for.
bool KnownKind(int32_t kind) {
  return kind == 1 || kind == 2 || kind == 3 || kind == 6 || kind == 7;
}

// Characters dropped from the end of a text whose area word 10 is 2.
bool TrailingBlank(int32_t c) {
  return c == 9 || c == 10 || c == 11 || c == 12 || c == 13 || c == 32 || c == 133 || c == 160;
}

int32_t CharAt(const std::vector<uint8_t>& text, int32_t k) {
  return (text[3 * k] << 16) | (text[3 * k + 1] << 8) | text[3 * k + 2];
}

// The area's words held to the request: the text inside the area and the
// area inside the words received, the host-variable list ended before the
// text. 0 or -16183.
int32_t ReadArea(const int32_t* block, int32_t words, int32_t width, PrepareText* out) {
  const int32_t* area = block + PRP_AREA - 1;
  const int64_t available = int64_t{words} - (PRP_AREA - 1);
  if (available < PA_HEADER_WORDS) return ERR_ITEM_CODE_OUT_OF_RANGE;
  const int64_t area_words = area[PA_WORDS], position = area[PA_TEXT_POSITION];
  const int64_t length = area[PA_TEXT_LENGTH];
  if (area_words < PA_HEADER_WORDS || area_words > available || position < PA_HEADER_WORDS ||
      length < 0 || position * 4 + length * width > area_words * 4)
    return ERR_ITEM_CODE_OUT_OF_RANGE;
  // The host-variable list: entries of three words from area word 11, the
  // last one's kind below 1, all before the text.
  int64_t k = PA_HOST_VARIABLES;
  while (k < position && area[k] >= 1) k += 3;
  if (k >= position) {
    if (position > PA_HOST_VARIABLES) return ERR_ITEM_CODE_OUT_OF_RANGE;
    out->hosts = {0, 0, 0};
  } else {
    out->hosts.assign(area + PA_HOST_VARIABLES, area + k + 1);
  }
  std::copy(area, area + PA_HEADER_WORDS, out->header);
  const uint8_t* text = reinterpret_cast<const uint8_t*>(area + position);
  if (width == 3) {
    out->chars.assign(text, text + length * 3);
  } else {
    out->chars.reserve(static_cast<size_t>(length) * 3);
    for (int64_t c = 0; c < length; ++c) out->chars.insert(out->chars.end(), {0, 0, text[c]});
  }
  out->length = static_cast<int32_t>(length);
  out->room = static_cast<int32_t>((area_words - position) * 4 / width);
  return 0;
}

// The ODBC escape clauses of the text translated: the translation may use
// the room the text had in the prepare area, and no less than the text.
int32_t TranslateEscapes(int32_t* base, PrepareText* text) {
  const int64_t room = std::max<int64_t>(text->room, text->length);
  std::vector<uint8_t> out(static_cast<size_t>(room) * 3);
  int32_t status = 0, length = 0;
  EscTranslate(&status, out.data(), 0, static_cast<int32_t>(room), &length, text->chars.data(), 0,
               text->length, ESC_FLAG_WIDE | kHighestNarrowChar, base);
  if (status != 0) return status;
  out.resize(static_cast<size_t>(length) * 3);
  text->chars = std::move(out);
  text->length = length;
  return 0;
}

// Area word 10 = 2: trailing blanks, then one ";", are dropped.
void StripEnd(PrepareText* text) {
  while (text->length > 0 && TrailingBlank(CharAt(text->chars, text->length - 1))) --text->length;
  if (text->length > 0 && CharAt(text->chars, text->length - 1) == ';') --text->length;
}

// The session's diagnostics belong to this request from here on.
void ClearDiagnostics(int32_t* base, int32_t usr) {
  DSClearDiag(base, usr);
  Wd(base, usr, USR_TOTAL_ERROR_COUNT) = 0;
  Wd(base, usr, USR_DIA_ERROR_NUMBER) = 0;
  Wd(base, usr, USR_ERD) = 2;
  Wd(base, usr, USR_RVEC_BITVEC) = 0;
}

// The code of the session's first condition; `otherwise` without one.
int32_t FirstCondition(int32_t* base, int32_t usr, int32_t otherwise) {
  int32_t block[3] = {1, usr, 0};
  int32_t position = 0, length = 0;
  std::vector<char> text(interp::kDiagTextMax + 4);
  interp::DSGetDiagRecord(base, block, &position, &length, text.data());
  return block[2] < 0 ? block[2] : otherwise;
}

// The compile wrapper (DSCompileSql): the session's read-write mode kept
// over qmcpsn; 1 with kind 35 is the generated update, 1 with another kind
// names a stored definition the statement reads whose tree is gone: it is
// compiled first (DSCompileDependents) and the statement again, with the
// same compile mode.
int32_t CompileSql(int32_t* base, int32_t usr, const PrepareText& text, int32_t kind,
                   CompiledStatement* c, int32_t* statement_kind, int32_t* start) {
  const int32_t mode = Wd(base, usr, USR_SESSION_READ_WRITE_MODE);
  int32_t result[kResultWords] = {};
  int32_t request[kRequestWords] = {};
  int32_t dependents = 0, status = 0, last = 0;
  for (;;) {
    std::fill(std::begin(request), std::end(request), 0);
    request[REQ_MODE] = kind;
    request[REQ_SESSION] = usr;
    request[REQ_WORD3] = text.header[PA_KIND_WORD];
    request[REQ_WORD4] = text.header[PA_FLAGS];
    request[REQ_WORD6] = text.header[PA_WORD6];
    request[REQ_WORD7] = text.header[PA_WORD7];
    request[REQ_MULTI_STATEMENT] = text.header[PA_WORD8];
    request[REQ_WORD9] = text.header[PA_WORD9];
    request[REQ_CLIENT_HOSTS] = kind == 7 && !text.stored ? 1 : 0;
    std::atomic_ref<int32_t>(Wd(base, KernelSys(base), SYS_ST_SQL_COMPILATIONS)).fetch_add(1);
    qmcpsn(result, text.chars.data(), start, text.length - *start, text.hosts.data(), request,
           nullptr, nullptr, 0);
    Wd(base, usr, USR_SESSION_READ_WRITE_MODE) = mode;
    status = result[RES_STATUS];
    if (status != 1 || result[RES_KIND] == 35) break;
    // Named again once compiled: its tree did not come back.
    const int32_t object = request[REQ_COMPILE_VERSION];
    if (object == last) return PrepareFail(base, usr, ERR_CATALOG_ROW_MISSING);
    last = object;
    const int32_t rc = DSCompileDependents(base, usr, object, 0, &dependents);
    // A definition's text that no longer compiles: its first condition.
    if (rc != 0) return PrepareFail(base, usr, rc == -1 ? FirstCondition(base, usr, rc) : rc);
  }
  *statement_kind = result[RES_KIND];
  // The driver's own -1 says only that the compilation failed: the client
  // gets the first condition it recorded.
  if (status == -1) status = FirstCondition(base, usr, status);
  if (status < 0) return PrepareFail(base, usr, status);
  if (status == 0) Wd(base, usr, USR_NEXT_DIAG_SIZE) = request[REQ_COMPILE_VERSION];
  if (status == 1) {
    // An added check (kind 35 whose compilation left its work open): the
    // rows there are checked in that work, which ends with it.
    if (const int32_t rc = DSTouchTable(base, usr); rc != 0) return PrepareFail(base, usr, rc);
    status = 0;
  }
  *c = CompiledOf(result);
  c->status = status;
  return 0;
}

// The definition kinds a prefix mode of 2 prepares again as prepare kind 7.
bool RestartedUnderModeTwo(int32_t kind) {
  auto in = [kind](int32_t low, int32_t high) { return kind >= low && kind <= high; };
  return kind == 11 || in(17, 41) || in(44, 46) || in(49, 51) || in(60, 62) || in(73, 76) ||
         in(92, 99) || kind == 110 || in(112, 114);
}

// The prefix rules on the kind a class 1 or 4 compilation produced (the
// statement under a stored-statement prefix when `text.stored`). Prefix
// mode 2 prepares a definition of prepare kind 2 again as kind 7:
// PRP_RESTART. A definition compiled with another kind was carried out by
// its compilation already, and is not carried out twice.
int32_t PrefixRules(int32_t* base, int32_t usr, const PrepareText& text, int32_t prefix_mode,
                    int32_t kind) {
  if (prefix_mode == 1 && !AcceptedByPrefixOne(kind))
    return PrepareFail(base, usr, ERR_PREFIX_MODE_1_PREFIX);
  if (prefix_mode == 2 && !text.stored && AcceptedByPrefixOne(kind))
    return PrepareFail(base, usr, ERR_PREFIX_MODE_2_WITHOUT_PREFIX);
  if (prefix_mode == 2 && !text.stored && text.prepare_kind == 2 && RestartedUnderModeTwo(kind))
    return PRP_RESTART;
  return 0;
}

// The sessions inside a prepare on this thread. A session's requests run
// one at a time on the thread that serves its channel, so a prepare that
// meets its own session here was entered again from inside itself (the
// routine compiler, a statement run at prepare time).
thread_local std::vector<int32_t> t_preparing;

class InPrepare {
 public:
  explicit InPrepare(int32_t usr) : usr_(usr) { t_preparing.push_back(usr); }
  ~InPrepare() { t_preparing.erase(std::find(t_preparing.begin(), t_preparing.end(), usr_)); }
  InPrepare(const InPrepare&) = delete;
  InPrepare& operator=(const InPrepare&) = delete;
  static bool Inside(int32_t usr) {
    return std::find(t_preparing.begin(), t_preparing.end(), usr) != t_preparing.end();
  }

 private:
  int32_t usr_;
};

// A routine-language text from character *position through the routine
// compiler (qmcallspd), which advances *position past what it compiled.
int32_t CompileRoutine(int32_t* base, int32_t usr, const PrepareText& text, CompiledStatement* c,
                       int32_t* statement_kind, int32_t* position,
                       std::vector<RoutineStatementProgram>* statements) {
  std::atomic_ref<int32_t>(Wd(base, KernelSys(base), SYS_ST_PSM_COMPILATIONS)).fetch_add(1);
  RoutineCompileArgs args;
  args.session = usr;
  // Prepare kind 3 defines the routine (checked and stored); kind 7 under
  // a prefix mode came here as 2, which only checks it.
  args.mode = text.prepare_kind == 3 ? 7 : text.prepare_kind;
  args.option = text.header[PA_WORD7];
  args.debug = DSDebugSessionWaiting(base, usr) != 0 ? 1 : 0;
  int32_t status = 0;
  qmcallspd(&status, text.chars.data(), position, text.length - *position, &args);
  // The compiler's -1 says only that the compilation failed: the client
  // gets the first condition it recorded.
  if (status == -1) status = FirstCondition(base, usr, status);
  if (status < 0) return PrepareFail(base, usr, status);
  *statement_kind = args.kind;
  // Status 5: an anonymous block's program found ready in the statement
  // cache, taken as a cached statement's is.
  c->status = status == 5 ? 5 : 0;
  c->program = args.program;
  c->description = args.description;
  c->shared_program = args.shared_program;
  c->shared_storage = args.shared_storage;
  c->debug_info = args.debug_info;
  *statements = std::move(args.statements);
  return 0;
}

int32_t CompileMember(int32_t* base, int32_t* block, PrepareText& text, int32_t klass,
                      int32_t prefix_mode, int32_t* kind, int32_t member, int32_t* position_out);

}  // namespace

namespace prepare_internal {

int32_t PrepareMembers(int32_t* base, int32_t* block, PrepareText& text, int32_t klass,
                       int32_t prefix_mode, int32_t* kind, int32_t first_member) {
  const int32_t usr = block[PRP_SESSION - 1];
  int32_t position = 0;
  Prescan named;  // an EXECUTE STATEMENT's names, from the text's start
  for (int32_t member = first_member;; ++member) {
    const int32_t at = position;
    if (klass == kPrescanStoredByName) {
      // The stored text's statements are further members; this text goes
      // on behind the name.
      PrepareText stored;
      std::vector<int32_t> description;
      int32_t rc = ReadStoredStatement(base, usr, text, named, &stored, &description);
      if (rc == 0)
        rc = PrepareMembers(base, block, stored, ClassifyText(stored).klass, prefix_mode, kind,
                            member);
      if (rc != 0) return rc;
      position = named.name_start + named.name_length;
    } else if (const int32_t rc =
                   CompileMember(base, block, text, klass, prefix_mode, kind, member, &position);
               rc != 0) {
      return rc;
    }
    // The compilation ends at its ";": what follows it is the next
    // statement, unless only blanks are left.
    auto blanks = [&] {
      while (position < text.length && TrailingBlank(CharAt(text.chars, position))) ++position;
    };
    blanks();
    if (position < text.length && CharAt(text.chars, position) == ';') ++position;
    blanks();
    if (position >= text.length || position <= at) return 0;
    int32_t q0 = 0, q1 = 0, n0 = 0, n1 = 0;
    qmcallsp2(&klass, text.chars.data(), position, text.length - position, &q0, &q1, &n0, &n1);
    if (klass == 0) return PrepareFail(base, usr, ERR_SQLPOOL_EXHAUSTED);
    if (klass != kPrescanSql && klass != kPrescanRoutine && klass != kPrescanStoredByName)
      return PrepareFail(base, usr, ERR_TEXT_FOLLOWS_ACCEPTED_ROUTINE);
    named.qualifier_start = position + q0;
    named.qualifier_length = q1;
    named.name_start = position + n0;
    named.name_length = n1;
  }
}

}  // namespace prepare_internal

namespace {

// One statement of the text from *position, of class `klass` (SQL or a
// routine text), compiled and made the statement of word 5 (member 0) or a
// further member of its chain; *position past it.
int32_t CompileMember(int32_t* base, int32_t* block, PrepareText& text, int32_t klass,
                      int32_t prefix_mode, int32_t* kind, int32_t member, int32_t* position_out) {
  const int32_t usr = block[PRP_SESSION - 1];
  int32_t& position = *position_out;
  CompiledStatement c;
  int32_t this_kind = 0;
  // A transaction of statement scope (a definition's work left open in
  // the client's transaction) ends with a commit before the compilation:
  // the compilation's dictionary reads run as the thread's user on the
  // session's transaction, and their statement start would end it there,
  // outside the session, losing the definition.
  int32_t ended = 0;
  if (DSGetTransScope(base, usr) == 2) {
    const int32_t request[5] = {0, 0, 0, 0, usr};
    ended = DSTransEndReq(base, request);
    if (ended >= 0) Wd(base, usr, USR_DIA_ADDED_FLAG) = 1;
  }
  // An anonymous block's embedded statements, to be linked at its call rows.
  std::vector<RoutineStatementProgram> statements;
  int32_t rc = klass == kPrescanRoutine
                   ? CompileRoutine(base, usr, text, &c, &this_kind, &position, &statements)
                   : CompileSql(base, usr, text, text.prepare_kind, &c, &this_kind, &position);
  if (rc != 0) return rc;
  // What the compilation made is the statement's before any further
  // check, so that a refusal closes it with everything it holds. A
  // further statement of the text is a further member of the first's.
  int32_t pb[3] = {0, usr, member == 0 ? 0 : block[PRP_STATEMENT - 1]};
  if (DSPrepareLink(base, pb, c, member > 0 || NeedsProgram(this_kind)) != 0) {
    DSLinkRoutineStatements(base, usr, 0, statements);
    return pb[0];
  }
  if (!statements.empty()) {
    if (const int32_t linked = DSLinkRoutineStatements(base, usr, pb[2], statements); linked < 0)
      return PrepareFail(base, usr, linked);
  }
  if (member == 0) {
    block[PRP_STATEMENT - 1] = pb[2];
    *kind = this_kind;
    // An older layout's prepare in the context of an open cursor statement.
    if (text.declare_statement != 0) Wd(base, pb[2], STM_DECLARE_STM) = text.declare_statement;
  }
  if (ended < 0) return PrepareFail(base, usr, ended);
  return PrefixRules(base, usr, text, prefix_mode, this_kind);
}

int32_t ClassifyAndCompile(int32_t* base, int32_t* block, PrepareText& text, int32_t prefix_mode,
                           int32_t* kind);

// DSPrepareStm over the copied text; the new statement in word 5 and its
// kind in *kind. The status.
int32_t PrepareStm(int32_t* base, int32_t* block, PrepareText& text, int32_t* kind) {
  const int32_t usr = block[PRP_SESSION - 1];
  if (InPrepare::Inside(usr)) return PrepareFail(base, usr, ERR_SESSION_ALREADY_INSIDE_PREPARE);
  InPrepare inside(usr);
  int32_t& stm = block[PRP_STATEMENT - 1];
  if (stm != 0) {
    // The statement the request names goes first, whatever becomes of the
    // new text; a handle that names none of the session's closes nothing.
    const int32_t rc =
        StatementOfSession(base, usr, stm) ? DSCloseStm(base, usr, &stm) : DSBadHandle(base, usr);
    stm = 0;
    if (rc < 0) return rc;
  }
  ClearDiagnostics(base, usr);
  int32_t prepare_kind = text.header[PA_FLAGS] & PF_KIND_MASK;
  const int32_t prefix_mode = (text.header[PA_FLAGS] >> PF_PREFIX_SHIFT) & PF_PREFIX_MASK;
  const int32_t hold = text.header[PA_HOLD];
  if (!KnownKind(prepare_kind) || (hold != -1 && hold != -4) ||
      (text.header[PA_WORD6] != 0 && text.header[PA_WORD6] != 1) ||
      (text.header[PA_WORD7] != 0 && text.header[PA_WORD7] != 1))
    return PrepareFail(base, usr, ERR_ITEM_CODE_OUT_OF_RANGE);
  // The host-variable list is the client's: an entry no type can have is
  // the user's error, before the compiler takes the list for its own.
  if (const int32_t rc = HostListRefusal(text.hosts.data()); rc != 0) {
    DSAddDiag(base, usr, -1, rc, kUserErrorSeverity, nullptr, 0);
    return PrepareFail(base, usr, rc);
  }
  if (prepare_kind == 7 && prefix_mode != 0) prepare_kind = 2;
  text.prepare_kind = prepare_kind;
  if (text.header[PA_STRIP] == 2) StripEnd(&text);
  if ((text.header[PA_FLAGS] & PF_ESCAPES) != 0) {
    const int32_t rc = TranslateEscapes(base, &text);
    if (rc != 0) {
      // The translator's number is the request's one condition.
      DSAddDiag(base, usr, -1, rc, kUserErrorSeverity, nullptr, 0);
      return PrepareFail(base, usr, rc);
    }
  }
  int32_t rc = ClassifyAndCompile(base, block, text, prefix_mode, kind);
  if (rc == PRP_RESTART) {
    // Prefix mode 2 carries a definition out: the statement its first
    // compilation made goes, and the text is prepared again with prepare
    // kind 7 and no prefix mode (the stripped, translated text as it is).
    if (stm != 0) DSCloseStm(base, usr, &stm);
    stm = 0;
    text.header[PA_FLAGS] =
        (text.header[PA_FLAGS] & ~(PF_KIND_MASK | (PF_PREFIX_MASK << PF_PREFIX_SHIFT))) | 7;
    text.prepare_kind = 7;
    rc = ClassifyAndCompile(base, block, text, 0, kind);
  }
  if (rc != 0) return rc;
  // A debugger waiting for a statement to debug takes the new one.
  // A new statement starts undisturbed by an end asked of the one before.
  if (const int32_t dbs = DSDebugSessionWaiting(base, usr); dbs != 0 && stm != 0) {
    Wd(base, dbs, DBS_CURRENT_STM) = stm;
    Wd(base, dbs, DBS_START_STM) = stm;
    Wd(base, dbs, DBS_TERMINATE_FLAG) = 0;
    if (Wd(base, dbs, DBS_STATUS) == 3) Wd(base, dbs, DBS_STATUS) = 2;
  }
  return 0;
}

// The text classified by the pre-scan and prepared by its class; the status
// (PRP_RESTART: prepare it again as prepare kind 7).
int32_t ClassifyAndCompile(int32_t* base, int32_t* block, PrepareText& text, int32_t prefix_mode,
                           int32_t* kind) {
  const int32_t usr = block[PRP_SESSION - 1];
  const Prescan scan = ClassifyText(text);
  int32_t rc = 0;
  switch (scan.klass) {
    case 0:
      return PrepareFail(base, usr, ERR_SQLPOOL_EXHAUSTED);
    case kPrescanSql:
      rc = PrepareSqlStatement(base, block, text, prefix_mode, kind);
      break;
    case kPrescanRoutine:
      rc = PrepareRoutineText(base, block, text, prefix_mode, kind);
      break;
    case kPrescanStoredByName:
      rc = PrepareStoredByName(base, block, text, scan, prefix_mode, kind);
      break;
    case 3:
      // A stored statement's text handed on by the pre-scan's work block:
      // this pre-scan never answers it.
      return PrepareNotBuilt(base, usr, "qmcallsp2 class 3");
    case 5:
      return PrepareNotBuilt(base, usr, "qmcallspd");
    default:
      rc = PrepareUnderPrefix(base, block, text, scan, prefix_mode, kind);
      break;
  }
  return rc;
}

// A statement prepared under a stored-statement prefix is described as
// kind 111 with no items counted after its end position; one kept in the
// catalog is closed, its description the client's only.
void MarkStored(int32_t* base, int32_t* block, bool close) {
  const int32_t at = PRP_REPLY_WORDS + block[PRP_REPLY_WORDS + 3];  // word 7 + word 11
  if (at >= PRP_REPLY_WORDS && at + 4 <= PRP_REPLY_WORDS + block[PRP_REPLY_WORDS - 1]) {
    const int32_t cha = Wd(base, block[PRP_SESSION - 1], USR_CHA);
    const int32_t version =
        InStorage(base, cha, CHA_WORDS) ? Wd(base, cha, CHA_PROTOCOL_VERSION) : 0;
    // An older client knows no kind past 110.
    block[at - 1] = version < 30 ? kOlderClientsKind : PRP_STORED_KIND;
    block[at + 2] = 0;
    block[at + 3] = 0;
  }
  int32_t& stm = block[PRP_STATEMENT - 1];
  if (close && stm != 0) DSCloseStm(base, block[PRP_SESSION - 1], &stm);
  if (close) stm = 0;
}

void Prepare(int32_t* base, int32_t* block, int32_t words, int32_t width) {
  const int32_t usr = block[PRP_SESSION - 1];
  int32_t& status = block[PRP_STATUS - 1];
  const int32_t status_in = status;
  PrepareText text;
  int32_t rc = ReadPrepareArea(base, block, words, width, &text);
  if (rc == 0 && status_in >= 0) {
    int32_t kind = 0, warning = 0;
    rc = PrepareAndDescribe(base, block, words, text, &kind);
    if (rc == ERR_DATA_TYPE_MAPPED_OLDER) std::swap(rc, warning);
    // A statement kept in the catalog acts at prepare time no more than it
    // runs: the client has its description only.
    if (rc == 0 && !text.close_after_reply) rc = PrepareTimeAction(base, block, text, status_in);
    if (rc == 0 && text.stored && !text.close_after_reply) MarkStored(base, block, false);
    if (rc == 0) rc = warning;
  } else if (rc == 0) {
    // A status already negative is answered as it came, with no reply data.
    block[PRP_REPLY_WORDS - 1] = 0;
    block[PRP_DESCRIPTION_WORDS - 1] = 0;
    return;
  }
  status = rc;
  if (rc < 0 && rc != ERR_DATA_TYPE_MAPPED_OLDER) {
    // Nothing of a failed prepare stays: its statement is closed and the
    // reply carries no description. A prepare refused before it looked at
    // the statement its request names (an area it cannot read, a prepare
    // already running) still holds the client's word there: it is closed
    // only when it names a statement of the session, as PrepareStm would
    // have closed it. A closed statement's block is the storage's again,
    // and its close wrote the statement's status over the free list's
    // links.
    int32_t& stm = block[PRP_STATEMENT - 1];
    if (stm != 0 && StatementOfSession(base, usr, stm)) DSCloseStm(base, usr, &stm);
    stm = 0;
    block[PRP_REPLY_WORDS - 1] = 0;
    block[PRP_DESCRIPTION_WORDS - 1] = 0;
  }
}

}  // namespace

namespace prepare_internal {

int32_t ReadPrepareArea(int32_t* base, const int32_t* block, int32_t words, int32_t width,
                        PrepareText* text) {
  const int32_t rc = ReadArea(block, words, width, text);
  return rc == 0 ? 0 : PrepareFail(base, block[PRP_SESSION - 1], rc);
}

int32_t PrepareAndDescribe(int32_t* base, int32_t* block, int32_t words, PrepareText& text,
                           int32_t* kind) {
  int32_t rc = PrepareStm(base, block, text, kind);
  if (rc == 0)
    rc = DSPrepareReply(base, block, words, *kind,
                        text.stored_description.empty() ? nullptr : &text.stored_description);
  // A statement kept in the catalog is closed: its description is all the
  // client gets.
  if ((rc == 0 || rc == ERR_DATA_TYPE_MAPPED_OLDER) && text.close_after_reply)
    MarkStored(base, block, true);
  return rc;
}

int32_t PrepareFail(int32_t* base, int32_t usr, int32_t status) {
  Wd(base, usr, USR_RVEC_RCODE) = status;
  Wd(base, usr, USR_RVEC_BITVEC) = 0;
  return status;
}

Prescan ClassifyText(const PrepareText& text) {
  Prescan p;
  qmcallsp2(&p.klass, text.chars.data(), 0, text.length, &p.qualifier_start, &p.qualifier_length,
            &p.name_start, &p.name_length);
  return p;
}

int32_t PrepareSqlStatement(int32_t* base, int32_t* block, PrepareText& text, int32_t prefix_mode,
                            int32_t* kind) {
  return PrepareMembers(base, block, text, kPrescanSql, prefix_mode, kind);
}

int32_t PrepareRoutineText(int32_t* base, int32_t* block, PrepareText& text, int32_t prefix_mode,
                           int32_t* kind) {
  return PrepareMembers(base, block, text, kPrescanRoutine, prefix_mode, kind);
}

}  // namespace prepare_internal

void DSPrepareReq(int32_t* base, int32_t* block, int32_t words) {
  Prepare(base, block, words, 1);
}

void DSPrepareReq3(int32_t* base, int32_t* block, int32_t words) {
  Prepare(base, block, words, 3);
}
