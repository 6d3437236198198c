// qrlitfmt: the spelling of one literal or special value as single-byte SQL
// text (a national literal in three-byte characters), as the printer writes
// it into a definition's text and CREATE TABLE and ALTER TABLE keep a
// column's default. Quotes inside a literal or a name are doubled, so the
// spelling reads back as the same value.
#include <cstring>
#include <string>
#include <string_view>

#include "ddl/definition_nodes.h"
#include "ddl/sql_text_printer.h"
#include "ddl/tree_reader.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "sql/front/analysis/catalog_access.h"
#include "sql/front/analysis/expr_types.h"
#include "sql/front/compile_diag.h"
#include "sql/front/expression_kinds.h"
#include "sql/front/parse/sql_action_words.h"

namespace {

constexpr const char* kFormatRoutine = "QRT: qrlitfmt";

class Writer {
 public:
  explicit Writer(QrLiteral* record) : r_(record) {
    r_->length = 0;
    r_->cut = false;
  }
  void Add(std::string_view s) {
    if (s.empty()) return;  // a literal without its text (a damaged tree) has no bytes
    if (static_cast<int64_t>(r_->length) + static_cast<int64_t>(s.size()) > kLiteralTextBytes) {
      r_->cut = true;
      return;
    }
    std::memcpy(r_->text + r_->length, s.data(), s.size());
    r_->length += static_cast<int32_t>(s.size());
  }
  // Text between quotes, each quote doubled.
  void Quoted(std::string_view s) {
    Add("'");
    size_t from = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] != '\'') continue;
      Add(s.substr(from, i + 1 - from));
      Add("'");
      from = i + 1;
    }
    Add(s.substr(from));
    Add("'");
  }
  // A name between double quotes, each double quote doubled.
  void Name(std::string_view s) {
    Add("\"");
    for (char c : s) {
      Add(std::string_view(&c, 1));
      if (c == '"') Add("\"");
    }
    Add("\"");
  }
  // Three-byte characters: the single-byte piece widened.
  void Wide(std::string_view s) {
    for (char c : s) {
      const char w[3] = {0, 0, c};
      Add(std::string_view(w, 3));
    }
  }

 private:
  QrLiteral* r_;
};

const char* const kUserValues[] = {"USER", "CURRENT_USER", "SESSION_USER", "SYSTEM_USER",
                                   "CURRENT_PROGRAM()"};

void Interval(const ddl::TreeReader& r, int32_t node, std::string_view text, bool negated,
              Writer* w) {
  const int32_t* n = r.Expr(node);
  std::string t(text);
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  // A sign in front of the literal's text (word 10 clear) or of the literal
  // itself negates its value.
  if ((n[EXN_TYPE_FLAG] == 0) != negated) {
    if (!t.empty() && t[0] == '-') {
      t.erase(0, 1);
    } else {
      t.insert(t.begin(), '-');
    }
  }
  int32_t type[4] = {n[EXN_LITERAL_TYPE], 0, 0, 0};
  if (n[EXN_TYPE] != 0) std::memcpy(type, r.Record(n[EXN_TYPE], 4), sizeof type);
  w->Add("INTERVAL");
  w->Quoted(t);
  w->Add(QrIntervalQualifier(n[EXN_LITERAL_TYPE], type[1], type[2], false));
}

void Sequence(SqlCompileCtx* ctx, const ddl::TreeReader& r, int32_t node, Writer* w) {
  const int32_t* n = r.Expr(node);
  w->Add(n[EXN_OPERAND1] == 1 ? "NEXT_VALUE OF " : "CURRENT_VALUE OF ");
  const ddl::NodeName name = ddl::ReadName(r, n[EXW_SEQUENCE_NAME]);
  std::string schema(name.qualifier);
  if (schema.empty()) {
    char current[kSqlMaxNameBytes + 1] = {};
    if (qdcurschema(ctx, current) == 0) schema = current;
  }
  w->Name(schema);
  w->Add(".");
  w->Name(name.name);
}

}  // namespace

