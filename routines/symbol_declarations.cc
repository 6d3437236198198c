// Declarations and references of the parse: a new symbol for the pending
// name parts (with its qualifier symbols), the declaration of a name with its
// duplicate check, the reference to a name used in the body with the
// diagnostic of a name that does not resolve, and the literals of the body.
#include <algorithm>
#include <cstring>

#include "platform/error_numbers.h"
#include "routines/compile_diagnostics.h"
#include "routines/object_resolution.h"
#include "routines/parse/semantic_actions.h"
#include "routines/symbol_table.h"
#include "routines/work_records.h"

namespace {

// True when kind is one of the listed kinds. The lists below group the symbol kinds that share a
// rule.
bool Among(int32_t kind, std::initializer_list<int32_t> kinds) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// Bytes and Size turn a string or a name part into the pointer and length pair that SPAddDiag and
// SPCrtSym3 take, always with offset 0.
const uint8_t* Bytes(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}
int32_t Size(const std::string& s) {
  return static_cast<int32_t>(s.size());
}
const uint8_t* Bytes(const NamePartView& p) {
  return p.bytes;
}
int32_t Size(const NamePartView& p) {
  return p.length;
}

// The diagnostic carries the whole name text, for example b.v for a variable named with its
// block's label.
void DiagName(const RoutineCompile& rc, int32_t error, const std::string& name) {
  SPAddDiag(rc, error, Bytes(name), 0, Size(name), kDiagBytes);
}

// A qualifier reference (kind 14) at the qualified name's start.
bool QualifyBy(int32_t& status, const RoutineCompile& rc, int32_t symbol, int32_t qualifier) {
  // The reference is appended to the symbol's own attribute list at the name's start offset.
  // Marking it kind 14 is what lets SchemaQualifier find it later. A failed append leaves ref 0,
  // and the caller then frees the symbol.
  int32_t ref = 0;
  BuildAppend(status, rc, Desc(rc, rcd::NAME_START), &Word(rc, symbol, sym::ATTRIBUTES), kAttrAsy,
              qualifier, &ref);
  if (ref == 0) return false;
  Word(rc, ref, attr::ASY_KIND) = kRefQualifier;
  return true;
}

// A new inserted symbol of `kind` named `name` (qualifiers of schema
// qualified names).
int32_t NewQualifier(int32_t& status, const RoutineCompile& rc, const NamePartView& name,
                     int32_t kind, int32_t schema) {
  // The qualifier is created with width 1 and both scope words 0. A table qualifier is itself
  // qualified by its schema before it is inserted, and a failure frees it before insertion.
  // Example: for a column s.t.c this creates the schema s, then the table t qualified by s.
  int32_t s = 0;
  SPCrtSym3(status, rc, s, Bytes(name), 0, Size(name), 0, 0, kind, 1);
  if (s == 0) return 0;
  if (schema != 0 && !QualifyBy(status, rc, s, schema)) {
    RecordFree(rc, s);
    return 0;
  }
  SPInsSym3(rc, s);
  return s;
}

// The symbols of an anonymous block's names (kinds 17 to 19): a data type
// and an IN mode, a reference from the marker list and, in an anonymous
// block, from the routine (whose parameter count rises).
void AnonymousVariable(int32_t& status, const RoutineCompile& rc, int32_t s, int32_t asked,
                       int32_t parts) {
  // word10 is stored in the data type's word 10. It stays 1 on the typed path and otherwise
  // depends on the host case below.
  int32_t adt = 0;
  int32_t word10 = 1;
  // The typed kind takes the first data type from the construct list and turns into the IN kind.
  // The other kinds build a new data type at the current offset and give up when none is built.
  if (asked == kSymAnonymousTyped) {
    SPGAT3(rc, &Desc(rc, rcd::CONSTRUCT_LIST), kAttrAdt, adt, kGatTake, kGatFirst);
    Word(rc, s, sym::KIND) = kSymAnonymousIn;
  } else {
    SPBAT3(status, rc, Desc(rc, rcd::OFFSET), kAttrAdt, adt, 0);
    if (adt == 0) return;
    if (asked == kSymAnonymousHost) {
      word10 = 2;
      // A host name with no markers counted becomes the IN kind. A two-part name then gets 1 in
      // word 10, and any other count gets 2.
      if (Desc(rc, rcd::MARKER_COUNT) < 1) {
        Word(rc, s, sym::KIND) = kSymAnonymousIn;
        word10 = parts == 2 ? 1 : 2;
      }
    }
  }
  // On the typed path a missing data type skips only this step; the mode and the references below
  // are still added.
  if (adt != 0) {
    Word(rc, adt, 10) = word10;
    // An IN symbol that did not come from the typed kind gets code 40 and length 1 in place of
    // what was built.
    if (Word(rc, s, sym::KIND) == kSymAnonymousIn && asked != kSymAnonymousTyped) {
      Word(rc, adt, attr::ADT_CODE) = 40;
      Word(rc, adt, attr::ADT_LENGTH) = 1;
    }
    SPALE3(rc, &Word(rc, s, sym::ATTRIBUTES), adt);
  }
  BuildAppend(status, rc, Desc(rc, rcd::OFFSET), &Word(rc, s, sym::ATTRIBUTES), kAttrApt, 1);
  BuildAppend(status, rc, Desc(rc, rcd::OFFSET), &Desc(rc, rcd::MARKER_SYMBOLS), kAttrAsy, s);
  int32_t routine = Desc(rc, rcd::ROUTINE_SYMBOL);
  // Only inside an anonymous block that has a routine symbol does the routine get a reference. Its
  // ARO attribute's word 4, the parameter count, then rises by one.
  if (Desc(rc, rcd::ANONYMOUS) != 0 && routine != 0) {
    BuildAppend(status, rc, Desc(rc, rcd::OFFSET), &Word(rc, routine, sym::ATTRIBUTES), kAttrAsy,
                s);
    int32_t aro = FindSymbolAttribute(rc, routine, kAttrAro);
    if (aro != 0) Word(rc, aro, 4) += 1;
  }
}

// Makes `symbol` the routine's own symbol; the descriptor's word holds it.
void SetRoutineSymbol(int32_t& status, const RoutineCompile& rc, int32_t symbol) {
  // The new symbol's use count rises before the old one's falls, and the old one is released only
  // if nothing else holds it. Setting the same symbol again changes nothing.
  int32_t old = Desc(rc, rcd::ROUTINE_SYMBOL);
  if (old == symbol) return;
  Word(rc, symbol, sym::USE) += 1;
  Desc(rc, rcd::ROUTINE_SYMBOL) = symbol;
  if (old != 0) {
    Word(rc, old, sym::USE) -= 1;
    SPFreeTree(status, rc, old, kWalkSymbol, kReleaseUnused, 0);
  }
}

}  // namespace

