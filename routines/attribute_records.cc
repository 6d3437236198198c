// Attribute records and the singly linked lists they hang in: the builder,
// deleter and getter, the append that refuses a circle, the searches, and
// the copy of an attribute list with its row types expanded.
#include <cstring>

#include "kernel/error_report.h"
#include "kernel/word_storage.h"
#include "platform/error_numbers.h"
#include "routines/check/embedded_statements.h"
#include "routines/symbol_table.h"
#include "routines/work_records.h"

// Returns the word index of a new arena block of `bytes`, or 0 when the provider has nothing more.
// Any ArenaExit value other than 1 propagates to the caller.
int32_t RecordAlloc(const RoutineCompile& rc, int32_t bytes) {
  int32_t index = 0;
  try {
    CompileArena* arena = rc.arena;
    ArenaWordAlloc(rc.base, arena, index, bytes);
  } catch (const ArenaExit& e) {
    // A provider that has nothing more leaves the arena as it was; a damaged
    // block is another matter and ends the compilation.
    if (e.value != 1) throw;
    return 0;
  }
  return index;
}

// Releases a record by asking the arena for 0 bytes at its index; a 0 record is ignored.
void RecordFree(const RoutineCompile& rc, int32_t record) {
  if (record == 0) return;
  CompileArena* arena = rc.arena;
  ArenaWordAlloc(rc.base, arena, record, 0);
}

// Each record's word 0 links to the next. The link is read before its record is freed, and chain
// ends at 0.
void ChainFree(const RoutineCompile& rc, int32_t& chain) {
  while (chain != 0) {
    int32_t next = Word(rc, chain, 0);
    RecordFree(rc, chain);
    chain = next;
  }
}

// Logs the text at error severity with its strlen length; the returned status pair is dropped.
void SPInternalMessage(const char* text) {
  StatusPair status;
  DSLogMsgShort(&status, SEV_ERROR, text, nullptr, static_cast<int32_t>(std::strlen(text)));
}

// Builds an attribute record of kAttributeWords[type] words. out is 0 on every failure, and status
// is written only on failure. For kAttrAsy the referenced symbol's use count goes up by one, which
// SPDAT3 takes back.
void SPBAT3(int32_t& status, const RoutineCompile& rc, int32_t owner, int32_t type, int32_t& out,
            int32_t value) {
  out = 0;
  if (type < 1 || type > 19) {
    SPInternalMessage("SPBAT3: Invalid attribute type");
    status = ERR_POSITIVE_ANSWER_ROUTINE_COMPILER;
    return;
  }
  int32_t r = RecordAlloc(rc, kAttributeWords[type] * 4);
  if (r == 0) {
    status = ERR_STORAGE_EXHAUSTED;
    return;
  }
  Word(rc, r, attr::TYPE) = type;
  Word(rc, r, attr::OWNER) = owner;
  switch (type) {
    case kAttrAdt:
      Word(rc, r, attr::ADT_CODE) = value;
      Word(rc, r, attr::ADT_LENGTH) = -1;
      break;
    case kAttrAsy:
      Word(rc, r, attr::ASY_SYMBOL) = value;
      Word(rc, r, attr::ASY_KIND) = kRefValue;
      if (value != 0) Word(rc, value, sym::USE) += 1;
      break;
    case kAttrApt:
    case kAttrCursor:
    case kAttrLabel:
    case kAttrFetch:
    case kAttrStatementList:
    case kAttrFlag:
    case kAttrArgumentCount:
    case kAttrOperandCount:
    case kAttrTypeDeduction:
    case kAttrTrigger:
      Word(rc, r, attr::VALUE) = value;
      break;
    default:
      break;
  }
  out = r;
}

