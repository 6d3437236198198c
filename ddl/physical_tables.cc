// Kernel tables of new definitions (physical_tables.h), made by the
// databank kernel's create in the databank the kernel core holds open for
// the session, the reference given back after each request.
#include "ddl/physical_tables.h"

#include "dk/request.h"
#include "dk/table_entries.h"
#include "dk/table_open.h"
#include "kernel/control_blocks.h"
#include "kernel/databank_control.h"
#include "kernel/system_block.h"
#include "request/databank_requests.h"

namespace {

constexpr int32_t kKernelBias = 16140;  // a databank kernel status r is r - 16140
constexpr int32_t kDropOnClose = -22;

int32_t Kernel(int32_t r) {
  return r < 0 ? r - kKernelBias : 0;
}

// Databank `lid` opened for the session (the databank kernel's table
// requests name it by its logical id); the id, or 0 with the failure in
// *status.
int32_t OpenDatabank(int32_t* base, int32_t usr, int32_t lid, int32_t* status) {
  int32_t open[5] = {3, usr, lid, 0, -1};
  DSOpenDbReq(base, open);
  *status = open[0];
  return *status == 0 ? lid : 0;
}

void ReleaseDatabank(int32_t* base, int32_t usr, int32_t lid) {
  int32_t close[4] = {0, usr, lid, -1};
  DSCloseDbReq(base, close);
}

}  // namespace

int32_t CreateKernelTable(int32_t* base, int32_t usr, int32_t lid, int32_t tbl, int32_t kind,
                          int32_t key_length, int32_t record_length) {
  int32_t status = 0;
  const int32_t did = OpenDatabank(base, usr, lid, &status);
  if (did != 0) {
    int32_t b[CRT_WORDS] = {};
    b[RQ_DID] = did;
    b[RQ_TYPE] = 10 * kind;
    b[RQ_TBL] = tbl;
    b[RQ_KEY_LENGTH] = key_length;
    b[RQ_RECORD_LENGTH] = record_length;
    DKCRT1(b);
    status = Kernel(b[RQ_STATUS]);
    if (status == 0) {
      int32_t close[CRT_WORDS] = {};
      close[RQ_TABLE] = b[RQ_TABLE];
      close[RQ_TBL] = tbl;
      DKCLT1(close);
      status = Kernel(close[RQ_STATUS]);
    }
  }
  ReleaseDatabank(base, usr, lid);
  return status;
}

int32_t DropKernelTable(int32_t* base, int32_t usr, int32_t lid, int32_t tbl, int32_t key_length,
                        int32_t record_length) {
  int32_t status = 0;
  const int32_t did = OpenDatabank(base, usr, lid, &status);
  if (did != 0) {
    int32_t b[CRT_WORDS] = {};
    b[RQ_STATUS] = 3;
    b[RQ_DID] = did;
    b[OPT_KIND] = kOpenAnyKind;
    b[RQ_TBL] = tbl;
    b[RQ_KEY_LENGTH] = key_length;
    b[RQ_RECORD_LENGTH] = record_length;
    DKOPT1(b);
    status = Kernel(b[RQ_STATUS]);
    if (status == 0) {
      int32_t close[CRT_WORDS] = {};
      close[RQ_STATUS] = kDropOnClose;
      close[RQ_TABLE] = b[RQ_TABLE];
      close[RQ_TBL] = tbl;
      DKCLT1(close);
      status = Kernel(close[RQ_STATUS]);
    }
  }
  ReleaseDatabank(base, usr, lid);
  return status;
}
