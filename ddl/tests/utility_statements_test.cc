// The utility statements' executors over recording utilities: which
// utility each statement calls with which arguments and in what order, and
// the user errors their statuses become. A backup transaction statement
// whose utility answers a positive status reports nothing; the list form of
// the offline statement stops at its first failing databank; the restore
// converts its times before anything is called; every statistics call
// empties the compilation's cached column descriptions, failing or not;
// file names outside the database's home are refused before any call.
#include "ddl/utility_statements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ddl/databanks.h"
#include "ddl/tests/ddl_fixture.h"
#include "du/table_statistics.h"
#include "sql/front/analysis/catalog_access.h"

namespace {

using ddl_test::OnDefinition;
using ddl_test::Outcome;

// One utility call: its name, the mode or variant it was given, and its
// texts joined by "|".
struct Call {
  std::string utility;
  // The mode is pb[0] as the executor passed it, read before Answer overwrites that word with the
  // status.
  int32_t mode;
  std::string texts;
  // The defaulted equality lets EXPECT_EQ compare whole vectors of calls field by field.
  bool operator==(const Call&) const = default;
};
// Lets gtest print a mismatching Call readably.
std::ostream& operator<<(std::ostream& out, const Call& c) {
  return out << c.utility << "(" << c.mode << ", " << c.texts << ")";
}

// Every utility call of one Run, in the order made; Run clears it first, so index 0 is the
// statement's first call.
std::vector<Call> g_calls;
std::vector<int32_t> g_answers;  // the statuses of the calls in turn (0 after)
// The value the statistics utility last found behind its key_pass pointer; with several calls only
// the last one's survives.
int32_t g_key_pass = 0;

// Records the call with pb[0] as its mode, then answers through the same word: the nth call (from
// 0) gets g_answers[n], or 0 once the answers run out. With answers {0, 0, 1}, the third call is
// the one that gets 1.
void Answer(int32_t* pb, const std::string& utility, std::initializer_list<std::string> texts) {
  std::string joined;
  bool first = true;
  for (const std::string& t : texts) {
    // Empty texts keep their separators, so {"D1", "d1.bak", ""} joins to "D1|d1.bak|" and no
    // texts join to "".
    joined += (first ? "" : "|") + t;
    first = false;
  }
  g_calls.push_back({utility, pb[0], joined});
  const size_t n = g_calls.size() - 1;
  pb[0] = n < g_answers.size() ? g_answers[n] : 0;
}
// A length of zero or less gives an empty string without reading s, so absent names record as
// empty pieces.
std::string Text(const char* s, int32_t n) {
  return n > 0 ? std::string(s, static_cast<size_t>(n)) : std::string();
}

// Aggregate initialisation is positional, so each lambda fills the DdlUtilityCalls member at its
// place; each one ignores its first argument and records under the name shown.
const DdlUtilityCalls kRecording = {
    [](int32_t*, int32_t* pb) { Answer(pb, "DSBkpOp1", {}); },
    [](int32_t*, int32_t* pb) { Answer(pb, "DSBkpOp3", {}); },
    [](int32_t*, int32_t* pb, const char* name, int32_t nl, const char* file, int32_t fl) {
      Answer(pb, "DSBkpOp4", {Text(name, nl), Text(file, fl)});
    },
    [](int32_t*, int32_t* pb, const char* name, int32_t nl, const char* file, int32_t fl,
       const char* second, int32_t sl) {
      Answer(pb, "DSBkpCreate", {Text(name, nl), Text(file, fl), Text(second, sl)});
    },
    [](int32_t*, int32_t* pb, const char* name, int32_t nl, const char* file, int32_t fl,
       const char* first, int32_t l1, const char* second, int32_t l2) {
      Answer(pb, "DSBkpOp6", {Text(name, nl), Text(file, fl), Text(first, l1), Text(second, l2)});
    },
    [](int32_t*, int32_t* pb) { Answer(pb, "DSBkpOp7", {}); },
    [](int32_t*, int32_t* pb, const char* name, int32_t nl) {
      Answer(pb, "DSBkpOp8", {Text(name, nl)});
    },
    [](int32_t*, int32_t* pb, const char* name, int32_t nl) {
      Answer(pb, "DSBkpOp9", {Text(name, nl)});
    },
    [](int32_t*, int32_t* pb, const char* schema, int32_t sl, const char* table, int32_t tl,
       int32_t* key_pass) {
      // Copied so tests can check which index-check choice the statement passed: plain UPDATE
      // STATISTICS gives 2, WITH INDEX CHECK 1, WITHOUT INDEX CHECK 3.
      g_key_pass = *key_pass;
      Answer(pb, "DSTabStat", {Text(schema, sl), Text(table, tl)});
    },
};

class UtilityStatementsTest : public ::testing::Test {
 protected:
  // The executors reach the utilities through the installed table; TearDown installs nullptr again
  // so no later test sees the recorders.
  void SetUp() override { DdlInstallUtilityCalls(&kRecording); }
  void TearDown() override { DdlInstallUtilityCalls(nullptr); }

