// Dispatch of databank kernel requests by function code. Each code has one
// slot: its routine name index, its dispatcher, its return word and its entry
// routine; a slot whose routine is not part of the kernel yet answers as an
// invalid code does.
#include "dk/request.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "dk/bulk_load.h"
#include "dk/control_area.h"
#include "dk/databank_copies.h"
#include "dk/databank_file.h"
#include "dk/databank_operations.h"
#include "dk/error_log.h"
#include "dk/in_doubt_transactions.h"
#include "dk/index_create.h"
#include "dk/kernel_table.h"
#include "dk/large_object.h"
#include "dk/record_routines.h"
#include "dk/routine_names.h"
#include "dk/set_requests.h"
#include "dk/shadow_copy.h"
#include "dk/table_alter.h"
#include "dk/table_cursor.h"
#include "dk/table_entries.h"
#include "dk/table_open.h"
#include "dk/table_reshape.h"
#include "dk/transaction_cache.h"
#include "dk/transactions.h"

namespace {

void DKEND1(int32_t* block, void*) {
  block[0] = 0;
}
void DKPIN1(int32_t* block, void*) {
  block[0] = 0;
}
void BeginEntry(int32_t* block, void*) {
  DKBEG1(block);
}
void StatisticsEntry(int32_t* block, void*) {
  DKGBS1(block);
}
void CreateDatabankEntry(int32_t* block, void*) {
  DKCRD1(block);
}
void RootPageEntry(int32_t* block, void*) {
  DKROO1(block);
}
// Tables and records.
template <void (*Routine)(int32_t*)>
void TableEntry(int32_t* block, void*) {
  Routine(block);
}
// DKFET1: through DKEXE2 its second argument is a row area for the rest of
// the leaf.
void FetchEntry(int32_t* block, void* rows) {
  DKFET1WithRows(block, static_cast<int32_t*>(rows));
}

// Databank operations.
template <int32_t (*Routine)(int32_t*)>
void DatabankEntry(int32_t* block, void*) {
  Routine(block);
}

struct Slot {
  int8_t dispatcher;   // 1 DKEXE1, 2 DKEXE2, 3 both (1 the usual)
  int8_t return_word;  // 0, 5 or 6
  DKEntryRoutine routine;
};

// Indexed by function code; code 0 is no code.
constexpr Slot kSlots[DKF_MAX_CODE + 1] = {
    {0, 0, nullptr},          // 0
    {1, 0, BeginEntry},       // 1 DKBEG1
    {1, 0, DKEND1},           // 2 DKEND1
    {1, 0, TableEntry<DKACT1>},  // 3 DKACT1
    {1, 0, TableEntry<DKALR1>},  // 4 DKALR1
    {1, 0, DKAFC1Entry},  // 5 DKAFC1
    {1, 0, DKAPS1Entry},  // 6 DKAPS1
    {1, 6, TableEntry<DKBIN1>},  // 7 DKBIN1
    {1, 0, DKBTR1Entry},      // 8 DKBTR1
    {1, 6, DKCCS1Entry},  // 9 DKCCS1
    {1, 5, TableEntry<DKCHK1>},  // 10 DKCHK1
    {1, 6, DKCHT1Entry},  // 11 DKCHT1
    {1, 0, DatabankEntry<DKCLD1>},  // 12 DKCLD1
    {1, 5, TableEntry<DKCLT1>},  // 13 DKCLT1
    {1, 0, DatabankEntry<DKCOP1>},  // 14 DKCOP1
    {1, 0, CreateDatabankEntry},  // 15 DKCRD1
    {1, 5, TableEntry<DKCRT1>},  // 16 DKCRT1
    {1, 0, TableEntry<DKCRX1>},  // 17 DKCRX1
    {1, 0, TableEntry<DKDCT1>},  // 18 DKDCT1
    {1, 0, DKDDS1Entry},  // 19 DKDDS1
    {1, 5, TableEntry<DKDEL1>},  // 20 DKDEL1
    {1, 6, DKDET1Entry},  // 21 DKDET1
    {1, 0, TableEntry<DKDRP1>},  // 22 DKDRP1
    {1, 0, DKDRS1Entry},  // 23 DKDRS1
    {1, 0, TableEntry<DKDRT1>},  // 24 DKDRT1
    {1, 0, DKETR1Entry},      // 25 DKETR1
    {1, 5, TableEntry<DKFEP1>},  // 26 DKFEP1
    {3, 5, FetchEntry},  // 27 DKFET1
    {1, 6, DKFNT1Entry},  // 28 DKFNT1
    {1, 6, DKFPT1Entry},  // 29 DKFPT1
    {1, 6, TableEntry<DKFMS1>},  // 30 DKFMS1
    {1, 0, StatisticsEntry},  // 31 DKGBS1
    {1, 0, DatabankEntry<DKGDS1>},  // 32 DKGDS1
    {1, 5, TableEntry<DKGGK1>},  // 33 DKGGK1
    {1, 0, DKGNS1Entry},  // 34 DKGNS1
    {1, 0, DKGPS1Entry},  // 35 DKGPS1
    {1, 0, TableEntry<DKGTS1>},  // 36 DKGTS1
    {1, 0, TableEntry<DKIND1>},  // 37 DKIND1
    {1, 0, TableEntry<DKINS1>},  // 38 DKINS1
    {1, 6, DKINT1Entry},  // 39 DKINT1
    {1, 6, TableEntry<DKLOA1>},  // 40 DKLOA1
    {1, 0, TableEntry<DKMOT1>},  // 41 DKMOT1
    {1, 6, TableEntry<DKMRG1>},  // 42 DKMRG1
    {1, 0, DatabankEntry<DKOCD1>},  // 43 DKOCD1
    {1, 0, DatabankEntry<DKOPD1>},  // 44 DKOPD1
    {1, 0, TableEntry<DKOPT1>},  // 45 DKOPT1
    {1, 0, TableEntry<DKPFU1>},  // 46 DKPFU1
    {1, 0, DKPIN1},           // 47 DKPIN1
    {1, 0, DKRCM1Entry},  // 48 DKRCM1
    {1, 0, DatabankEntry<DKRED1>},  // 49 DKRED1
    {1, 0, DKROL1Entry},  // 50 DKROL1
    {1, 0, RootPageEntry},    // 51 DKROO1
    {1, 0, DatabankEntry<DKSIZ1>},  // 52 DKSIZ1
    {1, 0, DatabankEntry<DKSUD1>},  // 53 DKSUD1
    {1, 0, DatabankEntry<DKTDB1>},  // 54 DKTDB1
    {1, 0, TableEntry<DKUPD1>},  // 55 DKUPD1
    {1, 0, TableEntry<DKRCX1>},  // 56 DKRCX1
    {2, 0, DKEPT1},           // 57 DKEPT1
    {2, 0, DKALO1},  // 58 DKALO1
    {2, 0, DKPLO1},  // 59 DKPLO1
    {2, 0, DKGLO1},  // 60 DKGLO1
    {2, 0, DKFLO1},  // 61 DKFLO1
    {2, 0, DKFLX1},  // 62 DKFLX1
    {1, 0, DKMHT1Entry},      // 63 DKMHT1
    {1, 6, DKULD1Entry},  // 64 DKULD1
    {2, 0, DKCPL1},  // 65 DKCPL1
    {2, 5, DKCLO1},  // 66 DKCLO1
};

// The codes other layers ask by name sit where their routines are.
static_assert(kSlots[DKF_EPT1].routine == DKEPT1 && kSlots[DKF_EPT1].dispatcher == 2);
static_assert(kSlots[DKF_MHT1].routine == DKMHT1Entry && kSlots[DKF_MHT1].dispatcher == 1);

std::atomic<const DKChannelAccess*> channel_access{nullptr};

bool Serves(int32_t code, int32_t dispatcher) {
  if (code < 1 || code > DKF_MAX_CODE) return false;
  const int32_t served = kSlots[code].dispatcher;
  return served == dispatcher || (served == 3 && (dispatcher == 1 || dispatcher == 2));
}

// The cancel test of a request about to be dispatched.
bool Cancelled() {
  const DKChannelAccess* access = channel_access.load(std::memory_order_acquire);
  if (!access || !access->current_channel) return false;
  int32_t channel = access->current_channel();
  if (channel == 0) return false;
  int32_t mode = access->interrupt_mode(channel);
  if (mode == 1) access->count_kernel_request(channel);
  return (mode == 1 || mode == 2) && access->cancel_matches(channel);
}

// An invalid code (or one whose routine is missing): two log records under
// the dispatcher's name and -43 in the return word.
void Refuse(int32_t routine_index, int32_t code, int32_t* block, int32_t word) {
  int32_t value = code;
  DKReportError(routine_index, DK_RC_INCONSISTENT, DK_SEV_ERROR, &value, 0);
  DKReportError(routine_index, DK_RC_BAD_PARAMETER, DK_SEV_ERROR, &value, code);
  if (block) block[word] = DK_RC_BAD_PARAMETER;
}

// Requests inside the kernel: the shutdown releases the control area only
// once none is (a request parked on a databank's wait pair runs on after the
// shutdown has woken it). Each thread that dispatches counts its own
// requests inside, from its outermost dispatch, in a slot of its own, so a
// request writes no word that other threads' requests write too. The
// outermost entry's store and the closed flag are both sequentially
// consistent, so either a request sees the gate closed or the shutdown sees
// its slot counting. Slots are never freed: a thread that ends gives its
// slot to the next thread that needs one.
struct alignas(64) RequestSlot {
  std::atomic<int32_t> inside{0};
  std::atomic<bool> owned{true};
  RequestSlot* next = nullptr;
};
std::atomic<RequestSlot*> request_slots{nullptr};
std::atomic<bool> requests_closed{false};
thread_local RequestSlot* thread_slot = nullptr;
// Set once the thread's slot was given back at its end: a request made
// later in the thread's end takes a slot it keeps.
thread_local bool thread_ending = false;

struct SlotRelease {
  ~SlotRelease() {
    thread_ending = true;
    if (thread_slot) thread_slot->owned.store(false, std::memory_order_release);
    thread_slot = nullptr;
  }
};

RequestSlot* ClaimSlot() {
  if (!thread_ending) {
    static thread_local SlotRelease release;
    (void)&release;
  }
  for (RequestSlot* s = request_slots.load(std::memory_order_acquire); s; s = s->next) {
    bool free = false;
    if (!s->owned.load(std::memory_order_relaxed) &&
        s->owned.compare_exchange_strong(free, true, std::memory_order_acquire))
      return thread_slot = s;
  }
  // The push is sequentially consistent like the entry's store and the
  // closed flag: a release push is outside their single order, and the
  // shutdown's walk of the list need not see a slot pushed just before
  // the gate closed, whose request then runs on while the area goes.
  RequestSlot* s = new RequestSlot;
  s->next = request_slots.load(std::memory_order_relaxed);
  while (!request_slots.compare_exchange_weak(s->next, s, std::memory_order_seq_cst,
                                              std::memory_order_relaxed)) {
  }
  return thread_slot = s;
}

class InsideKernel {
 public:
  InsideKernel() : slot_(thread_slot ? thread_slot : ClaimSlot()) {
    const int32_t depth = slot_->inside.load(std::memory_order_relaxed);
    if (depth > 0) {
      // A request of the kernel's own inside an admitted one.
      slot_->inside.store(depth + 1, std::memory_order_relaxed);
      return;
    }
    slot_->inside.store(1);
    if (requests_closed.load()) {
      slot_->inside.store(0, std::memory_order_release);
      admitted_ = false;
    }
  }
  ~InsideKernel() {
    if (admitted_)
      slot_->inside.store(slot_->inside.load(std::memory_order_relaxed) - 1,
                          std::memory_order_release);
  }
  bool admitted() const { return admitted_; }

