// ShellAllocWords over the kernel word storage the server process set up.
#include "server/shell_storage.h"

#include <atomic>

#include "kernel/word_storage.h"
#include "platform/work_area.h"

namespace {

std::atomic<int32_t*> g_shell_storage_storage{nullptr};

// The storage's allocator for the work-area routines (area_alloc).
void StorageAllocator(int32_t* area, int32_t* index, int32_t n) {
  if (n >= 0) DSGetMem(area, index, n);
}

}  // namespace

void ShellSetWordStorage(int32_t* base) {
  g_shell_storage_storage.store(base, std::memory_order_release);
  if (base != nullptr)
    area_register(base, StorageAllocator);
  else
    area_unregister_all();
}

int32_t* ShellWordStorage() {
  return g_shell_storage_storage.load(std::memory_order_acquire);
}

void ShellAllocWords(int32_t* index, int32_t words) {
  *index = 0;
  int32_t* base = ShellWordStorage();
  if (base == nullptr || words <= 0 || words > INT32_MAX / 4) return;
  DSGetMem(base, index, words * 4);
}
