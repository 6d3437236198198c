// Stored statements in the prepare: a text under one of the prefixes
// CREATE [NO] SCROLL STATEMENT s.n or CREATE STATEMENT s.n is prepared and,
// but for prepare kind 2 without a prefix mode, kept in the catalog under
// its schema and name with its text (the client then gets only its
// description, kind 111); EXECUTE STATEMENT s.n reads such a text back and
// prepares it. The catalog side is the stored statements' service table.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "dict/new_ids.h"
#include "dict/work_block.h"
#include "kernel/control_blocks.h"
#include "kernel/diagnostics_area.h"
#include "kernel/statements.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "request/execute/statement_link.h"
#include "request/prepare/prepare_internal.h"
#include "request/stored_statement_services.h"
#include "sql/front/compile_driver.h"
#include "sql/front/engine/statement_prescan.h"

namespace prepare_internal {

namespace {

// The longest stored text read back, in bytes.
constexpr size_t kLongestText = size_t{1} << 24;

// The follow-up mode of a prefix class: 7 (CREATE SCROLL STATEMENT) 3,
// 8 (CREATE NO SCROLL STATEMENT) 2, 9 (CREATE STATEMENT) 1.
int32_t FollowUpMode(int32_t klass) {
  return klass == kPrescanFirstPrefix ? 3 : klass == kPrescanFirstPrefix + 1 ? 2 : 1;
}

// The kinds a scrollable or named cursor's stored statement may be.
bool CursorKind(int32_t kind) {
  return kind == 57 || kind == 58 || kind == 59 || kind == 85;
}

// A name of the text as the catalog keeps it: a delimited name as written
// (without its quotes, a doubled quote taken once), any other upper-cased;
// characters past 255 cannot be part of a catalog name and make it empty.
std::string TakeName(const PrepareText& text, int32_t start, int32_t length) {
  std::string s;
  if (start < 0 || length <= 0 || int64_t{start} + length > text.length) return s;
  for (int32_t k = start; k < start + length; ++k) {
    const uint8_t* c = &text.chars[3 * static_cast<size_t>(k)];
    if (c[0] != 0 || c[1] != 0) return "";
    s.push_back(static_cast<char>(c[2]));
  }
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
    std::string inner;
    for (size_t k = 1; k + 1 < s.size(); ++k) {
      inner.push_back(s[k]);
      if (s[k] == '"' && k + 2 < s.size() && s[k + 1] == '"') ++k;
    }
    s = inner;
  } else {
    for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  }
  if (s.size() > kSqlMaxNameBytes) s.resize(kSqlMaxNameBytes);
  return s;
}

// The statement kind of a stored description (0 when it has none).
int32_t StoredKind(const std::vector<int32_t>& d) {
  if (d.size() < 5) return 0;
  const int64_t s = d[4];
  return s > 0 && s < static_cast<int64_t>(d.size()) ? d[static_cast<size_t>(s)] : 0;
}

// The condition of a stored statement's status with its schema and name
// joined by "." as its text (DSReportTwoNames); the status.
int32_t ReportTwoNames(int32_t* base, int32_t usr, int32_t status, const std::string& schema,
                       const std::string& name) {
  std::string owner = schema;
  if (owner.empty()) {
    // No schema written: the session's ident's, as the catalog takes it.
    owner.assign(reinterpret_cast<const char*>(&Wd(base, usr, USR_NAME)), kSqlMaxNameBytes);
    owner.erase(owner.find_last_not_of(' ') + 1);
  }
  const std::string joined = owner + "." + name;
  DSAddDiag(base, usr, -1, status, kUserErrorSeverity,
            reinterpret_cast<const uint8_t*>(joined.data()), static_cast<int32_t>(joined.size()));
  return PrepareFail(base, usr, status);
}

// The part of the text from character `from` on, with the area's words.
PrepareText Behind(const PrepareText& text, int32_t from) {
  PrepareText rest = text;
  from = std::clamp(from, 0, text.length);
  rest.chars.assign(text.chars.begin() + 3 * static_cast<ptrdiff_t>(from),
                    text.chars.begin() + 3 * static_cast<ptrdiff_t>(text.length));
  rest.length = text.length - from;
  return rest;
}

// Compiles the statement behind a prefix, which must be of a class 1..6;
// of those this prepare compiles SQL (1) and routine texts (4).
int32_t PrepareBehindPrefix(int32_t* base, int32_t* block, PrepareText& rest, int32_t prefix_mode,
                            int32_t* kind) {
  const int32_t usr = block[PRP_SESSION - 1];
  const Prescan inner = ClassifyText(rest);
  if (inner.klass == 0) return PrepareFail(base, usr, ERR_SQLPOOL_EXHAUSTED);
  if (inner.klass < 1 || inner.klass > 6)
    return PrepareFail(base, usr, ERR_PREFIX_NOT_FOLLOWED_STATEMENT);
  if (inner.klass == kPrescanSql) return PrepareSqlStatement(base, block, rest, prefix_mode, kind);
  if (inner.klass == kPrescanRoutine)
    return PrepareRoutineText(base, block, rest, prefix_mode, kind);
  return PrepareNotBuilt(base, usr, inner.klass == 5 ? "qmcallspd" : "qmcallsp2 class 3");
}

// The usage rows of a stored SQL statement: its text analysed once more,
// semantics alone, with the statement's id, inside the dictionary work that
// stores it, so that the driver registers what it uses for the statement
// and a DROP or REVOKE of a used object finds it. The first statement of
// the text is the stored one's.
void RegisterStatementUsages(int32_t* base, int32_t usr, int32_t id, const PrepareText& rest) {
  int32_t result[kResultWords] = {};
  int32_t request[kRequestWords] = {};
  request[REQ_MODE] = kModeStopAfterSemantics;
  request[REQ_SESSION] = usr;
  request[REQ_WORD3] = rest.header[PA_KIND_WORD];
  request[REQ_WORD4] = rest.header[PA_FLAGS];
  request[REQ_OBJECT_ID] = id;
  int32_t start = 0;
  qmcpsn(result, rest.chars.data(), &start, rest.length, rest.hosts.data(), request, nullptr,
         nullptr, 0);
  DSDropCompiled(base, usr, CompiledOf(result));
}

// The statement's row, text and name in the catalog, in dictionary work of
// its own run as a definition (one at a time with the others, its name
// held): two sessions storing one name at once both found it free.
int32_t StoreStatement(int32_t* base, int32_t usr, int32_t stm, int32_t follow_up,
                       const std::string& schema, const std::string& name, const PrepareText& rest,
                       bool sql) {
  auto steps = [&]() -> int32_t {
    int32_t pb[2] = {0, usr}, id = 0;
    DSRegisterStatement(base, pb, schema.data(), static_cast<int32_t>(schema.size()), name.data(),
                        static_cast<int32_t>(name.size()), &id);
    if (pb[0] == 2)
      return ReportTwoNames(base, usr, ERR_DICTIONARY_REFUSED_REGISTER_PREPARED, schema, name);
    if (pb[0] == 3) return PrepareFail(base, usr, ERR_PREPARED_OBJECT_ANSWERED_3);
    if (pb[0] != 0) return PrepareFail(base, usr, pb[0] > 0 ? ERR_CATALOG_ROW_MISSING : pb[0]);
    // The text is kept in three-byte characters, as the prepare compiles
    // it; the description as numbered items.
    std::vector<int32_t> description;
    FullDescription(base, stm, &description);
    pb[0] = 0;
    DSDescribeStatement(base, pb, stm, id, follow_up == 1 ? 1 : 2, rest.chars.data(),
                        static_cast<int32_t>(rest.chars.size()), nullptr, 0, description.data(),
                        static_cast<int32_t>(description.size()));
    if (pb[0] != 0) return PrepareFail(base, usr, pb[0] > 0 ? ERR_CATALOG_ROW_MISSING : pb[0]);
    // Analysed with the definition's work open: a compilation, no
    // definition, so it runs within this one.
    if (sql) RegisterStatementUsages(base, usr, id, rest);
    return 0;
  };
  int32_t where = 0;
  const int32_t rc = DSRunDefinition(base, usr, steps, &where);
  // A failing step has recorded its own status.
  return rc == 0 || where == 1 ? rc : PrepareFail(base, usr, rc);
}

}  // namespace

