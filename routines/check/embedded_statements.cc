// The close of an embedded statement: classification of its names, the
// routine's usage list, the compile of its rewritten text and the mapping
// of the SQL compiler's conditions back into the routine's text.
#include "routines/check/embedded_statements.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kernel/shared_programs.h"
#include "kernel/word_storage.h"
#include "platform/error_numbers.h"
#include "routines/check/embedded_text.h"
#include "routines/compile_diagnostics.h"
#include "routines/object_resolution.h"
#include "routines/parse/semantic_actions.h"
#include "routines/parse/type_rules.h"
#include "routines/routine_store.h"
#include "routines/symbol_table.h"
#include "routines/work_records.h"
#include "sql/front/compile_services.h"

namespace {

EmbeddedCompiler g_compiler = nullptr;

// Compile modes of the SQL compiler: a check (the routine is not
// generated) and a compile.
constexpr int32_t kModeCheck = 8;
constexpr int32_t kModeCompile = 9;

// Usage kinds of the routine's usage list.
constexpr int32_t kUseRead = 3;
constexpr int32_t kUseDelete = 4;
constexpr int32_t kUseInsert = 5;
constexpr int32_t kUseUpdate = 6;

bool TableKind(int32_t kind) {
  return kind == kSymTable || kind == kSymTransition || kind == kSymCorrelation;
}
bool VariableKind(int32_t kind) {
  return kind == kSymParameter || kind == kSymVariable;
}

class Closer {
 public:
  Closer(int32_t& status, const RoutineCompile& rc, int32_t record, int32_t type)
      : status_(status), rc_(rc), ads_(record), type_(type) {}

  void Run() {
    int32_t list = Desc(rc_, rcd::COLLECTED_NAMES);
    Desc(rc_, rcd::COLLECTED_NAMES) = 0;
    std::vector<int32_t> names, tables;
    for (int32_t a = list; a != 0;) {
      const int32_t next = W(a, attr::NEXT);
      W(a, attr::NEXT) = 0;
      const int32_t s = W(a, attr::TYPE) == kAttrAsy ? W(a, attr::ASY_SYMBOL) : 0;
      (s != 0 && TableKind(Kind(s)) ? tables : names).push_back(a);
      a = next;
    }
    Classify(names, tables);
    // A CALL's arguments are checked against the called routine, not by
    // the SQL compiler.
    if (type_ == kPteCall) W(ads_, attr::ADS_DONE) = 1;
    if (status_ != 0 || W(ads_, attr::ADS_DONE) != 0) return;
    // The driver compiles the statements once the parse is done (no
    // dictionary work of the parse's look-ups may stand then).
    if (rc_.deferred != nullptr) {
      rc_.deferred->push_back(ads_);
      return;
    }
    Compile();
  }

  void Compile() {
    if (Desc(rc_, rcd::GENERATE) != 0) {
      // A program compiled for running tests no privilege: a stored
      // routine's were its maker's, tested as it was stored. An anonymous
      // block is stored by no one: each statement is first tested for its
      // sender, as the statement sent alone would be.
      if (Desc(rc_, rcd::ANONYMOUS) != 0) {
        CompileText(kModeCheck);
        if (status_ != 0 || W(ads_, attr::ADS_RESULT_CODE) < 0) return;
      }
      return CompileText(kModeCompile);
    }
    // A query the routine's own condition tests is checked as the query it
    // is; the whole condition, in its one-row form, is what a program runs.
    // The condition is then checked whole, in that form: its left side
    // must compare with the query (one column, of a comparable type), as
    // in any statement's WHERE clause.
    int32_t& form = W(ads_, attr::ADS_FORM);
    const int32_t tested = form;
    form = 0;
    CompileText(kModeCheck);
    form = tested;
    if (tested != 0 && status_ >= 0 && W(ads_, attr::ADS_RESULT_CODE) >= 0) CompileText(kModeCheck);
  }

 private:
  // The names and tables, with one dictionary work for their look-ups.
  void Classify(const std::vector<int32_t>& names, const std::vector<int32_t>& tables) {
    RoutineLookupWork work(rc_);
    if (work.status() != 0) status_ = work.status();
    for (int32_t t : tables) {
      if (status_ != 0) break;
      const int32_t s = W(t, attr::ASY_SYMBOL);
      ResolveTable(Kind(s) == kSymTransition && TriggerTable() != 0 ? TriggerTable() : s);
    }
    // A cursor query's FOR UPDATE OF names are those after its own UPDATE.
    if (type_ == kPteSelect) {
      const int32_t update = KeywordOutside("UPDATE");
      for (int32_t a : names) {
        if (update > 0 && W(a, attr::OWNER) > update) W(a, attr::ASY_KIND) = kRefUpdateColumn;
      }
    }
    // An INSERT's own VALUES keyword: the names after it stand for values.
    if (type_ == kPteInsert) values_at_ = KeywordOutside("VALUES");
    // An INSERT's own query: the names and tables after its first SELECT
    // are read (every branch of a UNION).
    if (type_ == kPteInsert) query_at_ = KeywordOutside("SELECT", true);
    // A SELECT INTO's targets are the names between its INTO and FROM.
    if (type_ == kPteSelectInto) {
      int32_t into = 0, from = 0;
      IntoRange(&into, &from);
      for (int32_t a : names) {
        const int32_t at = W(a, attr::OWNER);
        if (into > 0 && at > into && at < from) W(a, attr::ASY_KIND) = kRefTarget;
      }
    }
    for (size_t i = 0; i < names.size(); ++i) {
      if (status_ < 0) {
        Give(names[i]);
        continue;
      }
      Name(names[i], tables);
    }
    for (int32_t t : tables) {
      if (status_ < 0) {
        Give(t);
        continue;
      }
      Table(t);
    }
  }

