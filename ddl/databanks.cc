// Databanks: CREATE DATABANK and the alteration of a databank's option,
// their executors and dictionary procedures. A databank's rows are written
// in the dictionary transaction and its file is made last by the kernel
// core's file request in the database's home; when the transaction does not
// commit, the file is removed again.
#include "ddl/databanks.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "ddl/ddl_shared.h"
#include "ddl/definition_executor.h"
#include "ddl/definition_nodes.h"
#include "ddl/definition_statements.h"
#include "ddl/idents.h"
#include "ddl/named_objects.h"
#include "ddl/physical_tables.h"
#include "ddl/tree_reader.h"
#include "dict/compiler_lookups.h"
#include "dict/dictionary_cursors.h"
#include "dict/dictionary_services.h"
#include "dict/new_ids.h"
#include "dict/statement_functions.h"
#include "dict/work_block.h"
#include "dk/background_threads.h"
#include "dk/databank_copies.h"
#include "dk/databank_operations.h"
#include "dk/request.h"
#include "du/tables.h"
#include "kernel/control_blocks.h"
#include "kernel/databank_control.h"
#include "kernel/system_block.h"
#include "kernel/table_use.h"
#include "platform/databank_io.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "sql/front/compile_diag.h"
#include "sql/front/parse/stmt_tree.h"

