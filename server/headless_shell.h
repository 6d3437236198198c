// The shell of harbound as a headless program: it takes the database name
// from the command line, refuses a second server of the database (the run
// directory's lock), makes the home directory current and opens "ZAVOR.LOG"
// there, refuses a disabled or remote database, starts the server and then
// plays the window's part: a message loop that a stop request (SIGTERM or
// SIGINT, turned into a message by a signal thread) and the end of the
// stop reach. Its return value is the process's exit status: 0 after a
// clean stop, 1 otherwise (an abort ends the process itself with 128 + the
// signal).
#pragma once

int HarboundMain(int argc, char** argv);
