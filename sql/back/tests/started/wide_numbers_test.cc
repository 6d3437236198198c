// Exact numbers past 64 bits over a real socket: a whole DECIMAL, NUMERIC
// or INTEGER value of 19 to 45 digits reads back as its digits alone, as
// PostgreSQL writes a NUMERIC of scale 0 (the model is the literal it was
// written from); it came back with a point after its last digit. Values
// with fraction digits keep them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/status.h"
#include "server/testing/loopback_admin.h"

namespace {

using client::Statement;
using client::Value;

class WideNumbersTest : public LoopbackAdminTest {};

TEST_F(WideNumbersTest, WholeNumbersOfEveryWidthReadBackAsTheirDigits) {
  ASSERT_EQ(Run(session(),
                "CREATE TABLE SYSADM.WIDE_N (K INT NOT NULL, D30 DECIMAL(30,0), "
                "N45 NUMERIC(45), I45 INTEGER(45), F DECIMAL(30,2), PRIMARY KEY (K))"),
            0);
  const std::string n30(30, '9');
  const std::string n45(45, '9');
  const struct {
    std::string d30, n45, i45, f;  // literals, and the text each reads back as
  } rows[] = {
      {n30, n45, n45, std::string(28, '9') + ".99"},
      {"-" + n30, "-" + n45, "-" + n45, "-" + std::string(28, '9') + ".99"},
      {"12345678901234567890", "1" + std::string(44, '0'), "-1" + std::string(44, '0'),
       "12345678901234567890.05"},
      // The edges of 64 bits, which still read as integers.
      {"9223372036854775807", "-9223372036854775808", "9223372036854775808", "-0.01"},
      {"0", "0", "-1", "0.50"},
      {"1" + std::string(29, '0'), "-" + std::string(19, '9'), "100000000000000000000", "1.25"},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    const auto& r = rows[i];
    ASSERT_EQ(Run(session(), "INSERT INTO SYSADM.WIDE_N VALUES (" + std::to_string(i) + ", " +
                                 r.d30 + ", " + r.n45 + ", " + r.i45 + ", " + r.f + ")"),
              0)
        << r.d30;
  }
  ASSERT_EQ(session().Commit(), 0);
  Statement q(&session());
  ASSERT_EQ(q.Prepare("SELECT K, D30, N45, I45, F FROM SYSADM.WIDE_N ORDER BY K"), 0);
  std::vector<std::vector<Value>> fetched;
  ASSERT_EQ(q.FetchAll(64, &fetched), 0);
  ASSERT_EQ(fetched.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const auto& r = rows[i];
    ASSERT_EQ(fetched[i].size(), 5u);
    EXPECT_EQ(fetched[i][1].ToString(), r.d30);
    EXPECT_EQ(fetched[i][2].ToString(), r.n45);
    EXPECT_EQ(fetched[i][3].ToString(), r.i45);
    EXPECT_EQ(fetched[i][4].ToString(), r.f);
  }
  // The same values as parameters: sent as text and read back by the
  // statement that compares them with the stored ones.
  Statement p(&session());
  client::PrepareOptions markers;
  markers.kind = 2;
  ASSERT_EQ(p.Prepare("SELECT K, D30 FROM SYSADM.WIDE_N WHERE D30 = ? AND N45 = ?", markers), 0);
  ASSERT_EQ(p.Open({Value::Decimal("-" + n30), Value::Decimal("-" + n45)}), 0);
  std::vector<std::vector<Value>> matched;
  ASSERT_EQ(p.FetchAll(64, &matched), 0);
  ASSERT_EQ(matched.size(), 1u);
  EXPECT_EQ(matched[0][0].ToString(), "1");
  EXPECT_EQ(matched[0][1].ToString(), "-" + n30);
  // A computed whole number past 64 bits, and the sum's text.
  Statement s(&session());
  ASSERT_EQ(s.Prepare("SELECT D30 + 1, CAST(D30 AS DECIMAL(31)) * 10 FROM SYSADM.WIDE_N "
                      "WHERE K = 2"),
            0);
  std::vector<std::vector<Value>> computed;
  ASSERT_EQ(s.FetchAll(64, &computed), 0);
  ASSERT_EQ(computed.size(), 1u);
  EXPECT_EQ(computed[0][0].ToString(), "12345678901234567891");
  EXPECT_EQ(computed[0][1].ToString(), "123456789012345678900");
  EXPECT_EQ(session().Rollback(), 0);
}

// One rule, the column's scale: the same whole numbers read with no point
// at scale 0 and with the column's fraction digits at any other, within 64
// bits and past them alike, at the widest precision too.
TEST_F(WideNumbersTest, AColumnsScaleDecidesTheFractionDigitsOfEveryValue) {
  ASSERT_EQ(Run(session(),
                "CREATE TABLE SYSADM.WIDE_S (K INT NOT NULL, A1 DECIMAL(20,1), "
                "B2 DECIMAL(45,2), C3 NUMERIC(45,0), D4 DECIMAL(45,44), PRIMARY KEY (K))"),
            0);
  const std::string e18 = "1" + std::string(18, '0'), e19 = "1" + std::string(19, '0');
  const struct {
    std::string a, b, c, d;      // literals
    std::string ra, rb, rc, rd;  // what each reads back as
  } rows[] = {
      {e18, e18, e18, "1", e18 + ".0", e18 + ".00", e18, "1." + std::string(44, '0')},
      {"9223372036854775808", e19, e19, "-1", "9223372036854775808.0", e19 + ".00", e19,
       "-1." + std::string(44, '0')},
      {"-" + std::string(19, '9'), std::string(43, '9'), std::string(45, '9'), "0",
       "-" + std::string(19, '9') + ".0", std::string(43, '9') + ".00", std::string(45, '9'),
       "0." + std::string(44, '0')},
      {"0.5", "-0.01", "-9223372036854775808", "9." + std::string(44, '9'), "0.5", "-0.01",
       "-9223372036854775808", "9." + std::string(44, '9')},
  };
  for (size_t i = 0; i < std::size(rows); ++i)
    ASSERT_EQ(
        Run(session(), "INSERT INTO SYSADM.WIDE_S VALUES (" + std::to_string(i) + ", " + rows[i].a +
                           ", " + rows[i].b + ", " + rows[i].c + ", " + rows[i].d + ")"),
        0)
        << i;
  Statement q(&session());
  ASSERT_EQ(q.Prepare("SELECT K, A1, B2, C3, D4 FROM SYSADM.WIDE_S ORDER BY K"), 0);
  std::vector<std::vector<Value>> fetched;
  ASSERT_EQ(q.FetchAll(64, &fetched), 0);
  ASSERT_EQ(fetched.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fetched[i][1].ToString(), rows[i].ra);
    EXPECT_EQ(fetched[i][2].ToString(), rows[i].rb);
    EXPECT_EQ(fetched[i][3].ToString(), rows[i].rc);
    EXPECT_EQ(fetched[i][4].ToString(), rows[i].rd);
    for (const Value& v : fetched[i]) EXPECT_NE(v.ToString().back(), '.');
  }
  EXPECT_EQ(session().Rollback(), 0);
}

}  // namespace

