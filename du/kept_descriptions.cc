// The catalog descriptions kept between opens (kept_descriptions.h).
#include "du/kept_descriptions.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "du/definition_version.h"

namespace {

// At most this many tables; a full store starts again empty.
constexpr size_t kMostKeptDescriptions = 4096;

std::shared_mutex g_kept_mutex;
uint64_t g_kept_version = 0;               // the version every kept description was read at
const int32_t* g_kept_base = nullptr;      // the word storage they belong to
std::unordered_map<int32_t, DUKeptDescription> g_kept;

}  // namespace

bool DUKeepsDescriptions() {
  return DUCatalogChangesCounted();
}

bool DUFindKeptDescription(const int32_t* base, int32_t table, DUKeptDescription* out) {
  const uint64_t now = DUDefinitionVersion();
  std::shared_lock<std::shared_mutex> lock(g_kept_mutex);
  if (g_kept_version != now || g_kept_base != base) return false;
  const auto it = g_kept.find(table);
  if (it == g_kept.end()) return false;
  *out = it->second;
  return true;
}

void DUKeepDescription(const int32_t* base, int32_t table, uint64_t version,
                       const DUKeptDescription& d) {
  std::unique_lock<std::shared_mutex> lock(g_kept_mutex);
  // Read while a change moved the version: it may hold what is gone.
  if (DUDefinitionVersion() != version) return;
  if (g_kept_version != version || g_kept_base != base || g_kept.size() >= kMostKeptDescriptions) {
    g_kept.clear();
    g_kept_version = version;
    g_kept_base = base;
  }
  g_kept[table] = d;
}
