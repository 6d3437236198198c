// A client's session on a server: the connection's handshake, the login by
// one of the connect requests, the transaction's end and begin, the
// session's settings, and the logout. Every call answers the server's
// status (0, a positive warning such as 90 for a refused login, a negative
// error number) or one of the client's own (client/status.h).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "client/codec.h"
#include "client/message.h"
#include "client/transport.h"
#include "platform/error_numbers.h"

namespace client {

struct ConnectOptions {
  int32_t code = kCodeConnect;  // 95, 86 or 40
  int32_t mode = 1;             // the connect mode: the session's transaction start
  int32_t low_level = kClientLowLevel;
  int32_t high_level = kClientHighLevel;
};

class Session {
 public:
  explicit Session(Transport* transport) : transport_(transport) {}

  // The handshake for `database` (-18501, -18504 as the server answers it,
  // ERR_SERVER_REPLY_NOT_REQUEST when the reply is no handshake), then the login.
  int32_t Connect(const std::string& database, const std::string& ident,
                  const std::string& password, const ConnectOptions& options = {});
  int32_t Begin(int32_t mode = 0);
  int32_t Commit() { return End(0); }
  int32_t Rollback() { return End(1); }
  // Ends the transaction as its scope asks, then sets the (attribute,
  // value) pairs in order, stopping at the first refused.
  int32_t SetAttributes(const std::vector<std::pair<int32_t, int32_t>>& pairs);
  // Codes 64 and 65: the previous start mode, and whether the view was on.
  int32_t SetTransactionStart(int32_t mode, int32_t* previous);
  int32_t SetTransactionView(bool on, int32_t* was_on);
  int32_t Logout();
  // Code 104, the administrator's kernel restart: the session is logged
  // out, the server's kernel begun again and the session connected again
  // as `ident` with `password`; it then goes on as the session the server
  // made (0), or is no longer connected when the restart went that far.
  int32_t RestartKernel(const std::string& ident, const std::string& password);
  // The conditions the server recorded for the session's last request (a
  // request of its own answers the last one's conditions; -14651 when
  // there are none).
  int32_t Diagnostics(std::vector<Condition>* conditions);

  // Sends one request: 0 when a reply of the request's code and length
  // came back (its status is in word 3), else the client's status.
  int32_t Exchange(Message* request);

  bool connected() const { return usr_ != 0; }
  int32_t usr() const { return usr_; }
  int32_t level() const { return level_; }
  const HandshakeReply& handshake() const { return handshake_; }

 private:
  int32_t End(int32_t rollback);
  // Exchange, then the reply's word 3.
  int32_t Request(Message* request);

  Transport* transport_;
  HandshakeReply handshake_;
  bool handshaken_ = false;
  int32_t usr_ = 0, level_ = 0;
};

}  // namespace client
