// The small functions the loop runs itself: NFC on packed decimals, ASC and
// CHR between characters and codes, and the decimal assignment and
// operations, each computed from a word and read back as a word.
#include "interp/tests/interp_fixture.h"
#include "platform/packed_decimal.h"

using namespace interp;

namespace {

struct FunctionCase {
  const char* name;
  int32_t in;
  const char* body;  // computes from D (decimal 9, set from IN) into OUT
  int32_t code;
  int32_t out;
};

const FunctionCase kFunctionCases[] = {
    {"ABS", -42, "NFC 23, D, 9\n CNI OUT, D, 9", 1, 42},
    {"SIGN negative", -42, "NFC 24, D, 9\n CNI OUT, D, 9", 1, -1},
    {"SIGN zero", 0, "NFC 24, D, 9\n CNI OUT, D, 9", 1, 0},
    {"SIGN positive", 7, "NFC 24, D, 9\n CNI OUT, D, 9", 1, 1},
    {"CEILING of an integer", 7, "NFC 21, D, 9\n CNI OUT, D, 9", 1, 7},
    {"unknown NFC code", 7, "NFC 25, D, 9", ERR_INDEX_OR_IMAGE_MISSING, -7},
    {"ADD", 40, "ADD 1, D, 9, D, 9\n CNI OUT, D, 9", 1, 80},
    {"SUB", 40, "CIN E, 9, TWO\n SUB 1, D, 9, E, 9\n CNI OUT, D, 9", 1, 38},
    {"MUL", 40, "CIN E, 9, TWO\n MUL 1, D, 9, E, 9\n CNI OUT, D, 9", 1, 80},
    {"DIV by zero", 40, "DIV 1, D, 9, Z, 9", ERR_VALUE_BASE - 4, -7},
    {"MVN to a wider decimal", 123, "MVN E, 9, D, 9\n CNI OUT, E, 9", 1, 123},
    {"MOD", 17, "CIN E, 9, FIVE\n MOD D, 9, E, 9\n CNI OUT, D, 9", 1, 2},
    {"MOD of a negative", -17, "CIN E, 9, FIVE\n MOD D, 9, E, 9\n CNI OUT, D, 9", 1, -2},
    {"MOD exact", 15, "CIN E, 9, FIVE\n MOD D, 9, E, 9\n CNI OUT, D, 9", 1, 0},
    {"MOD by zero", 17, "MOD D, 9, Z, 9", ERR_VALUE_BASE - 4, -7},
    {"CHR then ASC", 65, "CHR C, 3, C.len, D, 9\n ASC E, 9, C, 3, C.len\n CNI OUT, E, 9", 1, 65},
    {"CHR out of range is null", 300,
     "CHR C, 3, C.len, D, 9\n CHL E, 9, C, 3, C.len\n"
     " TVT 1, E, null\n END 2\nnull: CNI OUT, D, 9",
     1, 300},
};

class Functions : public InterpTest, public ::testing::WithParamInterface<FunctionCase> {};

TEST_P(Functions, ComputeFromAWord) {
  const FunctionCase& c = GetParam();
  Load(std::string(R"(field D decimal 9
field E decimal 9
field Z decimal 9
field C varchar 3
field IN word
field TWO word = 2
field FIVE word = 5
field ZERO word = 0
field OUT word = -7
code
  BEG
  CIN D, 9, IN
  CIN Z, 9, ZERO
  )") + c.body +
       "\n END 1\n");
  WordAt("IN") = c.in;
  Run();
  EXPECT_EQ(rvec_[kStateReturnCode], c.code) << c.name;
  EXPECT_EQ(WordAt("OUT"), c.out) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, Functions, ::testing::ValuesIn(kFunctionCases));

// Wide characters: 3 bytes each, most significant first.
TEST_F(InterpTest, WideMovesCutInvalidAndNull) {
  struct Case {
    const char* body;
    int32_t code;
  };
  const Case cases[] = {
      {"MUS T, 2, S, 2", 1},                          // fits
      {"MUS T, 2, S, 3", ERR_VALUE_TOO_LONG_TARGET},  // a non-blank third character
      {"MUW T, 2, S, 3", ERR_STRING_DATA_RIGHT_TRUNCATION},
      {"MUC T, 2, S, 3", 1},
      {"MUS T, 2, BAD, 1", ERR_INVALID_NATIONAL_CHARACTER},
      {"MUS T, 2, N, 1", 1},
  };
  for (const Case& c : cases) {
    Load(std::string("field T bytes 7\nfield S bytes 10\nfield BAD bytes 4\n"
                     "field N char 3 = null\ncode\n BEG\n ") +
         c.body + "\n END 1\n");
    const uint8_t s[10] = {0, 0, 0, 'a', 0, 0, 'b', 0, 0, 'c'};
    std::memcpy(Bytes("S"), s, sizeof s);
    const uint8_t bad[4] = {0, 0x11, 0x00, 0x00};  // above U+10FFFF
    std::memcpy(Bytes("BAD"), bad, sizeof bad);
    Run();
    EXPECT_EQ(rvec_[kStateReturnCode], c.code) << c.body;
  }
  Load("field T bytes 7\nfield N char 3 = null\ncode\n BEG\n MUS T, 2, N, 1\n END 1\n");
  Run();
  for (int i = 0; i < 7; ++i) EXPECT_EQ(Bytes("T")[i], 255) << i;
}

// Single-byte text to wide characters and back, with length fields.
TEST_F(InterpTest, WideConversionsRoundTrip) {
  Load(R"(field A char 4 = 'abc'
field W bytes 13
field WL bytes 4
field B char 4
field BL bytes 4
field C char 2
field THREE word = 3
field OUT word = -7
code
  BEG
  CCU W, 4, WL, A, 4, -1
  CUC B, 4, BL, W, 4, WL
  CNI OUT, BL, 1
  CUW C, 2, -1, W, 4, WL
  END 1
)");
  Run();
  EXPECT_EQ(rvec_[kStateReturnCode],
            ERR_STRING_DATA_RIGHT_TRUNCATION);  // CUW: "abc " into 2 characters
  EXPECT_EQ(WordAt("OUT"), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Bytes("B")), 5), std::string("\0abc ", 5));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Bytes("C")), 3), std::string("\0ab", 3));
  const uint8_t wide[7] = {0, 0, 0, 'a', 0, 0, 'b'};
  EXPECT_EQ(std::memcmp(Bytes("W"), wide, sizeof wide), 0);
}