int32_t PrepareUnderPrefix(int32_t* base, int32_t* block, PrepareText& text, const Prescan& scan,
                           int32_t prefix_mode, int32_t* kind) {
  const int32_t usr = block[PRP_SESSION - 1];
  if (prefix_mode == 1) return PrepareFail(base, usr, ERR_PREFIX_MODE_1_PREFIX);
  int32_t follow_up = FollowUpMode(scan.klass);
  const std::string name = TakeName(text, scan.name_start, scan.name_length);
  const std::string schema = TakeName(text, scan.qualifier_start, scan.qualifier_length);
  if (name.empty()) return PrepareFail(base, usr, ERR_PREFIX_NOT_FOLLOWED_STATEMENT);
  PrepareText rest = Behind(text, scan.name_start + scan.name_length);
  text.stored = true;
  rest.stored = true;
  if (text.prepare_kind == 2 && prefix_mode == 0) {
    // Prepared as stored statements are, but not kept. Area word 7 stays
    // as the client sent it: with 1 the builder is asked for an updatable
    // cursor, which it does not make yet (-19215).
    rest.header[PA_STRIP] = 1;
    const int32_t rc = PrepareBehindPrefix(base, block, rest, prefix_mode, kind);
    if (rc != 0) return rc;
    return RunKind(*kind) ? 0 : PrepareFail(base, usr, ERR_PREFIX_NOT_FOLLOWED_STATEMENT);
  }
  if (rest.prepare_kind == 3) rest.prepare_kind = 7;
  const int32_t rc = PrepareBehindPrefix(base, block, rest, prefix_mode, kind);
  if (rc != 0) return rc;
  if (follow_up == 3 && !CursorKind(*kind)) follow_up = 1;
  if (follow_up == 2 && !CursorKind(*kind))
    return PrepareFail(base, usr, ERR_PREFIX_NOT_FOLLOWED_STATEMENT);
  // The prepare kind 7 behind the prefix runs nothing: the statement is
  // the catalog's, and the client gets its description alone.
  text.close_after_reply = true;
  return StoreStatement(base, usr, block[PRP_STATEMENT - 1], follow_up, schema, name, rest,
                        RunKind(*kind) && ClassifyText(rest).klass == kPrescanSql);
}

