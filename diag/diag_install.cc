// What the diagnostics give the layers below them at start.
#include "diag/console.h"
#include "request/request_dispatcher.h"

void DiagInstall() {
  InstallConsoleHandler(DSReqConsole);
}
