// Hostile SQL: statements derived at random from a grammar of the
// system's own SQL (queries with joins, grouping, subqueries and set
// operations, data changes, definitions, over tables of several types),
// a share of them then mutated byte by byte, sent through prepare and
// execute (or fetch) by a real client; one in 20 is first prepared with a
// random host-variable list of the raw request. The server never ends and every
// refusal carries an error number of the system's own ranges (-10000 to
// -21999, or the escape translator's own for a statement with an escape
// clause's opening); a normal session is served throughout.
//
// The suite sends 2,000 statements; HB_SQL_STATEMENTS and HB_SQL_SEED set
// the long form's (scripts/system_fuzz.sh runs it beside the clients').
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <string>

#include "platform/error_numbers.h"
#include "request/escape/escape_translate.h"
#include "tests/system/system_server.h"

namespace {

using namespace system_test;

// The client's runner prepares a statement holding an escape clause's
// opening ("{", "--(*") with the escape flag: the server's translator then
// refuses a broken clause with a number of its own, before any compile.
bool TranslatorRefusal(const std::string& sql, int32_t code) {
  if (sql.find('{') == std::string::npos && sql.find("--(*") == std::string::npos) return false;
  for (const int32_t refusal :
       {ERR_ESCAPE_SYNTAX, ERR_ESCAPE_NO_ROOM, ERR_ESCAPE_UNKNOWN_FUNCTION,
        ERR_ESCAPE_ARGUMENT_COUNT, ERR_ESCAPE_UNTERMINATED_STRING, ERR_ESCAPE_UNTERMINATED_NAME,
        ERR_ESCAPE_PREMATURE_END, ERR_ESCAPE_CONVERT_TYPE, ERR_ESCAPE_BAD_START,
        ERR_ESCAPE_NOT_LITERAL, ERR_ESCAPE_OTHER_VENDOR, ERR_ESCAPE_NO_NAME, ERR_ESCAPE_TOO_DEEP})
    if (code == refusal) return true;
  return false;
}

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

// A prepare (85) of `sql` whose area holds `list` from area word 11 (the
// host-variable list, its ending entry included), the text moved on behind
// it; the reply.
client::Message RawPrepare(client::Session* s, const std::string& sql,
                           const std::vector<int32_t>& list) {
  const int32_t words = static_cast<int32_t>(list.size());
  const int32_t shift = std::max(0, client::kAreaHostVariables + words - client::kAreaHeaderWords);
  client::Message m =
      client::PrepareRequest(s->usr(), 0, std::string(4 * size_t(shift), ' ') + sql, {});
  const int32_t area = client::kPrepareArea;
  m.SetWord(area + client::kAreaTextPosition, client::kAreaHeaderWords + shift);
  m.SetWord(area + client::kAreaTextLength, static_cast<int32_t>(sql.size()));
  for (int32_t w = 0; w < words; ++w)
    m.SetWord(area + client::kAreaHostVariables + w, list[size_t(w)]);
  EXPECT_EQ(s->Exchange(&m), 0) << sql;
  return m;
}

// A prepare refused for its raw host-variable list: nothing prepared, and
// the one condition the session reads is -12512.
void ExpectRawListRefused(client::Session* s, const client::Message& m,
                          std::vector<client::Condition>* conditions) {
  EXPECT_EQ(m.Word(5), 0);
  ASSERT_EQ(s->Diagnostics(conditions), 0);
  ASSERT_EQ(conditions->size(), 1u);
  EXPECT_EQ((*conditions)[0].native_error, -12512);
}

// A host-variable list a hostile client might send: one to three entries
// of the kinds with a type and some without, of lengths and scales at the
// edges of their types and past them, then the ending entry.
std::vector<int32_t> RandomHostList(std::mt19937* random) {
  static const int32_t kKinds[] = {1, 2, 3, 4, 11, 37, 38, 5, 0x7fffffff};
  static const int32_t kSizes[] = {-2147483647 - 1, -5,    -1,        0, 1, 2, 9, 45, 46,
                                   15000,           15001, 2147483647};
  std::vector<int32_t> list;
  for (int n = 1 + static_cast<int>((*random)() % 3); n > 0; --n) {
    list.push_back(kKinds[(*random)() % std::size(kKinds)]);
    list.push_back(kSizes[(*random)() % std::size(kSizes)]);
    list.push_back(kSizes[(*random)() % std::size(kSizes)]);
  }
  list.push_back(0);
  return list;
}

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
  // The raw lists draw from a stream of their own: the statements are
  // those the seed gave before.
  std::mt19937 lists(seed + 1);
  std::map<int32_t, int64_t> codes;
  std::map<int32_t, std::string> first_of;
  int64_t accepted = 0, mutated = 0, unrun = 0, listed = 0;
  for (int64_t n = 0; n < total && !HasFailure(); ++n) {
    std::string sql = derive.Statement();
    if (derive.Next() % 3 == 0) {
      sql = derive.Mutate(sql);
      ++mutated;
    }
    // One statement in 20 is first prepared with a random host-variable
    // list of its own, as a client of the raw requests would send it.
    if (lists() % 20 == 0) {
      ++listed;
      const client::Message m = RawPrepare(c.session.get(), sql, RandomHostList(&lists));
      const int32_t code = m.Word(3);
      if (code < 0 && ++codes[code] == 1) first_of[code] = sql + " (a raw list)";
      EXPECT_TRUE(code >= 0 || (code <= -10000 && code >= -21999)) << code << ": " << sql;
      if (code >= 0 && m.Word(5) != 0) {
        client::Message close = client::CloseRequest(c.session->usr(), m.Word(5));
        c.session->Exchange(&close);
      }
      c.session->Rollback();
    }
    client::SqlOutcome o = client::RunSql(c.session.get(), sql);
    const int32_t status = o.status;
    if (status >= 0 || status == ERR_NO_DATA) {
      ++accepted;
      c.session->Commit();
      continue;
    }
    // A statement the server prepared with input markers (a "?" a mutation
    // left) is not run: the client has no values for them and refuses it
    // itself, before any request.
    if (status == ERR_VALUE_PARAMETER_CANNOT_HOLD) {
      ++unrun;
      c.session->Rollback();
      continue;
    }
    ASSERT_GT(status, ERR_SERVER_NO_REPLY_CONNECTION)
        << "the connection ended at statement " << n << ": " << sql << "\n"
        << Output();
    const int32_t code = o.conditions.empty() ? status : o.conditions[0].native_error;
    if (++codes[code] == 1) first_of[code] = sql;
    EXPECT_TRUE((code <= -10000 && code >= -21999) || TranslatorRefusal(sql, code))
        << code << ": " << sql;
    c.session->Rollback();
    if (n % 500 == 499) {
      ASSERT_EQ(waitpid(server, nullptr, WNOHANG), 0) << Output();
    }
  }
  std::string error;
  EXPECT_EQ(Rows(c.session.get(), "SELECT COUNT(*) FROM SYSTEM.TABLES", &error).size(), 1u);
  EXPECT_EQ(error, "");
  std::printf(
      "[ figures ] seed %u: statements %lld (mutated %lld, first prepared with a raw list %lld), "
      "accepted %lld, with markers (not run) %lld, refusals by code:",
      seed, static_cast<long long>(total), static_cast<long long>(mutated),
      static_cast<long long>(listed), static_cast<long long>(accepted),
      static_cast<long long>(unrun));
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
    client::Message m = RawPrepare(s, sql, {3, 10, 0, 0, 0, 0});  // INT(10), then the end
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

// The prepare's host-variable list is the client's: each entry must name
// a type (kinds 1 CHAR, 2 NUMERIC, 3 INT, 4 FLOAT, 11 VARCHAR, 37 BLOB, 38
// CLOB) of a size that type can have, as a type written in SQL must
// (characters 1 to 15000, a precision of 1 to 45, a scale within it). An
// entry past them is the user's error -12512 with its condition, whether a
// marker reads it or not, and nothing is prepared: such a host variable
// was laid out with a negative or no length (a row whose bytes did not
// match its description came back) or stopped the compiler with its
// internal -19256 or -19265. Lists that describe the markers, or none,
// prepare; the session serves on.
TEST_F(HostileSql, RawHostVariableListsAreAnsweredAsTheClients) {
  ASSERT_NO_FATAL_FAILURE(CreateOnPort());
  const pid_t server = StartServer();
  ASSERT_GT(server, 0);
  Connection c = Admin();
  ASSERT_EQ(c.status, 0) << Output();
  client::Session* s = c.session.get();
  ASSERT_EQ(RunCommitted(s, {"CREATE TABLE HP_T (K INT NOT NULL, V VARCHAR(8), PRIMARY KEY (K))",
                             "INSERT INTO HP_T VALUES (1, 'a')"}),
            "");
  constexpr int32_t kRefused = -12512;
  const struct {
    const char* what;
    const char* sql;
    std::vector<int32_t> list;  // the words from area word 11, its end included
    int32_t code;               // the prepare's answer
  } cases[] = {
      {"an empty list", "SELECT V FROM HP_T WHERE K = ?", {0, 0, 0}, 0},
      {"one entry a marker", "SELECT V FROM HP_T WHERE K = ?", {3, 10, 0, 0}, 0},
      {"a list longer than the markers",
       "SELECT V FROM HP_T WHERE K = ?",
       {3, 10, 0, 3, 10, 0, 1, 5, 0, 0},
       0},
      {"a list and no marker", "SELECT V FROM HP_T", {3, 10, 0, 0}, 0},
      {"two markers, one entry", "SELECT V FROM HP_T WHERE K = ? OR K = ?", {3, 10, 0, 0}, -12263},
      {"a kind no host variable has", "SELECT V FROM HP_T WHERE K = ?", {99, 10, 0, 0}, kRefused},
      {"a kind between those that have one",
       "SELECT V FROM HP_T WHERE K = ?",
       {5, 4, 0, 0},
       kRefused},
      {"a kind past the marker",
       "SELECT V FROM HP_T WHERE K = ?",
       {3, 10, 0, 77, 1, 0, 0},
       kRefused},
      {"a negative length", "SELECT V FROM HP_T WHERE K = ?", {3, -5, 0, 0}, kRefused},
      {"a negative CHAR length", "SELECT K, ? FROM HP_T", {1, -5, 0, 0}, kRefused},
      {"a CHAR of no length", "SELECT V FROM HP_T WHERE V = ?", {1, 0, 0, 0}, kRefused},
      {"a VARCHAR of no length", "SELECT K, ? FROM HP_T", {11, 0, 0, 0}, kRefused},
      {"a CHAR past any length", "SELECT V FROM HP_T WHERE V = ?", {1, 2147483647, 0, 0}, kRefused},
      {"a VARCHAR past 15000", "SELECT K, ? FROM HP_T", {11, 15001, 0, 0}, kRefused},
      {"a DECIMAL scale past its precision",
       "SELECT V FROM HP_T WHERE K = ?",
       {2, 5, 9, 0},
       kRefused},
      {"a DECIMAL of a negative scale", "SELECT V FROM HP_T WHERE K = ?", {2, 5, -3, 0}, kRefused},
      {"a DECIMAL past 45 digits", "SELECT K, ? FROM HP_T", {2, 46, 2, 0}, kRefused},
      {"an INT of no digits", "SELECT K, ? FROM HP_T", {3, 0, 0, 0}, kRefused},
      {"an INT with a scale", "SELECT K, ? FROM HP_T", {3, 10, 3, 0}, kRefused},
      {"a FLOAT past 45 digits", "SELECT K, ? FROM HP_T", {4, 60, 0, 0}, kRefused},
      {"a BLOB of no length", "SELECT K, ? FROM HP_T", {37, 0, 0, 0}, kRefused},
      {"a CLOB of a negative high word", "SELECT K, ? FROM HP_T", {38, 5, -7, 0}, kRefused},
      {"a BLOB of 2^31 bytes, read by a marker", "SELECT K, ? FROM HP_T", {37, INT32_MIN, 0, 0}, 0},
      {"a CLOB of 2^31 bytes, read by none",
       "DELETE FROM HP_T WHERE K = 7",
       {38, INT32_MIN, 0, 0},
       0},
      {"the edges of every kind",
       "SELECT K, ?, ?, ?, ?, ?, ?, ? FROM HP_T",
       {1, 15000, 0, 11, 1, -1, 2, 45, 45, 3, 1, -1, 4, 45, 0, 37, 1, 0, 38, 0, 1, 0},
       0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    client::Message m = RawPrepare(s, k.sql, k.list);
    EXPECT_EQ(m.Word(3), k.code) << k.sql;
    if (k.code == kRefused) {
      std::vector<client::Condition> conditions;
      ASSERT_NO_FATAL_FAILURE(ExpectRawListRefused(s, m, &conditions));
    }
    if (m.Word(3) == 0) {
      client::Message close = client::CloseRequest(s->usr(), m.Word(5));
      EXPECT_EQ(s->Exchange(&close), 0);
    }
    s->Rollback();
    std::string error;
    EXPECT_EQ(Rows(s, "SELECT K, V FROM HP_T", &error),
              (std::vector<std::vector<std::string>>{{"1", "a"}}));
  }
  EXPECT_EQ(waitpid(server, nullptr, WNOHANG), 0) << Output();
  s->Logout();
  StopServer(server);
}

// Host variables the list describes at the edges of their types carry
// their values: into a row inserted (the column's type is the row's) and
// back out as a result column of their own type (the row's bytes as the
// description lays them out), prepared from raw lists and run by the
// client library's codec.
TEST_F(HostileSql, HostVariablesDescribedAtTheirTypesEdgesCarryTheirValues) {
  ASSERT_NO_FATAL_FAILURE(CreateOnPort());
  const pid_t server = StartServer();
  ASSERT_GT(server, 0);
  Connection c = Admin();
  ASSERT_EQ(c.status, 0) << Output();
  client::Session* s = c.session.get();
  ASSERT_EQ(RunCommitted(s, {"CREATE TABLE HE_T (K INT NOT NULL, V VARCHAR(20), D DECIMAL(7,2), "
                             "PRIMARY KEY (K))",
                             "INSERT INTO HE_T VALUES (1, 'a', 1.5)"}),
            "");
  using client::Value;
  const std::string wide(15000, 'w');
  const struct {
    const char* what;
    std::vector<int32_t> list;  // one entry, then the end
    Value value;
    std::string shown;  // the value as the fetched column shows it
  } cases[] = {
      {"CHAR(1)", {1, 1, 0, 0}, Value::Text("z"), "z"},
      {"CHAR(15000)", {1, 15000, 0, 0}, Value::Text("abc"), "abc"},
      {"VARCHAR(1)", {11, 1, -1, 0}, Value::Text("q"), "q"},
      {"VARCHAR(15000)", {11, 15000, -1, 0}, Value::Text(wide), wide},
      {"NUMERIC(1,0)", {2, 1, 0, 0}, Value::Decimal("-7"), "-7"},
      {"NUMERIC(45,45)",
       {2, 45, 45, 0},
       Value::Decimal("0.5"),
       "0.500000000000000000000000000000000000000000000"},
      {"NUMERIC(5,2)", {2, 5, 2, 0}, Value::Decimal("123.45"), "123.45"},
      // Without a scale (-1) it is NUMERIC(5) as SQL writes it: no digits
      // after the point.
      {"NUMERIC(5)", {2, 5, -1, 0}, Value::Decimal("-12345"), "-12345"},
      {"INT(1)", {3, 1, 0, 0}, Value::Integer(9), "9"},
      {"INT(45)", {3, 45, -1, 0}, Value::Integer(-123456789012345), "-123456789012345"},
      {"FLOAT(45)", {4, 45, 0, 0}, Value::Real(0.5), "0.5"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    client::Message m = RawPrepare(s, "SELECT K, ? FROM HE_T", k.list);
    ASSERT_EQ(m.Word(3), 0);
    client::StatementDescription d;
    ASSERT_EQ(client::DecodeDescription(m, &d), 0);
    ASSERT_EQ(d.parameters.size(), 1u);
    ASSERT_EQ(d.columns.size(), 2u);
    std::vector<uint8_t> set;
    ASSERT_EQ(client::EncodeParameterSet(d, {k.value}, &set), 0);
    client::Message f = client::FetchRequest(s->usr(), m.Word(5), 0, 8192, set);
    ASSERT_EQ(s->Exchange(&f), 0);
    EXPECT_EQ(f.Word(3), ERR_NO_DATA);
    std::vector<uint8_t> data;
    std::vector<std::vector<Value>> rows;
    ASSERT_EQ(client::AreaData(f, client::kFetchArea, &data), 0);
    ASSERT_EQ(client::DecodeRows(d, data, &rows), 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].ToString(), "1");
    EXPECT_EQ(rows[0][1].ToString(), k.shown);
    client::Message close = client::CloseRequest(s->usr(), m.Word(5));
    EXPECT_EQ(s->Exchange(&close), 0);
    s->Rollback();
  }
  // Into a row: the key an INT(10), the text a VARCHAR(20), the number a
  // NUMERIC(7,2), each as the column is.
  client::Message m = RawPrepare(s, "INSERT INTO HE_T (K, V, D) VALUES (?, ?, ?)",
                                 {3, 10, 0, 11, 20, -1, 2, 7, 2, 0});
  ASSERT_EQ(m.Word(3), 0);
  client::StatementDescription d;
  ASSERT_EQ(client::DecodeDescription(m, &d), 0);
  std::vector<uint8_t> set;
  ASSERT_EQ(
      client::EncodeParameterSet(
          d, {Value::Integer(2), Value::Text("twenty characters!!!"), Value::Decimal("-99999.99")},
          &set),
      0);
  client::Message e = client::ExecuteRequest(s->usr(), m.Word(5), 1, {set}, d.set_words(), 8);
  ASSERT_EQ(s->Exchange(&e), 0);
  EXPECT_EQ(e.Word(3), 0);
  client::Message close = client::CloseRequest(s->usr(), m.Word(5));
  EXPECT_EQ(s->Exchange(&close), 0);
  s->Commit();
  std::string error;
  EXPECT_EQ(Rows(s, "SELECT K, V, D FROM HE_T ORDER BY K", &error),
            (std::vector<std::vector<std::string>>{{"1", "a", "1.50"},
                                                   {"2", "twenty characters!!!", "-99999.99"}}));
  EXPECT_EQ(error, "");
  EXPECT_EQ(waitpid(server, nullptr, WNOHANG), 0) << Output();
  s->Logout();
  StopServer(server);
}

// A parameter marker that nothing in its statement gives a type (a select
// item of its own, both sides of a comparison, an operation or a CASE over
// markers alone, the item of a subquery whose value a SET assigns) is the
// user's -12262 when the client describes no host variable: a lone marker
// as a select item was prepared as a result column of no type, and its run
// ended with the internal -19085, waiting for a parameter the description
// never asked for. Nothing is prepared and the session serves on. The same
// statement whose markers the list describes prepares and runs with the
// values sent.
TEST_F(HostileSql, AMarkerNothingTypesIsTheUsersErrorUntilTheListDescribesIt) {
  ASSERT_NO_FATAL_FAILURE(CreateOnPort());
  const pid_t server = StartServer();
  ASSERT_GT(server, 0);
  Connection c = Admin();
  ASSERT_EQ(c.status, 0) << Output();
  client::Session* s = c.session.get();
  const std::vector<std::string> setup = {
      "CREATE TABLE HM_T (K INT NOT NULL, V VARCHAR(8), PRIMARY KEY (K))",
      "INSERT INTO HM_T VALUES (1, 'a')"};
  ASSERT_EQ(RunCommitted(s, setup), "");
  using client::Value;
  using Table = std::vector<std::vector<std::string>>;
  const std::vector<int32_t> kInt = {3, 10, 0}, kText = {11, 8, -1};
  auto list = [](std::initializer_list<std::vector<int32_t>> entries) {
    std::vector<int32_t> l;
    for (const auto& e : entries) l.insert(l.end(), e.begin(), e.end());
    l.push_back(0);
    return l;
  };
  const struct {
    const char* sql;
    int32_t undescribed;  // the prepare's answer to a client that describes none
    std::vector<int32_t> list;
    std::vector<Value> values;
    const char* read;  // the query whose rows show what the described run did
    Table rows;        // its rows (the run's own for a query)
  } cases[] = {
      {"SELECT ? FROM HM_T", -12262, list({kInt}), {Value::Integer(5)}, nullptr, {{"5"}}},
      {"SELECT K, ? FROM HM_T", -12262, list({kText}), {Value::Text("x")}, nullptr, {{"1", "x"}}},
      {"SELECT K FROM HM_T WHERE ? = ?",
       -12262,
       list({kInt, kInt}),
       {Value::Integer(2), Value::Integer(2)},
       nullptr,
       {{"1"}}},
      {"SELECT ? + ? FROM HM_T",
       -12262,
       list({kInt, kInt}),
       {Value::Integer(2), Value::Integer(3)},
       nullptr,
       {{"5"}}},
      {"SELECT K FROM HM_T WHERE ? IS NULL", -12262, list({kInt}), {Value::Null()}, nullptr,
       {{"1"}}},
      {"SELECT (SELECT ? FROM HM_T) FROM HM_T", -12262, list({kInt}), {Value::Integer(7)},
       nullptr, {{"7"}}},
      // A CASE whose results are all markers has no typed result: the
      // CASE's own error, and no second one for its markers.
      {"SELECT CASE WHEN K = 1 THEN ? ELSE ? END FROM HM_T",
       -12275,
       list({kText, kText}),
       {Value::Text("y"), Value::Text("n")},
       nullptr,
       {{"y"}}},
      {"UPDATE HM_T SET V = (SELECT ? FROM HM_T WHERE K = 1)",
       -12262,
       list({kText}),
       {Value::Text("set")},
       "SELECT K, V FROM HM_T",
       {{"1", "set"}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.sql);
    {
      client::Statement st(s);
      EXPECT_EQ(st.Prepare(k.sql), k.undescribed);
      EXPECT_EQ(st.handle(), 0);
      EXPECT_EQ(CodeOf(s, k.sql), k.undescribed);
    }
    std::string error;
    EXPECT_EQ(Rows(s, "SELECT K, V FROM HM_T", &error), (Table{{"1", "a"}}));
    client::Message m = RawPrepare(s, k.sql, k.list);
    ASSERT_EQ(m.Word(3), 0);
    client::StatementDescription d;
    ASSERT_EQ(client::DecodeDescription(m, &d), 0);
    ASSERT_EQ(d.parameters.size(), k.values.size());
    std::vector<uint8_t> set;
    ASSERT_EQ(client::EncodeParameterSet(d, k.values, &set), 0);
    if (k.read == nullptr) {
      client::Message f = client::FetchRequest(s->usr(), m.Word(5), 0, 8192, set);
      ASSERT_EQ(s->Exchange(&f), 0);
      EXPECT_EQ(f.Word(3), ERR_NO_DATA);
      std::vector<uint8_t> data;
      std::vector<std::vector<Value>> rows;
      ASSERT_EQ(client::AreaData(f, client::kFetchArea, &data), 0);
      ASSERT_EQ(client::DecodeRows(d, data, &rows), 0);
      Table shown;
      for (const auto& row : rows) {
        shown.emplace_back();
        for (const Value& v : row) shown.back().push_back(v.ToString());
      }
      EXPECT_EQ(shown, k.rows);
    } else {
      client::Message e = client::ExecuteRequest(s->usr(), m.Word(5), 1, {set}, d.set_words(), 8);
      ASSERT_EQ(s->Exchange(&e), 0);
      EXPECT_EQ(e.Word(3), 0);
    }
    client::Message close = client::CloseRequest(s->usr(), m.Word(5));
    EXPECT_EQ(s->Exchange(&close), 0);
    if (k.read != nullptr) {
      s->Commit();
      EXPECT_EQ(Rows(s, k.read, &error), k.rows);
      ASSERT_EQ(RunCommitted(s, {"UPDATE HM_T SET V = 'a'"}), "");
    } else {
      s->Rollback();
    }
    EXPECT_EQ(error, "");
  }
  EXPECT_EQ(waitpid(server, nullptr, WNOHANG), 0) << Output();
  s->Logout();
  StopServer(server);
}

// Each kind's sizes at their limits and one past (every entry a marker
// reads, so a list that prepares is used), the session answering a plain
// query after every refusal; then lists that describe what SQL writes for
// a CALL's arguments and for a cursor's markers prepare and run as before,
// and an execute whose parameter set is laid out for a wider description
// than the prepare's is answered, not taken past the statement's items.
TEST_F(HostileSql, RawHostVariableListsAtEveryLimitAndOnePast) {
  ASSERT_NO_FATAL_FAILURE(CreateOnPort());
  const pid_t server = StartServer();
  ASSERT_GT(server, 0);
  Connection c = Admin();
  ASSERT_EQ(c.status, 0) << Output();
  client::Session* s = c.session.get();
  ASSERT_EQ(RunCommitted(s, {"CREATE TABLE HL_T (K INT NOT NULL, V VARCHAR(20), PRIMARY KEY (K))",
                             "INSERT INTO HL_T VALUES (1, 'a')"}),
            "");
  constexpr int32_t kRefused = -12512;
  const int32_t kMax = 2147483647, kMin = -2147483647 - 1;
  const struct {
    std::vector<int32_t> entry;  // kind, length, second word
    int32_t code;
  } cases[] = {
      {{1, 1, 0}, 0},         {{1, 15000, 0}, 0},        {{1, 0, 0}, kRefused},
      {{1, 15001, 0}, kRefused}, {{1, kMin, 0}, kRefused},
      {{11, 1, -1}, 0},       {{11, 15000, 0}, 0},       {{11, 0, -1}, kRefused},
      {{11, 15001, -1}, kRefused}, {{11, kMax, -1}, kRefused},
      {{2, 1, 0}, 0},         {{2, 45, 0}, 0},           {{2, 45, 45}, 0},
      {{2, 1, 1}, 0},         {{2, 0, 0}, kRefused},     {{2, 46, 0}, kRefused},
      {{2, 45, 46}, kRefused}, {{2, 1, 2}, kRefused},    {{2, 5, kMin}, kRefused},
      {{2, 5, -1}, 0},        {{2, 45, -1}, 0},          {{2, 5, -2}, kRefused},
      {{3, 1, 0}, 0},         {{3, 45, 0}, 0},           {{3, 10, -1}, 0},
      {{3, 0, 0}, kRefused},  {{3, 46, 0}, kRefused},    {{3, 10, 1}, kRefused},
      {{3, 10, -2}, kRefused},
      {{4, 1, -1}, 0},        {{4, 45, -1}, 0},          {{4, 16, 0}, 0},
      {{4, 0, -1}, kRefused}, {{4, 46, -1}, kRefused},   {{4, 16, 1}, kRefused},
      {{37, 1, 0}, 0},        {{37, 0, 1}, 0},           {{37, -1, 0}, 0},
      {{37, 0, 0}, kRefused}, {{37, 0, -1}, kRefused},   {{37, kMax, kMin}, kRefused},
      {{38, 1, 0}, 0},        {{38, kMax, kMax}, 0},     {{38, 0, 0}, kRefused},
      {{38, -1, -1}, kRefused},
      {{5, 10, 0}, kRefused}, {{10, 10, 0}, kRefused},   {{12, 10, 0}, kRefused},
      {{36, 1, 0}, kRefused}, {{39, 1, 0}, kRefused},    {{kMax, 1, 0}, kRefused},
  };
  for (const auto& k : cases) {
    const std::string what = ::testing::PrintToString(k.entry);
    SCOPED_TRACE(what);
    std::vector<int32_t> list = k.entry;
    list.push_back(0);
    client::Message m = RawPrepare(s, "SELECT K, ? FROM HL_T", list);
    EXPECT_EQ(m.Word(3), k.code);
    if (m.Word(3) == kRefused) {
      std::vector<client::Condition> conditions;
      ASSERT_NO_FATAL_FAILURE(ExpectRawListRefused(s, m, &conditions));
      EXPECT_EQ(conditions[0].sqlstate.substr(0, 2), "42");
    } else if (m.Word(3) == 0) {
      client::StatementDescription d;
      EXPECT_EQ(client::DecodeDescription(m, &d), 0);
      EXPECT_EQ(d.parameters.size(), 1u);
      EXPECT_EQ(d.columns.size(), 2u);
      client::Message close = client::CloseRequest(s->usr(), m.Word(5));
      EXPECT_EQ(s->Exchange(&close), 0);
    }
    s->Rollback();
    std::string error;
    EXPECT_EQ(Rows(s, "SELECT K, V FROM HL_T", &error),
              (std::vector<std::vector<std::string>>{{"1", "a"}}));
    EXPECT_EQ(error, "");
  }
  // A CALL whose two markers the list describes as its parameters are
  // written, and a query of two markers read as a cursor: both run.
  ASSERT_EQ(Define(s, "CREATE PROCEDURE HL_P (IN k INT, IN v VARCHAR(20)) MODIFIES SQL DATA "
                      "BEGIN INSERT INTO HL_T VALUES (k, v); END"),
            0);
  using client::Value;
  {
    client::Message m = RawPrepare(s, "CALL HL_P(?, ?)", {3, 10, 0, 11, 20, -1, 0});
    ASSERT_EQ(m.Word(3), 0);
    client::StatementDescription d;
    ASSERT_EQ(client::DecodeDescription(m, &d), 0);
    ASSERT_EQ(d.parameters.size(), 2u);
    std::vector<uint8_t> set;
    ASSERT_EQ(client::EncodeParameterSet(d, {Value::Integer(7), Value::Text("seven")}, &set), 0);
    client::Message e = client::ExecuteRequest(s->usr(), m.Word(5), 1, {set}, d.set_words(), 8);
    ASSERT_EQ(s->Exchange(&e), 0);
    EXPECT_EQ(e.Word(3), 0);
    client::Message close = client::CloseRequest(s->usr(), m.Word(5));
    EXPECT_EQ(s->Exchange(&close), 0);
    s->Commit();
  }
  {
    client::Message m = RawPrepare(s, "SELECT K, V FROM HL_T WHERE K >= ? AND V <> ? ORDER BY K",
                                   {3, 10, 0, 1, 4, 0, 0});
    ASSERT_EQ(m.Word(3), 0);
    client::StatementDescription d;
    ASSERT_EQ(client::DecodeDescription(m, &d), 0);
    std::vector<uint8_t> set;
    ASSERT_EQ(client::EncodeParameterSet(d, {Value::Integer(1), Value::Text("zz")}, &set), 0);
    client::Message f = client::FetchRequest(s->usr(), m.Word(5), 0, 8192, set);
    ASSERT_EQ(s->Exchange(&f), 0);
    EXPECT_EQ(f.Word(3), ERR_NO_DATA);
    std::vector<uint8_t> data;
    std::vector<std::vector<Value>> rows;
    ASSERT_EQ(client::AreaData(f, client::kFetchArea, &data), 0);
    ASSERT_EQ(client::DecodeRows(d, data, &rows), 0);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][1].ToString(), "seven");
    client::Message close = client::CloseRequest(s->usr(), m.Word(5));
    EXPECT_EQ(s->Exchange(&close), 0);
    s->Rollback();
  }
  {
    // Prepared with a VARCHAR(5), executed with a set laid out for a
    // VARCHAR(15000) holding 15000 characters.
    client::Message m = RawPrepare(s, "INSERT INTO HL_T VALUES (?, ?)", {3, 10, 0, 11, 5, -1, 0});
    ASSERT_EQ(m.Word(3), 0);
    client::StatementDescription d;
    ASSERT_EQ(client::DecodeDescription(m, &d), 0);
    ASSERT_EQ(d.parameters.size(), 2u);
    client::StatementDescription wide = d;
    wide.parameters[1].type.length = 15000;
    wide.parameters[1].bytes = client::ItemBytes(wide.parameters[1].type);
    wide.set_bytes = wide.parameters[0].bytes + wide.parameters[1].bytes;
    std::vector<uint8_t> set;
    ASSERT_EQ(client::EncodeParameterSet(
                  wide, {Value::Integer(9), Value::Text(std::string(15000, 'w'))}, &set),
              0);
    client::Message e = client::ExecuteRequest(s->usr(), m.Word(5), 1, {set}, wide.set_words(), 8);
    ASSERT_EQ(s->Exchange(&e), 0);
    const int32_t code = e.Word(3);
    EXPECT_TRUE(code == 0 || (code <= -10000 && code >= -21999)) << code;
    client::Message close = client::CloseRequest(s->usr(), m.Word(5));
    EXPECT_EQ(s->Exchange(&close), 0);
    s->Commit();
    std::string error;
    const auto rows = Rows(s, "SELECT K, CHAR_LENGTH(V) FROM HL_T WHERE K = 9", &error);
    EXPECT_EQ(error, "");
    // Whatever was kept is no more than the column holds.
    if (!rows.empty()) {
      EXPECT_LE(std::stoi(rows[0][1]), 5) << code;
    }
  }
  EXPECT_EQ(waitpid(server, nullptr, WNOHANG), 0) << Output();
  s->Logout();
  StopServer(server);
}

// A value of the parameter's type: a character "1", a date, else the
// number 1.
client::Value ProbeValue(const client::ItemDescription& item) {
  if (client::IsCharacterType(item.type.code)) return client::Value::Text("1");
  if (item.type.code == client::kClientDate) return client::Value::Text("2024-01-01");
  return client::Value::Integer(1);
}

// Runs a statement prepared by `m` once with `values` (a query fetched to
// its end, another statement executed): the run's code, its rows as text.
int32_t RunPrepared(client::Session* s, const client::Message& m,
                    const std::vector<client::Value>& values,
                    std::vector<std::vector<std::string>>* shown) {
  client::StatementDescription d;
  if (client::DecodeDescription(m, &d) != 0) return ERR_SERVER_REPLY_NOT_REQUEST;
  std::vector<uint8_t> set;
  if (const int32_t rc = client::EncodeParameterSet(d, values, &set); rc != 0) return rc;
  int32_t code = 0;
  if (!d.columns.empty()) {
    client::Message f = client::FetchRequest(s->usr(), m.Word(5), 0, 8192, set);
    if (s->Exchange(&f) != 0) return ERR_SERVER_REPLY_NOT_REQUEST;
    code = f.Word(3);
    std::vector<uint8_t> data;
    std::vector<std::vector<client::Value>> rows;
    if (code >= 0 && client::AreaData(f, client::kFetchArea, &data) == 0 &&
        client::DecodeRows(d, data, &rows) == 0) {
      for (const auto& row : rows) {
        shown->emplace_back();
        for (const client::Value& v : row) shown->back().push_back(v.ToString());
      }
    }
  } else {
    std::vector<std::vector<uint8_t>> sets;
    if (!d.parameters.empty()) sets.push_back(set);
    client::Message e = client::ExecuteRequest(s->usr(), m.Word(5), 1, sets, d.set_words(), 8);
    if (s->Exchange(&e) != 0) return ERR_SERVER_REPLY_NOT_REQUEST;
    code = e.Word(3);
  }
  client::Message close = client::CloseRequest(s->usr(), m.Word(5));
  s->Exchange(&close);
  return code;
}

bool Internal(int32_t code) {
  return code <= -19000 && code >= -19999;
}

// Parameter markers on every road a statement gives them: select items
// under DISTINCT, set operations, subqueries and derived tables, views in
// FROM, ORDER BY, GROUP BY and HAVING, function arguments, CAST, COALESCE,
// IN, BETWEEN, LIKE, data changes into typed columns, a CALL's arguments.
// A client that describes no host variable gets each prepared and run
// with values of the types described to it, or refused with the user's
// error; the same statement whose markers a list describes (as VARCHAR(8),
// or as INT(10)) prepares or is refused with the user's error, and runs.
// No road ends in an internal error, at the prepare or at the run.
TEST_F(HostileSql, MarkersOnEveryRoadAreTypedOrTheUsersError) {
  ASSERT_NO_FATAL_FAILURE(CreateOnPort());
  const pid_t server = StartServer();
  ASSERT_GT(server, 0);
  Connection c = Admin();
  ASSERT_EQ(c.status, 0) << Output();
  client::Session* s = c.session.get();
  ASSERT_EQ(RunCommitted(s, {"CREATE TABLE HR_T (K INT NOT NULL, V VARCHAR(8), D DECIMAL(7,2), "
                             "PRIMARY KEY (K))",
                             "INSERT INTO HR_T VALUES (1, 'a', 1.5)",
                             "CREATE VIEW HR_V AS SELECT K, V FROM HR_T"}),
            "");
  ASSERT_EQ(Define(s,
                   "CREATE PROCEDURE HR_P (IN k INT, IN v VARCHAR(8)) MODIFIES SQL DATA "
                   "BEGIN INSERT INTO HR_T (K, V) VALUES (k + 10, v); END"),
            0);
  ASSERT_EQ(Define(s, "CREATE FUNCTION HR_G (a INT) RETURNS INT RETURN a + 1"), 0);
  const struct {
    const char* sql;
    int32_t undescribed;  // the prepare's answer to a client that describes none
  } cases[] = {
      {"SELECT ? FROM HR_T", -12262},
      {"SELECT DISTINCT ? FROM HR_T", -12262},
      {"SELECT K FROM HR_T UNION SELECT ? FROM HR_T", -12262},
      {"SELECT ? FROM HR_T UNION ALL SELECT ? FROM HR_T", -12262},
      {"SELECT K FROM HR_T WHERE K = ? UNION SELECT K FROM HR_T WHERE V = ?", 0},
      {"SELECT X FROM (SELECT ? AS X FROM HR_T) DT", -12104},
      {"SELECT X FROM (SELECT ? AS X FROM HR_T) DT WHERE X = 1", -12104},
      {"SELECT X FROM (SELECT K + ? AS X FROM HR_T) DT", -12104},
      {"SELECT K FROM HR_V WHERE K = ?", 0},
      {"SELECT ? FROM HR_V", -12262},
      {"SELECT K FROM HR_V WHERE V LIKE ?", 0},
      {"SELECT K FROM HR_T ORDER BY ?", -12223},
      {"SELECT K, ? FROM HR_T ORDER BY 2", -12262},
      {"SELECT K + ? FROM HR_T ORDER BY 1", 0},
      {"SELECT K FROM HR_T GROUP BY K HAVING ? > 1", 0},
      {"SELECT K FROM HR_T GROUP BY K HAVING ? = ?", -12262},
      {"SELECT K FROM HR_T GROUP BY K HAVING COUNT(*) > ?", 0},
      {"SELECT COUNT(*) FROM HR_T GROUP BY ?", -12103},
      {"SELECT K + ? FROM HR_T GROUP BY K + ?", -12101},
      {"SELECT MAX(?) FROM HR_T", -12262},
      {"SELECT COUNT(?) FROM HR_T", -12262},
      {"SELECT SUM(?) FROM HR_T", -12262},
      {"SELECT SUBSTR(?, 1) FROM HR_T", -12831},
      {"SELECT SUBSTRING(? FROM 1) FROM HR_T", 0},
      {"SELECT SUBSTR(V, ?) FROM HR_T", -12831},
      {"SELECT CAST(? AS INT) FROM HR_T", 0},
      {"SELECT CAST(? AS DECIMAL(5)) FROM HR_T", 0},
      {"SELECT CAST(? AS VARCHAR(5)) FROM HR_T", 0},
      {"SELECT COALESCE(?, ?) FROM HR_T", -12275},
      {"SELECT COALESCE(?, K) FROM HR_T", -12262},
      {"SELECT COALESCE(K, ?) FROM HR_T", 0},
      {"SELECT NULLIF(?, ?) FROM HR_T", -12275},
      {"SELECT NULLIF(K, ?) FROM HR_T", 0},
      {"SELECT K FROM HR_T WHERE ? IN (?, ?)", -12262},
      {"SELECT K FROM HR_T WHERE K IN (?, ?)", 0},
      {"SELECT K FROM HR_T WHERE ? IN (K, 2)", 0},
      {"SELECT K FROM HR_T WHERE K IN (SELECT ? FROM HR_T)", -12262},
      {"SELECT K FROM HR_T WHERE ? IN (SELECT K FROM HR_T)", 0},
      {"SELECT K FROM HR_T WHERE ? BETWEEN ? AND ?", -12262},
      {"SELECT K FROM HR_T WHERE ? BETWEEN K AND 3", 0},
      {"SELECT K FROM HR_T WHERE K BETWEEN ? AND ?", 0},
      {"SELECT K FROM HR_T WHERE V LIKE ?", 0},
      {"SELECT K FROM HR_T WHERE ? LIKE ?", 0},
      {"SELECT K FROM HR_T WHERE V LIKE ? ESCAPE ?", 0},
      {"SELECT K FROM HR_T WHERE ? IS NULL", -12262},
      {"SELECT K FROM HR_T WHERE ? IS NOT NULL", -12262},
      {"SELECT K FROM HR_T WHERE EXISTS (SELECT ? FROM HR_T)", -12262},
      {"SELECT K FROM HR_T WHERE (SELECT ? FROM HR_T) = 1", -12262},
      {"SELECT K FROM HR_T WHERE K = (SELECT ? FROM HR_T)", -12262},
      {"SELECT ? || ? FROM HR_T", 0},
      {"SELECT V || ? FROM HR_T", 0},
      {"SELECT -? FROM HR_T", -12262},
      {"SELECT -(?) + K FROM HR_T", -12262},
      {"SELECT ? + 1 FROM HR_T", 0},
      {"SELECT ? * ? FROM HR_T", -12262},
      {"SELECT ABS(?) FROM HR_T", 0},
      {"SELECT UPPER(?) FROM HR_T", 0},
      {"SELECT CHAR_LENGTH(?) FROM HR_T", 0},
      {"SELECT TRIM(?) FROM HR_T", 0},
      {"SELECT CASE ? WHEN ? THEN 1 ELSE 0 END FROM HR_T", -12262},
      {"SELECT CASE K WHEN ? THEN 1 ELSE 0 END FROM HR_T", 0},
      {"SELECT CASE WHEN K = ? THEN ? ELSE V END FROM HR_T", 0},
      {"SELECT CASE WHEN K = 1 THEN ? ELSE ? END FROM HR_T", -12275},
      {"SELECT (SELECT ? FROM HR_T) FROM HR_T", -12262},
      {"SELECT (SELECT K + ? FROM HR_T) FROM HR_T", 0},
      {"SELECT K FROM HR_T A WHERE EXISTS (SELECT 1 FROM HR_T B WHERE B.K = A.K + ?)", 0},
      {"INSERT INTO HR_T VALUES (?, ?, ?)", 0},
      {"INSERT INTO HR_T (K, V) VALUES (? + 5, ? || 'x')", 0},
      {"INSERT INTO HR_T (K, D) VALUES (7, ?)", 0},
      {"INSERT INTO HR_T (K, V) SELECT ?, ? FROM HR_T", 0},
      {"INSERT INTO HR_T (K, V) SELECT K + 20, ? FROM HR_T", 0},
      {"UPDATE HR_T SET V = ?", 0},
      {"UPDATE HR_T SET D = ? WHERE K = ?", 0},
      {"UPDATE HR_T SET V = ? || ?", 0},
      {"UPDATE HR_T SET V = (SELECT ? FROM HR_T)", -12262},
      {"UPDATE HR_T SET D = D + ? WHERE V LIKE ?", 0},
      {"DELETE FROM HR_T WHERE K = ?", 0},
      {"DELETE FROM HR_T WHERE ? = ?", -12262},
      {"DELETE FROM HR_T WHERE K IN (SELECT K FROM HR_V WHERE V = ?)", 0},
      {"CALL HR_P(?, ?)", 0},
      {"CALL HR_P(? + 1, ? || 'x')", 0},
      {"CALL HR_P(1, ?)", 0},
      {"VALUES (?)", -12101},
      {"SELECT HR_G(?) FROM HR_T", 0},
      {"SELECT K FROM HR_T WHERE HR_G(?) = 2", 0},
      {"SELECT K FROM HR_T WHERE HR_G(K) = ?", 0},
      {"SELECT ?, K FROM HR_T WHERE K = ?", -12262},
      {"SELECT K FROM HR_T WHERE K = ? AND V = (SELECT MAX(?) FROM HR_T)", -12262},
      {"SELECT K FROM HR_T WHERE V = (SELECT MAX(V || ?) FROM HR_T)", 0},
      {"SELECT K FROM HR_T WHERE K = ANY (SELECT ? FROM HR_T)", -12262},
      {"SELECT K FROM HR_T WHERE ? = ANY (SELECT K FROM HR_T)", 0},
      {"SELECT K FROM HR_T INTERSECT SELECT ? FROM HR_T", -12125},
      {"SELECT K FROM HR_T EXCEPT SELECT K + ? FROM HR_T", -12125},
      {"SELECT CAST(? AS DATE) FROM HR_T", 0},
      {"SELECT K FROM HR_T WHERE CURRENT_DATE > ?", 0},
      {"SELECT K FROM HR_T WHERE D > ? ORDER BY K", 0},
      {"SELECT DISTINCT K, ? FROM HR_T", -12262},
      {"SELECT COUNT(DISTINCT ?) FROM HR_T", -12262},
      {"SELECT K FROM HR_T WHERE NOT (? = ?)", -12262},
      {"SELECT K FROM HR_T WHERE K = ? OR ? = ?", -12262},
      {"SELECT A.K FROM HR_T A LEFT JOIN HR_V B ON A.K = B.K + ?", 0},
      {"SELECT A.K FROM HR_T A JOIN HR_V B ON ? = ?", -12262},
  };
  for (const auto& k : cases) {
    const char* sql = k.sql;
    SCOPED_TRACE(sql);
    const size_t markers = static_cast<size_t>(std::count(sql, sql + std::strlen(sql), '?'));
    int32_t undescribed = 0, run = 0;
    std::vector<std::vector<std::string>> rows;
    {
      client::Message m = RawPrepare(s, sql, {0, 0, 0});
      undescribed = m.Word(3);
      if (undescribed == 0) {
        client::StatementDescription d;
        ASSERT_EQ(client::DecodeDescription(m, &d), 0);
        std::vector<client::Value> values;
        for (const auto& p : d.parameters) values.push_back(ProbeValue(p));
        EXPECT_EQ(d.parameters.size(), markers);
        run = RunPrepared(s, m, values, &rows);
      }
      s->Rollback();
    }
    EXPECT_EQ(undescribed, k.undescribed);
    EXPECT_TRUE(run == 0 || run == ERR_NO_DATA || (run <= -10000 && run > -19000)) << run;
    for (const std::vector<int32_t>& entry :
         {std::vector<int32_t>{11, 8, -1}, std::vector<int32_t>{3, 10, 0}}) {
      std::vector<int32_t> list;
      for (size_t i = 0; i < markers; ++i) list.insert(list.end(), entry.begin(), entry.end());
      list.push_back(0);
      client::Message m = RawPrepare(s, sql, list);
      const int32_t described = m.Word(3);
      int32_t described_run = 0;
      std::vector<std::vector<std::string>> described_rows;
      SCOPED_TRACE(::testing::PrintToString(list));
      if (described == 0) {
        client::StatementDescription d;
        ASSERT_EQ(client::DecodeDescription(m, &d), 0);
        std::vector<client::Value> values;
        for (const auto& p : d.parameters) values.push_back(ProbeValue(p));
        described_run = RunPrepared(s, m, values, &described_rows);
      }
      s->Rollback();
      EXPECT_FALSE(Internal(described)) << described;
      EXPECT_FALSE(Internal(described_run)) << described_run;
    }
    std::string error;
    EXPECT_EQ(Rows(s, "SELECT K, V, D FROM HR_T", &error),
              (std::vector<std::vector<std::string>>{{"1", "a", "1.50"}}));
  }
  // A routine's statements have no client to describe a marker: each
  // definition holding one is the user's error, never the compiler's.
  for (const char* definition : {
           "CREATE PROCEDURE HR_Q1 () MODIFIES SQL DATA BEGIN INSERT INTO HR_T (K) VALUES (?); END",
           "CREATE PROCEDURE HR_Q2 () MODIFIES SQL DATA BEGIN UPDATE HR_T SET V = ?; END",
           "CREATE PROCEDURE HR_Q3 (OUT x INT) READS SQL DATA BEGIN SELECT ? INTO x FROM HR_T; END",
           "CREATE PROCEDURE HR_Q4 (OUT x INT) READS SQL DATA BEGIN SET x = ?; END",
           "CREATE FUNCTION HR_F1 (a INT) RETURNS INT RETURN a + ?",
           "CREATE VIEW HR_W1 AS SELECT K, ? AS Y FROM HR_T",
           "CREATE VIEW HR_W2 AS SELECT K FROM HR_T WHERE K = ?",
           "CREATE SCHEMA HR_S CREATE TABLE HR_ST (A INT) "
           "CREATE VIEW HR_SV AS SELECT A, ? AS Y FROM HR_ST",
           "CREATE TABLE HR_X1 (A INT DEFAULT ?)",
           "CREATE TABLE HR_X2 (A INT CHECK (A > ?))",
           "CREATE TABLE HR_X3 (A INT CHECK (? IS NULL))",
       }) {
    SCOPED_TRACE(definition);
    const int32_t code = Define(s, definition);
    EXPECT_LT(code, 0);
    EXPECT_FALSE(Internal(code)) << code;
  }
  EXPECT_EQ(waitpid(server, nullptr, WNOHANG), 0) << Output();
  s->Logout();
  StopServer(server);
}

// What a prepare by `list` describes and runs: the items' types, then the
// run's code and rows for `values`.
std::string DescribedRun(client::Session* s, const std::string& sql,
                         const std::vector<int32_t>& list,
                         const std::vector<client::Value>& values) {
  client::Message m = RawPrepare(s, sql, list);
  std::string seen = "prepare " + std::to_string(m.Word(3));
  if (m.Word(3) == 0) {
    client::StatementDescription d;
    if (client::DecodeDescription(m, &d) != 0) return seen + " no description";
    for (const auto* items : {&d.parameters, &d.columns}) {
      seen += " (";
      for (const auto& item : *items) {
        seen += " " + std::to_string(item.type.code) + "," + std::to_string(item.type.length) +
                "," + std::to_string(item.type.scale) + "," + std::to_string(item.bytes);
      }
      seen += " )";
    }
    std::vector<std::vector<std::string>> rows;
    seen += " run " + std::to_string(RunPrepared(s, m, values, &rows));
    for (const auto& r : rows) seen += " " + ::testing::PrintToString(r);
  }
  s->Rollback();
  return seen;
}

// A NUMERIC or INT entry of a raw host-variable list without a scale (-1)
// is the entry of scale 0: prepared one after the other in either order,
// by one session and by a second one sharing the statement cache, each
// prepare describes the same items and runs to the same rows, at the
// precision's edges and one past them; a FLOAT keeps its -1 and a scale of
// -2 is refused.
TEST_F(HostileSql, ANumericEntryWithoutAScaleIsTheEntryOfScaleZero) {
  ASSERT_NO_FATAL_FAILURE(CreateOnPort());
  const pid_t server = StartServer();
  ASSERT_GT(server, 0);
  Connection c = Admin();
  ASSERT_EQ(c.status, 0) << Output();
  Connection other = Admin();
  ASSERT_EQ(other.status, 0) << Output();
  client::Session* s = c.session.get();
  client::Session* t = other.session.get();
  const std::string nines(45, '9');
  ASSERT_EQ(RunCommitted(s, {"CREATE TABLE HN_T (K INT NOT NULL, D DECIMAL(7,2), N NUMERIC(45), "
                             "PRIMARY KEY (K))",
                             "INSERT INTO HN_T VALUES (1, 1.5, " + nines + ")"}),
            "");
  using client::Value;
  const struct {
    const char* sql;
    int32_t kind, precision;  // the entries' kind and precision, scale 0 against -1
    std::vector<Value> values;
  } cases[] = {
      {"SELECT K, ? FROM HN_T WHERE D < ?", 2, 5, {Value::Decimal("12345"), Value::Decimal("2")}},
      {"SELECT K, ? FROM HN_T WHERE D < ?",
       2,
       5,
       {Value::Decimal("99999"), Value::Decimal("-99999")}},
      {"SELECT K, ? FROM HN_T WHERE D < ?",
       2,
       5,
       {Value::Decimal("-99999"), Value::Decimal("99999")}},
      {"SELECT K, ? FROM HN_T WHERE D < ?", 2, 5, {Value::Decimal("100000"), Value::Decimal("2")}},
      {"SELECT K, ? FROM HN_T WHERE D < ?", 2, 5, {Value::Decimal("1.5"), Value::Decimal("2")}},
      {"SELECT K, ? FROM HN_T WHERE D < ?", 2, 5, {Value::Decimal("-0.5"), Value::Decimal("2")}},
      {"SELECT K, ? FROM HN_T WHERE D < ?", 2, 5, {Value::Null(), Value::Decimal("2")}},
      {"SELECT K, ? FROM HN_T WHERE N = ?", 2, 45, {Value::Decimal(nines), Value::Decimal(nines)}},
      {"SELECT K, ? FROM HN_T WHERE N = ?",
       2,
       45,
       {Value::Decimal("-" + nines), Value::Decimal(nines + "0")}},
      {"SELECT K, ? FROM HN_T WHERE N > ?", 2, 1, {Value::Decimal("9"), Value::Decimal("-9")}},
      {"SELECT K, ? FROM HN_T WHERE K = ?", 3, 10, {Value::Integer(2147483647), Value::Integer(1)}},
      {"SELECT K, ? FROM HN_T WHERE K = ?",
       3,
       45,
       {Value::Decimal("-123456789012345678901234567890"), Value::Integer(1)}},
      {"INSERT INTO HN_T (K, N) VALUES (?, ?)", 2, 45, {Value::Integer(2), Value::Decimal(nines)}},
      {"UPDATE HN_T SET D = ? WHERE K = ?", 2, 5, {Value::Decimal("12345"), Value::Integer(1)}},
      {"UPDATE HN_T SET D = ? WHERE K = ?", 2, 5, {Value::Decimal("99999"), Value::Integer(1)}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.sql) + " " + std::to_string(k.kind) + "(" +
                 std::to_string(k.precision) + ") " + ::testing::PrintToString(k.values.size()));
    const std::vector<int32_t> zero = {k.kind, k.precision, 0, k.kind, k.precision, 0, 0};
    const std::vector<int32_t> none = {k.kind, k.precision, -1, k.kind, k.precision, -1, 0};
    const std::string first = DescribedRun(s, k.sql, zero, k.values);
    EXPECT_EQ(first.rfind("prepare 0 ", 0), 0u) << first;
    EXPECT_EQ(DescribedRun(s, k.sql, none, k.values), first);
    EXPECT_EQ(DescribedRun(t, k.sql, none, k.values), first);
    EXPECT_EQ(DescribedRun(s, k.sql, zero, k.values), first);
    EXPECT_EQ(DescribedRun(t, k.sql, zero, k.values), first);
  }
  // A FLOAT without a scale keeps it, and runs as the one of scale 0 does.
  const std::string sql = "SELECT K, ? FROM HN_T";
  const std::string real = DescribedRun(s, sql, {4, 16, 0, 0}, {Value::Real(0.5)});
  EXPECT_EQ(real.rfind("prepare 0 ", 0), 0u) << real;
  const std::string real_none = DescribedRun(t, sql, {4, 16, -1, 0}, {Value::Real(0.5)});
  EXPECT_EQ(real_none.rfind("prepare 0 ", 0), 0u) << real_none;
  for (const std::vector<int32_t>& list :
       {std::vector<int32_t>{2, 5, -2, 0}, std::vector<int32_t>{2, 45, -2, 0},
        std::vector<int32_t>{3, 10, -2, 0}, std::vector<int32_t>{4, 16, -2, 0}}) {
    client::Message m = RawPrepare(t, sql, list);
    EXPECT_EQ(m.Word(3), -12512) << ::testing::PrintToString(list);
    t->Rollback();
  }
  std::string error;
  EXPECT_EQ(Rows(s, "SELECT K, D FROM HN_T WHERE N = " + nines, &error),
            (std::vector<std::vector<std::string>>{{"1", "1.50"}}));
  EXPECT_EQ(error, "");
  EXPECT_EQ(waitpid(server, nullptr, WNOHANG), 0) << Output();
  t->Logout();
  s->Logout();
  StopServer(server);
}

