// The symbol table itself: its chains, the entries and their insertion, the
// look-up rules of each look-up kind, the look-up of a qualified name, the
// scope exit and the release of the table; and the pending name parts.
#include "routines/symbol_table.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "routines/compile_diagnostics.h"
#include "routines/work_records.h"
#include "sql/front/engine/glx_scanner.h"

namespace {

// Word 0 of the table record holds the chain count and word 1 the used-chain record; each chain
// head is one word from kFirstChain on.
constexpr int32_t kTableBytes = 4008;
constexpr int32_t kFirstChain = 2;
// Table word 1: a record of one bit per chain ever used, so that the release
// visits those chains only.
constexpr int32_t kUsedChains = 1;
// One bit per chain, rounded up to whole 32-bit words.
constexpr int32_t kUsedChainWords = (kSymbolChains + 31) / 32;

// At most kSqlMaxNameBytes bytes are hashed, so longer names with the same prefix share a chain.
// The result is the record index of the chain's head word, not the chain number.
int32_t ChainSlot(const RoutineCompile& rc, const uint8_t* name, int32_t length) {
  int32_t chain = HashText31(name, 0, std::min(length, kSqlMaxNameBytes), kSymbolChains);
  return Desc(rc, rcd::SYMBOL_TABLE) + kFirstChain + chain;
}

// 0 when the symbol has no data type attribute.
int32_t AdtCode(const RoutineCompile& rc, int32_t symbol) {
  int32_t adt = FindSymbolAttribute(rc, symbol, kAttrAdt);
  return adt == 0 ? 0 : Word(rc, adt, attr::ADT_CODE);
}

// The qualifier rule of kind 33 under look-up kind 25.
bool QualifiedBy(const RoutineCompile& rc, int32_t s, int32_t q1) {
  // With no qualifier asked for, only an unqualified symbol matches; otherwise the symbol's schema
  // qualifier must be exactly q1.
  return q1 == 0 ? SchemaQualifier(rc, s) == 0 : SchemaQualifier(rc, s) == q1;
}

// Only the symbol's first attribute is read, and it must be a data type. With no pending data
// type, any value but 1 in word 5 passes. With a pending one, word 5 must match, or be 0 against a
// pending 2.
bool LiteralTypeAccepts(const RoutineCompile& rc, int32_t s) {
  int32_t adt = Word(rc, s, sym::ATTRIBUTES);
  if (adt == 0 || Word(rc, adt, attr::TYPE) != kAttrAdt) return false;
  int32_t mine = Word(rc, adt, 5);
  int32_t pending = Desc(rc, rcd::CURRENT_ADT);
  if (pending == 0) return mine != 1;
  int32_t theirs = Word(rc, pending, 5);
  return mine == theirs || (mine == 0 && theirs == 2);
}

// Words 5 through 8 of the literal's data type must all equal those of the first data type in the
// construct list.
bool SameTypedLiteral(const RoutineCompile& rc, int32_t s) {
  int32_t adt = FindSymbolAttribute(rc, s, kAttrAdt);
  int32_t wanted = FindAttribute(rc, Desc(rc, rcd::CONSTRUCT_LIST), kAttrAdt);
  if (adt == 0 || wanted == 0) return false;
  for (int32_t k = 5; k <= 8; ++k) {
    if (Word(rc, adt, k) != Word(rc, wanted, k)) return false;
  }
  return true;
}

// A symbol with the right name fits a look-up kind when its kind and its two scope words suit q1
// and q2. Example under kind 2: a variable with scope words (7, 3) is found for q1 7 and q2 5 but
// not for q2 2. A parameter is found in any scope. Unlisted kinds, 5 among them, match nothing.
bool Accepts(const RoutineCompile& rc, int32_t s, int32_t lookup_kind, int32_t q1, int32_t q2) {
  int32_t kind = Word(rc, s, sym::KIND);
  int32_t w5 = Word(rc, s, sym::Q1);
  int32_t w6 = Word(rc, s, sym::Q2);
  switch (lookup_kind) {
    case 1:
      return kind == kSymParameter && w5 == q1;
    case 2:
      return kind == kSymParameter || (kind == kSymVariable && (w5 == 0 || (w5 == q1 && w6 <= q2)));
    case 3:
      return (kind == kSymVariable && w5 == q1 && w6 == q2) ||
             (kind == kSymParameter && w5 == q1 && Desc(rc, rcd::KEEP_SCOPE) == 0);
    case 4:
      return (kind == kSymVariable && w5 == q1 && w6 == q2) || (kind == kSymParameter && w5 == q1);
    case 6:
      return kind == kSymCursor && ((w5 == q1 && w6 <= q2) || w5 == 0);
    case 7:
      return kind == kSymCursor && w5 == q1 && w6 == q2;
    case 8:
    case 9: {
      int32_t wanted = lookup_kind == 8 ? kSymProcedure : kSymFunction;
      if (kind != wanted) return false;
      int32_t schema = SchemaQualifier(rc, s);
      // A routine matches when either side is unqualified or the two schemas are the same symbol.
      return q1 == 0 || schema == 0 || schema == q1;
    }
    case 10:
      return kind == kSymBlockLabel || kind == kSymLoopLabel;
    case 11:
      return kind == kSymBlockLabel;
    case 12:
      return kind == kSymCondition;
    case 13:
      return kind == kSymCondition && w5 == q1 && w6 == q2;
    case 15:
      if (kind == kSymHexLiteral) return true;
      if (kind == kSymIntLiteral || kind == kSymDecLiteral || kind == kSymFloatLiteral) {
        return LiteralTypeAccepts(rc, s);
      }
      return false;
    case 16:
      return kind == kSymTypedLiteral && SameTypedLiteral(rc, s);
    case 17:
      return kind == kSymDateLiteral;
    case 18:
      return kind == 13;
    case 19:
      return kind == 12;
    case 20:
      return kind == kSymTimeLiteral;
    case 21:
      return kind == kSymTimestampLiteral;
    case 22:
      return kind == kSymCharLiteral;
    case 24:
      return kind == kSymSchema;
    case 25:
      // A transition table matches only a look-up without a schema.
      return (kind == kSymTable && QualifiedBy(rc, s, q1)) || (kind == kSymTransition && q1 == 0);
    case 26:
    case 27: {
      int32_t wanted = lookup_kind == 26 ? kSymDomain : kSymCollation;
      return kind == wanted && (q1 == 0 || SchemaQualifier(rc, s) == q1);
    }
    case 28:
      return kind == kSymColumn && QualifiedBy(rc, s, q1);
    case 31:
      return kind == kSymOldNew;
    case 32:
      return kind == kSymTransition;
    case 34:
      return kind == kSymSequence;
    case 35:
      return kind == kSymIndex;
    default:
      return false;
  }
}

using Part = NamePartView;

}  // namespace

