// Shadows: CREATE SHADOW and the removal of a shadow, their dictionary
// work and the databank kernel's. A shadow is a second file of a databank
// that the kernel keeps written beside the databank's own: it has a
// databank row of its own (kind S, its own id and name, the databank's
// logical id, a sequence number of its own among the databank's files),
// an object row of kind 9 owned by its creator and a link row to its
// databank. Its file is made and filled while the databank is held alone
// (no table of it open, nobody else holding it), and the hold lasts until
// the dictionary work ends: only then may anyone open the databank again,
// by the rows the work has left.
#include "ddl/shadows.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "ddl/databanks.h"
#include "ddl/ddl_shared.h"
#include "ddl/definition_executor.h"
#include "ddl/definition_nodes.h"
#include "ddl/definition_statements.h"
#include "ddl/idents.h"
#include "ddl/named_objects.h"
#include "ddl/physical_tables.h"
#include "ddl/tree_reader.h"
#include "dict/dictionary_cursors.h"
#include "dict/dictionary_services.h"
#include "dict/statement_functions.h"
#include "dict/work_block.h"
#include "dk/databank_copies.h"
#include "dk/databank_file.h"
#include "dk/databank_operations.h"
#include "dk/request.h"
#include "kernel/control_blocks.h"
#include "kernel/databank_control.h"
#include "platform/databank_io.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "request/sessions/databank_requests.h"
#include "sql/front/compile_diag.h"
#include "sql/front/parse/stmt_tree.h"

