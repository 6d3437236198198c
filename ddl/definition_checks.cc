// The checks of table and domain definitions before the catalog is written:
// qrtabchk, qrcolchk, qrkeydup with qrnameset, qrdomchk and qrdeffit.
#include "ddl/definition_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ddl/analysis_internal.h"
#include "ddl/definition_nodes.h"
#include "ddl/expression_analysis.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "sql/front/analysis/expr_types.h"
#include "sql/front/analysis/trav_stack.h"
#include "sql/front/compile_diag.h"
#include "sql/front/expression_kinds.h"
#include "sql/front/sql_types.h"

namespace {

constexpr const char* kChecks = "QRT: qrtabchk";
constexpr int32_t kDefinitionChecksMaxKeyColumns = 31;

int32_t Status(const SqlCompileCtx* ctx) {
  return ctx->highest_severity >= kSevSqlError ? -1 : 0;
}

// The condition of a check list element: a constraint record's body, or
// the bare condition of an unnamed column CHECK (whose word 3 is 0).
int32_t ConditionOf(const ddl::TreeReader& r, int32_t element) {
  const int32_t body = r.Record(element, kConstraintWords)[CON_BODY];
  return body != 0 ? body : element;
}

std::string_view PartName(const ddl::TreeReader& r, int32_t part) {
  return part == 0 ? std::string_view() : r.Text(r.Record(part, 4)[NPT_NAME]);
}

// The names of a list of name parts.
std::vector<std::string_view> Names(const ddl::TreeReader& r, int32_t list) {
  std::vector<std::string_view> names;
  r.ForEach(list, [&](int32_t part) { names.push_back(PartName(r, part)); });
  return names;
}

bool Contains(const std::vector<std::string_view>& names, const std::vector<std::string_view>& in) {
  for (std::string_view n : names) {
    bool found = false;
    for (std::string_view m : in) found = found || m == n;
    if (!found) return false;
  }
  return true;
}

// The words qrcolchk descends into, by kind; false for a kind it stops at.
bool ColumnCheckOperands(int32_t kind, int32_t words[5]) {
  std::memset(words, 0, 5 * sizeof(int32_t));
  if (kind >= kExprAdd && kind <= kExprGe) {
    words[0] = EXN_OPERAND1;
    words[1] = EXN_OPERAND2;
    return true;
  }
  switch (kind) {
    case kExprLike:
      // The escape character too: the grammar takes any expression there.
      words[0] = EXN_OPERAND1;
      words[1] = EXW_LIKE_PATTERN;
      words[2] = EXW_LIKE_ESCAPE;
      return true;
    case kExprIsNull:
    case kExprCast:
      words[0] = EXN_OPERAND1;
      return true;
    default:
      break;
  }
  const bool function = (kind >= kExprLower && kind <= kExprTrim) ||
                        (kind >= kExprAsciiChar && kind <= kExprSoundex) ||
                        (kind >= kExprCharLength && kind <= kExprWeek) ||
                        kind == kExprOctetLength || kind == kExprBitLength ||
                        (kind >= kExprIrand && kind <= kExprDtan);
  return function && ddl::FunctionOperands(kind, words);
}

// The class a default's and a domain's classes are compared by.
int32_t Comparable(int32_t cls) {
  if (cls == kClsInteger || cls == kClsFloat || cls == kClsDecimal) return kClsNumeric;
  return cls == kClsNational ? kClsCharacter : cls;
}

}  // namespace

