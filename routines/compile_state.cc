// The compile state of one routine compilation: the descriptor with the words
// every compilation starts with, the list of nested blocks, and the release
// of everything the descriptor holds when the compilation ends.
#include "platform/error_numbers.h"
#include "routines/symbol_table.h"
#include "routines/work_records.h"

namespace {

// Kinds of the descriptor's owned areas.
constexpr int32_t kAreaSymbolTable = 1;
constexpr int32_t kAreaChain = 2;
constexpr int32_t kAreaAttributes = 3;
constexpr int32_t kAreaBlock = 4;
constexpr int32_t kAreaStack = 5;
constexpr int32_t kAreaEntryTable = 6;
constexpr int32_t kOwnedAreas = 28;

// Lowers the use count of each symbol a counted stack holds and frees those
// no longer used.
void ReleaseCountedStack(const RoutineCompile& rc, int32_t holder_word) {
  int32_t* holder = DescStack(rc, holder_word);
  while (WordCount(rc, holder) > 0) {
    int32_t s = WordPop(rc, holder);
    if (s == 0) continue;
    Word(rc, s, sym::USE) -= 1;
    int32_t status = 0;
    SPFreeTree(status, rc, s, kWalkSymbol, kReleaseUnused, 0);
  }
}

void ReleaseArea(const RoutineCompile& rc, int32_t& area, int32_t kind) {
  int32_t status = 0;
  switch (kind) {
    case kAreaSymbolTable:
      SPFreeSymbolTable(rc, area);
      break;
    case kAreaChain:
      ChainFree(rc, area);
      break;
    case kAreaAttributes:
      SPFreeTree(status, rc, area, kWalkAttributes, kReleaseAttributes, 0);
      break;
    case kAreaBlock:
    case kAreaStack:
      RecordFree(rc, area);
      break;
    case kAreaEntryTable:
      for (int32_t e = area; Word(rc, e, 0) != -1; e += 4) {
        int32_t block = Word(rc, e, 1);
        if (block == 0) continue;
        RecordFree(rc, Word(rc, block, 3));
        RecordFree(rc, block);
      }
      RecordFree(rc, area);
      break;
    default:
      return;
  }
  area = 0;
}

}  // namespace

void CompileStateCreate(int32_t& status, RoutineCompile& rc) {
  rc.desc = RecordAlloc(rc, rcd::kBytes);
  if (rc.desc == 0) {
    status = ERR_STORAGE_EXHAUSTED;
    return;
  }
  // The lists that hold attribute records are released as such; the name
  // parts are a chain of plain records.
  Desc(rc, rcd::CURRENT_ADT + 1) = kAreaAttributes;
  Desc(rc, rcd::TABLE_REFERENCES + 1) = kAreaAttributes;
  Desc(rc, rcd::COLLECTED_NAMES + 1) = kAreaAttributes;
  Desc(rc, rcd::MARKER_SYMBOLS + 1) = kAreaAttributes;
  Desc(rc, rcd::PENDING_NAMES + 1) = kAreaChain;
  Desc(rc, 58) = -1;
  Desc(rc, rcd::LINE) = 1;
  SPCrtHsh3(status, rc);
}

void CompileStateFree(RoutineCompile& rc) {
  if (rc.desc == 0) return;
  int32_t status = 0;
  // The current statement entry and the saved ones name entries of
  // statement lists that symbols own; they are released with those.
  ReleaseCountedStack(rc, rcd::SCOPE_STACK);
  ReleaseCountedStack(rc, rcd::OPEN_BLOCK_STACK);
  // The routine's own statements may refer to it (a recursive call): its
  // attributes go first, while the routine word still holds it.
  if (int32_t routine = Desc(rc, rcd::ROUTINE_SYMBOL); routine != 0) {
    int32_t list = Word(rc, routine, sym::ATTRIBUTES);
    Word(rc, routine, sym::ATTRIBUTES) = 0;
    SPFreeTree(status, rc, list, kWalkAttributes, kReleaseAttributes, 0);
  }
  // The root of the routine's symbols holds its symbol too.
  int32_t root = Desc(rc, rcd::SYMBOL_ROOT);
  if (root != 0) {
    Word(rc, root, sym::USE) -= 1;
    SPFreeTree(status, rc, root, kWalkSymbol, kReleaseUnused, 0);
    Desc(rc, rcd::SYMBOL_ROOT) = 0;
  }
  int32_t routine = Desc(rc, rcd::ROUTINE_SYMBOL);
  if (routine != 0) {
    Word(rc, routine, sym::USE) -= 1;
    SPFreeTree(status, rc, routine, kWalkSymbol, kReleaseUnused, 0);
    Desc(rc, rcd::ROUTINE_SYMBOL) = 0;
  }
  // Construct lists and embedded statement records still open.
  int32_t* open = DescStack(rc, rcd::OPEN_STATEMENT_STACK);
  while (WordCount(rc, open) > 0) {
    SPFreeTree(status, rc, WordPop(rc, open), kWalkAttributes, kReleaseAttributes, 0);
  }
  SPFreeTree(status, rc, Desc(rc, rcd::CONSTRUCT_LIST), kWalkAttributes, kReleaseAttributes, 0);
  Desc(rc, rcd::CONSTRUCT_LIST) = 0;
  NestedBlocksFree(rc);
  for (int32_t k = 1; k <= kOwnedAreas; ++k) {
    int32_t& area = Desc(rc, 2 * k);
    int32_t kind = Desc(rc, 2 * k + 1);
    // The walk stack is the last to go: the releases above walk on it.
    if (area == 0 || 2 * k == rcd::WALK_STACK) continue;
    ReleaseArea(rc, area, kind);
  }
  ReleaseArea(rc, Desc(rc, rcd::WALK_STACK), kAreaStack);
  RecordFree(rc, rc.desc);
  rc.desc = 0;
}

void NestedBlockPush(int32_t& status, const RoutineCompile& rc, int32_t symbol, int32_t position) {
  int32_t e = RecordAlloc(rc, blk::kBytes);
  if (e == 0) {
    status = ERR_STORAGE_EXHAUSTED;
    return;
  }
  Word(rc, e, blk::NEXT) = Desc(rc, rcd::BLOCK_LIST);
  Word(rc, e, blk::SYMBOL) = symbol;
  Word(rc, e, blk::POSITION) = position;
  Desc(rc, rcd::BLOCK_LIST) = e;
  Desc(rc, rcd::BLOCK_LIST_DEPTH) += 1;
}

int32_t NestedBlockEntry(const RoutineCompile& rc, int32_t n) {
  int32_t e = Desc(rc, rcd::BLOCK_LIST);
  for (int32_t i = 1; e != 0 && i < n; ++i) e = Word(rc, e, blk::NEXT);
  return n < 1 ? 0 : e;
}

void NestedBlocksFree(const RoutineCompile& rc) {
  ChainFree(rc, Desc(rc, rcd::BLOCK_LIST));
  Desc(rc, rcd::BLOCK_LIST_DEPTH) = 0;
  Desc(rc, rcd::BLOCK_LABEL) = 0;
}
