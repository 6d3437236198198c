// A database's registry entry: its record, its start type and remote tests,
// the machine's list of databases and the SharedMemoryId counter.
#include "server/database_entry.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/bytes.h"
#include "platform/host_services.h"
#include "platform/registry.h"
#include "platform/sql_limits.h"
#include "server/server_parameters.h"
#include "server/thread_priorities.h"

namespace {

// A string value cut to the record field's room (its size less the NUL).
void TakeText(const std::string& key, const char* name, size_t room, std::string* field) {
  RegistryValue v = registry_read_value(key, name);
  if (v.type != RegistryValue::kString) return;
  // With a room of 80, an 85-character TCPPort keeps its first 79 characters, one fewer than the
  // room, as the field's size counts a NUL; a value that is not a string leaves the field's
  // default untouched.
  if (v.text.size() > room - 1) v.text.resize(room - 1);
  *field = v.text;
}

void TakeNumber(const std::string& key, const char* name, int32_t* field) {
  const RegistryValue v = registry_read_value(key, name);
  // Any other type leaves the default; the unsigned DWORD is reinterpreted, so 0xFFFFFFFF is
  // stored as -1.
  if (v.type == RegistryValue::kDword) *field = static_cast<int32_t>(v.dword);
}

void TakePriority(const std::string& key, const char* name, int32_t* field) {
  const RegistryValue v = registry_read_value(key, name);
  if (v.type != RegistryValue::kString) return;
  const int32_t i = ThreadPriorityIndex(v.text);
  // A name ThreadPriorityIndex does not know gives a negative index and keeps the default.
  if (i >= 0) *field = i;
}

int32_t StartTypeIndex(const std::string& text) {
  // Case is ignored; text that matches none of the three gives -1, which every caller treats as
  // leaving the start type unchanged.
  const std::string t = text.substr(0, 10);
  if (SameTextNoCase(t, "Autostart")) return START_AUTOSTART;
  if (SameTextNoCase(t, "Manual")) return START_MANUAL;
  if (SameTextNoCase(t, "Disabled")) return START_DISABLED;
  return -1;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool ParseGuid(const std::string& text, uint8_t guid[16]) {
  std::string t = text;
  // Braces are stripped only when both are present on a 38-character text; otherwise exactly 36
  // characters are required.
  if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
  if (t.size() != 36) return false;
  uint8_t bytes[16];
  size_t b = 0;
  for (size_t i = 0; i < t.size();) {
    // Every group is of even length, so a digit pair never straddles a hyphen, and the 32
    // remaining characters give exactly 16 bytes.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (t[i] != '-') return false;
      ++i;
      continue;
    }
    const int hi = Hex(t[i]), lo = Hex(t[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[b++] = static_cast<uint8_t>(hi * 16 + lo);
    i += 2;
  }
  // The first three groups are numbers stored little-endian.
  const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  // "00112233-4455-6677-8899-aabbccddeeff" becomes 33 22 11 00 55 44 77 66 88 99 aa bb cc dd ee
  // ff. `guid` is written only here, so a failed parse leaves it unchanged.
  for (int i = 0; i < 16; ++i) guid[i] = bytes[order[i]];
  return true;
}

bool ReadDatabaseRecord(DatabaseRecord* r) {
  // The name is saved first because resetting to the defaults would clear it.
  const std::string name = r->name;
  *r = DatabaseRecord();
  r->name = name;
  const std::string key = DatabaseKeyPath(name);
  // On false the record already holds the defaults and the caller's name.
  if (name.empty() || name.size() > kSqlMaxNameBytes || !registry_key_exists(key)) return false;
  TakeText(key, "Description", 256, &r->description);
  TakeText(key, "Directory", 241, &r->directory);
  TakeText(key, "DumpPath", 241, &r->dump_path);
  TakeText(key, "LocalComm", 80, &r->local_comm);
  TakeText(key, "TCPPort", 80, &r->tcp_port);
  TakeText(key, "NamedPipe", 80, &r->named_pipe);
  TakeNumber(key, "Databanks", &r->databanks);
  TakeNumber(key, "Tables", &r->tables);
  TakeNumber(key, "SQLPool", &r->sqlpool);
  TakeNumber(key, "MaxSQLPool", &r->max_sqlpool);
  TakeNumber(key, "ActTrans", &r->act_trans);
  TakeNumber(key, "CommBuffSize", &r->comm_buff_size);
  TakeNumber(key, "Pages2K", &r->pages_2k);
  TakeNumber(key, "Pages16K", &r->pages_16k);
  TakeNumber(key, "Pages64K", &r->pages_64k);
  TakeNumber(key, "RequestThreads", &r->request_threads);
  TakeNumber(key, "BackgroundThreads", &r->background_threads);
  TakeNumber(key, "Users", &r->users);
  const RegistryValue check = registry_read_value(key, "DBCheck");
  // Only the exact, case-sensitive text "Index Only" selects index-only checks (0); any other
  // string gives 1.
  if (check.type == RegistryValue::kString) r->dbcheck = check.text == "Index Only" ? 0 : 1;
  TakeNumber(key, "MemLock", &r->mem_lock);
  const RegistryValue cls = registry_read_value(key, "PriorityClass");
  if (cls.type == RegistryValue::kString && PriorityClassIndex(cls.text) >= 0)
    r->priority_class = PriorityClassIndex(cls.text);
  TakePriority(key, "RequestPriority", &r->request_priority);
  TakePriority(key, "BackgroundPriority", &r->background_priority);
  TakePriority(key, "CommPriority", &r->comm_priority);
  TakeNumber(key, "AutoRestart", &r->auto_restart);
  const RegistryValue start = registry_read_value(key, "StartupType");
  if (start.type == RegistryValue::kString && StartTypeIndex(start.text) >= 0)
    r->startup_type = StartTypeIndex(start.text);
  // No GUID is made up for a missing one: the flag says there is none.
  const RegistryValue guid = registry_read_value(key, "RmGuid");
  // A bad GUID text clears the flag, and rm_guid stays all zeros from the reset.
  r->has_rm_guid = guid.type == RegistryValue::kString && ParseGuid(guid.text, r->rm_guid);
  return true;
}

int32_t DatabaseHomeDir(const std::string& database, std::string* directory) {
  if (database.empty() || database.size() > kSqlMaxNameBytes) return -1;
  char text[DB_HOME_ROOM] = {};
  std::memcpy(text, database.data(), database.size());
  int32_t status = 0, length = static_cast<int32_t>(database.size());
  // `length` goes in as the name's length and comes back as the directory's, which `text` then
  // holds; the zeroed buffer has room for DB_HOME_ROOM bytes.
  db_definition_lookup(&status, text, &length, DB_HOME_ROOM);
  if (status != 0) return -1;
  directory->assign(text, static_cast<size_t>(length));
  return 0;
}

int32_t SetHomeDirectoryCurrent(const std::string& database) {
  const RegistryValue dir = registry_read_value(DatabaseKeyPath(database), "Directory");
  if (dir.type != RegistryValue::kString || dir.text.empty()) return 0;
  // On failure the current directory is unchanged and errno is returned.
  return chdir(dir.text.c_str()) == 0 ? 0 : errno;
}

bool IsRemoteDatabase(const std::string& database) {
  const RegistryValue v = registry_read_value(DatabaseKeyPath(database), "Protocol");
  return v.type == RegistryValue::kString && !v.text.empty();
}

namespace {

int32_t StartTypeOf(const std::string& database) {
  const RegistryValue v = registry_read_value(DatabaseKeyPath(database), "StartupType");
  return v.type == RegistryValue::kString ? StartTypeIndex(v.text) : -1;
}

}  // namespace

bool IsStartDisabled(const std::string& database) {
  return StartTypeOf(database) == START_DISABLED;
}

bool IsStartAutomatic(const std::string& database) {
  return StartTypeOf(database) == START_AUTOSTART;
}

std::vector<std::string> ListDatabases() {
  std::vector<std::string> names;
  // The registry file is scanned line by line; only section headers count.
  std::ifstream in(registry_file_path());
  const std::string prefix = registry_subkey(REG_SQLHOSTS_KEY, "");
  for (std::string line; std::getline(in, line);) {
    std::string_view key, raw;
    if (registry_parse_line(line, &key, &raw) != RegistryLine::kSection) continue;
    // A section qualifies only when it is longer than the prefix, matches the SQLHosts key up to
    // the prefix's last character and has a backslash there, so the SQLHosts section itself is
    // skipped.
    if (key.size() <= prefix.size() ||
        !registry_same_key(key.substr(0, prefix.size() - 1), REG_SQLHOSTS_KEY) ||
        key[prefix.size() - 1] != '\\')
      continue;
    const std::string name(key.substr(prefix.size()));
    if (name.find('\\') != std::string::npos) continue;  // a key below a database's
    // Duplicates are compared as registry keys; the first spelling met is kept and file order is
    // preserved.
    const bool known = std::any_of(names.begin(), names.end(), [&](const std::string& n) {
      return registry_same_key(n, name);
    });
    if (!known) names.push_back(name);
  }
  return names;
}

bool IsRegisteredDatabase(const std::string& database) {
  // Each call reads the whole registry file again through ListDatabases.
  const std::vector<std::string> names = ListDatabases();
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return registry_same_key(n, database); });
}

int32_t ReadSharedMemoryId(const std::string& database) {
  const RegistryValue v = registry_read_value(DatabaseKeyPath(database), "SharedMemoryId");
  // A missing value or one of another type counts as 0.
  return v.type == RegistryValue::kDword ? static_cast<int32_t>(v.dword) : 0;
}

int32_t NextSharedMemoryId(const std::string& database) {
  // With 7 stored this writes and returns 8; with no value it writes and returns 1.
  return SetSharedMemoryId(database, ReadSharedMemoryId(database) + 1);
}

int32_t SetSharedMemoryId(const std::string& database, int32_t id) {
  RegistryValue v;
  v.type = RegistryValue::kDword;
  // A negative id is stored as its unsigned bit pattern and reads back as the same id through the
  // cast in ReadSharedMemoryId.
  v.dword = static_cast<uint32_t>(id);
  std::string error;
  // The registry's error text is dropped; only -1 tells the caller.
  if (!registry_set_value(DatabaseKeyPath(database), "SharedMemoryId", v, &error)) return -1;
  return id;
}