namespace {

constexpr int32_t kObjectShadow = 9;
constexpr char kShadowKind = 'S';
// The kernel core's file request that makes a new file (an existing one is
// refused), and the databank kernel's type of a copy.
constexpr int32_t kFileCreate = 3, kCopyType = 5;
// The databank kernel's requests: a file's size, a copy put online, a
// copy's state (mode -1: 1 when the kernel holds no such copy).
constexpr int32_t kDKSIZ1 = 52, kDKRED1 = 49, kDKSUD1 = 53, kDKGDS1 = 32;
// The dictionary's option words of the databanks that keep a log: "LOG" 1
// and "TRANS" 2.
constexpr int32_t kOptionLog = 1, kOptionTrans = 2;

// Node words of CREATE SHADOW (kind 8): the shadow's name part, the
// databank's name part, the file's counted text.
constexpr int32_t SHN_NAME = 3, SHN_DATABANK = 4, SHN_FILE = 5;

std::string NameOf(const char* name, int32_t length) {
  return std::string(name, static_cast<size_t>(std::clamp(length, 0, kSqlMaxNameBytes)));
}

// The sequence number the next file of databank `lid` takes: one above
// every row of the logical id. 0 with *seqno, or the walk's error.
int32_t NextSequence(int32_t* base, int32_t usr, int32_t lid, int32_t* seqno) {
  int32_t highest = 1;
  int32_t pb[2] = {3, usr};
  for (;;) {
    DDDatabankRow row{};
    DDCurDatabank(base, pb, 0, nullptr, 0, &row);
    if (pb[0] == 1) break;
    if (pb[0] != 0) return pb[0];
    if (row.logical_id == lid) highest = std::max(highest, row.number);
    pb[0] = 0;
  }
  *seqno = highest + 1;
  return 0;
}

// The file of the databank's copy `seqno`, made beside the databank's own
// (held alone by the caller) and filled from it: `*made` tells whether a
// file was made (and is the caller's to remove). 0, or the failing
// request's status.
int32_t MakeShadowFile(int32_t* base, int32_t usr, const DDDatabankRow& databank, int32_t seqno,
                       const std::string& shadow, const std::string& file, bool* made) {
  const int32_t lid = databank.logical_id;
  int32_t size[SIZ_WORDS] = {0, lid, -1};
  DKEXE1(kDKSIZ1, size);
  if (size[0] < 0) return size[0] + ERR_DATABANK_KERNEL_BASE;
  std::array<int32_t, ODF_WORDS> rq{};
  rq[ODF_MODE] = kFileCreate;
  rq[ODF_LID] = lid;
  rq[ODF_SEQNO] = seqno;
  rq[ODF_TYPE] = kCopyType;
  rq[ODF_SIZE] = std::max(size[SIZ_UNITS], 4);
  PutPadded(rq.data() + ODF_NAME, NameOf(databank.name, databank.name_length), kSqlMaxNameBytes);
  PutPadded(rq.data() + ODF_KERNEL_NAME, shadow, kSqlMaxNameBytes);
  PutPadded(rq.data() + ODF_FILE, file, kDatabankFileBytes);
  DSOpenSesDb(base, rq.data());
  if (rq[ODF_MODE] != 0) return rq[ODF_MODE];
  *made = true;
  // The databank's own file copied into the new one, which gets its own
  // sequence number back in its header; then it is online.
  int32_t copy[DBR_WORDS + 1] = {0, usr, lid, seqno, lid, databank.number};
  DSCopyDbReq(base, copy);
  if (copy[DBR_STATUS] != 0) return copy[DBR_STATUS];
  int32_t online[CPY_WORDS] = {0, 0, lid, seqno};
  DKEXE1(kDKRED1, online);
  return online[CPY_MODE] < 0 ? online[CPY_MODE] + ERR_DATABANK_KERNEL_BASE : 0;
}

// The databank's kernel copy `seqno` closed for good (the databank held
// alone: no table of it is open).
void CloseCopy(int32_t lid, int32_t seqno) {
  int32_t close[4] = {};
  close[CLD_MODE] = 1;
  close[CLD_DID] = lid;
  close[CLD_SEQNO] = seqno;
  DKEXE1(DKF_CLD1, close);
}

// Copy `seqno` of databank `lid` closed for good when the kernel holds it.
void CloseCopyIfOpen(int32_t lid, int32_t seqno) {
  int32_t look[CPY_WORDS] = {-1, 0, lid, seqno};
  DKEXE1(kDKSUD1, look);
  if (look[CPY_MODE] != 1) CloseCopy(lid, seqno);
}

// The shadow's databank row by the shadow's name, and the row of the
// databank it copies (the row of its logical id that is no shadow's). 0,
// kShadowNotFound, or a dictionary error.
int32_t FindShadow(int32_t* base, int32_t usr, const std::string& name, DDDatabankFileRow* shadow,
                   DDDatabankRow* databank) {
  int32_t pb[2] = {3, usr};
  DDCurDatabankFile(base, pb, name.data(), Len(name), shadow);
  if (pb[0] < 0) return pb[0];
  if (pb[0] != 0 || shadow->type != kShadowKind) return kShadowNotFound;
  int32_t c[2] = {3, usr};
  for (;;) {
    DDCurDatabank(base, c, 0, nullptr, 0, databank);
    if (c[0] == 1) return kShadowNotFound;
    if (c[0] != 0) return c[0];
    if (databank->logical_id == shadow->logical_id && databank->type != kShadowKind) return 0;
    c[0] = 0;
  }
}

// Whether the current ident of `usr` holds the SHADOW system privilege:
// 1, 0, or a dictionary error.
int32_t HoldsShadowPrivilege(int32_t* base, int32_t usr) {
  const std::string ident = DDCurrentIdent(base, usr);
  return DDHoldsSystemPrivilege(base, usr, kPrivilegeShadow, ident.data(), Len(ident));
}

}  // namespace

