// Default host services of a headless process and the switch that lets the
// server process (or a test) install its own.
#include "platform/host_services.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "platform/messages.h"
#include "platform/registry.h"
#include "platform/sql_limits.h"

namespace {

// The instance used whenever nothing is installed. It is a static object, so a reference to it
// from CurrentHostServices stays valid even after another implementation is installed.
HostServices default_services;
// The installed implementation, which is not owned; null stands for default_services. It is atomic
// so that InstallHostServices and CurrentHostServices can run on different threads without a lock.
std::atomic<HostServices*> installed{nullptr};

// One lock serialises every line written by the default output, so entries of
// concurrent threads never interleave.
std::mutex output_mutex;
// Keeps the lines of one message together; taken before output_mutex.
std::mutex message_mutex;
// OpenServerLogFile opens, replaces and closes it, and emit_line_locked writes to it, always while
// holding output_mutex.
FILE* log_file = nullptr;
FILE* output_stream = nullptr;  // standard output when not set

// The caller must hold output_mutex. Writes the text and a line end to output_stream, or to
// standard output when none is set, and the same to the log file when one is open. Each
// destination is flushed after every line.
void emit_line_locked(const char* text, size_t length) {
  FILE* out = output_stream ? output_stream : stdout;
  fwrite(text, 1, length, out);
  fputc('\n', out);
  fflush(out);
  if (log_file) {
    fwrite(text, 1, length, log_file);
    fputc('\n', log_file);
    fflush(log_file);
  }
}

}  // namespace

ServerException::ServerException(int reason)
    : reason_(reason), what_("server exception, reason " + std::to_string(reason)) {}

HostServices::~HostServices() = default;

// The status is set to success before the area is looked at, so a null area still reports success
// and writes nothing. Severity plays no part here. With area "ab\0cd\0" and count 2 the lines are
// "ab", "cd" and an empty one; count -2 writes only the first two; count 0 writes nothing.
void HostServices::write_output(StatusPair* status, int /*severity*/, const char* area, int count) {
  std::lock_guard<std::mutex> lock(output_mutex);
  if (status) set_success(status);
  if (!area) return;
  // The count is widened before it is negated, so the most negative int gives a positive count
  // instead of overflowing.
  int64_t texts = count < 0 ? -static_cast<int64_t>(count) : count;
  const char* p = area;
  for (int64_t i = 0; i < texts; ++i) {
    size_t n = strlen(p);
    emit_line_locked(p, n);
    p += n + 1;
  }
  if (count > 0) emit_line_locked("", 0);
}

// Writes exactly `length` bytes, so the text need not end with a zero byte. A null text or a
// negative length writes nothing.
void HostServices::write_line(const char* text, int length) {
  std::lock_guard<std::mutex> lock(output_mutex);
  if (!text || length < 0) return;
  emit_line_locked(text, static_cast<size_t>(length));
}

// The message is formatted before any lock is taken. message_mutex then keeps its lines together
// while each write_line takes output_mutex in turn, the required order. Because write_line is
// virtual, an installed subclass's version is the one called.
void HostServices::write_message(uint32_t title_id, uint32_t message_id,
                                 const std::vector<std::string>& inserts) {
  std::vector<std::string> lines =
      message_lines(title_id, message_id, inserts, message_time_stamp());
  std::lock_guard<std::mutex> lock(message_mutex);
  for (const auto& line : lines) write_line(line.data(), static_cast<int>(line.size()));
}

bool HostServices::reg_get_version_dword(const char* subkey, const char* value_name,
                                         uint32_t* value) {
  if (!value_name || !value) return false;
  std::string key = REG_VERSION_KEY;
  // A null or empty subkey reads the version key itself; otherwise a backslash and the subkey are
  // appended.
  if (subkey && *subkey) key += std::string("\\") + subkey;
  RegistryValue v = registry_read_value(key, value_name);
  if (v.type != RegistryValue::kDword) return false;
  *value = v.dword;
  return true;
}

void HostServices::db_definition_lookup(int32_t* status, char* text, int32_t* length,
                                        int32_t capacity) {
  *status = -1;
  // Status is -1 from the start, so every early return below reports failure with text and length
  // untouched. The name must be 1 to kSqlMaxNameBytes bytes long.
  if (!text || !length || *length < 1 || *length > kSqlMaxNameBytes) return;
  std::string_view name(text, static_cast<size_t>(*length));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  if (!name.empty() && name.back() == '\\') name.remove_suffix(1);
  // The name is one subkey: nothing in it may reach another key.
  if (name.empty() || name.find_first_of("\\[]") != std::string_view::npos) return;
  std::string key = registry_subkey(REG_SQLHOSTS_KEY, name);
  if (!registry_key_exists(key)) return;
  RegistryValue protocol = registry_read_value(key, "Protocol");
  // A nonempty Protocol value marks the definition as remote, and a remote definition has no home
  // directory to give back.
  if (protocol.type == RegistryValue::kString && !protocol.text.empty()) return;
  RegistryValue directory = registry_read_value(key, "Directory");
  if (directory.type != RegistryValue::kString || directory.text.empty()) return;
  // The directory is copied without a zero byte, so *length alone marks its end. A negative
  // capacity refuses every directory.
  if (capacity < 0 || directory.text.size() > static_cast<size_t>(capacity)) return;
  memcpy(text, directory.text.data(), directory.text.size());
  *length = static_cast<int32_t>(directory.text.size());
  *status = 0;
}

CommChannelInfo HostServices::comm_channel_info(int32_t) {
  return {};
}

