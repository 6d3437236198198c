// Level-2 condition rows over the dictionary's real insert and cursor: the
// statuses of DDLv2Cond (value lengths, null tests, codes, the object, the
// recording flag, no work block), and a domain's CHECK reduced, emitted and
// stored through the adapter.
#include "ddl/level2_conditions.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "ddl/definition_checks.h"
#include "ddl/predicate_normal_form.h"
#include "ddl/tests/ddl_fixture.h"
#include "dict/level2.h"
#include "dict/tests/lookup_fixture.h"
#include "sql/front/compile_services.h"

namespace {

// Builds the text form "connective:op:length:value" that the tests compare rows against; for
// example, a NU row reads "1:11:0:".
std::string RowText(const DDLv2Condition& d) {
  // The value is taken over the whole DD_LV2_VALUE field and its trailing blanks are dropped, so a
  // short value compares as written. An all-blank field becomes the empty text.
  std::string value(d.value, DD_LV2_VALUE);
  while (!value.empty() && value.back() == ' ') value.pop_back();
  return std::to_string(d.connective) + ":" + std::to_string(d.op) + ":" +
         std::to_string(d.length) + ":" + value;
}

// Exposes the dictionary base, the user and the work calls so that the free function
// StoreDomainRows can drive a unit of work.
class Level2ConditionsTest : public LookupTest {
 public:
  int32_t* base() { return base_; }
  int32_t usr() const { return usr_; }
  int32_t Begin() { return BegWork(); }
  int32_t End() { return EndWork(0); }
  // The rows of object `id` in order.
  std::vector<DDLv2Condition> ReadRows(int32_t id) {
    // `flag` starts at 0 and is passed back on each call. A row is taken only while the call
    // leaves it at 1, and the end of the rows must leave it at 0.
    std::vector<DDLv2Condition> rows;
    int32_t flag = 0, reply[2] = {};
    for (;;) {
      DDLv2Condition d{};
      // The status word is reset on every call so that one call's status cannot carry into the
      // next.
      int32_t pb[2] = {0, usr_};
      DDLv2Dre(base_, pb, id, &d, &flag, reply);
      if (flag != 1) break;
      rows.push_back(d);
    }
    EXPECT_EQ(flag, 0);
    return rows;
  }

