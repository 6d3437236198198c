// The operator's dump console (request code 91): one command line a request,
// its printed output kept as a chain of 4096-byte chunks in the kernel word
// storage and handed back one chunk a reply. The commands show, list and
// dump the kernel's control blocks and words (diag/README.md).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/error_numbers.h"

// Request and reply words of code 91, from word 1 (block[0]). The console's
// own words begin at word 5: word 5 the reply's words from word 5 on (8 and
// the text's words), word 6 the command's offset in words from word 5 (out:
// 8), word 7 the room in words from word 5, word 8 the command's length in
// bytes (-1: the SYS index line, -2: the next chunk of pending output), out
// words 8 to 12 the chunk's five header words, from word 13 its text.
inline constexpr int32_t CON_WORDS = 5;
inline constexpr int32_t CON_OFFSET = 6;
inline constexpr int32_t CON_ROOM = 7;
inline constexpr int32_t CON_LENGTH = 8;
inline constexpr int32_t CON_CHUNK = 8;
inline constexpr int32_t CON_TEXT = 13;

// Output chunk: a 4096-byte block whose words are the link to the next
// chunk, the capacity (4076), the text bytes used, a reserved word, the
// chain's first chunk, then the text.
inline constexpr int32_t CHUNK_NEXT = 0;
inline constexpr int32_t CHUNK_CAPACITY = 1;
inline constexpr int32_t CHUNK_USED = 2;
inline constexpr int32_t CHUNK_RESERVED = 3;
inline constexpr int32_t CHUNK_FIRST = 4;
inline constexpr int32_t CHUNK_HEADER_WORDS = 5;
inline constexpr int32_t CHUNK_BYTES = 4096;
inline constexpr int32_t CHUNK_TEXT_BYTES = CHUNK_BYTES - 4 * CHUNK_HEADER_WORDS;
// The room a reply needs from word 5: the console's 8 words and a full chunk.
inline constexpr int32_t CON_REPLY_ROOM = 8 + CHUNK_TEXT_BYTES / 4;
inline constexpr int32_t CON_LINE_BYTES = 1024;

inline constexpr int32_t CON_NO_STORAGE = -4;
inline constexpr int32_t CON_NEGATIVE_SIZE = -5;
inline constexpr int32_t CON_NEGATIVE_LENGTH = -6;
inline constexpr int32_t CON_BAD_CHUNK = -7;
inline constexpr int32_t CON_BAD_LAYOUT = -16;

// Where the listings read their words: the live storage, or a dump file
// read back (source.file set); and, without the live storage, a bufferpool
// dump file open for ZAVDUMP and ZAVSERV (its area's words after the
// header, word 0 not counted).
struct DumpImage;
struct ConsoleSource {
  int32_t* live = nullptr;          // the running kernel's word storage
  const DumpImage* file = nullptr;  // a word storage dump read back
  int bufferpool = -1;              // a bufferpool dump file's descriptor
  int32_t bufferpool_words = 0;
};

// Code 91's handler (installed into DSPMD4 by DiagInstall): a session of
// the channel must be an administrator's (else -21131, nothing run); the
// command must lie inside the request and hold at most 1024 bytes, and the
// room must take a whole chunk (else -16183 or -19053, nothing run).
void DSReqConsole(int32_t* base, int32_t cha, int32_t* block, int32_t words);

// The interpreter on the console's words (`con[0]` is word 5), whose
// command the caller has checked. `pending` is the chain word that keeps
// undelivered output between requests (the channel's MEMDUMP_TBUF).
// *status 0, or -4, -5, -6, -7, -16.
void DMPCommand(int32_t* status, int32_t* base, int32_t* con, int32_t* pending,
                const ConsoleSource& source);

// Appends `length` bytes of `text` to the output chain whose current chunk
// `*chain` names (0: none yet). Mode 0 ends the line, 1 does not, 2 keeps
// the text's own line ends. Unprintable bytes are stored as ".".
void DMPPut(int32_t* status, int32_t* base, int32_t* chain, const char* text, int32_t length,
            int32_t mode);

// Installs the console into the request dispatcher and the server dump
// writer into the server's slot.
void DiagInstall();
