// The session's requests (session.h).
#include "client/session.h"

#include "platform/error_numbers.h"
#include "platform/sql_limits.h"

namespace client {

// The transport sends the request's bytes and puts the reply in the same buffer. The reply is
// accepted only if it is at least kShortReplyBytes long, its length word equals its real size, and
// it carries the request's code.
int32_t Session::Exchange(Message* request) {
  if (transport_ == nullptr || !handshaken_) return ERR_NOT_CONNECTED_SESSION_GONE;
  // The code is read before the exchange, because afterwards the buffer holds the reply.
  const int32_t code = request->Word(kWordCode);
  if (const int32_t rc = transport_->Exchange(&request->bytes()); rc != 0)
    return ERR_SERVER_NO_REPLY_CONNECTION;
  if (request->size() < kShortReplyBytes || request->Word(kWordLength) != request->size() ||
      request->Word(kWordCode) != code)
    return ERR_SERVER_REPLY_NOT_REQUEST;
  return 0;
}

// A client status from Exchange wins. Otherwise the result is the server's status from the reply.
int32_t Session::Request(Message* request) {
  const int32_t rc = Exchange(request);
  return rc != 0 ? rc : request->Word(kWordStatus);
}

int32_t Session::Connect(const std::string& database, const std::string& ident,
                         const std::string& password, const ConnectOptions& options) {
  if (transport_ == nullptr) return ERR_NOT_CONNECTED_SESSION_GONE;
  // The handshake runs once per transport. A later Connect, for example after Logout, only logs in
  // again.
  if (!handshaken_) {
    std::vector<uint8_t> packet = EncodeHandshake(database, options.low_level, options.high_level);
    if (transport_->Exchange(&packet) != 0) return ERR_SERVER_NO_REPLY_CONNECTION;
    if (!DecodeHandshake(packet, &handshake_)) return ERR_SERVER_REPLY_NOT_REQUEST;
    // A refused handshake leaves handshaken_ false, so the next Connect repeats it.
    if (handshake_.result != 0) return handshake_.result;
    handshaken_ = true;
  }
  // If a session is already logged in, Connect answers 0 without sending a new login.
  if (usr_ != 0) return 0;
  Message m = ConnectRequest(options.code, ident, password, options.mode);
  const int32_t status = Request(&m);
  // Only status 0 records the session. A warning such as a refused login returns with usr_ still
  // 0.
  if (status == 0) {
    usr_ = m.Word(kWordSession);
    level_ = m.Word(kWordConnectLevel);
    // A success that names session 0 would leave connected() false, so it is treated as a bad
    // reply.
    if (usr_ == 0) return ERR_SERVER_REPLY_NOT_REQUEST;
  }
  return status;
}

int32_t Session::Begin(int32_t mode) {
  if (usr_ == 0) return ERR_NOT_CONNECTED_SESSION_GONE;
  Message m = SessionRequest(kCodeBeginTransaction, usr_, mode);
  return Request(&m);
}

int32_t Session::End(int32_t rollback) {
  if (usr_ == 0) return ERR_NOT_CONNECTED_SESSION_GONE;
  Message m = SessionRequest(kCodeTransactionEnd, usr_, rollback);
  return Request(&m);
}

int32_t Session::SetAttributes(const std::vector<std::pair<int32_t, int32_t>>& pairs) {
  if (usr_ == 0) return ERR_NOT_CONNECTED_SESSION_GONE;
  Message m = SettingsRequest(usr_, pairs);
  return Request(&m);
}

int32_t Session::SetTransactionStart(int32_t mode, int32_t* previous) {
  if (usr_ == 0) return ERR_NOT_CONNECTED_SESSION_GONE;
  Message m = SessionRequest(kCodeTransactionStart, usr_, mode);
  // Exchange is used here instead of Request, because on success word 3 holds the previous mode,
  // not a status of 0.
  const int32_t rc = Exchange(&m);
  if (rc != 0) return rc;
  // Word 3 answers the previous value (1 to 3), or the request's error.
  const int32_t w3 = m.Word(kWordStatus);
  if (w3 < 0) return w3;
  *previous = w3;
  return 0;
}

int32_t Session::SetTransactionView(bool on, int32_t* was_on) {
  if (usr_ == 0) return ERR_NOT_CONNECTED_SESSION_GONE;
  Message m = SessionRequest(kCodeTransactionView, usr_, on ? 1 : 0);
  const int32_t rc = Exchange(&m);
  if (rc != 0) return rc;
  const int32_t w3 = m.Word(kWordStatus);
  if (w3 < 0) return w3;
  *was_on = w3;
  return 0;
}

int32_t Session::Diagnostics(std::vector<Condition>* conditions) {
  conditions->clear();
  if (usr_ == 0) return ERR_NOT_CONNECTED_SESSION_GONE;
  // Room for a few conditions first; more when the server needs it.
  for (int32_t words = 512; words <= (1 << 20); words *= 4) {
    Message m = DiagnosticsRequest(usr_, words);
    const int32_t status = Request(&m);
    // The area was too small for the conditions, so the request is retried with four times the
    // room.
    if (status == ERR_DATA_AREA_FULL) continue;
    if (status != 0) return status;
    return DecodeDiagnostics(m, conditions);
  }
  return ERR_DATA_AREA_FULL;
}

int32_t Session::Logout() {
  if (usr_ == 0) return ERR_NOT_CONNECTED_SESSION_GONE;
  Message m = SessionRequest(kCodeLogout, usr_, 0);
  const int32_t status = Request(&m);
  // The session is gone unless the server could not end it.
  if (status >= 0 || status == ERR_NO_SESSION) usr_ = level_ = 0;
  return status;
}

int32_t Session::RestartKernel(const std::string& ident, const std::string& password) {
  constexpr int32_t kCodeRestart = 104, kRestartWords = 69, kNameWord = 6, kPasswordWord = 38;
  if (usr_ == 0) return ERR_NOT_CONNECTED_SESSION_GONE;
  // Both names are padded to exactly kSqlMaxNameBytes, so a longer one cannot fit its field.
  if (ident.size() > kSqlMaxNameBytes || password.size() > kSqlMaxNameBytes)
    return ERR_VALUE_PARAMETER_CANNOT_HOLD;
  Message m(kCodeRestart, kRestartWords);
  m.SetWord(kWordSession, usr_);
  // The name is blank-padded to fixed width. For example, a 5-byte ident gets kSqlMaxNameBytes − 5
  // spaces.
  m.SetText(kNameWord, ident + std::string(kSqlMaxNameBytes - ident.size(), ' '));
  m.SetText(kPasswordWord, password + std::string(kSqlMaxNameBytes - password.size(), ' '));
  const int32_t status = Request(&m);
  // Past its checks the restart logs the session out, whatever follows;
  // word 4 names the session it connected again, or 0.
  if (status == 0 || m.Word(kWordSession) != usr_) {
    usr_ = status == 0 ? m.Word(kWordSession) : 0;
    level_ = status == 0 ? m.Word(kWordConnectLevel) : 0;
  }
  return status;
}

}  // namespace client
