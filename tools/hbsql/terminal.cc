// hbsql's terminal input (terminal.h). readline's alternate interface
// reads one character at a time, so that the wait for a character can
// also wait for the interrupt's wake-up byte: a signal never runs inside
// readline (the program takes SIGINT in a thread of its own).
#include "tools/hbsql/terminal.h"

#include <poll.h>
#include <readline/history.h>
#include <readline/readline.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace hbsql {

namespace {

// The line readline handed over, and whether it did (nullptr: the end).
bool g_have_line = false;
bool g_end = false;
std::string g_line;

void TakeLine(char* line) {
  g_have_line = true;
  if (line == nullptr) {
    g_end = true;
  } else {
    g_line = line;
    if (!g_line.empty()) add_history(line);
    std::free(line);
  }
  // No further prompt until the next ReadLine asks for one.
  rl_callback_handler_remove();
}

}  // namespace

TerminalReader::TerminalReader() {
  if (pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
  rl_catch_signals = 0;
  rl_catch_sigwinch = 0;
  using_history();
}

TerminalReader::~TerminalReader() {
  for (int fd : wake_)
    if (fd >= 0) close(fd);
}

void TerminalReader::Interrupt() {
  const char byte = 1;
  if (wake_[1] >= 0) [[maybe_unused]]
    ssize_t n = write(wake_[1], &byte, 1);
}

bool TerminalReader::ReadLine(const std::string& prompt,
                              const std::function<std::string()>& on_interrupt, std::string* line) {
  g_have_line = g_end = false;
  rl_callback_handler_install(prompt.c_str(), TakeLine);
  while (!g_have_line) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, wake_[0] >= 0 ? 2 : 1, -1) < 0) continue;
    if (fds[1].revents & POLLIN) {
      char drain[64];
      [[maybe_unused]] ssize_t n = read(wake_[0], drain, sizeof drain);
      // The line and the statement typed so far are dropped; the session
      // goes on.
      rl_callback_sigcleanup();
      rl_replace_line("", 0);
      rl_point = rl_end = 0;
      rl_callback_handler_remove();
      std::fputs("^C\n", stdout);
      std::fflush(stdout);
      const std::string next = on_interrupt();
      rl_callback_handler_install(next.c_str(), TakeLine);
      continue;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) rl_callback_read_char();
  }
  if (g_end) {
    std::fputs("\n", stdout);
    return false;
  }
  *line = g_line;
  return true;
}

namespace {

// The terminal's settings while the password is read without echo, to be
// put back however the program ends.
std::atomic<bool> g_quiet{false};
termios g_settings{};

}  // namespace

void RestoreTerminal() {
  if (g_quiet.exchange(false)) tcsetattr(STDIN_FILENO, TCSANOW, &g_settings);
}

std::string ReadPassword(const std::string& prompt) {
  const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &g_settings) == 0;
  if (terminal) {
    // The echo goes before the prompt shows, and nothing typed is dropped:
    // what is typed ahead of the prompt, or after the password, stays.
    termios quiet = g_settings;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    g_quiet = true;
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    std::cerr << prompt << std::flush;
  }
  std::string line;
  std::getline(std::cin, line);
  if (terminal) {
    RestoreTerminal();
    std::cerr << "\n";
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace hbsql
