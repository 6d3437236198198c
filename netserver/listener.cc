// tolvek's settings, its listening socket and its stop event.
#include "netserver/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/host_services.h"
#include "platform/messages.h"
#include "platform/os_status.h"
#include "server/registry_access.h"
#include "server/shell_helpers.h"

namespace {

constexpr size_t kStatusTextMax = 200;

// The registry call that failed and what the system says of its error.
std::string FailedCallText(const std::string& call, int error) {
  return call + ": " + std::strerror(error);
}

void LogMissingValue(const char* name, const std::string& call) {
  // A value of another type names no call.
  msg_write(MSG_TITLE_FATAL, kMsgNoParameter,
            {"TCP", name, FailedCallText(call, call.empty() ? EINVAL : ENOENT)});
}

}  // namespace

uint32_t PeekTimeoutOf(uint32_t seconds) {
  const uint64_t ms = static_cast<uint64_t>(seconds) * 1000;
  if (ms < kMinPeekTimeoutMs) return kMinPeekTimeoutMs;
  return ms > INT_MAX ? INT_MAX : static_cast<uint32_t>(ms);
}

int32_t TcpPortOf(const std::string& service) {
  return service.empty() ? kDefaultTcpPort : PortOfService(service);
}

bool ReadTcpSettings(TcpSettings* settings) {
  std::string call;
  if (!reg_get_version_string(kTcpSubkey, "Service", &settings->service)) {
    LogMissingValue("Service", settings->service);
    return false;
  }
  if (!reg_get_version_string(kTcpSubkey, "Protocol", &settings->protocol)) {
    LogMissingValue("Protocol", settings->protocol);
    return false;
  }
  uint32_t seconds = 0;
  if (!reg_get_version_dword(kTcpSubkey, "PeekHandshakeTimeout", &seconds, &call)) {
    LogMissingValue("PeekHandshakeTimeout", call);
    return false;
  }
  settings->peek_timeout_ms = PeekTimeoutOf(seconds);
  // The address is optional: without it the listener takes every local
  // address, as before it could be named.
  if (!reg_get_version_string(kTcpSubkey, "Address", &settings->address)) settings->address.clear();
  return true;
}

void tcpctr_log_status(uint32_t title, uint32_t message, int32_t os_status) {
  std::string text = os_status_string(os_status);
  if (text.size() > kStatusTextMax) text.resize(kStatusTextMax);
  msg_text(title, message, text.c_str());
}

bool tcpctr_listen_init(TcpListener* listener) {
  TcpSettings settings;
  if (!ReadTcpSettings(&settings)) return false;
  listener->peek_timeout_ms = settings.peek_timeout_ms;
  // Test seam: a shorter peek than any PeekHandshakeTimeout gives, so that
  // a test of a silent client does not wait the 10 s.
  if (const char* ms = std::getenv("HARBOUND_TEST_PEEK_TIMEOUT_MS"); ms != nullptr && *ms != '\0')
    listener->peek_timeout_ms = static_cast<uint32_t>(std::max(1, std::atoi(ms)));
  // The resume and pause events of the wait set have no sender anywhere:
  // only the stop event is made.
  listener->stop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (listener->stop < 0) {
    msg_os_error(MSG_TITLE_FATAL, kMsgStopEventFailed, "CreateEvent", nullptr, nullptr);
    return false;
  }
  auto fail = [&](int32_t status, int fd) {
    if (fd >= 0) close(fd);
    close(listener->stop);
    listener->stop = -1;
    tcpctr_log_status(MSG_TITLE_FATAL, kMsgCannotStart, status);
    return false;
  };
  const int32_t port = TcpPortOf(settings.service);
  if (port == 0) return fail(TcpStatus(TOS_SERVICE, ENOENT), -1);
  in_addr bound{};
  if (!BindAddressOf(settings.address, &bound)) return fail(TcpStatus(TOS_BIND, EINVAL), -1);
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(TcpStatus(TOS_SOCKET, errno), -1);
  // A restarted tolvek binds again while the old connections linger; a
  // second one running still fails at bind.
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr = bound;
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return fail(TcpStatus(TOS_BIND, errno), fd);
  // The largest backlog the system allows (it cuts the number to its own).
  if (listen(fd, INT_MAX) != 0) return fail(TcpStatus(TOS_LISTEN, errno), fd);
  listener->socket = fd;
  listener->port = port;
  msg_write(MSG_TITLE_INFORMATION, kMsgStarted, {});
  return true;
}

void tcpctr_signal_stop(const TcpListener& listener) {
  const uint64_t one = 1;
  if (listener.stop >= 0) {
    ssize_t ignored = write(listener.stop, &one, sizeof one);
    (void)ignored;
  }
}
