// What the prepare files share: the text copied out of the request, the
// reply description and the actions of the statement kinds at prepare time.
#pragma once

#include <cstdint>
#include <vector>

#include "request/statement_prepare.h"

namespace prepare_internal {

// The request's prepare area as the prepare works on it: its first eleven
// words, the host-variable list (ended by a kind below 1) and the text in
// three-byte characters.
struct PrepareText {
  int32_t header[PA_HEADER_WORDS] = {};
  std::vector<int32_t> hosts;
  std::vector<uint8_t> chars;
  int32_t length = 0;        // characters
  int32_t room = 0;          // characters the area had for the text
  int32_t prepare_kind = 0;  // after the prefix rule
};

// The kinds a prefix mode of 1 accepts (and mode 2 refuses without a prefix).
bool AcceptedByPrefixOne(int32_t kind);
// The kinds whose compilation must leave a program.
bool NeedsProgram(int32_t kind);

// DSPrepareReply: the description of the statement in word 5 (or the plain
// one of a statement without its own) from word 7, adapted to the
// channel's protocol version; -19053 (RVEC_PC the words needed) when it
// does not fit the words word 9 offers.
int32_t DSPrepareReply(int32_t* base, int32_t* block, int32_t words, int32_t kind);

// Maps the types and lengths of a description's items (`d` from reply
// word 7) for a client below protocol version 30; true when a type was
// mapped for a client below version 5 (the warning -10250).
bool AdaptToVersion(std::vector<int32_t>* d, int32_t version);

// What the reply's statement kind does at prepare time: set-up and
// execution of queries and changes, transaction ends and starts, session
// settings. The status (`status_in`: word 3 as the request sent it).
int32_t PrepareTimeAction(int32_t* base, int32_t* block, const PrepareText& text,
                          int32_t status_in);

}  // namespace prepare_internal
