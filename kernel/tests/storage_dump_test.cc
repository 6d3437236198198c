// The dump header and the word storage dump: token forms, a decoder that
// restores every segment and compares it with the storage, the listing and
// its checks, the file's permissions and a damaged storage.
#include "kernel/storage_dump.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "kernel/tests/core_fixture.h"

namespace {

// Reads a little-endian 32-bit word; the top byte is widened to uint32_t before the shift by 24 so
// a byte above 0x7F cannot overflow a signed int. For example, bytes 4,0,0,0 give 4.
uint32_t Le32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24;
}

// Restores the bytes of one segment's compressed data from `at`; moves `at`
// past the end word. False on a malformed token.
bool Decode(const std::vector<uint8_t>& f, size_t* at, std::vector<uint8_t>* out) {
  // Each block opens with a byte-length word, and a length of 0 ends the segment. A token byte b
  // below 0x40 is a literal of b+1 bytes. With the next byte c and v = (b&0x3F)*256+c, 0x40-0x7F
  // is a literal of v+65 bytes, and 0x80-0xBF is v+3 copies of the last byte written. From 0xC0 up
  // it is a back copy of ((b>>2)&0x0F)+3 bytes (3 to 18) from (b&3)*256+c+1 bytes back (1 to
  // 1024).
  for (;;) {
    if (*at + 4 > f.size()) return false;
    const uint32_t n = Le32(&f[*at]);
    *at += 4;
    if (n == 0) return true;
    // The block's length is checked against the file before any of its tokens are read.
    if (n > 16996 || *at + n > f.size()) return false;
    const size_t end = *at + n;
    while (*at < end) {
      const uint8_t b = f[(*at)++];
      if (b < 0x40) {
        out->insert(out->end(), &f[*at], &f[*at] + b + 1);
        *at += b + 1;
        continue;
      }
      const uint32_t c = f[(*at)++];
      const uint32_t v = (b & 0x3F) * 256 + c;
      if (b < 0x80) {
        out->insert(out->end(), &f[*at], &f[*at] + v + 65);
        *at += v + 65;
      } else if (b < 0xC0) {
        // A run repeats the previous output byte, so it cannot open a segment.
        if (out->empty()) return false;
        out->insert(out->end(), v + 3, out->back());
      } else {
        const uint32_t len = ((b >> 2) & 0x0F) + 3, dist = (b & 3) * 256 + c + 1;
        if (dist > out->size()) return false;
        // The copy goes byte by byte, so a distance shorter than the length repeats freshly
        // written bytes: distance 1 and length 5 give the last byte five more times.
        for (uint32_t i = 0; i < len; ++i) out->push_back((*out)[out->size() - dist]);
      }
    }
    // The tokens must end exactly at the block's end; a token that runs past it is malformed.
    if (*at != end) return false;
  }
}

// Compresses, decodes, and checks that the decoder used up every packed byte, so no trailing data
// is left unread.
std::vector<uint8_t> RoundTrip(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> packed, back;
  DumpCompress(data.data(), int64_t(data.size()), &packed);
  size_t at = 0;
  EXPECT_TRUE(Decode(packed, &at, &back));
  EXPECT_EQ(at, packed.size());
  return back;
}

