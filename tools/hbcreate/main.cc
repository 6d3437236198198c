// hbcreate: creates a new database with the server's own databank kernel,
// record access and dictionary code. This program parses its arguments,
// reads and scrambles the administrator's password, checks the registry and
// home directory, and hands the rest to CreateDatabase. Its result goes to
// standard output, the kernel's log to standard error.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/host_services.h"
#include "tools/hbcreate/create_args.h"
#include "tools/hbcreate/create_database.h"

namespace {

const char kCreateHelp[] =
    "\n"
    "Creates the database DBNAME in the directory DIR (missing or empty) and\n"
    "registers it. The administrator NAME (SYSADM when not given) gets the\n"
    "password on the first line of standard input or of FILE (1 to 18\n"
    "characters). Each databank file starts with N units of 2048 bytes (64\n"
    "when not given): --sysdb-units 2 to 1048576, the others 1 to 1048576.\n"
    "Exit status 0 once created; 1 when refused or failed, nothing left then.\n";

// The signals that stop a creation. They are blocked in every thread
// (the kernel's threads inherit the mask), so they stay pending until the
// creation asks for them between two steps and then removes what it made.
sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// The stop signal pending for the process, taken; 0 when none is.
int TakeStopSignal() {
  const sigset_t set = StopSignals();
  const timespec now = {0, 0};
  const int taken = sigtimedwait(&set, nullptr, &now);
  return taken > 0 ? taken : 0;
}

// Ends the process by `signal` as its default action would, so that the
// caller (a shell running a script, say) sees the interruption.
[[noreturn]] void EndBySignal(int signal) {
  ::signal(signal, SIG_DFL);
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  SetServerOutputStream(stderr);
  const std::vector<std::string> args(argv + 1, argv + argc);
  CreateOptions options;
  std::string error;
  if (!ParseCreateArgs(args, &options, &error)) {
    std::fprintf(stderr, "hbcreate: %s\n%s", error.c_str(), kCreateUsage);
    return 1;
  }
  if (options.help) {
    std::printf("%s%s", kCreateUsage, kCreateHelp);
    return 0;
  }
  uint8_t scrambled[kPasswordBytes];
  std::string password;  // for the verification's login; wiped at the end
  bool read;
  if (options.password_stdin) {
    read = ReadScrambledPassword(std::cin, options.admin, scrambled, &error, &password);
  } else {
    // A directory opens as a stream but gives no line: it is refused as a
    // file that cannot be read, not as an empty password.
    std::error_code ec;
    std::ifstream file(options.password_file);
    if (!file || std::filesystem::is_directory(options.password_file, ec)) {
      std::fprintf(stderr, "hbcreate: cannot read %s\n", options.password_file.c_str());
      return 1;
    }
    read = ReadScrambledPassword(file, options.admin, scrambled, &error, &password);
    if (file.bad()) {
      std::fprintf(stderr, "hbcreate: cannot read %s\n", options.password_file.c_str());
      return 1;
    }
  }
  if (!read || !CheckCreateTarget(options, &error)) {
    std::fprintf(stderr, "hbcreate: %s\n", error.c_str());
    return 1;
  }
  // Until here a stop signal ends the process at once: nothing was made.
  const sigset_t stop_signals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  int stopped_by = 0;
  const int status = CreateDatabase(options, scrambled, password, &error, [&stopped_by] {
    if (stopped_by == 0) stopped_by = TakeStopSignal();
    return stopped_by != 0;
  });
  WipePassword(&password);
  if (status != 0 && stopped_by != 0) {
    std::fprintf(stderr, "hbcreate: stopped by %s; nothing was created\n",
                 stopped_by == SIGINT    ? "SIGINT"
                 : stopped_by == SIGTERM ? "SIGTERM"
                                         : "SIGHUP");
    EndBySignal(stopped_by);
  }
  if (status != 0) {
    std::fprintf(stderr, "hbcreate: %s; nothing was created\n", error.c_str());
    return status;
  }
  // A signal that came after the registry section was written finds the
  // database complete: the creation succeeded.
  std::printf("hbcreate: database %s created in %s\n", options.database.c_str(),
              options.home.c_str());
  return 0;
}
