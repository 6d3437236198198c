// The server's abort: a fatal signal in any thread (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT) or an exception leaving a server thread hands the abort
// to the abort thread made at start. A signal handler can do little safely:
// it writes one fixed line into a pipe, on the thread's alternate stack, and
// the faulting thread then waits for the end. The abort thread logs the
// line, runs AbortServer (the dump and the "halted" message), starts the
// restart program wendlix when the server runs with AutoRestart, and ends
// the process: exit status 128 + the signal, or 1 after an exception.
#pragma once

#include <cstdint>
#include <string>

// Exception codes of the abort: the server's own exception (raised with a
// reason by RaiseServerException), any other C++ exception, and for a
// signal its number.
inline constexpr int32_t SERVER_EXCEPTION_CODE = 1;
inline constexpr int32_t CXX_EXCEPTION_CODE = static_cast<int32_t>(0xE06D7363u);

// Notes the process's start and whether wendlix started it (the
// environment's ZAVOR_RESTARTED set): an abort within a minute of a restart
// starts no further restart.
void NoteProcessStart();
inline constexpr char kRestartMark[] = "ZAVOR_RESTARTED";
inline constexpr int32_t kRestartQuietSeconds = 60;

// Makes the abort thread for the database (at start, before any other
// server thread); StopAbortWatcher ends it after a clean stop.
void StartAbortWatcher(const std::string& database);
void StopAbortWatcher();

// Installs the fatal signal handlers (the abort handler AbortServer runs
// for them); without it a fatal signal ends the process as the system ends
// it, and an exception's abort writes no dump.
void InstallAbortHandler();
bool AbortHandlerInstalled();

// Gives the calling thread an alternate signal stack, so that a stack
// overflow still reaches the handler; freed when the thread ends.
void PrepareSignalStack();

// An exception left a server thread: the abort thread takes it over and
// the calling thread ends.
void ServerThreadAborted(int32_t code, int32_t reason);

// The fixed line of a fatal signal, as the handler writes it (tests): the
// access-violation form for SIGSEGV, else the exception form. Addresses
// print with at least 8 hexadecimal digits and all that they need.
int32_t FatalSignalLine(char* out, int32_t room, int signal, uint64_t instruction, uint64_t address,
                        bool written);
