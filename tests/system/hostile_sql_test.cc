// Hostile SQL: statements derived at random from a grammar of the
// system's own SQL (queries with joins, grouping, subqueries and set
// operations, data changes, definitions, over tables of several types),
// a share of them then mutated byte by byte, sent through prepare and
// execute (or fetch) by a real client. The server never ends and every
// refusal carries an error number of the system's own ranges (-10000 to
// -21999); a normal session is served throughout.
//
// The suite sends 2,000 statements; HB_SQL_STATEMENTS and HB_SQL_SEED set
// the long form's (scripts/system_fuzz.sh runs it beside the clients').
#include <map>
#include <random>

#include "tests/system/system_server.h"

namespace {

using namespace system_test;

// Random SQL from a small grammar over the tables HS_A and HS_B.
class SqlDeriver {
 public:
  explicit SqlDeriver(uint32_t seed) : random_(seed) {}

  std::string Statement() {
    switch (random_() % 10) {
      case 0:
      case 1:
      case 2:
        return Query(0);
      case 3:
        return "INSERT INTO " + Table() + " (" + Columns() + ") VALUES (" + Values() + ")";
      case 4:
        return "INSERT INTO " + Table() + " " + Query(1);
      case 5:
        return "UPDATE " + Table() + " SET " + Column() + " = " + Expression(0) + Where(0);
      case 6:
        return "DELETE FROM " + Table() + Where(0);
      case 7:
        return Definition();
      case 8:
        return Query(0) + " UNION " + Query(1);
      default:
        return Pick({"COMMIT", "ROLLBACK", "SELECT", "", ";", "CREATE", "GRANT SELECT ON HS_A TO",
                     "SELECT * FROM", "VALUES (1)"});
    }
  }

  // A byte mutation of `text`: characters inserted, removed or changed to
  // SQL's punctuation, quotes, digits, bytes above 127 or 0.
  std::string Mutate(std::string text) {
    static const char kBytes[] = "'\"();,.*+-/%<>=|?:[]{}\\0123456789eE \t\n";
    const int changes = 1 + static_cast<int>(random_() % 4);
    for (int k = 0; k < changes; ++k) {
      const size_t at = text.empty() ? 0 : random_() % text.size();
      char c = kBytes[random_() % (sizeof kBytes - 1)];
      if (random_() % 6 == 0) c = static_cast<char>(0x80 + random_() % 128);
      if (random_() % 40 == 0) c = '\0';
      switch (random_() % 3) {
        case 0:
          text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c);
          break;
        case 1:
          if (!text.empty()) text.erase(at, 1 + random_() % 6);
          break;
        default:
          if (!text.empty()) text[at] = c;
      }
    }
    if (random_() % 20 == 0) text = text + text;
    return text;
  }

  uint32_t Next() { return static_cast<uint32_t>(random_()); }