namespace {

constexpr int32_t kPrivilegeDatabank = 1, kPrivilegeTable = 5;
// The kernel core's file request that adds pages to an open databank, and
// the alteration's refusal of an offline one.
constexpr int32_t kFileGrow = 4;
// The statement's options (and the kernel's transaction modes).
constexpr int32_t kOptionNull = 1;

// Node words of CREATE DATABANK (kind 6): the name part, the size's text,
// the option, the file name's text (0 when none is given), as the grammar
// builds it.
constexpr int32_t DBN_NAME = 3, DBN_SIZE = 4, DBN_OPTION = 5, DBN_FILE = 6;

// Whether databank `lid` has a shadow (a row of its logical id of type
// "S"): 1, 0, or the catalog's error. The cursor is read to its end; one
// left on an error is harmless, as every walk of it opens it anew.
int32_t HasShadow(int32_t* base, int32_t usr, int32_t lid) {
  int32_t pb[2] = {3, usr};
  int32_t found = 0;
  for (;;) {
    DDDatabankRow row{};
    DDCurDatabank(base, pb, 0, nullptr, 0, &row);
    if (pb[0] == 1) return found;
    if (pb[0] != 0) return pb[0];
    if (row.logical_id == lid && row.type == 'S') found = 1;
    pb[0] = 0;
  }
}

// The dictionary's option words: "LOG" 1, "TRANS" 2, "NULL" 3; the
// statement's (and the kernel's transaction modes): NULL 1, TRANS 2, LOG 3.
int32_t DictionaryOption(int32_t option) {
  return 4 - option;
}

// Makes the databank's file (a new file: an existing one is refused) and
// gives the kernel's reference back; 0 or the kernel's status.
int32_t MakeFile(int32_t* base, int32_t id, const std::string& name, const std::string& file,
                 int32_t size, int32_t option) {
  std::array<int32_t, ODF_WORDS> rq{};
  rq[ODF_MODE] = 3;
  rq[ODF_LID] = id;
  rq[ODF_SEQNO] = 1;
  rq[ODF_TYPE] = option;
  rq[ODF_SIZE] = size;
  PutPadded(rq.data() + ODF_NAME, name, kSqlMaxNameBytes);
  PutPadded(rq.data() + ODF_KERNEL_NAME, name, kSqlMaxNameBytes);
  PutPadded(rq.data() + ODF_FILE, file, kDatabankFileBytes);
  DSOpenSesDb(base, rq.data());
  if (rq[ODF_MODE] != 0) return rq[ODF_MODE];
  int32_t close[CLS_WORDS] = {0, id, -1};
  DSCloseDcb(base, close);
  return close[0];
}

constexpr int32_t kFileReopen = 11;

// The databank's file name in its row, without the field's padding.
std::string FileOf(const DDDatabankRow& row) {
  std::string file(row.file, sizeof row.file);
  while (!file.empty() && (file.back() == ' ' || file.back() == '\0')) file.pop_back();
  return file;
}

// The kernel core's file request `mode` on the databank of `row`, on
// `file`, with `pages` in its size word; the databank stays claimed by it
// (a databank that needs a restore counts as done). 0 or the status.
int32_t HeldFileRequest(int32_t* base, const DDDatabankRow& row, int32_t mode, int32_t pages,
                        const std::string& file) {
  std::array<int32_t, ODF_WORDS> rq{};
  rq[ODF_MODE] = mode;
  rq[ODF_LID] = row.logical_id;
  rq[ODF_SEQNO] = -1;
  rq[ODF_TYPE] = DictionaryOption(row.option);
  rq[ODF_SIZE] = pages;
  const std::string name(row.name,
                         static_cast<size_t>(std::clamp(row.name_length, 0, kSqlMaxNameBytes)));
  PutPadded(rq.data() + ODF_NAME, name, kSqlMaxNameBytes);
  PutPadded(rq.data() + ODF_KERNEL_NAME, name, kSqlMaxNameBytes);
  PutPadded(rq.data() + ODF_FILE, file, kDatabankFileBytes);
  DSOpenSesDb(base, rq.data());
  return rq[ODF_MODE] == ERR_DATABANK_NEEDS_RESTORE ? 0 : rq[ODF_MODE];
}

// The claim of databank `lid` given back.
int32_t GiveClaimBack(int32_t* base, int32_t lid) {
  int32_t close[CLS_WORDS] = {0, lid, -1};
  DSCloseDcb(base, close);
  return close[0];
}

// HeldFileRequest, the claim given back after it.
int32_t FileRequest(int32_t* base, const DDDatabankRow& row, int32_t mode, int32_t pages,
                    const std::string& file) {
  if (const int32_t status = HeldFileRequest(base, row, mode, pages, file); status != 0)
    return status;
  return GiveClaimBack(base, row.logical_id);
}

// The databank's file grown by `pages` through the kernel core's file
// request in mode 4, and with it the file of each of its online shadows:
// the databank is opened by its rows first (the server's hold), so that
// its shadows are open beside it. A databank that needs a restore takes
// the pages all the same. 0 or the status.
int32_t GrowFile(int32_t* base, const DDDatabankRow& row, int32_t pages) {
  int32_t dcb = 0;
  if (const int32_t status = DSHoldDatabank(base, row.logical_id, &dcb); status != 0) return status;
  return FileRequest(base, row, kFileGrow, pages, FileOf(row));
}

// The databank reopened on `file` by the kernel core's mode 11 and held so:
// its block claimed alone, its kernel entry (and every copy's) closed and
// its own file opened again by that name. Nobody may use it meanwhile: a
// table of it open (but its large-object directory, which the claim
// closes) or a reference beside the server's hold (a session's
// transaction or statement, a utility) refuses it, -16172; else the
// server's hold is let go for the claim and taken again should the claim
// not be made. A databank that needs a restore counts as reopened.
int32_t ReopenHeld(int32_t* base, const DDDatabankRow& row, const std::string& file) {
  const int32_t lid = row.logical_id;
  int32_t look[OPD_WORDS] = {5, lid};
  DSOpenDcb(base, look);
  const int32_t lobdir =
      look[OPD_KIND] == 0 && look[OPD_DCB] != 0 ? Wd(base, look[OPD_DCB], DCB_LOBDIR_TCB) : 0;
  if (const int32_t tables = DUDatabankTableCount(base, lid, lobdir); tables != 0)
    return tables < 0 ? tables : ERR_DATABANK_LOCKED_OTHER_ZAVOR;
  int32_t released = 0;
  if (const int32_t status = DSLetHeldDatabankGo(base, lid, &released); status != 0) return status;
  // A transaction that used the databank has ended, but the records its
  // commit left for the background threads may not be applied yet: the
  // reopen closed the databank under them (an internal inconsistency, or
  // the transaction databank disabled).
  AwaitAppliedCommits();
  const int32_t status = HeldFileRequest(base, row, kFileReopen, 0, file);
  if (status != 0) DSHoldDatabankAgain(base, lid, released);
  return status;
}

// ReopenHeld, the claim given back (the block goes with it: the next use
// opens the databank by its rows).
int32_t ReopenFile(int32_t* base, const DDDatabankRow& row, const std::string& file) {
  if (const int32_t status = ReopenHeld(base, row, file); status != 0) return status;
  return GiveClaimBack(base, row.logical_id);
}

// Whether the session's own statements (one kept prepared over a table of
// the databank) or its transaction use the databank: the reopen would
// pull it from under the session itself.
bool UsedBySession(int32_t* base, int32_t usr, int32_t lid) {
  int32_t look[OPD_WORDS] = {5, lid};
  DSOpenDcb(base, look);
  if (look[OPD_KIND] != 0 || look[OPD_DCB] == 0) return false;
  const int32_t trs = SessionTrs(base, usr, look[OPD_DCB], false);
  return trs != 0 && (Wd(base, trs, TRS_STATUS) > 0 || Wd(base, trs, TRS_STM_COUNT) > 0);
}

// The databank's file moved to `to` and the databank reopened there: the
// file renamed while the kernel still holds it open (its descriptor
// follows the file), then reopened by its new name; a refused reopen (a
// table of it open) renames it back. Both names are the databank kernel's
// (seen from the database's home, ".dbf" added to a name without a dot).
// The row's file name follows; an undo moves both back should the work
// not commit.
int32_t MoveFile(int32_t* base, int32_t usr, const DDDatabankRow& row, const std::string& to) {
  const std::string from = FileOf(row);
  if (to == from) return 0;
  if (mdr_rename_file(from, to) != 0) return ERR_DATABANK_SYNTAX_ERROR_FILENAME;
  if (const int32_t status = ReopenFile(base, row, to); status != 0) {
    mdr_rename_file(to, from);
    return status;
  }
  auto back = [base, row, from, to] {
    mdr_rename_file(to, from);
    ReopenFile(base, row, from);
  };
  int32_t u[2] = {0, usr};
  DDUpdDatabankFileName(base, u, row.id, row.number, to.data(), Len(to));
  if (u[0] != 0) {
    back();
    return u[0];
  }
  OnDefinitionRollback(usr, back);
  return 0;
}

}  // namespace

