// How the server process drives the kernel: the start in its steps (block
// data, SYS and the databank kernel's area, the system databank, a thread's
// blocks, the kernel begin) and the stop in its steps (stopping, the tables,
// the thread blocks, SYS and the databank kernel), and a running request's
// cancel. Each step clears the calling thread's channel slot first: the
// kernel is called from the server's own threads, not for a client.
#pragma once

#include <cstdint>
#include <string>

// What the start hands the kernel: the storage, the database's home and
// name, the start mode (1 a normal start), and the databank kernel's shape
// (DKSTA9's counts, pages and threads, and the check option).
struct KernelStart {
  int32_t* base = nullptr;
  std::string home, database;
  int32_t mode = 1;
  int32_t counts[4] = {};
  int32_t pages[3] = {};
  int32_t threads[5] = {};
  int32_t check_option = 1;
  int32_t group_commit_wait_us = 200;  // microseconds ("GroupCommitWait")
};

// DSChkBlkData: 0, or -18001.
void KernelCheckBlockData(int32_t* status);

// The block data check, SYS, the home and name in SYS, the databank
// kernel's control area (DKSTA9, named by the home padded to 128), the
// system databank (DSOpenSysdb). A failing step's status is the
// status, also in SYS RVEC when SYS exists.
void KernelOpenDatabase(int32_t* status, const KernelStart& start);

// The calling thread's kernel blocks (THR).
void KernelAttachThread(int32_t* base, int32_t* status);
// Frees them when the thread has them.
void KernelFreeThread(int32_t* base, int32_t* status);

// The databank kernel's begin and then DSBEG2. *result 0 when the database
// is ready (SYSTEM_STATUS 0, GBS_ACTION 1); -1 when it runs but is
// unavailable; -2 when the begin failed (the databank kernel's refusal r
// is stored in SYS RVEC as r - 18900 and reported).
// A failed begin is reported, the state alone saying nothing of what
// failed: a databank's open that ended it with the begin's code (the
// databank kernel logged the databank and the fault where it failed).
void KernelBegin(int32_t* base, int32_t* result);
// The code with which a databank's open ended the last begin (SYS RVEC
// with the databank bit): 0 when none did or there is no kernel.
int32_t KernelBeginDatabankError(int32_t* base);

// With a kernel: SYSTEM_STATUS 4 and the debugger sessions woken, status 0;
// without one, the bad-handle status.
void KernelSetStopping(int32_t* base, int32_t* status);
// With a kernel: SYSTEM_STATUS 4, the XA branches and every control table
// freed; without one -19040.
void KernelStopXA(int32_t* base, int32_t* status);
// With a kernel: SYS freed, then the background threads told to end and the
// databank kernel shut down (every databank closed, each page written);
// without one the shutdown comes first. The shutdown's status.
void KernelStop(int32_t* base, int32_t* status);

// Marks the request `request_number` of the channel block `cha` for
// cancel; nothing when `cha` is 0.
void SetChannelCancel(int32_t* base, int32_t cha, int32_t request_number);