 private:
  std::string Pick(std::initializer_list<const char*> values) {
    return *(values.begin() + random_() % values.size());
  }
  std::string Table() { return Pick({"HS_A", "HS_B", "HS_A", "HS_B", "HS_NONE", "SYSTEM.TABLES"}); }
  std::string Column() { return Pick({"K", "V", "D", "T", "N", "Q", "K", "V"}); }
  std::string Columns() {
    std::string s = Column();
    for (int n = static_cast<int>(random_() % 3); n > 0; --n) s += ", " + Column();
    return s;
  }
  std::string Literal() {
    switch (random_() % 9) {
      case 0:
        return std::to_string(static_cast<int32_t>(random_() % 2000) - 1000);
      case 1:
        return Pick({"2147483647", "-2147483648", "2147483648", "99999999999999999999999", "0.5",
                     "-12.345", "1E308", "1E-400", "0"});
      case 2:
        return "'" + Pick({"a", "", "hello", "it''s", "ÄÖü", "%", "_x"}) + "'";
      case 3:
        return Pick({"DATE '2024-02-29'", "DATE '2023-02-29'", "TIME '23:59:59'",
                     "TIMESTAMP '2024-01-01 00:00:00.5'", "INTERVAL '3' DAY"});
      case 4:
        return "NULL";
      case 5:
        return "N'" + Pick({"x", "ÿ", ""}) + "'";
      case 6:
        return "CAST(" + Expression(3) + " AS " +
               Pick({"INT", "DECIMAL(5,2)", "VARCHAR(3)", "CHAR(1)", "DATE", "FLOAT", "SMALLINT"}) +
               ")";
      default:
        return std::to_string(random_() % 10);
    }
  }
  std::string Values() {
    std::string s = Expression(2);
    for (int n = static_cast<int>(random_() % 3); n > 0; --n) s += ", " + Expression(2);
    return s;
  }
  std::string Expression(int depth) {
    if (depth > 3) return random_() % 2 ? Literal() : Column();
    switch (random_() % 9) {
      case 0:
      case 1:
        return Column();
      case 2:
        return Literal();
      case 3:
        return Expression(depth + 1) + " " + Pick({"+", "-", "*", "/", "||"}) + " " +
               Expression(depth + 1);
      case 4:
        return Pick({"ABS(", "UPPER(", "LOWER(", "TRIM(", "CHAR_LENGTH(", "-("}) +
               Expression(depth + 1) + ")";
      case 5:
        return "SUBSTRING(" + Expression(depth + 1) + " FROM " + Expression(depth + 1) + ")";
      case 6:
        return "CASE WHEN " + Condition(depth + 1) + " THEN " + Expression(depth + 1) + " ELSE " +
               Expression(depth + 1) + " END";
      case 7:
        return "(" + Query(depth + 2) + ")";
      default:
        return Pick({"COUNT(*)", "SUM(K)", "MAX(V)", "MIN(D)", "AVG(N)", "COALESCE(V, 'z')",
                     "CURRENT_DATE", "USER"});
    }
  }
  std::string Condition(int depth) {
    if (depth > 3) return Column() + " IS NULL";
    switch (random_() % 7) {
      case 0:
        return Expression(depth + 1) + " " + Pick({"=", "<>", "<", ">=", "<="}) + " " +
               Expression(depth + 1);
      case 1:
        return Condition(depth + 1) + Pick({" AND ", " OR "}) + Condition(depth + 1);
      case 2:
        return "NOT (" + Condition(depth + 1) + ")";
      case 3:
        return Column() + " LIKE " + Pick({"'a%'", "'%_'", "'\\%' ESCAPE '\\'", "V", "''"});
      case 4:
        return Column() + " BETWEEN " + Literal() + " AND " + Literal();
      case 5:
        return Pick({"EXISTS (", "K IN (", "NOT EXISTS ("}) + Query(depth + 2) + ")";
      default:
        return Column() + Pick({" IS NULL", " IS NOT NULL", " IN (1, 2, NULL)"});
    }
  }
  std::string Where(int depth) { return random_() % 3 == 0 ? "" : " WHERE " + Condition(depth); }
  std::string Query(int depth) {
    std::string select = random_() % 4 == 0 ? "*" : Expression(depth + 1);
    for (int n = static_cast<int>(random_() % 3); n > 0; --n)
      select += ", " + Expression(depth + 1);
    std::string from = Table() + " A";
    switch (random_() % 4) {
      case 0:
        from += " JOIN " + Table() + " B ON A.K = B.K";
        break;
      case 1:
        from += " LEFT JOIN " + Table() + " B ON " + Condition(depth + 1);
        break;
      case 2:
        from += ", " + Table() + " C";
        break;
      default:
        break;
    }
    std::string q = "SELECT " + std::string(random_() % 5 == 0 ? "DISTINCT " : "") + select +
                    " FROM " + from + Where(depth + 1);
    if (random_() % 4 == 0)
      q += " GROUP BY " + Column() + (random_() % 2 ? " HAVING COUNT(*) > 1" : "");
    if (depth == 0 && random_() % 3 == 0) q += " ORDER BY " + Pick({"1", "2", "K DESC", "V", "9"});
    return q;
  }
  std::string Definition() {
    const std::string n = std::to_string(random_() % 50);
    switch (random_() % 6) {
      case 0:
        return "CREATE TABLE HS_T" + n + " (K INT NOT NULL, V " +
               Pick({"VARCHAR(10)", "CHAR(0)", "DECIMAL(46,2)", "INT", "BLOB(1K)", "NCHAR(3)"}) +
               ", PRIMARY KEY (K))";
      case 1:
        return "DROP TABLE HS_T" + n;
      case 2:
        return "CREATE VIEW HS_V" + n + " AS " + Query(1);
      case 3:
        return "CREATE INDEX HS_I" + n + " ON " + Table() + " (" + Column() + ")";
      case 4:
        return "ALTER TABLE HS_T" + n + " ADD COLUMN " + Column() + n + " INT";
      default:
        return "CREATE SEQUENCE HS_S" + n + " INITIAL_VALUE = " + Literal();
    }
  }

