// The catalog's definition version and the transactions holding catalog
// changes of their own (definition_version.h).
#include "du/definition_version.h"

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace {

std::atomic<int32_t> g_limit{0};
std::atomic<uint64_t> g_version{1};
// Marked transactions by word storage and block: tests run several
// databases in one process, each with its own block numbers.
std::mutex g_mutex;
std::set<std::pair<const int32_t*, int32_t>> g_marked;
// How many are marked, read without the mutex on the lookups' road.
std::atomic<int32_t> g_marked_count{0};
// The version each open transaction began at, by word storage and block.
std::mutex g_begun_mutex;
std::map<std::pair<const int32_t*, int32_t>, uint64_t> g_begun;

}  // namespace

void DUSetCatalogTableLimit(int32_t limit) {
  g_limit.store(limit);
  g_version.fetch_add(1, std::memory_order_acq_rel);
}

bool DUCatalogChangesCounted() {
  return g_limit.load(std::memory_order_relaxed) > 0;
}

uint64_t DUDefinitionVersion() {
  return g_version.load(std::memory_order_acquire);
}

bool DUCatalogChangedBy(const int32_t* base, int32_t tp) {
  if (tp == 0 || g_marked_count.load(std::memory_order_acquire) == 0) return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_marked.count({base, tp}) != 0;
}

void DUCatalogRowChanged(const int32_t* base, int32_t tp, int32_t table) {
  if (table <= 0 || table >= g_limit.load(std::memory_order_relaxed)) return;
  if (tp != 0) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_marked.insert({base, tp}).second) g_marked_count.fetch_add(1);
  }
  g_version.fetch_add(1, std::memory_order_acq_rel);
}

void DUCatalogTransactionBegan(const int32_t* base, int32_t tp, uint64_t version) {
  if (tp == 0) return;
  std::lock_guard<std::mutex> lock(g_begun_mutex);
  g_begun[{base, tp}] = version;
}

bool DUCatalogMovedSince(const int32_t* base, int32_t tp) {
  if (tp == 0) return false;
  std::lock_guard<std::mutex> lock(g_begun_mutex);
  const auto it = g_begun.find({base, tp});
  return it != g_begun.end() && it->second != g_version.load(std::memory_order_acquire);
}

void DUCatalogTransactionEnded(const int32_t* base, int32_t tp) {
  if (tp != 0) {
    std::lock_guard<std::mutex> lock(g_begun_mutex);
    g_begun.erase({base, tp});
  }
  if (tp == 0 || g_marked_count.load(std::memory_order_acquire) == 0) return;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_marked.erase({base, tp}) == 0) return;
    g_marked_count.fetch_sub(1);
  }
  g_version.fetch_add(1, std::memory_order_acq_rel);
}
