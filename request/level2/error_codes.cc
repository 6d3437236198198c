// DSMapErrorCode (error_codes.h).
#include "request/level2/error_codes.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/error_numbers.h"

int32_t Level2ReplyCode(int32_t v) {
  // Numbers from -99 to -11 are already reply codes and come back as they are: -25 answers -25.
  if (v >= -99 && v <= -11) return v;
  // Kernel numbers told one by one, the first match answering.
  static constexpr std::array<std::pair<int32_t, int32_t>, 44> kTold = {{
      {ERR_SQLPOOL_EXHAUSTED, -31},
      {ERR_SESSION_STATEMENTS_EXCEED_SERVER, -31},
      {ERR_TOO_MANY_DATABANKS, -51},
      {ERR_TOO_LONG, -84},
      {ERR_VALUE_CANNOT_CONVERTED, -84},
      {ERR_DATABANK_NOT_HELD_EXCLUSIVELY, -32},
      {ERR_LOG_CANNOT_OPENED, -85},
      {ERR_DATABANK_KERNEL_REFUSED_REQUEST_16005, -85},
      {ERR_WORK_TABLE_DATABANK_INVALID, -85},
      {ERR_TABLE_LOCKED, -25},
      {ERR_TABLE_LOCKED_ANOTHER_OWNER, -25},
      {ERR_HELD_OTHER, -25},
      {ERR_HELD_USE, -25},
      {ERR_TP_UNUSABLE, -21},
      {ERR_BACKUP_MODE_ALREADY, -21},
      {ERR_NO_OPEN_TP, -21},
      {ERR_LEVEL_CANNOT_CHANGE_WHILE, -21},
      {ERR_NOT_CONNECTED, -21},
      {ERR_LEVEL_EXISTS_CANNOT_ATTACHED, -21},
      {ERR_NO_LEVEL_LEAVE, -21},
      {ERR_LOAD_MERGE, -21},
      {ERR_NO_SESSION, -21},
      {ERR_DATABANK_BLOCK_NOT_FOUND, -21},
      {ERR_CONNECTION_NAME_USE, -21},
      {ERR_REQUEST_NOT_FIT_SESSION, -21},
      {ERR_NO_TRANSACTION_ACTIVE, -34},
      {ERR_BLOCKDATA_DSBLK2_NOT_INCLUDED, -36},
      {ERR_SERVER_KERNEL_REFUSED_REQUEST_18007, -84},
      {ERR_STATEMENT_NO_PROGRAM_RUN, -84},
      {ERR_BAD_STATEMENT_HANDLE, -84},
      {ERR_INVALID_SYSTEM_IDENTIFIER, -84},
      {ERR_FOREIGN_KEY_NO_PARENT, -33},
      {ERR_FOREIGN_KEY_ROWS_REFER, -92},
      {ERR_DUPLICATE_VALUE_UNIQUE_INDEX, -94},
      {ERR_DATABANK_NEEDS_RESTORE, -59},
      {ERR_DATABANK_DISK_SPACE_EXHAUSTED, -61},
      {ERR_DATABANK_LOGDB_DISK_SPACE, -62},
      {ERR_DATABANK_TRANSDB_DISK_SPACE, -63},
      {ERR_DATABANK_LOCKED_OTHER_ZAVOR, -72},
      {ERR_DATABANK_CORRUPT, -82},
      {ERR_LOGICAL_ID_2_FAILED, -90},
      {ERR_INTERNAL_ERROR_19001, -84},
      {ERR_INTERNAL_ERROR_19002, -84},
      {ERR_INTERNAL_ERROR_19005, -84},
  }};
  // The pairs are searched in order and the first whose kernel number equals `v` gives the reply.
  const auto told =
      std::find_if(kTold.begin(), kTold.end(),
                   [v](const std::pair<int32_t, int32_t>& t) { return t.first == v; });
  if (told != kTold.end()) return told->second;
  // The databank kernel's statuses -1 to -16 answer as -41 to -56.
  constexpr int32_t kKernelReplyBase = -40;
  // Numbers from ERR_DATABANK_BELONGS_SOME_OTHER up to, but not including,
  // ERR_DATABANK_KERNEL_BASE are offset from -40: one below the base answers -41, sixteen below
  // answers -56.
  if (v >= ERR_DATABANK_BELONGS_SOME_OTHER && v < ERR_DATABANK_KERNEL_BASE)
    return kKernelReplyBase + (v - ERR_DATABANK_KERNEL_BASE);
  // The remaining numbers of this range answer -84; any number outside every case above answers
  // -91.
  if (v >= ERR_REQUEST_NOT_SUPPORTED && v <= ERR_CATALOG_ROW_MISSING) return -84;
  return -91;
}

int32_t DSMapErrorCode(int32_t* reply) {
  // The kernel number is read before reply[0] is written, and it is returned unchanged to the
  // caller.
  const int32_t v = reply[1];
  reply[0] = Level2ReplyCode(v);
  return v;
}