  std::mt19937 random_;
};

class HostileSql : public SystemServer {};

TEST_F(HostileSql, RandomAndMutatedStatementsAreRefusedWithTheSystemsOwnNumbers) {
  const int64_t total = std::atoll(Env("HB_SQL_STATEMENTS", "2000").c_str());
  const uint32_t seed = static_cast<uint32_t>(std::atoi(Env("HB_SQL_SEED", "62").c_str()));
  ASSERT_NO_FATAL_FAILURE(CreateOnPort());
  const pid_t server = StartServer();
  ASSERT_GT(server, 0);
  Connection c = Admin();
  ASSERT_EQ(c.status, 0) << Output();
  ASSERT_EQ(
      RunCommitted(c.session.get(),
                   {"CREATE TABLE HS_A (K INT NOT NULL, V VARCHAR(20), D DECIMAL(10,2), T DATE, "
                    "N NCHAR(4), Q FLOAT, PRIMARY KEY (K))",
                    "CREATE TABLE HS_B (K INT NOT NULL, V VARCHAR(20), D DECIMAL(10,2), T DATE, "
                    "N NCHAR(4), Q FLOAT, PRIMARY KEY (K))",
                    "INSERT INTO HS_A VALUES (1, 'a', 1.5, DATE '2024-01-02', N'x', 0.5)",
                    "INSERT INTO HS_A (K) VALUES (2)",
                    "INSERT INTO HS_B VALUES (1, 'b', -2.25, NULL, NULL, 1E10)"}),
      "");
  SqlDeriver derive(seed);
  std::map<int32_t, int64_t> codes;
  std::map<int32_t, std::string> first_of;
  int64_t accepted = 0, mutated = 0, unrun = 0;
  for (int64_t n = 0; n < total && !HasFailure(); ++n) {
    std::string sql = derive.Statement();
    if (derive.Next() % 3 == 0) {
      sql = derive.Mutate(sql);
      ++mutated;
    }
    client::SqlOutcome o = client::RunSql(c.session.get(), sql);
    const int32_t status = o.status;
    if (status >= 0 || status == client::kNoMoreRows) {
      ++accepted;
      c.session->Commit();
      continue;
    }
    // A statement the server prepared with input markers (a "?" a mutation
    // left) is not run: the client has no values for them and refuses it
    // itself, before any request.
    if (status == client::kClientBadValue) {
      ++unrun;
      c.session->Rollback();
      continue;
    }
    ASSERT_GT(status, client::kClientNoReply)
        << "the connection ended at statement " << n << ": " << sql << "\n"
        << Output();
    const int32_t code = o.conditions.empty() ? status : o.conditions[0].native_error;
    if (++codes[code] == 1) first_of[code] = sql;
    EXPECT_TRUE(code <= -10000 && code >= -21999) << code << ": " << sql;
    c.session->Rollback();
    if (n % 500 == 499) {
      ASSERT_EQ(waitpid(server, nullptr, WNOHANG), 0) << Output();
    }
  }
  std::string error;
  EXPECT_EQ(Rows(c.session.get(), "SELECT COUNT(*) FROM SYSTEM.TABLES", &error).size(), 1u);
  EXPECT_EQ(error, "");
  std::printf(
      "[ figures ] seed %u: statements %lld (mutated %lld), accepted %lld, with markers (not run) "
      "%lld, refusals by code:",
      seed, static_cast<long long>(total), static_cast<long long>(mutated),
      static_cast<long long>(accepted), static_cast<long long>(unrun));
  for (const auto& [code, count] : codes)
    std::printf(" %d x%lld", code, static_cast<long long>(count));
  std::printf("\n");
  // The internal errors (-19xxx) a statement met: each names a place the
  // compiler or runtime did not expect to reach.
  for (const auto& [code, sql] : first_of)
    if (code <= -19000 && code > -20000) std::printf("[ internal ] %d: %s\n", code, sql.c_str());
  c.session->Logout();
  StopServer(server);
}

