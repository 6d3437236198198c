// The utility statements over a real socket against the started database:
// the statistics statement's refusals of an unknown table, an unknown ident
// and a user without the privilege, and the figures it stores, read back
// against the test's own counts; the statements of a
// backup transaction; a backup written into the home and one whose file
// lies outside it refused; a restore whose time does not convert refused
// before anything is done, and one from the log of a databank in use
// refused by the copy-back, the databank's rows as they were; a databank
// backed up, changed, taken offline, its file replaced and restored from
// the log (whole, or up to a time) against a model of its rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/status.h"
#include "du/record_access_words.h"
#include "kernel/system_block.h"
#include "server/testing/client_fixture.h"
#include "server/testing/log_watch.h"
#include "server/testing/loopback_admin.h"

namespace {

using client::Statement;
using client::Value;

// The started database is shared by the whole test program, which may hold
// at most 16 databanks open at once: each test drops the databanks it
// makes.
class UtilitySqlTest : public LoopbackAdminTest {
 protected:
  // The rows of `sql` as text, the transaction then committed.
  ClientTextRows Rows(const std::string& sql) {
    Statement q(&session());
    EXPECT_EQ(q.Prepare(sql), 0) << sql;
    std::vector<std::vector<Value>> rows;
    const int32_t got = q.FetchAll(16, &rows);
    EXPECT_TRUE(got == 0 || got == ERR_NO_DATA) << sql << ": " << got;
    EXPECT_EQ(session().Commit(), 0);
    return AsText(rows);
  }
  void Ok(const std::string& sql) {
    ASSERT_EQ(Run(session(), sql), 0) << sql;
    ASSERT_EQ(session().Commit(), 0) << sql;
  }
};

TEST_F(UtilitySqlTest, StatisticsStatementsRefuseUnknownNamesAndUsersWithoutThePrivilege) {
  // A plain user does not hold the STATISTICS privilege; an ident granted
  // it is told of unknown tables and idents.
  ClientConnection plain = LoggedIn();
  EXPECT_EQ(Run(*plain.session, "UPDATE STATISTICS"), -12506);
  EXPECT_EQ(plain.session->Rollback(), 0);
  Ok("CREATE IDENT US_STATS AS USER IDENTIFIED 'us_stats_pw'");
  Ok("GRANT STATISTICS TO US_STATS");
  ClientConnection stats = LoggedIn("US_STATS", "us_stats_pw");
  const struct {
    const char* sql;
    int32_t status;
  } cases[] = {
      {"UPDATE STATISTICS FOR TABLE SYSADM.US_NO_SUCH", -12501},
      {"UPDATE STATISTICS FOR TABLE US_NO_SCHEMA.T", -12501},
      {"UPDATE STATISTICS FOR IDENT US_NOBODY", -12564},
      {"CHECK STATISTICS FOR IDENT US_NOBODY, SYSADM", -12564},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(*stats.session, c.sql), c.status) << c.sql;
    ASSERT_EQ(stats.session->Rollback(), 0);
  }
}