// The last pending part names the symbol, and the leading parts become qualifier symbols. Example:
// s.p for a routine kind gets the name p and the schema qualifier s, while a.b for an anonymous
// kind is named a. out stays 0 on any failure.
void NewSymbol(int32_t& status, const RoutineCompile& rc, int32_t kind, int32_t& out) {
  out = 0;
  PreparedName prepared = PreparedNameParts(rc);
  const NamePartView* parts = prepared.part;
  int32_t count = prepared.count;
  int32_t q1 = Desc(rc, rcd::LIST_START);
  int32_t q2 = Desc(rc, rcd::OUTER_LIST_START);
  int32_t qualifier = 0;
  NamePartView name = count == 0 ? NamePartView{nullptr, 0} : parts[count - 1];
  bool anonymous = Among(kind, {kSymAnonymousIn, kSymAnonymousHost});
  if (count >= 2 && anonymous) {
    name = parts[0];
  } else if (count >= 2) {
    int32_t schema = 0;
    // A schema part is reused when the table already holds it under look-up kind 24, and is
    // created otherwise. A column needs three parts (s.t.c) to carry a schema.
    if (Among(kind, {22, 23, 24, 25, 31, 32, 33, 43, 44}) || (kind == kSymColumn && count == 3)) {
      schema = SymbolLookup(rc, Bytes(parts[0]), Size(parts[0]), 0, 0, 24);
      if (schema == 0) schema = NewQualifier(status, rc, parts[0], kSymSchema, 0);
      if (status < 0) return;
    }
    qualifier = schema;
    // The part before the name becomes a new table symbol, qualified by the schema when there is
    // one, so a two-part column t.c gets a table qualifier with no schema. The table then replaces
    // the schema as the direct qualifier.
    if (count == 3 || (kind == kSymColumn && count == 2)) {
      qualifier = NewQualifier(status, rc, parts[count - 2], kSymTable, schema);
      if (status < 0) return;
    }
  } else if (count == 1 && Among(kind, {15, 23, 24, 28, 29, 44})) {
    // These one-part kinds take the next scope counter value as their second scope word, in place
    // of the outer list start.
    q2 = Desc(rc, rcd::SCOPE_COUNTER) + 1;
  }
  // These kinds are not scoped by the current list, so their first scope word is 0. A handler is
  // created with an empty name.
  if (Among(kind, {22, 23, 24, 25, 31, 32, 33, 35, 43, 44})) q1 = 0;
  if (kind == kSymHandler) name = {nullptr, 0};
  int32_t s = 0;
  SPCrtSym3(status, rc, s, Bytes(name), 0, Size(name), q1, q2, kind, 1);
  if (s == 0) return;
  if (qualifier != 0 && !QualifyBy(status, rc, s, qualifier)) {
    RecordFree(rc, s);
    return;
  }
  out = s;
  // These kinds are returned without insertion, so no look-up finds them. The anonymous kinds
  // likewise skip insertion after their setup.
  if (Among(kind, {kSymHandler, kSymPlaceholder, kSymCorrelation, kSymUnclassified})) return;
  if (Among(kind, {kSymAnonymousIn, kSymAnonymousTyped, kSymAnonymousHost})) {
    AnonymousVariable(status, rc, s, kind, count);
    return;
  }
  // A sequence symbol gets a data type with code 7 and length 10.
  if (kind == kSymSequence) {
    int32_t adt = 0;
    BuildAppend(status, rc, Desc(rc, rcd::OFFSET), &Word(rc, s, sym::ATTRIBUTES), kAttrAdt, 7,
                &adt);
    if (adt != 0) Word(rc, adt, attr::ADT_LENGTH) = 10;
  }
  SPInsSym3(rc, s);
  // Parameters, variables and cursors also go on the scope stack with a second use count, which
  // SPScopeExit drops together with the table's.
  if (Among(kind, {kSymParameter, kSymVariable, kSymCursor})) {
    WordPush(status, rc, DescStack(rc, rcd::SCOPE_STACK), s);
    if (status >= 0) Word(rc, s, sym::USE) += 1;
  }
}

