// CREATE TABLE (statement kind 1): its limits and the internal key column
// of a table without primary key.
#pragma once

#include <cstdint>

// Column definitions a table takes (the internal key column not counted).
inline constexpr int32_t kMaxTableColumns = 252;
// The internal key column "ZAVOR_ROWID": DECIMAL(20, 0).
inline constexpr int32_t kRowIdDigits = 20;
