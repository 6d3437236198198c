// Error numbers, each named once in error_numbers.def: ERR_<NAME>.
#pragma once

#include <cstdint>

#define E(code, name, text) inline constexpr int32_t ERR_##name = code;
#include "platform/error_numbers.def"
#undef E

// Bases of the codes made from a callee's negative status s as base + s:
// each callee's statuses map onto a range of codes below its base.
inline constexpr int32_t ERR_DATABANK_KERNEL_BASE = -16140;  // a databank kernel status
inline constexpr int32_t ERR_VALUE_BASE = -10300;  // a packed decimal or value conversion status
inline constexpr int32_t ERR_DATETIME_TEXT_BASE = -10320;          // a datetime text's status
inline constexpr int32_t ERR_INTERVAL_BASE = -10330;               // an interval text's status
inline constexpr int32_t ERR_CHARACTER_FORMAT_BASE = -10350;       // a character conversion status
inline constexpr int32_t ERR_LENGTH_FIELD_BASE = -19060;           // a length field's status
inline constexpr int32_t ERR_DATABANK_KERNEL_BEGIN_BASE = -18900;  // the databank kernel's begin

// The databank kernel's statuses -1 to -59 as codes (ERR_DATABANK_KERNEL_BASE
// + s): -16141 to -16199. Their messages name the databank ("Databank <%>
// corrupt").
inline constexpr int32_t ERR_DATABANK_KERNEL_LAST = ERR_DATABANK_KERNEL_BASE - 59;
inline constexpr bool IsDatabankKernelError(int32_t code) {
  return code < ERR_DATABANK_KERNEL_BASE && code >= ERR_DATABANK_KERNEL_LAST;
}

// The communication and server errors, -21000 to -21999: their texts are the
// communication table's (platform/comm_errors.h).
inline constexpr bool IsCommunicationError(int32_t code) {
  return code <= ERR_COMMUNICATION_ERROR && code >= ERR_COMMUNICATION_ERROR_LAST;
}
