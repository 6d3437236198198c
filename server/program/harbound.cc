// harbound: the database server of one database, started as "harbound DB".
// The diagnostics sit above the server's layers: they install the console
// and the dump writer before the server starts.
#include "diag/console.h"
#include "server/headless_shell.h"

int main(int argc, char** argv) {
  DiagInstall();
  return HarboundMain(argc, argv);
}
