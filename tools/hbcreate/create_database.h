// Creating a database: the home directory, the databank files, the system
// tables and their rows, a stop, then the verification: the database
// started as the server starts it (mode 1) and the administrator logged in
// with `password` and checked as the administrator; the registry section
// last. A creation that fails anywhere, or is stopped between two steps,
// removes everything it made and writes no section.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/hbcreate/catalog_store.h"
#include "tools/hbcreate/create_args.h"
#include "tools/hbcreate/database_rows.h"

// Asked before each step of a creation; true stops it there (hbcreate
// answers true once it was sent SIGINT, SIGTERM or SIGHUP).
using CreationStop = std::function<bool()>;

// Creates the database `options` name (its arguments and target checked
// before). 0, or 1 with *error set and nothing left behind; a creation that
// `stop` ended says "interrupted" in *error.
int CreateDatabase(const CreateOptions& options, const uint8_t scrambled[kPasswordBytes],
                   const std::string& password, std::string* error, const CreationStop& stop = {});

// The verification of a created database in `home`: a start in mode 1, the
// administrator's login and administrator check, a logout and a stop. 0,
// or the failing status with *error naming the step.
int32_t VerifyByStart(const std::string& home, const CreateOptions& options,
                      const std::string& password, std::string* error);

// Checks a created database through record access (the tests' check of
// the rows written): every system table and
// index opens with its lengths, the tables hold exactly `rows`, every row
// reads back by its key and each index delivers the table's rows in the
// order of its key. 0, or a failure with *error naming the table.
int32_t VerifyDatabase(CatalogStore& store, const std::vector<TableRows>& rows, std::string* error);

// The registry values of a created database's section: its home directory
// and its start type ("Manual": started on demand, by harbound DB or by
// the network server, never at the machine's start).
// The user databank a new database gets: the administrator holds TABLE on
// it, so that CREATE TABLE works at once (option TRANS).
inline constexpr char kUserDatabank[] = "USERDB";
inline constexpr int32_t kUserDatabankPages = 64;
inline constexpr int32_t kUserDatabankOption = 2;
inline constexpr char kRegistryDirectory[] = "Directory";
inline constexpr char kRegistryStartType[] = "StartupType";
inline constexpr char kStartManual[] = "Manual";
