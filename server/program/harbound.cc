// harbound: the database server of one database, started as "harbound DB".
#include "server/headless_shell.h"

int main(int argc, char** argv) {
  return HarboundMain(argc, argv);
}
