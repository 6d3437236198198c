// A database's registry entry as a whole: the record of its definition
// (home directory, channels, counts, priorities, start type, resource
// manager GUID), its start-type and remote tests, the list of the machine's
// databases and the SharedMemoryId counter. The server and tolvek read
// entries through these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Indexes of the start types and priorities in a record.
inline constexpr int32_t START_AUTOSTART = 0;
inline constexpr int32_t START_MANUAL = 1;
inline constexpr int32_t START_DISABLED = 2;

struct DatabaseRecord {
  std::string name, description, directory, dump_path;
  std::string local_comm = "<Shared Memory>";
  std::string tcp_port = "1360";
  std::string named_pipe = "<Disabled>";
  int32_t databanks = 100, tables = 4000, sqlpool = 1000, max_sqlpool = 64000, act_trans = 4000;
  int32_t comm_buff_size = 64000;
  int32_t pages_2k = 1000, pages_16k = 400, pages_64k = 56;
  int32_t request_threads = 3, background_threads = 2, users = 10;
  int32_t dbcheck = 1, mem_lock = 0;
  // Indexes into the name lists of server/thread_priorities.h.
  int32_t priority_class = 1;  // into the priority class names
  int32_t request_priority = 3, background_priority = 3, comm_priority = 3;
  int32_t auto_restart = 0;
  int32_t startup_type = START_AUTOSTART;
  bool has_rm_guid = false;
  uint8_t rm_guid[16] = {};
};

// Fills the record of database `record->name` (upper case): the defaults,
// then every value the entry holds of the right type. False when the entry
// does not exist (the record keeps its defaults).
bool ReadDatabaseRecord(DatabaseRecord* record);

// Parses "{8-4-4-4-12}" hexadecimal digits (braces optional) into 16 bytes
// as a GUID is stored (the first three groups little-endian).
bool ParseGuid(const std::string& text, uint8_t guid[16]);

// The home directory of a local definition: 0, or -1 for a name of 129
// characters or more, a remote or missing definition or one without a home.
int32_t DatabaseHomeDir(const std::string& database, std::string* directory);

// Makes the entry's Directory the current directory when it is not empty;
// 0 then or when there is none, else the errno of the change.
int32_t SetHomeDirectoryCurrent(const std::string& database);

// True when the entry has a non-empty Protocol value.
bool IsRemoteDatabase(const std::string& database);

// True only when the entry's StartupType (its first 10 characters) is
// "Disabled" without regard to case.
bool IsStartDisabled(const std::string& database);

// True only when the entry's StartupType (its first 10 characters) is
// "Autostart" without regard to case (a missing value is a manual start).
bool IsStartAutomatic(const std::string& database);

// The names of every database defined under SQLHosts, in file order, each
// once.
std::vector<std::string> ListDatabases();

// True only when `database` is one of ListDatabases' names (compared as
// registry keys are).
bool IsRegisteredDatabase(const std::string& database);

// The SharedMemoryId value (0 when missing); NextSharedMemoryId stores the
// value + 1 and returns it, or -1 when the registry cannot be written.
int32_t ReadSharedMemoryId(const std::string& database);
int32_t NextSharedMemoryId(const std::string& database);
// Stores `id` as the SharedMemoryId value: `id`, or -1 when it cannot.
int32_t SetSharedMemoryId(const std::string& database, int32_t id);
