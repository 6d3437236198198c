// The connect requests of a client (40, 86, 95) over the kernel's connect:
// where each carries its connect block, and what the reply gives back.
#pragma once

#include <cstdint>

// Reply words of every connect request: word 3 the status (the channel on
// entry), word 4 the session, word 5 its level.
inline constexpr int32_t CONNECT_REQ_USR = 4;
inline constexpr int32_t CONNECT_REQ_LVL = 5;
// Where the connect block starts: word 9 for 95, word 6 for 86 (its size
// word is the reply's count word). Code 40 has the ident name in words 6-10
// and the password in words 11-15, 18 bytes each.
inline constexpr int32_t CONNECT_AREA_95 = 9;
inline constexpr int32_t CONNECT_AREA_86 = 6;
inline constexpr int32_t CONNECT_IDENT_40 = 6;
inline constexpr int32_t CONNECT_PASSWORD_40 = 11;
inline constexpr int32_t CONNECT_WORDS_40 = 15;

// Serves connect request `code` in `block` (word 1 in block[0], `words`
// words received). A session a refused login left on the channel is logged
// out again; the password never travels back in the reply.
void ConnectRequest(int32_t* base, int32_t code, int32_t* block, int32_t words);
