// What the diagnostics give the layers below them at start: the console's
// handler to the request dispatcher and the dump writer to the server.
#include "diag/console.h"
#include "diag/debugger.h"
#include "diag/server_dump_files.h"
#include "request/request_dispatcher.h"
#include "server/server_dump.h"

void DiagInstall() {
  InstallConsoleHandler(DSReqConsole);
  InstallDebuggerHandler(DSDBG3);
  InstallServerDump(DiagServerDump);
}
