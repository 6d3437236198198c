// Reading a database's server parameters from its registry section, in the
// order the parameter block is laid out; the memory-derived defaults.
#include "server/server_parameters.h"

#include <sys/sysinfo.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/bytes.h"
#include "platform/registry.h"

namespace {

// Memory figures in KB are capped here, so a machine with more than about 1 GB computes its
// defaults as if it had 1000000 KB.
constexpr int64_t kMemoryCap = 1000000;
constexpr size_t kTextReadMax = 2048;

// The auto-restart switch stays 0 and the road stays the completion queue until a read of the comm
// parameters changes them.
std::atomic<int32_t> g_auto_restart{0};
std::atomic<bool> g_completion_queue{true};

// Reads the values of one database's key; the first out-of-range number
// leaves its text in `error`, after which every read answers its default
// and changes nothing.
class ParameterReader {
 public:
  // An empty error string means no failure so far; the string must start out empty and outlive the
  // reader.
  ParameterReader(std::string key, std::string* error) : key_(std::move(key)), error_(error) {}
  bool failed() const { return !error_->empty(); }

  // A string value (at most 2048 bytes), or the default when the value is
  // missing or of another type.
  std::string Text(const char* name, const std::string& fallback) const {
    if (failed()) return fallback;
    RegistryValue v = registry_read_value(key_, name);
    if (v.type != RegistryValue::kString) return fallback;
    if (v.text.size() > kTextReadMax) v.text.resize(kTextReadMax);
    return v.text;
  }

  // A 32-bit value, or the default; a value outside min..max ends the
  // reading with its error text.
  int32_t Number(const char* name, int32_t min, int32_t max, int32_t fallback) {
    if (failed()) return fallback;
    const RegistryValue v = registry_read_value(key_, name);
    // A missing value, or one of another type, answers the default without range checking and
    // without an error.
    if (v.type != RegistryValue::kDword) return fallback;
    const int32_t value = static_cast<int32_t>(v.dword);
    // Example: Users 6000 against 1..5000 stores "Parameter Users, value 6000. Valid range is 1 to
    // 5000." and answers the default; every later read then answers its own default.
    if (value < min || value > max) {
      *error_ = "Parameter " + std::string(name) + ", value " + std::to_string(value) +
                ". Valid range is " + std::to_string(min) + " to " + std::to_string(max) + ".";
      return fallback;
    }
    return value;
  }