namespace {

// Exact numbers of every precision 1 to 45, at scale 0, 1, half the
// precision and the whole precision (DECIMAL, and INTEGER(p) at scale 0):
// the largest and smallest values of the type, its least step either side
// of zero, a power of ten, zero and a value of mixed digits, written as
// literals or as parameters and read back over a real socket, negated by
// the statement, and found again by a parameter holding the same text. The
// model is PostgreSQL's text of a NUMERIC(p,s) value: exactly s digits
// after the point, none and no point at scale 0.
class EveryPrecisionTest : public LoopbackAdminTest {
 protected:
  static constexpr int32_t kCases = 9;
  static std::string Digits(char c, int32_t n) { return std::string(static_cast<size_t>(n), c); }
  // PostgreSQL's text of NUMERIC(p,s) for the case `k` of that type.
  static std::string PgText(int32_t p, int32_t s, int32_t k) {
    const int32_t w = p - s;
    auto fixed = [&](const std::string& whole, const std::string& fraction) {
      return (whole.empty() ? std::string("0") : whole) + (s > 0 ? "." + fraction : "");
    };
    const std::string sign = k % 2 == 1 && k < 7 ? "-" : "";
    switch (k) {
      case 0:
      case 1:  // the largest, the smallest
        return sign + fixed(Digits('9', w), Digits('9', s));
      case 2:
      case 3:  // the least step above and below zero
        return sign + (s > 0 ? fixed("", Digits('0', s - 1) + "1") : "1");
      case 4:
      case 5:  // the greatest power of ten
        return sign + (w > 0 ? fixed("1" + Digits('0', w - 1), Digits('0', s))
                             : fixed("", "1" + Digits('0', s - 1)));
      case 6:
        return fixed("", Digits('0', s));
      default: {  // mixed digits, either sign
        std::string d;
        for (int32_t i = 0; i < p; ++i) d += static_cast<char>('1' + i % 9);
        return (k == 7 ? "" : "-") +
               fixed(d.substr(0, static_cast<size_t>(w)), d.substr(static_cast<size_t>(w)));
      }
    }
  }
  // The client's text of that value at scale `s`: PostgreSQL's, exactly s
  // fraction digits (a zero written for a case not taken gets them too).
  static std::string ClientText(const std::string& pg, int32_t s) {
    if (s == 0 || pg.find('.') != std::string::npos) return pg;
    return pg + "." + Digits('0', s);
  }
  static std::string Negated(const std::string& text) {
    if (text.find_first_not_of("0.") == std::string::npos) return text;
    return text[0] == '-' ? text.substr(1) : "-" + text;
  }
  struct Shape {
    const char* table;
    const char* type;
    int32_t kind;  // scale 0; 1; half the precision; the precision
    int32_t Scale(int32_t p) const { return kind == 0 ? 0 : kind == 1 ? 1 : kind == 2 ? p / 2 : p; }
  };
  // A table of one column of `shape` for each precision; each case `take`
  // chooses written as a literal (when `literals`) and as a parameter, read
  // back, negated and looked up by a parameter; the table dropped.
  void ReadBack(const Shape& shape, bool literals,
                const std::function<bool(int32_t p, int32_t s, int32_t k)>& take) {
    SCOPED_TRACE(shape.table);
    const std::string table = std::string("SYSADM.") + shape.table;
    std::string create = "CREATE TABLE " + table + " (K INT NOT NULL";
    for (int32_t p = 1; p <= 45; ++p) {
      create += ", C" + std::to_string(p) + " " + shape.type + "(" + std::to_string(p);
      if (shape.kind != 0) create += "," + std::to_string(shape.Scale(p));
      create += ")";
    }
    ASSERT_EQ(Run(session(), create + ", PRIMARY KEY (K))"), 0);
    // A case not taken in a column is zero there.
    auto text = [&](int32_t p, int32_t k) {
      return take(p, shape.Scale(p), k) ? PgText(p, shape.Scale(p), k) : std::string("0");
    };
    if (literals) {
      for (int32_t k = 0; k < kCases; ++k) {
        std::string insert = "INSERT INTO " + table + " VALUES (" + std::to_string(k);
        for (int32_t p = 1; p <= 45; ++p) insert += ", " + text(p, k);
        ASSERT_EQ(Run(session(), insert + ")"), 0) << insert;
      }
    }
    {
      std::string markers = "?";
      for (int32_t p = 1; p <= 45; ++p) markers += ", ?";
      Statement insert(&session());
      ASSERT_EQ(insert.Prepare("INSERT INTO " + table + " VALUES (" + markers + ")"), 0);
      for (int32_t k = 0; k < kCases; ++k) {
        std::vector<Value> set{Value::Integer(100 + k)};
        for (int32_t p = 1; p <= 45; ++p) set.push_back(Value::Decimal(text(p, k)));
        ASSERT_EQ(insert.Execute({set}), 0) << k;
      }
    }
    ASSERT_EQ(session().Commit(), 0);
    for (int32_t p = 1; p <= 45; ++p) {
      const int32_t s = shape.Scale(p);
      const std::string column = "C" + std::to_string(p);
      SCOPED_TRACE(std::string(shape.type) + "(" + std::to_string(p) + "," + std::to_string(s) +
                   ")");
      Statement q(&session());
      ASSERT_EQ(
          q.Prepare("SELECT K, " + column + ", -" + column + " FROM " + table + " ORDER BY K"), 0);
      std::vector<std::vector<Value>> rows;
      ASSERT_EQ(q.FetchAll(4096, &rows), 0);
      ASSERT_EQ(rows.size(), static_cast<size_t>(literals ? 2 * kCases : kCases));
      for (const std::vector<Value>& row : rows) {
        const int32_t key = static_cast<int32_t>(row[0].integer());
        const int32_t k = key % 100;
        const char* how = key < 100 ? "a literal" : "a parameter";
        const std::string want = ClientText(text(p, k), s);
        EXPECT_EQ(row[1].ToString(), want)
            << "case " << k << ", written as " << how << " " << text(p, k);
        EXPECT_EQ(row[2].ToString(), Negated(want)) << "case " << k << " negated, " << how;
      }
      ASSERT_EQ(q.Close(), 0);
      Statement m(&session());
      client::PrepareOptions markers;
      markers.kind = 2;
      ASSERT_EQ(
          m.Prepare("SELECT K FROM " + table + " WHERE " + column + " = ? ORDER BY K", markers), 0);
      for (int32_t k = 0; k < kCases; ++k) {
        if (!take(p, s, k)) continue;
        ASSERT_EQ(m.Open({Value::Decimal(PgText(p, s, k))}), 0) << k;
        std::vector<std::vector<Value>> found;
        ASSERT_EQ(m.FetchAll(4096, &found), 0) << k;
        // Every row of that value, the literal's and the parameter's (the
        // narrowest types repeat values).
        std::vector<int64_t> want, got;
        for (int32_t j = 0; j < kCases; ++j) {
          if (ClientText(text(p, j), s) != ClientText(PgText(p, s, k), s)) continue;
          if (literals) want.push_back(j);
          want.push_back(100 + j);
        }
        std::sort(want.begin(), want.end());
        for (const std::vector<Value>& row : found) got.push_back(row[0].integer());
        EXPECT_EQ(got, want) << "case " << k << ": " << PgText(p, s, k);
      }
      ASSERT_EQ(m.Close(), 0);
      ASSERT_EQ(session().Commit(), 0);
    }
    ASSERT_EQ(Run(session(), "DROP TABLE " + table), 0);
    ASSERT_EQ(session().Commit(), 0);
  }
};

// Whole numbers of every precision at scale 0, as literals and as
// parameters; the numbers with a fraction of every precision at scales 1,
// half the precision and the precision, as parameters.
TEST_F(EveryPrecisionTest, ExactNumbersOfEveryPrecisionReadBackAsPostgreSQLWritesThem) {
  ReadBack({"EP_D0", "DECIMAL", 0}, true, [](int32_t, int32_t, int32_t) { return true; });
  ReadBack({"EP_I0", "INTEGER", 0}, true, [](int32_t, int32_t, int32_t) { return true; });
  auto fractions = [](int32_t, int32_t, int32_t k) { return k != 4 && k != 5; };
  for (const Shape& shape :
       {Shape{"EP_D1", "DECIMAL", 1}, Shape{"EP_DH", "DECIMAL", 2}, Shape{"EP_DP", "DECIMAL", 3}}) {
    ReadBack(shape, false, fractions);
  }
}

}  // namespace

