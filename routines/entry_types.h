// The parse-tree entry types' table, generated from entry_types.def (the
// constants kPte<Name> are in compile_records.h).
#pragma once

#include <cstdint>

// The highest entry type.
inline constexpr int32_t kPteTypeLast = 185;

// The name of entry type `type` as the table writes it ("Insert"); "?" for
// a number the table does not hold.
const char* PteTypeName(int32_t type);
// The expression class of an entry of `type` (parse_tree.h kExpr...; a
// reference's is kExprReference, whatever its symbol); 0 for a number the
// table does not hold.
int32_t PteTypeClass(int32_t type);