TEST_F(InterpTest, VaryingWideMovesAndConcatenation) {
  struct Case {
    const char* body;
    int32_t code, out;
  };
  const Case cases[] = {
      {"MTU V, 9, VL, W, 4, WL\n AUV V, 9, VL, W, 4, WL\n CNI OUT, VL, 1", 1, 8},
      {"MTU V, 9, VL, W, 4, WL\n AUV V, 9, VL, V, 9, VL\n AUV V, 9, VL, W, 4, WL",
       ERR_RESULT_LONGER_15000_BYTES, -7},
      {"MTU S, 2, SL, W, 4, WL", ERR_VALUE_TOO_LONG_TARGET, -7},
      {"MUV S, 2, SL, W, 4, WL", ERR_STRING_DATA_RIGHT_TRUNCATION, -7},
  };
  for (const Case& c : cases) {
    Load(std::string(R"(field A char 4 = 'abcd'
field W bytes 13
field WL bytes 4
field V bytes 28
field VL bytes 4
field S bytes 7
field SL bytes 4
field OUT word = -7
code
  BEG
  CCU W, 4, WL, A, 4, -1
  )") + c.body +
         "\n END 1\n");
    Run();
    EXPECT_EQ(rvec_[kStateReturnCode], c.code) << c.body;
    EXPECT_EQ(WordAt("OUT"), c.out) << c.body;
  }
}

}  // namespace

namespace {

TEST_F(InterpTest, CollationTranslationAndMissingCollation) {
  for (int32_t code : {3, 77}) {
    Load("field A char 3 = 'abc'\nfield T char 3\ncode\n BEG\n COC " + std::to_string(code) +
         ", 0, T, 3, A, 3, miss\n JMP ok\nmiss: END -19114\nok: END 1\n");
    const std::vector<int32_t> program = asm_.words;
    Run();
    if (code == 3) {
      EXPECT_EQ(rvec_[kStateReturnCode], 1);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(Bytes("T")), 4), std::string("\0ABC", 4));
    } else {
      EXPECT_EQ(rvec_[kStateReturnCode], -19114);
    }
    EXPECT_EQ(asm_.words, program);  // the cache operand is never written
  }
}

}  // namespace

