// The table of the parse-tree entry types, generated from entry_types.def.
#include "routines/entry_types.h"

#include <array>

#include "routines/parse/parse_tree.h"

namespace {

struct PteTypeInfo {
  const char* name = nullptr;
  int32_t expression_class = 0;
};

// Built at compile time by expanding entry_types.def once per type, each entry stored at the index
// of its type number; a number the list skips keeps a null name and class 0.
constexpr std::array<PteTypeInfo, kPteTypeLast + 1> kPteTypeInfos = [] {
  std::array<PteTypeInfo, kPteTypeLast + 1> table{};
#define X(type, name, expression_class) table[type] = PteTypeInfo{#name, kExpr##expression_class};
#include "routines/entry_types.def"
#undef X
  return table;
}();

}  // namespace

// Gives "?" for a number outside 0 to kPteTypeLast or one the list skips.
const char* PteTypeName(int32_t type) {
  if (type < 0 || type > kPteTypeLast) return "?";
  const char* name = kPteTypeInfos[static_cast<size_t>(type)].name;
  return name == nullptr ? "?" : name;
}

// Gives 0 for a number out of range or not listed.
int32_t PteTypeClass(int32_t type) {
  if (type < 0 || type > kPteTypeLast) return 0;
  return kPteTypeInfos[static_cast<size_t>(type)].expression_class;
}
