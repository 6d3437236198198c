// The accept thread of tolvek.
#include "netserver/accept_loop.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/error_numbers.h"
#include "platform/host_services.h"
#include "platform/messages.h"
#include "platform/registry.h"
#include "server/database_entry.h"

namespace {

// After an accept that failed for another reason than an empty queue (no
// descriptor left, say), the next waits this long, so that the loop does
// not spin on a listener that stays ready.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

// Waits for the client's first packet and peeks it; false when the peek
// failed (logged).
bool PeekHandshake(int socket, uint32_t timeout_ms, PeekedHandshake* h) {
  pollfd p{socket, POLLIN | POLLRDHUP, 0};
  int ready;
  do {
    ready = poll(&p, 1, static_cast<int>(timeout_ms));
  } while (ready < 0 && errno == EINTR);
  if (ready < 0)
    tcpctr_log_status(MSG_TITLE_WARNING, kMsgConnectionFailed, TcpStatus(TOS_WAIT, errno));
  // A time-out counts as readable: the peek then finds nothing.
  const ssize_t got = recv(socket, h->buffer, sizeof h->buffer, MSG_PEEK | MSG_DONTWAIT);
  if (got < 0) {
    tcpctr_log_status(MSG_TITLE_WARNING, kMsgConnectionFailed, TcpStatus(TOS_RECV, errno));
    return false;
  }
  h->length = static_cast<int32_t>(got);
  return true;
}

// Reaps the servers this process started that ended.
void ReapStartedServers() {
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

}  // namespace

bool sqlhosts_exists(const std::string& name) {
  return !name.empty() && registry_key_exists(registry_subkey(REG_SQLHOSTS_KEY, name));
}

bool tcpctr_register_db(AcceptThreadState* state, PeekedHandshake* h, int32_t index) {
  std::string name = h->name;
  if (!sqlhosts_exists(name) || IsRemoteDatabase(name)) {
    h->set_rc(ERR_DATABASE_NAME_DIFFERS_DATABASE);
    return false;
  }
  int32_t rc = 0, flags = 0;
  const int pidfd = oneshot_register(&rc, &flags, &name, state->context);
  if (pidfd < 0) {
    h->set_rc(rc);
    return false;
  }
  state->list.Add(index, pidfd, flags, name);
  return true;
}

void tcpctr_serve_connection(AcceptThreadState* state, int socket) {
  PeekedHandshake h;
  h.set_rc(ERR_CONNECTION_FIRST_PACKET_NO_HANDSHAKE);
  if (!PeekHandshake(socket, state->listener.peek_timeout_ms, &h)) {
    h.set_rc(ERR_CONNECTION_FIRST_PACKET_NO_HANDSHAKE);
    return tcpctr_reply(socket, &h, state->listener.peek_timeout_ms);
  }
  tcpctr_parse_handshake(&h);
  if (h.rc() == 0) {
    int32_t i = state->list.Find(h.name);
    if (i < 0) {
      const int32_t index = state->list.PlaceForNew();
      if (tcpctr_register_db(state, &h, index)) i = index;
    }
    if (i >= 0 && (state->list.flags(i) & local::FLAG_TCP) == 0)
      h.set_rc(ERR_TCP_IP_COMMUNICATION_NOT_ENABLED);
    if (i >= 0 && h.rc() == 0) {
      std::string name = h.name;
      switch (oneshot_take_socket(socket, &name)) {
        case HandOverResult::kTaken:
          ++state->served;
          close(socket);
          return;
        case HandOverResult::kUnknown:
          // The server may hold it: the client is its to answer.
          close(socket);
          return;
        case HandOverResult::kNotSent:
          tcpctr_log_status(MSG_TITLE_FATAL, kMsgConnectionFailed, TcpStatus(TOS_DUPLICATE, errno));
          h.set_rc(ERR_SERVER_REJECTED_CONNECTION_DATABASE);
          break;
        case HandOverResult::kRefused:
          h.set_rc(ERR_SERVER_REJECTED_CONNECTION_DATABASE);
          break;
      }
    }
  }
  tcpctr_reply(socket, &h, state->listener.peek_timeout_ms);
}

int tcpctr_accept_thread(AcceptThreadState* state) {
  pollfd set[2 + kMaxServed];
  for (;;) {
    const int32_t count = state->list.count();
    set[0] = {state->listener.stop, POLLIN, 0};
    set[1] = {state->listener.socket, POLLIN, 0};
    for (int32_t i = 0; i < count; ++i) set[2 + i] = {state->list.pidfd(i), POLLIN, 0};
    const int ready = poll(set, static_cast<nfds_t>(2 + count), -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      msg_os_error(MSG_TITLE_FATAL, kMsgWaitFailed, "WaitForMultipleObjects", nullptr, nullptr);
      return 1;
    }
    if (set[0].revents != 0) {
      msg_number(MSG_TITLE_INFORMATION, kMsgStopped, static_cast<int32_t>(state->served));
      return 0;
    }
    // Servers that ended leave the list, the last entry taking the place:
    // from the end, so each moved entry was looked at already.
    for (int32_t i = count - 1; i >= 0; --i)
      if (set[2 + i].revents != 0) state->list.Remove(i);
    ReapStartedServers();
    if (set[1].revents == 0) continue;
    const int socket = accept4(state->listener.socket, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      tcpctr_log_status(MSG_TITLE_FATAL, kMsgConnectionFailed, TcpStatus(TOS_ACCEPT, errno));
      std::this_thread::sleep_for(kAcceptPause);
      continue;
    }
    tcpctr_serve_connection(state, socket);
  }
}
