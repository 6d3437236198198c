// The table of the expression kinds, generated from expression_kinds.def.
#include "sql/front/expression_kinds.h"

#include <array>
#include <initializer_list>

namespace {

// E gives an operand word whose reference is an expression; R pastes its second argument onto kRef
// to name another reference kind.
#define E(word)          \
  TreeChild {            \
    word, kRefExpression \
  }
#define R(word, ref) \
  TreeChild {        \
    word, kRef##ref  \
  }
#define HB_EXPR_OPERANDS(...) __VA_ARGS__
// Each row of expression_kinds.def becomes one ExprKindInfo. The operands come as a parenthesised
// list, and HB_EXPR_OPERANDS removes the parentheses. The count is the size of an initializer_list
// over the same elements, so operand_count always equals the number of operands written, and is 0
// for an empty list.
#define X(kind, name, operands, family)                                                         \
  ExprKindInfo{                                                                                 \
      kind,                                                                                     \
      #name,                                                                                    \
      ExprFamily::k##family,                                                                    \
      static_cast<int32_t>(std::initializer_list<TreeChild>{HB_EXPR_OPERANDS operands}.size()), \
      {HB_EXPR_OPERANDS operands}},
constexpr ExprKindInfo kExprKinds[] = {
#include "sql/front/expression_kinds.def"
};
#undef X
#undef HB_EXPR_OPERANDS
#undef R
#undef E

constexpr int32_t kExprKindCount = static_cast<int32_t>(sizeof kExprKinds / sizeof kExprKinds[0]);

// Kinds ascend, none above the last, no kind has more operands than a walk
// makes room for.
constexpr bool ExprKindsAreSound() {
  for (int32_t i = 0; i < kExprKindCount; ++i) {
    const ExprKindInfo& k = kExprKinds[i];
    if (k.kind < 0 || k.kind > kExprKindLast) return false;
    // Strict ascent also rules out a kind written twice, which kExprKindIndex needs so that each
    // kind maps to exactly one row.
    if (i > 0 && k.kind <= kExprKinds[i - 1].kind) return false;
    if (k.operand_count > kMaxExprChildren) return false;
  }
  return true;
}
// A row out of order, out of 0 .. kExprKindLast or with too many operands stops the build here
// rather than at run time.
static_assert(ExprKindsAreSound(), "expression_kinds.def: kinds out of order or out of range");

// The table's index of every kind 0 to the last, -1 where there is none.
constexpr std::array<int16_t, kExprKindLast + 1> kExprKindIndex = [] {
  std::array<int16_t, kExprKindLast + 1> index{};
  for (auto& i : index) i = -1;
  for (int32_t i = 0; i < kExprKindCount; ++i)
    index[static_cast<size_t>(kExprKinds[i].kind)] = static_cast<int16_t>(i);
  return index;
}();

}  // namespace

const ExprKindInfo* ExprKindOf(int32_t kind) {
  // Checked before indexing because kExprKindIndex has only kExprKindLast + 1 slots.
  if (kind < 0 || kind > kExprKindLast) return nullptr;
  const int16_t i = kExprKindIndex[static_cast<size_t>(kind)];
  return i < 0 ? nullptr : &kExprKinds[i];
}

const ExprKindInfo* ExprKindTable(int32_t* count) {
  *count = kExprKindCount;
  return kExprKinds;
}

const char* ExprKindName(int32_t kind) {
  const ExprKindInfo* k = ExprKindOf(kind);
  return k == nullptr ? "?" : k->name;
}

bool ExprKindIn(int32_t kind, ExprFamily family) {
  const ExprKindInfo* k = ExprKindOf(kind);
  return k != nullptr && k->family == family;
}
