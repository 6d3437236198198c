// What the compiler's catalog lookups read, kept across statements and
// sessions under the catalog's definition version (du/definition_version.h):
// an answer kept at one version is given while the version stands, so a
// statement over objects compiled before reads no catalog row. A change of
// a system table's row moves the version, and so does the end of the
// transaction that made it; a session whose own transaction holds catalog
// changes not yet committed neither takes nor keeps answers (it must see
// its own change, which no other session may).
//
// An answer is kept under everything it rests on besides the catalog: the
// lookup, its arguments and, for a lookup by an unqualified name or of a
// privilege, the session's current schema (the grantee) and path. Only the
// rows' answers are kept: a decision about the session (an administrator's
// column) is taken again at every use.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

class DDLookupCache {
 public:
  // The answer kept under `key` at the current version into *answer.
  bool Find(const std::string& key, std::string* answer);
  // Keeps `answer` under `key` when the version is still `version` (the
  // one read before the lookup ran).
  void Keep(const std::string& key, uint64_t version, const std::string& answer);
  void Clear();
  // Answers kept now (tests).
  size_t Size();
};

// The process's cache of the compiler's lookups.
DDLookupCache& DDCompilerLookupCache();

// Bytes of trivially copyable values into a key or an answer, and back.
template <typename T>
void DDPut(std::string* s, const T& v) {
  static_assert(std::is_trivially_copyable_v<T>);
  s->append(reinterpret_cast<const char*>(&v), sizeof v);
}
template <typename T>
T DDTake(const std::string& s, size_t* at) {
  static_assert(std::is_trivially_copyable_v<T>);
  T v{};
  if (*at + sizeof v <= s.size()) std::memcpy(&v, s.data() + *at, sizeof v);
  *at += sizeof v;
  return v;
}