namespace {

// A whole number in a column of fraction digits reads back with the
// column's fraction digits, at every precision of scale 1, half the
// precision and the precision (10^(p-s-1) and its negative), past 64 bits
// as below them: DECIMAL(20,1)'s 10^18 as "1000000000000000000.0", its
// 10^19 as "10000000000000000000.0".
TEST_F(EveryPrecisionTest, AWholeNumberReadsWithItsColumnsScaleAtEveryWidth) {
  auto powers = [](int32_t, int32_t, int32_t k) { return k == 4 || k == 5; };
  for (const Shape& shape :
       {Shape{"EP_W1", "DECIMAL", 1}, Shape{"EP_WH", "DECIMAL", 2}, Shape{"EP_WP", "DECIMAL", 3}}) {
    ReadBack(shape, true, powers);
  }
}

// A literal of 45 fraction digits, with and without the zero before its
// point, signed and not, selected alone and stored in a DECIMAL(45,45)
// column: every digit kept, as a parameter of the same text keeps them.
TEST_F(EveryPrecisionTest, ALiteralOfFortyFiveFractionDigitsKeepsThemAll) {
  ASSERT_EQ(Run(session(),
                "CREATE TABLE SYSADM.EP_L (K INT NOT NULL, C DECIMAL(45,45), "
                "PRIMARY KEY (K))"),
            0);
  const std::string nines = Digits('9', 45);
  const std::string one = Digits('0', 44) + "1";
  const struct {
    std::string literal, text;
  } cases[] = {
      {"0." + nines, "0." + nines},  {"." + nines, "0." + nines}, {"-0." + nines, "-0." + nines},
      {"-." + nines, "-0." + nines}, {"0." + one, "0." + one},    {"." + one, "0." + one},
      {"+0." + one, "0." + one},     {"00." + one, "0." + one},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].literal);
    ASSERT_EQ(Run(session(), "INSERT INTO SYSADM.EP_L VALUES (" + std::to_string(i) + ", " +
                                 cases[i].literal + ")"),
              0);
    const client::SqlOutcome o =
        client::RunSql(&session(), "SELECT C, " + cases[i].literal +
                                       " FROM SYSADM.EP_L WHERE K = " + std::to_string(i));
    ASSERT_EQ(o.status, 0) << client::FormatError(o);
    ASSERT_EQ(o.rows.size(), 1u);
    EXPECT_EQ(o.rows[0][0].ToString(), cases[i].text) << "stored";
    EXPECT_EQ(o.rows[0][1].ToString(), cases[i].text) << "selected";
  }
  EXPECT_EQ(session().Rollback(), 0);
}

}  // namespace