// Undoes what SPBAT3 and later code attached to the record, by type, then frees it and zeroes the
// caller's handle. A 0 record is logged and left alone.
void SPDAT3(const RoutineCompile& rc, int32_t& record) {
  if (record == 0) {
    SPInternalMessage("SPDAT3: Invalid attribute");
    return;
  }
  switch (Word(rc, record, attr::TYPE)) {
    case kAttrAsy: {
      int32_t s = Word(rc, record, attr::ASY_SYMBOL);
      if (s != 0) Word(rc, s, sym::USE) -= 1;
      break;
    }
    case kAttrAdt: {
      // A row type owns its field list.
      int32_t fields = Word(rc, record, attr::ADT_FIELDS);
      if (Word(rc, record, attr::ADT_CODE) == kRowTypeCode && fields != 0) {
        // The field list is unhooked before it is freed, so the record never names a released list
        // while SPFreeTree walks it.
        Word(rc, record, attr::ADT_FIELDS) = 0;
        int32_t status = 0;
        SPFreeTree(status, rc, fields, kWalkAttributes, kReleaseAttributes, 0);
      }
      break;
    }
    case kAttrAds: {
      RecordFree(rc, Word(rc, record, attr::ADS_TEXT_BLOCK));
      int32_t description = Word(rc, record, attr::ADS_DESCRIPTION);
      // The description is a block of the kernel word storage, not of the arena.
      if (description != 0) DSGetMem(rc.base, &description, 0);
      EmbeddedProgram program{
          Word(rc, record, attr::ADS_PROGRAM), Word(rc, record, attr::ADS_SHARED_PROGRAM),
          Word(rc, record, attr::ADS_CURSORS), Word(rc, record, attr::ADS_CACHED_STORAGE)};
      ReleaseEmbeddedProgram(rc.base, &program);
      break;
    }
    default:
      break;
  }
  RecordFree(rc, record);
  record = 0;
}

// Finds the first record of `type`, or the last one when choice is kGatLast. Unless mode is
// kGatFind, that record is unlinked and its NEXT cleared. For example, in A(t1)->B(t2)->C(t2) with
// kGatLast and type t2, C is taken and B's NEXT becomes 0. An empty or null head is logged and
// yields 0.
void SPGAT3(const RoutineCompile& rc, int32_t* head, int32_t type, int32_t& out, int32_t mode,
            int32_t choice) {
  out = 0;
  if (head == nullptr || *head == 0) {
    SPInternalMessage("SPGAT3: Invalid attribute");
    return;
  }
  int32_t found = 0;
  int32_t found_prev = 0;
  int32_t prev = 0;
  for (int32_t r = *head; r != 0; prev = r, r = Word(rc, r, attr::NEXT)) {
    if (Word(rc, r, attr::TYPE) != type) continue;
    found = r;
    found_prev = prev;
    if (choice != kGatLast) break;
  }
  if (found == 0) return;
  if (mode != kGatFind) {
    if (found_prev == 0) {
      *head = Word(rc, found, attr::NEXT);
    } else {
      Word(rc, found_prev, attr::NEXT) = Word(rc, found, attr::NEXT);
    }
    Word(rc, found, attr::NEXT) = 0;
  }
  out = found;
}

// Appends element at the tail. Nothing is linked if element is already in the list, or if the walk
// comes back to head. element's own NEXT is kept, so a chain that starts at element is appended
// whole.
void SPALE3(const RoutineCompile& rc, int32_t* head, int32_t element) {
  if (element == 0) return;
  if (head == nullptr) {
    SPInternalMessage("PTR mismatch SPALE3");
    return;
  }
  if (*head == 0) {
    *head = element;
    return;
  }
  int32_t r = *head;
  for (;;) {
    if (r == element) {
      SPInternalMessage("Circular list SPALE3");
      return;
    }
    int32_t next = Word(rc, r, attr::NEXT);
    if (next == 0) break;
    if (next == *head) {
      SPInternalMessage("Circular list SPALE3");
      return;
    }
    r = next;
  }
  Word(rc, r, attr::NEXT) = element;
}

void BuildAppend(int32_t& status, const RoutineCompile& rc, int32_t owner, int32_t* list,
                 int32_t type, int32_t value, int32_t* out) {
  int32_t r = 0;
  SPBAT3(status, rc, owner, type, r, value);
  // out receives 0 when the build fails, and only a built record is appended.
  if (out != nullptr) *out = r;
  if (r != 0) SPALE3(rc, list, r);
}

int32_t FindAttribute(const RoutineCompile& rc, int32_t list, int32_t type) {
  for (int32_t r = list; r != 0; r = Word(rc, r, attr::NEXT)) {
    if (Word(rc, r, attr::TYPE) == type) return r;
  }
  return 0;
}

int32_t FindEntryAttribute(const RoutineCompile& rc, int32_t entry, int32_t type) {
  return entry == 0 ? 0 : FindAttribute(rc, Word(rc, entry, pte::ATTRIBUTES), type);
}

int32_t FindSymbolAttribute(const RoutineCompile& rc, int32_t symbol, int32_t type) {
  return symbol == 0 ? 0 : FindAttribute(rc, Word(rc, symbol, sym::ATTRIBUTES), type);
}

int32_t FindReferenceOfKind(const RoutineCompile& rc, int32_t list, int32_t ref_kind) {
  for (int32_t r = list; r != 0; r = Word(rc, r, attr::NEXT)) {
    if (Word(rc, r, attr::TYPE) == kAttrAsy && Word(rc, r, attr::ASY_KIND) == ref_kind) return r;
  }
  return 0;
}

