// Exact numbers past 64 bits over a real socket: a whole DECIMAL, NUMERIC
// or INTEGER value of 19 to 45 digits reads back as its digits alone, as
// PostgreSQL writes a NUMERIC of scale 0 (the model is the literal it was
// written from); it came back with a point after its last digit. Values
// with fraction digits keep them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/status.h"
#include "client/tests/loopback_admin.h"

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

}  // namespace