// A field is matched by exact bytes and length. The result is 0 for a symbol that is not row
// typed, when no field has the name, and entries that are not symbol references are skipped.
int32_t RowFieldNamed(const RoutineCompile& rc, int32_t symbol, const uint8_t* name,
                      int32_t length) {
  int32_t adt = FindSymbolAttribute(rc, symbol, kAttrAdt);
  if (adt == 0 || Word(rc, adt, attr::ADT_CODE) != kRowTypeCode) return 0;
  for (int32_t f = Word(rc, adt, attr::ADT_FIELDS); f != 0; f = Word(rc, f, attr::NEXT)) {
    int32_t s = Word(rc, f, attr::ASY_SYMBOL);
    if (Word(rc, f, attr::TYPE) != kAttrAsy || s == 0) continue;
    if (Word(rc, s, sym::NAME_LENGTH) == length &&
        std::memcmp(RecordBytes(rc, s, sym::NAME), name,
                    static_cast<size_t>(Word(rc, s, sym::NAME_LENGTH))) == 0) {
      return s;
    }
  }
  return 0;
}

namespace {

int32_t RowField(const RoutineCompile& rc, int32_t symbol, const Part& part) {
  return RowFieldNamed(rc, symbol, part.bytes, part.length);
}

const uint8_t* SymbolTableBytes(const Part& p) {
  return p.bytes;
}
int32_t SymbolTableSize(const Part& p) {
  return p.length;
}

// The look-up kinds whose first part, in a name of several parts, is a schema.
bool SchemaQualified(int32_t lookup_kind) {
  switch (lookup_kind) {
    case 8:
    case 9:
    case 25:
    case 26:
    case 27:
    case 34:
      return true;
    default:
      return false;
  }
}

}  // namespace