  int32_t& W(int32_t r, int32_t k) const { return Word(rc_, r, k); }
  int32_t Kind(int32_t s) const { return s == 0 ? 0 : W(s, sym::KIND); }
  int32_t Routine() const { return Desc(rc_, rcd::ROUTINE_SYMBOL); }
  // Gives a collected reference back, with a name symbol nothing else
  // holds (one the parse left out of the table).
  void Give(int32_t a) {
    W(a, attr::NEXT) = 0;
    int32_t st = 0;
    SPFreeTree(st, rc_, a, kWalkAttributes, kReleaseAttributes, 0);
  }

  // The name's qualifier (its first kind-14 reference's symbol), or 0.
  int32_t Qualifier(int32_t s) const {
    for (int32_t a = W(s, sym::ATTRIBUTES); a != 0; a = W(a, attr::NEXT)) {
      if (W(a, attr::TYPE) == kAttrAsy && W(a, attr::ASY_KIND) == kRefQualifier)
        return W(a, attr::ASY_SYMBOL);
    }
    return 0;
  }
  int32_t Parts(int32_t s) const {
    int32_t n = 1;
    for (int32_t q = Qualifier(s); q != 0 && n < 8; q = Qualifier(q)) ++n;
    return n;
  }

  // Where the statement's own `word` last stands (the first, with `first`)
  // outside literals, quoted names and parentheses; 0 for none.
  int32_t KeywordOutside(const char* word, bool first = false) const {
    const int32_t start = W(ads_, attr::ADS_START);
    const int32_t end = start + W(ads_, attr::ADS_LENGTH);
    int32_t found = 0;
    WalkStatementText(rc_, start, end, [&](int32_t i, char, int32_t depth) {
      if (depth == 0 && KeywordAt(rc_, i, end, word)) found = i;
      return !(first && found != 0);
    });
    return found;
  }

  // A name of an INSERT's VALUES rows, outside their subqueries, that is a
  // routine variable: the target's columns have no row there to be read
  // from (a column reference is refused as a value, -12232), so the name is
  // the variable, where elsewhere a column of the statement's tables comes
  // first.
  bool VariableOfInsertValues(int32_t ref, int32_t kind) const {
    if (type_ != kPteInsert || values_at_ == 0 || W(ref, attr::ASY_DEPTH) > 1 ||
        W(ref, attr::OWNER) <= values_at_) {
      return false;
    }
    const int32_t s = W(ref, attr::ASY_SYMBOL);
    return VariableKind(kind) || (kind == kSymUnclassified && Variable(s) != 0);
  }

  // The places of the statement's own INTO and FROM keywords (outside
  // literals, quoted names and parentheses); 0 for none.
  void IntoRange(int32_t* into, int32_t* from) const {
    const int32_t start = W(ads_, attr::ADS_START);
    const int32_t end = std::min(start + W(ads_, attr::ADS_LENGTH), rc_.text_length);
    *from = end;
    WalkStatementText(rc_, start, end, [&](int32_t i, char, int32_t depth) {
      if (depth != 0) return true;
      if (*into == 0 && KeywordAt(rc_, i, end, "INTO")) {
        *into = i;
      } else if (*into != 0 && KeywordAt(rc_, i, end, "FROM")) {
        *from = i;
        return false;
      }
      return true;
    });
  }