int32_t FindReferenceToKind(const RoutineCompile& rc, int32_t list, int32_t symbol_kind) {
  for (int32_t r = list; r != 0; r = Word(rc, r, attr::NEXT)) {
    if (Word(rc, r, attr::TYPE) != kAttrAsy) continue;
    int32_t s = Word(rc, r, attr::ASY_SYMBOL);
    if (s != 0 && Word(rc, s, sym::KIND) == symbol_kind) return r;
  }
  return 0;
}

int32_t ListLast(const RoutineCompile& rc, int32_t list) {
  int32_t last = 0;
  for (int32_t r = list; r != 0; r = Word(rc, r, attr::NEXT)) last = r;
  return last;
}

int32_t ListLength(const RoutineCompile& rc, int32_t list) {
  int32_t n = 0;
  for (int32_t r = list; r != 0; r = Word(rc, r, attr::NEXT)) ++n;
  return n;
}

// The reference kind comes from the symbol's kind: 8 for routines, 7 for domains and collations,
// 21 for sequences, 0 otherwise. If a reference of that kind to this symbol is already listed,
// nothing is added. Otherwise the kRefValue kind set by SPBAT3 is overwritten.
void ReferenceToSymbol(int32_t& status, const RoutineCompile& rc, int32_t* list, int32_t symbol) {
  int32_t kind = 0;
  switch (Word(rc, symbol, sym::KIND)) {
    case kSymProcedure:
    case kSymFunction:
      kind = 8;
      break;
    case kSymDomain:
    case kSymCollation:
      kind = 7;
      break;
    case kSymSequence:
      kind = 21;
      break;
    default:
      break;
  }
  for (int32_t r = *list; r != 0; r = Word(rc, r, attr::NEXT)) {
    if (Word(rc, r, attr::TYPE) == kAttrAsy && Word(rc, r, attr::ASY_KIND) == kind &&
        Word(rc, r, attr::ASY_SYMBOL) == symbol) {
      return;
    }
  }
  int32_t r = 0;
  SPBAT3(status, rc, Desc(rc, rcd::OFFSET), kAttrAsy, r, symbol);
  if (r == 0) return;
  Word(rc, r, attr::ASY_KIND) = kind;
  SPALE3(rc, list, r);
}

// Increments the record's word 0 and returns the new value; a word 0 that starts at 0 yields 1 on
// the first call.
int32_t Counter(const RoutineCompile& rc, int32_t record) {
  return ++Word(rc, record, 0);
}

namespace {

// Copies one attribute; a row type's fields become new symbols whose data
// types are copied in turn (through `work`, not the C++ stack).
int32_t CopyOne(int32_t& status, const RoutineCompile& rc, int32_t source,
                std::vector<std::pair<int32_t, int32_t>>& work) {
  int32_t type = Word(rc, source, attr::TYPE);
  int32_t copy = 0;
  int32_t value = type == kAttrAsy ? Word(rc, source, attr::ASY_SYMBOL) : 0;
  // Only a symbol reference passes a value, so SPBAT3 raises that symbol's use count once for the
  // copy.
  SPBAT3(status, rc, Word(rc, source, attr::OWNER), type, copy, value);
  if (copy == 0) return 0;
  if (type == kAttrAdt || type == kAttrAsy) {
    // Words 3 onward are copied as they are, including the symbol and kind of a reference.
    for (int32_t k = 3; k < kAttributeWords[type]; ++k) {
      Word(rc, copy, k) = Word(rc, source, k);
    }
  }
  if (type == kAttrAdt) {
    // The copied field pointer would share the source's list, and both records would then free it.
    // The copy starts empty and receives its own fields from the work list.
    Word(rc, copy, attr::ADT_FIELDS) = 0;
    if (Word(rc, source, attr::ADT_CODE) == kRowTypeCode) {
      work.emplace_back(Word(rc, source, attr::ADT_FIELDS), copy);
    }
  }
  return copy;
}

// A new symbol like `field`, carrying a copy of its data type; the copy's
// field list (when a row) is filled later through `work`.
int32_t CopyField(int32_t& status, const RoutineCompile& rc, int32_t field,
                  std::vector<std::pair<int32_t, int32_t>>& work) {
  int32_t s = 0;
  SPCrtSym3(status, rc, s, RecordBytes(rc, field, sym::NAME), 0, Word(rc, field, sym::NAME_LENGTH),
            Word(rc, field, sym::Q1), Word(rc, field, sym::Q2), Word(rc, field, sym::KIND), 1);
  if (s == 0) return 0;
  int32_t adt = FindSymbolAttribute(rc, field, kAttrAdt);
  if (adt != 0) {
    int32_t copy = CopyOne(status, rc, adt, work);
    if (copy == 0) {
      // The new symbol is dropped again when its data type cannot be copied, so no half-built
      // field is returned.
      RecordFree(rc, s);
      return 0;
    }
    Word(rc, s, sym::ATTRIBUTES) = copy;
  }
  return s;
}

}  // namespace