// A failed second allocation frees the first, so after ERR_STORAGE_EXHAUSTED no table is set.
void SPCrtHsh3(int32_t& status, const RoutineCompile& rc) {
  int32_t table = RecordAlloc(rc, kTableBytes);
  if (table == 0) {
    status = ERR_STORAGE_EXHAUSTED;
    return;
  }
  Word(rc, table, 0) = kSymbolChains;
  int32_t used = RecordAlloc(rc, kUsedChainWords * 4);
  if (used == 0) {
    RecordFree(rc, table);
    status = ERR_STORAGE_EXHAUSTED;
    return;
  }
  Word(rc, table, kUsedChains) = used;
  Desc(rc, rcd::SYMBOL_TABLE) = table;
  Desc(rc, rcd::SYMBOL_TABLE + 1) = 1;
}

void SPCrtSym3(int32_t& status, const RoutineCompile& rc, int32_t& out, const uint8_t* text,
               int32_t offset, int32_t length, int32_t q1, int32_t q2, int32_t kind,
               int32_t width) {
  out = 0;
  // The name is length units of width bytes. The 64-bit product is checked so that the record size
  // cannot overflow. Example: length 5 and width 2 store 10 bytes, copied from text at byte offset
  // offset times 2.
  int64_t bytes = int64_t{length} * width;
  if (bytes < 0 || bytes > INT32_MAX - sym::FIXED_BYTES) {
    status = ERR_STORAGE_EXHAUSTED;
    return;
  }
  // One byte beyond the name is allocated.
  int32_t s = RecordAlloc(rc, sym::FIXED_BYTES + static_cast<int32_t>(bytes) + 1);
  if (s == 0) {
    status = ERR_STORAGE_EXHAUSTED;
    return;
  }
  Word(rc, s, sym::KIND) = kind;
  Word(rc, s, sym::Q1) = q1;
  Word(rc, s, sym::Q2) = q2;
  Word(rc, s, sym::NAME_LENGTH) = static_cast<int32_t>(bytes);
  if (bytes > 0) {
    std::memcpy(RecordBytes(rc, s, sym::NAME), text + int64_t{offset} * width,
                static_cast<size_t>(bytes));
  }
  out = s;
}

// The entry is linked at the head of its chain, and the first entry's previous link is the slot
// itself, so unlinking can write word 0 of either a slot or an entry. The chain's used bit is set
// and the table takes one use count.
void SPInsSym3(const RoutineCompile& rc, int32_t entry) {
  int32_t slot =
      ChainSlot(rc, RecordBytes(rc, entry, sym::NAME), Word(rc, entry, sym::NAME_LENGTH));
  int32_t table = Desc(rc, rcd::SYMBOL_TABLE);
  int32_t chain = slot - table - kFirstChain;
  Word(rc, Word(rc, table, kUsedChains), chain / 32) |= static_cast<int32_t>(1u << (chain % 32));
  int32_t head = Word(rc, slot, 0);
  Word(rc, entry, sym::NEXT) = head;
  if (head != 0) Word(rc, head, sym::PREV) = entry;
  Word(rc, entry, sym::PREV) = slot;
  Word(rc, slot, 0) = entry;
  Word(rc, entry, sym::USE) += 1;
}

// The most recently inserted entry is tried first. Length and bytes must match exactly, case
// included, before Accepts decides. The result is 0 before the table exists.
int32_t SymbolLookup(const RoutineCompile& rc, const uint8_t* name, int32_t length, int32_t q1,
                     int32_t q2, int32_t lookup_kind) {
  if (Desc(rc, rcd::SYMBOL_TABLE) == 0) return 0;
  int32_t slot = ChainSlot(rc, name, length);
  for (int32_t s = Word(rc, slot, 0); s != 0; s = Word(rc, s, sym::NEXT)) {
    if (Word(rc, s, sym::NAME_LENGTH) != length) continue;
    if (length > 0 &&
        std::memcmp(RecordBytes(rc, s, sym::NAME), name, static_cast<size_t>(length)) != 0) {
      continue;
    }
    if (Accepts(rc, s, lookup_kind, q1, q2)) return s;
  }
  return 0;
}