 protected:
  // Offers one row for object `id` and answers the status that DDLv2Cond leaves in pb[0].
  int32_t Cond(int32_t id, int32_t connective, int32_t op, int32_t length, const std::string& v) {
    int32_t pb[2] = {0, usr_};
    DDLv2Cond(base_, pb, id, connective, op, length, v.c_str());
    return pb[0];
  }
  // The same as texts: connective, operator, length and value.
  std::vector<std::string> Rows(int32_t id) {
    std::vector<std::string> rows;
    for (const DDLv2Condition& d : ReadRows(id)) rows.push_back(RowText(d));
    return rows;
  }
};

// Only the rows answered kLv2Recorded are stored, so the seven offers here leave exactly four
// rows.
TEST_F(Level2ConditionsTest, StatusesOfTheRows) {
  ASSERT_EQ(BegWork(), 0);
  int32_t pb[2] = {0, usr_};
  // Offered before any recording: taken silently, nothing stored.
  EXPECT_EQ(Cond(900, 1, 1, 1, "x"), kLv2NotRecording);
  DDLv2CondBegin(base_, pb, 900);
  ASSERT_EQ(pb[0], 0);
  const std::string v64(64, 'v');
  // 64 bytes is the largest value taken; the 65-byte value on the next line is refused with
  // kLv2BadLength.
  EXPECT_EQ(Cond(900, 1, 1, 64, v64), kLv2Recorded);
  EXPECT_EQ(Cond(900, 2, 3, 65, v64 + "w"), kLv2BadLength);
  EXPECT_EQ(Cond(900, 1, 1, -1, ""), kLv2Recorded);  // NU
  EXPECT_EQ(Cond(900, 2, 4, -1, ""), kLv2Recorded);  // NN
  EXPECT_EQ(Cond(900, 1, 2, -2, ""), kLv2Recorded);  // USER
  // Connective 3, operator 11 and operator 0 are outside the codes accepted on input. Length -3 is
  // below the special lengths -1 and -2.
  EXPECT_EQ(Cond(900, 3, 1, 1, "x"), kLv2BadCode);
  EXPECT_EQ(Cond(900, 1, 11, 1, "x"), kLv2BadCode);
  EXPECT_EQ(Cond(900, 1, 0, 1, "x"), kLv2BadCode);
  EXPECT_EQ(Cond(900, 1, 1, -3, "x"), kLv2BadLength);
  // A different object while object 900 is being recorded is refused.
  EXPECT_EQ(Cond(901, 1, 1, 1, "x"), -19089);
  DDLv2CondEnd(base_, pb);
  EXPECT_EQ(Cond(900, 1, 1, 1, "y"), kLv2NotRecording);
  // The stored forms show that length -1 turns operator 1 into 11 and operator 4 into 12, both
  // with length 0. Length -2 keeps the operator and stores the value "-USER-".
  EXPECT_EQ(Rows(900),
            (std::vector<std::string>{"1:1:64:" + v64, "1:11:0:", "2:12:0:", "1:2:-2:-USER-"}));
  ASSERT_EQ(EndWork(0), 0);
  // Outside a unit of work, both the row offer and the recording start are refused with
  // ERR_USER_NO_DICTIONARY_WORK.
  EXPECT_EQ(Cond(900, 1, 1, 1, "x"), ERR_USER_NO_DICTIONARY_WORK);
  DDLv2CondBegin(base_, pb, 900);
  EXPECT_EQ(pb[0], ERR_USER_NO_DICTIONARY_WORK);
}

// A domain's CHECK as CREATE DOMAIN stores its predicates: analysed,
// reduced in form 2, each predicate through the adapter into a row. Rows
// are read back in order; with `recording` clear the adapter answers 0 for
// each and nothing is stored.
std::vector<DDLv2Condition> StoreDomainRows(Level2ConditionsTest* t, const std::string& check,
                                            int32_t id, bool recording = true) {
  std::vector<DDLv2Condition> rows;
  EXPECT_EQ(t->Begin(), 0);
  int32_t pb[2] = {0, t->usr()};
  // Without a recording start, every row the writer offers is answered kLv2NotRecording and
  // dropped.
  if (recording) DDLv2CondBegin(t->base(), pb, id);
  ddl_test::Outcome run = ddl_test::OnDefinition(
      "CREATE DOMAIN D1 CHAR(5) CHECK (" + check + ")", [&](SqlCompileCtx* ctx, int32_t domain) {
        int32_t status = 0;
        // The domain's CHECK is analysed first, and a nonzero status stops the lambda.
        qrdomchk(ctx, &status, domain);
        ASSERT_EQ(status, 0);
        SqlKernelServices k = SqlKernel();
        // The current kernel services are saved, and the ones installed point at the test's
        // dictionary base so that QrLevel2Writer stores into it. They are put back after the loop.
        const SqlKernelServices old = k;
        k.pool = t->base();
        SqlInstallKernelServices(&k);
        ctx->session = t->usr();
        for (int32_t condition : ddl_test::DomainCheckConditions(ctx, domain)) {
          static QrtCellPool pool;
          int32_t head = -1;
          // A condition that qrcel2 does not find simple (answer 0) is skipped and gives no rows.
          // This is why the UPPER and ESCAPE cases below store nothing.
          if (qrcel2(ctx, &pool, &head, condition, kFormDisjunctionOfConjunctions) == 0) continue;
          // `id` is handed as the writer's argument, so every predicate becomes a row of this
          // object.
          qrdompred(ctx, &status, &id, &pool, head, QrLevel2Writer);
          EXPECT_EQ(status, 0);
        }
        SqlInstallKernelServices(&old);
      });
  EXPECT_TRUE(run.conditions.empty()) << check << " " << run.Texts();
  // The rows are read back while the unit of work is still open.
  rows = t->ReadRows(id);
  EXPECT_EQ(t->End(), 0);
  return rows;
}

TEST_F(Level2ConditionsTest, ADomainsPredicatesBecomeRows) {
  struct Case {
    const char* check;
    std::vector<std::string> rows;
  } kCases[] = {
      {"VALUE = 'a' OR VALUE = 'b'", {"1:1:1:a", "2:1:1:b"}},
      {"VALUE <> 'a' AND VALUE > 'b'", {"1:2:1:a", "1:6:1:b"}},
      {"VALUE IS NOT NULL", {"1:12:0:"}},
      {"VALUE IS NULL OR 'x' <= VALUE", {"1:11:0:", "2:5:1:x"}},
      {"VALUE LIKE 'a%'", {"1:9:2:a%"}},
      {"VALUE NOT LIKE4 'a'", {"1:8:1:a"}},
      {"UPPER(VALUE) = 'A'", {}},
      {"VALUE LIKE 'a!%' ESCAPE '!'", {}},
  };
  // `id` is advanced before each case, so each check is stored under a fresh object starting at
  // 951.
  int32_t id = 950;
  for (const Case& c : kCases) {
    std::vector<std::string> rows;
    // The operators follow the table: = gives 1, <> gives 2, > gives 6, and 'x' <= VALUE is turned
    // around to 5 (VALUE >= 'x'). A row joined by OR carries connective 2.
    for (const DDLv2Condition& d : StoreDomainRows(this, c.check, ++id)) rows.push_back(RowText(d));
    EXPECT_EQ(rows, c.rows) << c.check;
  }
  // Nothing recorded: the adapter answers 0 for each predicate and no row
  // is written.
  EXPECT_TRUE(StoreDomainRows(this, "VALUE = 'a' OR VALUE LIKE 'b%'", 990, false).empty());
}

// The rows mean the CHECK as written: read as AND of OR groups (a row
// joined by AND starts a group), evaluated on values with the null value,
// they give SQLite's truth value of the written condition, the value in
// place of VALUE.
class RowsModel {
 public:
  explicit RowsModel(std::vector<DDLv2Condition> rows) : rows_(std::move(rows)) {}