void qrlitfmt(SqlCompileCtx* ctx, int32_t node, QrLiteral* record) {
  const ddl::TreeReader r(ctx, kFormatRoutine);
  Writer w(record);
  // Signs in front of a literal (a default written -INTERVAL '3' DAY) are
  // folded into its spelling.
  bool negated = false;
  for (int32_t steps = 0; steps < 256 && node != 0; ++steps) {
    const int32_t kind = r.Kind(node);
    if (kind != kExprPlusSign && kind != kExprMinusSign) break;
    negated = negated != (kind == kExprMinusSign);
    node = r.Expr(node)[EXN_OPERAND1];
  }
  const int32_t* n = r.Expr(node);
  const int32_t kind = n[EXN_KIND];
  const bool number = kind == kExprLiteral && n[EXN_LITERAL_TYPE] >= 1 && n[EXN_LITERAL_TYPE] <= 3;
  const bool interval =
      kind == kExprLiteral && n[EXN_LITERAL_TYPE] >= 13 && n[EXN_LITERAL_TYPE] <= 25;
  if (negated && !number && !interval) {
    // A national literal is spelled in three-byte characters, its sign too.
    const bool national =
        kind == kExprLiteral && (n[EXN_LITERAL_TYPE] == 34 || n[EXN_LITERAL_TYPE] == 35);
    if (national) {
      w.Wide("-");
    } else {
      w.Add("-");
    }
  }
  switch (kind) {
    case kExprUserValue: {
      const int32_t which = n[EXN_OPERAND1];
      if (which >= 0 && which <= 4) w.Add(kUserValues[which]);
      return;
    }
    case kExprNull:
      return w.Add("NULL");
    case kExprCurrentDate:
      return w.Add("CURRENT_DATE");
    case kExprCurrentTime:
    case kExprCurrentTimestamp: {
      const int32_t scale = n[EXN_TYPE] == 0 ? 0 : r.Record(n[EXN_TYPE], 4)[2];
      w.Add(n[EXN_KIND] == kExprCurrentTime ? "LOCALTIME(" : "LOCALTIMESTAMP(");
      const char digit = static_cast<char>('0' + (scale >= 0 && scale <= 9 ? scale : 0));
      w.Add(std::string_view(&digit, 1));
      return w.Add(")");
    }
    case kExprSequence:
      return Sequence(ctx, r, node, &w);
    case kExprLiteral:
      break;
    default:
      // No literal: its operand words are no text to spell.
      qcinterr(ctx, kFormatRoutine, ERR_EXPRESSION_KIND_NOT_EXPECTED);
  }
  const std::string_view text = r.Counted(n[EXN_OPERAND1]);
  switch (const int32_t code = n[EXN_LITERAL_TYPE]) {
    case 4:
    case 8:
      return w.Quoted(text);
    case 10:
    case 11:
    case 12:
      w.Add(code == 10 ? "DATE" : code == 11 ? "TIME" : "TIMESTAMP");
      return w.Quoted(text);
    case 29:
    case 30: {
      static const char kHex[] = "0123456789ABCDEF";
      w.Add("X'");
      for (unsigned char c : text) {
        const char pair[2] = {kHex[c >> 4], kHex[c & 15]};
        w.Add(std::string_view(pair, 2));
      }
      return w.Add("'");
    }
    case 34:
    case 35: {
      // Three-byte characters; a quote is the character 39.
      w.Wide("N'");
      for (size_t i = 0; i + 2 < text.size(); i += 3) {
        w.Add(text.substr(i, 3));
        if (text[i] == 0 && text[i + 1] == 0 && text[i + 2] == '\'') w.Add(text.substr(i, 3));
      }
      return w.Wide("'");
    }
    default:
      if (interval) return Interval(r, node, text, negated, &w);
      if (number) {
        // A number keeps the sign the grammar folded into it, with the
        // signs in front of it; a plus sign reads back as no sign at all.
        std::string_view digits = text;
        bool minus = negated;
        if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
          minus = minus != (digits[0] == '-');
          digits.remove_prefix(1);
        }
        if (minus) w.Add("-");
        return w.Add(digits);
      }
      return w.Add(text);
  }
}
