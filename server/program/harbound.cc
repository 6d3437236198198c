// harbound: the database server of one database, started as "harbound DB".
// The diagnostics sit above the server's layers: they install the console
// and the dump writer before the server starts.
#include <cstdio>
#include <cstring>

#include "diag/console.h"
#include "server/headless_shell.h"

int main(int argc, char** argv) {
  // --help or -h alone asks for the usage; any other word is a database name.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf(
        "usage: harbound DATABASE\n"
        "  Runs the server of the local database DATABASE registered on this machine\n"
        "  (hbcreate registers one). SIGTERM, SIGINT, SIGHUP or SIGQUIT stops it;\n"
        "  wendlix restarts it.\n");
    return 0;
  }
  DiagInstall();
  return HarboundMain(argc, argv);
}
