// hbsql's terminal: lines read with editing and history (readline) under a
// prompt, a Ctrl-C that clears the line being typed, and a password read
// without echo.
#pragma once

#include <functional>
#include <string>

namespace hbsql {

// Reads lines from the terminal on standard input until its end (Ctrl-D).
// Ctrl-C is taken by another thread of the program, which calls
// Interrupt(): the line being typed is dropped and `on_interrupt` is asked
// (to drop the statement being typed as well).
class TerminalReader {
 public:
  TerminalReader();
  ~TerminalReader();
  // The next line without its end; false at the end of input. `prompt`
  // is shown before it; `on_interrupt` runs when Ctrl-C cleared the line,
  // and answers the prompt to show then.
  bool ReadLine(const std::string& prompt, const std::function<std::string()>& on_interrupt,
                std::string* line);
  // Safe from another thread: the line being typed is to be dropped.
  void Interrupt();

 private:
  int wake_[2] = {-1, -1};  // Interrupt() writes a byte into wake_[1]
};

// The first line of standard input; on a terminal `prompt` is shown on
// standard error and the typed characters are not echoed.
std::string ReadPassword(const std::string& prompt);
// The echo ReadPassword turned off turned on again (from any thread).
void RestoreTerminal();

}  // namespace hbsql