TEST_F(UtilitySqlTest, BackupTransactionsBackupsAndRestoresThroughSql) {
  const std::string home = TheStartedDatabase().home;
  Ok("CREATE DATABANK US_BANK IN 'us_bank.dbf'");
  Ok("CREATE TABLE SYSADM.US_ROWS (K INT PRIMARY KEY, V CHAR(8)) IN US_BANK");
  std::map<int32_t, std::string> model;
  for (int32_t k = 1; k <= 20; ++k) {
    model[k] = "v" + std::to_string(k);
    ASSERT_EQ(Run(session(), "INSERT INTO SYSADM.US_ROWS VALUES (" + std::to_string(k) + ", '" +
                                 model[k] + "')"),
              0);
  }
  ASSERT_EQ(session().Commit(), 0);
  auto rows = [&] {
    ClientTextRows want;
    for (const auto& [k, v] : model) want.push_back({std::to_string(k), v});
    return want;
  };
  // Completing or abandoning a backup transaction that was never begun is
  // the utility's refusal; begun and abandoned, it ends without an error.
  EXPECT_EQ(Run(session(), "ROLLBACK BACKUP"), -14020);
  EXPECT_EQ(Run(session(), "COMMIT BACKUP"), -14020);
  EXPECT_EQ(Run(session(), "START BACKUP"), 0);
  EXPECT_EQ(Run(session(), "ROLLBACK BACKUP"), 0);
  ASSERT_EQ(session().Rollback(), 0);
  // A backup file outside the home is refused before anything is written.
  for (const char* file : {"../us_out.bak", "/tmp/us_out.bak", "sub/us_out.bak"}) {
    EXPECT_EQ(Run(session(),
                  std::string("CREATE EXCLUSIVE BACKUP IN '") + file + "' FOR DATABANK US_BANK"),
              -16141)
        << file;
    ASSERT_EQ(session().Rollback(), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(home).parent_path() / "us_out.bak"));
  EXPECT_FALSE(std::filesystem::exists("/tmp/us_out.bak"));
  // A backup of the databank, in the home.
  EXPECT_EQ(Run(session(), "CREATE EXCLUSIVE BACKUP IN 'us_bank.bak' FOR DATABANK US_BANK"), 0);
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_TRUE(std::filesystem::exists(home + "/us_bank.bak"));
  EXPECT_EQ(Rows("SELECT K, V FROM SYSADM.US_ROWS ORDER BY K"), rows());
  // A restore whose second time is no time: -12280, nothing done.
  for (const char* times : {"BETWEEN TIMESTAMP '2024-01-01 00:00:00' AND TIMESTAMP 'tomorrow'",
                            "BETWEEN TIMESTAMP '2024-13-01 00:00:00' AND CURRENT_TIMESTAMP"}) {
    for (const char* file : {" USING 'us_bank.bak'", ""}) {
      EXPECT_EQ(Run(session(), std::string("ALTER DATABANK US_BANK RESTORE ") + times + file),
                -12280)
          << times << file;
      ASSERT_EQ(session().Rollback(), 0);
    }
  }
  // A restore from the log names no file: it reaches the copy-back, which
  // refuses a databank the server holds; a file with times is its refusal
  // too. Neither changes a row.
  const struct {
    const char* sql;
    int32_t status;
  } refused[] = {
      {"ALTER DATABANK US_BANK RESTORE", -16172},
      {"ALTER DATABANK US_BANK RESTORE BETWEEN TIMESTAMP '2024-01-01 00:00:00' AND "
       "CURRENT_TIMESTAMP",
       -16172},
      {"ALTER DATABANK US_BANK RESTORE BETWEEN TIMESTAMP '2024-01-01 00:00:00' AND "
       "CURRENT_TIMESTAMP USING 'us_bank.bak'",
       -19901},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(Run(session(), r.sql), r.status) << r.sql;
    ASSERT_EQ(session().Rollback(), 0);
  }
  EXPECT_EQ(Rows("SELECT K, V FROM SYSADM.US_ROWS ORDER BY K"), rows());
  model[21] = "after";
  ASSERT_EQ(Run(session(), "INSERT INTO SYSADM.US_ROWS VALUES (21, 'after')"), 0);
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_EQ(Rows("SELECT K, V FROM SYSADM.US_ROWS ORDER BY K"), rows());
  // An unknown databank.
  EXPECT_EQ(Run(session(), "ALTER DATABANK US_NO_BANK RESTORE USING 'us_bank.bak'"), -12523);
  ASSERT_EQ(session().Rollback(), 0);
  EXPECT_EQ(Run(session(), "CREATE EXCLUSIVE BACKUP IN 'x.bak' FOR DATABANK US_NO_BANK"), -12523);
  ASSERT_EQ(session().Rollback(), 0);
  Ok("DROP DATABANK US_BANK CASCADE");
}

// Whether this process holds `path` open (the databank kernel's file).
bool HeldOpen(const std::string& path) {
  std::error_code error;
  const std::filesystem::path want = std::filesystem::weakly_canonical(path, error);
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code link_error;
    const std::filesystem::path target = std::filesystem::read_symlink(fd.path(), link_error);
    if (!link_error && target == want) return true;
  }
  return false;
}