bool IsShadow(int32_t* base, int32_t usr, const std::string& name) {
  DDDatabankRow row{};
  int32_t pb[2] = {1, usr};
  DDCurDatabank(base, pb, 0, name.data(), Len(name), &row);
  return pb[0] == 0 && row.type == 'S';
}

std::string DatabankFileNamed(int32_t* base, int32_t usr, const std::string& name) {
  DDDatabankRow row{};
  int32_t pb[2] = {1, usr};
  DDCurDatabank(base, pb, 0, name.data(), Len(name), &row);
  return pb[0] == 0 ? FileOf(row) : std::string();
}

int32_t HoldDatabankAlone(int32_t* base, const DDDatabankRow& row) {
  return ReopenHeld(base, row, FileOf(row));
}

int32_t LetDatabankGo(int32_t* base, int32_t lid) {
  return GiveClaimBack(base, lid);
}

bool DatabankUsedBySession(int32_t* base, int32_t usr, int32_t lid) {
  return UsedBySession(base, usr, lid);
}

// A databank made in a work that did not commit: the databank kernel
// closes it for good (it kept it open after its creation, and every
// databank it holds takes one of its few places), unless the server holds
// it open for a session (DSGetDcbRefs), which gives it back at its stop,
// or no longer holds it (a databank taken offline), which leaves nothing
// to close.
void ForgetNewDatabank(int32_t* base, int32_t lid) {
  if (lid <= 4 || DSGetDcbRefs(base, lid) != 0) return;
  int32_t look[CPY_WORDS] = {-1, 0, lid, -1};
  DKEXE1(DKF_SUD1, look);
  if (look[CPY_MODE] == 1) return;
  int32_t close[4] = {};
  close[CLD_MODE] = 1;
  close[CLD_DID] = lid;
  close[CLD_SEQNO] = -1;
  DKEXE1(DKF_CLD1, close);
}

int32_t DatabankFileRefused(const std::string& file) {
  if (file.empty() || file.size() > static_cast<size_t>(kDatabankFileBytes)) return 1;
  if (file.find('/') != std::string::npos || file.find('\\') != std::string::npos) return 1;
  if (file == "." || file == "..") return 1;
  return file.find('\0') != std::string::npos ? 1 : 0;
}

std::string DefaultDatabankFile(const std::string& name) {
  std::string file = name + ".dbf";
  for (char& c : file) {
    const unsigned char u = static_cast<unsigned char>(c);
    // ISO 8859-1: A-Z and the accented capitals but the multiplication sign.
    if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7))
      c = static_cast<char>(u + 32);
  }
  return file;
}