// The descriptor's row flag ends as 1 when the first part is a row variable, 2 when the looked-up
// part is row typed, and 0 otherwise. Kinds 30 and 36 and an empty name find nothing.
int32_t QualifiedLookup(const RoutineCompile& rc, int32_t lookup_kind) {
  if (lookup_kind == 30 || lookup_kind == 36) return 0;
  PreparedName prepared = PreparedNameParts(rc);
  const Part* parts = prepared.part;
  int32_t count = prepared.count;
  if (count == 0) return 0;
  Desc(rc, rcd::ROW_QUALIFIED) = 0;
  int32_t lk = lookup_kind;
  int32_t q1 = 0;
  int32_t q2 = 0;
  int32_t own = 0;  // the part looked up under the look-up kind
  int32_t current = 0;
  // A schema-qualified name has at most three parts. The schema must exist, and for three parts so
  // must the table under kind 25. The last part is then looked up with q1 set to the innermost
  // qualifier. Example: s.t.c under kind 28 gives q1 = table t and own = 2.
  if (count >= 2 && (SchemaQualified(lk) || (lk == 28 && count == 3))) {
    if (count > 3) return 0;
    int32_t schema =
        SymbolLookup(rc, SymbolTableBytes(parts[0]), SymbolTableSize(parts[0]), 0, 0, 24);
    if (schema == 0) return 0;
    q1 = schema;
    if (count == 3) {
      q1 = SymbolLookup(rc, SymbolTableBytes(parts[1]), SymbolTableSize(parts[1]), schema, 0, 25);
      if (q1 == 0) return 0;
    }
    own = count - 1;
  } else if (count == 2 && lk == 28) {
    q1 = SymbolLookup(rc, SymbolTableBytes(parts[0]), SymbolTableSize(parts[0]),
                      Desc(rc, rcd::SCHEMA_SYMBOL), 0, 25);
    if (q1 == 0) return 0;
    own = 1;
  } else if (count >= 2) {
    // A first part that is a block label scopes the look-up to the label's block and switches to
    // the exact-scope variant of the look-up kind.
    int32_t d99 = Desc(rc, rcd::LIST_START);
    int32_t d100 = Desc(rc, rcd::OUTER_LIST_START);
    int32_t label =
        SymbolLookup(rc, SymbolTableBytes(parts[0]), SymbolTableSize(parts[0]), d99, d100, 11);
    if (label != 0) {
      q1 = Word(rc, label, sym::Q1);
      q2 = Word(rc, label, sym::Q2);
      if (lk == 6) lk = 7;
      // A label names its block's variable also inside an embedded
      // statement (5: a name its close classifies).
      if (lk == 2 || lk == 5) lk = 4;
      if (lk == 12) lk = 13;
      own = 1;
    } else {
      // Otherwise the first part must be a visible row-typed variable, and every following part is
      // a field of it.
      int32_t v =
          SymbolLookup(rc, SymbolTableBytes(parts[0]), SymbolTableSize(parts[0]), d99, d100, 2);
      if (v == 0 || AdtCode(rc, v) != kRowTypeCode) return 0;
      Desc(rc, rcd::ROW_QUALIFIED) = 1;
      current = v;
      own = 0;
    }
  } else if (!SchemaQualified(lk)) {
    q1 = Desc(rc, rcd::LIST_START);
    q2 = Desc(rc, rcd::OUTER_LIST_START);
  }
  if (Desc(rc, rcd::ROW_QUALIFIED) == 0) {
    current =
        SymbolLookup(rc, SymbolTableBytes(parts[own]), SymbolTableSize(parts[own]), q1, q2, lk);
    if (current != 0 && AdtCode(rc, current) == kRowTypeCode) Desc(rc, rcd::ROW_QUALIFIED) = 2;
  }
  // Each remaining part must be a field of the row found so far, and a missing field, or a field
  // that is no row when parts remain, ends with 0. Example: b.r.a, with label b and row r,
  // resolves a within r.
  int32_t resolved = own;
  while (current != 0 && resolved + 1 < count) {
    if (Desc(rc, rcd::ROW_QUALIFIED) == 0) return 0;  // parts left after a scalar
    current = RowField(rc, current, parts[++resolved]);
  }
  return current;
}