TEST(DumpCompress, HundredEqualBytesAreALiteralAndARun) {
  std::vector<uint8_t> data(100, 0x5A), packed;
  DumpCompress(data.data(), 100, &packed);
  // Traced: length word 4; 0x00 is a one-byte literal 0x5A; 0x80 with c 0x60 gives v 96, a run of
  // 99 copies, 100 bytes in all; then the end word.
  EXPECT_EQ(packed, (std::vector<uint8_t>{4, 0, 0, 0, 0x00, 0x5A, 0x80, 0x60, 0, 0, 0, 0}));
  std::vector<uint8_t> none;
  // Empty input gives only the end word.
  DumpCompress(nullptr, 0, &none);
  EXPECT_EQ(none, (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(DumpCompress, RandomDataRoundTrips) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    std::vector<uint8_t> data;
    const int pieces = 1 + rng() % 200;
    for (int i = 0; i < pieces; ++i) {
      switch (rng() % 3) {
        case 0:
          // Runs of up to 20000 bytes exceed the longest run token (16386 bytes), so some runs
          // must be split.
          data.insert(data.end(), 1 + rng() % 20000, uint8_t(rng()));
          break;
        case 1:
          for (int k = 1 + rng() % 300; k > 0; --k) data.push_back(uint8_t(rng()));
          break;
        default:
          if (!data.empty()) {
            // `from` lies within the last 1200 bytes, so some copies fall outside the 1024-byte
            // back-copy window and must be coded another way.
            const size_t from = data.size() - 1 - rng() % std::min<size_t>(data.size(), 1200);
            for (int k = 1 + rng() % 40; k > 0; --k) data.push_back(data[from + k % 7]);
          }
      }
    }
    EXPECT_EQ(RoundTrip(data), data) << round;
  }
}

// The compressor's choices against a brute-force reading of its rule: at
// each position the longest match (3 to 18 bytes, up to 1024 back) that is
// longer than the run there, the nearest of equal length; otherwise a run of
// at least 3; otherwise a literal byte.
TEST(DumpCompress, EachTokenIsTheLongestNearestChoice) {
  std::mt19937 rng(11);
  std::vector<uint8_t> data;
  // Words as a storage holds them: zeros, small numbers, indexes, names
  // repeated at varying distances, noise.
  while (data.size() < 150000) {
    switch (rng() % 5) {
      case 0:
        // Now and then a run longer than the window.
        data.insert(data.end(), rng() % 32 == 0 ? 1000 + rng() % 3000 : 4 * (1 + rng() % 40), 0);
        break;
      case 1:
        for (int k = 0; k < 4; ++k) data.push_back(k == 0 ? uint8_t(rng() % 8) : 0);
        break;
      case 2: {
        const uint32_t w = 100000 + rng() % 3000;
        for (int k = 0; k < 4; ++k) data.push_back(uint8_t(w >> (8 * k)));
        break;
      }
      case 3:
        if (data.size() > 40) {
          const size_t from = data.size() - 1 - rng() % std::min<size_t>(data.size() - 20, 1100);
          for (size_t k = 0, n = 2 + rng() % 24; k < n; ++k) data.push_back(data[from + k]);
        }
        break;
      default:
        data.push_back(uint8_t(rng()));
    }
  }
  const int64_t count = static_cast<int64_t>(data.size());
  auto run_at = [&](int64_t p) {
    int64_t run = 0;
    while (p + 1 + run < count && run < 16386 && data[p + 1 + run] == data[p]) ++run;
    return run;
  };
  // The longest match at p and its distance (the nearest on equal length).
  auto match_at = [&](int64_t p, int64_t* distance) {
    int64_t best = 0;
    *distance = 0;
    // With fewer than 3 bytes left no match is possible.
    if (p + 3 > count) return best;
    const int64_t limit = std::min<int64_t>(18, count - p);
    // The candidate may overlap the current position (c+n can pass p), which the decoder's
    // byte-by-byte copy allows.
    for (int64_t c = p - 1; c >= 0 && p - c <= 1024; --c) {
      int64_t n = 0;
      while (n < limit && data[c + n] == data[p + n]) ++n;
      if (n > best) best = n, *distance = p - c;
    }
    return best;
  };
  std::vector<uint8_t> packed;
  DumpCompress(data.data(), count, &packed);
  // The tokens of every block: kind 0 literal, 1 run, 2 match.
  struct Token {
    int kind;
    int64_t length, distance;
  };
  std::vector<Token> tokens;
  // Parses the tokens like Decode, but records each token's kind, output length and distance
  // instead of expanding them.
  for (size_t at = 0;;) {
    ASSERT_LE(at + 4, packed.size());
    const uint32_t n = Le32(&packed[at]);
    at += 4;
    if (n == 0) break;
    for (const size_t end = at + n; at < end;) {
      const uint8_t b = packed[at++];
      if (b < 0x40) {
        tokens.push_back({0, b + 1, 0});
        at += b + 1;
        continue;
      }
      const uint32_t v = (b & 0x3F) * 256 + packed[at++];
      if (b < 0x80) {
        tokens.push_back({0, v + 65, 0});
        at += v + 65;
      } else if (b < 0xC0) {
        tokens.push_back({1, v + 3, 0});
      } else {
        // `v & 0xFF` recovers the second byte c for the distance.
        tokens.push_back({2, ((b >> 2) & 0x0F) + 3, (b & 3) * 256 + (v & 0xFF) + 1});
      }
    }
  }
  // Each choice checked where it was made.
  int64_t p = 0, matches = 0, runs = 0;
  for (size_t t = 0; t < tokens.size(); ++t) {
    const Token& k = tokens[t];
    int64_t distance = 0;
    if (k.kind == 1) {
      // The run repeats the literal's last byte: chosen there.
      EXPECT_EQ(run_at(p - 1), k.length) << p - 1;
      EXPECT_FALSE(match_at(p - 1, &distance) > k.length) << p - 1;
      ++runs;
    } else if (k.kind == 2) {
      EXPECT_EQ(match_at(p, &distance), k.length) << p;
      EXPECT_EQ(distance, k.distance) << p;
      // A match is taken only when it beats the run at the same spot.
      EXPECT_GT(k.length, run_at(p)) << p;
      ++matches;
    } else {
      // No choice at a literal byte but the last one before a run.
      const bool before_run = t + 1 < tokens.size() && tokens[t + 1].kind == 1;
      // Every literal byte, except one that a run then repeats, must have had no run of 3 and no
      // match of 3 or more that beat its run.
      for (int64_t q = p; q < p + k.length - (before_run ? 1 : 0); ++q) {
        const int64_t run = run_at(q), best = match_at(q, &distance);
        EXPECT_TRUE(run < 3 && !(best >= 3 && best > run)) << q;
      }
    }
    p += k.length;
  }
  // The tokens' lengths must add up to the whole input.
  EXPECT_EQ(p, count);
  // These floors make sure the data really exercised both matches and runs.
  EXPECT_GT(matches, 1000);
  EXPECT_GT(runs, 100);
}

// With 151 bytes the area is too short and status is -1. With 200, exactly 152 bytes are written
// and length becomes 152, and byte 152 keeps its fill to show nothing past the header was touched.
TEST(DumpHeader, FieldsAndTooShortArea) {
  uint8_t area[200];
  std::memset(area, 0xEE, sizeof area);
  int32_t status = 9, length = 151;
  DumpFileHeader(&status, area, &length, "BUFFERPOOLDUMP", 14);
  EXPECT_EQ(status, -1);
  length = 200;
  DumpFileHeader(&status, area, &length, "BUFFERPOOLDUMP", 14);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(length, 152);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(area), 14), "BUFFERPOOLDUMP");
  for (int i = 14; i < 20; ++i) EXPECT_EQ(area[i], 0) << i;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(area + 20), 4), "L006");
  for (int i = 24; i < 36; ++i) EXPECT_EQ(area[i], 0) << i;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(area + 116)), "Windows");
  for (int i = 132; i < 148; ++i) EXPECT_TRUE(isdigit(area[i])) << i;
  EXPECT_EQ(area[152], 0xEE);
}

