// Values of expressions against PostgreSQL 15: the cases of
// scripts/expr_values_pg15.sh, each analysed as SELECT expr FROM T,
// compiled by the expression code, checked by DACheckProgram and run by
// DAMAE2, give PostgreSQL's value (data/expr_values_pg15.txt): numbers
// equal at the smaller of the two scales, floats within 1e-12 relative,
// texts and datetimes equal, a predicate's CASE WHEN p THEN 1 WHEN NOT (p)
// THEN 0 END equal; a division by zero ends the run with -10304 where
// PostgreSQL gives 22012. The differences by design are listed with their
// reason; a listed case must still differ.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "sql/back/tests/expr_fixture.h"
#include "test_paths.h"

namespace {

struct PgCase {
  std::string tag, text, outcome;
};

std::vector<PgCase> ReadCases() {
  std::ifstream in(std::string(HARBOUND_TEST_DATA) + "/expr_values_pg15.txt");
  std::vector<PgCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t a = line.find('\t'), b = line.find('\t', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    cases.push_back(PgCase{line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
  }
  return cases;
}

// A decimal text as sign, integer digits and fraction digits.
struct Decimal {
  bool negative = false;
  std::string whole, fraction;
  bool ok = false;
};

Decimal Parse(const std::string& text) {
  Decimal d;
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) d.negative = text[i++] == '-';
  bool point = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      (point ? d.fraction : d.whole) += c;
    } else {
      return d;
    }
  }
  d.ok = !d.whole.empty() || !d.fraction.empty();
  return d;
}

// The value rounded half away from zero to `scale` fraction digits, as
// text without a sign for zero.
std::string AtScale(Decimal d, size_t scale) {
  std::string digits = d.whole + d.fraction + std::string(scale + 1, '0');
  size_t keep = d.whole.size() + scale;
  bool up = digits[keep] >= '5';
  digits.resize(keep);
  if (digits.empty()) digits = "0";
  if (up) {
    int i = static_cast<int>(digits.size()) - 1;
    for (; i >= 0 && digits[i] == '9'; --i) digits[i] = '0';
    if (i < 0) {
      digits.insert(digits.begin(), '1');
    } else {
      ++digits[i];
    }
  }
  size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return "0";
  return (d.negative ? "-" : "") + digits + "@" + std::to_string(scale);
}

bool SameNumber(const std::string& ours, const std::string& theirs) {
  Decimal a = Parse(ours), b = Parse(theirs);
  if (!a.ok || !b.ok) return false;
  size_t scale = std::min(a.fraction.size(), b.fraction.size());
  return AtScale(a, scale) == AtScale(b, scale);
}

bool SameFloat(const std::string& ours, const std::string& theirs) {
  char* end = nullptr;
  double a = std::strtod(ours.c_str(), &end);
  if (end == ours.c_str()) return false;
  double b = std::strtod(theirs.c_str(), &end);
  if (end == theirs.c_str()) return false;
  return std::fabs(a - b) <= 1e-12 * std::max(std::fabs(a), std::fabs(b));
}

// Differences by design, with the reason.
const std::map<std::string, std::string> kByDesign = {
    {"'abc' = 'abc  '",
     "character literals are CHAR values, compared padded with blanks (SQL-92 PAD SPACE); "
     "PostgreSQL's text keeps trailing blanks"},
    {"2 / 3.00",
     "a quotient is cut at the result's scale (the value library's division; SQL leaves cutting or "
     "rounding to the implementation), PostgreSQL rounds it"},
    {"CAST(DATE '2024-01-31' + INTERVAL '1' MONTH AS DATE)",
     "a month added to the 31st that its month does not have is a data exception (SQL-92), "
     "PostgreSQL takes the month's last day"},
    {"TIMESTAMP '2024-01-31 10:00:00' + INTERVAL '1' MONTH",
     "the same: a day the month does not have is an error, not the month's last day"},
    {"CHAR_LENGTH(REPEAT('x', 15000) || 'y')",
     "a varying concatenation longer than 15000 bytes ends with -10201 (the longest varying value "
     "the interpreter keeps); PostgreSQL's text has no such limit"},
    {"REPEAT('ab', -1)",
     "a negative count gives a null result (the interpreter's REPEAT), PostgreSQL an empty string"},
};

class ExprValuesPg15Test : public ExprTest {};

TEST_F(ExprValuesPg15Test, ValuesAgreeWithPostgreSql) {
  std::vector<PgCase> cases = ReadCases();
  ASSERT_GT(cases.size(), 100u);
  int32_t differing = 0;
  for (const PgCase& c : cases) {
    std::string expr = c.tag == "b"
                           ? "CASE WHEN " + c.text + " THEN 1 WHEN NOT (" + c.text + ") THEN 0 END"
                           : c.text;
    ExprResult r = Evaluate(expr);
    std::string ours;
    if (!r.conditions.empty() || !r.built) {
      ours = "refused";
      for (const SemCondition& k : r.conditions) ours += " " + std::to_string(k.code);
    } else if (r.check != 0) {
      ours = "check " + std::to_string(r.check);
    } else if (r.status != 1) {
      ours = "error " + std::to_string(r.status);
    } else {
      ours = r.text;
    }
    bool same = false;
    if (c.outcome.rfind("error ", 0) == 0) {
      same = c.outcome == "error 22012"
                 ? ours == "error -10304"
                 : ours.rfind("error", 0) == 0 || ours.rfind("refused", 0) == 0;
    } else if (c.outcome == "null" || ours == "null") {
      same = c.outcome == ours;
    } else if (c.tag == "n" || c.tag == "b" || c.tag == "ym" || c.tag == "dt") {
      same = SameNumber(ours, c.outcome);
    } else if (c.tag == "f") {
      same = SameFloat(ours, c.outcome);
    } else {
      same = ours == c.outcome;
    }
    auto design = kByDesign.find(c.text);
    if (design != kByDesign.end()) {
      EXPECT_FALSE(same) << c.text << " no longer differs (" << design->second << ")";
      continue;
    }
    if (!same) ++differing;
    EXPECT_TRUE(same) << c.tag << " " << c.text << ": ours " << ours << ", PostgreSQL " << c.outcome
                      << "\n"
                      << r.code;
  }
  EXPECT_EQ(differing, 0);
}

}  // namespace
