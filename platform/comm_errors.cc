// The communication error table and its text filling.
#include "platform/comm_errors.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/error_numbers.h"

namespace {

// One row of the communication error table: an error code, the mask of caller values its message
// takes, a five-character SQLSTATE and the message, whose "%" characters mark where the values go.
struct CommError {
  // Matched by find_entry; if two rows shared a code, only the first would ever be found.
  int32_t code;
  // Bit k selects values[k] in comm_error_text; e.g. 9 (1+8) fills the two marks of "local listen
  // for database % on path %" with values[0] then values[3].
  int32_t flags;  // bits 1, 2, 4, 8: which of the four values the text takes
  // Five SQLSTATE characters plus the terminator; callers only ever get the first five bytes
  // copied, with no terminator added.
  char sqlstate[6];
  // Raw message; trailing blanks are trimmed before it is copied out.
  const char* text;
};

// Row order is the order comm_error_next walks the codes in, so reordering rows changes what an
// enumerating caller sees.
constexpr CommError kCommErrors[] = {
    {ERR_ALREADY_LISTENING_SERVICE, 8, "S1000", "Already listening on service %"},
    {ERR_ERROR_ASSIGN_CHANNEL_TCP, 0, "08001",
     "Error trying to ASSIGN channel for TCP/IP communication"},
    {ERR_ERROR_CREATING_SOCKET, 0, "08001", "Error when creating socket"},
    {ERR_ERROR_BINDING_SOCKET_ADDRESS, 8, "08001",
     "Error when binding socket address for service %"},
    {ERR_ERROR_GETTING_PORT_NUMBER, 8, "08001", "Error when getting port number for service %"},
    {ERR_ILLEGAL_PROTOCOL_SPECIFIED, 4, "08001", "Illegal protocol specified: %"},
    {ERR_ERROR_LOOKING_UP_HOST, 2, "08001", "Error when looking up host name: %"},
    {ERR_ERROR_CONNECTING_DATABASE_USING, 15, "08001",
     "Error when connecting to database % on % using % to service %"},
    {ERR_ILLEGAL_CHANNEL_ID_SPECIFIED, 0, "08S01", "Illegal channel id specified"},
    {ERR_ERROR_READING_DATA_NETWORK, 0, "08S01", "Error when reading data from network channel"},
    {ERR_ERROR_WRITING_DATA_NETWORK, 0, "08S01", "Error when writing data to network channel"},
    {ERR_CHANNEL_NOT_OPEN, 0, "08S01", "Channel is not open"},
    {ERR_CHANNEL_NOT_ACCESSIBLE_PROCESS, 0, "08S01", "Channel is not accessible from this process"},
    {ERR_ERROR_CREATING_MAILBOX, 0, "08001", "Error when creating mailbox"},
    {ERR_ERROR_DECLARING_NETWORK_OBJECT, 8, "S1000",
     "Error when declaring network object for service %"},
    {ERR_UNIMPLEMENTED_FEATURE, 0, "S1000", "Unimplemented feature"},
    {ERR_ERROR_ACCEPTING_NEW_CHANNEL, 0, "S1000", "Error when accepting new channel"},
    {ERR_ERROR_DOING_LOCAL_LISTEN, 9, "S1000",
     "Error when doing local listen for database % on path %"},
    {ERR_TOO_MANY_CHANNELS, 0, "S1000", "Too many channels used"},
    {ERR_MULTIPLE_READ_REQUESTS_CHANNEL, 0, "08S01", "Multiple read requests on channel"},
    {ERR_MULTIPLE_WRITE_REQUESTS_CHANNEL, 0, "08S01", "Multiple write requests on channel"},
    {ERR_LOCAL_WRITE_NOT_OWNING, 0, "08S01", "Local write when not owning buffer"},
    {ERR_CANCEL_REQUEST_ILLEGAL_CHANNEL, 0, "08S01", "Cancel request illegal on channel"},
    {ERR_NO_AVAILABLE_CHANNEL_ID, 0, "08001", "No available channel id number"},
    {ERR_TRIED_OPEN_TOO_MANY, 0, "08001", "Tried to open too many local servers"},
    {ERR_DATABASE_SERVER_NOT_RUNNING, 1, "08004", "Database server for database % not running"},
    {ERR_INCOMPATIBLE_BUFFER_VERSIONS, 0, "08001", "Incompatible buffer versions"},
    {ERR_FAILED_LOCAL_CONNECTION_SERVER, 1, "08001",
     "Failed to do a LOCAL connection to the server for database %"},
    {ERR_ILLEGAL_REENTRANT_REQUEST_CHANNEL, 0, "08S01", "Illegal reentrant request on channel"},
    {ERR_NETWORK_REQUEST_BLOCK_CALLER, 0, "S1000", "Network request would block caller"},
    {ERR_TOO_LARGE_NETWORK_I, 0, "08S01", "Too large network I/O requested"},
    {ERR_NOT_FIND_DSINI4_SINGLE, 0, "08001", "Could not find DSINI4 in single-user library"},
    {ERR_NOT_FIND_DSHND4_SINGLE, 0, "08001", "Could not find DSHND4 in single-user library"},
    {ERR_NOT_FIND_DSGMD4_SINGLE, 0, "08001", "Could not find DSGMD4 in single-user library"},
    {ERR_NOT_FIND_DSUMP4_SINGLE, 0, "08001", "Could not find DSUMP4 in single-user library"},
    {ERR_CHANNEL_CLOSED, 0, "08S01", "The channel is closed"},
    {ERR_SPECIFIED_NETWORK_INTERFACE_NOT_SUPPORTED, 0, "08001",
     "The specified network interface is not supported"},
    {ERR_NOT_LOCK_COMMUNICATION_BUFFERS, 0, "S1000",
     "Could not lock communication buffers in memory"},
    {ERR_ERROR_ASSIGN_CHANNEL_DECNET, 0, "08001",
     "Error trying to ASSIGN channel for DECNET communication"},
    {ERR_NOT_MAP_LIBRARY_SINGLE, 0, "08001", "Could not map library for single-user mode"},
    {ERR_NOT_INITIALIZE_CK_PACKAGE, 0, "08001", "Could not initialize CK package"},
    {ERR_ERROR_PERFORMING_INITIAL_COMMUNICATION, 0, "08001",
     "Error when performing initial communication with database server"},
    {ERR_SERVER_REJECTED_CONNECTION_DATABASE, 15, "08004",
     "Server rejected connection to database % on % using % to service %"},
    {ERR_SERVER_REJECTED_NAMED_PIPE, 1, "08004",
     "Server rejected named pipe connection to database %"},
    {ERR_ADDRESS_FAMILY_NETWORK_PROTOCOL, 0, "08004",
     "The address family for network protocol was unknown"},
    {ERR_ERROR_CREATING_NAMED_PIPE, 0, "S1000", "Error when creating named pipe server objects"},
    {ERR_ERROR_SETTING_UP_TCP, 0, "S1000", "Error when setting up TCP server objects"},
    {ERR_UNEXPECTED_COMMUNICATION_ERROR, 0, "08S01", "Unexpected communication error"},
    {ERR_ERROR_READING_WRITING_DATA, 0, "08S01",
     "Error when reading/writing data to/from network channel"},
    {ERR_ERROR_CLOSING_COMMUNICATION_DATABASE, 0, "S1000",
     "Error when closing communication with database server"},
    {ERR_ALL_LOCAL_COMMUNICATION_SLOTS, 0, "08001", "All local communication slots are in use"},
    {ERR_DATABASE_SERVER_REQUEST_FAILED, 0, "S1000", "Database server request failed"},
    {ERR_SERVICE_NOT_STARTED, 15, "08001",
     "Database or network service not started. Error when connecting to database % on % using % to "
     "service %"},
    {ERR_DATABASE_SERVER_DATABASE_NOT_STARTED, 1, "08001",
     "Database server for database % not started"},
    {ERR_SERVICE_REFUSES_CONNECTIONS, 10, "08001",
     "The ZAVOR network service on % for % does not currently accept new connections. Try again "
     "later"},
    {ERR_LOCAL_COMMUNICATION_DISABLED_DATABASE, 1, "08004",
     "Local communication has been disabled for database server %"},
    {ERR_NAMED_PIPE_COMMUNICATION_NOT_ENABLED, 1, "08004",
     "Named pipe communication has not been enabled for database server %"},
    {ERR_TCP_IP_COMMUNICATION_NOT_ENABLED, 1, "08004",
     "TCP/IP communication has not been enabled for database server %"},
    {ERR_COMMAND_TIMED_OUT, 0, "S1000", "Command timed out"},
    {ERR_ERROR_MAPPING_ZCS, 0, "S1000", "Error mapping ZCS (ZAVOR Control Storage)"},
    {ERR_ERROR_DOING_SYSTEM_COMMUNICATION, 0, "S1000",
     "Error when doing system communication through the ZCS"},
    {ERR_ZCS_COMMUNICATION_AREA_BUSY, 0, "S1000",
     "ZCS communication area is busy. Try again later."},
    {ERR_SERVER_DATABASE_ALREADY_STARTED, 1, "S1000", "Server for database % is already started"},
    {ERR_ILLEGAL_DIRECTORY_SPECIFIED_SYSDB, 0, "S1000",
     "Illegal directory specified for the SYSDB file"},
    {ERR_ERROR_PARAMETER_FILE, 0, "S1000", "Error in parameter file"},
    {ERR_ERROR_STARTING_DATABASE_SERVER, 0, "S1000", "Error when starting database server process"},
    {ERR_ERROR_LOOKING_UP_DATABASE, 0, "S1000", "Error when looking up database name"},
    {ERR_ERROR_CREATING_MEMORY_POOL, 0, "S1000",
     "Error when creating memory pool in database server"},
    {ERR_NOT_ALLOCATE_SPACE_SQLPOOL, 0, "S1000", "Could not allocate space from SQLPool"},
    {ERR_ERROR_INITIATING_ENQ_DEQ, 0, "S1000", "Error when initiating the ENQ/DEQ package"},
    {ERR_ERROR_ATTACHING_THREAD_ENQDEQ, 0, "S1000",
     "Error when attaching a thread to the ENQDEQ area"},
    {ERR_ERROR_INITIATING_SERVER_I, 0, "S1000", "Error when initiating server I/O package"},
    {ERR_ERROR_SETTING_DEFAULT_DIRECTORY, 0, "S1000",
     "Error when setting default directory for database server I/O package"},
    {ERR_NOT_START_DATABASE_SERVER, 0, "S1000", "Could not start database server thread"},
    {ERR_PROTOCOL_ERROR_RECEIVED_NEW, 0, "S1000",
     "Protocol error - received new request before completion of last request"},
    {ERR_NOT_CREATE_PROPER_EXECUTION, 0, "S1000", "Could not create proper execution environment"},
    {ERR_DATABASE_SERVER_NOT_OPERATIONAL, 0, "S1000", "Database server not operational"},
    {ERR_NOTIFICATION_THREAD_FAILED_SERVER, 0, "S1000",
     "Notification thread failed. Server can no longer respond to zavcontrol."},
    {ERR_ILLEGAL_DIRECTORY_PATH, 0, "S1000", "Illegal directory path"},
    {ERR_NOT_CREATE_NEW_DIRECTORY, 0, "S1000", "Could not create new directory"},
    {ERR_CHANNEL_CLOSED_ADMINISTRATOR, 0, "S1000", "Channel closed by administrator"},
    {ERR_INVALID_CHANNEL_NUMBER_SPECIFIED, 0, "S1000", "Invalid channel number specified"},
    {ERR_ERROR_INITIATING_REQUEST_QUEUE, 0, "S1000", "Error when initiating request (rq) queue"},
    {ERR_NOT_LOCK_BUFFERPOOL_MEMORY, 0, "S1000", "Could not lock the bufferpool in memory"},
    {ERR_DATABASE_SERVER_HALTED_FAILED, 0, "S1000",
     "Database server halted. Failed to generate automatic database dumps."},
    {ERR_DATABASE_SERVER_HALTED_DUMP, 8, "S1000",
     "Database server halted. Dump files from the failed database are placed under %"},
    {ERR_ERROR_STOPPING_DATABASE_SERVER, 0, "S1000",
     "Error when stopping database server process."},
    {ERR_ERROR_DELETING_MEMORY_POOL, 0, "S1000",
     "Error when deleting memory pool in database server"},
    {ERR_ERROR_GETTING_DATABASE_SERVER, 0, "S1000", "Error getting database server parameters"},
    {ERR_SUPERUSER_PERFORM_FUNCTION, 0, "S1000", "Must be superuser to perform this function"},
    {ERR_ENVIRONMENT_VARIABLE_ZAVOR_HOME, 0, "S1000",
     "The environment variable ZAVOR_HOME must point to the ZAVOR distribution"},
    {ERR_ILLEGAL_COMBINATION_COMMAND_SWITCHES, 0, "S1000",
     "An illegal combination of command switches was specified"},
    {ERR_DATABASE_PARAMETER_SPECIFIED, 0, "S1000", "The database parameter must be specified"},
    {ERR_PERMISSION_DENIED, 0, "S1000", "Permission denied"},
    {ERR_BAD_NETWORK_PACKET_LENGTH, 0, "S1000", "Bad network packet length. Channel was dropped."},
    {ERR_SQLHOSTS_OPEN_ERROR, 0, "08001", "Error opening SQLHOSTS file"},
    {ERR_SQLHOSTS_NAME_SYNTAX, 0, "08001", "Error opening SQLHOSTS file - file name syntax error"},
    {ERR_SQLHOSTS_NOT_FOUND, 0, "08001", "Error opening SQLHOSTS file - file not found"},
    {ERR_SQLHOSTS_PROTECTION_VIOLATION, 0, "08001",
     "Error opening SQLHOSTS file - file protection violation"},
    {ERR_SQLHOSTS_FILE_LOCKED, 0, "08001", "Error opening SQLHOSTS file - file is locked"},
    {ERR_SQLHOSTS_TOO_MANY_FILES, 0, "08001",
     "Error opening SQLHOSTS file - too many files are opened"},
    {ERR_SQLHOSTS_CREATION_ERROR, 0, "08001",
     "Error opening SQLHOSTS file - file creation error (diskspace exhausted)"},
    {ERR_SQLHOSTS_MACHINE_CODE_7, 0, "08001",
     "Error opening SQLHOSTS file - machine dependent code -7"},
    {ERR_SQLHOSTS_MACHINE_CODE_8, 0, "08001",
     "Error opening SQLHOSTS file - machine dependent code -8"},
    {ERR_SQLHOSTS_OTHER_ERROR, 0, "08001", "Error opening SQLHOSTS file - other error"},
    {ERR_SQLHOSTS_ILLEGAL_ACCESS, 0, "08001",
     "Error opening SQLHOSTS file - illegal access option"},
    {ERR_NOT_FIND_LOCAL_DEFINITION, 0, "08001",
     "Could not find a local definition for the specified database name"},
    {ERR_ERROR_CREATING_DUMPFILE, 0, "S1000", "Error when creating dumpfile"},
    {ERR_ERROR_WRITING_DUMPFILE, 0, "S1000", "Error when writing dumpfile"},
    {ERR_ERROR_CREATING_LINK_LOGFILE, 0, "S1000", "Error when creating link to logfile"},
    {ERR_TOO_LARGE_NETWORK_BUFFER, 0, "S1000", "Too large network buffer requested on client side"},
    {ERR_ILLEGAL_FILE_NAME, 0, "S1000", "Illegal file name"},
    {ERR_FILE_NOT_FOUND, 0, "S1000", "File not found"},
    {ERR_FILE_PROTECTION_VIOLATION, 0, "S1000", "File protection violation"},
    {ERR_FILE_LOCKED, 0, "S1000", "File was locked"},
    {ERR_FILE_NOT_OPENED_SINCE, 0, "S1000",
     "The file could not be opened since a system resource was exhausted"},
    {ERR_DISK_SPACE_EXHAUSTED, 0, "S1000", "The disk space is exhausted"},
    {ERR_FILE_NOT_OPEN, 0, "S1000", "The file is not open"},
    {ERR_READ_NOT_ALLOWED_FILE, 0, "S1000", "Read not allowed on file"},
    {ERR_WRITE_NOT_ALLOWED_FILE, 0, "S1000", "Write not allowed on file"},
    {ERR_ILLEGAL_ARGUMENT, 0, "S1000", "Illegal argument"},
    {ERR_ILLEGAL_CHARACTER, 0, "S1000", "Illegal character"},
    {ERR_MEMORY_ALLOCATION_ERROR, 0, "S1000", "Memory allocation error"},
    {ERR_UNSPECIFIED_ERROR, 0, "S1000", "Unspecified error"},
};

// Row count; comm_error_next stops its cursor here.
constexpr int32_t kEntries = static_cast<int32_t>(sizeof kCommErrors / sizeof kCommErrors[0]);
// Caller values longer than this many bytes are cut to it before being put into a message.
constexpr int32_t kValueMax = 160;

// Linear search over the whole table; returns nullptr for any code not listed, which both public
// lookups turn into their not-found result.
const CommError* find_entry(int32_t code) {
  for (const auto& e : kCommErrors) {
    if (e.code == code) return &e;
  }
  return nullptr;
}

// Drops only trailing ' ' characters; an all-blank or empty view comes back empty.
std::string_view trim_right(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

// Reads caller value i for a mark; a null array, a null text or a length below 1 yields an empty
// view, which makes the caller drop the mark.
std::string_view value_of(const CommErrorValue* values, int i) {
  // The length test comes before the min below, so a negative length never reaches the size_t
  // cast.
  if (values == nullptr || values[i].text == nullptr || values[i].length < 1) return {};
  // E.g. length 300 gives 160 bytes, length 12 gives 12.
  size_t n = static_cast<size_t>(std::min(values[i].length, kValueMax));
  // Trailing blanks are cut after the clamp, so a padded value of length 20 holding "abc" gives
  // "abc".
  return trim_right(std::string_view(values[i].text, n));
}

// The room of the caller's area at `offset`, cut to `limit`; 0 when the
// offset lies outside the area or the limit is below 1.
size_t room_of(std::span<char> area, int32_t offset, int32_t limit) {
  // An offset equal to the area size already counts as outside, so no zero-length copy position
  // past the end is ever used.
  if (offset < 0 || limit < 1 || static_cast<size_t>(offset) >= area.size()) return 0;
  // E.g. an area of 100 bytes, offset 90, limit 50 gives 10; offset 0, limit 40 gives 40.
  return std::min(static_cast<size_t>(limit), area.size() - static_cast<size_t>(offset));
}

// Copies as much of `s` as fits and returns that count; no terminator is written, and a text
// longer than the room is cut silently.
int32_t put(std::span<char> area, int32_t offset, int32_t limit, std::string_view s) {
  const size_t n = std::min(s.size(), room_of(area, offset, limit));
  // Skipped when nothing fits, so a zero room never touches the area.
  if (n > 0) memcpy(area.data() + offset, s.data(), n);
  return static_cast<int32_t>(n);
}

}  // namespace

// Returns the message with its marks unfilled, plus the SQLSTATE and value mask; sqlstate and
// flags may be null to skip them.
void comm_error_lookup(std::span<char> area, int32_t offset, int32_t limit, int32_t* length,
                       char* sqlstate, int32_t* flags, int32_t code) {
  const CommError* e = find_entry(code);
  // Unknown code: length -1 tells the caller apart from an empty copy, and sqlstate and flags are
  // left as they were.
  if (e == nullptr) {
    *length = -1;
    return;
  }
  // Five bytes only; the caller's buffer gets no terminator from here.
  if (sqlstate) memcpy(sqlstate, e->sqlstate, 5);
  if (flags) *flags = e->flags;
  *length = put(area, offset, limit, trim_right(e->text));
}

void comm_error_text(std::span<char> area, int32_t offset, int32_t limit, int32_t* length,
                     int32_t code, char* sqlstate, const CommErrorValue* values) {
  *length = 0;
  // Starting length 0 means every early return reports nothing written; codes that
  // IsCommunicationError rejects never reach the table search.
  if (!IsCommunicationError(code)) return;
  const CommError* e = find_entry(code);
  if (e == nullptr) return;
  // The SQLSTATE is given even when no byte of the text fits the area.
  if (sqlstate) memcpy(sqlstate, e->sqlstate, 5);
  // Built in a local string first, so marks are filled at full length and only the result is cut
  // to the caller's room.
  std::string out(trim_right(e->text));
  // The search for the next mark starts behind the value put in last, so that
  // a "%" inside a value is never taken for a mark.
  size_t from = 0;
  // Bits go from low to high, so values are put into the marks left to right in bit order; e.g.
  // mask 10 puts values[1] in the first mark and values[3] in the second.
  for (int bit = 0; bit < 4; ++bit) {
    if ((e->flags & (1 << bit)) == 0) continue;
    // A set bit with no mark left is passed over and its value is never read.
    size_t mark = out.find('%', from);
    if (mark == std::string::npos) continue;
    std::string_view v = value_of(values, bit);
    // An empty value removes the mark together with the character after it, usually a blank: "on %
    // using" becomes "on using".
    if (v.empty()) {
      // erase clamps the count, so a mark at the very end removes just the "%".
      out.erase(mark, 2);
      // Nothing was inserted, so the next search starts where the mark stood.
      from = mark;
    } else {
      // Only the one "%" character is replaced; the blanks around it stay.
      out.replace(mark, 1, v);
      // Jumps past the inserted value; e.g. a mark at 20 filled with "db%1" resumes the search at
      // 24.
      from = mark + v.size();
    }
  }
  *length = put(area, offset, limit, trim_right(out));
}

// Cursor-driven walk over the table: start at 0, call until it returns 1; each call gives one code
// and advances the cursor.
int32_t comm_error_next(int32_t* code, std::span<char> sqlstate, int32_t offset, int32_t* cursor) {
  // Out-of-range cursors, negative or past the last row, end the walk with 1 and change nothing.
  if (*cursor < 0 || *cursor >= kEntries) return 1;
  const CommError& e = kCommErrors[*cursor];
  *code = e.code;
  // Testing offset against the size before subtracting keeps the unsigned subtraction from
  // wrapping; when fewer than five bytes remain at the offset, the SQLSTATE is skipped but the
  // code is still returned.
  if (offset >= 0 && static_cast<size_t>(offset) <= sqlstate.size() &&
      sqlstate.size() - static_cast<size_t>(offset) >= 5) {
    memcpy(sqlstate.data() + offset, e.sqlstate, 5);
  }
  // Advanced only after a row was read, so the next call reads the next row.
  ++*cursor;
  return 0;
}
