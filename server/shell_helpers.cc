// Program start by posix_spawn, the program's folder, computer and user names.
#include "server/shell_helpers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <pwd.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/bytes.h"
#include "platform/sql_limits.h"

// The process's own environment, read to build the child's.
extern char** environ;

pid_t StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment) {
  // argv[0] is the program path itself. The vector holds pointers into the caller's strings, which
  // stay alive until posix_spawn returns.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    // n covers the name up to and including its '=', or the whole entry when it has none. With
    // "PATH=/bin", n is 5, so an added "PATH=/usr/bin" drops the inherited entry while "PATHX=1"
    // does not.
    const size_t n = eq ? static_cast<size_t>(eq - *e) + 1 : std::strlen(*e);
    const bool replaced =
        std::any_of(environment.begin(), environment.end(),
                    [&](const std::string& s) { return s.compare(0, n, *e, n) == 0; });
    if (!replaced) envp.push_back(*e);
  }
  // The added entries follow the inherited ones that were kept.
  for (const std::string& s : environment) envp.push_back(const_cast<char*>(s.c_str()));
  envp.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_init(&actions);
  // A new session, so the program outlives this process and its terminal,
  // with no signal blocked.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Signals this process ignores stay ignored across exec unless set back.
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // In the child, descriptor 0 is opened on /dev/null; descriptors 1 and 2 are inherited
  // unchanged.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns its error number instead of setting errno, so it is copied into errno
  // here.
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return pid;
}

int32_t PortOfService(const std::string& text) {
  // A text wholly of digits is a port number whatever its leading zeros
  // ("000080" is 80); one past 65535 is none, and no service either.
  bool digits = !text.empty();
  int64_t value = 0;
  for (char ch : text) {
    digits = digits && ch >= '0' && ch <= '9';
    // Clamping at 65536 keeps the value from overflowing on long digit runs while still failing
    // the range check: "99999999999" ends as 65536 and gives 0.
    if (digits) value = std::min<int64_t>(value * 10 + (ch - '0'), 65536);
  }
  if (digits) return value >= 1 && value <= 65535 ? static_cast<int32_t>(value) : 0;
  // Anything else names a service.
  servent entry{};
  servent* found = nullptr;
  char buffer[1024];
  // The reentrant lookup fills entry from buffer. s_port is in network byte order, hence the ntohs
  // below.
  if (text.empty() ||
      getservbyname_r(text.c_str(), "tcp", &entry, buffer, sizeof buffer, &found) != 0 ||
      found == nullptr)
    return 0;
  return ntohs(static_cast<uint16_t>(found->s_port));
}

bool BindAddressOf(const std::string& text, in_addr* address) {
  if (text.empty() || text == "*") {
    address->s_addr = htonl(INADDR_ANY);
    return true;
  }
  // For AF_INET, inet_pton takes only a dotted quad and returns 1 on success, so a host name such
  // as "localhost" gives false.
  return inet_pton(AF_INET, text.c_str(), address) == 1;
}

std::string ProgramFolder() {
  std::error_code ec;
  // On Linux the link names the running executable. When it cannot be read, the current folder
  // "./" is used instead.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "./";
  std::string folder = self.parent_path().string();
  // "/usr/bin/x" gives "/usr/bin", which becomes "/usr/bin/". The root folder "/" already ends in
  // a slash.
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string ComputerName() {
  char name[256] = {};
  // Passing one byte less than the buffer keeps the last byte zero, so even a cut-off name is
  // terminated.
  if (gethostname(name, sizeof name - 1) != 0) return std::string();
  return name;
}

int32_t UserNameOf(const std::string& name, char out[kSqlMaxNameBytes]) {
  // Blank-filled first so a short name ends padded. The field carries no terminating zero.
  std::memset(out, ' ', kSqlMaxNameBytes);
  const size_t n = std::min<size_t>(name.size(), kSqlMaxNameBytes);
  for (size_t i = 0; i < n; ++i)
    out[i] = static_cast<char>(kUpperCaseTable[static_cast<uint8_t>(name[i])]);
  return name.size() > kSqlMaxNameBytes ? 1 : 0;
}

std::string AccountName(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  // When the entry's strings do not fit in this buffer, getpwuid_r fails and the name comes back
  // empty.
  char buffer[4096];
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) return {};
  return found->pw_name;
}

int32_t UserName(char out[kSqlMaxNameBytes]) {
  const std::string name = AccountName(geteuid());
  if (name.empty()) {
    std::memset(out, ' ', kSqlMaxNameBytes);
    return -1;
  }
  return UserNameOf(name, out);
}
