// The databank kernel's reach into this storage (its large-object page
// lists, the table lists of its in-doubt transactions) and into the calling
// thread's channel (the cancel test and request count of every kernel
// request): installed while a database is started, taken away at its stop.
#include <atomic>

#include "dk/request.h"
#include "dk/word_storage_access.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "kernel/word_storage.h"

namespace {

std::atomic<int32_t*> started_base{nullptr};

int32_t* Words(int32_t index, int32_t count) {
  int32_t* base = started_base.load();
  if (base == nullptr || !InStorage(base, index, count)) return nullptr;
  return &sqlpool_word(base, index);
}

int32_t Allocate(int32_t bytes) {
  int32_t* base = started_base.load();
  int32_t block = 0;
  if (base != nullptr) DSGetMem(base, &block, bytes);
  return block;
}

void Release(int32_t index) {
  int32_t* base = started_base.load();
  if (base != nullptr) DSGetMem(base, &index, 0);
}

constexpr DKWordStorageAccess kAccess{Words, Allocate, Release};

// The channel's words are written by other threads (a cancel taken by the
// communication side, the stop), so they are read atomically.
int32_t ChannelWord(int32_t channel, int32_t field) {
  int32_t* base = started_base.load();
  return std::atomic_ref<int32_t>(Wd(base, channel, field)).load(std::memory_order_relaxed);
}

int32_t ThreadChannel() {
  int32_t* base = started_base.load();
  const int32_t cha = CurrentChannel();
  return base != nullptr && cha != 0 && InStorage(base, cha, CHA_WORDS) ? cha : 0;
}

int32_t InterruptMode(int32_t channel) {
  return ChannelWord(channel, CHA_INTERRUPT_MODE);
}

// Request numbers start at 1: a channel running a statement outside any
// request (REQNO 0, REQNO_CANCEL 0) has nothing a cancel could name.
bool CancelMatches(int32_t channel) {
  const int32_t reqno = ChannelWord(channel, CHA_REQNO);
  return reqno != 0 && reqno == ChannelWord(channel, CHA_REQNO_CANCEL);
}

void CountKernelRequest(int32_t channel) {
  int32_t* base = started_base.load();
  std::atomic_ref<int32_t>(Wd(base, channel, CHA_DBK_COUNT))
      .fetch_add(1, std::memory_order_relaxed);
}

constexpr DKChannelAccess kChannelAccess{ThreadChannel, InterruptMode, CancelMatches,
                                         CountKernelRequest};

}  // namespace

void KernelInstallDkStorageAccess(int32_t* base) {
  started_base.store(base);
  DKInstallChannelAccess(base != nullptr ? &kChannelAccess : nullptr);
  if (base != nullptr) {
    DKInstallWordStorageAccess(&kAccess);
  } else if (const DKWordStorageAccess* was = DKInstallWordStorageAccess(nullptr);
             was != &kAccess) {
    DKInstallWordStorageAccess(was);  // another's hooks stay
  }
}