// A popped symbol is unlinked when it is still in a chain and then loses both the scope's and the
// table's holds. One whose count reaches 0 or less is released. A 0 entry on the stack ends the
// unwind.
void SPScopeExit(int32_t& status, const RoutineCompile& rc) {
  int32_t* scope = DescStack(rc, rcd::SCOPE_STACK);
  while (WordCount(rc, scope) > 0) {
    int32_t s = WordPop(rc, scope);
    if (s == 0) break;
    int32_t prev = Word(rc, s, sym::PREV);
    int32_t next = Word(rc, s, sym::NEXT);
    int32_t holds = 1;  // the scope's own
    if (prev != 0) {
      // Word 0 of the previous entry and the chain head's slot both link on.
      Word(rc, prev, 0) = next;
      if (next != 0) Word(rc, next, sym::PREV) = prev;
      Word(rc, s, sym::PREV) = 0;
      Word(rc, s, sym::NEXT) = 0;
      holds = 2;
    }
    Word(rc, s, sym::USE) -= holds;
    if (Word(rc, s, sym::USE) <= 0) SPFreeTree(status, rc, s, kWalkSymbol, kReleaseUnused, 0);
  }
}

// Chains are visited in index order, and each one newest first, but only the chains whose used bit
// is set.
std::vector<int32_t> TableSymbols(const RoutineCompile& rc) {
  std::vector<int32_t> out;
  const int32_t table = Desc(rc, rcd::SYMBOL_TABLE);
  if (table == 0) return out;
  const int32_t used = Word(rc, table, kUsedChains);
  for (int32_t w = 0; w < kUsedChainWords; ++w) {
    uint32_t bits = static_cast<uint32_t>(Word(rc, used, w));
    while (bits != 0) {
      const int32_t c = w * 32 + __builtin_ctz(bits);
      bits &= bits - 1;
      for (int32_t s = Word(rc, table, kFirstChain + c); s != 0; s = Word(rc, s, sym::NEXT))
        out.push_back(s);
    }
  }
  return out;
}

// Each used chain's head is cleared, and its entries are unlinked and lose the table's hold, with
// unused ones released. A failed release adds its diagnostic and ends the walk. The bit record and
// the table are freed either way, and the handle becomes 0.
void SPFreeSymbolTable(const RoutineCompile& rc, int32_t& table) {
  if (table == 0) return;
  int32_t used = Word(rc, table, kUsedChains);
  bool failed = false;
  for (int32_t w = 0; w < kUsedChainWords && !failed; ++w) {
    uint32_t bits = static_cast<uint32_t>(Word(rc, used, w));
    while (bits != 0 && !failed) {
      int32_t c = w * 32 + __builtin_ctz(bits);
      bits &= bits - 1;
      int32_t s = Word(rc, table, kFirstChain + c);
      Word(rc, table, kFirstChain + c) = 0;
      while (s != 0) {
        int32_t next = Word(rc, s, sym::NEXT);
        Word(rc, s, sym::PREV) = 0;
        Word(rc, s, sym::NEXT) = 0;
        Word(rc, s, sym::USE) -= 1;
        int32_t status = 0;
        SPFreeTree(status, rc, s, kWalkSymbol, kReleaseUnused, 0);
        if (status < 0) {
          SPAddDiag(rc, status, nullptr, 0, 0, kDiagBytes);
          failed = true;
          break;
        }
        s = next;
      }
    }
  }
  RecordFree(rc, used);
  RecordFree(rc, table);
  table = 0;
}

