// TCP/IP in the server: the port of a service text, the listener made at
// start and the sockets accepted on it, which become type 1 channels.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/bytes.h"
#include "platform/error_numbers.h"
#include "request/sessions/connection_handshake.h"
#include "server/comm_channel.h"
#include "server/shell_helpers.h"

namespace {

// A burst of connections waits in the kernel's queue for the accept, which
// takes each at once (refusing one past the last channel): a queue of 5
// dropped the rest of a burst, whose clients retried for up to a minute.
constexpr int kBacklog = SOMAXCONN;

// The refusal of a connection past the last channel: a handshake reply of
// 40 bytes (big-endian) carrying the code, as a refused handshake's does.
void RefuseConnection(int fd, int32_t code) {
  // The client's handshake, read first: a close with unread bytes would
  // reset the connection, and the reply with it.
  char drain[1024];
  while (recv(fd, drain, sizeof drain, MSG_DONTWAIT) > 0) {
  }
  const int32_t words[HS_WORDS] = {HS_HEADER_BYTES,
                                   HS_MARKER_VALUE,
                                   code,
                                   HS_SERVER_LOW_LEVEL,
                                   HS_SERVER_HIGH_LEVEL,
                                   HS_SERVER_VERSION,
                                   0,
                                   HS_SERVER_PACKET_SIZE,
                                   0,
                                   0};
  uint8_t reply[sizeof words];
  for (size_t k = 0; k < HS_WORDS; ++k) store_be32(reply + 4 * k, static_cast<uint32_t>(words[k]));
  if (send(fd, reply, sizeof reply, MSG_DONTWAIT | MSG_NOSIGNAL) == sizeof reply)
    shutdown(fd, SHUT_WR);
  while (recv(fd, drain, sizeof drain, MSG_DONTWAIT) > 0) {
  }
}

constexpr char kDefaultPort[] = "1360";

}  // namespace

bool SameNoCase(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

StatusPair ServicePort(std::string* text, int32_t* port) {
  if (text->empty()) *text = kDefaultPort;
  *port = PortOfService(*text);
  if (*port == 0) return {ERR_ERROR_GETTING_PORT_NUMBER, OsStatus(OSG_SERVICE, ENOENT)};
  return {0, -1};
}

StatusPair CommLayer::TcpListen(std::string* port_text, const std::string& address_text) {
  if (SameNoCase(*port_text, "<Disabled>")) return {0, -1};
  if (listener_.load() != -1) return {ERR_ALREADY_LISTENING_SERVICE, -1};
  if (SameNoCase(*port_text, "<Name Server>")) {
    listener_.store(-2);
    return {0, -1};
  }
  int32_t port = 0;
  if (StatusPair st = ServicePort(port_text, &port); st.rc != 0) return st;
  in_addr bound{};
  if (!BindAddressOf(address_text, &bound))
    return {ERR_ERROR_BINDING_SOCKET_ADDRESS, OsStatus(OSG_BIND, EINVAL)};
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return {ERR_ERROR_CREATING_SOCKET, OsStatus(OSG_SOCKET, errno)};
  // A restarted server binds again while the old connections linger.
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr = bound;
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    close(fd);
    return {ERR_ERROR_BINDING_SOCKET_ADDRESS, OsStatus(OSG_BIND, error)};
  }
  if (listen(fd, kBacklog) != 0) {
    const int error = errno;
    close(fd);
    return {ERR_ERROR_SETTING_UP_TCP, OsStatus(OSG_LISTEN, error)};
  }
  const int32_t c = AllocChannel(CHANNEL_SOCKET_LISTENER);
  if (c < 0) {
    close(fd);
    return {ERR_NO_AVAILABLE_CHANNEL_ID, -1};
  }
  CommChannel& ch = channel(c);
  ch.fd.store(fd);
  if (const int error = PumpOfChannel(c).Associate(fd, c, ch.generation.load()); error != 0) {
    FreeChannel(c);
    return {ERR_ERROR_SETTING_UP_TCP, OsStatus(OSG_ASSOCIATE, error)};
  }
  listener_.store(c);
  StartAccept(c);
  return {0, -1};
}

int32_t CommLayer::ListenerPort() const {
  const int32_t c = listener_.load();
  if (c < 1) return 0;
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (getsockname(table_[static_cast<size_t>(c)].fd.load(), reinterpret_cast<sockaddr*>(&address),
                  &size) != 0)
    return 0;
  return ntohs(address.sin_port);
}

void CommLayer::StartAccept(int32_t c, int after_ms) {
  if (c < 1) return;
  CommChannel& ch = channel(c);
  ch.read.fd = ch.fd.load();
  ch.read.receive = true;
  ch.read.accept = true;
  ch.read.tag = ch.generation.load();
  if (after_ms > 0) {
    PumpOfChannel(c).StartLater(&ch.read, after_ms);
  } else {
    PumpOfChannel(c).Start(&ch.read);
  }
}

void CommLayer::AdoptSocket(int fd) {
  CommIoRecord accepted;
  accepted.kind = IO_ACCEPT;
  accepted.result = 0;
  const int on = 1;
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  // A reply goes out at once: the client waits for it before it sends more.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) {
    accepted.result = ERR_ERROR_ASSIGN_CHANNEL_TCP;
    accepted.os_status = OsStatus(OSG_SOCKET_OPTION, errno);
  } else if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) {
    accepted.result = ERR_ERROR_ASSIGN_CHANNEL_TCP;
    accepted.os_status = OsStatus(OSG_PEER_NAME, errno);
  }
  char node[64] = {};
  const uint8_t* a = reinterpret_cast<const uint8_t*>(&peer.sin_addr.s_addr);
  if (inet_ntop(AF_INET, &peer.sin_addr, node, sizeof node) == nullptr)
    std::snprintf(node, sizeof node, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
  ChannelPeer identity;
  identity.fd = fd;
  identity.node = node;
  const int32_t c = accepted.result == 0 ? AllocChannel(CHANNEL_SOCKET, identity) : -1;
  if (accepted.result == 0 && c < 0) accepted.result = ERR_NO_AVAILABLE_CHANNEL_ID;
  if (accepted.result != 0) {
    if (accepted.result == ERR_NO_AVAILABLE_CHANNEL_ID)
      RefuseConnection(fd, ERR_NO_AVAILABLE_CHANNEL_ID);
    close(fd);
    Deliver(&accepted);
    return;
  }
  DeliverAccepted(c, fd, ERR_ERROR_ASSIGN_CHANNEL_TCP, &accepted);
}

void CommLayer::DeliverAccepted(int32_t c, int fd, int32_t refused, CommIoRecord* accepted) {
  CommChannel& ch = channel(c);
  ConnectCount(1);
  if (const int error = PumpOfChannel(c).Associate(fd, c, ch.generation.load()); error != 0) {
    accepted->result = refused;
    accepted->os_status = OsStatus(OSG_ASSOCIATE, error);
    ch.close_count.store(1);
    FreeChannel(c);
    Deliver(accepted);
    return;
  }
  accepted->channel = c;
  Deliver(accepted);
}