void qrcolchk(SqlCompileCtx* ctx, int32_t condition, const char* column) {
  const ddl::TreeReader r(ctx, "QRT: qrcolchk");
  ddl::NodeMarks marks(ctx);
  ddl::DepthGuard guard(ctx);
  SqlTravStack& t = ctx->trav;
  TravPushOn(t, ctx, kTravEndOfWalk, 0, 0);
  TravPushOn(t, ctx, 1, 1, condition);
  for (;;) {
    const TravFrame f = TravPopFrom(t);
    if (f.routine == kTravEndOfWalk) return;
    if (f.node == 0 || !marks.Mark(f.node)) continue;
    const int32_t* n = r.Expr(f.node);
    const int32_t kind = n[EXN_KIND];
    if (kind == kExprColumnRef) {
      const ddl::NodeName name = ddl::ReadName(r, n[EXN_OPERAND1]);
      if (name.name != column)
        ddl::UserError(r, f.node, ERR_COLUMN_CHECK_NAMES_ANOTHER, ddl::ParamItem('E', name.name));
      continue;
    }
    int32_t words[5];
    if (!ColumnCheckOperands(kind, words)) continue;
    for (int32_t i = 4; i >= 0; --i) {
      if (words[i] != 0) TravPushOn(t, ctx, 1, 1, n[words[i]]);
    }
  }
}

void qrtabchk(SqlCompileCtx* ctx, int32_t* status, int32_t table) {
  const ddl::TreeReader r(ctx, kChecks);
  const int32_t columns = r.Record(table, kStmtNodeWords)[TDF_COLUMNS];
  r.ForEach(columns, [&](int32_t record) {
    const int32_t* c = r.Record(record, kColumnRecordWords);
    const std::string name(PartName(r, c[CDR_NAME]));
    r.ForEach(c[CDR_CHECKS], [&](int32_t element) {
      const int32_t condition = ConditionOf(r, element);
      qreana(ctx, condition, kAnalyseNewTable, columns);
      qrcolchk(ctx, condition, name.c_str());
    });
  });
  r.ForEach(r.Record(table, kStmtNodeWords)[TDF_CHECKS], [&](int32_t element) {
    qreana(ctx, ConditionOf(r, element), kAnalyseNewTable, columns);
  });
  *status = Status(ctx);
}

int32_t qrnameset(SqlCompileCtx* ctx, int32_t names, int32_t in) {
  const ddl::TreeReader r(ctx, "QRT: qrnameset");
  return Contains(Names(r, names), Names(r, in)) ? 1 : 0;
}

namespace {

// A key list that names a column twice: -12511 at each later naming. The
// key is refused for that alone; compared with the others by its count of
// names, (A, A) would pass for a duplicate of (A, B).
bool NamesAColumnTwice(const ddl::TreeReader& r, int32_t list) {
  std::vector<std::string_view> seen;
  bool twice = false;
  r.ForEach(list, [&](int32_t part) {
    const std::string_view name = PartName(r, part);
    if (Contains({name}, seen)) {
      ddl::UserError(r, part, ERR_COLUMN_NAMED_TWICE);
      twice = true;
    }
    seen.push_back(name);
  });
  return twice;
}

}  // namespace

int32_t qrkeydup(SqlCompileCtx* ctx, int32_t primary_key, int32_t uniques) {
  const ddl::TreeReader r(ctx, "QRT: qrkeydup");
  int32_t ok = 1;
  std::vector<std::string_view> key = Names(r, primary_key);
  if (NamesAColumnTwice(r, primary_key)) {
    key.clear();
    ok = 0;
  }
  struct Unique {
    int32_t record;
    std::vector<std::string_view> columns;
    bool reported = false;
  };
  std::vector<Unique> list;
  r.ForEach(uniques, [&](int32_t record) {
    const int32_t body = r.Record(record, kConstraintWords)[CON_BODY];
    if (NamesAColumnTwice(r, body)) {
      ok = 0;
      return;
    }
    list.push_back({record, Names(r, body)});
  });
  auto report = [&](Unique& u, int32_t code) {
    ddl::UserErrorAt(r, u.record, kConstraintWords, CON_POSITION, code);
    u.reported = true;
    ok = 0;
  };
  for (int32_t n = 1; n <= kDefinitionChecksMaxKeyColumns; ++n) {
    for (size_t i = 0; i < list.size(); ++i) {
      Unique& u = list[i];
      if (static_cast<int32_t>(u.columns.size()) != n || u.reported) continue;
      if (!key.empty() && static_cast<int32_t>(key.size()) == n && Contains(key, u.columns)) {
        report(u, ERR_UNIQUE_CONSTRAINT_REPEATS_PRIMARY);
      }
      for (size_t j = i + 1; j < list.size(); ++j) {
        Unique& v = list[j];
        if (static_cast<int32_t>(v.columns.size()) == n && !v.reported &&
            Contains(u.columns, v.columns)) {
          report(v, ERR_TWO_UNIQUE_CONSTRAINTS_SAME);
        }
      }
    }
  }
  return ok;
}

