// The start of the server process for one database (ServerStartMain), from
// its name to the moment its threads run, and the undoing of a start as far
// as it got (UndoServerStart). The pieces a database started inside another
// program shares with it: the parameter check, the word storage and the
// kernel's shape from a parameter block.
#pragma once

#include <cstdint>
#include <string>

#include "platform/status.h"
#include "server/kernel_glue.h"
#include "server/server_parameters.h"

// argc must be 2 and argv[1] at most 128 characters: *name is then argv[1]
// in upper case, without the trailing blanks and backslashes the registry
// does not read as part of a key's name (so that every spelling of one
// database takes the same lock). Else, or when nothing is left, false,
// status -21108, *name untouched.
bool ParseServerArgs(StatusPair* status, std::string* name, int argc, const char* const* argv);

// Starts the server. 0 when it runs, 1 when it runs but the database is
// unavailable, else the failing status (logged; what was made is taken
// down). `memory` replaces the machine's memory figures (tests).
int32_t ServerStartMain(int argc, const char* const* argv, const MemoryFigures* memory = nullptr);

// Takes down what the start made, by the start level; the first failing
// status of the kernel steps.
int32_t UndoServerStart();

// Frees the context, the word storage and the services once every server
// thread has ended (the process's end).
void EndServerContext();

// The databank kernel's check of the block (DSStartBgWork): its status;
// sizes[0] the control area's words, sizes[1] the word storage's first
// extent.
int32_t CheckParameterBlock(ServerParameters* block, int32_t sizes[2]);
// The word storage of the block (its maximum MaxSQLPool KB, its first
// extent sizes[1] words), initialised; nullptr when it cannot be had.
int32_t* CreateWordStorage(const ServerParameters& block, const int32_t sizes[2]);
// The kernel start of the block.
KernelStart KernelStartFor(const ServerParameters& block, const int32_t sizes[2], int32_t* base,
                           const std::string& home, const std::string& database);
