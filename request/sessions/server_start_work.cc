// DSStartBgWork: the kernel's answer to the server process's start.
#include "request/sessions/server_start_work.h"

#include "dk/control_area.h"

// The check receives counts with slot 0 left 0, and its CNT_SIZE slot is read after the call. The
// thread list passes the request, background and I/O thread counts and the user count, with a
// fifth entry of 0.
void DSStartBgWork(int32_t* status, int32_t* record, int32_t sizes[2]) {
  int32_t counts[4] = {0, record[BGW_ACTTRANS], record[BGW_DATABANKS], record[BGW_TABLES]};
  const int32_t pages[3] = {record[BGW_PAGES_2K], record[BGW_PAGES_16K], record[BGW_PAGES_64K]};
  const int32_t threads[5] = {record[BGW_REQUEST_THREADS], record[BGW_BACKGROUND_THREADS],
                              record[BGW_IO_THREADS], record[BGW_USERS], 0};
  int32_t rc = 0;
  DKCheckParams(&rc, counts, pages, threads);
  record[BGW_STATUS] = rc;
  *status = rc;
  // Any nonzero rc makes both sizes 0, so the server gets no control area or storage size from a
  // refused check.
  sizes[BGW_SIZE_CONTROL_AREA] = rc == 0 ? counts[CNT_SIZE] : 0;
  sizes[BGW_SIZE_WORD_STORAGE] = rc == 0 ? record[BGW_SQLPOOL_WORDS] : 0;
}