// Each test writes its dump to a temp file named by process id, removed in TearDown; Dump reads
// the whole file back.
class SqlPoolDumpTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    path_ = std::filesystem::temp_directory_path() /
            ("sqlpool_" + std::to_string(::getpid()) + ".mdmp");
  }
  void TearDown() override {
    std::filesystem::remove(path_);
    CoreTest::TearDown();
  }
  std::vector<uint8_t> Dump() {
    StatusPair st;
    EXPECT_EQ(DumpSqlPool(&st, base_, path_.c_str()), 0);
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::filesystem::path path_;
};

// Layout checked: the header, then sys_ at byte 152, then from 156 segments of word count n, a
// 1-based storage index and compressed bytes, closed by n 0, then a text listing.
TEST_F(SqlPoolDumpTest, DecoderRestoresEverySegment) {
  // Fifty blocks of growing sizes, each marked in its first word, give the storage varied content
  // across several segments.
  for (int i = 0; i < 50; ++i) W(Alloc(40 + 37 * i), 0) = 1000 + i;
  const std::vector<uint8_t> f = Dump();
  ASSERT_GT(f.size(), 160u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.data()), 11), "SQLPOOLDUMP");
  EXPECT_EQ(int32_t(Le32(&f[152])), sys_);
  size_t at = 156;
  std::vector<int32_t> indexes;
  for (;;) {
    ASSERT_LE(at + 4, f.size());
    const int32_t n = int32_t(Le32(&f[at]));
    at += 4;
    if (n == 0) break;
    const int32_t index = int32_t(Le32(&f[at]));
    at += 4;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(Decode(f, &at, &bytes)) << index;
    ASSERT_EQ(bytes.size(), 4u * n);
    for (int32_t k = 0; k < n; ++k)
      ASSERT_EQ(int32_t(Le32(&bytes[4 * k])), base_[index - 1 + k]) << index << "+" << k;
    indexes.push_back(index);
  }
  ASSERT_GE(indexes.size(), 4u);
  EXPECT_EQ(indexes[0], 1);
  EXPECT_EQ(indexes[1], base_[sqlpool::POMC + sqlpool::FIRST_EXT]);
  const std::string listing(f.begin() + at, f.end());
  // Each listing line starts with CRLF and a padded label, with the value right-aligned in 11
  // columns: 2+11+11 gives the 24 characters.
  EXPECT_EQ(listing.substr(0, 24), "\r\nWORDS      " +
                                       std::string(11 - std::to_string(base_[0]).size(), ' ') +
                                       std::to_string(base_[0]));
  EXPECT_NE(listing.find("\r\nPOMC                13"), std::string::npos);
  EXPECT_NE(listing.find("\r\nINDEX               61"), std::string::npos);
  // A sound storage yields no "faulty" note.
  EXPECT_EQ(listing.find("faulty"), std::string::npos);
}

