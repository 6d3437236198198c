// PostgreSQL 15 as an outside reference (postgres_reference.h).
#include "tests/system/postgres_reference.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#if HB_WITH_LIBPQ
#include <libpq-fe.h>
#endif

namespace {

const char kPgBin[] = "/usr/lib/postgresql/15/bin";

// `command` through the shell, ended after `seconds`: its exit status,
// -1 when it did not end by itself.
int RunBounded(const std::string& command, int seconds) {
  // The `timeout` command sends a stop signal once `seconds` have passed and kills the command 5
  // seconds after that, so neither initdb nor pg_ctl can hang the test.
  const std::string bounded = "timeout -k 5 " + std::to_string(seconds) + " " + command;
  const int status = std::system(bounded.c_str());
  // `std::system` returns a wait status; -1 comes only when the shell did not exit normally, and
  // otherwise the shell's own exit code is passed through.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `command` as the user postgres when this runs as root.
std::string AsPostgres(const std::string& command) {
  // The PostgreSQL server refuses to run as root, so a root test runs every cluster command as
  // postgres.
  return getuid() == 0 ? "runuser -u postgres -- " + command : command;
}

#if HB_WITH_LIBPQ
// PostgreSQL's type numbers of the values written differently.
enum PostgresType : Oid {
  kPgInt8 = 20,
  kPgInt2 = 21,
  kPgInt4 = 23,
  kPgFloat4 = 700,
  kPgFloat8 = 701,
  kPgBpchar = 1042,
  kPgVarchar = 1043,
  kPgText = 25,
  kPgTimestamp = 1114,
  kPgNumeric = 1700
};

// Turns one field into the text that `SqliteReference` would write for it, so the two references
// compare by the same rules. NULL is checked first because `PQgetvalue` gives an empty string for
// it.
std::string WrittenValue(const PGresult* r, int row, int column) {
  if (PQgetisnull(r, row, column)) return "NULL";
  std::string t = PQgetvalue(r, row, column);
  switch (PQftype(r, column)) {
    case kPgInt2:
    case kPgInt4:
    case kPgInt8:
      return t;
    case kPgNumeric:
      return SqliteReference::ComparedNumber(t);
    case kPgFloat4:
    case kPgFloat8:
      // Floats go through `strtod` so that `ComparedReal` formats them exactly as it formats
      // SQLite's reals.
      return SqliteReference::ComparedReal(std::strtod(t.c_str(), nullptr));
    case kPgTimestamp: {
      // "2000-01-01 08:30:00[.5]": harbound writes six fraction digits.
      const size_t point = t.find('.');
      if (point == std::string::npos) return t + ".000000";
      // Pads the fraction to six digits, and a stamp with no fraction got ".000000" just above.
      // Example: "2000-01-01 08:30:00.5" has its point at 19 and a length of 21, so there is 1
      // fraction digit and 5 zeros are added.
      return t + std::string(6 - std::min<size_t>(6, t.size() - point - 1), '0');
    }
    case kPgBpchar:
    case kPgVarchar:
    case kPgText:
    // Dropping trailing blanks makes a padded bpchar equal to its unpadded value. Dates and all
    // other types also come here unchanged apart from that trim.
    default:
      while (!t.empty() && t.back() == ' ') t.pop_back();
      return t;
  }
}
#endif

}  // namespace

PostgresReference::PostgresReference() {
#if !HB_WITH_LIBPQ
  unavailable_ = "built without libpq (apt-get install libpq-dev, then configure again)";
#else
  // initdb missing or not executable is taken to mean PostgreSQL 15 is not installed.
  if (access((std::string(kPgBin) + "/initdb").c_str(), X_OK) != 0) {
    unavailable_ = "PostgreSQL 15 is not installed (apt-get install postgresql-15)";
    return;
  }
  char tmpl[] = "/tmp/hb_pg_reference_XXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    unavailable_ = "no temporary directory";
    return;
  }
  // `dir_` is kept from here on so the destructor removes the directory even when a later step
  // fails.
  dir_ = tmpl;
  // mkdtemp creates the directory for root alone, so the postgres account needs to own it before
  // initdb can write there.
  if (getuid() == 0 && RunBounded("chown postgres " + dir_, 10) != 0) {
    unavailable_ = "chown postgres " + dir_ + " failed (no user postgres?)";
    return;
  }
  const std::string data = dir_ + "/data";
  // C.UTF-8: characters compare by their bytes, as harbound's do.
  if (RunBounded(AsPostgres(std::string(kPgBin) + "/initdb -D " + data +
                            " -A trust -U pg -E UTF8 --locale=C.UTF-8 >" + dir_ +
                            "/initdb.out 2>&1"),
                 120) != 0) {
    unavailable_ = "initdb failed (see " + dir_ + "/initdb.out)";
    return;
  }
  // No TCP/IP at all: the socket in the directory alone. A reference
  // needs no durability.
  started_ = true;
  // `started_` is set before this call so the destructor still stops a server that came up late or
  // whose start timed out.
  if (RunBounded(AsPostgres(std::string(kPgBin) + "/pg_ctl -D " + data + " -w -t 60 -l " + dir_ +
                            "/log -o \"-k " + dir_ +
                            " -c listen_addresses='' -c fsync=off\" start >/dev/null 2>&1"),
                 90) != 0) {
    unavailable_ = "pg_ctl start failed (see " + dir_ + "/log)";
    return;
  }
  // A host that is a directory makes libpq use the Unix socket in it. `statement_timeout` is in
  // milliseconds and limits each statement to 30 s.
  const std::string conninfo = "host=" + dir_ +
                               " user=pg dbname=postgres connect_timeout=10"
                               " options='-c statement_timeout=30000'";
  connection_ = PQconnectdb(conninfo.c_str());
  // `connection_` stays set even on failure, because libpq wants `PQfinish` called either way.
  if (PQstatus(connection_) != CONNECTION_OK)
    unavailable_ = std::string("no connection: ") + PQerrorMessage(connection_);
#endif
}

