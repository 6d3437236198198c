// harbound's TCP/IP channels over real loopback sockets, on both request
// roads: the connection handshake as a Python client of socket and struct
// sends it, requests of the client library through a socket of the test's
// own (whole, byte by byte, behind a cancel message), and the refusals of
// requests no kernel could answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "client/session.h"
#include "client/statement.h"
#include "platform/bytes.h"
#include "server/tests/harbound_fixture.h"

namespace {

using namespace harbound_test;

constexpr const char* kRoads[] = {"Completion", "CommThreads"};

// A port nothing listens on right now.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  close(fd);
  return ntohs(a.sin_port);
}

// One connection to the server on 127.0.0.1, with a time limit on every
// receive.
class Wire {
 public:
  explicit Wire(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    timeval limit{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Wire() { close(fd_); }
  Wire(const Wire&) = delete;
  Wire& operator=(const Wire&) = delete;

  bool connected() const { return connected_; }
  bool Send(const uint8_t* data, size_t n) {
    while (n > 0) {
      const ssize_t sent = send(fd_, data, n, MSG_NOSIGNAL);
      if (sent <= 0) return false;
      data += sent;
      n -= static_cast<size_t>(sent);
    }
    return true;
  }
  bool Send(const std::vector<uint8_t>& bytes) { return Send(bytes.data(), bytes.size()); }
  // Exactly n bytes; false when the connection ended or the time ran out.
  bool Receive(uint8_t* data, size_t n) {
    while (n > 0) {
      const ssize_t got = recv(fd_, data, n, 0);
      if (got <= 0) return false;
      data += got;
      n -= static_cast<size_t>(got);
    }
    return true;
  }
  // Whether the server closed the connection (within the receive limit)
  // without sending anything more.
  bool ClosedByServer() {
    uint8_t byte = 0;
    const ssize_t got = recv(fd_, &byte, 1, 0);
    return got == 0 || (got < 0 && errno == ECONNRESET);
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// The client library's transport over a Wire: the handshake's reply is
// framed by its big-endian first word, a request's by its little-endian
// one. A request may go out byte by byte, or behind a cancel message in
// the same send.
class WireTransport : public client::Transport {
 public:
  explicit WireTransport(int port) : wire_(port) {}
  int32_t Exchange(std::vector<uint8_t>* message) override {
    std::vector<uint8_t> out;
    if (cancel_before_next_) {
      out.resize(8);
      store_le32(out.data(), 8);
      store_le32(out.data() + 4, static_cast<uint32_t>(-184));
      cancel_before_next_ = false;
    }
    out.insert(out.end(), message->begin(), message->end());
    bool sent = true;
    if (trickle_) {
      for (size_t i = 0; i < out.size() && sent; ++i) sent = wire_.Send(&out[i], 1);
    } else {
      sent = wire_.Send(out);
    }
    if (!sent) return -1;
    uint8_t head[4];
    if (!wire_.Receive(head, 4)) return -1;
    const uint32_t length = handshaken_ ? load_le32(head) : load_be32(head);
    handshaken_ = true;
    if (length < 4 || length > 20000000) return -1;
    message->assign(head, head + 4);
    message->resize(length);
    return wire_.Receive(message->data() + 4, length - 4) ? 0 : -1;
  }
  Wire& wire() { return wire_; }
  void set_trickle(bool on) { trickle_ = on; }
  void CancelBeforeNext() { cancel_before_next_ = true; }

 private:
  Wire wire_;
  bool handshaken_ = false, trickle_ = false, cancel_before_next_ = false;
};

class HarboundTcp : public HarboundProgram {
 protected:
  // Starts DEMO on `road` listening on a free port; `env` for the process.
  pid_t StartOn(const std::string& road, const std::string& extra = "",
                const std::vector<std::string>& env = {}) {
    port_ = FreePort();
    registry_.Database(
        kDb, "TCPPort=sz:" + std::to_string(port_) + "\nRequestRoad=sz:" + road + "\n" + extra);
    const pid_t pid = Harbound({kDb}, env);
    ++starts_;
    EXPECT_TRUE(WaitStarted(starts_)) << Output();
    return pid;
  }
  void Stop(pid_t pid) {
    kill(pid, SIGTERM);
    EXPECT_EQ(ExitStatus(pid), 0) << Output();
  }

  int port_ = 0;
  size_t starts_ = 0;
};

// The Python check: FF FF FF E0 is answered with the server's levels 8 and
// 32, version 913, 0 and packet size 16000 and the name upper-cased; a
// wrong name gets -18501 and the connection is closed; E0 FF FF FF gets no
// reply and is closed.
TEST_F(HarboundTcp, APythonClientsHandshakes) {
  Create();
  for (const char* road : kRoads) {
    const pid_t pid = StartOn(road);
    const std::string command = "python3 " HARBOUND_SOURCE_DIR
                                "/server/tests/data/tcp_handshake_check.py " +
                                std::to_string(port_) + " demo 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string said;
    char line[512];
    while (fgets(line, sizeof line, pipe) != nullptr) said += line;
    const int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << road << ":\n" << said;
    Stop(pid);
  }
}

}  // namespace
