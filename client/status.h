// Statuses the client answers itself, outside the server's own numbers:
// the server's statuses reach the caller unchanged.
#pragma once

#include <cstdint>

#include "platform/error_numbers.h"

namespace client {

inline constexpr int32_t kClientNoReply =
    ERR_SERVER_NO_REPLY_CONNECTION;  // the transport gave no reply
inline constexpr int32_t kClientBadReply =
    ERR_SERVER_REPLY_NOT_REQUEST;  // a reply not of the request's layout
inline constexpr int32_t kClientBadValue =
    ERR_VALUE_PARAMETER_CANNOT_HOLD;  // a value its item cannot hold
inline constexpr int32_t kClientNotConnected =
    ERR_NOT_CONNECTED_SESSION_GONE;  // no session, or the session is gone
inline constexpr int32_t kClientNoStatement = ERR_NO_STATEMENT_PREPARED;  // no statement prepared
inline constexpr int32_t kClientNoConnection =
    ERR_NO_SERVER_CONNECTION;  // no connection to the server could be made

}  // namespace client
