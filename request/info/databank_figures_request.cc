// DSDbFigures, DSDbFiguresReq and DSStmReq61 (see
// databank_figures_request.h).
#include "request/info/databank_figures_request.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "kernel/catalog_queries.h"
#include "kernel/control_blocks.h"
#include "kernel/databank_control.h"
#include "kernel/databank_figures.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"

namespace {

// Code 61 carries an 18-byte databank name; DSStmReq61 pads it to the 128 bytes DSDbFigures
// expects.
constexpr int32_t kShortNameBytes = 18;

// Writes the status into the session's result code only when the session block lies inside
// storage, then hands it back so a caller can return it in one statement.
int32_t FigureRequestFail(int32_t* base, int32_t usr, int32_t status) {
  if (InStorage(base, usr, USR_WORDS)) Wd(base, usr, USR_RVEC_RCODE) = status;
  return status;
}

}  // namespace

int32_t DSDbFigures(int32_t* base, int32_t usr, const uint8_t* name, int32_t* first,
                    int32_t* second) {
  // Both areas are cleared before any check, so every early return leaves them zero.
  std::fill(first, first + FIGURES_WORDS, 0);
  std::fill(second, second + FIGURES_WORDS, 0);
  const int32_t sys = KernelSys(base);
  if (sys == 0 || Wd(base, sys, SYS_DCB_LIST) == 0 || !InStorage(base, CurrentThread(), THR_WORDS))
    return ERR_THREAD_NO_WORK_AREA;
  uint8_t upper[kSqlMaxNameBytes];
  for (int32_t k = 0; k < kSqlMaxNameBytes; ++k)
    upper[k] = static_cast<uint8_t>(std::toupper(name[k]));
  int32_t lid = 0;
  int32_t rc = DSDatabankByName(base, usr, upper, &lid);
  // If the catalog lacks the name, the open databanks are searched; if that also fails, the
  // catalog's status is recorded and returned.
  if (rc == ERR_DATABANK_DOES_NOT_EXIST) {
    // A databank open under a name the catalog does not hold (yet).
    int32_t did = 0;
    if (DSOpenDatabankByName(base, upper, &did, &lid) != 0) return FigureRequestFail(base, usr, rc);
    rc = 0;
  }
  if (rc != 0) return rc;
  int32_t open[OPD_WORDS] = {3, lid};
  DSCallCentral(base, open);
  // A negative open status is passed on; a positive one becomes block not found.
  if (open[OPD_KIND] != 0)
    return FigureRequestFail(base, usr,
                             open[OPD_KIND] < 0 ? open[OPD_KIND] : ERR_DATABANK_BLOCK_NOT_FOUND);
  // The databank kernel knows the databank by its logical id.
  int32_t info[4] = {0, usr, lid, -1};
  DSGetDbSizes(base, info, first);
  int32_t close[CLS_WORDS] = {0, lid, -1};
  // The control block opened above is closed before the status is returned; `second` is never
  // written after being cleared.
  DSCloseDcb(base, close);
  return info[DBINFO_STATUS];
}

void DSDbFiguresReq(int32_t* base, int32_t usr, int32_t* block) {
  auto w = [block](int32_t k) -> int32_t& { return block[k - 1]; };
  uint8_t name[kSqlMaxNameBytes];
  std::memcpy(name, &w(5), kSqlMaxNameBytes);
  w(3) = DSDbFigures(base, usr, name, &w(37), &w(53));
}

void DSStmReq61(int32_t* base, int32_t usr, int32_t* block) {
  auto w = [block](int32_t k) -> int32_t& { return block[k - 1]; };
  uint8_t name[kSqlMaxNameBytes];
  std::memset(name, ' ', kSqlMaxNameBytes);
  // The name is blank-filled first, so the 18 bytes copied from word 5 end up blank padded to 128.
  std::memcpy(name, &w(5), kShortNameBytes);
  w(3) = DSDbFigures(base, usr, name, &w(10), &w(26));
}
