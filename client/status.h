// Statuses the client answers itself, outside the server's own numbers:
// the server's statuses reach the caller unchanged.
#pragma once

#include <cstdint>

#include "platform/error_numbers.h"

namespace client {

}  // namespace client
