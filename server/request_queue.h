// The request queue (RQ area): a block of the kernel word storage that
// carries channel keys to the request threads on the communication-thread
// road. The start takes its block; its layout and operations come with the
// channels.
#pragma once

#include <cstdint>

// Bytes of an area for `capacity` entries and `servers` request threads.
constexpr int64_t RqAreaSize(int32_t capacity, int32_t servers) {
  return 20 * int64_t{servers} + 12 * int64_t{capacity} + 124;
}