  // 1 true, 0 false, 2 unknown; `value` null for the null value.
  int Truth(const std::string* value) const {
    // `group` is -1 until the first row. A row with connective 1 closes the current group into
    // `all` and opens a new one, and any other row ORs into the current group. With no rows the
    // answer is 1.
    int all = 1, group = -1;
    // For example, the rows "1:11:0:" and "2:5:1:x" on the null value give group = 1, then Or(1,
    // 2) = 1, and all = And(1, 1) = 1.
    auto close = [&] {
      if (group >= 0) all = And(all, group);
    };
    for (const DDLv2Condition& d : rows_) {
      const int t = Test(d, value);
      if (d.connective == 1) {
        close();
        group = t;
      } else {
        group = Or(group < 0 ? 0 : group, t);
      }
    }
    close();
    return all;
  }

 private:
  // Three-valued AND and OR: false or true decides the result, and otherwise unknown (2) wins over
  // the neutral value.
  static int And(int a, int b) { return a == 0 || b == 0 ? 0 : (a == 2 || b == 2 ? 2 : 1); }
  static int Or(int a, int b) { return a == 1 || b == 1 ? 1 : (a == 2 || b == 2 ? 2 : 0); }
  // Pattern matching with % for any run of bytes, including none, and _ for exactly one byte.
  // Every other byte must match exactly, and no escape character is known.
  static bool Like(const std::string& s, size_t i, const std::string& p, size_t j) {
    if (j == p.size()) return i == s.size();
    if (p[j] == '%') return Like(s, i, p, j + 1) || (i < s.size() && Like(s, i + 1, p, j));
    return i < s.size() && (p[j] == '_' || p[j] == s[i]) && Like(s, i + 1, p, j + 1);
  }
  static int Test(const DDLv2Condition& d, const std::string* value) {
    // The null tests are the only rows that are true or false on the null value; every other
    // operator gives unknown on it.
    if (d.op == 11) return value == nullptr ? 1 : 0;
    if (d.op == 12) return value == nullptr ? 0 : 1;
    if (value == nullptr) return 2;
    const std::string v(d.value, static_cast<size_t>(d.length));
    // Values are compared byte by byte through std::string::compare over the stored length.
    const int c = value->compare(v);
    switch (d.op) {
      case 1:
        return c == 0;
      case 2:
        return c != 0;
      case 3:
        return c < 0;
      case 4:
        return c <= 0;
      case 5:
        return c >= 0;
      case 6:
        return c > 0;
      case 9:
        return Like(*value, 0, v, 0);
      case 10:
        return !Like(*value, 0, v, 0);
      default:
        ADD_FAILURE() << "operator " << d.op;
        return 2;
    }
  }
  std::vector<DDLv2Condition> rows_;
};

TEST_F(Level2ConditionsTest, RowsMeanTheCheckAsWritten) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  // The CASE answers 1 when SQLite finds the condition true, 0 when its NOT is true and 2 when it
  // is null. It answers -1 if no row comes back.
  auto sqlite_truth = [&](const std::string& condition) {
    const std::string sql =
        "SELECT CASE WHEN " + condition + " THEN 1 WHEN NOT (" + condition + ") THEN 0 ELSE 2 END";
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    int truth = -1;
    if (sqlite3_step(stmt) == SQLITE_ROW) truth = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    return truth;
  };
  const char* const kChecks[] = {
      "VALUE = 'a' OR VALUE = 'b'",
      "VALUE <> 'a' AND VALUE > 'b'",
      "'b' >= VALUE",
      "VALUE LIKE 'a%'",
      "VALUE NOT LIKE 'a%'",
      "VALUE LIKE 'a%' OR VALUE IS NULL",
      "NOT (VALUE LIKE '_b' AND VALUE < 'c')",
      "(VALUE LIKE 'a%' OR VALUE = 'b') AND VALUE IS NOT NULL",
      "VALUE BETWEEN 'ab' AND 'c'",
      "VALUE NOT IN ('a', 'b')",
      "NOT (VALUE NOT LIKE 'b%' OR VALUE IS NULL)",
      "(VALUE < 'b' OR VALUE LIKE '%c') AND (VALUE NOT LIKE 'a_' OR VALUE = 'ab')",
  };
  const char* const kValues[] = {nullptr, "a", "ab", "abc", "b", "ba", "bc", "c", "x_y"};
  int32_t id = 1000;
  for (const char* check : kChecks) {
    const std::vector<DDLv2Condition> rows = StoreDomainRows(this, check, ++id);
    // Every check listed here must reduce to simple rows, so an empty result is an error.
    ASSERT_FALSE(rows.empty()) << check;
    const RowsModel model(rows);
    for (const char* v : kValues) {
      std::string condition = check;
      const std::string literal = v == nullptr ? "NULL" : "'" + std::string(v) + "'";
      // Every VALUE is replaced by the literal. For example, "VALUE BETWEEN 'ab' AND 'c'" on b
      // becomes "'b' BETWEEN 'ab' AND 'c'".
      for (size_t at; (at = condition.find("VALUE")) != std::string::npos;) {
        condition.replace(at, 5, literal);
      }
      const std::string value = v == nullptr ? "" : v;
      EXPECT_EQ(model.Truth(v == nullptr ? nullptr : &value), sqlite_truth(condition))
          << check << " on " << literal;
    }
  }
  sqlite3_close(db);
}

}  // namespace