// A host variable the list describes as INT(10) beside a date, time, time
// stamp or interval is described as that type with its own digits, as a
// marker of no list is: prepared with the list and without it, by two
// sessions, each describes the same items and runs to the same rows for
// the value's text. Retyped with the INT's ten digits, a DATE of ten
// digits was described, which the client could not write (-30003) and no
// date routine reads.
TEST_F(HostileSql, AnIntegerHostVariableBesideADatetimeTakesItsType) {
  ASSERT_NO_FATAL_FAILURE(CreateOnPort());
  const pid_t server = StartServer();
  ASSERT_GT(server, 0);
  Connection c = Admin();
  ASSERT_EQ(c.status, 0) << Output();
  Connection other = Admin();
  ASSERT_EQ(other.status, 0) << Output();
  client::Session* s = c.session.get();
  client::Session* t = other.session.get();
  ASSERT_EQ(RunCommitted(s, {"CREATE TABLE HD_T (K INT NOT NULL, D DATE, T TIME, "
                             "TS TIMESTAMP(3), PRIMARY KEY (K))",
                             "INSERT INTO HD_T VALUES (1, CURRENT_DATE, TIME '10:00:00', "
                             "TIMESTAMP '2020-01-05 10:00:00.250')",
                             "INSERT INTO HD_T VALUES (2, DATE '2020-01-05', TIME '23:59:59', "
                             "CURRENT_TIMESTAMP)"}),
            "");
  using client::Value;
  const std::string kDate = "12,8,0,6";  // DATE: eight digits in six bytes
  const struct {
    const char* sql;
    std::vector<Value> values;
    std::string described;  // the first parameter's type and bytes
  } cases[] = {
      {"SELECT K FROM HD_T WHERE ? = CURRENT_DATE", {Value::Text("2020-01-05")}, kDate},
      {"SELECT K FROM HD_T WHERE ? < CURRENT_DATE", {Value::Text("1999-12-31")}, kDate},
      {"SELECT K FROM HD_T WHERE D = ?", {Value::Text("2020-01-05")}, kDate},
      {"SELECT K FROM HD_T WHERE ? >= D ORDER BY K", {Value::Text("2020-01-05")}, kDate},
      {"SELECT K FROM HD_T WHERE D <> ?", {Value::Null()}, kDate},
      {"SELECT K FROM HD_T WHERE T > ?", {Value::Text("12:00:00")}, "13,6,0,5"},
      {"SELECT K FROM HD_T WHERE TS = ?", {Value::Text("2020-01-05 10:00:00.250")}, "14,17,3,10"},
      {"SELECT K FROM HD_T WHERE ? = INTERVAL '3' DAY", {Value::Text("3")}, "17,7,6,5"},
      {"INSERT INTO HD_T (K, D) VALUES (?, ?)",
       {Value::Integer(3), Value::Text("2024-02-29")},
       "3,10,0,7 " + kDate},
      {"UPDATE HD_T SET D = ? WHERE K = ?",
       {Value::Text("2021-03-04"), Value::Integer(2)},
       kDate + " 3,10,0,7"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.sql);
    const std::vector<int32_t> integers = {3, 10, 0, 3, 10, 0, 0};
    const std::string described = DescribedRun(s, k.sql, integers, k.values);
    EXPECT_EQ(described.rfind("prepare 0 ( " + k.described + " )", 0), 0u) << described;
    EXPECT_EQ(described.find("run -"), std::string::npos) << described;
    const std::string untyped = DescribedRun(s, k.sql, {0, 0, 0}, k.values);
    EXPECT_EQ(untyped.substr(untyped.find(" ) (")), described.substr(described.find(" ) (")));
    EXPECT_EQ(DescribedRun(t, k.sql, integers, k.values), described);
  }
  std::string error;
  EXPECT_EQ(Rows(s, "SELECT K FROM HD_T WHERE D = DATE '2020-01-05'", &error),
            (std::vector<std::vector<std::string>>{{"2"}}));
  EXPECT_EQ(error, "");
  EXPECT_EQ(waitpid(server, nullptr, WNOHANG), 0) << Output();
  t->Logout();
  s->Logout();
  StopServer(server);
}

