// The kernel core's part of record access's upper-services table: the
// entries the kernel serves, for the server start to install with
// DUInstallUpperServices. The kernel only fills the table; it does not link
// record access.
#pragma once

#include "du/upper_services.h"

// The table with the kernel's entries set (the release of a databank
// reference, the close of a statement); the others stay null until their
// owners exist, so record access answers -19040 and logs their names.
const DUUpperServices* KernelRecordAccessServices();

// DSConstrText for a table outside the catalog's generated lists: its
// description loaded from the catalog (DSLoadTableDesc) and copied from
// the thread's work area into a block of its own, which open word 17 names
// and record access frees. 0, the loader's failure, or -11002.
int32_t DSConstrText(int32_t* base, int32_t usr, int32_t* open);