void CopyAttributeList(int32_t& status, const RoutineCompile& rc, int32_t list, int32_t& out) {
  out = 0;
  // Pairs of (field list to copy, row ADT copy that receives it).
  std::vector<std::pair<int32_t, int32_t>> work;
  // First the top-level attributes are copied in order. Row field lists are then copied from the
  // work list, last pushed first, and each field copy may push further nested rows.
  for (int32_t r = list; r != 0 && status >= 0; r = Word(rc, r, attr::NEXT)) {
    int32_t copy = CopyOne(status, rc, r, work);
    if (copy != 0) SPALE3(rc, &out, copy);
  }
  while (!work.empty() && status >= 0) {
    auto [fields, row] = work.back();
    work.pop_back();
    for (int32_t f = fields; f != 0 && status >= 0; f = Word(rc, f, attr::NEXT)) {
      int32_t field = Word(rc, f, attr::ASY_SYMBOL);
      if (Word(rc, f, attr::TYPE) != kAttrAsy || field == 0) continue;
      int32_t s = CopyField(status, rc, field, work);
      if (s == 0) break;
      int32_t ref = 0;
      SPBAT3(status, rc, Word(rc, f, attr::OWNER), kAttrAsy, ref, s);
      if (ref == 0) {
        int32_t st = 0;
        // The new symbol has no reference to hang it on, so it is freed as unused.
        SPFreeTree(st, rc, s, kWalkSymbol, kReleaseUnused, 0);
        break;
      }
      Word(rc, ref, attr::ASY_KIND) = Word(rc, f, attr::ASY_KIND);
      SPALE3(rc, &Word(rc, row, attr::ADT_FIELDS), ref);
    }
  }
  // After a failure, everything copied so far is freed and the caller gets 0.
  if (status < 0) {
    int32_t st = 0;
    SPFreeTree(st, rc, out, kWalkAttributes, kReleaseAttributes, 0);
    out = 0;
  }
}

RowFieldIterator::RowFieldIterator(const RoutineCompile& rc, int32_t adt) : rc_(rc) {
  if (adt != 0 && Word(rc, adt, attr::ADT_CODE) == kRowTypeCode) {
    int32_t first = Word(rc, adt, attr::ADT_FIELDS);
    if (first != 0) work_.push_back(first);
  }
  // The first scalar field is looked up at once, so Next can always tell whether the field it
  // returns is the last.
  Advance();
}

// Finds the next scalar field after the work list's position; a row field
// is entered (its fields come before the ones after it).
void RowFieldIterator::Advance() {
  has_pending_ = false;
  while (!work_.empty()) {
    int32_t ref = work_.back();
    work_.pop_back();
    int32_t next = Word(rc_, ref, attr::NEXT);
    // The sibling is pushed before an inner list, so the inner fields pop first. For example,
    // fields (a, r(b, c), d) yield a, b, c, d at positions 1 to 4.
    if (next != 0) work_.push_back(next);
    int32_t field = Word(rc_, ref, attr::ASY_SYMBOL);
    if (Word(rc_, ref, attr::TYPE) != kAttrAsy || field == 0) continue;
    int32_t adt = FindSymbolAttribute(rc_, field, kAttrAdt);
    if (adt != 0 && Word(rc_, adt, attr::ADT_CODE) == kRowTypeCode) {
      int32_t inner = Word(rc_, adt, attr::ADT_FIELDS);
      if (inner != 0) work_.push_back(inner);
      continue;
    }
    pending_ = Field{field, adt, ++position_, false};
    has_pending_ = true;
    return;
  }
}

bool RowFieldIterator::Next(Field& field) {
  if (!has_pending_) {
    field = Field{};
    return false;
  }
  field = pending_;
  Advance();
  // Advance has already looked one field ahead, so an empty lookahead marks this field as the
  // last.
  field.last = !has_pending_;
  return true;
}

// Drops the remaining work and its memory; Next returns false from then on.
void RowFieldIterator::Stop() {
  work_.clear();
  work_.shrink_to_fit();
  has_pending_ = false;
}