// A CHAR host variable of the list beside a DECIMAL whose digits are all
// fraction digits is retyped to a number of its own length and the
// column's scale: CHAR(3) beside DECIMAL(5,5) would be a NUMERIC(3,5),
// more fraction digits than digits. Prepared with the list, by two
// sessions sharing the cache, it must be described with a scale within
// its digits and run to the rows the marker without a list gives (or be
// refused by a condition), never a type no client can write.
TEST_F(HostileSql, ProbeACharHostVariableBesideAFractionOnlyDecimal) {
  ASSERT_NO_FATAL_FAILURE(CreateOnPort());
  const pid_t server = StartServer();
  ASSERT_GT(server, 0);
  Connection c = Admin();
  ASSERT_EQ(c.status, 0) << Output();
  Connection other = Admin();
  ASSERT_EQ(other.status, 0) << Output();
  client::Session* s = c.session.get();
  client::Session* t = other.session.get();
  ASSERT_EQ(RunCommitted(s, {"CREATE TABLE HF_T (K INT NOT NULL, F DECIMAL(5,5), "
                             "G DECIMAL(7,2), PRIMARY KEY (K))",
                             "INSERT INTO HF_T VALUES (1, 0.5, 12.5)",
                             "INSERT INTO HF_T VALUES (2, 0.12345, 99999.99)"}),
            "");
  using client::Value;
  const struct {
    const char* sql;
    std::vector<int32_t> list;
    std::vector<Value> values;
  } cases[] = {
      {"SELECT K FROM HF_T WHERE F = ?", {1, 3, 0, 0}, {Value::Text("0.5")}},
      {"SELECT K FROM HF_T WHERE ? < F ORDER BY K", {1, 3, 0, 0}, {Value::Text("0.1")}},
      {"SELECT K FROM HF_T WHERE F = ?", {1, 7, 0, 0}, {Value::Text("0.12345")}},
      {"SELECT K FROM HF_T WHERE G = ?", {1, 1, 0, 0}, {Value::Text("5")}},
      {"UPDATE HF_T SET F = ? WHERE K = 1", {1, 3, 0, 0}, {Value::Text("0.25")}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.sql + std::string(" list length ") + std::to_string(k.list[1]));
    const std::string described = DescribedRun(s, k.sql, k.list, k.values);
    const std::string untyped = DescribedRun(s, k.sql, {0, 0, 0}, k.values);
    // "prepare 0 ( code,length,scale,bytes ) ( ... ) run ..."
    int code = 0, length = 0, scale = 0, bytes = 0;
    if (std::sscanf(described.c_str(), "prepare 0 ( %d,%d,%d,%d", &code, &length, &scale,
                    &bytes) == 4) {
      EXPECT_LE(scale, length) << described;
      EXPECT_EQ(described.find("run -"), std::string::npos) << described;
      EXPECT_EQ(untyped.substr(untyped.find(" ) (")), described.substr(described.find(" ) (")))
          << "with the list: " << described << "\nwithout: " << untyped;
    }
    EXPECT_EQ(DescribedRun(t, k.sql, k.list, k.values), described);
  }
  EXPECT_EQ(waitpid(server, nullptr, WNOHANG), 0) << Output();
  t->Logout();
  s->Logout();
  StopServer(server);
}