void DDCreDatabank(int32_t* base, int32_t* pb, const char* name_bytes, int32_t name_length,
                   const char* file_bytes, int32_t file_length, int32_t size, int32_t option) {
  const int32_t usr = pb[1];
  auto answer = [&](int32_t status) { pb[0] = status; };
  if (Wd(base, usr, USR_DDUCOM) == 0) return answer(ERR_USER_NO_DICTIONARY_WORK);
  if (option < 1 || option > 3) return answer(ERR_NO_PRIVILEGE_KIND);
  if (name_length < 1 || name_length > kSqlMaxNameBytes || file_length < 0)
    return answer(ERR_INVALID_PARAMETER_VALUE);
  const std::string name(name_bytes, static_cast<size_t>(name_length));
  const std::string file(file_bytes, static_cast<size_t>(file_length));
  if (DatabankFileRefused(file) != 0) return answer(ERR_DATABANK_SYNTAX_ERROR_FILENAME);
  if (size < 1) return answer(ERR_INVALID_PARAMETER_VALUE);
  int32_t id = 0;
  if (int32_t st = NewKernelIds(base, usr, 1, &id); st != 0) return answer(st);
  const std::string creator = DDCurrentIdent(base, usr);
  const int32_t held =
      DDHoldsSystemPrivilege(base, usr, kPrivilegeDatabank, creator.data(), Len(creator));
  if (held < 0) return answer(held);
  if (held == 0) return answer(2);
  {
    // A databank of the name (the system's own have no object row).
    int32_t c[2] = {0, usr}, existing = 0, existing_option = 0;
    DDGetDatabankOpt(base, c, name.data(), Len(name), &existing, &existing_option);
    if (c[0] == 0) return answer(1);
    if (c[0] < 0) return answer(c[0]);
  }
  int32_t c[2] = {0, usr};
  DdlInsObject(base, c, id, kObjectDatabank, creator, name);
  if (c[0] != 0) return answer(c[0] == 2 ? 1 : c[0]);
  // Its name twice: the second is the name its file goes by, which SET
  // SHADOW's list of files looks it up by.
  DDInsDatabank(base, c, id, id, name.data(), Len(name), name.data(), Len(name), file.data(),
                Len(file), DictionaryOption(option), true);
  if (c[0] != 0) return answer(c[0] == 2 ? 1 : c[0]);
  DDInsPrivilege(base, c, kPrivilegeTable, id, true, creator.data(), Len(creator), kSystemGrantor,
                 static_cast<int32_t>(std::strlen(kSystemGrantor)));
  if (c[0] > 0) return answer(ERR_CATALOG_ROW_MISSING);
  if (c[0] < 0) return answer(c[0]);
  answer(MakeFile(base, id, name, file, size, option));
}

int32_t CreateDatabankStep(int32_t* base, int32_t usr, const std::string& name,
                           const std::string& file, int32_t size, int32_t option) {
  int32_t pb[2] = {0, usr};
  DDCreDatabank(base, pb, name.data(), Len(name), file.data(), Len(file), size, option);
  // The databank outlives the dictionary work only when the work commits:
  // else the kernel lets it go and its file is removed.
  if (pb[0] == 0) {
    int32_t c[2] = {0, usr}, lid = 0, kept = 0;
    DDGetDatabankOpt(base, c, name.data(), Len(name), &lid, &kept);
    OnDefinitionRollback(usr, [base, lid, file] {
      ForgetNewDatabank(base, lid);
      mdr_remove_file(file);
    });
  }
  return pb[0];
}

int32_t Level2CreateDatabank(int32_t* base, int32_t usr, const std::string& name,
                             const std::string& file, int32_t option) {
  int32_t where = 0;
  return DdlRunDefinitionWork(
      base, usr,
      [&] { return CreateDatabankStep(base, usr, name, file, kDefaultDatabankPages, option); },
      &where);
}