void DDCreShadow(int32_t* base, int32_t* pb, const char* shadow_name, int32_t shadow_length,
                 const char* databank_name, int32_t databank_length, const char* file_bytes,
                 int32_t file_length) {
  const int32_t usr = pb[1];
  auto answer = [&](int32_t status) { pb[0] = status; };
  if (Wd(base, usr, USR_DDUCOM) == 0) return answer(ERR_USER_NO_DICTIONARY_WORK);
  if (shadow_length < 1 || shadow_length > kSqlMaxNameBytes || databank_length < 1 ||
      databank_length > kSqlMaxNameBytes || file_length < 0)
    return answer(ERR_INVALID_PARAMETER_VALUE);
  const std::string shadow(shadow_name, static_cast<size_t>(shadow_length));
  const std::string file(file_bytes, static_cast<size_t>(file_length));
  const std::string creator = DDCurrentIdent(base, usr);
  const int32_t held =
      DDHoldsSystemPrivilege(base, usr, kPrivilegeShadow, creator.data(), Len(creator));
  if (held < 0) return answer(held);
  if (held == 0) return answer(kShadowNoPrivilege);
  {
    // A databank or a shadow of the name (both are databank rows by name).
    int32_t c[2] = {0, usr}, existing = 0, option = 0;
    DDGetDatabankOpt(base, c, shadow.data(), Len(shadow), &existing, &option);
    if (c[0] == 0) return answer(kShadowNameInUse);
    if (c[0] < 0) return answer(c[0]);
  }
  DDDatabankRow databank{};
  int32_t c[2] = {1, usr};
  DDCurDatabank(base, c, 0, databank_name, databank_length, &databank);
  if (c[0] < 0) return answer(c[0]);
  if (c[0] > 0 || databank.type == kShadowKind) return answer(kShadowNoDatabank);
  const int32_t lid = databank.logical_id;
  // The system's own databanks are in use as long as the server runs.
  if (lid <= 4) return answer(ERR_DATABANK_LOCKED_OTHER_ZAVOR);
  if (databank.option != kOptionLog && databank.option != kOptionTrans)
    return answer(kShadowDatabankWithoutLog);
  if (DatabankFileRefused(file) != 0) return answer(ERR_DATABANK_SYNTAX_ERROR_FILENAME);
  if (DatabankUsedBySession(base, usr, lid)) return answer(ERR_IN_OWN_TRANSACTION);
  int32_t seqno = 0, id = 0;
  if (int32_t st = NextSequence(base, usr, lid, &seqno); st != 0) return answer(st);
  if (int32_t st = NewKernelIds(base, usr, 1, &id); st != 0) return answer(st);
  c[0] = 0;
  // Its own name as its second name: the name its file is made under and
  // the one SET SHADOW finds it by.
  DDInsShadow(base, c, id, lid, shadow.data(), Len(shadow), shadow.data(), Len(shadow), file.data(),
              Len(file), databank.option, seqno);
  if (c[0] != 0) return answer(c[0] == 2 ? kShadowNameInUse : c[0]);
  DdlInsObject(base, c, id, kObjectShadow, creator, shadow);
  if (c[0] != 0) return answer(c[0] == 2 ? kShadowNameInUse : c[0]);
  DDInsBaseLink(base, c, id, databank.id);
  if (c[0] != 0) return answer(c[0] == 2 ? kShadowNameInUse : c[0]);
  DDUpdChangeTime(base, c, databank.id);
  if (c[0] < 0) return answer(c[0]);
  // The file last: the databank held alone until the work ends, its new
  // copy closed and the file removed should the work not commit.
  if (int32_t st = HoldDatabankAlone(base, databank); st != 0) return answer(st);
  auto made = std::make_shared<bool>(false);
  OnDefinitionRollback(usr, [base, lid, seqno, file, made] {
    if (*made) {
      CloseCopy(lid, seqno);
      mdr_remove_file(file);
    }
    LetDatabankGo(base, lid);
  });
  OnDefinitionCommit(usr, [base, lid] { LetDatabankGo(base, lid); });
  if (MakeShadowFile(base, usr, databank, seqno, shadow, file, made.get()) != 0)
    return answer(kShadowFileFailed);
  answer(0);
}

