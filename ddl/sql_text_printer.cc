// qrprin's walk over the traversal stack. Each entry names a print routine,
// a phase and a node; a routine prints the text of its phase and pushes, in
// reverse order of printing, its own next phase and the children to print
// before it. The phase word carries one more bit, the complement: a
// predicate reached through the conditions of a CHECK (held complemented)
// prints complemented, one inside a value (a CASE arm, a subquery) as it
// is. Names are printed between double quotes with quotes doubled.
#include "ddl/sql_text_printer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ddl/definition_nodes.h"
#include "ddl/expression_analysis.h"
#include "ddl/tree_reader.h"
#include "sql/front/catalog_access.h"
#include "sql/front/compile_diag.h"
#include "sql/front/expr_types.h"
#include "sql/front/sem_walk.h"
#include "sql/front/sql_action_words.h"
#include "sql/front/trav_stack.h"

namespace {

constexpr const char* kPrinterRoutine = "QRT: qrprin";

// Print routines (the walk routine of an entry).
constexpr int32_t kEnd = 0;  // phase 1 the list separator, phase 2 the end
constexpr int32_t kValue = 1;
constexpr int32_t kValueList = 2;
constexpr int32_t kDataType = 3;
constexpr int32_t kQuery = 4;
constexpr int32_t kSelectItem = 9;
constexpr int32_t kSelectList = 10;
constexpr int32_t kTableRef = 12;
constexpr int32_t kFromList = 13;

constexpr int32_t kComplement = 0x100;  // in the phase word
// A set operation or join that is the right operand of another: the grammar
// takes a parenthesised query only there, and a join on the right of a join
// only as a parenthesised TABLE query.
constexpr int32_t kRightOperand = 0x200;
constexpr int32_t kPhaseMask = 0xFF;

// A piece of a kind's text: `text`, then (when `word` is set) the operand
// of that word printed by `routine`; an optional piece is left out, text
// and all, when its operand is absent.
struct Piece {
  const char* text;
  int8_t word = 0;
  int8_t routine = kValue;
  bool optional = false;
};

struct Template {
  int32_t kind;
  std::vector<Piece> pieces;
};

std::vector<Template> MakeTemplates() {
  std::vector<Template> t = {
      {1, {{"(", 22}, {" + ", 23}, {")"}}},
      {3, {{"(", 22}, {" * ", 23}, {")"}}},
      {4, {{"(", 22}, {" / ", 23}, {")"}}},
      {5, {{"", 22}, {" || ", 23}, {""}}},
      {6, {{"", 22}, {""}}},
      {100, {{"", 22}, {""}}},
      {26, {{"(", 22, kQuery}, {")"}}},
      {43, {{"SUBSTRING(", 22}, {" from ", 23}, {" for ", 24, kValue, true}, {")"}}},
      {49, {{"PASTE(", 22}, {",", 23}, {",", 24}, {",", 25}, {")"}}},
      {50, {{"REPEAT(", 22}, {",", 23}, {")"}}},
      {51, {{"REPLACE(", 22}, {",", 23}, {",", 24}, {")"}}},
      {52, {{"TAIL(", 22}, {",", 23}, {")"}}},
      {63, {{"POSITION(", 22}, {" in ", 23}, {")"}}},
  };
  static const std::pair<int32_t, const char*> kOne[] = {
      {41, "LOWER"},       {42, "UPPER"},        {48, "ASCII_CHAR"}, {53, "SOUNDEX"},
      {61, "CHAR_LENGTH"}, {71, "ASCII_CODE"},   {72, "DAYOFWEEK"},  {73, "DAYOFYEAR"},
      {74, "WEEK"},        {76, "OCTET_LENGTH"}, {77, "BIT_LENGTH"}, {66, "ABS"},
      {67, "FLOOR"},       {68, "CEILING"},      {69, "SIGN"},       {80, "IRAND"},
      {81, "DACOS"},       {82, "DASIN"},        {83, "DATAN"},      {85, "DCOS"},
      {86, "DCOT"},        {87, "DDEGREES"},     {88, "DEXP"},       {89, "DLOG"},
      {90, "DLOG10"},      {92, "DRADIANS"},     {93, "DSIN"},       {94, "DSQRT"},
      {95, "DTAN"}};
  static std::vector<std::string> names;  // the "NAME(" texts, kept for the pieces
  names.clear();
  names.reserve(64);
  for (const auto& [kind, name] : kOne) {
    names.push_back(std::string(name) + "(");
    t.push_back({kind, {{names.back().c_str(), 22}, {")"}}});
  }
  static const std::pair<int32_t, const char*> kTwo[] = {
      {64, "ROUND"}, {65, "MOD"}, {70, "TRUNCATE"}, {84, "DATAN2"}, {91, "DPOWER"}};
  for (const auto& [kind, name] : kTwo) {
    names.push_back(std::string(name) + "(");
    t.push_back({kind, {{names.back().c_str(), 22}, {",", 23}, {")"}}});
  }
  return t;
}

const Template* TemplateOf(int32_t kind) {
  static const std::vector<Template> templates = MakeTemplates();
  static const std::vector<const Template*> by_kind = [] {
    std::vector<const Template*> v(101, nullptr);
    for (const Template& t : templates) v[static_cast<size_t>(t.kind)] = &t;
    return v;
  }();
  return kind >= 0 && kind <= 100 ? by_kind[static_cast<size_t>(kind)] : nullptr;
}

const char* const kComparisons[] = {" = ", " <> ", " < ", " > ", " <= ", " >= "};
// The complement of comparison 10 + i.
constexpr int32_t kComplementOf[] = {11, 10, 15, 14, 13, 12};
const char* const kSetFunctions[] = {"COUNT", "AVG", "SUM", "MAX", "MIN"};
const char* const kFields[] = {"YEAR", "MONTH", "DAY", "HOUR", "MINUTE", "SECOND"};

// The built-in types a domain of the system schema stands for, by name code.
const char* BuiltInType(int32_t variant) {
  switch (variant) {
    case 201:
      return "INT";
    case 202:
      return "SMALLINT";
    case 208:
      return "BIGINT";
    case 203:
      return "FLOAT";
    case 204:
      return "REAL";
    case 205:
      return "DOUBLE PRECISION";
    default:
      return nullptr;
  }
}

std::string QuotedName(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

std::string Copy(std::string_view s, size_t max) {
  return std::string(s.substr(0, max));
}

class Printer {
 public:
  Printer(SqlCompileCtx* ctx, uint8_t* out, int32_t limit, bool expression_form)
      : ctx_(ctx),
        r_(ctx, kPrinterRoutine),
        out_(out),
        limit_(limit),
        expression_(expression_form) {}

  void Run(int32_t root, int32_t start);

  int32_t length = 0;
  bool lost = false;

 private:
  void Append(std::string_view piece);
  void AppendWide(std::string_view piece);
  void Push(int32_t routine, int32_t phase, int32_t node) {
    TravPushOn(ctx_->trav, ctx_, routine, phase, node);
  }
  // Prints `text`, then schedules the operand by `routine`, the node to
  // resume at phase `next`.
  void Then(int32_t node, int32_t next, int32_t flags, std::string_view text, int32_t routine,
            int32_t operand, int32_t operand_flags = 0) {
    Append(text);
    Push(kValue, next | flags, node);
    if (operand != 0) Push(routine, 1 | operand_flags, operand);
  }

  void Value(int32_t node, int32_t phase, bool complement);
  void Pieces(int32_t node, const Template& t, int32_t step);
  void Comparison(int32_t node, int32_t kind, int32_t step, bool complement);
  void Connective(int32_t node, int32_t kind, int32_t step, bool complement);
  void Special(int32_t node, int32_t kind, int32_t step, bool complement);
  void Literal(int32_t node);
  void Column(int32_t node);
  std::string DomainName(int32_t name_node);
  std::string RoutineName(int32_t name_node);
  void Query(int32_t node, int32_t resume);
  void SelectItem(int32_t item, int32_t phase);
  void TableRef(int32_t ref, int32_t resume);
  std::string TableName(int32_t item);
  void Depend(int32_t kind, int32_t id, std::string_view name);
  bool StartsWithMinus(int32_t node) const;

  SqlCompileCtx* ctx_;
  ddl::TreeReader r_;
  uint8_t* out_;
  int32_t limit_;
  bool expression_;
  int64_t dropped_ = 0;
};

void Printer::Append(std::string_view piece) {
  const int32_t before = length;
  length = qrappend(out_, length, limit_, piece.data(), static_cast<int32_t>(piece.size()));
  if (length == before && !piece.empty()) {
    lost = true;
    dropped_ += 3 * static_cast<int64_t>(piece.size());
  }
}

void Printer::AppendWide(std::string_view piece) {
  if (static_cast<int64_t>(length) + static_cast<int64_t>(piece.size()) < limit_) {
    std::memcpy(out_ + length, piece.data(), piece.size());
    length += static_cast<int32_t>(piece.size());
  } else if (!piece.empty()) {
    lost = true;
    dropped_ += static_cast<int64_t>(piece.size());
  }
}

void Printer::Run(int32_t root, int32_t start) {
  ddl::DepthGuard guard(ctx_);
  SqlTravStack& t = ctx_->trav;
  Push(kEnd, 2, 0);
  Push(start, 1 | (expression_ && start == kValue ? kComplement : 0), root);
  // A text that is cut is refused whole; once far more than the limit has
  // been left out, the rest of the walk cannot matter (a tree whose shared
  // operands print many times over would otherwise be walked to its end).
  const int64_t enough = static_cast<int64_t>(limit_) + (int64_t{1} << 22);
  // Steps that print nothing are bounded by the tree's size: more of them
  // in a row is a damaged tree that loops.
  const int64_t silent_limit = static_cast<int64_t>(ctx_->ws.used) + 1024;
  int64_t silent = 0;
  int64_t printed = -1;
  for (;;) {
    const int64_t now = static_cast<int64_t>(length) + dropped_;
    silent = now == printed ? silent + 1 : 0;
    printed = now;
    if (silent > silent_limit) qcinterr(ctx_, kPrinterRoutine, -19220);
    const TravFrame f = TravPopFrom(t);
    if (f.routine == kEnd) {
      if ((f.resume & kPhaseMask) == 2) return;
      Append(",");
      continue;
    }
    if (f.node == 0) continue;
    if (dropped_ > enough) continue;
    const int32_t phase = f.resume & kPhaseMask;
    switch (f.routine) {
      case kValue:
        Value(f.node, phase, (f.resume & kComplement) != 0);
        break;
      case kValueList:
        qrlistpush(ctx_, kValue, f.node);
        break;
      case kDataType:
        Append(QrTypeText(r_.Record(f.node, 4)));
        break;
      case kQuery:
        Query(f.node, f.resume);
        break;
      case kSelectItem:
        SelectItem(f.node, phase);
        break;
      case kSelectList:
        qrlistpush(ctx_, kSelectItem, f.node);
        break;
      case kTableRef:
        TableRef(f.node, f.resume);
        break;
      case kFromList:
        qrlistpush(ctx_, kTableRef, f.node);
        break;
      default:
        qcinterr(ctx_, kPrinterRoutine, -19220);
    }
  }
}

void Printer::Value(int32_t node, int32_t phase, bool complement) {
  const int32_t kind = r_.Kind(node);
  const int32_t flags = complement ? kComplement : 0;
  switch (kind) {
    case 8:
    case 9:
      return Connective(node, kind, phase, complement);
    case 2:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return Comparison(node, kind, phase, complement);
    case 7:
      if (phase == 1) {
        // "--" would open a comment: a blank before an operand that
        // begins with a minus sign.
        const int32_t operand = r_.Expr(node)[EXN_OPERAND1];
        return Then(node, 2, flags, StartsWithMinus(operand) ? "- " : "-", kValue, operand);
      }
      return;
    case kExprColumnRef:
      return Column(node);
    case kExprValueOfDomain:
      return Append("value");
    case kExprLiteral:
    case kExprUserValue:
    case kExprNull:
    case kExprCurrentDate:
    case kExprCurrentTime:
    case kExprCurrentTimestamp:
    case kExprSequence:
      return Literal(node);
    case 33:
      return;
    case kExprWrapper:
      if (phase == 1) Push(kValue, 1 | flags, r_.Expr(node)[EXN_OPERAND1]);
      return;
    default:
      break;
  }
  if (const Template* t = TemplateOf(kind)) return Pieces(node, *t, phase);
  Special(node, kind, phase, complement);
}

void Printer::Pieces(int32_t node, const Template& t, int32_t step) {
  const int32_t* n = r_.Expr(node);
  for (size_t i = static_cast<size_t>(step - 1); i < t.pieces.size(); ++i) {
    const Piece& p = t.pieces[i];
    if (p.word == 0) {
      Append(p.text);
      continue;
    }
    const int32_t operand = n[p.word];
    if (p.optional && operand == 0) continue;
    return Then(node, static_cast<int32_t>(i) + 2, 0, p.text, p.routine, operand);
  }
}

// AND and OR (complemented: OR and AND); a LIKE's key range prints the LIKE.
void Printer::Connective(int32_t node, int32_t kind, int32_t step, bool complement) {
  const int32_t* n = r_.Expr(node);
  const int32_t flags = complement ? kComplement : 0;
  if (n[EXW_KEY_RANGE_LIKE] != 0) {
    if (step == 1) Push(kValue, 1 | flags, n[EXW_KEY_RANGE_LIKE]);
    return;
  }
  const bool conjunction = (kind == 8) != complement;
  switch (step) {
    case 1:
      return Then(node, 2, flags, "(", kValue, n[EXN_OPERAND1], flags);
    case 2:
      return Then(node, 3, flags, conjunction ? " and " : " or ", kValue, n[EXN_OPERAND2], flags);
    default:
      return Append(")");
  }
}

// Arithmetic (kind 2 among them, for its qualifier) and comparisons; a
// comparison with the null value is the IS [NOT] NULL test.
void Printer::Comparison(int32_t node, int32_t kind, int32_t step, bool complement) {
  const int32_t* n = r_.Expr(node);
  const int32_t flags = complement ? kComplement : 0;
  const int32_t a = n[EXN_OPERAND1];
  const int32_t b = n[EXN_OPERAND2];
  if (kind == 2) {
    switch (step) {
      case 1:
        return Then(node, 2, flags, "(", kValue, a);
      case 2:
        return Then(node, 3, flags, " - ", kValue, b);
      default: {
        Append(")");
        const int32_t type = n[EXN_TYPE];
        auto datetime = [&](int32_t operand) {
          const int32_t c = operand == 0 ? 0 : r_.Expr(operand)[EXN_TYPE_CLASS];
          return c == kClsDate || c == kClsTime || c == kClsTimestamp;
        };
        if (type != 0 && datetime(a) && datetime(b)) {
          const int32_t* t = r_.Record(type, 4);
          Append(QrIntervalQualifier(t[0], t[1], t[2], true));
        }
        return;
      }
    }
  }
  const bool null_test = b != 0 && r_.Kind(b) == kExprNull;
  const int32_t shown = complement ? kComplementOf[kind - 10] : kind;
  if (null_test) {
    if (step == 1) return Then(node, 2, flags, "", kValue, a);
    return Append(shown == 11 ? " is not null" : " is null");
  }
  switch (step) {
    case 1:
      return Then(node, 2, flags, "", kValue, a);
    case 2: {
      // A quantified subquery turns round with the comparison.
      const int32_t bk = b == 0 ? 0 : r_.Kind(b);
      const int32_t bflags = (bk == 24 || bk == 25) ? flags : 0;
      return Then(node, 3, flags, kComparisons[shown - 10], kValue, b, bflags);
    }
    default:
      return;
  }
}

void Printer::Special(int32_t node, int32_t kind, int32_t step, bool complement) {
  const int32_t* n = r_.Expr(node);
  const int32_t flags = complement ? kComplement : 0;
  switch (kind) {
    case 16:
    case 17:
    case 18:
    case 19:
    case 20: {
      if (step > 1) return Append(")");
      std::string head = kSetFunctions[kind - 16];
      if (n[EXN_OPERAND2] == 0) return Append(head + "(*)");
      head += n[EXN_OPERAND1] == 1 ? "(distinct " : "(";
      return Then(node, 2, flags, head, kValue, n[EXN_OPERAND2]);
    }
    case 21: {
      const bool negated = (n[EXN_OPERAND2] != 0) != complement;
      switch (step) {
        case 1:
          return Then(node, 2, flags, "", kValue, n[EXN_OPERAND1]);
        case 2: {
          std::string op = negated ? " not" : "";
          op += n[EXW_LIKE_FOUR] != 0 ? " like4 " : " like ";
          return Then(node, 3, flags, op, kValue, n[EXW_LIKE_PATTERN]);
        }
        case 3:
          if (n[EXW_LIKE_ESCAPE] != 0) {
            return Then(node, 4, flags, " escape ", kValue, n[EXW_LIKE_ESCAPE]);
          }
          return;
        default:
          return;
      }
    }
    case 22: {
      if (step > 1) return;
      const bool negated = (n[EXN_OPERAND2] != 0) != complement;
      return Then(node, 2, flags, negated ? "not exists" : "exists", kValue, n[EXN_OPERAND1]);
    }
    case 23: {
      const bool negated = (n[EXN_OPERAND2] != 0) != complement;
      if (step == 1) return Then(node, 2, flags, "", kValue, n[EXN_OPERAND1]);
      return Append(negated ? " is not null" : " is null");
    }
    case 24:
    case 25: {
      if (step > 1) return;
      const bool all = (kind == 24) != complement;
      return Then(node, 2, flags, all ? "all" : "any", kValue, n[EXN_OPERAND1]);
    }
    case kExprCast:
      switch (step) {
        case 1:
          return Then(node, 2, 0, "cast(", kValue, n[EXN_OPERAND1]);
        case 2:
          Append(" as ");
          if (n[EXW_CAST_TYPE] != 0) return Then(node, 3, 0, "", kDataType, n[EXW_CAST_TYPE]);
          Append(DomainName(n[EXW_CAST_DOMAIN]));
          [[fallthrough]];
        default:
          return Append(")");
      }
    case kExprCase:
      if (step == 1) return Then(node, 2, 0, "case", kValueList, n[EXN_OPERAND1]);
      return Append(" end");
    case kExprWhen:
      if (n[EXN_OPERAND1] == 0) {
        if (step == 1) Then(node, 2, 0, " else ", kValue, n[EXN_OPERAND2]);
        return;
      }
      if (step == 1) return Then(node, 2, 0, " when ", kValue, n[EXN_OPERAND1]);
      if (step == 2) return Then(node, 3, 0, " then ", kValue, n[EXN_OPERAND2]);
      return;
    case kExprTrim: {
      if (step == 1) {
        const int32_t side = n[EXN_OPERAND1];
        std::string head = "TRIM(";
        head += side == 46 ? "LEADING" : side == 47 ? "TRAILING" : "BOTH";
        if (n[EXN_OPERAND2] != 0) return Then(node, 2, 0, head + " ", kValue, n[EXN_OPERAND2]);
        Append(head);
        step = 2;
      }
      if (step == 2) return Then(node, 3, 0, " from ", kValue, n[EXW_THIRD]);
      return Append(")");
    }
    case kExprExtract: {
      if (step > 1) return Append(")");
      int32_t field = n[EXN_OPERAND1];
      if (field != 0 && (field < 13 || field > 18)) field = r_.Record(field, 4)[0];
      const char* name = field >= 13 && field <= 18 ? kFields[field - 13] : "";
      return Then(node, 2, 0, std::string("EXTRACT(") + name + " from ", kValue, n[EXN_OPERAND2]);
    }
    case kExprOverlaps: {
      const bool negated = (n[EXW_OVERLAPS_NOT] != 0) != complement;
      switch (step) {
        case 1:
          return Then(node, 2, flags, negated ? "not  (" : "(", kValue, n[23]);
        case 2:
          return Then(node, 3, flags, ",", kValue, n[24]);
        case 3:
          return Then(node, 4, flags, ") overlaps (", kValue, n[25]);
        case 4:
          return Then(node, 5, flags, ",", kValue, n[26]);
        default:
          return Append(")");
      }
    }
    case kExprRoutineCall:
      if (step == 1) {
        return Then(node, 2, 0, RoutineName(n[EXW_ROUTINE_NAME]) + "(", kValueList,
                    n[EXN_OPERAND2]);
      }
      return Append(")");
    default:
      qcinterr(ctx_, kPrinterRoutine, -19207);
  }
}

void Printer::Literal(int32_t node) {
  QrLiteral literal;
  qrlitfmt(ctx_, node, &literal);
  if (literal.cut) lost = true;
  const std::string_view text(literal.text, static_cast<size_t>(literal.length));
  const int32_t code = r_.Expr(node)[EXN_LITERAL_TYPE];
  if (r_.Kind(node) == kExprLiteral && (code == 34 || code == 35)) return AppendWide(text);
  Append(text);
}

// A column: its qualifier (a correlation name, or the schema and table its
// reference is bound to; as written when unbound) and its name.
void Printer::Column(int32_t node) {
  const int32_t* n = r_.Expr(node);
  const ddl::NodeName name = ddl::ReadName(r_, n[EXN_OPERAND1]);
  std::string text;
  int32_t table_id = 0;
  const int32_t ref = n[EXN_TABLE_REF];
  if (ref > 0) {
    const int32_t* t = r_.Record(ref, kTableRefWords);
    table_id = t[TRF_TABLE_ID];
    const int32_t item = t[TRF_ITEM];
    const int32_t correlation = item == 0 ? 0 : r_.Record(item, 16)[FRM_CORRELATION];
    if (correlation != 0) {
      text = QuotedName(r_.Text(r_.Record(correlation, 4)[NPT_NAME])) + ".";
    } else if (t[TRF_TRANSITION] == 0) {
      const char* bytes = reinterpret_cast<const char*>(t);
      const std::string schema(bytes + 4 * TRF_SCHEMA, strnlen(bytes + 4 * TRF_SCHEMA, 128));
      const std::string table(bytes + 4 * TRF_NAME, strnlen(bytes + 4 * TRF_NAME, 128));
      if (!table.empty()) {
        text = (schema.empty() ? "" : QuotedName(schema) + ".") + QuotedName(table) + ".";
      }
    }
  } else {
    if (!name.schema.empty()) text += QuotedName(name.schema) + ".";
    if (!name.qualifier.empty()) text += QuotedName(name.qualifier) + ".";
  }
  text += QuotedName(name.name);
  Append(text);
  if (expression_) Depend(kDependTable, table_id, name.name);
}

std::string Printer::DomainName(int32_t name_node) {
  const ddl::NodeName n = ddl::ReadName(r_, name_node);
  SqlQualifiedName q;
  const std::string schema = Copy(n.qualifier, 128);
  const std::string name = Copy(n.name, 128);
  std::memcpy(q.schema, schema.c_str(), schema.size() + 1);
  std::memcpy(q.name, name.c_str(), name.size() + 1);
  int32_t id = 0;
  int32_t type[4] = {};
  const int32_t status = qdgetdomain(ctx_, &q, &id, type);
  if (status < 0) qcfatal(ctx_, status);
  if (status != 0) {
    // A built-in type's name, or a domain not found (refused by the
    // analysis): as written.
    if (n.qualifier.empty()) return name;
    return QuotedName(schema) + "." + QuotedName(name);
  }
  if (expression_) Depend(kDependDomain, id, "");
  if (std::strcmp(q.schema, "ZAVOR") == 0) {
    if (const char* builtin = BuiltInType(type[3])) return builtin;
  }
  return QuotedName(q.schema) + "." + QuotedName(q.name);
}

std::string Printer::RoutineName(int32_t name_node) {
  const ddl::NodeName n = ddl::ReadName(r_, name_node);
  SqlQualifiedName q;
  const std::string schema = Copy(n.qualifier, 128);
  const std::string name = Copy(n.name, 128);
  std::memcpy(q.schema, schema.c_str(), schema.size() + 1);
  std::memcpy(q.name, name.c_str(), name.size() + 1);
  int32_t answer[7] = {};
  const int32_t status = qdgetroutine(ctx_, &q, answer);
  if (status < 0) qcfatal(ctx_, status);
  if (status != 0) {
    return (schema.empty() ? std::string() : QuotedName(schema) + ".") + QuotedName(name);
  }
  if (expression_) Depend(kDependRoutine, answer[0], "");
  return QuotedName(q.schema) + "." + QuotedName(q.name);
}

void Printer::Depend(int32_t kind, int32_t id, std::string_view name) {
  const int32_t entry = qqwsal(ctx_, kDependEntryBytes);
  char* p = qqwsadr(ctx_, entry);
  std::memset(p, 0, kDependEntryBytes);
  WsWord(ctx_, entry, DEP_ID) = id;
  WsWord(ctx_, entry, DEP_KIND) = kind;
  std::memcpy(p + DEP_NAME_BYTE, name.data(),
              std::min(name.size(), static_cast<size_t>(kDependEntryBytes - DEP_NAME_BYTE - 1)));
  qddepadd(ctx_, entry);
}

bool Printer::StartsWithMinus(int32_t node) const {
  for (int32_t steps = 0; node != 0 && steps < 64; ++steps) {
    const int32_t* n = r_.Expr(node);
    switch (n[EXN_KIND]) {
      case 7:
        return true;
      case 6:
      case kExprWrapper:
      case 100:
        node = n[EXN_OPERAND1];
        break;
      case kExprLiteral: {
        const std::string_view text = r_.Counted(n[EXN_OPERAND1]);
        return n[EXN_LITERAL_TYPE] >= 1 && n[EXN_LITERAL_TYPE] <= 3 && !text.empty() &&
               text[0] == '-';
      }
      default:
        return false;
    }
  }
  return false;
}

void Printer::Query(int32_t node, int32_t resume) {
  const int32_t* n = r_.Record(node, kStmtNodeWords);
  const int32_t phase = resume & kPhaseMask;
  const int32_t right = resume & kRightOperand;
  switch (n[STN_KIND]) {
    case 0:
    case 21:
      if (phase == 1) Push(kQuery, 1, n[3]);
      return;
    case 27:
      switch (phase) {
        case 1:
          if (right != 0) Append("(");
          Push(kQuery, 2 | right, node);
          return Push(kQuery, 1, n[SOP_FIRST]);
        case 2:
          Append(n[4] == 1 ? " union all " : " union ");
          Push(kQuery, 3 | right, node);
          return Push(kQuery, 1 | kRightOperand, n[SOP_SECOND]);
        default:
          if (right != 0) Append(")");
          return;
      }
    case 28:
      switch (phase) {
        case 1:
          Append(n[QSP_QUANTIFIER] == 1 ? "select distinct " : "select ");
          Push(kQuery, 2, node);
          return Push(kSelectList, 1, n[QSP_SELECT]);
        case 2:
          Append(" from ");
          Push(kQuery, 3, node);
          return Push(kFromList, 1, n[QSP_FROM]);
        case 3:
          Push(kQuery, 4, node);
          if (n[QSP_WHERE] != 0) {
            Append(" where ");
            Push(kValue, 1, n[QSP_WHERE]);
          }
          return;
        case 4:
          Push(kQuery, 5, node);
          if (n[QSP_GROUP_BY] != 0) {
            Append(" group by ");
            Push(kValueList, 1, n[QSP_GROUP_BY]);
          }
          return;
        default:
          if (n[QSP_HAVING] != 0) {
            Append(" having ");
            Push(kValue, 1, n[QSP_HAVING]);
          }
          return;
      }
    default:
      qcinterr(ctx_, kPrinterRoutine, -19244);
  }
}

void Printer::SelectItem(int32_t item, int32_t phase) {
  const int32_t* n = r_.Record(item, 10);
  switch (n[SLI_FORM]) {
    case 0:
      return Append("*");
    case 1: {
      const int32_t part = n[3];
      std::string text;
      if (part != 0) {
        // The part holds the schema (or 0) and the table.
        const int32_t* p = r_.Record(part, 4);
        if (p[NPT_NAME] != 0) text += QuotedName(r_.Text(p[NPT_NAME])) + ".";
        if (p[NPT_QUALIFIER] != 0) text += QuotedName(r_.Text(p[NPT_QUALIFIER])) + ".";
      }
      return Append(text + "*");
    }
    case 2:
      break;
    default:
      return;
  }
  const int32_t wrapper = n[SLI_VALUE];
  if (phase == 1) {
    Push(kSelectItem, 2, item);
    return Push(kValue, 1, wrapper);
  }
  const std::string_view name = r_.Counted(n[SLI_NAME]);
  if (name.empty()) return;
  // The name an item already has as a column is not repeated.
  int32_t e = wrapper == 0 ? 0 : r_.Expr(wrapper)[EXN_OPERAND1];
  if (n[SLI_AS] == 0 && e != 0 && r_.Kind(e) == kExprColumnRef &&
      ddl::ReadName(r_, r_.Expr(e)[EXN_OPERAND1]).name == name) {
    return;
  }
  Append(" as " + QuotedName(name));
}

// The name of a table a FROM item reads: its schema and name, as its bound
// reference or the dictionary gives them.
std::string Printer::TableName(int32_t item) {
  const int32_t* n = r_.Record(item, 16);
  const int32_t bound = n[FRM_BOUND];
  if (bound > 0) {
    const char* bytes = reinterpret_cast<const char*>(r_.Record(bound, kTableRefWords));
    const std::string schema(bytes + 4 * TRF_SCHEMA, strnlen(bytes + 4 * TRF_SCHEMA, 128));
    const std::string table(bytes + 4 * TRF_NAME, strnlen(bytes + 4 * TRF_NAME, 128));
    if (!table.empty()) return QuotedName(schema) + "." + QuotedName(table);
  }
  const ddl::NodeName name = ddl::ReadName(r_, n[FRM_NAME]);
  SqlQualifiedName q;
  const std::string schema = Copy(name.qualifier, 128);
  const std::string table = Copy(name.name, 128);
  std::memcpy(q.schema, schema.c_str(), schema.size() + 1);
  std::memcpy(q.name, table.c_str(), table.size() + 1);
  int32_t kind = 0;
  int32_t attrs[kObjectAttrWords] = {};
  const int32_t status = qdgetobject(ctx_, &q, &kind, attrs, 1);
  if (status < 0) qcfatal(ctx_, status);
  if (status == 0) return QuotedName(q.schema) + "." + QuotedName(q.name);
  return (schema.empty() ? std::string() : QuotedName(schema) + ".") + QuotedName(table);
}

void Printer::TableRef(int32_t ref, int32_t resume) {
  const int32_t* n = r_.Record(ref, 16);
  const int32_t phase = resume & kPhaseMask;
  const int32_t right_operand = resume & kRightOperand;
  if (n[FRM_FORM] == 0) {
    std::string text = TableName(ref);
    if (n[FRM_CORRELATION] != 0) {
      text += " as " + QuotedName(r_.Text(r_.Record(n[FRM_CORRELATION], 4)[NPT_NAME]));
    }
    return Append(text);
  }
  if (n[FRM_FORM] != 1) qcinterr(ctx_, kPrinterRoutine, -19245);
  // A right join keeps its operands turned round. Joins associate to the
  // left; one on the right of another is a parenthesised TABLE query.
  const int32_t type = n[FRM_NAME];
  const int32_t left = type == 2 ? n[FRM_RIGHT] : n[FRM_CORRELATION];
  const int32_t right = type == 2 ? n[FRM_CORRELATION] : n[FRM_RIGHT];
  switch (phase) {
    case 1:
      if (right_operand != 0) Append("(TABLE ");
      Push(kTableRef, 2 | right_operand, ref);
      return Push(kTableRef, 1, left);
    case 2:
      Append(type == 1 ? " left join " : type == 2 ? " right join " : " join ");
      Push(kTableRef, 3 | right_operand, ref);
      return Push(kTableRef, 1 | kRightOperand, right);
    case 3:
      Push(kTableRef, 4 | right_operand, ref);
      if (n[FRM_ON] != 0) {
        Append(" on ");
        return Push(kValue, 1, n[FRM_ON]);
      }
      if (n[FRM_USING] != 0) {
        std::string names;
        r_.ForEach(n[FRM_USING], [&](int32_t part) {
          if (!names.empty()) names += ",";
          names += QuotedName(r_.Text(r_.Record(part, 4)[NPT_NAME]));
        });
        Append(" using (" + names + ")");
      }
      return;
    default:
      if (right_operand != 0) Append(")");
      return;
  }
}

}  // namespace

int32_t qrappend(uint8_t* out, int32_t length, int32_t limit, const char* piece, int32_t n) {
  if (n <= 0 || static_cast<int64_t>(length) + 3 * static_cast<int64_t>(n) >= limit) return length;
  uint8_t* p = out + length;
  for (int32_t i = 0; i < n; ++i) {
    p[0] = 0;
    p[1] = 0;
    p[2] = static_cast<uint8_t>(piece[i]);
    p += 3;
  }
  return length + 3 * n;
}

void qrlistpush(SqlCompileCtx* ctx, int32_t routine, int32_t list) {
  const ddl::TreeReader r(ctx, kPrinterRoutine);
  std::vector<int32_t> elements;
  r.ForEach(list, [&](int32_t e) { elements.push_back(e); });
  // Last element first: the stack gives them back in list order.
  for (size_t i = elements.size(); i-- > 0;) {
    TravPushOn(ctx->trav, ctx, routine, 1, elements[i]);
    if (i == 0) break;
    const bool arm = routine == kValue && elements[i] != 0 && r.Kind(elements[i]) == kExprWhen;
    if (!arm) TravPushOn(ctx->trav, ctx, kEnd, 1, 0);
  }
}

int32_t qrprin(SqlCompileCtx* ctx, int32_t root, int32_t start, uint8_t* out, int32_t limit,
               int32_t* lost) {
  Printer p(ctx, out, limit, start == kPrintExpression);
  p.Run(root, start);
  if (lost != nullptr) *lost = p.lost ? 1 : 0;
  return p.length;
}

std::string QrNarrow(const uint8_t* out, int32_t length) {
  std::string s;
  for (int32_t i = 0; i + 2 < length; i += 3) {
    s += out[i] == 0 && out[i + 1] == 0 ? static_cast<char>(out[i + 2]) : '?';
  }
  return s;
}
