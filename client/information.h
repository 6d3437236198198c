// What a client asks a server about itself and about failures as text:
// the records of the session's last request with their ready-made texts
// (code 46), the message of one return code (code 53) and the server's
// information by kind (code 70). Each request is built with the room its
// reply needs and sent again with more when the server says it needs more.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/message.h"
#include "client/session.h"
#include "platform/error_numbers.h"

namespace client {

inline constexpr int32_t kCodeDiagnosticTexts = 46;
inline constexpr int32_t kCodeMessageText = 53;
inline constexpr int32_t kCodeServerInformation = 70;
// The byte that ends a text's first line and stands before each further one.
inline constexpr char kLineSeparator = '\xFF';

// --- Code 46 ----------------------------------------------------------------
// One record: its return code, second code, severity (1 to 6) and text
// (the first line "ZAVOR/..." with the severity word and the code, then
// the message lines, each line ended by kLineSeparator).
struct RecordText {
  int32_t code = 0, second = 0, severity = 0;
  std::string text;
};
// Code 46 with a data area of `words` words (word 8) for statement `stm`
// (0: the session's).
Message RecordTextsRequest(int32_t usr, int32_t stm, int32_t words);
// The records of a reply (word 3 = 1: the area held only these);
// ERR_SERVER_REPLY_NOT_REQUEST when a record's text passes the reply.
int32_t DecodeRecordTexts(const Message& reply, std::vector<RecordText>* out);

// --- Code 53 ----------------------------------------------------------------
struct CodeMessage {
  int32_t code = 0, severity = 0;
  std::string text;  // lines as code 46's, the first one naming the code
  bool cut = false;  // the text filled the room (word 3 = 1)
};
// Code 53 for `code`, the two statements' arguments, a data area of
// `words` words (word 10).
Message CodeMessageRequest(int32_t usr, int32_t code, int32_t severity_argument,
                           int32_t message_argument, int32_t words);
int32_t DecodeCodeMessage(const Message& reply, CodeMessage* out);

// --- Code 70 ----------------------------------------------------------------
// The reply of one kind: its words from word 8 (word 5 of the reply less 3
// of them), with the number or text length in word 8 and a text from 9.
struct ServerInformation {
  int32_t status = 0;
  std::vector<int32_t> words;  // from word 8
  int32_t number() const { return words.empty() ? 0 : words[0]; }
  // The text from word 9 of the length word 8 gives (cut to the reply).
  std::string text() const;
};
// Code 70 of `kind` with `words` words from word 5 (word 7), word 8 the
// argument, a text from word 9.
Message ServerInformationRequest(int32_t usr, int32_t kind, int32_t words, int32_t argument = 0,
                                 const std::string& text = "");
int32_t DecodeServerInformation(const Message& reply, ServerInformation* out);

// --- On a session ---------------------------------------------------------
// The session's last request's records with their texts (the server's
// status: 0; the client's own statuses as Session's).
int32_t RecordTexts(Session* session, std::vector<RecordText>* out, int32_t stm = 0);
// The message of `code` as the server tells it.
int32_t MessageOf(Session* session, int32_t code, CodeMessage* out);
// The server's information of `kind` (1 the version text, 6 to 18 numbers,
// ...); -19053 is answered by asking again with the words it names.
int32_t Information(Session* session, int32_t kind, ServerInformation* out, int32_t argument = 0,
                    const std::string& text = "");

}  // namespace client