void ExecuteCreateShadow(SqlCompileCtx* ctx, int32_t node) {
  ddl::TreeReader tree(ctx, "QRT: qqrtex");
  const int32_t* n = tree.Record(node, SHN_FILE + 1);
  const std::string shadow(tree.Text(tree.Record(n[SHN_NAME], NPT_QUALIFIER + 1)[NPT_NAME]));
  const std::string databank(tree.Text(tree.Record(n[SHN_DATABANK], NPT_QUALIFIER + 1)[NPT_NAME]));
  std::string file(tree.Counted(n[SHN_FILE]));
  while (!file.empty() && file.back() == ' ') file.pop_back();
  RunDefinition(
      ctx, node,
      [&] {
        int32_t pb[2] = {0, ctx->session};
        DDCreShadow(DefinitionBase(), pb, shadow.data(), Len(shadow), databank.data(),
                    Len(databank), file.data(), Len(file));
        return pb[0];
      },
      [&](int32_t status) {
        switch (status) {
          case kShadowNameInUse:
            DefinitionError(ctx, n[SHN_NAME], ERR_SHADOW_EXISTS, ParamItem('J', shadow));
            return true;
          case kShadowNoPrivilege:
            DefinitionError(ctx, 0, ERR_PRIVILEGE_NOT_HELD, qrprvpar(ctx, "SHADOW", shadow));
            return true;
          case kShadowNoDatabank:
            DefinitionError(ctx, node, ERR_DATABANK_DOES_NOT_EXIST, ParamItem('J', databank));
            return true;
          case kShadowDatabankWithoutLog:
            DefinitionError(ctx, node, ERR_DATABANK_WITHOUT_LOG, ParamItem('J', databank));
            return true;
          case kShadowFileFailed:
            DefinitionError(ctx, node, ERR_SHADOW_FILE_REFUSED, "");
            return true;
        }
        return false;
      },
      [&](int32_t status) {
        if (status == ERR_USER_NO_DICTIONARY_WORK) return false;
        DefinitionError(ctx, 0, status, ParamItems({ParamItem('J', shadow), ParamItem('K', file)}));
        return true;
      });
}

int32_t DropShadowNamed(int32_t* base, int32_t usr, const std::string& name) {
  const int32_t holds = HoldsShadowPrivilege(base, usr);
  if (holds < 0) return holds;
  if (holds == 0) return kShadowNoPrivilege;
  // The databank the shadow copies, held alone while the work runs: the
  // hold closes every kernel file of it and opens its own again, so the
  // shadow's is closed; it is opened again from the rows should the drop
  // not commit.
  DDDatabankFileRow row{};
  DDDatabankRow databank{};
  if (const int32_t st = FindShadow(base, usr, name, &row, &databank); st != 0) return st;
  const int32_t lid = databank.logical_id;
  if (DatabankUsedBySession(base, usr, lid)) return ERR_DATABANK_LOCKED_OTHER_ZAVOR;
  int32_t del[2] = {0, usr};
  DDDelDatabank(base, del, row.id, 0, nullptr, 0);
  if (del[0] != 0) return del[0] == 1 ? kShadowNotFound : del[0];
  int32_t stamp[2] = {0, usr};
  DDUpdChangeTime(base, stamp, databank.id);
  if (stamp[0] < 0) return stamp[0];
  if (int32_t st = HoldDatabankAlone(base, databank); st != 0) return st;
  const std::string file(row.file, static_cast<size_t>(std::clamp(row.file_length, 0, 256)));
  OnDefinitionRollback(usr, [base, lid] { LetDatabankGo(base, lid); });
  // The hold opened the databank again by the rows the drop had not yet
  // committed, its copy among them: the copy is closed for good before its
  // file goes. Left open, the kernel went on writing a removed file, and
  // the next shadow of the databank, given the copy's sequence number,
  // was taken for it: made without a file, and reported made.
  OnDefinitionCommit(usr, [base, lid, seqno = row.number, file] {
    CloseCopyIfOpen(lid, seqno);
    mdr_remove_file(file);
    LetDatabankGo(base, lid);
  });
  return 0;
}