// A logged databank's table filled through SQL, backed up, changed
// (inserts, updates, deletes, a column added with a default and filled:
// before, the roll-forward of its rewrite failed, -16186), taken offline
// (its file let go by the server: before, the server's own hold refused
// the offline, -12617), its
// file replaced by the backup and restored from the log, brought online:
// every row is the model's, and takes changes again. A second backup,
// changes, and a restore of the log up to a time between them give the
// rows the model had at that time.
TEST_F(UtilitySqlTest, ABackupChangedAndRestoredGivesTheModelsRows) {
  const std::string home = TheStartedDatabase().home;
  const std::string file = home + "/us_model.dbf";
  Ok("CREATE DATABANK US_MODEL IN 'us_model.dbf' (LOG)");
  Ok("CREATE TABLE SYSADM.US_MODEL_ROWS (K INT PRIMARY KEY, V CHAR(10), N INT) IN US_MODEL");
  Ok("CREATE TABLE SYSADM.US_CLOCK (K INT)");
  Ok("INSERT INTO SYSADM.US_CLOCK VALUES (1)");
  // K -> the other columns as the client reads them.
  std::map<int32_t, std::vector<std::string>> model;
  bool widened = false;  // the column W added
  auto rows = [&] {
    ClientTextRows want;
    for (const auto& [k, r] : model) {
      want.push_back({std::to_string(k)});
      want.back().insert(want.back().end(), r.begin(), r.end());
    }
    return want;
  };
  auto read = [&] {
    return Rows(std::string("SELECT K, V, N") + (widened ? ", W" : "") +
                " FROM SYSADM.US_MODEL_ROWS ORDER BY K");
  };
  std::mt19937 random(5501);
  // `count` random changes in transactions of a few each.
  auto change = [&](int32_t count) {
    for (int32_t c = 0; c < count; ++c) {
      const int32_t k = static_cast<int32_t>(random() % 80) + 1;
      const int32_t n = static_cast<int32_t>(random() % 1000);
      const std::string v = "v" + std::to_string(random() % 100000);
      std::string sql;
      if (model.count(k) && random() % 3 == 0) {
        sql = "DELETE FROM SYSADM.US_MODEL_ROWS WHERE K = " + std::to_string(k);
        model.erase(k);
      } else if (model.count(k)) {
        sql = "UPDATE SYSADM.US_MODEL_ROWS SET V = '" + v + "', N = " + std::to_string(n) +
              (widened ? ", W = " + std::to_string(n + 1) : "") + " WHERE K = " + std::to_string(k);
        model[k] = {v, std::to_string(n)};
        if (widened) model[k].push_back(std::to_string(n + 1));
      } else {
        sql = "INSERT INTO SYSADM.US_MODEL_ROWS (K, V, N) VALUES (" + std::to_string(k) + ", '" +
              v + "', " + std::to_string(n) + ")";
        model[k] = {v, std::to_string(n)};
        if (widened) model[k].push_back("7");
      }
      ASSERT_EQ(Run(session(), sql), 0) << sql;
      if (c % 4 == 3 || c + 1 == count) {
        ASSERT_EQ(session().Commit(), 0);
      }
    }
  };
  // The server's clock now, as a TIMESTAMP literal.
  auto now = [&] {
    const ClientTextRows t = Rows("SELECT CURRENT_TIMESTAMP FROM SYSADM.US_CLOCK");
    return t.size() == 1 ? "TIMESTAMP '" + t[0][0] + "'" : std::string("none");
  };
  auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(40)); };
  // Offline (the file let go), the file replaced by `backup`, restored with
  // `restore`, online again.
  auto restore = [&](const std::string& backup, const std::string& how) {
    Ok("SET DATABANK US_MODEL OFFLINE");
    EXPECT_FALSE(HeldOpen(file)) << "the server still holds the offline databank's file";
    std::filesystem::copy_file(home + "/" + backup, file,
                               std::filesystem::copy_options::overwrite_existing);
    Ok("ALTER DATABANK US_MODEL RESTORE" + how);
    Ok("SET DATABANK US_MODEL ONLINE PRESERVE LOG");
  };

  ASSERT_NO_FATAL_FAILURE(change(40));
  ASSERT_EQ(read(), rows());
  Ok("CREATE EXCLUSIVE BACKUP IN 'us_model.bak' FOR DATABANK US_MODEL");
  ASSERT_NO_FATAL_FAILURE(change(30));
  Ok("ALTER TABLE SYSADM.US_MODEL_ROWS ADD W INT DEFAULT 7");
  widened = true;
  for (auto& [k, r] : model) r.push_back("7");
  ASSERT_NO_FATAL_FAILURE(change(30));
  ASSERT_EQ(read(), rows());
  ASSERT_NO_FATAL_FAILURE(restore("us_model.bak", ""));
  EXPECT_EQ(read(), rows()) << "restored from the whole log";
  ASSERT_NO_FATAL_FAILURE(change(10));
  EXPECT_EQ(read(), rows()) << "changed after the restore";

  Ok("CREATE EXCLUSIVE BACKUP IN 'us_model2.bak' FOR DATABANK US_MODEL");
  settle();
  const std::string from = now();
  settle();
  ASSERT_NO_FATAL_FAILURE(change(30));
  const auto at_mark = model;
  settle();
  const std::string to = now();
  settle();
  ASSERT_NO_FATAL_FAILURE(change(30));
  ASSERT_EQ(read(), rows());
  ASSERT_NE(model, at_mark);
  ASSERT_NO_FATAL_FAILURE(restore("us_model2.bak", " BETWEEN " + from + " AND " + to));
  model = at_mark;
  EXPECT_EQ(read(), rows()) << "restored from the log between " << from << " and " << to;
  ASSERT_NO_FATAL_FAILURE(change(10));
  EXPECT_EQ(read(), rows()) << "changed after the restore";
  Ok("DROP DATABANK US_MODEL CASCADE");
}

