// The record interface's reply codes: every level-2 request answers a code
// of its own in its status word, the kernel number behind a failure in the
// word after it.
#pragma once

#include <cstdint>

// reply[1] holds the kernel number of a failure: reply[0] gets its reply
// code; the kernel number is returned.
int32_t DSMapErrorCode(int32_t* reply);
// The reply code of kernel number `v`.
int32_t Level2ReplyCode(int32_t v);