namespace {

TEST_F(InterpTest, LargeObjectLengthCopy) {
  // Two large-object values: the identifier, then their length decimal at
  // byte 12 (precision 10 for a maximum of 2^32, 7 bytes).
  Load(R"(field S bytes 24
field T bytes 24
field N word = 123456
field OUT word = -7
code
  BEG
  CIN 60, 10, N
  MLO T, 0, 1, S, 0, 1
  CNI OUT, 84, 10
  END 1
)");
  ASSERT_EQ(Off("S"), 48);
  ASSERT_EQ(Off("T"), 72);
  Run();
  EXPECT_EQ(rvec_[kStateReturnCode], 1);
  EXPECT_EQ(WordAt("OUT"), 123456);
}

// A large-object value is its 12-byte identifier and then its length: the
// identifier's bytes, whatever they are, never make the value null, and
// only a null length does. An identifier of a directory whose key base is
// 255 (a server's run after 253 starts with new objects) begins with byte
// 255: its length was taken for null, so the row stored a null object.
TEST_F(InterpTest, LargeObjectLengthIsNullOnlyWhenTheLengthIs) {
  constexpr int32_t kNull = -1;
  const struct {
    uint8_t first, rest;  // the source identifier's first byte and its others
    int32_t length;
  } cases[] = {
      {0, 0, 700}, {255, 0, 700}, {255, 1, 1},       {255, 255, 65536},
      {7, 3, 0},   {0, 0, kNull}, {255, 255, kNull}, {1, 2, kNull},
  };
  for (const auto& c : cases) {
    Load("field S bytes 24\nfield T bytes 24\ncode\n  BEG\n  MLO T, 0, 1, S, 0, 1\n  END 1\n");
    uint8_t* source = Bytes("S");
    uint8_t* target = Bytes("T");
    source[0] = c.first;
    std::memset(source + 1, c.rest, 11);
    std::memset(target, 0x11, 24);
    const value_descriptor length{12, 10, 0};
    ByteSpan s(source, 24), t(target, 24);
    if (c.length == kNull)
      ASSERT_EQ(decimal_set_null(s, length), 0);
    else
      ASSERT_EQ(int_to_decimal(s, length, c.length), 0);
    Run();
    SCOPED_TRACE(std::to_string(c.first) + "/" + std::to_string(c.rest) + " " +
                 std::to_string(c.length));
    ASSERT_EQ(rvec_[kStateReturnCode], 1);
    int32_t high = 0, low = 0;
    const int32_t read = decimal_to_int64_checked(&high, &low, t, length);
    if (c.length == kNull) {
      EXPECT_EQ(read, kDecimalNull);
    } else {
      EXPECT_EQ(read, 0);
      EXPECT_EQ(high, 0);
      EXPECT_EQ(low, c.length);
    }
    // The identifier is the program's to move, not MLO's.
    EXPECT_EQ(std::vector<uint8_t>(target, target + 12), std::vector<uint8_t>(12, 0x11));
  }
}

// A length above the target's maximum is refused, whatever the digits of
// the two maximums; one at the maximum moves, and so does a null.
TEST_F(InterpTest, LargeObjectLengthAboveTheTargetsMaximumIsRefused) {
  struct Case {
    int32_t length, target_low, target_high, expected;
  };
  for (const Case c : {Case{1500, 1000, 0, ERR_VALUE_LONGER_COLUMN_MAXIMUM}, Case{1000, 1000, 0, 1},
                       Case{1001, 1000, 0, ERR_VALUE_LONGER_COLUMN_MAXIMUM}, Case{123456, 0, 1, 1},
                       Case{0, 0, 0, 1}}) {
    Load("field S bytes 24\nfield T bytes 24\nfield N word = " + std::to_string(c.length) +
         "\nfield OUT word = -7\ncode\n  BEG\n  CIN 60, 10, N\n  MLO T, " +
         std::to_string(c.target_low) + ", " + std::to_string(c.target_high) +
         ", S, 0, 1\n  CNI OUT, 84, 10\n  END 1\n");
    Run();
    EXPECT_EQ(rvec_[kStateReturnCode], c.expected) << c.length << " into " << c.target_low;
    if (c.expected == 1) {
      EXPECT_EQ(WordAt("OUT"), c.length);
    }
  }
}

// Value offsets near the top of the int range, which the program check
// accepts: the length fields 12 bytes behind them are placed in 64 bits and
// refused (a wrap would end the run under the undefined-behaviour sanitizer).
TEST_F(InterpTest, LargeObjectLengthAtExtremeOffsetsIsRefused) {
  for (const int32_t far : {INT32_MAX, INT32_MAX - 11, INT32_MAX - 12}) {
    for (const bool target : {true, false}) {
      const std::string a = target ? std::to_string(far) : "T",
                        b = target ? "S" : std::to_string(far);
      Load("field S bytes 24\nfield T bytes 24\ncode\n  BEG\n  MLO " + a + ", 0, 1, " + b +
           ", 0, 1\n  END 1\n");
      int32_t bad = 0;
      ASSERT_EQ(DACheckProgram(asm_.words.data() + start_, storage_at_ - start_, &bad), 0);
      Run();
      EXPECT_EQ(rvec_[kStateReturnCode], ERR_INDEX_OR_IMAGE_MISSING) << far << " " << target;
    }
  }
}

}  // namespace