int32_t ReadStoredStatement(int32_t* base, int32_t usr, const PrepareText& text,
                            const Prescan& scan, PrepareText* named,
                            std::vector<int32_t>* description) {
  const std::string name = TakeName(text, scan.name_start, scan.name_length);
  const std::string schema = TakeName(text, scan.qualifier_start, scan.qualifier_length);
  if (name.empty()) return ReportTwoNames(base, usr, ERR_STORED_STATEMENT_NAMED_TEXT, schema, name);
  int32_t work[2] = {0, usr};
  DDBegWork(base, work);
  if (work[0] != 0) return PrepareFail(base, usr, work[0]);
  int32_t pb[2] = {0, usr}, id = 0, length = 0;
  DSFindStatement(base, pb, schema.data(), static_cast<int32_t>(schema.size()), name.data(),
                  static_cast<int32_t>(name.size()), &id, &length);
  int32_t rc = 0;
  std::vector<uint8_t> stored;
  if (pb[0] == 1) {
    rc = ReportTwoNames(base, usr, ERR_STORED_STATEMENT_NAMED_TEXT, schema, name);
  } else if (pb[0] == 2) {
    rc = ReportTwoNames(
        base, usr,
        text.header[PA_WORD7] == 1 ? ERR_STORED_STATEMENT_EXISTS_7 : ERR_STORED_STATEMENT_EXISTS,
        schema, name);
  } else if (pb[0] == 3) {
    rc = ReportTwoNames(base, usr, ERR_STORED_LOOKUP_ANSWERED_3, schema, name);
  } else if (pb[0] > 3) {
    rc = ReportTwoNames(base, usr, ERR_STORED_STATEMENT_LOOKUP_ANSWERED_ABOVE, schema, name);
  } else if (pb[0] < 0) {
    rc = PrepareFail(base, usr, pb[0]);
  } else {
    // The length the look-up gives may be its first piece's only: a text
    // that does not fit is read again into twice the room.
    int32_t got = 0;
    for (size_t room = std::max<size_t>(static_cast<size_t>(std::max(length, 0)), 1000);;
         room *= 2) {
      stored.assign(room, 0);
      pb[0] = 0;
      DSStatementText(base, pb, id, stored.data(), static_cast<int32_t>(room), &got);
      if (pb[0] != ERR_INVALID_PARAMETER_VALUE || room >= kLongestText) break;
    }
    if (pb[0] == 0) {
      stored.resize(static_cast<size_t>(got) - static_cast<size_t>(got) % 3);
      DSStatementDescription(base, pb, id, description);
    }
    if (pb[0] != 0) {
      rc = pb[0] > 0 || pb[0] == ERR_STORED_STATEMENT_LOOKUP_ANSWERED_ABOVE
               ? ReportTwoNames(base, usr, ERR_STORED_STATEMENT_LOOKUP_ANSWERED_ABOVE, schema, name)
               : PrepareFail(base, usr, pb[0]);
    }
  }
  int32_t end[2] = {0, usr};
  DDEndWork(base, end);
  if (rc == 0 && end[0] != 0) rc = PrepareFail(base, usr, end[0]);
  if (rc != 0) return rc;
  *named = text;
  named->chars = std::move(stored);
  named->length = static_cast<int32_t>(named->chars.size() / 3);
  named->stored_description.clear();
  // A statement stored as a scrollable cursor is compiled as one, whatever
  // the client asks of this prepare.
  const int32_t stored_kind = StoredKind(*description);
  if (stored_kind == 57 || stored_kind == 58) named->header[PA_WORD7] = 1;
  // A stored text holds no prefix and names no stored statement.
  const Prescan inner = ClassifyText(*named);
  if (inner.klass == 0) return PrepareFail(base, usr, ERR_SQLPOOL_EXHAUSTED);
  if (inner.klass >= kPrescanFirstPrefix)
    return PrepareFail(base, usr, ERR_TEXT_FOLLOWS_ACCEPTED_ROUTINE);
  return 0;
}

int32_t PrepareStoredByName(int32_t* base, int32_t* block, PrepareText& text, const Prescan& scan,
                            int32_t prefix_mode, int32_t* kind) {
  PrepareText named;
  std::vector<int32_t> description;
  int32_t rc = ReadStoredStatement(base, block[PRP_SESSION - 1], text, scan, &named, &description);
  if (rc != 0) return rc;
  rc = ClassifyText(named).klass == kPrescanRoutine
           ? PrepareRoutineText(base, block, named, prefix_mode, kind)
           : PrepareSqlStatement(base, block, named, prefix_mode, kind);
  if (rc != 0) return rc;
  // The statement is described as it was stored while the compilation
  // gives the rows and parameters that description tells; a statement
  // whose tables have changed since is described as it is compiled now.
  std::vector<int32_t> compiled;
  if (!description.empty() && FullDescription(base, block[PRP_STATEMENT - 1], &compiled) &&
      SameRows(description, compiled))
    text.stored_description = std::move(description);
  return 0;
}

}  // namespace prepare_internal
