// qrprin's walk over the traversal stack. Each entry names a print routine,
// a phase and a node; a routine prints the text of its phase and pushes, in
// reverse order of printing, its own next phase and the children to print
// before it. The phase word carries one more bit, the complement: a
// predicate reached through the conditions of a CHECK (held complemented)
// prints complemented, one inside a value (a CASE arm, a subquery) as it
// is. This file holds the walk, value expressions and literals.
#include "ddl/sql_text_printer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ddl/definition_nodes.h"
#include "ddl/expression_analysis.h"
#include "ddl/printer_internal.h"
#include "platform/error_numbers.h"
#include "sql/front/analysis/expr_types.h"
#include "sql/front/analysis/trav_stack.h"
#include "sql/front/compile_diag.h"
#include "sql/front/expression_kinds.h"
#include "sql/front/parse/sql_action_words.h"

namespace ddl {

// A piece of a kind's text: `text`, then (when `word` is set) the operand
// of that word printed by `routine`; an optional piece is left out, text
// and all, when its operand is absent.
struct Piece {
  // The text printed before the operand; for a piece whose word is 0 it is the whole piece,
  // appended in the same step as the pieces before it.
  const char* text;
  // The index of the expression node's word that holds the operand (22 to 25 in the templates
  // below).
  int8_t word = 0;
  // The traversal routine that prints the operand: kValue unless the template names another, as
  // kQuery does for kind 26.
  int8_t routine = kValue;
  bool optional = false;
};

// The pieces of one expression kind in printing order; Pieces resumes a node at piece step - 1, so
// piece i is printed at step i + 1.
struct Template {
  int32_t kind;
  std::vector<Piece> pieces;
};

// Fixed templates first, then one-operand and two-operand function templates built from name
// tables. For example, kind 50 prints "REPEAT(", then the operand in word 22, then "," and word
// 23, then ")".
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
  // Each of these prints "NAME(", its single operand from word 22, then ")".
  static const std::pair<int32_t, const char*> kOne[] = {
      {41, "LOWER"},       {42, "UPPER"},        {48, "ASCII_CHAR"}, {53, "SOUNDEX"},
      {61, "CHAR_LENGTH"}, {71, "ASCII_CODE"},   {72, "DAYOFWEEK"},  {73, "DAYOFYEAR"},
      {74, "WEEK"},        {76, "OCTET_LENGTH"}, {77, "BIT_LENGTH"}, {66, "ABS"},
      {67, "FLOOR"},       {68, "CEILING"},      {69, "SIGN"},       {80, "IRAND"},
      {81, "DACOS"},       {82, "DASIN"},        {83, "DATAN"},      {85, "DCOS"},
      {86, "DCOT"},        {87, "DDEGREES"},     {88, "DEXP"},       {89, "DLOG"},
      {90, "DLOG10"},      {92, "DRADIANS"},     {93, "DSIN"},       {94, "DSQRT"},
      {95, "DTAN"}};
  // Static, so the c_str pointers kept in the pieces outlive this call. The reserve keeps the
  // vector from reallocating for the 34 names added (29 + 5); a reallocation would move short
  // strings' inline buffers and leave the earlier pointers dangling.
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

// Returns the template for an expression kind, or nullptr. A kind outside kExprAssign to
// kExprConversion gets nullptr without indexing the table, and a kind in range that has no
// template is a nullptr entry, so Value hands it to Special.
const Template* TemplateOf(int32_t kind) {
  // Built on the first call and shared by every later one.
  static const std::vector<Template> templates = MakeTemplates();
  static const std::vector<const Template*> by_kind = [] {
    std::vector<const Template*> v(101, nullptr);
    for (const Template& t : templates) v[static_cast<size_t>(t.kind)] = &t;
    return v;
  }();
  return kind >= kExprAssign && kind <= kExprConversion ? by_kind[static_cast<size_t>(kind)]
                                                        : nullptr;
}
namespace {

// Indexed by the shown comparison kind minus 10. With kComplementOf, comparison 12 (" < ")
// complemented is entry 2, which is 15, and prints " >= ".
const char* const kComparisons[] = {" = ", " <> ", " < ", " > ", " <= ", " >= "};
// The complement of comparison 10 + i.
constexpr int32_t kComplementOf[] = {11, 10, 15, 14, 13, 12};
// kSetFunctions is indexed by kind - kExprCount, and kFields by field code - 13, so field codes 13
// to 18 print YEAR to SECOND.
const char* const kSetFunctions[] = {"COUNT", "AVG", "SUM", "MAX", "MIN"};
const char* const kFields[] = {"YEAR", "MONTH", "DAY", "HOUR", "MINUTE", "SECOND"};

// The built-in types a domain of the system schema stands for, by name code.
}  // namespace

// Widens a narrow piece through qrappend. A piece that does not fit is left out whole and marks
// the print lost. dropped_ adds the 3 bytes a character it would have taken, which Run counts as
// progress and uses to stop the walk. An empty piece is never counted as lost.
void Printer::Append(std::string_view piece) {
  const int32_t before = length;
  length = qrappend(out_, length, limit_, piece.data(), static_cast<int32_t>(piece.size()));
  if (length == before && !piece.empty()) {
    lost = true;
    dropped_ += 3 * static_cast<int64_t>(piece.size());
  }
}

// For text already in three-byte characters, copied as it is. The strict "<" keeps the length
// below the limit, as qrappend's refusal at ">=" does.
void Printer::AppendWide(std::string_view piece) {
  if (static_cast<int64_t>(length) + static_cast<int64_t>(piece.size()) < limit_) {
    std::memcpy(out_ + length, piece.data(), piece.size());
    length += static_cast<int32_t>(piece.size());
  } else if (!piece.empty()) {
    lost = true;
    dropped_ += static_cast<int64_t>(piece.size());
  }
}

// Pops frames until the bottom sentinel and runs each frame's routine for its phase. The routines
// push the frames that follow.
void Printer::Run(int32_t root, int32_t start) {
  ddl::DepthGuard guard(ctx_);
  SqlTravStack& t = ctx_->trav;
  // The bottom sentinel: a kEnd frame of phase 2 ends the walk, while kEnd frames of phase 1 (from
  // qrlistpush) print the "," between list elements.
  Push(kEnd, 2, 0);
  // In the expression form the root value starts complemented, because the stored CHECK condition
  // is held under NOT and must print as written.
  Push(start, 1 | (expression_ && start == kValue ? kComplement : 0), root);
  // A text that is cut is refused whole; once far more than the limit has
  // been left out, the rest of the walk cannot matter (a tree whose shared
  // operands print many times over would otherwise be walked to its end).
  const int64_t enough = static_cast<int64_t>(limit_) + (int64_t{1} << 22);
  // Steps that print nothing are bounded by the tree's size: more of them
  // in a row is a damaged tree that loops.
  const int64_t silent_limit = static_cast<int64_t>(ctx_->ws.used) + 1024;
  // The number of steps in a row after which neither the printed length nor the dropped count has
  // grown.
  int64_t silent = 0;
  int64_t printed = -1;
  for (;;) {
    // Adding dropped_ means that a piece left out still counts as progress, so a long run of cut
    // pieces is not taken for a loop.
    const int64_t now = static_cast<int64_t>(length) + dropped_;
    silent = now == printed ? silent + 1 : 0;
    printed = now;
    if (silent > silent_limit) qcinterr(ctx_, kPrinterRoutine, ERR_WALK_ROUTINE_NOT_DEFINED);
    const TravFrame f = TravPopFrom(t);
    if (f.routine == kEnd) {
      if ((f.resume & kPhaseMask) == 2) return;
      Append(",");
      continue;
    }
    // An absent operand (node 0), such as an optional one left unset, prints nothing.
    if (f.node == 0) continue;
    // Past `enough`, frames are popped without being run; nothing new is pushed, so the stack
    // drains down to the sentinel.
    if (dropped_ > enough) continue;
    const int32_t phase = f.resume & kPhaseMask;
    switch (f.routine) {
      // Only value frames carry the complement bit onward; the query and table-reference routines
      // take the whole resume word.
      case kValue:
        Value(f.node, phase, (f.resume & kComplement) != 0);
        break;
      // A list frame is replaced by one frame for each element, with separators between them,
      // which later steps pop in list order.
      case kValueList:
        qrlistpush(ctx_, kValue, f.node);
        break;
      case kDataType:
        // The node's record of four words is the type code, length word, scale word and name code
        // that QrTypeText reads.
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
        qcinterr(ctx_, kPrinterRoutine, ERR_WALK_ROUTINE_NOT_DEFINED);
    }
  }
}

// Called once for each phase of a node. Kinds handled here finish directly; the rest go to a
// template or to Special.
void Printer::Value(int32_t node, int32_t phase, bool complement) {
  const int32_t kind = r_.Kind(node);
  const int32_t flags = complement ? kComplement : 0;
  switch (kind) {
    case kExprAnd:
    case kExprOr:
      return Connective(node, kind, phase, complement);
    case kExprSubtract:
    case kExprEq:
    case kExprNe:
    case kExprLt:
    case kExprGt:
    case kExprLe:
    case kExprGe:
      return Comparison(node, kind, phase, complement);
    case kExprMinusSign:
      if (phase == 1) {
        // "--" would open a comment: a blank before an operand that
        // begins with a minus sign.
        const int32_t operand = r_.Expr(node)[EXN_OPERAND1];
        // For example, a minus sign over a node that is itself a minus sign over 5 prints "- -5",
        // not "--5".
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
    case kExprUnbuilt33:
      return;
    case kExprWrapper:
      // A wrapper prints only its operand, passing the complement bit on to it.
      if (phase == 1) Push(kValue, 1 | flags, r_.Expr(node)[EXN_OPERAND1]);
      return;
    default:
      break;
  }
  // Template kinds push with flags 0, so their own frames and their operands never print
  // complemented.
  if (const Template* t = TemplateOf(kind)) return Pieces(node, *t, phase);
  Special(node, kind, phase, complement);
}

// At step 1 for SUBSTRING (kind 43): "SUBSTRING(" and word 22, resuming at step 2 with " from "
// and word 23, then step 3. At step 3 an unset word 24 skips " for " and ")" is appended in the
// same call.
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
    // Stops at the first piece with an operand; the next piece is i + 1, reached at step i + 2
    // once the operand has printed.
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
  // Under complement, De Morgan's law swaps AND and OR, and both operands carry the complement. A
  // complemented AND of x < 1 and y = 2 prints "(x >= 1 or y <> 2)".
  const bool conjunction = (kind == kExprAnd) != complement;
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
  if (kind == kExprSubtract) {
    switch (step) {
      case 1:
        return Then(node, 2, flags, "(", kValue, a);
      case 2:
        return Then(node, 3, flags, " - ", kValue, b);
      default: {
        Append(")");
        // After the ")", a difference of two date, time or timestamp operands that has a result
        // type gets that type's interval qualifier, read from its four-word record.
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
  // The null value the grammar puts for IS [NOT] NULL; a NULL written as
  // the operand (word 25 set) is compared with, unknown.
  const bool null_test = b != 0 && r_.Kind(b) == kExprNull && r_.Expr(b)[EXN_NULL_WRITTEN] == 0;
  // Assumes that the comparison kinds run from kExprEq in the order of kComparisons; under
  // complement, each is replaced by its opposite.
  const int32_t shown = complement ? kComplementOf[kind - kExprEq] : kind;
  if (null_test) {
    if (step == 1) return Then(node, 2, flags, "", kValue, a);
    // Only kind 11 (<>) prints "is not null", so a complemented "=" null test shows as 11 and
    // prints " is not null".
    return Append(shown == 11 ? " is not null" : " is null");
  }
  switch (step) {
    case 1:
      return Then(node, 2, flags, "", kValue, a);
    case 2: {
      // A quantified subquery turns round with the comparison.
      const int32_t bk = b == 0 ? 0 : r_.Kind(b);
      // An ALL or ANY operand takes the complement with the comparison: a complemented "x < all
      // (q)" prints "x >= any (q)". Other right operands print as they are.
      const int32_t bflags = (bk == kExprAll || bk == kExprAny) ? flags : 0;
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
    case kExprCount:
    case kExprAvg:
    case kExprSum:
    case kExprMax:
    case kExprMin: {
      if (step > 1) return Append(")");
      std::string head = kSetFunctions[kind - kExprCount];
      // An unset operand (word 2) is COUNT(*). Word 1 equal to 1 adds "distinct".
      if (n[EXN_OPERAND2] == 0) return Append(head + "(*)");
      head += n[EXN_OPERAND1] == 1 ? "(distinct " : "(";
      return Then(node, 2, flags, head, kValue, n[EXN_OPERAND2]);
    }
    case kExprLike: {
      // The NOT written in the text and the complement cancel each other out; this is the same
      // exclusive-or as EXISTS, IS NULL and OVERLAPS use.
      const bool negated = (n[EXN_OPERAND2] != 0) != complement;
      switch (step) {
        case 1:
          return Then(node, 2, flags, "", kValue, n[EXN_OPERAND1]);
        case 2: {
          std::string op = negated ? " not" : "";
          // A nonzero EXW_LIKE_FOUR word prints the "like4" operator.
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
    case kExprExists: {
      if (step > 1) return;
      const bool negated = (n[EXN_OPERAND2] != 0) != complement;
      return Then(node, 2, flags, negated ? "not exists" : "exists", kValue, n[EXN_OPERAND1]);
    }
    case kExprIsNull: {
      const bool negated = (n[EXN_OPERAND2] != 0) != complement;
      if (step == 1) return Then(node, 2, flags, "", kValue, n[EXN_OPERAND1]);
      return Append(negated ? " is not null" : " is null");
    }
    case kExprAll:
    case kExprAny: {
      if (step > 1) return;
      const bool all = (kind == kExprAll) != complement;
      return Then(node, 2, flags, all ? "all" : "any", kValue, n[EXN_OPERAND1]);
    }
    case kExprCast:
      switch (step) {
        case 1:
          return Then(node, 2, 0, "cast(", kValue, n[EXN_OPERAND1]);
        case 2:
          Append(" as ");
          // A written data type prints through the kDataType routine and closes at step 3.
          // Otherwise the domain's name prints now and falls through to the ")".
          if (n[EXW_CAST_TYPE] != 0) return Then(node, 3, 0, "", kDataType, n[EXW_CAST_TYPE]);
          Append(DomainName(n[EXW_CAST_DOMAIN]));
          [[fallthrough]];
        default:
          return Append(")");
      }
    case kExprCase:
      // The arms print as a value list, and qrlistpush puts no "," before a WHEN arm. The arms'
      // operands are pushed without the complement, so predicates inside a CASE print as they are.
      if (step == 1) return Then(node, 2, 0, "case", kValueList, n[EXN_OPERAND1]);
      return Append(" end");
    case kExprWhen:
      // An arm without a condition is the ELSE arm.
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
        // Side 46 prints LEADING, 47 TRAILING, and any other BOTH.
        head += side == 46 ? "LEADING" : side == 47 ? "TRAILING" : "BOTH";
        if (n[EXN_OPERAND2] != 0) return Then(node, 2, 0, head + " ", kValue, n[EXN_OPERAND2]);
        // With no trim character, the head is appended and step 2 runs in this same call, giving
        // "TRIM(BOTH from x)".
        Append(head);
        step = 2;
      }
      if (step == 2) return Then(node, 3, 0, " from ", kValue, n[EXW_THIRD]);
      return Append(")");
    }
    case kExprExtract: {
      if (step > 1) return Append(")");
      int32_t field = n[EXN_OPERAND1];
      // The field is either a code from 13 to 18 or a node whose record's word 0 holds the code.
      // Any other value prints no field name.
      if (field != 0 && (field < 13 || field > 18)) field = r_.Record(field, 4)[0];
      const char* name = field >= 13 && field <= 18 ? kFields[field - 13] : "";
      return Then(node, 2, 0, std::string("EXTRACT(") + name + " from ", kValue, n[EXN_OPERAND2]);
    }
    case kExprOverlaps: {
      const bool negated = (n[EXW_OVERLAPS_NOT] != 0) != complement;
      switch (step) {
        case 1:
          // The two periods are the words 23 to 26, printed as "(a,b) overlaps (c,d)".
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
      // Any other kind here is an internal error raised through the compile context.
      qcinterr(ctx_, kPrinterRoutine, ERR_EXPRESSION_KIND_NOT_EXPECTED);
  }
}

void Printer::Literal(int32_t node) {
  QrLiteral literal;
  // A literal cut by the formatter marks the whole print lost, so no definition is stored with it.
  qrlitfmt(ctx_, node, &literal);
  if (literal.cut) lost = true;
  const std::string_view text(literal.text, static_cast<size_t>(literal.length));
  const int32_t code = r_.Expr(node)[EXN_LITERAL_TYPE];
  // Literal type codes 34 and 35 are taken as already in three-byte characters and copied as they
  // are; every other spelling is widened by Append.
  if (r_.Kind(node) == kExprLiteral && (code == 34 || code == 35)) return AppendWide(text);
  Append(text);
}

// A column: its qualifier (a correlation name, or the schema and table its
// reference is bound to; as written when unbound) and its name.
bool Printer::StartsWithMinus(int32_t node) const {
  // Follows plus signs, wrappers and conversions down to the first node that prints. Within 64
  // steps it answers true for a minus sign, or for a literal of type 1 to 3 whose text begins with
  // '-'. A longer chain answers false.
  for (int32_t steps = 0; node != 0 && steps < 64; ++steps) {
    const int32_t* n = r_.Expr(node);
    switch (n[EXN_KIND]) {
      case kExprMinusSign:
        return true;
      case kExprPlusSign:
      case kExprWrapper:
      case kExprConversion:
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

}  // namespace ddl

using ddl::kEnd;
using ddl::kPrinterRoutine;
using ddl::kValue;
using ddl::Printer;

int32_t qrappend(uint8_t* out, int32_t length, int32_t limit, const char* piece, int32_t n) {
  // All or nothing, leaving the output strictly below the limit. With a limit of 90009 and a
  // length of 90000, a piece of 3 characters (9 bytes) reaches 90009 and is refused. n <= 0
  // returns the length unchanged.
  if (n <= 0 || static_cast<int64_t>(length) + 3 * static_cast<int64_t>(n) >= limit) return length;
  uint8_t* p = out + length;
  for (int32_t i = 0; i < n; ++i) {
    // Each character is written as two zero bytes followed by the character's byte.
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
    // The first element has no separator before it.
    if (i == 0) break;
    const bool arm = routine == kValue && elements[i] != 0 && r.Kind(elements[i]) == kExprWhen;
    if (!arm) TravPushOn(ctx->trav, ctx, kEnd, 1, 0);
  }
}

int32_t qrprin(SqlCompileCtx* ctx, int32_t root, int32_t start, uint8_t* out, int32_t limit,
               int32_t* lost) {
  // The expression form complements the root value in Run.
  Printer p(ctx, out, limit, start == kPrintExpression);
  p.Run(root, start);
  if (lost != nullptr) *lost = p.lost ? 1 : 0;
  return p.length;
}

int32_t QrPrintDefinition(SqlCompileCtx* ctx, int32_t root, int32_t start, uint8_t* out) {
  int32_t lost = 0;
  const int32_t n = qrprin(ctx, root, start, out, kPrintBufferBytes, &lost);
  // The capacity error is raised only after the whole walk, once lost is known.
  if (lost != 0) qclimerr(ctx, ERR_STATEMENT_TOO_COMPLEX_NESTING, kPrinterRoutine);
  return n;
}

std::string QrNarrow(const uint8_t* out, int32_t length) {
  std::string s;
  // Reads whole groups of three bytes and ignores a trailing partial group. A character with
  // either high byte set becomes '?'.
  for (int32_t i = 0; i + 2 < length; i += 3) {
    s += out[i] == 0 && out[i + 1] == 0 ? static_cast<char>(out[i + 2]) : '?';
  }
  return s;
}