 private:
  std::string key_;
  std::string* error_;
};

// The texts, the pool's maximum and the memory lock.
void ReadTexts(ParameterReader& r, ServerParameters* b, int32_t request, int32_t users) {
  // Even after a failure these still write their defaults, since Text answers the fallback.
  b->set_text(PRM_DEBUG, r.Text("$Debug", ""));
  b->set_text(PRM_OPER, r.Text("Oper", ""));
  b->set_text(PRM_DUMP_PATH, r.Text("DumpPath", "."));
  b->set_text(PRM_TCP_PORT, r.Text("TCPPort", "1360"));
  (*b)[PRM_ZERO] = 0;
  (*b)[PRM_MAX_SQLPOOL] = r.Number("MaxSQLPool", 2400, 2000000, DefaultMaxSqlPool(request, users));
  (*b)[PRM_MEMLOCK] = r.Number("MemLock", 0, 1, 0);
}

// The second half: channels, priorities, start type, restart, buffers, road.
void ReadCommParameters(ParameterReader& r, ServerParameters* b, const std::string& database) {
  // NamedPipe defaults to the database's own name.
  b->set_text(PRM_NAMED_PIPE, r.Text("NamedPipe", database));
  b->set_text(PRM_LOCAL_COMM, r.Text("LocalComm", "<Shared Memory>"));
  b->set_text(PRM_PRIORITY_CLASS, r.Text("PriorityClass", "Normal"));
  b->set_text(PRM_BACKGROUND_PRIORITY, r.Text("BackgroundPriority", "Normal"));
  b->set_text(PRM_COMM_PRIORITY, r.Text("CommPriority", "Normal"));
  b->set_text(PRM_REQUEST_PRIORITY, r.Text("RequestPriority", "Normal"));
  b->set_text(PRM_STARTUP_TYPE, r.Text("StartupType", "Manual"));
  // 2 means follow StartupType: the switch is set to 1 only when StartupType is "Autostart" in any
  // case, while 0 or 1 are stored as read; a failing AutoRestart leaves the switch and every later
  // value as the block already had them.
  const int32_t restart = r.Number("AutoRestart", 0, 2, 2);
  if (r.failed()) return;
  SetAutoRestartSwitch(restart == 2 ? SameTextNoCase(b->text(PRM_STARTUP_TYPE), "Autostart")
                                    : restart);
  (*b)[PRM_COMM_BUFF_SIZE] = r.Number("CommBuffSize", 64000, 64000000, 64000);
  b->login_timeout_seconds = r.Number(kLoginTimeoutValue, 1, 86400, kDefaultLoginTimeoutSeconds);
  b->tcp_address = r.Text(kTcpAddressValue, "");
  // A failure in CommBuffSize, LoginTimeout or TCPAddress leaves the road switch unchanged;
  // otherwise any text other than "CommThreads" selects the completion-queue road.
  if (r.failed()) return;
  SetNtFamily(!SameTextNoCase(r.Text(kRequestRoadValue, ""), kCommThreadsRoad));
}

// The whole block in the order of its layout; stops at the first failure.
void ReadParameterSet(ParameterReader& r, ServerParameters* b, const std::string& database,
                      const MemoryFigures& memory) {
  // Read first because the RequestThreads default, min(Users default, 8), depends on it.
  const int32_t u = DefaultUsers(memory);
  (*b)[PRM_DATABANKS] = r.Number("Databanks", 20, 1000, 100);
  (*b)[PRM_TABLES] = r.Number("Tables", 500, 1000000, 4000);
  (*b)[PRM_ACTTRANS] = r.Number("ActTrans", 500, 1000000, 4000);
  // SQLPool is read in KB and stored as 4-byte words, 256 per KB, so 1000 KB becomes 256000.
  const int32_t sqlpool_kb = r.Number("SQLPool", 400, 2000000, 1000);
  (*b)[PRM_SQLPOOL] = sqlpool_kb * 256;
  // Read before Users, so this default uses the memory-derived user count and not the value read
  // for Users.
  const int32_t request = r.Number("RequestThreads", 1, 100, std::min(u, 8));
  const int32_t background = r.Number("BackgroundThreads", 1, 100, 3);
  (*b)[PRM_REQUEST_THREADS] = request;
  (*b)[PRM_BACKGROUND_THREADS] = background;
  (*b)[PRM_IO_THREADS] = 0;
  (*b)[PRM_REQUEST_THREADS_COPY] = request;
  const int32_t users = r.Number("Users", 1, 5000, u);
  (*b)[PRM_USERS] = users;
  (*b)[PRM_DBCHECK] = r.Text("DBCheck", "") == "Index Only" ? 0 : 1;
  int32_t pages[3];
  // The page defaults need SQLPool, the thread counts and Users, which is why those are read
  // before the page counts.
  DefaultPages(memory, sqlpool_kb, request, background, users, pages);
  (*b)[PRM_PAGES_2K] = r.Number("Pages2K", 11, 1000000, pages[0]);
  (*b)[PRM_PAGES_16K] = r.Number("Pages16K", 11, 1000000, pages[1]);
  (*b)[PRM_PAGES_64K] = r.Number("Pages64K", 0, 1000000, pages[2]);
  b->group_commit_wait_us = r.Number(kGroupCommitWaitValue, 0, 100000, kGroupCommitWaitDefault);
  ReadTexts(r, b, request, users);
  ReadCommParameters(r, b, database);
}

}  // namespace

// Texts of different lengths are unequal at once; otherwise each byte is compared through the
// upper-case table.
bool SameTextNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (kUpperCaseTable[static_cast<uint8_t>(a[i])] != kUpperCaseTable[static_cast<uint8_t>(b[i])])
      return false;
  return true;
}

std::string ServerParameters::text(int32_t at) const {
  // `at` is a byte offset into the word array; the text ends at its first NUL or after 300 bytes.
  const char* p = reinterpret_cast<const char*>(words) + at;
  return std::string(p, strnlen(p, PRM_TEXT_BYTES));
}

void ServerParameters::set_text(int32_t at, const std::string& value) {
  char* p = reinterpret_cast<char*>(words) + at;
  const size_t n = std::min<size_t>(value.size(), PRM_TEXT_BYTES);
  // Clearing all 301 bytes keeps a NUL after even a 300-byte text; a longer value is cut to 300
  // bytes.
  std::memset(p, 0, PRM_TEXT_BYTES + 1);
  std::memcpy(p, value.data(), n);
}