  // `sql` run by its executor with the utilities answering `answers`; the
  // statements of the skeleton run as inside CREATE SCHEMA, whose work
  // holds them (no dictionary here). Every cached column description is
  // marked valid first; *cache_left counts those still valid afterwards.
  Outcome Run(const std::string& sql, std::vector<int32_t> answers,
              void (*executor)(SqlCompileCtx*, int32_t), int32_t* cache_left = nullptr) {
    g_calls.clear();
    // Answers are set before the statement runs because Answer reads them by call index.
    g_answers = std::move(answers);
    return OnDefinition(sql, [&](SqlCompileCtx* ctx, int32_t top) {
      ctx->schema_flag = 1;
      // Marking every entry valid first means a count of 0 afterwards can only come from the
      // executor emptying them.
      for (int32_t& valid : ctx->catalog.cache_valid) valid = 1;
      // The count is taken in a destructor, at the end of the lambda's scope, so it also happens
      // when the executor leaves by stack unwinding.
      struct Count {
        SqlCompileCtx* ctx;
        int32_t* out;
        ~Count() {
          // A null out means the caller did not ask for the count.
          if (out == nullptr) return;
          *out = 0;
          for (int32_t valid : ctx->catalog.cache_valid) *out += valid;
        }
      } count{ctx, cache_left};
      executor(ctx, top);
    });
  }
};

TEST_F(UtilityStatementsTest, BackupTransactionStatementsCallTheirUtilityAndReportOnlyFailures) {
  struct Case {
    const char* sql;
    Call call;
  } cases[] = {
      {"START BACKUP", {"DSBkpOp1", 0, ""}},
      {"COMMIT BACKUP", {"DSBkpOp3", 0, ""}},
      {"ROLLBACK BACKUP", {"DSBkpOp3", 1, ""}},
      {"COMMIT BACKUP FOR EXPORT", {"DSBkpOp3", -1, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // A positive status is no error: nothing is reported.
    for (const int32_t positive : {1, 7}) {
      const Outcome run = Run(c.sql, {positive}, ExecuteBackup);
      // Exactly one call per statement; only the mode tells the forms apart, e.g. ROLLBACK BACKUP
      // gives DSBkpOp3 with 1 and FOR EXPORT with -1.
      EXPECT_EQ(g_calls, std::vector<Call>{c.call});
      EXPECT_TRUE(run.conditions.empty()) << run.Texts();
      EXPECT_FALSE(run.left);
    }
    // A negative one ends the compilation with it.
    const Outcome failed = Run(c.sql, {-14020}, ExecuteBackup);
    EXPECT_EQ(g_calls, std::vector<Call>{c.call});
    // Leaving the compilation keeps the utility's status unchanged as the error code.
    EXPECT_TRUE(failed.left);
    EXPECT_EQ(failed.error_code, -14020);
  }
}

TEST_F(UtilityStatementsTest, ABackupNamesItsDatabankAndFilesAndMapsItsStatuses) {
  const std::string exclusive = "CREATE EXCLUSIVE BACKUP IN 'd1.bak' FOR DATABANK D1";
  const Outcome made = Run(exclusive, {0}, ExecuteBackup);
  // Without WITH LOG the third text is empty, hence the trailing "|".
  EXPECT_EQ(g_calls, (std::vector<Call>{{"DSBkpCreate", 0, "D1|d1.bak|"}}));
  EXPECT_TRUE(made.conditions.empty()) << made.Texts();
  Run("CREATE EXCLUSIVE BACKUP IN 'd1.bak' WITH LOG IN 'd1.log' FOR DATABANK D1", {0},
      ExecuteBackup);
  EXPECT_EQ(g_calls, (std::vector<Call>{{"DSBkpCreate", 0, "D1|d1.bak|d1.log"}}));
  Run("CREATE BACKUP IN 'd1.bak' FOR DATABANK D1", {0}, ExecuteBackup);
  // The non-exclusive form goes to a different utility and passes only the databank and the file.
  EXPECT_EQ(g_calls, (std::vector<Call>{{"DSBkpOp4", 0, "D1|d1.bak"}}));
  // Statuses 1 to 5 become fixed user errors, some with the databank as insert; the negative
  // -14018 is reported as itself with the databank and the file. Inserts are a letter, a tab and a
  // value, with \xff between inserts.
  struct Mapped {
    int32_t status, code;
    const char* text;
  } mapped[] = {
      {1, -12523, "J\tD1"}, {2, -12506, ""}, {3, -12601, "J\tD1"},
      {4, -12602, ""},      {5, -12615, ""}, {-14018, -14018, "J\tD1\xffK\td1.bak"},
  };
  for (const Mapped& m : mapped) {
    const Outcome run = Run(exclusive, {m.status}, ExecuteBackup);
    ASSERT_EQ(run.conditions.size(), 1u) << m.status;
    EXPECT_EQ(run.conditions[0].code, m.code);
    EXPECT_EQ(run.conditions[0].text, m.text);
    // Even the negative -14018 here is reported as a condition without leaving the compilation.
    EXPECT_FALSE(run.left);
  }
  // A file outside the home: refused as a databank's file, nothing called.
  for (const char* sql : {"CREATE EXCLUSIVE BACKUP IN '../d1.bak' FOR DATABANK D1",
                          "CREATE EXCLUSIVE BACKUP IN '/tmp/d1.bak' FOR DATABANK D1",
                          "CREATE BACKUP IN 'sub/d1.bak' FOR DATABANK D1",
                          "CREATE EXCLUSIVE BACKUP IN 'd1.bak' WITH LOG IN '..' FOR DATABANK D1",
                          "CREATE EXCLUSIVE BACKUP IN '' FOR DATABANK D1"}) {
    // A parent path, an absolute path, a subdirectory, ".." as a log name and an empty name are
    // each refused before any call.
    const Outcome run = Run(sql, {0}, ExecuteBackup);
    EXPECT_TRUE(g_calls.empty()) << sql;
    EXPECT_EQ(run.Codes(), std::vector<int32_t>{ERR_DATABANK_SYNTAX_ERROR_FILENAME}) << sql;
  }
}

TEST_F(UtilityStatementsTest, ARestoreConvertsItsTimesBeforeItCallsTheUtility) {
  const std::string head = "ALTER DATABANK D1 RESTORE ";
  const Outcome plain = Run(head + "USING 'd1.bak'", {0}, ExecuteRestore);
  // With no BETWEEN both time texts are empty.
  EXPECT_EQ(g_calls, (std::vector<Call>{{"DSBkpOp6", 0, "D1|d1.bak||"}}));
  EXPECT_TRUE(plain.conditions.empty()) << plain.Texts();
  Run(head + "BETWEEN TIMESTAMP '2024-02-29 10:11:12.50' AND CURRENT_TIMESTAMP USING 'd1.bak'", {0},
      ExecuteRestore);
  // CURRENT_TIMESTAMP as the upper bound passes an empty second time; the lower time keeps its
  // fraction as written.
  EXPECT_EQ(g_calls, (std::vector<Call>{{"DSBkpOp6", 0, "D1|d1.bak|2024-02-29 10:11:12.50|"}}));
  Run(head +
          "BETWEEN TIMESTAMP '2024-02-29 10:11:12' AND TIMESTAMP '2024-03-01 00:00:00' USING "
          "'d1.bak'",
      {0}, ExecuteRestore);
  EXPECT_EQ(
      g_calls,
      (std::vector<Call>{{"DSBkpOp6", 0, "D1|d1.bak|2024-02-29 10:11:12|2024-03-01 00:00:00"}}));
  // From the log: no backup file, over a range of time or the whole log.
  Run(head + "BETWEEN TIMESTAMP '2024-02-29 10:11:12' AND TIMESTAMP '2024-03-01 00:00:00'", {0},
      ExecuteRestore);
  // Without USING the file text is empty, so the times alone ask for a restore from the log.
  EXPECT_EQ(g_calls,
            (std::vector<Call>{{"DSBkpOp6", 0, "D1||2024-02-29 10:11:12|2024-03-01 00:00:00"}}));
  const Outcome whole = Run("ALTER DATABANK D1 RESTORE", {0}, ExecuteRestore);
  EXPECT_EQ(g_calls, (std::vector<Call>{{"DSBkpOp6", 0, "D1|||"}}));
  EXPECT_TRUE(whole.conditions.empty()) << whole.Texts();
  // Times that do not convert: -12280, no call.
  for (const char* times : {"BETWEEN TIMESTAMP '2024-02-29 10:11:12' AND TIMESTAMP 'soon'",
                            "BETWEEN TIMESTAMP '2023-02-29 10:00:00' AND CURRENT_TIMESTAMP",
                            "BETWEEN TIMESTAMP '' AND CURRENT_TIMESTAMP",
                            "BETWEEN TIMESTAMP '2024-01-01 25:00:00' AND TIMESTAMP "
                            "'2024-01-02 00:00:00'"}) {
    // Each bad time is tried with and without a file. The cases are a word for a time, 29 February
    // of 2023 (not a leap year), an empty literal and hour 25.
    for (const char* file : {" USING 'd1.bak'", ""}) {
      const Outcome run = Run(head + times + file, {0}, ExecuteRestore);
      EXPECT_TRUE(g_calls.empty()) << times << file;
      EXPECT_EQ(run.Codes(), std::vector<int32_t>{ERR_INVALID_DATETIME_LITERAL}) << times << file;
      // A time that does not convert is reported without leaving the compilation.
      EXPECT_FALSE(run.left) << times << file;
    }
  }
  // The restore maps statuses 1 and 2 to the same codes as the backup does.
  for (const auto& [status, code] : {std::pair{1, -12523}, std::pair{2, -12506}}) {
    const Outcome run = Run(head + "USING 'd1.bak'", {status}, ExecuteRestore);
    EXPECT_EQ(run.Codes(), std::vector<int32_t>{code});
  }
  const Outcome outside = Run(head + "USING '../d1.bak'", {0}, ExecuteRestore);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(outside.Codes(), std::vector<int32_t>{ERR_DATABANK_SYNTAX_ERROR_FILENAME});
  const Outcome failed = Run(head + "USING 'd1.bak'", {-16140}, ExecuteRestore);
  EXPECT_TRUE(failed.left);
  EXPECT_EQ(failed.error_code, -16140);
  // The databank kernel's refusals name the databank and the file their
  // messages' inserts ask for.
  for (int32_t status : {-16141, -16142, -16144, -16172, -16199}) {
    const Outcome run = Run(head + "USING 'd1.bak'", {status}, ExecuteRestore);
    ASSERT_EQ(run.conditions.size(), 1u) << status;
    EXPECT_EQ(run.conditions[0].code, status);
    // Each of these kernel statuses keeps its own code and gains the databank and file inserts.
    EXPECT_EQ(run.conditions[0].text, "J\tD1\xffK\td1.bak") << status;
    EXPECT_FALSE(run.left) << status;
  }
}

TEST_F(UtilityStatementsTest, TheListFormCallsItsUtilityForEachDatabankAndStopsAtAFailure) {
  const std::string sql = "SET SHADOW S1, S2, S3 OFFLINE";
  const Outcome done = Run(sql, {}, ExecuteDatabankMode);
  // The list form brackets its per-databank calls: mode 3 first, then mode 4 with each name in
  // order, then mode 5.
  EXPECT_EQ(g_calls, (std::vector<Call>{{"DSBkpOp9", 3, ""},
                                        {"DSBkpOp9", 4, "S1"},
                                        {"DSBkpOp9", 4, "S2"},
                                        {"DSBkpOp9", 4, "S3"},
                                        {"DSBkpOp9", 5, ""}}));
  EXPECT_TRUE(done.conditions.empty()) << done.Texts();
  // The third call, for S2, answers 1, so S3 and the closing mode-5 call never happen, and the
  // error names S2.
  const Outcome second = Run(sql, {0, 0, 1}, ExecuteDatabankMode);
  EXPECT_EQ(g_calls,
            (std::vector<Call>{{"DSBkpOp9", 3, ""}, {"DSBkpOp9", 4, "S1"}, {"DSBkpOp9", 4, "S2"}}));
  ASSERT_EQ(second.conditions.size(), 1u);
  EXPECT_EQ(second.conditions[0].code, -12563);
  EXPECT_EQ(second.conditions[0].text, "J\tS2");
  // Indexed by the status of the second call; e.g. status 3 gives -12609 and 7 gives -12613. Index
  // 0 is never used by the loop.
  const int32_t list_codes[] = {0, -12563, -12506, -12609, -12610, -12611, -12612, -12613};
  for (int32_t status = 3; status <= 7; ++status) {
    const Outcome run = Run("SET SHADOW S1 ONLINE RESET LOG", {0, status}, ExecuteDatabankMode);
    EXPECT_EQ(run.Codes(), std::vector<int32_t>{list_codes[status]});
    // ONLINE RESET LOG for a single shadow opens with mode 2 rather than the list's 3.
    EXPECT_EQ(g_calls.front(), (Call{"DSBkpOp9", 2, ""}));
  }
}

TEST_F(UtilityStatementsTest, TheDatabankAndDatabaseFormsMapTheirStatuses) {
  const Outcome one = Run("SET DATABANK D1 ONLINE PRESERVE LOG", {}, ExecuteDatabankMode);
  // A single databank goes to DSBkpOp8, here with mode 1 for ONLINE PRESERVE LOG.
  EXPECT_EQ(g_calls, (std::vector<Call>{{"DSBkpOp8", 1, "D1"}}));
  EXPECT_TRUE(one.conditions.empty()) << one.Texts();
  const int32_t named[] = {0, -12523, -12506, -12606, -12607, -12608, -12617};
  for (int32_t status = 1; status <= 6; ++status) {
    const Outcome run = Run("SET DATABANK D1 OFFLINE", {status}, ExecuteDatabankMode);
    ASSERT_EQ(run.Codes(), std::vector<int32_t>{named[status]});
    // Only status 2 (-12506) carries no databank insert.
    EXPECT_EQ(run.conditions[0].text, status == 2 ? "" : "J\tD1");
  }
  Run("SET DATABASE OFFLINE", {}, ExecuteDatabankMode);
  EXPECT_EQ(g_calls, (std::vector<Call>{{"DSBkpOp7", 3, ""}}));
  // Indexed by status from 2 on; status 1 is left to the unmapped case below.
  const int32_t database[] = {0, 0, -12506, -12603, -12604, -12605, -12616};
  for (int32_t status = 2; status <= 6; ++status) {
    const Outcome run = Run("SET DATABASE ONLINE RESET LOG", {status}, ExecuteDatabankMode);
    EXPECT_EQ(run.Codes(), std::vector<int32_t>{database[status]});
  }
  // An unmapped status is an internal one; a negative one ends the work.
  EXPECT_EQ(Run("SET DATABASE OFFLINE", {1}, ExecuteDatabankMode).Codes().size(), 1u);
  const Outcome failed = Run("SET DATABANK D1 OFFLINE", {-16001}, ExecuteDatabankMode);
  EXPECT_TRUE(failed.left);
  EXPECT_EQ(failed.error_code, -16001);
}

TEST_F(UtilityStatementsTest, EveryStatisticsCallEmptiesTheCachedColumnsFailingOrNot) {
  int32_t left = -1;
  const Outcome all = Run("UPDATE STATISTICS", {}, ExecuteStatistics, &left);
  // Without names, one call passes empty schema and table.
  EXPECT_EQ(g_calls, (std::vector<Call>{{"DSTabStat", 0, "|"}}));
  EXPECT_EQ(g_key_pass, 2);
  EXPECT_TRUE(all.conditions.empty()) << all.Texts();
  EXPECT_EQ(left, 0);
  Run("UPDATE STATISTICS FOR TABLE ADAM.T1, T2 WITH INDEX CHECK", {}, ExecuteStatistics);
  // An unqualified table passes an empty schema; each listed table gets its own call.
  EXPECT_EQ(g_calls, (std::vector<Call>{{"DSTabStat", 0, "ADAM|T1"}, {"DSTabStat", 0, "|T2"}}));
  EXPECT_EQ(g_key_pass, 1);
  Run("CHECK STATISTICS FOR IDENT ADAM, EVE WITHOUT INDEX CHECK", {}, ExecuteStatistics);
  // CHECK uses mode 1, and the IDENT form passes only the schema name.
  EXPECT_EQ(g_calls, (std::vector<Call>{{"DSTabStat", 1, "ADAM|"}, {"DSTabStat", 1, "EVE|"}}));
  EXPECT_EQ(g_key_pass, 3);
  // calls counts the utility calls made before the statement stopped, e.g. 2 when the second table
  // fails.
  struct Failing {
    const char* sql;
    std::vector<int32_t> answers;
    std::vector<int32_t> codes;
    const char* text;
    size_t calls;
  } failing[] = {
      {"UPDATE STATISTICS FOR TABLE ADAM.T1, T2", {0, 3}, {-12614}, "A\tT2", 2},
      {"UPDATE STATISTICS FOR TABLE ADAM.T1, T2", {1}, {-12501}, "A\tT1", 1},
      {"UPDATE STATISTICS FOR TABLE ADAM.T1, T2", {ERR_CATALOG_ROW_MISSING}, {-12501}, "A\tT1", 1},
      {"UPDATE STATISTICS FOR TABLE ADAM.T1", {2}, {-12506}, "", 1},
      {"UPDATE STATISTICS FOR IDENT NOONE, ADAM", {1}, {-12564}, "I\tNOONE", 1},
      {"UPDATE STATISTICS", {2}, {-12506}, "", 1},
  };
  for (const Failing& f : failing) {
    SCOPED_TRACE(f.sql);
    // Reset before each run so a 0 left over from an earlier run cannot pass for this one.
    left = -1;
    const Outcome run = Run(f.sql, f.answers, ExecuteStatistics, &left);
    EXPECT_EQ(run.Codes(), f.codes);
    if (!run.conditions.empty()) {
      EXPECT_EQ(run.conditions[0].text, f.text);
    }
    EXPECT_EQ(g_calls.size(), f.calls);
    // The cache is emptied on every failing row as well.
    EXPECT_EQ(left, 0);
  }
  // A failure of the kernel leaves the compilation, the cache emptied.
  left = -1;
  const Outcome failed = Run("UPDATE STATISTICS", {-19040}, ExecuteStatistics, &left);
  EXPECT_TRUE(failed.left);
  EXPECT_EQ(failed.error_code, -19040);
  // Even when the compilation is left, the count taken on unwinding shows the cache emptied.
  EXPECT_EQ(left, 0);
}

}  // namespace