 private:
  RequestSlot* slot_;
  bool admitted_ = true;
};

void Dispatch(int32_t dispatcher, int32_t code, int32_t* block, void* argument) {
  const int32_t routine_index = dispatcher == 1 ? DKR_DKEXE1 : DKR_DKEXE2;
  const int32_t word = DKReturnWord(code, dispatcher);
  InsideKernel inside;
  // A request before the start (or after the stop freed the control area)
  // finds no bufferpool: it is turned away as while the kernel is down.
  if (!inside.admitted() || !Bufferpool()) {
    if (block) block[word] = DK_RC_DOWN;
    return;
  }
  if (DKRequestCancelled()) {
    if (block) block[word] = DK_RC_CANCELLED;
    return;
  }
  if (!Serves(code, dispatcher) || !block || !kSlots[code].routine)
    return Refuse(routine_index, code, block, word);
  kSlots[code].routine(block, argument);
}

}  // namespace

int32_t DKDispatcherOf(int32_t code) {
  if (code < 1 || code > DKF_MAX_CODE) return 0;
  return kSlots[code].dispatcher == 3 ? 1 : kSlots[code].dispatcher;
}

int32_t DKReturnWord(int32_t code, int32_t dispatcher) {
  return Serves(code, dispatcher) ? kSlots[code].return_word : 0;
}