// A large object marker whose maximum has the lowest 32-bit value as a
// word (2^31 bytes, 2^32 + 2^31) is prepared like its neighbours, the same
// text again from the statement cache: each described with the maximum its
// list gave, not another list's, and a fetch of a NULL value through it
// gives rows laid out as the description says.
TEST_F(HostileSql, LargeObjectMarkersOfEveryMaximumArePreparedAndFetched) {
  ASSERT_NO_FATAL_FAILURE(CreateOnPort());
  const pid_t server = StartServer();
  ASSERT_GT(server, 0);
  Connection c = Admin();
  ASSERT_EQ(c.status, 0) << Output();
  client::Session* s = c.session.get();
  ASSERT_EQ(RunCommitted(s, {"CREATE TABLE HB_T (K INT NOT NULL, PRIMARY KEY (K))",
                             "INSERT INTO HB_T VALUES (1)", "INSERT INTO HB_T VALUES (2)"}),
            "");
  const int32_t kMax = 2147483647, kMin = -2147483647 - 1;
  const std::vector<std::vector<int32_t>> lists = {
      {37, 1, 0, 0},   {37, kMax, 0, 0}, {37, kMin, 0, 0}, {37, kMin + 1, 0, 0},
      {37, -1, 0, 0},  {37, kMin, 1, 0}, {38, kMin, 0, 0}, {38, kMax, 0, 0},
      {38, kMin, 1, 0}, {37, kMin, 0, 0},
  };
  for (int round = 0; round < 2; ++round) {
    for (const auto& list : lists) {
      SCOPED_TRACE(::testing::PrintToString(list) + " round " + std::to_string(round));
      client::Message m = RawPrepare(s, "SELECT K, ? FROM HB_T ORDER BY K", list);
      ASSERT_EQ(m.Word(3), 0);
      client::StatementDescription d;
      ASSERT_EQ(client::DecodeDescription(m, &d), 0);
      ASSERT_EQ(d.parameters.size(), 1u);
      ASSERT_EQ(d.columns.size(), 2u);
      EXPECT_EQ(d.parameters[0].type.length, list[1]);
      EXPECT_EQ(d.parameters[0].type.scale, list[2]);
      EXPECT_EQ(d.columns[1].type.length, list[1]);
      EXPECT_EQ(d.columns[1].type.scale, list[2]);
      std::vector<uint8_t> set;
      ASSERT_EQ(client::EncodeParameterSet(d, {client::Value::Null()}, &set), 0);
      client::Message f = client::FetchRequest(s->usr(), m.Word(5), 0, 8192, set);
      ASSERT_EQ(s->Exchange(&f), 0);
      EXPECT_EQ(f.Word(3), ERR_NO_DATA);
      std::vector<uint8_t> data;
      std::vector<std::vector<client::Value>> rows;
      ASSERT_EQ(client::AreaData(f, client::kFetchArea, &data), 0);
      ASSERT_EQ(client::DecodeRows(d, data, &rows), 0);
      ASSERT_EQ(rows.size(), 2u);
      for (size_t r = 0; r < rows.size(); ++r) {
        EXPECT_EQ(rows[r][0].ToString(), std::to_string(r + 1));
        EXPECT_TRUE(rows[r][1].is_null());
      }
      client::Message close = client::CloseRequest(s->usr(), m.Word(5));
      EXPECT_EQ(s->Exchange(&close), 0);
      s->Rollback();
    }
  }
  std::string error;
  EXPECT_EQ(Rows(s, "SELECT K FROM HB_T ORDER BY K", &error),
            (std::vector<std::vector<std::string>>{{"1"}, {"2"}}));
  EXPECT_EQ(error, "");
  EXPECT_EQ(waitpid(server, nullptr, WNOHANG), 0) << Output();
  s->Logout();
  StopServer(server);
}

}  // namespace