// Bad input to the utility statements, each refused with the system's
// code and nothing changed: an unknown databank taken offline or online; a
// databank online brought online; a backup whose file is a directory of
// the home (-16143, the file not writable); a databank taken offline twice,
// and its table read while offline (-18233).
TEST_F(UtilitySqlTest, BadDatabanksFilesAndLoadsAreRefusedWithNothingChanged) {
  const std::string home = TheStartedDatabase().home;
  Ok("CREATE DATABANK US_PROBE IN 'us_probe.dbf' (LOG)");
  Ok("CREATE TABLE SYSADM.US_PROBE_ROWS (K INT PRIMARY KEY, V CHAR(4)) IN US_PROBE");
  Ok("INSERT INTO SYSADM.US_PROBE_ROWS VALUES (1, 'one')");
  const ClientTextRows before = {{"1", "one"}};
  auto rows = [&] { return Rows("SELECT K, V FROM SYSADM.US_PROBE_ROWS ORDER BY K"); };
  std::filesystem::create_directory(home + "/us_probe_dir.bak");
  const struct {
    const char* sql;
    int32_t status;
  } refused[] = {
      {"SET DATABANK US_NO_BANK OFFLINE", -12523},
      {"SET DATABANK US_NO_BANK ONLINE PRESERVE LOG", -12523},
      {"SET DATABANK US_PROBE ONLINE PRESERVE LOG", -12607},
      {"CREATE EXCLUSIVE BACKUP IN 'us_probe_dir.bak' FOR DATABANK US_PROBE", -16143},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(Run(session(), r.sql), r.status) << r.sql;
    ASSERT_EQ(session().Rollback(), 0);
    EXPECT_EQ(rows(), before) << r.sql;
  }
  EXPECT_TRUE(std::filesystem::is_directory(home + "/us_probe_dir.bak"));
  Ok("SET DATABANK US_PROBE OFFLINE");
  EXPECT_EQ(Run(session(), "SET DATABANK US_PROBE OFFLINE"), -12606);
  ASSERT_EQ(session().Rollback(), 0);
  EXPECT_EQ(Run(session(), "SELECT K FROM SYSADM.US_PROBE_ROWS"), -18233);
  ASSERT_EQ(session().Rollback(), 0);
  Ok("SET DATABANK US_PROBE ONLINE PRESERVE LOG");
  EXPECT_EQ(rows(), before);
  Ok("DROP DATABANK US_PROBE CASCADE");
}

