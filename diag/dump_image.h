// A word storage dump ("sqlpool.mdmp") read back: its segments of words by
// their first index, which the console's listings read instead of the live
// storage.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/status.h"

struct DumpSegment {
  int64_t first = 0;
  std::vector<int32_t> words;
};

inline constexpr int32_t DUMP_FILE_HEADER_BYTES = 152;

struct DumpImage {
  uint8_t header[DUMP_FILE_HEADER_BYTES] = {};  // the file's header as read
  int32_t sys = 0;                              // the RESERV word the dump recorded
  std::vector<DumpSegment> segments;
};

// Header check results and read statuses of a dump file.
inline constexpr int32_t DUMP_WRONG_ID = -2;
inline constexpr int32_t DUMP_NOT_LITTLE_ENDIAN = -3;
inline constexpr int32_t DUMP_WRONG_VERSION = -4;
inline constexpr int32_t DUMP_OTHER_PRODUCT = -5;
inline constexpr int32_t DUMP_READ_ERROR = -18;
inline constexpr int32_t DUMP_FILE_ENDS = -20;

// A word storage dump's block of compressed bytes: at most this many after
// its length word.
inline constexpr uint32_t DUMP_FILE_BLOCK_BYTES = 16996;

// Loads the word storage dump ("sqlpool.mdmp") open on `fd` into `image`:
// the header checked with the id "SQLPOOLDUMP", the RESERV word, then each
// segment (its word count, its first index, its blocks of compressed bytes
// ended by a word 0) expanded into its words, up to the word 0 after the
// last segment. 0, a check result (-2 to -5), or -1 with `status` -20 (the
// file ends first) or -18 (a read error, or a segment whose words or
// tokens are not whole: its second word then -1).
int32_t DMPLoadStorageDump(StatusPair* status, int fd, DumpImage* image);

// Reads the 152-byte header of the dump file open on `fd` into `header`
// and, with an `id_length` above 0, checks it: the id, "L", "006", and the
// product version against the running server's. 0, a check result (-2 to
// -5), or -1 with `status` {-20 or -18, error number | 0x500a0000}.
int32_t DMPReadFileHeader(StatusPair* status, int fd, const char* id, int32_t id_length,
                          uint8_t header[DUMP_FILE_HEADER_BYTES]);

namespace console {
// `count` words from `first`, covered by the segments without a gap: 0, or
// -2 with *last the end of the words covered from `first` on (0: none).
int32_t ReadImageWords(const DumpImage& image, int64_t first, int32_t count, int32_t* out,
                       int32_t* last);
}  // namespace console