void ExecuteCreateDatabank(SqlCompileCtx* ctx, int32_t node) {
  ddl::TreeReader tree(ctx, "QRT: qqrtex");
  const int32_t* n = tree.Record(node, DBN_FILE + 1);
  const int32_t* part = tree.Record(n[DBN_NAME], NPT_QUALIFIER + 1);
  const std::string name(tree.Text(part[NPT_NAME]));
  std::string file(tree.Counted(n[DBN_FILE]));
  if (n[DBN_FILE] == 0) file = DefaultDatabankFile(name);
  const int32_t option = n[DBN_OPTION] >= 1 && n[DBN_OPTION] <= 3 ? n[DBN_OPTION] : 0;
  const int32_t size =
      n[DBN_SIZE] == 0 ? kDefaultDatabankPages : PageCount(tree.Counted(n[DBN_SIZE]));
  std::string shown = file;
  while (!shown.empty() && shown.back() == ' ') shown.pop_back();
  RunDefinition(
      ctx, node,
      [&] { return CreateDatabankStep(DefinitionBase(), ctx->session, name, file, size, option); },
      [&](int32_t status) {
        switch (status) {
          case 1:
            DefinitionError(ctx, node, ERR_DATABANK_EXISTS_ALREADY, ParamItem('J', name));
            return true;
          case 2:
            DefinitionError(ctx, 0, ERR_PRIVILEGE_NOT_HELD, qrprvpar(ctx, "DATABANK", ""));
            return true;
        }
        return false;
      },
      [&](int32_t status) {
        // The file's or the option's failure is the user's error.
        if (status == ERR_NO_PRIVILEGE_KIND || status == ERR_USER_NO_DICTIONARY_WORK) return false;
        DefinitionError(ctx, 0, status, ParamItems({ParamItem('J', name), ParamItem('K', shown)}));
        return true;
      });
}

int32_t PageCount(std::string_view text) {
  if (text.empty() || text.size() > 10) return ERR_INVALID_PARAMETER_VALUE;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return ERR_INVALID_PARAMETER_VALUE;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > INT32_MAX) return ERR_INVALID_PARAMETER_VALUE;
  return static_cast<int32_t>(value);
}

namespace {

// Node words of the alteration (kind 12): the name part, the new file's
// text (0 none), the option (1-3, else 0), the pages to add (0 none).
constexpr int32_t DBA_NAME = 3, DBA_FILE = 4, DBA_OPTION = 5, DBA_SIZE = 6;
// The alteration's status of a databank its own session's transaction or
// statements use (-12541).
constexpr int32_t kUsedBySession = 2;
// The type letter of each option: NULL N, TRANS T, LOG L.
constexpr char kTypeLetters[4] = {0, 'N', 'T', 'L'};

}  // namespace