// A restore from a file that is no backup of the databank (bytes of no
// databank, a backup cut short, another databank's backup, no file at
// all) is refused, and the databank brought online again has its rows.
TEST_F(UtilitySqlTest, ARestoreFromADamagedOrForeignFileChangesNothing) {
  const std::string home = TheStartedDatabase().home;
  Ok("CREATE DATABANK US_DMG IN 'us_dmg.dbf' (LOG)");
  Ok("CREATE TABLE SYSADM.US_DMG_ROWS (K INT PRIMARY KEY, V CHAR(4)) IN US_DMG");
  Ok("CREATE DATABANK US_ALIEN IN 'us_alien.dbf' (LOG)");
  Ok("CREATE TABLE SYSADM.US_ALIEN_ROWS (K INT PRIMARY KEY) IN US_ALIEN");
  for (int32_t k = 1; k <= 30; ++k)
    ASSERT_EQ(Run(session(), "INSERT INTO SYSADM.US_DMG_ROWS VALUES (" + std::to_string(k) +
                                 ", 'd" + std::to_string(k) + "')"),
              0);
  ASSERT_EQ(Run(session(), "INSERT INTO SYSADM.US_ALIEN_ROWS VALUES (7)"), 0);
  ASSERT_EQ(session().Commit(), 0);
  const ClientTextRows before = Rows("SELECT K, V FROM SYSADM.US_DMG_ROWS ORDER BY K");
  ASSERT_EQ(before.size(), 30u);
  Ok("CREATE EXCLUSIVE BACKUP IN 'us_dmg.bak' FOR DATABANK US_DMG");
  Ok("CREATE EXCLUSIVE BACKUP IN 'us_alien.bak' FOR DATABANK US_ALIEN");
  {
    std::ofstream noise(home + "/us_noise.bak", std::ios::binary);
    std::mt19937 random(5533);
    for (int32_t k = 0; k < 96 * 1024; ++k) noise.put(static_cast<char>(random()));
  }
  const auto whole = std::filesystem::file_size(home + "/us_dmg.bak");
  std::filesystem::copy_file(home + "/us_dmg.bak", home + "/us_cut.bak");
  std::filesystem::resize_file(home + "/us_cut.bak", whole / 2);
  Ok("SET DATABANK US_DMG OFFLINE");
  for (const char* file : {"us_noise.bak", "us_cut.bak", "us_alien.bak", "us_none.bak"}) {
    const int32_t status =
        Run(session(), std::string("ALTER DATABANK US_DMG RESTORE USING '") + file + "'");
    EXPECT_LT(status, 0) << file;
    ASSERT_EQ(session().Rollback(), 0);
  }
  Ok("SET DATABANK US_DMG ONLINE PRESERVE LOG");
  EXPECT_EQ(Rows("SELECT K, V FROM SYSADM.US_DMG_ROWS ORDER BY K"), before);
  Ok("INSERT INTO SYSADM.US_DMG_ROWS VALUES (31, 'd31')");
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM SYSADM.US_DMG_ROWS"), ClientTextRows({{"31"}}));
  EXPECT_EQ(Rows("SELECT K FROM SYSADM.US_ALIEN_ROWS"), ClientTextRows({{"7"}}));
  Ok("DROP DATABANK US_DMG CASCADE");
  Ok("DROP DATABANK US_ALIEN CASCADE");
}

// A databank taken offline and then dropped with its tables: the drop
// goes through, its file goes, and the kernel, which no longer holds the
// databank, is asked to close nothing (the server's log stays empty).
TEST_F(UtilitySqlTest, AnOfflineDatabankIsDroppedWithoutAKernelError) {
  const std::string home = TheStartedDatabase().home;
  Ok("CREATE DATABANK US_GONE IN 'us_gone.dbf' (LOG)");
  Ok("CREATE TABLE SYSADM.US_GONE_ROWS (K INT PRIMARY KEY) IN US_GONE");
  Ok("INSERT INTO SYSADM.US_GONE_ROWS VALUES (1)");
  Ok("SET DATABANK US_GONE OFFLINE");
  LogWatch watch;
  Ok("DROP DATABANK US_GONE CASCADE");
  EXPECT_EQ(watch.Lines(), "");
  EXPECT_FALSE(std::filesystem::exists(home + "/us_gone.dbf"));
  EXPECT_TRUE(Rows("SELECT DATABANK_ID FROM SYSTEM.DATABANKS WHERE DATABANK_NAME = 'US_GONE'")
                  .empty());
  const int32_t unknown = Run(session(), "SELECT K FROM SYSADM.US_NEVER_THERE");
  ASSERT_EQ(session().Rollback(), 0);
  EXPECT_LT(unknown, 0);
  EXPECT_EQ(Run(session(), "SELECT K FROM SYSADM.US_GONE_ROWS"), unknown) << "its table went too";
  ASSERT_EQ(session().Rollback(), 0);
}

