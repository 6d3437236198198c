// The client's side of the request protocol: the handshake packet, and for
// each function code the client speaks the request block it builds and the
// reply words it reads, by the word layouts the server's handlers use.
// Every builder sizes the request so that it holds its reply's fixed words
// and, for a variable reply, a data area of the capacity it names: the
// server writes the reply over the request and never past it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "client/message.h"
#include "client/status.h"
#include "client/values.h"
#include "platform/error_numbers.h"

namespace client {

// --- Handshake (big-endian, before any request) ----------------------------

inline constexpr int32_t kClientLowLevel = 8;
inline constexpr int32_t kClientHighLevel = 32;

struct HandshakeReply {
  int32_t length = 0, marker = 0, result = 0, low_level = 0, high_level = 0, version = 0,
          reserved = 0, packet_size = 0, client_value = 0;
  std::string name;
};

std::vector<uint8_t> EncodeHandshake(const std::string& database, int32_t low_level,
                                     int32_t high_level, int32_t client_value = 0);
// False when the bytes are no handshake reply (under 40 bytes, another
// marker, or a length word that disagrees with them).
bool DecodeHandshake(const std::vector<uint8_t>& bytes, HandshakeReply* out);

// --- Requests of a session ------------------------------------------------

// Function codes the client sends.
enum ClientCode : int32_t {
  kCodeBatch = 37,
  kCodeHandOver = 55,
  kCodeArray = 93,
  kCodeFetchMode = 96,
  kCodeBeginTransaction = 39,
  kCodeConnectNames = 40,
  kCodeTransactionEnd = 47,
  kCodeLogoutRequest = 48,
  kCodeCloseStatement = 60,
  kCodeExecute = 73,
  kCodeExecuteAtRow = 68,
  kCodeExecuteAtCursor = 72,
  kCodeFetch = 38,
  kCodeTransactionStart = 64,
  kCodeTransactionView = 65,
  kCodePrepare = 85,
  kCodeConnectBlock = 86,
  kCodeSettings = 87,
  kCodeLogout = 88,
  kCodeConnect = 95,
  kCodeDiagnostics = 100,
};

// Word 4 of every session request: the session (USR handle).
inline constexpr int32_t kWordSession = 4;
inline constexpr int32_t kWordStatement = 5;
// Connect replies: word 4 the new session, word 5 its level.
inline constexpr int32_t kWordConnectLevel = 5;

// A connect request (95, 86 or 40) for the ident and its password in
// connect mode `mode` (1, 2 or 3).
Message ConnectRequest(int32_t code, const std::string& ident, const std::string& password,
                       int32_t mode);
// A request of four words: the code, word 3 and the session (39, 47, 48,
// 64, 65, 88).
Message SessionRequest(int32_t code, int32_t usr, int32_t word3);
// Code 87: end the transaction (word 3 0 commits), then the settings pairs
// (attribute, value) from word 8.
Message SettingsRequest(int32_t usr, const std::vector<std::pair<int32_t, int32_t>>& pairs);
// Code 60: close the statement.
Message CloseRequest(int32_t usr, int32_t stm);

// --- Prepare (85) -------------------------------------------------------------

inline constexpr int32_t kPrepareReplyCount = 7;   // out: data words after word 9
inline constexpr int32_t kPrepareDescription = 7;  // the description's word 0
inline constexpr int32_t kPrepareCapacity = 9;     // in: words for the description
inline constexpr int32_t kPrepareArea = 10;        // area word 0
// Area words (from area word 0).
inline constexpr int32_t kAreaWords = 0;
inline constexpr int32_t kAreaTextPosition = 1;
inline constexpr int32_t kAreaTextLength = 2;
inline constexpr int32_t kAreaLayout = 3;  // always 7
inline constexpr int32_t kAreaFlags = 4;   // bits 0-6 the prepare kind
inline constexpr int32_t kAreaHold = 5;    // -1, or -4
inline constexpr int32_t kAreaScroll = 7;  // 1: a scrollable result
inline constexpr int32_t kAreaStrip = 10;  // 2: trailing blanks and ";" dropped
inline constexpr int32_t kAreaHostVariables = 11;
inline constexpr int32_t kAreaHeaderWords = 14;  // a host list of one ending entry

inline constexpr int32_t kPrepareEscapes = 0x80;   // flag bit 7: translate escape clauses
inline constexpr int32_t kPreparePrefixShift = 8;  // flag bits 8-9: the prefix mode
// Prepare kind 7 with n sets in word 3: a change without parameters is run
// n times within the prepare, and the reply's description words 7 and 8
// (request words 14 and 15) name where the run's block lies (from the
// description's word 0) and its words: status, 0, the executions, the
// result pairs.
inline constexpr int32_t kPrepareRunAtOnce = 7;
inline constexpr int32_t kPrepareRunPosition = 14;
inline constexpr int32_t kPrepareRunWords = 15;
struct PrepareOptions {
  int32_t kind = 1;  // prepare kind 1, 2, 3, 6 or 7
  // 1: only queries, no stored-statement prefix; 2: a query or change only
  // under a prefix, a definition carried out (prepared again as kind 7).
  int32_t prefix_mode = 0;
  bool strip = false;             // area word 10 = 2
  bool scrollable = false;        // area word 7 = 1: the rows fetched by their numbers
  int32_t description_words = 0;  // room for the description; 0: by the text
  // Flag bit 7: the server translates the text's ODBC escape clauses into
  // the area's words behind the text, which may be longer than the text.
  bool escapes = false;
  int32_t translation_bytes = 0;  // room for the translation; 0: by the text
  // With kind 7: the parameter sets a change without parameters is run
  // for within the prepare (word 3); 0 runs nothing.
  int32_t run_sets = 0;
};
// The room a translation of `text` gets in the prepare area by default:
// twice the text and 256 bytes (a clause such as {fn PI()} writes 46
// characters for its 10).
int32_t DefaultTranslationBytes(const std::string& text);

// Code 85 for `text` (single-byte characters) on statement handle `stm` (0
// for a new statement).
Message PrepareRequest(int32_t usr, int32_t stm, const std::string& text,
                       const PrepareOptions& options);

// One described item: a result column or a parameter.
struct ItemDescription {
  ItemType type;
  std::string name;
  int32_t bytes = 0;  // its storage bytes in a row or parameter set
};

struct StatementDescription {
  int32_t kind = 0, start = 0, end = 0;
  std::vector<ItemDescription> columns, parameters;
  std::string cursor;
  int32_t row_bytes = 0, set_bytes = 0;  // the items back to back
  int32_t row_words() const { return (row_bytes + 3) / 4; }
  int32_t set_words() const { return (set_bytes + 3) / 4; }
};

// The description of a prepare reply; ERR_SERVER_REPLY_NOT_REQUEST when its counts or
// records pass the reply.
int32_t DecodeDescription(const Message& reply, StatementDescription* out);

// --- Execute (73) and fetch (38) ----------------------------------------------

// Data area words, counted from its first word: the used length (itself
// and the next two included), the data offset (3), the capacity.
inline constexpr int32_t kAreaUsed = 0;
inline constexpr int32_t kAreaOffset = 1;
inline constexpr int32_t kAreaCapacity = 2;
inline constexpr int32_t kAreaData = 3;
inline constexpr int32_t kExecuteArea = 8;  // code 73's data area
inline constexpr int32_t kFetchArea = 9;    // code 38's (and 96's, 93's)
inline constexpr int32_t kWordSets = 7;     // 73: parameter sets; 38 out: rows done
inline constexpr int32_t kWordExecuteFlag = 6;

// Code 73 with the parameter sets (each `set_words` words, the items back to
// back) and room for `result_pairs` result pairs a set. The server takes
// the sets from the end of the area, so the first set lies last.
Message ExecuteRequest(int32_t usr, int32_t stm, int32_t mode,
                       const std::vector<std::vector<uint8_t>>& sets, int32_t set_words,
                       int32_t result_pairs);
// Code 72: the positioned statement `stm` run once for each set (once
// without any) on the rows of cursor `cursor` from `first_row` on, the
// data area at word 9 with room for a result pair an execution.
Message ExecuteAtCursorRequest(int32_t usr, int32_t stm, int32_t cursor, int32_t first_row,
                               const std::vector<std::vector<uint8_t>>& sets, int32_t set_words);
// Code 68 (six words): the positioned statement run once on row `row` of
// the cursor.
Message ExecuteAtRowRequest(int32_t usr, int32_t stm, int32_t cursor, int32_t row);
// Code 38 with a data area of `capacity` words; a parameter set handed to
// a statement waiting for one lies at the area's end.
Message FetchRequest(int32_t usr, int32_t stm, int32_t restart, int32_t capacity,
                     const std::vector<uint8_t>& parameters = {});
// Code 38 for a scrollable result: the rows from row `row` on (a null
// number, `last` set: from the last row), in an area of `capacity` words;
// the number (the statement's first input item) at the data's start, the
// values of a parameter set for a statement waiting for one right behind.
Message ScrollFetchRequest(int32_t usr, int32_t stm, int32_t restart, int32_t row, bool last,
                           int32_t capacity, const std::vector<uint8_t>& parameters = {});
// Code 37: every set once, the statement's work ended first (mode 1); the
// data area at word 9 holds the sets alone (first set last). Word 7 of the
// reply the executions done.
Message BatchRequest(int32_t usr, int32_t stm, int32_t mode,
                     const std::vector<std::vector<uint8_t>>& sets, int32_t set_words);
// Code 55: one parameter set handed to the statement without running it.
Message HandOverRequest(int32_t usr, int32_t stm, const std::vector<uint8_t>& set);
// Code 93: the statement run once a set, one output row of `row_words`
// words per set from word 12 in the order the sets lie in the area; the
// area holds what the larger of a row and a set needs for every set.
Message ArrayRequest(int32_t usr, int32_t stm, int32_t mode,
                     const std::vector<std::vector<uint8_t>>& sets, int32_t set_words,
                     int32_t row_words);
// Code 96: a fetch as code 38's with its transaction mode (30 to 33) in
// word 6 and word 7 0.
Message FetchModeRequest(int32_t usr, int32_t stm, int32_t restart, int32_t mode, int32_t capacity,
                         const std::vector<uint8_t>& parameters = {});
inline constexpr int32_t kWordSecond = 6;     // 93: the sets; 96: the mode
inline constexpr int32_t kWordIndicator = 8;  // 93 out: the transaction indicator

// The data words of a reply's area from `area` (its used length less 3);
// ERR_SERVER_REPLY_NOT_REQUEST when the used length passes the reply.
int32_t AreaData(const Message& reply, int32_t area, std::vector<uint8_t>* data);

// Writes one parameter set (the values by the description's parameters).
int32_t EncodeParameterSet(const StatementDescription& d, const std::vector<Value>& values,
                           std::vector<uint8_t>* set);
// Reads the rows of fetched data.
int32_t DecodeRows(const StatementDescription& d, const std::vector<uint8_t>& data,
                   std::vector<std::vector<Value>>* rows);

// --- Diagnostics (100) --------------------------------------------------------

// One condition the server recorded for the session's last request.
struct Condition {
  int32_t native_error = 0;
  std::string sqlstate, message, class_origin, subclass_origin;
  std::string schema, table, column, constraint_schema, constraint, cursor, condition_name;
  std::string routine_schema, routine;
  // The offset in the statement of the character the condition names (0
  // the first); -1 when it names none.
  int32_t position = -1;
  // Its code's severity (request 46): 1 a message, 2 a warning, 3 an
  // error, 4 a fatal error, 5 an internal error; 0 when not known.
  int32_t severity = 0;
};

// Code 100 for every condition and item, with `words` words for the
// reply's entries and texts.
Message DiagnosticsRequest(int32_t usr, int32_t words);
// The conditions of a reply; ERR_SERVER_REPLY_NOT_REQUEST when an entry or a text
// passes it.
int32_t DecodeDiagnostics(const Message& reply, std::vector<Condition>* out);

}  // namespace client
