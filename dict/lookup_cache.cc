// The compiler's lookup cache (lookup_cache.h).
#include "dict/lookup_cache.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "du/definition_version.h"

namespace {

// At most this many answers and bytes (keys and answers); a full cache
// starts again empty (a catalog this large is read again, a statement at a
// time).
constexpr size_t kMostAnswers = 1 << 16;
constexpr size_t kMostBytes = size_t{64} << 20;

std::shared_mutex g_mutex;
uint64_t g_version = 0;  // the version every kept answer was read at
std::unordered_map<std::string, std::string> g_answers;
size_t g_bytes = 0;

}  // namespace

bool DDLookupCache::Find(const std::string& key, std::string* answer) {
  const uint64_t now = DUDefinitionVersion();
  std::shared_lock<std::shared_mutex> lock(g_mutex);
  if (g_version != now) return false;
  const auto it = g_answers.find(key);
  if (it == g_answers.end()) return false;
  *answer = it->second;
  return true;
}

void DDLookupCache::Keep(const std::string& key, uint64_t version, const std::string& answer) {
  std::unique_lock<std::shared_mutex> lock(g_mutex);
  // Read before a change moved the version: it may hold what is gone.
  if (DUDefinitionVersion() != version) return;
  const size_t bytes = key.size() + answer.size();
  if (g_version != version || g_answers.size() >= kMostAnswers || g_bytes + bytes > kMostBytes) {
    g_answers.clear();
    g_bytes = 0;
    g_version = version;
  }
  if (g_answers.emplace(key, answer).second) g_bytes += bytes;
}

void DDLookupCache::Clear() {
  std::unique_lock<std::shared_mutex> lock(g_mutex);
  g_answers.clear();
  g_bytes = 0;
  g_version = 0;
}

size_t DDLookupCache::Size() {
  std::shared_lock<std::shared_mutex> lock(g_mutex);
  return g_version == DUDefinitionVersion() ? g_answers.size() : 0;
}

DDLookupCache& DDCompilerLookupCache() {
  static DDLookupCache cache;
  return cache;
}
