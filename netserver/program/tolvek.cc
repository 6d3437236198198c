// tolvek: the machine's one TCP/IP port for every database. Headless: its
// log goes to standard output and "DADORU.LOG" in the installation's
// folder; SIGTERM, SIGINT, SIGHUP or SIGQUIT stops it.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "netserver/accept_loop.h"
#include "platform/host_services.h"
#include "platform/messages.h"
#include "server/registry_access.h"

// The usage, on `out`.
static void PrintUsage(std::FILE* out, const char* program) {
  std::fprintf(out,
               "usage: %s\n"
               "  Takes the TCP/IP connections of every database of this machine on the port\n"
               "  of the installation's TCP values and hands each to its database's server.\n"
               "  SIGTERM, SIGINT, SIGHUP or SIGQUIT stops it.\n",
               program);
}

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    PrintUsage(stdout, argv[0]);
    return 0;
  }
  if (argc > 1) {
    PrintUsage(stderr, argv[0]);
    return 2;
  }
  // The stop signals are taken by this thread alone; a client that closed
  // before its reply went out ends no process.
  sigset_t stop;
  sigemptyset(&stop);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&stop, sig);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  signal(SIGPIPE, SIG_IGN);

  AcceptThreadState state;
  state.context.install_path = InstallPath();
  if (!state.context.install_path.empty() && chdir(state.context.install_path.c_str()) != 0)
    state.context.install_path.clear();
  if (!OpenServerLogFile("DADORU.LOG"))
    msg_os_error(MSG_TITLE_WARNING, kMsgLogNotOpened, "CreateFile", nullptr, nullptr);

  std::thread accept;
  if (tcpctr_listen_init(&state.listener)) {
    state.context.stop = state.listener.stop;
    try {
      accept = std::thread([&state] { tcpctr_accept_thread(&state); });
    } catch (const std::system_error& e) {
      errno = e.code().value();
      msg_os_error(MSG_TITLE_FATAL, kMsgNoMonitorThread, "CreateThread", nullptr, nullptr);
    }
  }
  // Without a listener the program stays until it is stopped, as a window
  // would for the operator to read why.
  int signal_number = 0;
  while (sigwait(&stop, &signal_number) != 0) {
  }
  tcpctr_signal_stop(state.listener);
  if (accept.joinable()) accept.join();
  OpenServerLogFile("");
  return 0;
}