void DKEXE1(int32_t code, int32_t* block) {
  Dispatch(1, code, block, nullptr);
}

void DKEXE2(int32_t code, int32_t* block, void* argument) {
  Dispatch(2, code, block, argument);
}

void DKCallEntry(int32_t code, int32_t* block, void* argument) {
  int32_t dispatcher = DKDispatcherOf(code);
  if (dispatcher == 0 || !block || !kSlots[code].routine)
    return Refuse(dispatcher == 2 ? DKR_DKEXE2 : DKR_DKEXE1, code, block,
                  DKReturnWord(code, dispatcher));
  kSlots[code].routine(block, argument);
}

void DKCloseRequests() {
  requests_closed.store(true);
  // A request leaves without a wake: the shutdown looks again each
  // millisecond while one is still inside.
  for (RequestSlot* s = request_slots.load(); s; s = s->next)
    while (s->inside.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void DKOpenRequests() {
  requests_closed.store(false);
}

void DKInstallChannelAccess(const DKChannelAccess* access) {
  channel_access.store(access, std::memory_order_release);
}

// Record access calls this outside the request gate too (a row handed out
// of a page copy stands for a kernel fetch). What keeps those reads of the
// channel (the kernel's word storage) and of the control area alive at a
// stop is its order: the stop watcher waits until every request, control,
// scheduler and communication thread has returned from its body, and only
// then makes the stop thread, whose UndoServerStart joins the local
// channels' thread and then stops the kernel (KernelStop, DKShutdown: the
// control area released); the word storage goes after every thread is
// joined. A thread still held when the stop's time-out passes gets no stop
// thread: the process ends at once (_Exit) with both areas in place. A
// database run inside another program (ServerStopDatabase) is stopped by
// its owner once its own request threads are done.
bool DKRequestCancelled() {
  if (!Cancelled()) return false;
  if (Bufferpool()) PoolWord(BP_CANCELLED_REQUESTS).fetch_add(1, std::memory_order_relaxed);
  return true;
}

void DKBEG1(int32_t* block) {
  if (!block) return;
  if (DKBLK1[0] != DKBLK1_SENTINEL) {
    block[0] = DK_RC_NO_BLOCKDATA;
    DKReportError(DKF_BEG1, DK_RC_NO_BLOCKDATA, DK_SEV_ERROR, nullptr, 0);
    return;
  }
  block[0] = Bufferpool() && PoolWord(BP_STATUS).load() == BP_STATUS_UP ? 0 : -1;
}
