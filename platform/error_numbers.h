// Error numbers, each named once in error_numbers.def: ERR_<NAME>.
#pragma once

#include <cstdint>

#define E(code, name, text) inline constexpr int32_t ERR_##name = code;
#include "platform/error_numbers.def"
#undef E