TEST_F(SqlPoolDumpTest, FileIsTheOwnersOnly) {
  Dump();
  struct stat s;
  ASSERT_EQ(::stat(path_.c_str(), &s), 0);
  // Mode 0600: owner read and write only.
  EXPECT_EQ(s.st_mode & 0777, 0600u);
}

TEST_F(SqlPoolDumpTest, FaultyLayoutWordsAreNotedAndDamageIsNotFollowed) {
  // NO_POMC is set to 4 where the listing expects 3, class 2's first extent is given a huge
  // length, and class 3's extent is placed past WORDS. Dump must still return 0 and note the bad
  // value instead of following the damage.
  base_[sqlpool::NO_POMC] = 4;
  // Class 2's first extent claims to reach far beyond the storage, and
  // class 3's lies outside it.
  const int32_t c2 = sqlpool::POMC + sqlpool::POMC_WORDS, c3 = c2 + sqlpool::POMC_WORDS;
  const int32_t e2 = base_[c2 + sqlpool::FIRST_EXT];
  const int32_t saved = base_[e2];
  base_[e2] = 1 << 30;
  const int32_t saved3 = base_[c3 + sqlpool::FIRST_EXT];
  base_[c3 + sqlpool::FIRST_EXT] = base_[sqlpool::WORDS] + 100;
  const std::vector<uint8_t> f = Dump();
  const std::string text(f.begin(), f.end());
  EXPECT_NE(text.find("\r\nNO_POMC              4 NO_POMC have a faulty value. \r\nValue should be "
                      "          3"),
            std::string::npos);
  // Puts the altered words back so the storage is whole again after the test.
  base_[e2] = saved;
  base_[c3 + sqlpool::FIRST_EXT] = saved3;
  base_[sqlpool::NO_POMC] = 3;
}

TEST_F(SqlPoolDumpTest, OpenFailureGivesItsStatus) {
  StatusPair st;
  // A path in a directory that does not exist cannot be opened, so the call returns -1 and fills
  // both of st's codes, the OS part carrying ENOENT.
  EXPECT_EQ(DumpSqlPool(&st, base_, "/nonexistent-dir/x.mdmp"), -1);
  EXPECT_EQ(st.rc, -21200);
  EXPECT_EQ(uint32_t(st.os_status), 0x500c0000u | ENOENT);
}

}  // namespace