TEST_F(UtilitySqlTest, UpdateStatisticsStoresTheFiguresOfEveryTable) {
  // Figures of a table with a primary key and of one without (whose
  // internal key column, listed last, lies in front of its rows), gathered
  // by table, by ident and for the whole database, each after more rows;
  // a view over the table reads on once the walk took its tree.
  Ok("CREATE IDENT US_GATHER AS USER IDENTIFIED 'us_gather_pw'");
  Ok("GRANT STATISTICS TO US_GATHER");
  Ok("CREATE TABLE SYSADM.US_KEYED (K INT PRIMARY KEY, V INT, C CHAR(4))");
  Ok("CREATE TABLE SYSADM.US_UNKEYED (V INT, C CHAR(4))");
  Ok("CREATE VIEW SYSADM.US_SEEN AS SELECT V, C FROM SYSADM.US_UNKEYED WHERE V > 2");
  ClientConnection stats = LoggedIn("US_GATHER", "us_gather_pw");
  struct Row {
    int32_t k;
    std::optional<int32_t> v;
    std::string c;
  };
  std::vector<Row> model;
  auto add_rows = [&](int32_t from, int32_t to) {
    for (int32_t k = from; k < to; ++k) {
      Row r{k, k % 3 == 0 ? std::nullopt : std::optional<int32_t>(k % 7 + k / 20),
            "c" + std::to_string(k % (5 + k / 20))};
      model.push_back(r);
      const std::string v = r.v ? std::to_string(*r.v) : "NULL";
      ASSERT_EQ(Run(session(), "INSERT INTO SYSADM.US_KEYED VALUES (" + std::to_string(k) + ", " +
                                   v + ", '" + r.c + "')"),
                0);
      ASSERT_EQ(Run(session(), "INSERT INTO SYSADM.US_UNKEYED VALUES (" + v + ", '" + r.c + "')"),
                0);
    }
    ASSERT_EQ(session().Commit(), 0);
  };
  // Per column: the row count, the distinct values and the values that
  // are not null, as the test counts them (a column without values
  // stores no figures but the row count).
  using Figures = std::map<std::string, std::vector<std::string>>;
  auto counted = [&](bool keyed) {
    std::set<int32_t> ks, vs;
    std::set<std::string> cs;
    int32_t v_nonnull = 0;
    for (const Row& r : model) {
      ks.insert(r.k);
      cs.insert(r.c);
      if (r.v) {
        vs.insert(*r.v);
        ++v_nonnull;
      }
    }
    const std::string n = std::to_string(model.size());
    Figures want{{"C", {n, std::to_string(cs.size()), n}},
                 {"V", {n, std::to_string(vs.size()), std::to_string(v_nonnull)}}};
    want[keyed ? "K" : "ZAVOR_ROWID"] = {n, n, n};
    return want;
  };
  auto stored = [&](const char* table) {
    Figures got;
    for (const auto& row :
         Rows(std::string("SELECT C.COLUMN_NAME, C.INT_316, C.INT_323, C.INT_330 FROM "
                          "SYSTEM.COLUMNS C, SYSTEM.OBJECTS O WHERE C.TABLE_ID = O.OBJECT_ID "
                          "AND O.OBJECT_SCHEMA = 'SYSADM' AND O.OBJECT_NAME = '") +
              table + "'"))
      got[row[0]] = {row[1], row[2], row[3]};
    return got;
  };
  auto seen = [&] {
    ClientTextRows want;
    for (const Row& r : model)
      if (r.v && *r.v > 2) want.push_back({std::to_string(*r.v), r.c});
    std::sort(want.begin(), want.end());
    return want;
  };
  int32_t rows = 0;
  for (const char* sql : {"UPDATE STATISTICS FOR TABLE SYSADM.US_KEYED, SYSADM.US_UNKEYED",
                          "UPDATE STATISTICS FOR IDENT SYSADM", "UPDATE STATISTICS"}) {
    SCOPED_TRACE(sql);
    ASSERT_NO_FATAL_FAILURE(add_rows(rows, rows + 30));
    rows += 30;
    EXPECT_EQ(Run(*stats.session, sql), 0);
    ASSERT_EQ(stats.session->Commit(), 0);
    EXPECT_EQ(stored("US_KEYED"), counted(true));
    EXPECT_EQ(stored("US_UNKEYED"), counted(false));
    ClientTextRows view = Rows("SELECT V, C FROM SYSADM.US_SEEN");
    std::sort(view.begin(), view.end());
    EXPECT_EQ(view, seen());
  }
  // A view has no figures: the list stops there, after the table before
  // it.
  ASSERT_NO_FATAL_FAILURE(add_rows(rows, rows + 5));
  EXPECT_EQ(Run(*stats.session, "UPDATE STATISTICS FOR TABLE SYSADM.US_KEYED, SYSADM.US_SEEN"),
            -12614);
  ASSERT_EQ(stats.session->Rollback(), 0);
  EXPECT_EQ(stored("US_KEYED"), counted(true));
}

