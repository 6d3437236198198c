// What the definitions' files share: the catalog's object kinds, the
// grantor of a creator's own privileges, name lengths, the statuses and
// error numbers several statements answer alike, and the databank
// kernel's status bias.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/error_numbers.h"
#include "platform/sql_limits.h"

inline constexpr char kRowId[] = "ZAVOR_ROWID";
inline constexpr int32_t kEventDelete = 3;
inline constexpr int32_t kExists = 1;
inline constexpr int32_t kObjectConstraint = 16;
inline constexpr int32_t kObjectDatabank = 1;
inline constexpr int32_t kObjectIdent = 3;
inline constexpr int32_t kObjectIndex = 4;
inline constexpr int32_t kObjectSchema = 15;
inline constexpr int32_t kObjectTable = 6;
inline constexpr int32_t kObjectView = 7;
inline constexpr int32_t kPrivilegeDomain = 6;
inline constexpr int32_t kPrivilegeIdent = 2;
// The compile mode that compiles a stored definition again.
inline constexpr int32_t kRecompiling = 6;
// A status a step has reported itself.
inline constexpr int32_t kRecorded = 1000;
inline constexpr int32_t kSelect = 1;
inline constexpr int32_t kTargetDatabank = 4;
inline constexpr int32_t kTargetIdent = 3;
inline constexpr int32_t kTargetSchema = 14;
inline constexpr int32_t kTargetShadow = 8;

// The system privilege a shadow (and its comment) needs.
inline constexpr int32_t kPrivilegeShadow = 11;

// `text` into `bytes` bytes from `words`, blank padded.
inline void PutPadded(int32_t* words, const std::string& text, int32_t bytes) {
  char* b = reinterpret_cast<char*>(words);
  std::memset(b, ' ', static_cast<size_t>(bytes));
  std::memcpy(b, text.data(), std::min<size_t>(text.size(), static_cast<size_t>(bytes)));
}
inline int32_t Len(const std::string& s) {
  return static_cast<int32_t>(s.size());
}
inline int32_t Kernel(int32_t r) {
  return r < 0 ? r + ERR_DATABANK_KERNEL_BASE : 0;
}
