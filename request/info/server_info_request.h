// The server information request (code 70, DSServerInfo): fixed facts about
// the server by kind, the whole information item area, the session's
// transaction state and names, and catalog names by internal id.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int32_t INFO_FIRST_KIND = 1;
inline constexpr int32_t INFO_LAST_KIND = 29;

// `block` is the request from word 1 (block[k - 1] word k): word 3 the
// kind in, the status out; word 4 the session (0: none; else one of channel
// `cha`); word 5 the reply's words from word 5 out (the reply is word 5 + 4
// words; some kinds read an id in it first), word 6 out 4 (3 for a reply
// without data), word 7 the capacity in words from word 5, word 8 a
// number, a text's length or an argument, a text from word 9. The caller
// guarantees words 1 to word 7 + 4 lie inside the request. Statuses: 0,
// -18020 (a kind outside 1 to 29, 26 and 27; the kind in the session's
// RVEC_OPCODE), -19053 (the reply does not fit: word 7 the words needed),
// -19078 (kind 21 with a bad name length or a capacity below 35, kind 23
// with a capacity below 72), -19039 (a session not the channel's, or none
// for a kind that reads one), a name look-up's status (kinds 11 to 14, 20
// and 24), or -19040 for a service not reachable yet.
void DSServerInfo(int32_t* base, int32_t cha, int32_t* block);

// The fixed block kind 3 sends: a record table of three single codes in the
// form of the SQLSTATE record table.
inline constexpr int32_t INFO_TEST_TABLE_WORDS = 25;
const std::array<int32_t, INFO_TEST_TABLE_WORDS>& InfoTestTable();