void qrdomchk(SqlCompileCtx* ctx, int32_t* status, int32_t domain) {
  const ddl::TreeReader r(ctx, "QRT: qrdomchk");
  const int32_t* d = r.Record(domain, kStmtNodeWords);
  r.ForEach(d[DDF_CHECKS],
            [&](int32_t element) { qreana(ctx, ConditionOf(r, element), kAnalyseDomain, domain); });
  const int32_t value = d[DDF_DEFAULT];
  if (value != 0) {
    qreana(ctx, value, kAnalyseDefault, 0);
    const int32_t* v = r.Expr(value);
    if (v[EXN_KIND] == kExprSequence) {
      ddl::CheckName(r, v[EXW_SEQUENCE_NAME]);
      qmnamchk(ctx, value);
    }
    const int32_t type = d[DDF_TYPE];
    const int32_t default_class = Comparable(r.Expr(value)[EXN_TYPE_CLASS]);
    if (v[EXN_KIND] != kExprNull && default_class != kClsNone && type != 0) {
      const int32_t domain_class = Comparable(qrtypcls(r.Record(type, 4)[TD_CODE]));
      if (domain_class != kClsNone && domain_class != default_class) {
        ddl::UserError(r, value, ERR_DOMAIN_DEFAULT_ANOTHER_CLASS);
      } else if (qrdeffit(ctx, type, value) == 0) {
        ddl::UserError(r, value, ERR_DOMAIN_DEFAULT_NOT_FIT);
      }
    }
  }
  *status = Status(ctx);
}

namespace {

// Whether the number `text` (negated by signs in front of it) lies in the
// range of the binary integer its subtype names: digits alone let
// SMALLINT take 99999, which no row of the column can hold.
bool IntegerInRange(int32_t subtype, std::string_view text, bool negated) {
  long double low = 0, high = 0;
  switch (subtype) {
    case kVariantSmallint:
      low = std::numeric_limits<int16_t>::min(), high = std::numeric_limits<int16_t>::max();
      break;
    case kVariantInteger:
      low = std::numeric_limits<int32_t>::min(), high = std::numeric_limits<int32_t>::max();
      break;
    case kVariantBigint:
      low = std::numeric_limits<int64_t>::min(), high = std::numeric_limits<int64_t>::max();
      break;
    default:
      return true;
  }
  const std::string number(text);
  char* end = nullptr;
  long double value = std::truncl(std::strtold(number.c_str(), &end));
  if (end == number.c_str()) return true;  // not read here: the digits decided
  if (negated) value = -value;
  return value >= low && value <= high;
}

// FLOAT's numeric subtype (REAL and DOUBLE PRECISION have their names).
constexpr int32_t kVariantFloat = 203;

// Whether the number `text` lies in the range the inserts' range condition
// gives the approximate subtype (zero, or a magnitude from 1E-38 to 1E+38
// for REAL, from 1E-308 to 1E+308 for FLOAT and DOUBLE PRECISION).
bool FloatInRange(int32_t subtype, std::string_view text) {
  long double low = 0, high = 0;
  switch (subtype) {
    case kVariantReal:
      low = 1E-38L, high = 1E+38L;
      break;
    case kVariantFloat:
    case kVariantDouble:
      low = 1E-308L, high = 1E+308L;
      break;
    default:
      return true;
  }
  const std::string number(text);
  char* end = nullptr;
  const long double value = std::fabs(std::strtold(number.c_str(), &end));
  if (end == number.c_str()) return true;
  return value == 0 || (value >= low && value <= high);
}

}  // namespace