MemoryFigures GetMemoryKB() {
  struct sysinfo info {};
  MemoryFigures m;
  // If sysinfo fails both figures stay 0, and the defaults then fall back to their minimums: Users
  // 2, and pages 1000, 400 and 56.
  if (sysinfo(&info) != 0) return m;
  // sysinfo counts memory in units of mem_unit bytes; a unit of 0 is taken as 1.
  const int64_t unit = info.mem_unit == 0 ? 1 : info.mem_unit;
  m.physical_kb = std::min<int64_t>(int64_t(info.totalram) * unit / 1024, kMemoryCap);
  m.virtual_kb = std::min<int64_t>((int64_t(info.totalram) + int64_t(info.totalswap)) * unit / 1024,
                                   kMemoryCap);
  return m;
}

std::string DatabaseKeyPath(const std::string& database) {
  return registry_subkey(REG_SQLHOSTS_KEY, database);
}

int32_t DefaultUsers(const MemoryFigures& m) {
  const int64_t p = std::min(m.physical_kb, kMemoryCap), v = std::min(m.virtual_kb, kMemoryCap);
  // Example: 40000 KB gives (40000 - 16000) / 512 = 46 users; anything at or above 67200 KB gives
  // 100, and anything below 17024 KB gives 2.
  const int64_t u = (std::min(p, v) - 16000) / 512;
  return u >= 100 ? 100 : static_cast<int32_t>(std::max<int64_t>(u, 2));
}

void DefaultPages(const MemoryFigures& m, int64_t sqlpool_kb, int32_t request, int32_t background,
                  int32_t users, int32_t pages[3]) {
  const int64_t p = std::min(m.physical_kb, kMemoryCap), v = std::min(m.virtual_kb, kMemoryCap);
  const int64_t threads = int64_t{background} + request + 1;
  const int64_t a = 5 * threads, q = 410 * threads;
  // Tries a quarter, then a third, then half of physical memory; the first share that leaves f > 0
  // sets the pages, and if none does the fixed 1000, 400 and 56 are used.
  for (int64_t k = 4; k >= 2; --k) {
    const int64_t mem = std::min(p / k, v) - 70 * int64_t{users} - sqlpool_kb - 2541;
    const int64_t f = mem - mem / 8 - q;
    if (f <= 0) continue;
    // Example: 1000000 KB, Users 100, SQLPool 1000, R 8, B 3 gives mem 239459 and f 204607, so g =
    // 32737 / 64 = 511, h 171903 and j 72199, which yields pages 49915, 4572 and 571.
    const int64_t g = static_cast<int64_t>(static_cast<double>(f) * 0.16) / 64;
    const int64_t h = f - 64 * g;
    const int64_t j = static_cast<int64_t>(static_cast<double>(h) * 0.42);
    pages[0] = static_cast<int32_t>((h - 16 * (j / 16)) / 2 + a);
    pages[1] = static_cast<int32_t>(j / 16 + a);
    pages[2] = static_cast<int32_t>(g + a);
    return;
  }
  pages[0] = 1000;
  pages[1] = 400;
  pages[2] = 56;
}

int32_t DefaultMaxSqlPool(int32_t request, int32_t users) {
  // Example: 8 request threads and 100 users give 216000 KB; 1 and 1 give 4000, which is raised to
  // 64000.
  return static_cast<int32_t>(
      std::clamp<int64_t>((int64_t{request} + users) * 2000, 64000, 2000000));
}

std::string ReadServerParameters(ServerParameters* block, const std::string& database,
                                 const MemoryFigures* memory) {
  *block = ServerParameters();
  std::string error;
  const std::string key = DatabaseKeyPath(database);
  // A missing key returns before any value or memory figure is read.
  if (!registry_key_exists(key))
    return "Failed to open SQLHOSTS registry key for database " + database;
  ParameterReader reader(key, &error);
  // Figures passed in by the caller replace the machine's own, so the defaults can be computed
  // without sysinfo.
  ReadParameterSet(reader, block, database, memory ? *memory : GetMemoryKB());
  return error;
}

int32_t AutoRestartSwitch() {
  return g_auto_restart.load();
}
void SetAutoRestartSwitch(int32_t on) {
  g_auto_restart.store(on);
}
// True, the completion-queue road, until SetNtFamily changes it.
bool IsNtFamily() {
  return g_completion_queue.load();
}
void SetNtFamily(bool completion_queue) {
  g_completion_queue.store(completion_queue);
}
