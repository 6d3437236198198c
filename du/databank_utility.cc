// The service table of the databank utilities and the steps they share (see
// databank_utility_internal.h).
#include <algorithm>
#include <atomic>
#include <cstring>

#include "du/databank_backup.h"
#include "du/databank_utility_internal.h"
#include "du/transactions.h"
#include "kernel/error_report.h"
#include "platform/datetime.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"

namespace du::dbu {

namespace {
// Null until DUInstallUtilityServices stores a table; every lookup reads it atomically.
std::atomic<const DUUtilityServices*> g_services{nullptr};
}  // namespace

// The acquire load pairs with the installer's acq_rel exchange, so a table's entries written
// before installation are seen here.
const DUUtilityServices* Services() {
  return g_services.load(std::memory_order_acquire);
}

// Reports the missing service by name, with error severity, and hands back
// ERR_INVALID_SYSTEM_IDENTIFIER for the caller to return.
int32_t Absent(const char* name) {
  DSErrRep(name, static_cast<int32_t>(std::strlen(name)), ERR_INVALID_SYSTEM_IDENTIFIER, SEV_ERROR);
  return ERR_INVALID_SYSTEM_IDENTIFIER;
}

// Every word is zero except words 0 to 2: the kind or mode, the user and the databank id.
RequestBlock NewRequest(int32_t word0, int32_t usr, int32_t id) {
  RequestBlock b{};
  b[0] = word0;
  b[1] = usr;
  b[2] = id;
  return b;
}

// UTL_FURTHER is always -1. The DCB word is copied out whenever dcb is non-null, even when the
// request fails.
int32_t OpenRequest(int32_t* base, int32_t kind, int32_t usr, int32_t id, int32_t number,
                    int32_t* dcb) {
  RequestBlock b = NewRequest(kind, usr, id);
  b[UTL_NUMBER] = number;
  b[UTL_FURTHER] = -1;
  const int32_t r = Request(base, &DUUtilityServices::open_databank, "DSOpenDbReq", b.data());
  if (dcb) *dcb = b[UTL_DCB];
  return r;
}

// `last` fills UTL_CLOSE_WORD; callers pass -1, a file number or a file handle.
int32_t CloseRequest(int32_t* base, int32_t mode, int32_t usr, int32_t id, int32_t last) {
  RequestBlock b = NewRequest(mode, usr, id);
  b[UTL_CLOSE_WORD] = last;
  return Request(base, &DUUtilityServices::close_databank, "DSCloseDbReq", b.data());
}

// With tolerate_open, ERR_BACKUP_MODE_ALREADY from DSBTR3 counts as success.
int32_t Begin(int32_t* base, int32_t usr, bool tolerate_open) {
  int32_t pb[2] = {1, usr};
  DSBTR3(base, pb);
  return tolerate_open && pb[0] == ERR_BACKUP_MODE_ALREADY ? 0 : pb[0];
}

// Word 0 is 1 to roll back and 0 to commit.
int32_t End(int32_t* base, int32_t usr, bool rollback) {
  RequestBlock b = NewRequest(rollback ? 1 : 0, usr, 0);
  return Request(base, &DUUtilityServices::end_transaction, "DSTransEndReq", b.data());
}

// An open request of kind 5 for databank 3, with no number and no further word set.
int32_t SystemLookup(int32_t* base, int32_t usr) {
  RequestBlock b = NewRequest(5, usr, 3);
  return Request(base, &DUUtilityServices::open_databank, "DSOpenDbReq", b.data());
}

// Each name is space-padded into its fixed field, and text beyond the field is cut off. The handle
// is written back whatever the request returns.
int32_t OpenFile(int32_t* base, int32_t usr, int32_t kind, int32_t id, int32_t seqno, int32_t type,
                 int32_t size, const char* logical, int32_t logical_length, const char* second,
                 int32_t second_length, const char* file, int32_t file_length, int32_t* handle) {
  RequestBlock b = NewRequest(kind, usr, id);
  b[UTL_SEQNO] = seqno;
  b[UTL_TYPE] = type;
  b[UTL_SIZE] = size;
  PadText(BlockBytes(b, UTL_LOGICAL_NAME), kSqlMaxNameBytes, logical, logical_length);
  PadText(BlockBytes(b, UTL_SECOND_NAME), kSqlMaxNameBytes, second, second_length);
  PadText(BlockBytes(b, UTL_FILE_NAME), DBU_FILE_MAX, file, file_length);
  const int32_t r = Request(base, &DUUtilityServices::open_file, "DSOpenDbFile", b.data());
  *handle = b[UTL_HANDLE];
  return r;
}

// The system block is checked first; ducom is set only when a system block exists.
int32_t SystemAndWork(int32_t* base, int32_t usr, int32_t* sys, int32_t* ducom) {
  *sys = du::SystemBlock(base);
  if (*sys == 0) return ERR_INVALID_SYSTEM_IDENTIFIER;
  *ducom = WorkBlock(base, usr);
  return *ducom == 0 ? ERR_USER_NO_DICTIONARY_WORK : 0;
}

int32_t NewCursor(int32_t* base, int32_t usr, int32_t status) {
  RequestBlock b = NewRequest(status, usr, 0);
  return Request(base, &DUUtilityServices::new_cursor, "DSNewCursor", b.data());
}

// In simulation mode, the user block's 16 stored bytes are returned. Otherwise DSTimestampAdd is
// given a zero offset on a blank input.
void CurrentTimestamp(int32_t* base, int32_t usr, char out[16]) {
  if (W(base, usr + USR_SIMULATION_MODE) != 0) {
    std::memcpy(out, &W(base, usr + USR_SIMULATION_TIME), 16);
    return;
  }
  char in[16];
  std::memset(in, ' ', sizeof in);
  DSTimestampAdd(out, 0, in);
}

// A null text or a length of 0 or less gives a field of spaces, and a long text is cut at `size`.
// The count copied is returned; for example, size 8 and length 12 return 8.
int32_t PadText(char* out, int32_t size, const char* text, int32_t length) {
  const int32_t n = text ? std::clamp(length, 0, size) : 0;
  std::memset(out, ' ', size);
  if (n > 0) std::memcpy(out, text, n);
  return n;
}

// Both names are padded before comparing, so trailing spaces do not matter: "AB" with length 2
// equals "AB  " with length 4.
bool SameName(const char* a, int32_t a_length, const char* b, int32_t b_length, int32_t size) {
  char pa[DBU_FILE_MAX], pb[DBU_FILE_MAX];
  size = std::clamp(size, 0, DBU_FILE_MAX);
  PadText(pa, size, a, a_length);
  PadText(pb, size, b, b_length);
  return std::memcmp(pa, pb, size) == 0;
}

// Reads the field under the system block's SYS_S lock.
int32_t SysRead(int32_t* base, int32_t sys, int32_t field) {
  du::Take(base, sys + SYS_S);
  const int32_t v = W(base, sys + field);
  du::Give(base, sys + SYS_S);
  return v;
}

void SysWrite(int32_t* base, int32_t sys, int32_t field, int32_t value) {
  du::Take(base, sys + SYS_S);
  W(base, sys + field) = value;
  du::Give(base, sys + SYS_S);
}

// Answers 0 when the user's padded name equals the padded creator, or when the backup privilege
// check returns 1 or more. Otherwise, a failed check included, it answers 2.
int32_t CreatorCheck(int32_t* base, int32_t usr, const DUDatabankRow& row) {
  auto user = Service(&DUUtilityServices::work_user, "DDUCOM user");
  if (!user) return ERR_INVALID_SYSTEM_IDENTIFIER;
  char name[kSqlMaxNameBytes];
  const int32_t length = std::clamp(user(base, usr, name), 0, kSqlMaxNameBytes);
  char creator[kSqlMaxNameBytes];
  PadName(creator, row.creator, row.creator_length);
  if (std::memcmp(name, creator, kSqlMaxNameBytes) == 0) return 0;
  const int32_t r = Dictionary(base, usr, 0, &DUUtilityServices::check_privilege, "DDChkPrivilege",
                               OFF_PRIVILEGE_BACKUP, 0, static_cast<const char*>(name), length);
  return r < 1 ? 2 : 0;
}

// Pushes the new entry at the head of the chain, so a walk sees entries newest first. Returns 0
// when no block is available; callers turn that into ERR_SQLPOOL_EXHAUSTED.
int32_t AddEntry(int32_t* base, int32_t ducom, int32_t id, int32_t number, const char* second,
                 int32_t second_length, const char* name, int32_t name_length) {
  const int32_t e = du::NewBlock(base, DBU_BYTES);
  if (e == 0) return 0;
  W(base, e + DBU_ID) = id;
  W(base, e + DBU_NUMBER) = number;
  W(base, e + DBU_SECOND_LENGTH) = PadName(Bytes(base, e + DBU_SECOND_NAME), second, second_length);
  W(base, e + DBU_NAME_LENGTH) = PadName(Bytes(base, e + DBU_NAME), name, name_length);
  W(base, e + DBU_NEXT) = W(base, ducom + DDUCOM_DBU_CHAIN);
  W(base, ducom + DDUCOM_DBU_CHAIN) = e;
  return e;
}

// The next link is read before each block is freed, and the head is reset so the chain can be
// filled again.
void FreeChain(int32_t* base, int32_t ducom) {
  for (int32_t e = W(base, ducom + DDUCOM_DBU_CHAIN); e != 0;) {
    const int32_t next = W(base, e + DBU_NEXT);
    du::FreeBlock(base, e);
    e = next;
  }
  W(base, ducom + DDUCOM_DBU_CHAIN) = 0;
}

// A user of 0 or below has no work block.
int32_t WorkBlock(int32_t* base, int32_t usr) {
  return usr > 0 ? W(base, usr + USR_DDUCOM) : 0;
}

int32_t MarkOffline(int32_t* base, int32_t usr, int32_t id, bool offline) {
  return Dictionary(base, usr, 0, &DUUtilityServices::upd_databank, "DDUpdDatabank", id, offline);
}

}  // namespace du::dbu

// Hands back the table that was installed before, null the first time.
const DUUtilityServices* DUInstallUtilityServices(const DUUtilityServices* services) {
  return du::dbu::g_services.exchange(services, std::memory_order_acq_rel);
}

// Fills three entries with this library's own functions. The record_files entry passes no
// incremental or file name, each with length -1.
void DUUtilityOwnEntries(DUUtilityServices* services) {
  services->apply_mode = DSBkpApplyMode;
  services->refresh_files = DSBkpRefreshFiles;
  services->record_files = [](int32_t* base, int32_t* pb, const char timestamp[16]) {
    DSBkpRecordFiles(base, pb, timestamp, nullptr, -1, nullptr, -1);
  };
}