PostgresReference::~PostgresReference() {
#if HB_WITH_LIBPQ
  if (connection_ != nullptr) PQfinish(connection_);
#endif
  // An immediate stop skips the shutdown checkpoint, since the data is removed next.
  if (started_)
    RunBounded(AsPostgres(std::string(kPgBin) + "/pg_ctl -D " + dir_ +
                          "/data -m immediate stop >/dev/null 2>&1"),
               60);
  if (!dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

SqlOutcome PostgresReference::Run(const std::string& sql) {
  SqlOutcome out;
#if HB_WITH_LIBPQ
  PGresult* r = PQexec(connection_, sql.c_str());
  // Only a row result fills `rows`. A command's success leaves the outcome empty, and any other
  // status becomes an error.
  if (PQresultStatus(r) == PGRES_TUPLES_OK) {
    for (int row = 0; row < PQntuples(r); ++row) {
      std::vector<std::string> values;
      for (int column = 0; column < PQnfields(r); ++column)
        values.push_back(WrittenValue(r, row, column));
      out.rows.push_back(std::move(values));
    }
  } else if (PQresultStatus(r) != PGRES_COMMAND_OK) {
    const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    // The first two characters of SQLSTATE are its class: "42501" gives "42".
    out.state_class = state != nullptr ? std::string(state, 2) : "?";
    out.error = std::string(state != nullptr ? state : "?") + " " + PQerrorMessage(connection_);
    while (!out.error.empty() && out.error.back() == '\n') out.error.pop_back();
  }
  PQclear(r);
#else
  out.state_class = "?";
  out.error = unavailable_;
#endif
  return out;
}

std::string PostgresReference::Exec(const std::string& sql) {
  const SqlOutcome o = Run(sql);
  // An empty `state_class` means success, because every failure, including one with no libpq, sets
  // it.
  return o.state_class.empty() ? "" : o.error;
}
