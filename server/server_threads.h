// The server's threads: their creation (each with a descriptor in the
// thread table, its ENQ/DEQ index its slot number, its priority by kind),
// the entry every one runs through, which turns an exception leaving the
// thread into the server's abort, and the thread bodies of this process.
//
// Request threads take channel keys (from the completion port or the RQ
// area) and run them (server_channel.h); communication threads run their
// socket pumps until the stop; the scheduler and control threads run only
// their frames: they are made, attach where they must, wait until the
// server's state leaves "running" and end.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>

#include "platform/status.h"
#include "server/server_context.h"

// Creates the descriptor's thread, which starts in ServerThreadStart.
// {0, -1}, or {-21115, OS status of CreateThread}.
StatusPair CreateServerThread(ThreadDescriptor* descriptor);

// The priority of a thread of the descriptor's kind from the parameters:
// RequestPriority for kinds 1 and 7, BackgroundPriority for 2,
// CommPriority for 3 to 6, 0 otherwise.
void SetThreadPriorityByKind(ThreadDescriptor* descriptor, const ServerParameters& parameters);

// The calling thread's descriptor (nullptr outside the server's threads).
ThreadDescriptor* CurrentDescriptor();

// Waits until every thread of the given kinds has ended, at most `limit`.
// False when the time ran out first.
bool WaitThreadsEnded(std::initializer_list<int32_t> kinds, std::chrono::milliseconds limit);

// Waits until `count` threads made have attached (to ENQ/DEQ and, a
// request thread, to the kernel), at most `limit`; false when the time ran
// out first.
bool WaitThreadsReady(int32_t count, std::chrono::milliseconds limit);

// Joins every thread of the table that has ended and not been joined; with
// `all` waits for the others too.
void JoinServerThreads(bool all);

// The stop's wake-ups of the request threads: one key 0 each, through the
// completion port on its road, else through the RQ area.
void WakeRequestThreadsAtStop();

// Wakes the control thread and the communication threads so that they see
// the state (they wait on their own events; the completion road's one
// communication thread runs the socket pump, which is stopped).
void WakeWaitingThreads();

// Takes channel keys on the calling request thread (the completion port's
// completions on its road, else the RQ area's keys by the thread's ordinal)
// and runs each, until the server leaves "running".
void ServeChannelKeys(ThreadDescriptor* d);

// Thread bodies.
void RequestThread(ThreadDescriptor* d);
void BackgroundThread(ThreadDescriptor* d);
void ControlThread(ThreadDescriptor* d);
void SchedulerThread(ThreadDescriptor* d);
void CommThread(ThreadDescriptor* d);
void IoThread(ThreadDescriptor* d);