namespace {

// Node words of the shadow alteration (kind 13): the shadow's name part,
// the counted text of the mode, the file's counted text (0 none), the
// pages' counted text (0 none).
constexpr int32_t SHA_NAME = 3, SHA_MODE = 4, SHA_FILE = 5, SHA_PAGES = 6;

// The shadow's file moved to `to`: the databank held alone (which closes
// every copy's file in the kernel), the shadow's row named anew, then the
// file renamed as the databank kernel names files; should the work not
// commit, the file goes back and the next use opens the copy by the old
// row. 0 or the status.
int32_t MoveShadowFile(int32_t* base, int32_t usr, const DDDatabankFileRow& shadow,
                       const DDDatabankRow& databank, const std::string& to) {
  const std::string from(shadow.file, static_cast<size_t>(std::clamp(shadow.file_length, 0, 256)));
  if (DatabankFileRefused(to) != 0) return ERR_DATABANK_SYNTAX_ERROR_FILENAME;
  int32_t u[2] = {0, usr};
  DDUpdDatabankFileName(base, u, shadow.id, shadow.number, to.data(), Len(to));
  if (u[0] != 0) return u[0] == 1 ? kShadowNotFound : u[0];
  const int32_t lid = databank.logical_id, seqno = shadow.number;
  if (const int32_t st = HoldDatabankAlone(base, databank); st != 0) return st;
  CloseCopyIfOpen(lid, seqno);
  auto moved = std::make_shared<bool>(false);
  OnDefinitionRollback(usr, [base, lid, seqno, from, to, moved] {
    if (*moved) {
      CloseCopyIfOpen(lid, seqno);
      mdr_rename_file(to, from);
    }
    LetDatabankGo(base, lid);
  });
  OnDefinitionCommit(usr, [base, lid] { LetDatabankGo(base, lid); });
  if (mdr_rename_file(from, to) != 0) return ERR_DATABANK_SYNTAX_ERROR_FILENAME;
  *moved = true;
  return 0;
}

// The databank's own file made again from its shadow, unit by unit: the
// databank held alone, the shadow's copy opened beside its own file and
// copied into it. The copy is the databank's own content (the kernel keeps
// both written), so the work's end, commit or not, leaves both alike. 0 or
// the status.
int32_t ShadowToMaster(int32_t* base, int32_t usr, const DDDatabankFileRow& shadow,
                       const DDDatabankRow& databank) {
  const int32_t lid = databank.logical_id;
  if (const int32_t st = HoldDatabankAlone(base, databank); st != 0) return st;
  OnDefinitionRollback(usr, [base, lid] { LetDatabankGo(base, lid); });
  OnDefinitionCommit(usr, [base, lid] { LetDatabankGo(base, lid); });
  std::array<int32_t, ODF_WORDS> rq{};
  rq[ODF_MODE] = 1;
  rq[ODF_LID] = lid;
  rq[ODF_SEQNO] = shadow.number;
  rq[ODF_TYPE] = kCopyType;
  PutPadded(rq.data() + ODF_NAME, NameOf(databank.name, databank.name_length), kSqlMaxNameBytes);
  // The name the copy's file was made under: the shadow's own (a shadow
  // made before its row kept it as second name holds its creator there).
  PutPadded(rq.data() + ODF_KERNEL_NAME, NameOf(shadow.name, shadow.name_length), kSqlMaxNameBytes);
  PutPadded(rq.data() + ODF_FILE,
            std::string(shadow.file, static_cast<size_t>(std::clamp(shadow.file_length, 0, 256))),
            kDatabankFileBytes);
  DSOpenSesDb(base, rq.data());
  if (rq[ODF_MODE] != 0) return rq[ODF_MODE];
  int32_t copy[DBR_WORDS] = {0, usr, lid, shadow.number};
  DSCopyToFirstFile(base, copy);
  return copy[DBR_STATUS];
}

// The shadow's file grown by `pages` in the databank kernel, its databank
// open by its rows (the server's hold) and the shadow's copy online. 0 or
// the status.
int32_t GrowShadow(int32_t* base, const DDDatabankFileRow& shadow, int32_t pages) {
  if (pages < 1) return ERR_INVALID_PARAMETER_VALUE;
  int32_t dcb = 0;
  if (const int32_t st = DSHoldDatabank(base, shadow.logical_id, &dcb); st != 0) return st;
  int32_t look[CPY_WORDS] = {-1, 0, shadow.logical_id, shadow.number};
  DKEXE1(kDKSUD1, look);
  if (look[CPY_MODE] < 0) return look[CPY_MODE] + ERR_DATABANK_KERNEL_BASE;
  if (look[CPY_MODE] != 0) return ERR_SHADOW_OFFLINE;
  int32_t state[CPY_WORDS] = {0, 0, shadow.logical_id, shadow.number};
  DKEXE1(kDKGDS1, state);
  if (state[CPY_MODE] < 0) return state[CPY_MODE] + ERR_DATABANK_KERNEL_BASE;
  const int32_t rc = DKGrowDatabank(state[CPY_ENTRY], pages);
  return rc < 0 ? rc + ERR_DATABANK_KERNEL_BASE : 0;
}

}  // namespace