int32_t qrdeffit(SqlCompileCtx* ctx, int32_t type, int32_t value) {
  const ddl::TreeReader r(ctx, "QRT: qrdeffit");
  const int32_t* t = r.Record(type, 4);
  const int32_t code = t[TD_CODE];
  const int32_t length = t[TD_LENGTH];
  const int32_t* v = r.Expr(value);
  // A character, national or binary type written without its length (-1)
  // is of any length: every value fits it.
  const bool any_length = length < 0 && (code == 4 || code == 8 || code == 29 || code == 30 ||
                                         code == 34 || code == 35);
  if (any_length) return 1;
  // A sign in front of a literal (a default written -INTERVAL '3' DAY)
  // leaves its type and digits as they are.
  bool negated = false;
  for (int32_t steps = 0;
       steps < 256 && (v[EXN_KIND] == kExprPlusSign || v[EXN_KIND] == kExprMinusSign); ++steps) {
    if (v[EXN_OPERAND1] == 0) return 1;
    negated = negated != (v[EXN_KIND] == kExprMinusSign);
    v = r.Expr(v[EXN_OPERAND1]);
  }
  switch (v[EXN_KIND]) {
    case kExprUserValue:
      return length >= kSqlMaxNameBytes ? 1 : 0;
    case kExprLiteral:
      break;
    default:
      return 1;  // NULL, the current date and times, a sequence value, others
  }
  if (v[EXN_OPERAND1] == 0) return 1;
  const std::string_view text = r.Counted(v[EXN_OPERAND1]);
  const int32_t bytes = static_cast<int32_t>(text.size());
  // A national literal holds three bytes a character, any other one byte:
  // character and national lengths count characters, whichever the
  // literal's kind.
  const int32_t literal_code = v[EXN_LITERAL_TYPE];
  const int64_t characters = literal_code == 34 || literal_code == 35 ? bytes / 3 : bytes;
  switch (code) {
    case 1:
    case 3: {
      int32_t scanned = 0, digits = 0, scale = 0;
      qclitscan(&scanned, &digits, &scale, text.data(), bytes);
      if (scanned != 0) return 0;
      uint8_t decimal[64] = {};
      int32_t status = 0;
      const int32_t from = scale < 0 ? 0 : std::min(scale, kSqlMaxDecimalDigits);
      qcnumchk(decimal, &status, kSqlMaxDecimalDigits, from, text.data(), bytes);
      if (status != 0 && status != -1) return 0;
      qcnumcv3(decimal, &status, kSqlMaxDecimalDigits, from, length,
               code == 1 ? 0 : std::max(t[TD_SCALE], 0));
      if (status != 0 && status != -1) return 0;
      return code != 1 || IntegerInRange(t[3], text, negated) ? 1 : 0;
    }
    case 2: {
      // An approximate number: the literal must be a number within its
      // subtype's range (else every insert of the default failed, a text
      // with an internal error).
      int32_t scanned = 0, digits = 0, scale = 0;
      qclitscan(&scanned, &digits, &scale, text.data(), bytes);
      if (scanned != 0) return 0;
      return FloatInRange(t[3], text) ? 1 : 0;
    }
    case 4:
    case 8:
    case 34:
    case 35:
      return length >= characters ? 1 : 0;
    case 29:
    case 30:
      return length >= bytes ? 1 : 0;
    default:
      break;
  }
  if (code >= kSqlTypeDate && code <= kSqlTypeIntervalLast) {
    if (code >= kSqlTypeIntervalFirst && v[EXN_LITERAL_TYPE] != code) return 0;
    // Read as a literal of the column's type: a TIME of ten fraction
    // digits, an interval past the column's leading precision fit none.
    return qclitdatetime(reinterpret_cast<const uint8_t*>(text.data()) - 4, code, length,
                         t[TD_SCALE]) == 0
               ? 1
               : 0;
  }
  return 1;
}
