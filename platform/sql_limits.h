// The limits of SQL values every layer holds to, each named once: the bytes
// of a character or binary value (and of a character literal), the
// characters of a national value (three bytes each in storage), the
// digits of an exact number, the bytes of a record, the bytes of a name,
// and the columns of a table (a view's too) and of a key (an index's, a
// primary, unique or foreign key's).
#pragma once

#include <cstdint>

inline constexpr int32_t kSqlMaxCharacterBytes = 15000;
inline constexpr int32_t kSqlMaxNationalCharacters = kSqlMaxCharacterBytes / 3;
inline constexpr int32_t kSqlMaxDecimalDigits = 45;
// A record of a table (a row, and its key within it): the longest the
// kernel holds, on its largest page.
inline constexpr int32_t kSqlMaxRecordBytes = 16000;
// A name: an identifier, a user's, the databank's.
inline constexpr int32_t kSqlMaxNameBytes = 128;
inline constexpr int32_t kSqlMaxTableColumns = 252;
inline constexpr int32_t kSqlMaxKeyColumns = 32;
// Views read by a view are merged into it when it is made, so a chain of
// views of views, followed down from a statement's table, is no deeper.
inline constexpr int32_t kSqlMaxViewDepth = 256;
