// hbsql: runs SQL on a database server over TCP/IP, typed at a terminal,
// read from a file or a pipe, or given with -c, and prints each query's
// rows as a table (usage: kUsage below).
//
// Statements run as they are read: on a terminal when the ";" that ends
// one is typed, from a file or pipe as each is complete. Each statement is
// committed when it succeeds, unless START TRANSACTION (or BEGIN) keeps
// the statements until COMMIT or ROLLBACK, or --no-autocommit keeps every
// one (client/sql_runner.h). A failure prints its code, SQLSTATE and text
// on standard error. Ctrl-C (SIGINT) while a statement runs sends the
// cancel message, which ends the statement with -16229; on a terminal it
// otherwise clears the line being typed; reading a file or a pipe it ends
// the program (exit status 130).
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/messages.h"
#include "client/session.h"
#include "client/sql_runner.h"
#include "client/sql_script.h"
#include "client/tcp_transport.h"
#include "tools/hbsql/characters.h"
#include "tools/hbsql/describe.h"
#include "tools/hbsql/terminal.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: hbsql [--host H] [--port P] [--user IDENT] (--password-stdin | --password-file F)\n"
    "             [--no-autocommit] [-c SQL | -f FILE] DB\n"
    "       hbsql --help\n"
    "Runs SQL statements on the database DB (on H, default 127.0.0.1, port P,\n"
    "default 1360), typed at the terminal, read from standard input or FILE, or\n"
    "given with -c. The password is the first line of standard input (not\n"
    "echoed on a terminal) or of the file F.\n"
    "  --user IDENT      the ident to log in as (default SYSADM); upper-cased as\n"
    "                    SQL names are, unless written in double quotes:\n"
    "                    --user clerk logs in CLERK, --user '\"clerk\"' clerk\n"
    "  --no-autocommit   keep every statement until COMMIT (by default each\n"
    "                    statement is committed unless START TRANSACTION or\n"
    "                    BEGIN keeps the following ones until COMMIT or ROLLBACK)\n"
    "  -c SQL            run the statements of SQL and end (exit 1 at the first\n"
    "                    that fails)\n"
    "  -f FILE           run the statements of FILE\n"
    "Commands (a line of its own, starting with a backslash):\n" HBSQL_DESCRIBE_USAGE
    "  \\q                end\n"
    "Exit status: 0; 1 when a statement failed in -c mode; 2 for bad arguments,\n"
    "no connection or no login.\n";