// The part is cut to kSqlMaxNameBytes and added at the end of the pending list. Both the written
// bytes and a copy with ASCII a to z upper-cased are kept. Example: abc folds to ABC, while a
// delimited abc stays abc.
void NamePartAppend(int32_t& status, const RoutineCompile& rc, const uint8_t* name, int32_t length,
                    int32_t offset, bool delimited) {
  int32_t p = RecordAlloc(rc, npart::kBytes);
  if (p == 0) {
    status = ERR_STORAGE_EXHAUSTED;
    return;
  }
  length = std::min(length, kSqlMaxNameBytes);
  Word(rc, p, npart::LENGTH) = length;
  Word(rc, p, npart::DELIMITED) = delimited ? 1 : 0;
  Word(rc, p, npart::OFFSET) = offset;
  std::memcpy(RecordBytes(rc, p, npart::NAME), name, static_cast<size_t>(length));
  uint8_t* folded = RecordBytes(rc, p, npart::FOLDED_NAME);
  for (int32_t i = 0; i < length; ++i) {
    uint8_t c = name[i];
    folded[i] = !delimited && c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c;
  }
  int32_t* tail = &Desc(rc, rcd::PENDING_NAMES);
  while (*tail != 0) tail = &Word(rc, *tail, npart::NEXT);
  *tail = p;
  Desc(rc, rcd::NAME_PARTS) += 1;
}

// The pending parts are freed, and the count and row flag are reset for the next name.
void NamePartsRelease(const RoutineCompile& rc) {
  ChainFree(rc, Desc(rc, rcd::PENDING_NAMES));
  Desc(rc, rcd::NAME_PARTS) = 0;
  Desc(rc, rcd::ROW_QUALIFIED) = 0;
}

// While a statement is being closed, the parts are read as written, and otherwise folded. The
// views point into the part records and stay valid until NamePartsRelease. Past kMaxParts parts,
// each further part overwrites the last slot.
PreparedName PreparedNameParts(const RoutineCompile& rc) {
  PreparedName prepared;
  int32_t word = Desc(rc, rcd::CLOSING_STATEMENT) == 0 ? npart::FOLDED_NAME : npart::NAME;
  for (int32_t p = Desc(rc, rcd::PENDING_NAMES); p != 0; p = Word(rc, p, npart::NEXT)) {
    int32_t i = std::min(prepared.count, PreparedName::kMaxParts - 1);
    prepared.part[i] = {RecordBytes(rc, p, word), Word(rc, p, npart::LENGTH)};
    prepared.count = i + 1;
  }
  return prepared;
}

void FoldUpper(std::string& name) {
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

// The parts are joined as written, with dots, for diagnostics: b and v give b.v.
std::string PendingNameText(const RoutineCompile& rc) {
  std::string text;
  for (int32_t p = Desc(rc, rcd::PENDING_NAMES); p != 0; p = Word(rc, p, npart::NEXT)) {
    if (!text.empty()) text += '.';
    text.append(reinterpret_cast<const char*>(RecordBytes(rc, p, npart::NAME)),
                static_cast<size_t>(Word(rc, p, npart::LENGTH)));
  }
  return text;
}

std::string SymbolName(const RoutineCompile& rc, int32_t symbol) {
  return std::string(reinterpret_cast<const char*>(RecordBytes(rc, symbol, sym::NAME)),
                     static_cast<size_t>(Word(rc, symbol, sym::NAME_LENGTH)));
}

// The symbol of the first qualifier reference among the symbol's attributes, or 0.
int32_t SchemaQualifier(const RoutineCompile& rc, int32_t symbol) {
  int32_t q = FindReferenceOfKind(rc, Word(rc, symbol, sym::ATTRIBUTES), kRefQualifier);
  return q == 0 ? 0 : Word(rc, q, attr::ASY_SYMBOL);
}

// A literal's symbol kind maps to the look-up kind that Accepts uses for it. Numeric and hex
// literals, and any other kind, fall to 15.
int32_t LiteralLookupKind(int32_t literal_kind) {
  switch (literal_kind) {
    case kSymCharLiteral:
      return 22;
    case kSymNationalLiteral:
      return 23;
    case kSymDateLiteral:
      return 17;
    case kSymTimeLiteral:
      return 20;
    case kSymTimestampLiteral:
      return 21;
    case kSymTypedLiteral:
      return 16;
    case 12:
      return 19;
    case 13:
      return 18;
    default:
      return 15;
  }
}