  // The variable or parameter a name stands for in the current scope: one
  // part, a label and a name, or either followed by the names of fields of
  // a row (r.a, r.a.b, label.r.a); 0 for none.
  int32_t Variable(int32_t s) const {
    std::vector<std::string> parts;
    for (int32_t q = s; q != 0 && parts.size() < 8; q = Qualifier(q))
      parts.insert(parts.begin(), SymbolName(rc_, q));
    auto lookup = [&](const std::string& name, int32_t q1, int32_t q2, int32_t kind) {
      return SymbolLookup(rc_, reinterpret_cast<const uint8_t*>(name.data()),
                          static_cast<int32_t>(name.size()), q1, q2, kind);
    };
    const int32_t d99 = Desc(rc_, rcd::LIST_START), d100 = Desc(rc_, rcd::OUTER_LIST_START);
    // The fields named after the variable's own part.
    auto fields = [&](int32_t v, size_t next) {
      for (; v != 0 && next < parts.size(); ++next) {
        const std::string& f = parts[next];
        v = RowFieldNamed(rc_, v, reinterpret_cast<const uint8_t*>(f.data()),
                          static_cast<int32_t>(f.size()));
      }
      return VariableKind(Kind(v)) ? v : 0;
    };
    if (parts.size() >= 2) {
      const int32_t label = lookup(parts[0], d99, d100, 11);
      if (label != 0) {
        const int32_t v = lookup(parts[1], W(label, sym::Q1), W(label, sym::Q2), 4);
        if (const int32_t found = fields(v, 2); found != 0) return found;
      }
    }
    return fields(lookup(parts[0], d99, d100, 2), 1);
  }

