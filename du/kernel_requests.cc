// The per-thread reserve of set request blocks, the kernel settings that
// size them, and the count of write-set changes.
#include "du/kernel_requests.h"

#include <algorithm>
#include <atomic>

#include "dk/control_area.h"

namespace du {
namespace {

thread_local std::vector<std::vector<int32_t>> t_reserve;
constexpr int32_t kClearedWords = 40;

}  // namespace

int32_t SetRequestWords() {
  int32_t largest = 3;
  DKGetSetting(&largest);
  if (largest < 2048) largest = 65536;
  // Record area from word 15 on; a page never holds a record longer than
  // itself.
  return 15 + largest / 4 + 16;
}

int32_t KernelRecordBytes() {
  int32_t w = 1;
  DKGetSetting(&w);
  return w > 0 ? w : 32764;
}

namespace {
// Relaxed is enough: a scan compares it only with what its own thread read
// before, and its own thread's changes are ordered with its fetches; other
// sessions' changes reach it through commits, which the cache stamp marks.
std::atomic<uint32_t> g_write_set_changes{0}, g_write_set_rollbacks{0};
}  // namespace

void NoteWriteSetChange() {
  g_write_set_changes.fetch_add(1, std::memory_order_relaxed);
}

void NoteWriteSetRollback() {
  g_write_set_rollbacks.fetch_add(1, std::memory_order_relaxed);
  NoteWriteSetChange();
}

uint32_t WriteSetChanges() {
  return g_write_set_changes.load(std::memory_order_relaxed);
}

uint32_t WriteSetRollbacks() {
  return g_write_set_rollbacks.load(std::memory_order_relaxed);
}

SetRequest::SetRequest() {
  if (!t_reserve.empty()) {
    block_ = std::move(t_reserve.back());
    t_reserve.pop_back();
  }
  const size_t words = static_cast<size_t>(SetRequestWords());
  if (block_.size() < words) block_.assign(words, 0);
  std::fill(block_.begin(), block_.begin() + kClearedWords, 0);
}

SetRequest::~SetRequest() {
  t_reserve.push_back(std::move(block_));
}

}  // namespace du
