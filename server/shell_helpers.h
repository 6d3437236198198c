// Small services of the server's shell that tolvek shares: starting a
// program detached with one argument, the port of a service text, the
// program's own folder, the computer and user names.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sql_limits.h"

// Starts `program` with `arguments` in a session of its own, its standard
// input from /dev/null and its output inherited, with `environment` added
// to this process's ("NAME=value" each). The new process's id, or -1 with
// errno set.
pid_t StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment = {});

// The TCP port a service text names: a number from 1 to 65535 written in
// at most five digits, else a service name of protocol "tcp"; 0 when it
// names none (an unknown name, 0, 65536, a negative number, "").
int32_t PortOfService(const std::string& text);

// The IPv4 address a listener binds: an empty text or "*" every local
// address, else a dotted address ("127.0.0.1"); false for anything else.
bool BindAddressOf(const std::string& text, in_addr* address);

// The folder of the running program, with a "/" at its end.
std::string ProgramFolder();

// The computer's name.
std::string ComputerName();

// The account name of `uid` as the system spells it; empty when it knows
// none.
std::string AccountName(uid_t uid);

// The user name in upper case, blank-padded to 128 characters: 0, 1 when
// it was longer than 128 (the first 128 are kept), -1 when it cannot be read
// (the field is then all blanks). UserNameOf does the same for a given name.
int32_t UserName(char out[kSqlMaxNameBytes]);
int32_t UserNameOf(const std::string& name, char out[kSqlMaxNameBytes]);