void DDAltShadow(int32_t* base, int32_t* pb, const char* name, int32_t name_length, int32_t mode,
                 const char* file, int32_t file_length, int32_t pages) {
  const int32_t usr = pb[1];
  auto answer = [&](int32_t status) { pb[0] = status; };
  if (Wd(base, usr, USR_DDUCOM) == 0) return answer(ERR_USER_NO_DICTIONARY_WORK);
  if (mode < kAlterShadowFile || mode > kAlterShadowPages) return answer(ERR_NO_PRIVILEGE_KIND);
  if (name_length < 1 || name_length > kSqlMaxNameBytes || file_length < 0)
    return answer(ERR_INVALID_PARAMETER_VALUE);
  const int32_t holds = HoldsShadowPrivilege(base, usr);
  if (holds < 0) return answer(holds);
  if (holds == 0) return answer(kShadowNoPrivilege);
  DDDatabankFileRow shadow{};
  DDDatabankRow databank{};
  const std::string named(name, static_cast<size_t>(name_length));
  if (const int32_t st = FindShadow(base, usr, named, &shadow, &databank); st != 0)
    return answer(st);
  const int32_t lid = databank.logical_id;
  if (shadow.second_flag != 0 || databank.offline == 1) {
    Wd(base, usr, USR_RVEC_RCODE) = ERR_SHADOW_OFFLINE;
    Wd(base, usr, USR_RVEC_LID) = lid;
    return answer(ERR_SHADOW_OFFLINE);
  }
  if (mode == kAlterShadowPages) return answer(GrowShadow(base, shadow, pages));
  if (DatabankUsedBySession(base, usr, lid)) return answer(ERR_DATABANK_LOCKED_OTHER_ZAVOR);
  if (mode == kAlterShadowFile) {
    const std::string to(file, static_cast<size_t>(file_length));
    return answer(MoveShadowFile(base, usr, shadow, databank, to));
  }
  answer(ShadowToMaster(base, usr, shadow, databank));
}

void ExecuteAlterShadow(SqlCompileCtx* ctx, int32_t node) {
  ddl::TreeReader tree(ctx, "QRT: qqrtex");
  const int32_t* n = tree.Record(node, SHA_PAGES + 1);
  const std::string shadow(tree.Text(tree.Record(n[SHA_NAME], NPT_QUALIFIER + 1)[NPT_NAME]));
  const int32_t mode = PageCount(tree.Counted(n[SHA_MODE]));
  std::string file(n[SHA_FILE] == 0 ? std::string_view() : tree.Counted(n[SHA_FILE]));
  while (!file.empty() && file.back() == ' ') file.pop_back();
  const int32_t pages = n[SHA_PAGES] == 0 ? 0 : PageCount(tree.Counted(n[SHA_PAGES]));
  RunDefinition(
      ctx, node,
      [&] {
        int32_t pb[2] = {0, ctx->session};
        DDAltShadow(DefinitionBase(), pb, shadow.data(), Len(shadow), mode, file.data(), Len(file),
                    pages);
        return pb[0];
      },
      [&](int32_t status) {
        switch (status) {
          case kShadowNotFound:
            DefinitionError(ctx, n[SHA_NAME], ERR_UTILITY_NO_SUCH_SHADOW, ParamItem('J', shadow));
            return true;
          case kShadowNoPrivilege:
            DefinitionError(ctx, 0, ERR_PRIVILEGE_NOT_HELD, qrprvpar(ctx, "SHADOW", shadow));
            return true;
        }
        return false;
      },
      [&](int32_t status) {
        if (status == ERR_USER_NO_DICTIONARY_WORK || status == ERR_NO_PRIVILEGE_KIND) return false;
        DefinitionError(ctx, 0, status, ParamItems({ParamItem('J', shadow), ParamItem('K', file)}));
        return true;
      });
}