  // The first part of a reference's name as written (folded to upper case
  // unless delimited), when the name has several; else "".
  std::string WrittenQualifier(int32_t ref) const {
    const int32_t at = W(ref, attr::OWNER);
    const int32_t end = std::min(at + W(ref, attr::ASY_LENGTH), rc_.text_length);
    auto c = [&](int32_t i) { return static_cast<char>(NarrowChar(rc_.text + int64_t{i} * 3)); };
    std::string part;
    bool quoted = false;
    for (int32_t i = at; i < end; ++i) {
      const char ch = c(i);
      if (quoted) {
        if (ch != '"') {
          part += ch;
        } else if (i + 1 < end && c(i + 1) == '"') {
          part += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else if (ch == '"') {
        quoted = true;
      } else if (ch == '.') {
        return part;
      } else if (ch != ' ' && ch != '\t' && ch != '\n' && ch != '\r') {
        part += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      }
    }
    return "";
  }
  // Whether one of the statement's tables (or transition or correlation
  // names) is called `name`.
  bool NamesTable(const std::string& name, const std::vector<int32_t>& tables) const {
    for (int32_t ref : tables) {
      if (SymbolName(rc_, W(ref, attr::ASY_SYMBOL)) == name) return true;
    }
    return false;
  }

  // The trigger's table a transition name of the statement stands for.
  int32_t TriggerTable() const {
    return Desc(rc_, rcd::TRIGGER_ATTRIBUTE) != 0 ? Desc(rc_, rcd::TRIGGER_TABLE) : 0;
  }
  // A statement naming the trigger's old or new transition table.
  void Transition(int32_t t) {
    const int32_t trigger = Desc(rc_, rcd::TRIGGER_ATTRIBUTE);
    if (trigger == 0) return;
    if (t == W(trigger, trg::OLD_TABLE_NAME)) {
      W(ads_, attr::ADS_OLD_TABLE) = 1;
      Desc(rc_, rcd::OLD_TABLE_USED) = 1;
    }
    if (t == W(trigger, trg::NEW_TABLE_NAME)) {
      W(ads_, attr::ADS_NEW_TABLE) = 1;
      Desc(rc_, rcd::NEW_TABLE_USED) = 1;
    }
  }

  void ResolveTable(int32_t t) {
    if (Kind(t) != kSymTable || W(t, sym::Q1) != 0) return;
    const int32_t found = SPResolveObj(rc_, t, 0);
    if (found < 0) status_ = found;
    if (found == 1) W(t, sym::Q1) = -1;
  }

  // Whether the text at `at` lies in an INSERT's own query.
  bool InInsertQuery(int32_t at) const { return query_at_ > 0 && at > query_at_; }

  // The usage kind of a name or table at `depth`, written at `at`: what
  // an INSERT's query reads is read, not inserted.
  int32_t UseKind(int32_t depth, int32_t at) const {
    if (type_ == kPteSelectInto || type_ == kPteSelect || depth > 1 || InInsertQuery(at))
      return kUseRead;
    if (type_ == kPteInsert) return kUseInsert;
    if (type_ == kPteDelete || type_ == kPteDeleteCurrent) return kUseDelete;
    return kUseUpdate;
  }

  // The table of the statement a column name written at `at` belongs to:
  // the first whose dictionary row has the column (a qualified name only
  // the table its qualifier names; a name of an INSERT's query none but
  // the query's tables).
  int32_t ColumnTable(int32_t s, int32_t at, const std::vector<int32_t>& tables) {
    const int32_t parts = Parts(s);
    if (parts > 3) return 0;
    const int32_t qualifier = parts > 1 ? Qualifier(s) : 0;
    for (int32_t ref : tables) {
      if (InInsertQuery(at) && !InInsertQuery(W(ref, attr::OWNER))) continue;
      const int32_t named = W(ref, attr::ASY_SYMBOL);
      // A transition name's columns are its trigger's table's.
      const int32_t t = Kind(named) == kSymTransition ? TriggerTable() : named;
      if (Kind(t) != kSymTable || W(t, sym::Q1) <= 0) continue;
      if (qualifier != 0 && SymbolName(rc_, qualifier) != SymbolName(rc_, named) &&
          SymbolName(rc_, qualifier) != CorrelationName(ref, tables))
        continue;
      const int32_t found = SPResolveObj(rc_, s, W(t, sym::Q1));
      if (found < 0) {
        status_ = found;
        return 0;
      }
      if (found == 0) return t;
    }
    return 0;
  }

  // The correlation name written right after the table reference `ref`
  // ("T N" or "T AS N"), "" for none.
  std::string CorrelationName(int32_t ref, const std::vector<int32_t>& tables) const {
    const int32_t end = W(ref, attr::OWNER) + W(ref, attr::ASY_LENGTH);
    for (int32_t c : tables) {
      const int32_t at = W(c, attr::OWNER);
      if (Kind(W(c, attr::ASY_SYMBOL)) != kSymCorrelation || at < end) continue;
      std::string between;
      for (int32_t i = end; i < at && i < rc_.text_length; ++i) {
        const char ch = static_cast<char>(NarrowChar(rc_.text + int64_t{i} * 3));
        if (ch != ' ' && ch != '\t' && ch != '\n' && ch != '\r')
          between += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      }
      if (between.empty() || between == "AS") return SymbolName(rc_, W(c, attr::ASY_SYMBOL));
    }
    return "";
  }
  // Whether `s`'s qualifier is a correlation name of the statement: one of
  // a derived table (no table of the dictionary) leaves its columns to the
  // SQL compiler.
  bool CorrelationQualified(int32_t s, const std::vector<int32_t>& tables) const {
    const int32_t qualifier = Parts(s) == 2 ? Qualifier(s) : 0;
    if (qualifier == 0) return false;
    for (int32_t c : tables) {
      const int32_t named = W(c, attr::ASY_SYMBOL);
      if (Kind(named) == kSymCorrelation && SymbolName(rc_, named) == SymbolName(rc_, qualifier))
        return true;
    }
    return false;
  }

  // The procedure a CALL names: looked up when it is not known yet (not
  // found: -12743, unless a routine of the module is still to declare it),
  // and kept after the record for the call's checks.
  void Called(int32_t ref) {
    const int32_t s = W(ref, attr::ASY_SYMBOL);
    if (W(s, sym::Q1) <= 0 && W(s, sym::Q1) != -2 && W(s, sym::Q1) != kAwaitsModuleRoutine &&
        !DeclaredInText(rc_, s)) {
      const int32_t found = SPResolveObj(rc_, s, 0);
      if (found < 0) {
        status_ = found;
        return Give(ref);
      }
      if (found == 1 && !AwaitModuleRoutine(rc_, s)) {
        Desc(rc_, rcd::OFFSET) = W(ref, attr::OWNER);
        SPDiagObjectName(rc_, ERR_CALLED_ROUTINE_NOT_EXIST, s);
        W(s, sym::Q1) = -2;
      }
    }
    // The routine uses what it calls (its usage row keeps a revoke or drop
    // of the called procedure from leaving the call dangling), unless it
    // calls itself.
    const bool module_routine = W(s, sym::Q1) == kAwaitsModuleRoutine || DeclaredInText(rc_, s);
    if (s != Routine() && Routine() != 0 && (W(s, sym::Q1) > 0 || module_routine)) {
      const int32_t at = Desc(rc_, rcd::OFFSET);
      Desc(rc_, rcd::OFFSET) = W(ref, attr::OWNER);
      ReferenceToSymbol(status_, rc_, &W(Routine(), sym::ATTRIBUTES), s);
      Desc(rc_, rcd::OFFSET) = at;
    }
    Keep(ref);
  }

  // A reference kept after the record, for the check pass.
  void Keep(int32_t ref) {
    W(ref, attr::NEXT) = W(ads_, attr::NEXT);
    W(ads_, attr::NEXT) = ref;
  }

  void Name(int32_t ref, const std::vector<int32_t>& tables) {
    int32_t s = W(ref, attr::ASY_SYMBOL);
    const int32_t kind = Kind(s);
    if (kind == kSymProcedure && type_ == kPteCall) return Called(ref);
    // The cursor a positioned statement names stays for the cursor rules.
    if (kind == kSymCursor && (type_ == kPteUpdateCurrent || type_ == kPteDeleteCurrent))
      return Keep(ref);
    if (!(VariableKind(kind) || kind == kSymColumn || kind == kSymUnclassified)) {
      Give(ref);
      return;
    }
    const int32_t depth = W(ref, attr::ASY_DEPTH);
    // A row's field (r.a) is no column unless its first part names one of
    // the statement's tables: a child's column of the parent key's name
    // must not take the place of the row's field.
    const bool field = VariableKind(kind) && !WrittenQualifier(ref).empty() &&
                       !NamesTable(WrittenQualifier(ref), tables);
    const int32_t table =
        W(ref, attr::ASY_KIND) == kRefTarget || field || VariableOfInsertValues(ref, kind)
            ? 0
            : ColumnTable(s, W(ref, attr::OWNER), tables);
    if (status_ < 0) return Give(ref);
    if (table != 0) return Column(ref, table, depth);
    if (kind == kSymColumn && CorrelationQualified(s, tables)) return Give(ref);
    if (kind == kSymColumn) {
      // A name the statement's form makes a column (a SET target) is no
      // variable either.
      Desc(rc_, rcd::OFFSET) = W(ref, attr::OWNER);
      SPDiagObjectName(rc_, ERR_USING_COLUMN_MISSING_OPERAND, s);
      W(ads_, attr::ADS_DONE) = 1;
      return Give(ref);
    }
    if (kind == kSymUnclassified) {
      // The variable search, in the scope the statement stands in.
      const int32_t v = Variable(s);
      if (v != 0) {
        W(ref, attr::ASY_SYMBOL) = v;
        W(v, sym::USE) += 1;
        W(s, sym::USE) -= 1;
        if (W(s, sym::USE) < 1) {
          int32_t st = 0;
          SPFreeTree(st, rc_, s, kWalkSymbol, kReleaseUnused, 0);
        }
        s = v;
      }
    }
    if (VariableKind(Kind(s))) {
      // A variable read (or an INTO target): after the record.
      W(ref, attr::NEXT) = W(ads_, attr::NEXT);
      W(ads_, attr::NEXT) = ref;
      W(ads_, attr::ADS_VARIABLES) += 1;
      return;
    }
    Desc(rc_, rcd::OFFSET) = W(ref, attr::OWNER);
    SPDiagObjectName(rc_, ERR_NAME_STATEMENT_NEITHER_COLUMN, s);
    W(ads_, attr::ADS_DONE) = 1;
    Give(ref);
  }

  // A column of `table`: the symbol the usage list names it by.
  void Column(int32_t ref, int32_t table, int32_t depth) {
    const int32_t s = W(ref, attr::ASY_SYMBOL);
    int32_t column = s;
    if (Kind(s) != kSymColumn || Qualifier(s) != table) {
      const std::string name = SymbolName(rc_, s);
      column = 0;
      SPCrtSym3(status_, rc_, column, reinterpret_cast<const uint8_t*>(name.data()), 0,
                static_cast<int32_t>(name.size()), W(table, sym::Q1), 0, kSymColumn, 1);
      if (column == 0) return Give(ref);
      int32_t q = 0;
      BuildAppend(status_, rc_, 0, &W(column, sym::ATTRIBUTES), kAttrAsy, table, &q);
      if (q == 0) {
        RecordFree(rc_, column);
        return Give(ref);
      }
      W(q, attr::ASY_KIND) = kRefQualifier;
    }
    const int32_t use = UseKind(depth, W(ref, attr::OWNER));
    if (!Used(use, column, table)) {
      int32_t u = 0;
      BuildAppend(status_, rc_, W(ref, attr::OWNER), &W(Routine(), sym::ATTRIBUTES), kAttrAsy,
                  column, &u);
      if (u != 0) W(u, attr::ASY_KIND) = use;
    }
    // The columns a cursor may update and those an UPDATE CURRENT sets stay
    // for the cursor rules.
    if (W(ref, attr::ASY_KIND) == kRefUpdateColumn ||
        (type_ == kPteUpdateCurrent && Kind(s) == kSymColumn && depth <= 1)) {
      W(ref, attr::ASY_KIND) = kRefUpdateColumn;
      Keep(ref);
    } else {
      Give(ref);
    }
    // A symbol made here that nothing holds goes.
    if (column != s && W(column, sym::USE) < 1) {
      int32_t st = 0;
      SPFreeTree(st, rc_, column, kWalkSymbol, kReleaseUnused, 0);
    }
  }

  // Whether the usage list holds a reference of kind `use` to the column
  // (a column symbol) or table of these names.
  bool Used(int32_t use, int32_t column, int32_t table) const {
    const std::string table_name = SymbolName(rc_, table);
    const std::string column_name = Kind(column) == kSymColumn ? SymbolName(rc_, column) : "";
    for (int32_t a = W(Routine(), sym::ATTRIBUTES); a != 0; a = W(a, attr::NEXT)) {
      if (W(a, attr::TYPE) != kAttrAsy || W(a, attr::ASY_KIND) != use) continue;
      const int32_t u = W(a, attr::ASY_SYMBOL);
      if (u == 0) continue;
      if (Kind(u) == kSymColumn) {
        const int32_t q = Qualifier(u);
        if (q == 0 || SymbolName(rc_, q) != table_name) continue;
        if (column_name.empty() ? use == kUseRead : SymbolName(rc_, u) == column_name) return true;
      } else if (Kind(u) == kSymTable && column_name.empty() && SymbolName(rc_, u) == table_name) {
        return true;
      }
    }
    return false;
  }

  void Table(int32_t ref) {
    const int32_t t = W(ref, attr::ASY_SYMBOL);
    if (Kind(t) == kSymTransition) Transition(t);
    if (Kind(t) != kSymTable || Routine() == 0) return Give(ref);
    if (W(ref, attr::ASY_DEPTH) <= 1 && W(ads_, attr::ADS_TABLE) == 0 && W(t, sym::Q1) > 0)
      W(ads_, attr::ADS_TABLE) = W(t, sym::Q1);
    const int32_t use = UseKind(W(ref, attr::ASY_DEPTH), W(ref, attr::OWNER));
    if (Used(use, t, t)) return Give(ref);
    W(ref, attr::ASY_KIND) = use;
    SPALE3(rc_, &W(Routine(), sym::ATTRIBUTES), ref);
  }

  // The value references of the statement in source order.
  std::vector<int32_t> ValueReferences() const {
    std::vector<int32_t> v;
    for (int32_t a = W(ads_, attr::NEXT); a != 0; a = W(a, attr::NEXT)) {
      if (W(a, attr::TYPE) != kAttrAsy || W(a, attr::ASY_KIND) != kRefValue) continue;
      if (VariableKind(Kind(W(a, attr::ASY_SYMBOL)))) v.push_back(a);
    }
    std::sort(v.begin(), v.end(),
              [&](int32_t x, int32_t y) { return W(x, attr::OWNER) < W(y, attr::OWNER); });
    return v;
  }

  void CompileText(int32_t mode) {
    int32_t st = 0;
    SPRSR3(st, rc_, ads_);
    if (st == kRcFailed) return;
    if (st != 0) {
      status_ = st;
      return;
    }
    if (g_compiler == nullptr) return SPNotBuilt(status_, rc_, "the embedded statements' compiler");
    const int32_t block = W(ads_, attr::ADS_TEXT_BLOCK);
    std::vector<EmbeddedCondition> conditions;
    EmbeddedNames names;
    const bool transition = W(ads_, attr::ADS_OLD_TABLE) != 0 || W(ads_, attr::ADS_NEW_TABLE) != 0;
    if (transition) {
      const int32_t table = TriggerTable();
      const int32_t trigger = Desc(rc_, rcd::TRIGGER_ATTRIBUTE);
      const int32_t schema = table == 0 ? 0 : SchemaQualifier(rc_, table);
      if (schema != 0) names.schema = SymbolName(rc_, schema);
      if (table != 0) names.table = SymbolName(rc_, table);
      if (W(ads_, attr::ADS_OLD_TABLE) != 0)
        names.old_table = SymbolName(rc_, W(trigger, trg::OLD_TABLE_NAME));
      if (W(ads_, attr::ADS_NEW_TABLE) != 0)
        names.new_table = SymbolName(rc_, W(trigger, trg::NEW_TABLE_NAME));
    }
    int32_t description = 0;
    EmbeddedProgram program{W(ads_, attr::ADS_PROGRAM), W(ads_, attr::ADS_SHARED_PROGRAM),
                            W(ads_, attr::ADS_CURSORS), W(ads_, attr::ADS_CACHED_STORAGE),
                            W(ads_, attr::ADS_SCROLLABLE)};
    const int32_t result =
        g_compiler(Desc(rc_, rcd::USER_BLOCK), RecordBytes(rc_, block, 0),
                   W(ads_, attr::ADS_TEXT_LENGTH), mode, transition ? &names : nullptr, &conditions,
                   &description, mode == kModeCompile ? &program : nullptr);
    W(ads_, attr::ADS_PROGRAM) = program.program;
    W(ads_, attr::ADS_SHARED_PROGRAM) = program.shared_program;
    W(ads_, attr::ADS_CURSORS) = program.cursors;
    W(ads_, attr::ADS_CACHED_STORAGE) = program.cached_storage;
    // A statement compiled again keeps the newer description.
    if (int32_t old = W(ads_, attr::ADS_DESCRIPTION); old != 0) DSGetMem(rc_.base, &old, 0);
    W(ads_, attr::ADS_DESCRIPTION) = description;
    W(ads_, attr::ADS_RESULT_CODE) = result;
    W(ads_, attr::ADS_DONE) = 1;
    if (result >= 0) return;
    if (conditions.empty()) {
      Desc(rc_, rcd::OFFSET) = -2;
      SPAddDiag(rc_, result, nullptr, 0, 0, kDiagBytes);
      return;
    }
    // A condition's place in the compiled text, moved back over the prefix
    // and over what each cast written before it added to the text.
    const std::vector<int32_t> refs = ValueReferences();
    const int32_t start = StatementTextRange(rc_, ads_).first;
    int32_t shift = W(ads_, attr::ADS_PREFIX);
    size_t next = 0;
    for (const EmbeddedCondition& c : conditions) {
      while (next < refs.size() && W(refs[next], attr::OWNER) + 1 < c.position - shift + start) {
        std::string cast;
        CastTypeText(rc_, W(refs[next], attr::ASY_SYMBOL), &cast);
        shift += 10 + static_cast<int32_t>(cast.size()) - W(refs[next], attr::ASY_LENGTH);
        ++next;
      }
      Desc(rc_, rcd::OFFSET) = c.position - shift - 1 + start;
      SPAddDiag(rc_, c.error, reinterpret_cast<const uint8_t*>(c.text.data()), 0,
                static_cast<int32_t>(c.text.size()), kDiagBytes);
    }
  }

  int32_t& status_;
  const RoutineCompile& rc_;
  int32_t ads_;
  int32_t type_;
  int32_t values_at_ = 0;  // an INSERT's own VALUES keyword, 0 for none
  int32_t query_at_ = 0;   // an INSERT's own SELECT keyword, 0 for none
};

}  // namespace

void SPCloseEmbedded(int32_t& status, const RoutineCompile& rc, int32_t record, int32_t type) {
  Desc(rc, rcd::CLOSING_STATEMENT) = 1;
  Closer(status, rc, record, type).Run();
  Desc(rc, rcd::CLOSING_STATEMENT) = 0;
}

void SPCompileEmbedded(int32_t& status, const RoutineCompile& rc, int32_t record) {
  Closer(status, rc, record, 0).Compile();
}

namespace {

// The query computing a value written at [start, end) of the routine's
// text, three bytes a character: "select <value> from
// information_schema.ext_onerow", each variable or parameter of `refs`
// inside the range a typed marker (`marked`: their references, in the
// markers' order), and a client's block's marker there one of its type,
// or bare while its context has not typed it. False when a value is a
// row (no cast names it).
bool ValueQuery(const RoutineCompile& rc, int32_t start, int32_t end,
                const std::vector<int32_t>& refs, std::vector<uint8_t>* query,
                std::vector<int32_t>* marked) {
  // A reference made outside an open statement keeps no length: the name
  // as written runs to the first character no name holds.
  auto char_at = [&](int32_t i) { return NarrowChar(rc.text + int64_t{i} * 3); };
  auto length_of = [&](int32_t a) {
    const int32_t at = Word(rc, a, attr::OWNER);
    if (Word(rc, a, attr::ASY_LENGTH) > 0) return Word(rc, a, attr::ASY_LENGTH);
    int32_t n = 0;
    bool quoted = false;
    for (int32_t i = at; i < end; ++i, ++n) {
      const unsigned char c = NarrowChar(rc.text + int64_t{i} * 3);
      if (c == '"') {
        quoted = !quoted;
      } else if (!quoted && !(std::isalnum(c) || c == '_' || c == '$' || c == '.' || c >= 128)) {
        break;
      }
    }
    return n;
  };
  std::vector<std::pair<int32_t, int32_t>> values;  // (place, reference)
  for (int32_t a : refs) {
    int32_t at = Word(rc, a, attr::OWNER);
    const int32_t s = Word(rc, a, attr::ASY_SYMBOL);
    const int32_t kind = s == 0 ? 0 : Word(rc, s, sym::KIND);
    if (at < start || at >= end) continue;
    if (kind == kSymAnonymousIn) {
      // A marker's place is its "?": a typed one's reference stands at
      // the end of its CAST (? AS type).
      while (at > start && char_at(at) != '?') --at;
      if (char_at(at) == '?') values.emplace_back(at, a);
    } else if (VariableKind(kind) || kind == kSymVariable20) {
      values.emplace_back(at, a);
    }
  }
  std::sort(values.begin(), values.end());
  // Three bytes a character: the value's own characters as written, the
  // added words single bytes.
  std::vector<uint8_t> text;
  auto add = [&](const std::string& words) {
    for (char c : words) text.insert(text.end(), {0, 0, static_cast<uint8_t>(c)});
  };
  auto copy = [&](int32_t from, int32_t to) {
    text.insert(text.end(), rc.text + int64_t{from} * 3, rc.text + int64_t{to} * 3);
  };
  add("select ");
  int32_t point = start;
  for (auto [at, v] : values) {
    if (at < point) continue;
    const int32_t s = Word(rc, v, attr::ASY_SYMBOL);
    const int32_t adt = FindSymbolAttribute(rc, s, kAttrAdt);
    copy(point, at);
    if (Word(rc, s, sym::KIND) == kSymAnonymousIn &&
        (adt == 0 || Word(rc, adt, attr::ADT_CODE) == tcode::FROM_CONTEXT)) {
      add("?");
    } else {
      std::string cast;
      if (!CastTypeText(rc, s, &cast)) return false;
      add("cast(?as ");
      add(cast);
      add(")");
    }
    marked->push_back(v);
    point = std::min(end, at + (Word(rc, s, sym::KIND) == kSymAnonymousIn ? 1 : length_of(v)));
  }
  copy(point, end);
  add(" from ");
  add(kOneRowTable);
  *query = std::move(text);
  return true;
}

}  // namespace

namespace {
int32_t QueryProgram(int32_t& status, const RoutineCompile& rc, const std::vector<uint8_t>& text,
                     int32_t* record);
}  // namespace

int32_t SPCompileValue(int32_t& status, const RoutineCompile& rc, int32_t start, int32_t end,
                       const std::vector<int32_t>& refs, std::vector<EmbeddedCondition>* conditions,
                       int32_t* description, std::vector<int32_t>* marked) {
  *description = 0;
  marked->clear();
  if (g_compiler == nullptr) {
    SPNotBuilt(status, rc, "the embedded statements' compiler");
    return ERR_POSITIVE_ANSWER_ROUTINE_COMPILER;
  }
  end = std::min(end, rc.text_length);
  std::vector<uint8_t> text;
  if (start < 0 || end <= start || !ValueQuery(rc, start, end, refs, &text, marked)) return 0;
  return g_compiler(Desc(rc, rcd::USER_BLOCK), text.data(), static_cast<int32_t>(text.size() / 3),
                    kModeCheck, nullptr, conditions, description, nullptr);
}

int32_t SPCompileValueProgram(int32_t& status, const RoutineCompile& rc, int32_t start, int32_t end,
                              const std::vector<int32_t>& refs, int32_t* record,
                              std::vector<int32_t>* marked) {
  *record = 0;
  marked->clear();
  if (g_compiler == nullptr) {
    SPNotBuilt(status, rc, "the embedded statements' compiler");
    return ERR_POSITIVE_ANSWER_ROUTINE_COMPILER;
  }
  end = std::min(end, rc.text_length);
  std::vector<uint8_t> text;
  if (start < 0 || end <= start || !ValueQuery(rc, start, end, refs, &text, marked))
    return ERR_POSITIVE_ANSWER_ROUTINE_COMPILER;
  return QueryProgram(status, rc, text, record);
}

int32_t SPCompileQueryProgram(int32_t& status, const RoutineCompile& rc, const std::string& query,
                              int32_t* record) {
  *record = 0;
  if (g_compiler == nullptr) {
    SPNotBuilt(status, rc, "the embedded statements' compiler");
    return ERR_POSITIVE_ANSWER_ROUTINE_COMPILER;
  }
  std::vector<uint8_t> text;
  for (char c : query) text.insert(text.end(), {0, 0, static_cast<uint8_t>(c)});
  return QueryProgram(status, rc, text, record);
}

namespace {

// A query's text (three bytes a character) compiled to run: its program
// and description in a new statement record (*record).
int32_t QueryProgram(int32_t& status, const RoutineCompile& rc, const std::vector<uint8_t>& text,
                     int32_t* record) {
  int32_t ads = 0;
  SPBAT3(status, rc, 0, kAttrAds, ads, 0);
  if (ads == 0) return status < 0 ? status : ERR_STORAGE_EXHAUSTED;
  std::vector<EmbeddedCondition> conditions;
  int32_t description = 0;
  EmbeddedProgram program;
  const int32_t result =
      g_compiler(Desc(rc, rcd::USER_BLOCK), text.data(), static_cast<int32_t>(text.size() / 3),
                 kModeCompile, nullptr, &conditions, &description, &program);
  Word(rc, ads, attr::ADS_PROGRAM) = program.program;
  Word(rc, ads, attr::ADS_SHARED_PROGRAM) = program.shared_program;
  Word(rc, ads, attr::ADS_CURSORS) = program.cursors;
  Word(rc, ads, attr::ADS_CACHED_STORAGE) = program.cached_storage;
  Word(rc, ads, attr::ADS_DESCRIPTION) = description;
  Word(rc, ads, attr::ADS_RESULT_CODE) = result;
  Word(rc, ads, attr::ADS_DONE) = 1;
  if (result < 0) {
    SPDAT3(rc, ads);
    return result;
  }
  *record = ads;
  return result;
}

}  // namespace

void ReleaseEmbeddedProgram(int32_t* base, EmbeddedProgram* program) {
  if (program->cached_storage != 0) {
    // The cache's program: this holder's use and storage go back to it.
    int32_t shp = program->shared_program, sd = 0, stg = program->cached_storage, snd = 0,
            debug = 0;
    if (shp != 0) DSRelShpProgram(base, &shp, &sd, &stg, &snd, &debug);
    *program = {};
    return;
  }
  if (int32_t p = program->program; p > 0) DSPoolMem(base, &p, 0, 0);
  // Each cursor record's first word names the one made before it.
  int32_t steps = 0;
  for (int32_t c = program->cursors; c > 0 && steps < 100000; ++steps) DSPoolMem(base, &c, 0, 0);
  if (program->shared_program != 0) sqlsvc::DSRelShpProgram(program->shared_program);
  *program = {};
}

EmbeddedCompiler RoutineInstallEmbeddedCompiler(EmbeddedCompiler compiler) {
  EmbeddedCompiler old = g_compiler;
  g_compiler = compiler;
  return old;
}