// The statistics' key pass completes an index marked dirty from the
// table's rows and marks it built in the dictionary: the index is no
// longer dirty, the table's key row holds "YES" in its flag, and every
// row is still found through the index. (The pass had answered -14011,
// its batch begun inside the statement's open transaction, and without
// that -19040, "DDUpdConstraint" not installed, once it completed the key.)
TEST_F(UtilitySqlTest, TheKeyPassMarksADirtyIndexBuilt) {
  Ok("CREATE TABLE SYSADM.UK_ROWS (K INT PRIMARY KEY, U INT, CONSTRAINT UK_ROWS_U UNIQUE (U))");
  for (int k = 1; k <= 5; ++k)
    Ok("INSERT INTO SYSADM.UK_ROWS VALUES (" + std::to_string(k) + ", " +
       std::to_string(10 * k) + ")");
  const ClientTextRows id =
      Rows("SELECT OBJECT_ID FROM SYSTEM.OBJECTS WHERE OBJECT_SCHEMA = 'SYSADM' AND "
           "OBJECT_NAME = 'UK_ROWS' AND OBJECT_TYPE = 'BASE TABLE'");
  ASSERT_EQ(id.size(), 1u);
  const int32_t table = std::stoi(id[0][0]);
  // Another session's open cursor keeps the table's control block in the
  // hash; the unique key's index control block is marked dirty.
  Ok("GRANT SELECT ON SYSADM.UK_ROWS TO PUBLIC");
  ClientConnection reader = LoggedIn();
  Statement cursor(reader.session.get());
  ASSERT_EQ(cursor.Prepare("SELECT K FROM SYSADM.UK_ROWS"), 0);
  std::vector<std::vector<Value>> first;
  ASSERT_EQ(cursor.Fetch(1, &first), 0);
  const int32_t hash = sqlpool_word(base_, KernelSys(base_) + SYS_TCB_LIST);
  ASSERT_NE(hash, 0);
  int32_t tcb = 0;
  for (int32_t k = 0; k < TCBH_BUCKET_COUNT && tcb == 0; ++k)
    for (int32_t t = sqlpool_word(base_, hash + TCBH_FIRST_BUCKET +
                                             TCBH_BUCKET_WORDS * k + TCBH_BUCKET_HEAD);
         t != 0; t = sqlpool_word(base_, t))
      if (sqlpool_word(base_, t + TCB_TNAME) == table) tcb = t;
  ASSERT_NE(tcb, 0);
  const int32_t icb = sqlpool_word(base_, tcb + TCB_ICB);
  ASSERT_NE(icb, 0);
  sqlpool_word(base_, icb + ICB_DIRTY) = 1;
  Ok("UPDATE STATISTICS FOR TABLE SYSADM.UK_ROWS");
  EXPECT_EQ(sqlpool_word(base_, icb + ICB_DIRTY), 0);
  EXPECT_EQ(Rows("SELECT C.CHAR_89 FROM SYSTEM.TABLE_CONSTRAINTS C WHERE C.TABLE_ID = " +
                 id[0][0] + " AND C.CONSTRAINT_TYPE = 'PRIMARY KEY'"),
            (ClientTextRows{{"YES"}}));
  EXPECT_EQ(Rows("SELECT K FROM SYSADM.UK_ROWS WHERE U = 30"), (ClientTextRows{{"3"}}));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM SYSADM.UK_ROWS WHERE U >= 10"), (ClientTextRows{{"5"}}));
  EXPECT_EQ(cursor.Close(), 0);
  EXPECT_EQ(reader.session->Rollback(), 0);
  Ok("DROP TABLE SYSADM.UK_ROWS");
}