// An existing match under lookup_kind is a duplicate unless it has the same kind and is a module
// routine awaiting its declaration, in which case it is reused. Only when nothing matches is a new
// symbol made.
void SymbolDeclare(int32_t& status, const RoutineCompile& rc, int32_t kind, int32_t lookup_kind) {
  int32_t s = QualifiedLookup(rc, lookup_kind);
  // A module's routine called before its declaration: the calls' symbol
  // becomes the routine's own (one the path found for the calls too).
  const bool awaited =
      s != 0 && Word(rc, s, sym::KIND) == kind &&
      (Word(rc, s, sym::Q1) == kAwaitsModuleRoutine || ReclaimForModuleRoutine(rc, s));
  if (s != 0 && !awaited) {
    bool label = kind == kSymBlockLabel || kind == kSymLoopLabel;
    DiagName(rc, label ? ERR_LABEL_DECLARED_TWICE_SCOPE : ERR_NAME_DECLARED_TWICE_SCOPE,
             PendingNameText(rc));
    // A duplicate is flagged, but the steps below still run with the existing symbol.
    Word(rc, s, sym::DUPLICATE) = 1;
  } else if (s == 0) {
    NewSymbol(status, rc, kind, s);
    if (s == 0) return;
  }
  // These kinds open a block, and the open block stack holds the symbol with its own use count.
  if (Among(kind, {15, 16, 21, 22, 23, 24, 25, 27, 36, 44})) {
    WordPush(status, rc, DescStack(rc, rcd::OPEN_BLOCK_STACK), s);
    if (status < 0) return;
    Word(rc, s, sym::USE) += 1;
    // For these kinds, at declared depth 0 or while the scope is kept, the current construct list
    // is saved on the statement stack and a new empty one starts.
    if (Among(kind, {16, 21, 22, 25, 27}) &&
        (Desc(rc, rcd::DECLARED_DEPTH) == 0 || Desc(rc, rcd::KEEP_SCOPE) >= 1)) {
      WordPush(status, rc, DescStack(rc, rcd::OPEN_STATEMENT_STACK), Desc(rc, rcd::CONSTRUCT_LIST));
      if (status < 0) return;
      Desc(rc, rcd::CONSTRUCT_LIST) = 0;
    }
    // A variable outside a kept scope raises the declared depth, so later declarations at that
    // depth no longer save the construct list.
    if (kind == kSymVariable && Desc(rc, rcd::KEEP_SCOPE) == 0) Desc(rc, rcd::DECLARED_DEPTH) += 1;
    // Routine kinds become the routine's own symbol, and the descriptor's routine id word
    // overwrites the symbol's first scope word.
    if (Among(kind, {22, 23, 24, 44})) {
      SetRoutineSymbol(status, rc, s);
      Word(rc, s, sym::Q1) = Desc(rc, rcd::ROUTINE_ID_WORD);
    }
    if (kind == kSymHandler) HandlerBodyStart(status, rc);
  } else if (kind == kSymBlockLabel || kind == kSymLoopLabel) {
    BuildAppend(status, rc, Desc(rc, rcd::OFFSET), &Word(rc, s, sym::ATTRIBUTES), kAttrLabel,
                ++Desc(rc, rcd::LABEL_COUNTER));
    Desc(rc, rcd::CURRENT_LABEL) = s;
  } else if (Among(kind, {kSymOldNew, kSymTransition, kSymAlias, kSymPlaceholder})) {
    BuildAppend(status, rc, Desc(rc, rcd::OFFSET), &Desc(rc, rcd::CONSTRUCT_LIST), kAttrAsy, s);
  }
}

