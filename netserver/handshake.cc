// The handshake's peek, check and reply.
#include "netserver/handshake.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "netserver/listener.h"
#include "platform/bytes.h"
#include "platform/error_numbers.h"
#include "platform/messages.h"

int32_t PeekedHandshake::word(int32_t i) const {
  int32_t v;
  std::memcpy(&v, buffer + 4 * i, 4);
  return v;
}

void PeekedHandshake::set_word(int32_t i, int32_t value) {
  std::memcpy(buffer + 4 * i, &value, 4);
}

void tcpctr_parse_handshake(PeekedHandshake* h) {
  ByteSpan all(h->buffer, sizeof h->buffer);
  mdr_swap_words(all, 0, kHandshakeWords);
  const int32_t n = h->word(HS_NAME_LENGTH);
  // A name length the peeked bytes do not hold (or negative) is no
  // handshake: its reply would echo bytes that never came, or lie past the
  // buffer.
  if (h->word(HS_MARKER) != kHandshakeMarker || h->length < kHandshakeHeader || n < 0 ||
      n > h->length - kHandshakeHeader) {
    h->set_rc(ERR_CONNECTION_FIRST_PACKET_NO_HANDSHAKE);
    h->words = 0;
    return;
  }
  if (n < kNameRoom) {
    case_translate(all, kHandshakeHeader, n, 2);
    std::memcpy(h->name, h->buffer + kHandshakeHeader, static_cast<size_t>(n));
    h->name[n] = '\0';
    h->set_rc(0);
  } else {
    // A name no database has: the client is told so, its name echoed.
    h->set_rc(ERR_DATABASE_NAME_DIFFERS_DATABASE);
  }
  h->set_word(HS_REPLY_16000, 16000);
  h->set_word(HS_REPLY_0, 0);
  h->set_word(HS_REPLY_8, 8);
  h->set_word(HS_REPLY_32, 32);
  h->set_word(HS_REPLY_913, 913);
  h->set_word(HS_LENGTH, n + kHandshakeHeader);
  h->length = n + kHandshakeHeader;
  h->words = kHandshakeWords;
}

namespace {

// Waits up to `timeout_ms` for the client to close its side; what it
// sends meanwhile is read and dropped.
void AwaitClientClose(int socket, uint32_t timeout_ms) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return;
    pollfd p{socket, POLLIN | POLLRDHUP, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      tcpctr_log_status(MSG_TITLE_WARNING, kMsgConnectionFailed, TcpStatus(TOS_WAIT, errno));
      return;
    }
    if (ready == 0) return;
    char drop[256];
    const ssize_t got = recv(socket, drop, sizeof drop, MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return;
  }
}

}  // namespace

void tcpctr_reply(int socket, PeekedHandshake* h, uint32_t peek_timeout_ms) {
  if (h->rc() == ERR_CONNECTION_FIRST_PACKET_NO_HANDSHAKE) {
    msg_write(MSG_TITLE_WARNING, kMsgBadHandshake, {});
  } else {
    ByteSpan all(h->buffer, sizeof h->buffer);
    mdr_swap_words(all, 0, h->words);
    const ssize_t sent =
        send(socket, h->buffer, static_cast<size_t>(h->length), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent == h->length) AwaitClientClose(socket, peek_timeout_ms);
  }
  close(socket);
}