// The utilities' privilege test knows every road a system privilege is
// held by, as the definitions' does: directly, through PUBLIC, or through
// a group the ident is a member of. The administrator holds BACKUP and
// STATISTICS through _SYSTEM_ADM: a backup of a databank another ident
// made and UPDATE STATISTICS were refused -12506, the row test of the
// administrator's own name alone finding nothing. An ident granted them
// as a group's member is served too, a plain user still refused.
TEST_F(UtilitySqlTest, SystemPrivilegesHeldThroughAGroupServeTheUtilities) {
  const std::string home = TheStartedDatabase().home;
  Ok("CREATE TABLE SYSADM.UG_ROWS (K INT PRIMARY KEY)");
  Ok("INSERT INTO SYSADM.UG_ROWS VALUES (1)");
  Ok("UPDATE STATISTICS FOR TABLE SYSADM.UG_ROWS");
  Ok("CREATE IDENT UG_OWNER AS USER IDENTIFIED 'ug_owner_pw'");
  Ok("GRANT DATABANK TO UG_OWNER");
  ClientConnection owner = LoggedIn("UG_OWNER", "ug_owner_pw");
  ASSERT_EQ(Run(*owner.session, "CREATE DATABANK UG_BANK IN 'ug_bank.dbf'"), 0);
  ASSERT_EQ(owner.session->Commit(), 0);
  Ok("CREATE EXCLUSIVE BACKUP IN 'ug_by_admin.bak' FOR DATABANK UG_BANK");
  EXPECT_TRUE(std::filesystem::exists(home + "/ug_by_admin.bak"));

  Ok("CREATE IDENT UG_GROUP AS GROUP");
  Ok("GRANT BACKUP TO UG_GROUP");
  Ok("GRANT STATISTICS TO UG_GROUP");
  Ok("CREATE IDENT UG_MEMBER AS USER IDENTIFIED 'ug_member_pw'");
  Ok("CREATE IDENT UG_PLAIN AS USER IDENTIFIED 'ug_plain_pw'");
  Ok("GRANT MEMBER ON IDENT UG_GROUP TO UG_MEMBER");
  ClientConnection member = LoggedIn("UG_MEMBER", "ug_member_pw");
  ClientConnection plain = LoggedIn("UG_PLAIN", "ug_plain_pw");
  for (const char* sql : {"CREATE EXCLUSIVE BACKUP IN 'ug_by_member.bak' FOR DATABANK UG_BANK",
                          "UPDATE STATISTICS FOR TABLE SYSADM.UG_ROWS"}) {
    EXPECT_EQ(Run(*plain.session, sql), -12506) << sql;
    EXPECT_EQ(plain.session->Rollback(), 0);
    EXPECT_EQ(Run(*member.session, sql), 0) << sql;
    EXPECT_EQ(member.session->Commit(), 0);
  }
  EXPECT_TRUE(std::filesystem::exists(home + "/ug_by_member.bak"));
  ASSERT_EQ(Run(*owner.session, "DROP DATABANK UG_BANK CASCADE"), 0);
  ASSERT_EQ(owner.session->Commit(), 0);
  Ok("DROP TABLE SYSADM.UG_ROWS");
}

}  // namespace