struct Options {
  std::string host = "127.0.0.1";
  int32_t port = client::kDefaultPort;
  std::string user = "SYSADM";
  bool password_stdin = false;
  std::string password_file;
  bool autocommit = true;
  bool have_command = false;
  std::string command;
  std::string file;
  std::string database;
  bool help = false;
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
    if (a == "--help" || a == "-h") {
      o->help = true;
      return "";
    } else if (a == "--host") {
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
    } else if (a == "--no-autocommit") {
      o->autocommit = false;
    } else if (a == "-c") {
      if (!value(&o->command)) return "-c needs a value";
      o->have_command = true;
    } else if (a == "-f") {
      if (!value(&o->file)) return "-f needs a value";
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
  if (o->have_command && !o->file.empty()) return "give one of -c and -f";
  return "";
}

// The ident as SQL reads a name: upper case, unless in double quotes
// (a doubled quote inside stands for one).
std::string IdentName(const std::string& user) {
  if (user.size() >= 2 && user.front() == '"' && user.back() == '"') {
    std::string name;
    for (size_t k = 1; k + 1 < user.size(); ++k) {
      name += user[k];
      if (user[k] == '"' && user[k + 1] == '"') ++k;
    }
    return name;
  }
  std::string name = user;
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return name;
}

// The first line of `in` without its end of line.
std::string FirstLine(std::istream& in) {
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The statements of one run and what became of them.
class Run {
 public:
  // `database`: the name of the database connected to, as SQL reads it.
  Run(client::Session* session, client::TcpTransport* transport, std::atomic<bool>* running,
      bool autocommit, const std::string& database)
      : database_(database),
        session_(session),
        transport_(transport),
        running_(running),
        runner_(session, autocommit),
        utf8_(hbsql::TerminalIsUtf8()) {}

  // Runs one statement and prints its outcome: false when it failed. A
  // query that finds no row prints `none` instead, when given, and counts
  // as failed.
  bool Statement(const std::string& typed, const std::string& none = "") {
    std::string statement = typed, refused;
    if (utf8_ && !hbsql::Utf8ToLatin1(typed, &statement, &refused)) {
      std::cerr << "ERROR: the statement holds the character " << refused
                << ", which the server's character set (ISO 8859-1) cannot hold; nothing is sent\n";
      return false;
    }
    *running_ = true;
    client::SqlOutcome r = runner_.Run(statement);
    *running_ = false;
    std::cout.flush();
    if (!r.notice.empty()) std::cerr << r.notice << "\n";
    if (r.status < 0) {
      std::cerr << Shown(client::FormatError(r));
      std::cerr.flush();
      if (!session_->connected() || !transport_->open()) {
        std::cerr << "hbsql: the connection is lost\n";
        lost_ = true;
      }
      return false;
    }
    if (r.query && r.rows.empty() && !none.empty()) {
      std::cerr << none << "\n";
      return false;
    }
    std::cout << (r.query ? client::FormatTable(r, utf8_) : client::FormatDone(r));
    std::cout.flush();
    return true;
  }

  // A backslash command: false when it ends the run (\q).
  bool Command(const std::string& line) {
    if (line == "\\q") return false;
    bool help = false;
    std::string not_found;
    const std::vector<std::string> queries =
        hbsql::DescribeQueries(line, database_, &help, &not_found);
    if (help) {
      std::cout << HBSQL_DESCRIBE_USAGE "  \\q                end\n";
    } else if (queries.empty() && !not_found.empty()) {
      std::cerr << not_found << "\n";
    } else if (queries.empty()) {
      std::cerr << "hbsql: unknown command " << line << " (see hbsql --help)\n";
    }
    for (size_t k = 0; k < queries.size(); ++k)
      if (!Statement(queries[k], k == 0 ? not_found : "")) break;
    return true;
  }

  // The lines of `in` (a file or a pipe): each statement runs once its ";"
  // is read, the rest at the end. Before a read of standard input that
  // waits, the statement run last is released (its tables held open); a
  // script read at once keeps each statement until the next one's prepare
  // closes it.
  void Lines(std::istream& in) {
    std::string text;
    const bool standard_input = &in == &std::cin;
    for (std::string line; !lost_;) {
      if (standard_input && in.rdbuf()->in_avail() <= 0 && !InputReady()) runner_.Release();
      if (!std::getline(in, line)) break;
      if (Blank(text) && !line.empty() && line[0] == '\\') {
        if (!Command(Trimmed(line))) return;
        continue;
      }
      text += line + "\n";
      Complete(&text);
    }
    for (const std::string& s : client::SplitStatements(text))
      if (!lost_) Statement(s);
  }

  // The lines typed at the terminal, with prompts naming the database.
  void Terminal(const std::string& database, hbsql::TerminalReader* reader) {
    std::string text;
    auto prompt = [&] {
      const char* state = runner_.transaction_open() ? "*" : "";
      return database + (Blank(text) ? "=" : "-") + state + "> ";
    };
    auto interrupted = [&] {
      text.clear();
      return prompt();
    };
    for (std::string line; !lost_;) {
      runner_.Release();  // the user's typing may take any time
      if (!reader->ReadLine(prompt(), interrupted, &line)) break;
      if (Blank(text) && !line.empty() && line[0] == '\\') {
        if (!Command(Trimmed(line))) return;
        continue;
      }
      text += line + "\n";
      Complete(&text);
    }
  }

  // Ends the session's transaction: what it keeps is rolled back.
  void End() {
    if (!lost_ && runner_.RollbackKept())
      std::cerr << "WARNING: the transaction's uncommitted statements are rolled back\n";
  }

  bool lost() const { return lost_; }

 private:
  // The server's text as the terminal shows it.
  std::string Shown(const std::string& text) const {
    return utf8_ ? client::Latin1ToUtf8(text) : text;
  }
  // Standard input has bytes to read now (or its end).
  static bool InputReady() {
    pollfd p = {STDIN_FILENO, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }
  static bool Blank(const std::string& text) { return client::SplitStatements(text).empty(); }
  static std::string Trimmed(const std::string& line) {
    const size_t end = line.find_last_not_of(" \t\r");
    return line.substr(0, end == std::string::npos ? 0 : end + 1);
  }
  // Runs the statements of `text` that its ";" ended, keeping the rest.
  void Complete(std::string* text) {
    size_t rest = 0;
    for (const std::string& s : client::SplitStatements(*text, &rest)) {
      if (lost_) return;
      Statement(s);
    }
    text->erase(0, rest);
  }

  std::string database_;
  client::Session* session_;
  client::TcpTransport* transport_;
  std::atomic<bool>* running_;
  client::SqlRunner runner_;
  bool utf8_;  // the terminal's characters are UTF-8
  bool lost_ = false;
};

// The thread that takes SIGINT (sigwait) and runs `on_interrupt` for
// each; SIGINT is blocked in the calling thread, before any other thread
// exists, so that every thread inherits the mask. Its end joins it: what
// `on_interrupt` uses must outlive this object.
class InterruptThread {
 public:
  explicit InterruptThread(std::function<void()> on_interrupt) {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, kStopSignal);
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    thread_ = std::thread([this, on_interrupt = std::move(on_interrupt)] {
      for (;;) {
        int signal = 0;
        if (sigwait(&signals_, &signal) != 0) continue;
        if (signal == kStopSignal) return;
        on_interrupt();
      }
    });
  }
  ~InterruptThread() {
    pthread_kill(thread_.native_handle(), kStopSignal);
    thread_.join();
  }
  InterruptThread(const InterruptThread&) = delete;
  InterruptThread& operator=(const InterruptThread&) = delete;

 private:
  // Sent by the end to the thread alone, which takes it from its wait.
  static constexpr int kStopSignal = SIGUSR1;
  sigset_t signals_;
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (const std::string why = Parse(argc, argv, &o); !why.empty()) return Usage(why);
  if (o.help) {
    std::cout << kUsage;
    return 0;
  }
  const bool terminal = !o.have_command && o.file.empty() && isatty(STDIN_FILENO);
  // SIGINT is taken by one thread of its own: the cancel's send takes the
  // transport's lock, which a signal handler must not.
  client::TcpTransport transport;
  std::atomic<bool> running{false};
  std::atomic<bool> at_prompt{false};  // the terminal's lines are being read
  const std::unique_ptr<hbsql::TerminalReader> reader =
      terminal ? std::make_unique<hbsql::TerminalReader>() : nullptr;
  // Declared after what the thread uses, so that it is joined before any
  // of it goes, on every way out of main.
  const InterruptThread interrupts([&] {
    if (running.load() && transport.Cancel() == 0) return;
    if (reader != nullptr && at_prompt.load()) {
      reader->Interrupt();
      return;
    }
    // Before the session (the password, the login) or reading a file or
    // a pipe, Ctrl-C ends the program.
    hbsql::RestoreTerminal();
    _exit(130);
  });

  std::string password;
  if (o.password_stdin) {
    password = hbsql::ReadPassword("Password for " + IdentName(o.user) + ": ");
  } else {
    std::ifstream f(o.password_file);
    if (!f) {
      std::cerr << "hbsql: cannot read " << o.password_file << "\n";
      return kExitUsage;
    }
    password = FirstLine(f);
  }
  std::ifstream file;
  if (!o.file.empty()) {
    file.open(o.file);
    if (!file) {
      std::cerr << "hbsql: cannot read " << o.file << "\n";
      return kExitUsage;
    }
  }

  if (transport.Open(o.host, o.port) != 0) {
    std::cerr << "hbsql: cannot connect to " << o.host << " port " << o.port << "\n";
    return kExitUsage;
  }
  client::Session session(&transport);
  const std::string ident = IdentName(o.user);
  const int32_t login = session.Connect(o.database, ident, password);
  if (login != 0) {
    const std::string text = client::MessageTemplate(login);
    std::cerr << "hbsql: connect to " << o.database << " as " << ident << " failed: " << login
              << (text.empty() ? "" : " " + text) << "\n";
    return kExitUsage;
  }
  std::string database = o.database;
  for (char& c : database)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  Run run(&session, &transport, &running, o.autocommit, database);
  int exit_status = 0;
  if (o.have_command && !o.command.empty() && o.command[0] == '\\') {
    run.Command(o.command);  // -c '\dt', as psql takes it
  } else if (o.have_command) {
    for (const std::string& statement : client::SplitStatements(o.command)) {
      if (!run.Statement(statement)) {
        exit_status = kExitFailed;
        break;
      }
    }
  } else if (terminal) {
    std::cout << "hbsql: connected to " << database << " as " << ident
              << ". Statements end with \";\"; \\? lists the commands, \\q ends.\n";
    at_prompt = true;
    run.Terminal(database, reader.get());
  } else {
    run.Lines(o.file.empty() ? std::cin : file);
  }
  if (run.lost()) return kExitFailed;
  run.End();
  session.Logout();
  return exit_status;
}