bool HostServices::get_version_ex(OsVersionInfo* info) {
  // The record's size field must match this build's layout. On a mismatch errno becomes EINVAL and
  // the record is left untouched.
  if (!info || info->size != static_cast<int32_t>(sizeof(OsVersionInfo))) {
    errno = EINVAL;
    return false;
  }
  struct utsname u;
  if (uname(&u) != 0) return false;
  int major = 0, minor = 0, build = 0;
  // Parts missing from the release text stay 0: "4.19.2-x" gives 4, 19, 2, and "6.1" gives 6, 1,
  // 0.
  sscanf(u.release, "%d.%d.%d", &major, &minor, &build);
  *info = OsVersionInfo{};
  // The record was cleared just above, so service_pack is empty and size is back at its default.
  info->major = major;
  info->minor = minor;
  info->build = build;
  // Not the NT family: the file I/O takes its synchronous, positioned road.
  info->platform_id = 1;
  return true;
}

int32_t HostServices::is_nt() {
  // Kept once known; a failed query answers 0 and is asked again next time.
  static std::atomic<int32_t> known{-1};
  // The cache is a single static shared by every object that runs this is_nt, so the first answer
  // stands even after another implementation is installed.
  int32_t nt = known.load();
  if (nt >= 0) return nt;
  // v starts with its default size, which the static_assert ties to sizeof, so the size check
  // passes. With the default get_version_ex, platform_id is 1 and the answer is 0.
  OsVersionInfo v;
  if (!get_version_ex(&v)) return 0;
  nt = v.platform_id >= 2 ? 1 : 0;
  known.store(nt);
  return nt;
}

HostServices* InstallHostServices(HostServices* services) {
  HostServices* previous = installed.exchange(services);
  // When nothing was installed, the caller gets &default_services instead of null, so passing the
  // result back restores the earlier state either way. An installed object must stay alive while
  // it is installed.
  return previous ? previous : &default_services;
}

HostServices& CurrentHostServices() {
  HostServices* s = installed.load();
  return s ? *s : default_services;
}

bool OpenServerLogFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(output_mutex);
  // Any current file is closed first, so a failed open leaves no log file at all. Holding
  // output_mutex means no line is written while the file changes.
  if (log_file) {
    fclose(log_file);
    log_file = nullptr;
  }
  if (path.empty()) return true;
  // Not inherited by the programs the server starts (wendlix). The log
  // quotes statements and parameter values: the owner's alone.
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  log_file = fdopen(fd, "a");
  // When fdopen fails, nothing else holds the descriptor, so it is closed here.
  if (log_file == nullptr) close(fd);
  return log_file != nullptr;
}

void SetServerOutputStream(FILE* stream) {
  std::lock_guard<std::mutex> lock(output_mutex);
  output_stream = stream;
}

void WriteServerOutput(StatusPair* status, int severity, const char* text_area, int line_count) {
  CurrentHostServices().write_output(status, severity, text_area, line_count);
}

void WriteServerLine(const char* text, int offset, int length) {
  // The text is read from text + offset; a negative offset or length writes nothing.
  if (!text || offset < 0 || length < 0) return;
  CurrentHostServices().write_line(text + offset, length);
}

void RaiseServerException(int reason) {
  throw ServerException(reason);
}

std::string os_error_call_text(const char* call_name, int error) {
  std::string text = std::string(call_name ? call_name : "") + ": ";
  // strerrordesc_np gives null for an error number it does not know, which produces "error code n"
  // instead.
  const char* message = strerrordesc_np(error);
  text += message ? message : "error code " + std::to_string(error);
  if (text.size() > MSG_TEXT_MAX) text.resize(MSG_TEXT_MAX);
  return text;
}

void msg_os_error(uint32_t title_id, uint32_t message_id, const char* call_name,
                  const char* insert2, const char* insert3) {
  // errno is saved before the allocations and output below, which may change it, and restored at
  // the end so the caller still sees its own error.
  int saved = errno;
  std::vector<std::string> inserts;
  if (insert2) inserts.emplace_back(insert2);
  if (insert3) inserts.emplace_back(insert3);
  inserts.push_back(os_error_call_text(call_name, saved));
  CurrentHostServices().write_message(title_id, message_id, inserts);
  errno = saved;
}

void msg_os_error_number(uint32_t title_id, uint32_t message_id, const char* call_name,
                         int32_t number) {
  int saved = errno;
  std::string text = std::to_string(number);
  // Restored before the call because msg_os_error reads errno on entry.
  errno = saved;
  msg_os_error(title_id, message_id, call_name, text.c_str(), nullptr);
}

void msg_number(uint32_t title_id, uint32_t message_id, int32_t number) {
  CurrentHostServices().write_message(title_id, message_id, {std::to_string(number)});
}

void msg_two_numbers(uint32_t title_id, uint32_t message_id, int32_t number1, int32_t number2) {
  CurrentHostServices().write_message(title_id, message_id,
                                      {std::to_string(number1), std::to_string(number2)});
}

bool reg_get_version_dword(int, const char* subkey, const char* value_name, uint32_t* value) {
  return CurrentHostServices().reg_get_version_dword(subkey, value_name, value);
}

void db_definition_lookup(int32_t* status, char* text, int32_t* length) {
  // Without an explicit capacity the text area is taken to hold DB_HOME_ROOM bytes.
  CurrentHostServices().db_definition_lookup(status, text, length, DB_HOME_ROOM);
}

void db_definition_lookup(int32_t* status, char* text, int32_t* length, int32_t capacity) {
  CurrentHostServices().db_definition_lookup(status, text, length, capacity);
}

CommChannelInfo comm_channel_info(int32_t channel) {
  return CurrentHostServices().comm_channel_info(channel);
}

int32_t mdr_is_nt() {
  return CurrentHostServices().is_nt();
}

bool mdr_get_version_ex(OsVersionInfo* info) {
  return CurrentHostServices().get_version_ex(info);
}