// An unresolved name still gets a symbol so that the reference can be recorded. The diagnostic for
// it is chosen by the look-up kind.
void SymbolReference(int32_t& status, const RoutineCompile& rc, int32_t kind, int32_t lookup_kind) {
  bool embedded = Desc(rc, rcd::OPEN_DEPTH) > 0;
  int32_t lk = lookup_kind;
  // Inside an embedded statement, look-up kind 2 becomes 5 and kind 29 becomes sequence look-up
  // 34. Accepts matches nothing under 5, so a one-part name there is always new, and the switch
  // below reports nothing for it.
  if (embedded && lk == 2) lk = 5;
  if (embedded && lk == 29) lk = 34;
  int32_t s = QualifiedLookup(rc, lk);
  if (s == 0) {
    // The text is taken as written, dots included, before NewSymbol runs.
    std::string name = PendingNameText(rc);
    // A name of an embedded statement that is no routine variable waits for
    // the statement's close to learn whether it is a column.
    int32_t new_kind = embedded && kind == kSymVariable ? kSymUnclassified : kind;
    NewSymbol(status, rc, new_kind, s);
    if (s == 0) return;
    int32_t found = 0;
    switch (lk) {
      case 2:
      case 4:
        DiagName(rc,
                 Desc(rc, rcd::ROW_QUALIFIED) != 0 ? ERR_QUALIFIED_NAME_NOT_FOUND
                                                   : ERR_UNQUALIFIED_NAME_NOT_FOUND,
                 name);
        break;
      case 6:
      case 7:
        DiagName(rc, ERR_CURSOR_NOT_DECLARED, name);
        break;
      case 8:
      case 9:
        // An unfound procedure or function gets -1 as its first scope word and no diagnostic.
        Word(rc, s, sym::Q1) = -1;
        break;
      case 10:
      case 11:
        DiagName(rc, ERR_NAME_NOT_FOUND, name);
        break;
      case 12:
      case 13:
        DiagName(rc, ERR_CONDITION_NOT_DECLARED, name);
        break;
      case 27:
      case 34:
      case 35:
        // Sequences, collations and indexes are looked up in the dictionary. A negative result
        // becomes the status, and 1 means no such object, which is reported except for an index.
        found = SPResolveObj(rc, s, 0);
        if (found < 0) {
          status = found;
          return;
        }
        if (found == 1 && lk != 35)
          DiagName(rc, lk == 27 ? ERR_COLLATION_DOES_NOT_EXIST : ERR_NO_SEQUENCE, name);
        break;
      case 36:
        // Anonymous kinds are reported wherever the descriptor does not mark an anonymous block.
        if (Among(kind, {kSymAnonymousIn, kSymAnonymousHost}) && Desc(rc, rcd::ANONYMOUS) == 0) {
          DiagName(rc, ERR_KIND_ONLY_IN_ANONYMOUS_BLOCK, name);
        }
        break;
      default:
        break;
    }
  }
  // A routine named with a schema other than its own declaration's.
  int32_t routine = Desc(rc, rcd::ROUTINE_SYMBOL);
  // The reference is diagnosed only when it has the routine's own kind and name and both sides
  // carry schema qualifiers with different names. A missing qualifier on either side passes.
  if ((lk == 8 || lk == 9) && routine != 0 && s != routine &&
      Word(rc, routine, sym::KIND) == Word(rc, s, sym::KIND) &&
      SymbolName(rc, routine) == SymbolName(rc, s)) {
    int32_t mine = SchemaQualifier(rc, routine);
    int32_t theirs = SchemaQualifier(rc, s);
    if (mine != 0 && theirs != 0 && SymbolName(rc, mine) != SymbolName(rc, theirs)) {
      DiagName(rc, ERR_SCHEMA_ROUTINE_REFERENCE_DIFFERS, PendingNameText(rc));
    }
  }
  // Embedded statements collect their references apart from the construct list.
  int32_t* list = embedded ? &Desc(rc, rcd::COLLECTED_NAMES) : &Desc(rc, rcd::CONSTRUCT_LIST);
  int32_t ref = 0;
  BuildAppend(status, rc, Desc(rc, rcd::OFFSET), list, kAttrAsy, s, &ref);
  if (ref == 0) return;
  // By default the reference covers only the last token, the descriptor's current length.
  Word(rc, ref, attr::ASY_LENGTH) = Desc(rc, rcd::LENGTH);
  // A field of a row (r.a), a variable named with its block's label (b.v,
  // b.r.a): the reference stands for the whole name, which the text given
  // to the SQL compiler replaces.
  const int32_t named = Word(rc, s, sym::KIND);
  // Example: r.a with NAME_START 10, OFFSET 12 and LENGTH 1 gives OWNER 10 and length 12 + 1 - 10
  // = 3. This applies only when the name began before the current token.
  if (embedded && Desc(rc, rcd::NAME_START) < Desc(rc, rcd::OFFSET) &&
      (Desc(rc, rcd::ROW_QUALIFIED) == 1 || named == kSymVariable || named == kSymParameter)) {
    Word(rc, ref, attr::OWNER) = Desc(rc, rcd::NAME_START);
    Word(rc, ref, attr::ASY_LENGTH) =
        Desc(rc, rcd::OFFSET) + Desc(rc, rcd::LENGTH) - Desc(rc, rcd::NAME_START);
  }
  // The depth and the query counter tie the reference to the embedded statement it appeared in.
  if (embedded) {
    Word(rc, ref, attr::ASY_DEPTH) = Desc(rc, rcd::OPEN_DEPTH);
    Word(rc, ref, attr::ASY_QUERY) = Desc(rc, rcd::QUERY_COUNTER);
  }
}
