// hbsql: runs SQL text on a database server over TCP/IP and prints the
// rows of each query as a table.
//
//   hbsql [--host H] [--port P] [--user IDENT]
//         (--password-stdin | --password-file F) [-c SQL] DB
//
// The password is the first line of standard input or of the file F.
// With -c the statements of SQL are run; without it the SQL text is read
// from standard input (after the password's line with --password-stdin).
// Statements are split at ";" outside quotes and comments. Each statement
// is committed when it succeeds and rolled back when it fails; a failure
// prints the server's conditions (code, SQLSTATE, text) on standard error.
// Exit status: 0; 1 when a statement failed in -c mode (the statements
// after it are not run); 2 for bad arguments, no connection or no login.
// Ctrl-C (SIGINT) while a statement runs sends the cancel message, which
// ends the statement with -16229; at any other time it ends the program
// (exit status 130).
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "client/session.h"
#include "client/sql_script.h"
#include "client/tcp_transport.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: hbsql [--host H] [--port P] [--user IDENT] (--password-stdin | --password-file F) "
    "[-c SQL] DB\n";

struct Options {
  std::string host = "127.0.0.1";
  int32_t port = client::kDefaultPort;
  std::string user = "SYSADM";
  bool password_stdin = false;
  std::string password_file;
  bool have_command = false;
  std::string command;
  std::string database;
};

int Usage(const std::string& why) {
  std::cerr << "hbsql: " << why << "\n" << kUsage;
  return kExitUsage;
}

// The options; "" or what is wrong with them.
std::string Parse(int argc, char** argv, Options* o) {
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    auto value = [&](std::string* out) {
      if (k + 1 >= argc) return false;
      *out = argv[++k];
      return true;
    };
    std::string v;
    if (a == "--host") {
      if (!value(&o->host)) return "--host needs a value";
    } else if (a == "--port") {
      if (!value(&v)) return "--port needs a value";
      char* end = nullptr;
      const long p = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || p < 1 || p > 65535) return "bad port: " + v;
      o->port = static_cast<int32_t>(p);
    } else if (a == "--user") {
      if (!value(&o->user)) return "--user needs a value";
    } else if (a == "--password-stdin") {
      o->password_stdin = true;
    } else if (a == "--password-file") {
      if (!value(&o->password_file)) return "--password-file needs a value";
    } else if (a == "-c") {
      if (!value(&o->command)) return "-c needs a value";
      o->have_command = true;
    } else if (!a.empty() && a[0] == '-') {
      return "unknown option " + a;
    } else if (o->database.empty()) {
      o->database = a;
    } else {
      return "one database only";
    }
  }
  if (o->database.empty()) return "no database named";
  if (o->password_stdin == !o->password_file.empty())
    return "give one of --password-stdin and --password-file";
  return "";
}

// The first line of `in` without its end of line.
std::string FirstLine(std::istream& in) {
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  // SIGINT is taken by one thread of its own (blocked here, before any
  // thread exists, so that every thread inherits the mask).
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
  client::TcpTransport transport;
  std::atomic<bool> running{false};
  std::thread([&] {
    for (;;) {
      int signal = 0;
      if (sigwait(&interrupt, &signal) != 0) continue;
      if (!running.load() || transport.Cancel() != 0) _exit(130);
    }
  }).detach();

  Options o;
  if (const std::string why = Parse(argc, argv, &o); !why.empty()) return Usage(why);
  std::string password;
  if (o.password_stdin) {
    password = FirstLine(std::cin);
  } else {
    std::ifstream f(o.password_file);
    if (!f) {
      std::cerr << "hbsql: cannot read " << o.password_file << "\n";
      return kExitUsage;
    }
    password = FirstLine(f);
  }
  std::string text = o.command;
  if (!o.have_command)
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());

  if (transport.Open(o.host, o.port) != 0) {
    std::cerr << "hbsql: cannot connect to " << o.host << " port " << o.port << "\n";
    return kExitUsage;
  }
  client::Session session(&transport);
  const int32_t login = session.Connect(o.database, o.user, password);
  if (login != 0) {
    std::cerr << "hbsql: connect to " << o.database << " as " << o.user << " failed: " << login
              << "\n";
    return kExitUsage;
  }
  int exit_status = 0;
  for (const std::string& statement : client::SplitStatements(text)) {
    running = true;
    client::SqlOutcome r = client::RunSql(&session, statement);
    if (r.status >= 0) r.status = session.Commit();
    running = false;
    if (r.status < 0) {
      if (r.conditions.empty() && r.status > -30000) session.Diagnostics(&r.conditions);
      std::cerr << client::FormatError(r);
      std::cerr.flush();
      if (!session.connected() || !transport.open()) {
        std::cerr << "hbsql: the connection is lost\n";
        return kExitFailed;
      }
      session.Rollback();
      if (o.have_command) {
        exit_status = kExitFailed;
        break;
      }
      continue;
    }
    std::cout << (r.query ? client::FormatTable(r) : std::string("OK\n"));
    std::cout.flush();
  }
  session.Logout();
  return exit_status;
}
