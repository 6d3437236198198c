// The compile work records every pass of the routine compiler shares: typed
// attribute records and their lists, growable word stacks, the explicit-stack
// walk over entries, attributes and symbols, and the release of a tree or of
// the whole compile state. Records come from the compile arena; a refused
// allocation is status -19290, never an exception.
#pragma once

#include <cstdint>
#include <vector>

#include "routines/compile_records.h"

// A zeroed record of `bytes` bytes from the compile arena; 0 when the arena
// has no storage left. RecordFree gives a record back (0 is ignored).
int32_t RecordAlloc(const RoutineCompile& rc, int32_t bytes);
void RecordFree(const RoutineCompile& rc, int32_t record);
// Gives back a chain of records linked through their word 0 and clears the
// word that held it.
void ChainFree(const RoutineCompile& rc, int32_t& chain);

// Writes an internal message of the compiler to the server log (severity 3).
void SPInternalMessage(const char* text);

// --- Attribute records ----------------------------------------------------
// Builds an attribute of `type` with its owner word; the value argument
// fills the type's value word (an ASY's symbol, whose use count rises).
void SPBAT3(int32_t& status, const RoutineCompile& rc, int32_t owner, int32_t type, int32_t& out,
            int32_t value);
// Deletes one attribute record and clears the word that names it.
void SPDAT3(const RoutineCompile& rc, int32_t& record);
// Finds an attribute of `type` on the list at *head: choice 3 the first, 4 the
// last; mode 2 only finds it, any other mode also unlinks it.
void SPGAT3(const RoutineCompile& rc, int32_t* head, int32_t type, int32_t& out, int32_t mode,
            int32_t choice);
inline constexpr int32_t kGatFind = 2;
inline constexpr int32_t kGatTake = 1;
inline constexpr int32_t kGatFirst = 3;
inline constexpr int32_t kGatLast = 4;
// Appends `element` at the end of the list at *head.
void SPALE3(const RoutineCompile& rc, int32_t* head, int32_t element);
// SPBAT3, then SPALE3 onto the list at *list; the new record in `out`.
void BuildAppend(int32_t& status, const RoutineCompile& rc, int32_t owner, int32_t* list,
                 int32_t type, int32_t value, int32_t* out = nullptr);

// Searches; each gives the first match or 0.
int32_t FindAttribute(const RoutineCompile& rc, int32_t list, int32_t type);
int32_t FindEntryAttribute(const RoutineCompile& rc, int32_t entry, int32_t type);
int32_t FindSymbolAttribute(const RoutineCompile& rc, int32_t symbol, int32_t type);
int32_t FindReferenceOfKind(const RoutineCompile& rc, int32_t list, int32_t ref_kind);
int32_t FindReferenceToKind(const RoutineCompile& rc, int32_t list, int32_t symbol_kind);
// The last record of a list (0 for an empty one) and a list's length.
int32_t ListLast(const RoutineCompile& rc, int32_t list);
int32_t ListLength(const RoutineCompile& rc, int32_t list);

// Appends an ASY to `symbol` at the end of *list unless one of the kind the
// symbol's kind gives (8 routines, 7 domains and collations, 21 sequences,
// else 0) is there already.
void ReferenceToSymbol(int32_t& status, const RoutineCompile& rc, int32_t* list, int32_t symbol);
// Raises word 0 of a one-word record and gives the new value.
int32_t Counter(const RoutineCompile& rc, int32_t record);

// Copies an attribute list (ADT and ASY whole, other types their header),
// expanding a row type into new field symbols. On failure nothing is left.
void CopyAttributeList(int32_t& status, const RoutineCompile& rc, int32_t list, int32_t& out);

// The fields of a row type (code 38), depth first through nested rows.
class RowFieldIterator {
 public:
  struct Field {
    int32_t symbol = 0;
    int32_t adt = 0;
    int32_t position = 0;  // 1-based, in the order given
    bool last = false;
  };
  // Starts on the row data type attribute `adt`.
  RowFieldIterator(const RoutineCompile& rc, int32_t adt);
  // The next field; false when none is left (then `field` is cleared).
  bool Next(Field& field);
  // Gives back the work list (a status below 0 ends the iteration).
  void Stop();

 private:
  void Advance();
  const RoutineCompile& rc_;
  std::vector<int32_t> work_;  // references still to visit, innermost last
  int32_t position_ = 0;
  Field pending_;
  bool has_pending_ = false;
};

// --- Word stacks ------------------------------------------------------------
// A stack is named by its holder word (0 before the first push) and the
// marker word after it (5 once a block was made). Block: capacity, count,
// elements bottom first; it grows by 100.
void WordPush(int32_t& status, const RoutineCompile& rc, int32_t* holder, int32_t value);
int32_t WordPop(const RoutineCompile& rc, int32_t* holder);
// k > 0: the k-th element from the bottom; k <= 0: -k places below the top.
int32_t WordPeek(const RoutineCompile& rc, const int32_t* holder, int32_t k);
void WordEmpty(const RoutineCompile& rc, int32_t* holder);
int32_t WordCount(const RoutineCompile& rc, const int32_t* holder);
inline int32_t* DescStack(const RoutineCompile& rc, int32_t word) {
  return &Desc(rc, word);
}

// --- The walk and the release of trees -----------------------------------
// Walk actions and modes.
inline constexpr int32_t kWalkSymbol = 1;
inline constexpr int32_t kWalkAttributes = 2;
inline constexpr int32_t kWalkEntry = 3;
inline constexpr int32_t kWalkEntryAfter = 4;
// Gives the next record of a walk; it starts with record = the root, its
// action, and mark = 0, and ends when the record word comes back 0.
void SPWalkNext(int32_t& status, const RoutineCompile& rc, int32_t& record, int32_t& action,
                int32_t mode, int32_t& mark);
// Releases every record a walk from the root gives (walk mode 4 with the flag
// set, else 6): release mode 1 frees a symbol whose use count is below 1, 2
// deletes attributes (SPDAT3), 3 frees whatever the count. Entries are freed.
void SPFreeTree(int32_t& status, const RoutineCompile& rc, int32_t root, int32_t root_action,
                int32_t release, int32_t walk_flag);
inline constexpr int32_t kReleaseUnused = 1;
inline constexpr int32_t kReleaseAttributes = 2;
inline constexpr int32_t kReleaseAll = 3;

// --- The compile state -----------------------------------------------------
// Takes a routine compile descriptor from the arena and sets the words every
// compilation starts with (status -19290 when the arena refuses).
void CompileStateCreate(int32_t& status, RoutineCompile& rc);
// Frees everything the descriptor holds, then the descriptor.
void CompileStateFree(RoutineCompile& rc);

// The nested block list (innermost first): an entry holds the block's symbol
// and its position.
void NestedBlockPush(int32_t& status, const RoutineCompile& rc, int32_t symbol, int32_t position);
int32_t NestedBlockEntry(const RoutineCompile& rc, int32_t n);
void NestedBlocksFree(const RoutineCompile& rc);
namespace blk {
inline constexpr int32_t NEXT = 0;
inline constexpr int32_t SYMBOL = 1;
inline constexpr int32_t POSITION = 2;
inline constexpr int32_t kBytes = 12;
}  // namespace blk
