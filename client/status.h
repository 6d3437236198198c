// Statuses the client answers itself, outside the server's own numbers:
// the server's statuses reach the caller unchanged.
#pragma once

#include <cstdint>

namespace client {

inline constexpr int32_t kClientNoReply = -30001;       // the transport gave no reply
inline constexpr int32_t kClientBadReply = -30002;      // a reply not of the request's layout
inline constexpr int32_t kClientBadValue = -30003;      // a value its item cannot hold
inline constexpr int32_t kClientNotConnected = -30004;  // no session, or the session is gone
inline constexpr int32_t kClientNoStatement = -30005;   // no statement prepared
inline constexpr int32_t kClientNoConnection = -30006;  // no connection to the server could be made

}  // namespace client
