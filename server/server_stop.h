// The orderly stop of a running server: a stop request (from a signal
// through the shell, or from the control area) marks the kernel and the
// control area as stopping and wakes every server thread; the stop watcher
// then waits for the request and scheduler threads, runs the stop thread,
// which undoes the start, and logs "STOPPED" with the severity the stop
// reached.
#pragma once

#include <cstdint>
#include <functional>

// Starts an orderly stop; nothing when the server is not running. Called on
// a thread attached to the ENQ/DEQ area (the shell's main thread, the
// control thread).
void RequestServerStop();

// The stop watcher, made by the shell right after a good start: it sets
// the process's priority class, waits for the stop and ends the server;
// `stopped` is called last with the severity of the "STOPPED" entry (1
// clean, 2 the stop thread did not end in time, 3 the request threads did
// not end in time, the kernel then left running).
void StartStopWatcher(std::function<void(int32_t severity)> stopped);
void JoinStopWatcher();

// The stop thread's body: ENQ/DEQ index 2, then UndoServerStart.
struct ThreadDescriptor;
void StopThread(ThreadDescriptor* d);