// A host variable the prepare's request does not describe: a named one in
// a statement of a client that describes none (the client library sends an
// empty list), or one past the end of a list that stops short. The request
// is the client's, so the statement is refused as the user's error
// (-12263, a host variable the statement may not hold), not as a fault of
// the compiler (it was the internal -19212); nothing is prepared, and the
// session and the server serve on. Markers of a request that describes
// none take their types from their context and run with their values.
TEST_F(HostileSql, HostVariablesTheRequestDoesNotDescribeAreTheUsersError) {
  ASSERT_NO_FATAL_FAILURE(CreateOnPort());
  const pid_t server = StartServer();
  ASSERT_GT(server, 0);
  Connection c = Admin();
  ASSERT_EQ(c.status, 0) << Output();
  client::Session* s = c.session.get();
  ASSERT_EQ(RunCommitted(s, {"CREATE TABLE HV_T (K INT NOT NULL, V VARCHAR(8), PRIMARY KEY (K))",
                             "INSERT INTO HV_T VALUES (1, 'a')"}),
            "");
  for (const char* sql : {
           "SELECT K FROM HV_T WHERE K = :T",
           "SELECT K FROM HV_T WHERE K > :1",
           "SELECT K FROM HV_T WHERE K = ? AND V = :V",
           "INSERT INTO HV_T (K, V) VALUES (:K, 'b')",
           "UPDATE HV_T SET V = :V INDICATOR :I WHERE K = 1",
           "DELETE FROM HV_T WHERE K IN (SELECT K FROM HV_T WHERE V = :V)",
       }) {
    client::Statement st(s);
    EXPECT_EQ(st.Prepare(sql), -12263) << sql;
    EXPECT_EQ(st.handle(), 0) << sql;
    EXPECT_EQ(CodeOf(s, sql), -12263) << sql;
  }
  // A list describing fewer host variables than the statement holds: one
  // INT (kind 3) for two markers, and one for a marker and a named host
  // variable. The list lies before the text in the prepare's area.
  for (const char* sql :
       {"SELECT V FROM HV_T WHERE K = ? OR K = ?", "SELECT V FROM HV_T WHERE K = ? OR V = :V"}) {
    // The text moves three words on, behind the second entry.
    const int32_t shift = 3;
    client::Message m = client::PrepareRequest(s->usr(), 0, std::string(4 * shift, ' ') + sql, {});
    const int32_t area = client::kPrepareArea;
    m.SetWord(area + client::kAreaTextPosition, client::kAreaHeaderWords + shift);
    m.SetWord(area + client::kAreaTextLength, static_cast<int32_t>(std::string(sql).size()));
    const int32_t list[6] = {3, 10, 0, 0, 0, 0};  // INT(10), then the end
    for (int32_t k = 0; k < 6; ++k) m.SetWord(area + client::kAreaHostVariables + k, list[k]);
    ASSERT_EQ(s->Exchange(&m), 0) << sql;
    EXPECT_EQ(m.Word(3), -12263) << sql;
    std::vector<client::Condition> conditions;
    ASSERT_EQ(s->Diagnostics(&conditions), 0) << sql;
    ASSERT_FALSE(conditions.empty()) << sql;
    EXPECT_EQ(conditions[0].native_error, -12263) << sql;
    s->Rollback();
  }
  {
    client::Statement st(s);
    ASSERT_EQ(st.Prepare("SELECT V FROM HV_T WHERE K = ?"), 0);
    ASSERT_EQ(st.Open({client::Value::Integer(1)}), 0);
    std::vector<std::vector<client::Value>> rows;
    EXPECT_EQ(st.FetchAll(10, &rows), 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].ToString(), "a");
  }
  s->Commit();
  std::string error;
  EXPECT_EQ(Rows(s, "SELECT K, V FROM HV_T", &error),
            (std::vector<std::vector<std::string>>{{"1", "a"}}));
  EXPECT_EQ(error, "");
  EXPECT_EQ(waitpid(server, nullptr, WNOHANG), 0) << Output();
  s->Logout();
  StopServer(server);
}

}  // namespace