void DDAltDatabank(int32_t* base, int32_t* pb, const char* name, int32_t name_length,
                   const char* file, int32_t file_length, int32_t size, int32_t option) {
  const int32_t usr = pb[1];
  auto answer = [&](int32_t status) { pb[0] = status; };
  if (Wd(base, usr, USR_DDUCOM) == 0) return answer(ERR_USER_NO_DICTIONARY_WORK);
  if (name_length < 1 || name_length > kSqlMaxNameBytes || file_length < 0)
    return answer(ERR_INVALID_PARAMETER_VALUE);
  DDDatabankRow row{};
  int32_t c[2] = {1, usr};
  DDCurDatabank(base, c, 0, name, name_length, &row);
  if (c[0] < 0) return answer(c[0]);
  const std::string creator = DDCurrentIdent(base, usr);
  const std::string owner(row.creator,
                          static_cast<size_t>(std::clamp(row.creator_length, 0, kSqlMaxNameBytes)));
  // A shadow's row is a file of its databank, no databank of its own.
  if (c[0] > 0 || owner != creator || row.type == 'S') return answer(1);
  if (option >= 1) {
    if (option > 3) return answer(ERR_NO_PRIVILEGE_KIND);
    // The option it has already: nothing changes.
    if (row.option == DictionaryOption(option)) return answer(0);
    // Without a log a table keeps no trigger (4), foreign or unique key
    // (3): their checks need the undo the log gives.
    if (option == kOptionNull) {
      int32_t k[2] = {0, usr};
      DDChkIdPair(base, k, row.id, 0);
      if (k[0] != 0) return answer(k[0] == 4 ? 3 : k[0]);
      // Without a log the kernel writes the databank's own file alone:
      // its shadows would fall behind unseen, and a read through one (the
      // databank's file disabled) or TO MASTER would lose what was
      // written meanwhile.
      const int32_t shadowed = HasShadow(base, usr, row.logical_id);
      if (shadowed != 0) return answer(shadowed < 0 ? shadowed : ERR_DATABANK_WITHOUT_LOG);
    }
    const int32_t lid = row.logical_id;
    // To or from NULL the tables change their way of writing, which their
    // control blocks take at their open: the databank is reopened alone
    // (nobody may use it), so every table of it opens anew in the new
    // mode. Its block, made again by the next use, takes the mode from
    // the row; one made before the commit is set at it.
    const bool reopen = option == kOptionNull || row.option == DictionaryOption(kOptionNull);
    if (reopen) {
      if (UsedBySession(base, usr, lid)) return answer(kUsedBySession);
      if (const int32_t st = ReopenFile(base, row, FileOf(row)); st != 0) return answer(st);
    }
    // TRANS and LOG differ in the commit's log entry alone: the row, and
    // the databank's block for the commits from now on (given back should
    // the work not commit).
    int32_t u[2] = {0, usr};
    DDUpdDatabank(base, u, row.id, DictionaryOption(option), -1, kTypeLetters[option], -1);
    if (u[0] != 0) return answer(u[0] == 1 ? 1 : u[0]);
    const int32_t before = DSSetDcbTransMode(base, lid, option);
    const int32_t old_mode = DictionaryOption(row.option);
    OnDefinitionRollback(usr, [base, lid, before, old_mode] {
      DSSetDcbTransMode(base, lid, before > 0 ? before : old_mode);
    });
    if (reopen)
      OnDefinitionCommit(usr, [base, lid, option] { DSSetDcbTransMode(base, lid, option); });
    return answer(0);
  }
  if (file_length == 0 && size == 0) return answer(ERR_NO_PRIVILEGE_KIND);
  if (file_length > 0) {
    const std::string to(file, static_cast<size_t>(file_length));
    if (DatabankFileRefused(to)) return answer(ERR_DATABANK_SYNTAX_ERROR_FILENAME);
    if (UsedBySession(base, usr, row.logical_id)) return answer(kUsedBySession);
    return answer(MoveFile(base, usr, row, to));
  }
  if (size < 0) return answer(ERR_INVALID_PARAMETER_VALUE);
  // A size alone: an offline databank's file is not the kernel's to grow.
  if (row.offline == 1) {
    Wd(base, usr, USR_RVEC_RCODE) = ERR_DATABANK_FLAG_SET;
    Wd(base, usr, USR_RVEC_LID) = row.logical_id;
    return answer(ERR_DATABANK_FLAG_SET);
  }
  answer(GrowFile(base, row, size));
}

void ExecuteAlterDatabank(SqlCompileCtx* ctx, int32_t node) {
  ddl::TreeReader tree(ctx, "QRT: qqrtex");
  const int32_t* n = tree.Record(node, DBA_SIZE + 1);
  const int32_t* part = tree.Record(n[DBA_NAME], NPT_QUALIFIER + 1);
  const std::string name(tree.Text(part[NPT_NAME]));
  const std::string file(tree.Counted(n[DBA_FILE]));
  const int32_t option = n[DBA_OPTION] >= 1 && n[DBA_OPTION] <= 3 ? n[DBA_OPTION] : 0;
  const int32_t size = n[DBA_SIZE] == 0 ? 0 : PageCount(tree.Counted(n[DBA_SIZE]));
  RunDefinition(
      ctx, node,
      [&] {
        int32_t pb[2] = {0, ctx->session};
        DDAltDatabank(DefinitionBase(), pb, name.data(), Len(name), file.data(), Len(file), size,
                      option);
        return pb[0];
      },
      [&](int32_t status) {
        if (status == 1) {
          DefinitionError(ctx, node, ERR_DATABANK_DOES_NOT_EXIST, ParamItem('J', name));
          return true;
        }
        if (status == 3) {
          DefinitionError(ctx, node, ERR_DATABANK_TABLES_NEED_LOG, ParamItem('J', name));
          return true;
        }
        if (status == kUsedBySession) {
          DefinitionError(ctx, 0, ERR_IN_OWN_TRANSACTION, "");
          return true;
        }
        return false;
      },
      [&](int32_t status) {
        if (status == ERR_NO_PRIVILEGE_KIND || status == ERR_USER_NO_DICTIONARY_WORK) return false;
        DefinitionError(ctx, 0, status, ParamItems({ParamItem('J', name), ParamItem('K', file)}));
        return true;
      });
}
