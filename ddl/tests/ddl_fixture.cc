// The definition toolkit's test support: the model dictionary behind the
// compiler's dictionary service table, the value converter, the parse and
// run of a definition, and the tree dump.
#include "ddl/tests/ddl_fixture.h"

#include <algorithm>
#include <cstring>

#include "ddl/definition_nodes.h"
#include "platform/datetime.h"
#include "platform/interval.h"
#include "sql/front/compile_diag.h"
#include "sql/front/compile_services.h"
#include "sql/front/parse/stmt_tree.h"

namespace ddl_test {
namespace {

// Set only while an Installed object lives and cleared in its destructor; every dictionary
// callback below dereferences it, so they must run only inside that lifetime.
const Model* g_model = nullptr;

// A negative length is clamped to 0, giving an empty string. Each byte is upper-cased through
// unsigned char, so lookups ignore the caller's letter case.
std::string Upper(const char* text, int32_t length) {
  std::string s(text, static_cast<size_t>(std::max(length, 0)));
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Writes no terminating null. The caller's buffer must hold text.size() bytes, and the length word
// tells the size of the text.
void Give(const std::string& text, char* out, int32_t* length) {
  std::memcpy(out, text.data(), text.size());
  *length = static_cast<int32_t>(text.size());
}

// An unqualified name takes the current schema.
template <typename T>
const T* Find(const std::vector<T>& list, char* schema, int32_t* schema_length, char* name,
              int32_t* name_length) {
  // Both sides are upper-cased before comparing with the model's stored spelling. An empty schema
  // falls back to the model's current schema. On a hit, the model's spelling is written back into
  // both buffers, so "twice" comes back as "TWICE" together with its schema. The first match in
  // the list wins.
  std::string s = Upper(schema, *schema_length);
  std::string n = Upper(name, *name_length);
  if (s.empty()) s = g_model->current_schema;
  for (const T& x : list) {
    if (x.schema == s && x.name == n) {
      Give(x.schema, schema, schema_length);
      Give(x.name, name, name_length);
      return &x;
    }
  }
  return nullptr;
}

// Returns 1 when the domain is unknown. On a hit it gives the id and the domain's three type
// words, and zeroes all four further words.
int32_t Domain(int32_t, char* schema, int32_t* schema_length, char* name, int32_t* name_length,
               int32_t* id, int32_t* triple, int32_t* further) {
  const ModelDomain* d = Find(g_model->domains, schema, schema_length, name, name_length);
  if (d == nullptr) return 1;
  *id = d->id;
  std::copy(d->type, d->type + 3, triple);
  std::fill(further, further + 4, 0);
  return 0;
}

// An unknown routine answers 100. A known one fills seven words: id, kind, four zeros, then the
// usable flag.
int32_t Routine(int32_t, bool, char* schema, int32_t* schema_length, char* name,
                int32_t* name_length, int32_t* answer) {
  const ModelRoutine* r = Find(g_model->routines, schema, schema_length, name, name_length);
  if (r == nullptr) return 100;
  const int32_t words[7] = {r->id, r->kind, 0, 0, 0, 0, r->usable};
  std::copy(words, words + 7, answer);
  return 0;
}

// Linear search that returns the first routine with this id, or null.
const ModelRoutine* RoutineById(int32_t id) {
  for (const ModelRoutine& r : g_model->routines) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

// Positions are 1-based. For example, a routine with one parameter answers position 1 and gives
// 100 for position 2, as it does for 0 or an unknown routine. The name is made up as "P" plus the
// position, e.g. "P1". The mode is always "IN", written with its terminator, unlike Give.
int32_t Params(int32_t, int32_t routine, int32_t position, int32_t, char* name,
               int32_t* name_length, char* mode, int32_t* triple) {
  const ModelRoutine* r = RoutineById(routine);
  if (r == nullptr || position < 1 || position > static_cast<int32_t>(r->params.size())) return 100;
  Give("P" + std::to_string(position), name, name_length);
  std::strcpy(mode, "IN");
  std::copy(r->params[position - 1].begin(), r->params[position - 1].end(), triple);
  return 0;
}

// Each routine has exactly one result column, at position 1, named "RESULT", with the routine's
// result type words.
int32_t ParamCols(int32_t, int32_t routine, int32_t position, char* name, int32_t* name_length,
                  int32_t* triple) {
  const ModelRoutine* r = RoutineById(routine);
  if (r == nullptr || position != 1) return 100;
  Give("RESULT", name, name_length);
  std::copy(r->result.begin(), r->result.end(), triple);
  return 0;
}

// The figures are set to -1 before the lookup, so even a missing table (answer 2) leaves them
// filled. On a hit the kind is 1 and the attribute words are zeroed except word 0, the table id,
// which Columns later matches.
int32_t TableAttr(int32_t, bool, char* schema, int32_t* schema_length, char* name,
                  int32_t* name_length, int32_t* kind, int32_t* attrs, int32_t* figures) {
  if (figures != nullptr) std::fill(figures, figures + kTreeFigureWords, -1);
  const ModelTable* t = Find(g_model->tables, schema, schema_length, name, name_length);
  if (t == nullptr) return 2;
  *kind = 1;
  std::fill(attrs, attrs + kObjectAttrWords, 0);
  attrs[0] = t->id;
  return 0;
}

// A column_id of -1 selects by name, compared exactly and case-sensitively against the stored
// name. Any other value is a 1-based position, e.g. 2 gives C in table OLD. The default length is
// -1 whatever the outcome, and a miss returns 1.
int32_t Columns(int32_t, int32_t table, int32_t column_id, const char* name, int32_t name_length,
                SqlDictColumn* out, uint8_t*, int32_t* default_length) {
  *default_length = -1;
  for (const ModelTable& t : g_model->tables) {
    if (t.id != table) continue;
    for (size_t i = 0; i < t.columns.size(); ++i) {
      const ModelColumn& c = t.columns[i];
      const bool hit = column_id == -1 ? c.name == std::string(name, name_length)
                                       : column_id == static_cast<int32_t>(i + 1);
      if (!hit) continue;
      *out = SqlDictColumn{};
      out->type = c.type[0];
      out->length = c.type[1];
      out->scale = c.type[2];
      out->column_id = static_cast<int32_t>(i + 1);
      // snprintf truncates a name longer than the fixed buffer and always terminates it.
      std::snprintf(out->name, sizeof out->name, "%s", c.name.c_str());
      return 0;
    }
  }
  return 1;
}

int32_t CurrentSchema(int32_t, char* name, int32_t* length) {
  Give(g_model->current_schema, name, length);
  return 0;
}

// Only the name SEQ, in any case, exists, with id 77. Any given schema is accepted unchanged; an
// empty one receives the current schema.
int32_t Sequence(int32_t, int32_t, char* schema, int32_t* schema_length, char* name,
                 int32_t* name_length, int32_t* id) {
  std::string n = Upper(name, *name_length);
  if (n != "SEQ") return 1;
  if (*schema_length == 0) Give(g_model->current_schema, schema, schema_length);
  *id = 77;
  return 0;
}

// Installs the model and the converter for the life of the object.
class Installed {
 public:
  // Points the dictionary table at this model's callbacks and keeps the previous tables. The
  // kernel table is copied from the current one with only call_guarded replaced, so the other
  // kernel services stay as they were.
  explicit Installed(const Model& model) {
    g_model = &model;
    SqlDictionaryServices d;
    d.domain = Domain;
    d.routine = Routine;
    d.params = Params;
    d.param_cols = ParamCols;
    d.table_attr = TableAttr;
    d.columns = Columns;
    d.current_schema = CurrentSchema;
    d.sequence = Sequence;
    old_dict_ = SqlInstallDictionaryServices(&d);
    old_kernel_ = SqlKernel();
    SqlKernelServices k = old_kernel_;
    k.call_guarded = datetime_literal_check;
    SqlInstallKernelServices(&k);
  }
  // Puts back both saved tables and clears the model, so callbacks reached after this point have
  // no model to read.
  ~Installed() {
    SqlInstallDictionaryServices(&old_dict_);
    SqlInstallKernelServices(&old_kernel_);
    g_model = nullptr;
  }

 private:
  SqlDictionaryServices old_dict_;
  SqlKernelServices old_kernel_;
};

// Declared ahead because DumpList and DumpName's callers recurse back into it.
void DumpInto(SqlCompileCtx* ctx, int32_t node, std::string* out, int depth);

// Prints nothing for node 0. Otherwise it visits the parts at words 2 and 3, skipping zero parts.
// For each part it prints that part's words 2 and 3 as texts in angle brackets, with "<>" for a
// zero text, so a two-part name shows four brackets.
void DumpName(SqlCompileCtx* ctx, int32_t node, std::string* out) {
  if (node == 0) return;
  for (int32_t part : {WsWord(ctx, node, 2), WsWord(ctx, node, 3)}) {
    if (part == 0) continue;
    for (int32_t w : {2, 3}) {
      int32_t t = WsWord(ctx, part, w);
      *out += "<" + std::string(t == 0 ? "" : qqwsadr(ctx, t)) + ">";
    }
  }
}

// Follows CELL_NEXT until 0, dumping each value one level deeper followed by ";". An empty list
// prints "[]".
void DumpList(SqlCompileCtx* ctx, int32_t list, std::string* out, int depth) {
  *out += "[";
  for (int32_t c = list; c != 0; c = WsWord(ctx, c, CELL_NEXT)) {
    DumpInto(ctx, WsWord(ctx, c, CELL_VALUE), out, depth + 1);
    *out += ";";
  }
  *out += "]";
}

// Output is "(kind", then " t" and three type words when a type node is set, then the kind's own
// fields, then ")". A zero child prints "0". Past depth 400 it prints "..." instead of recursing
// further, which bounds the output for very deep trees.
void DumpInto(SqlCompileCtx* ctx, int32_t node, std::string* out, int depth) {
  if (node == 0) {
    *out += "0";
    return;
  }
  if (depth > 400) {
    *out += "...";
    return;
  }
  const int32_t* n = &WsWord(ctx, node, 0);
  const int32_t kind = n[EXN_KIND];
  *out += "(" + std::to_string(kind);
  if (n[EXN_TYPE] != 0) {
    const int32_t* t = &WsWord(ctx, n[EXN_TYPE], 0);
    *out += " t" + std::to_string(t[0]) + "," + std::to_string(t[1]) + "," + std::to_string(t[2]);
  }
  auto sub = [&](int32_t w) {
    *out += " ";
    DumpInto(ctx, n[w], out, depth + 1);
  };
  switch (kind) {
    case 27:
    case 28:
      *out += " ";
      DumpName(ctx, n[22], out);
      break;
    // Word 22 points at a block whose word 0 is the text length; the text itself starts four bytes
    // past the address qqwsadr returns. Words 26 and 10 follow, separated by "/".
    case 29: {
      int32_t r = n[22];
      int32_t len = r == 0 ? 0 : WsWord(ctx, r, 0);
      *out += " '" + std::string(r == 0 ? "" : qqwsadr(ctx, r) + 4, len) + "'" +
              std::to_string(n[26]) + "/" + std::to_string(n[10]);
      break;
    }
    case 36:
      DumpList(ctx, n[22], out, depth);
      sub(23);
      break;
    case 98:
      *out += " ";
      DumpName(ctx, n[22], out);
      DumpList(ctx, n[23], out, depth);
      break;
    case 62:
      *out += " f" + std::to_string(n[22] == 0 ? 0 : WsWord(ctx, n[22], 0));
      sub(23);
      break;
    case 75:
      *out += " " + std::to_string(n[22]) + " ";
      DumpName(ctx, n[23], out);
      break;
    case 35:
      sub(22);
      *out += " ";
      DumpName(ctx, n[25], out);
      break;
    // These kinds always print both children, so a missing one shows as "0" in the dump.
    case 31:
    case 44:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
      *out += " w" + std::to_string(n[22]);
      for (int32_t w : {23, 24}) sub(w);
      break;
    case 21:
      *out += " n" + std::to_string(n[23]) + " f" + std::to_string(n[24]);
      for (int32_t w : {22, 25, 26}) sub(w);
      break;
    case 22:
    case 23:
      *out += " n" + std::to_string(n[23]);
      sub(22);
      break;
    case 26:
      *out += " q" + std::to_string(n[22]);
      break;
    case 32:  // the null value: whether it was written
      *out += " w" + std::to_string(n[EXN_NULL_WRITTEN]);
      break;
    case 96:
      *out += " n" + std::to_string(n[22]);
      for (int32_t w : {23, 24, 25, 26}) sub(w);
      break;
    // Only non-zero children among words 22 to 25 are printed, so an absent operand leaves no
    // trace. Kinds 8 and 9 add " like" when word 24 is set.
    default:
      for (int32_t w : {22, 23, 24, 25}) {
        if (n[w] != 0) sub(w);
      }
      if ((kind == 8 || kind == 9) && n[24] != 0) *out += " like";
      break;
  }
  *out += ")";
}

}  // namespace

// Joins each recorded condition as "code:text;", e.g. code 5 with text x gives "5:x;". With no
// conditions it returns "".
std::string Outcome::Texts() const {
  std::string out;
  for (const RecordedCondition& c : conditions) {
    out += std::to_string(c.code) + ":" + c.text + ";";
  }
  return out;
}

Model StandardModel() {
  Model m;
  m.domains = {{"ADAM", "SHORTNAME", 9001, {1, 3, 0}},
               {"ADAM", "AMOUNT", 9002, {11, 10, 2}},
               {"ZAVOR", "INT4", 9003, {7, 10, 0}}};
  ModelRoutine twice;
  twice.schema = "ADAM";
  twice.name = "TWICE";
  twice.id = 9101;
  twice.params = {{7, 10, 0}};
  ModelRoutine label;
  label.schema = "ADAM";
  label.name = "LABEL";
  label.id = 9102;
  label.params = {{1, 10, 0}};
  label.result = {1, 20, 0};
  // HIDDEN starts as a copy of LABEL, then drops its parameters, takes an integer-like result and
  // becomes unusable. PROC copies HIDDEN in turn, so it also has no parameters, and differs only
  // in name, id, usability and kind 4.
  ModelRoutine hidden = label;
  hidden.name = "HIDDEN";
  hidden.id = 9103;
  hidden.params.clear();
  hidden.result = {7, 10, 0};
  hidden.usable = 0;
  ModelRoutine proc = hidden;
  proc.name = "PROC";
  proc.id = 9104;
  proc.usable = 1;
  proc.kind = 4;
  m.routines = {twice, label, hidden, proc};
  m.tables = {{"ADAM", "OLD", 9201, {{"A", {7, 10, 0}}, {"C", {1, 10, 0}}, {"D", {12, 8, 0}}}}};
  return m;
}

Outcome OnDefinition(const std::string& sql,
                     const std::function<void(SqlCompileCtx*, int32_t top)>& body,
                     const Model& model, int32_t workspace) {
  Outcome run;
  ParseOptions options;
  // The parse conditions are copied first. A root of 0 or less stops here, so the body never runs
  // on a failed parse.
  options.inspect = [&](SqlCompileCtx* ctx, int32_t root) {
    run.parse = FakeKernel::conditions;
    if (root <= 0) return;
    // Installed inside the callback, so the model's callbacks are live only while the body runs
    // and are removed before ParseSql returns.
    Installed installed(model);
    // Marks where the parse's conditions end, so run.conditions keeps only those raised by the
    // body.
    const size_t before = FakeKernel::conditions.size();
    ctx->highest_severity = 0;
    try {
      body(ctx, WsWord(ctx, root, STN_ROOT_TOP));
    } catch (const CompileJump&) {
      run.left = true;
      run.error_code = ctx->error_code;
    }
    run.depth_after = ctx->trav.depth;
    run.conditions.assign(FakeKernel::conditions.begin() + static_cast<std::ptrdiff_t>(before),
                          FakeKernel::conditions.end());
  };
  (void)workspace;
  ParsedStatement p = ParseSql(sql, options);
  run.kind = p.kind;
  return run;
}

// Column checks come first, in column order, followed by table checks. Each entry is the
// constraint's body, or the element itself when the body word is 0.
std::vector<int32_t> TableCheckConditions(SqlCompileCtx* ctx, int32_t table) {
  std::vector<int32_t> out;
  auto add = [&](int32_t element) {
    int32_t body = WsWord(ctx, element, CON_BODY);
    out.push_back(body == 0 ? element : body);
  };
  for (int32_t c = WsWord(ctx, table, TDF_COLUMNS); c != 0; c = WsWord(ctx, c, CELL_NEXT)) {
    int32_t column = WsWord(ctx, c, CELL_VALUE);
    for (int32_t k = WsWord(ctx, column, CDR_CHECKS); k != 0; k = WsWord(ctx, k, CELL_NEXT)) {
      add(WsWord(ctx, k, CELL_VALUE));
    }
  }
  for (int32_t k = WsWord(ctx, table, TDF_CHECKS); k != 0; k = WsWord(ctx, k, CELL_NEXT)) {
    add(WsWord(ctx, k, CELL_VALUE));
  }
  return out;
}

// Unlike the table version there is no fallback here, so a constraint with a zero body contributes
// 0 to the list.
std::vector<int32_t> DomainCheckConditions(SqlCompileCtx* ctx, int32_t domain) {
  std::vector<int32_t> out;
  for (int32_t k = WsWord(ctx, domain, DDF_CHECKS); k != 0; k = WsWord(ctx, k, CELL_NEXT)) {
    out.push_back(WsWord(ctx, WsWord(ctx, k, CELL_VALUE), CON_BODY));
  }
  return out;
}

std::string TreeDump(SqlCompileCtx* ctx, int32_t node) {
  std::string out;
  DumpInto(ctx, node, &out, 0);
  return out;
}

}  // namespace ddl_test
