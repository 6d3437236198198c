// The server information item area as the kernel start builds it (level
// 4711) and at the lower levels, its text region's bound, and the
// escape translator's database-name callback.
#include "request/info/server_information.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "kernel/word_storage.h"
#include "request/prepare/escape_callbacks.h"

namespace {

// Each test gets its own pool from SetUp and loses it in TearDown, so areas built and item
// counters read in one test never carry over into another.
class InfoAreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = SqlPoolCreate(int64_t{1} << 20, 1 << 16);
    ASSERT_NE(base_, nullptr);
    int32_t w = 1 << 16;
    DSPoolMem(base_, &w, -1, 0);
  }
  void TearDown() override { SqlPoolDestroy(base_); }

  // The area index comes back through the out-parameter, and a nonzero return code only records a
  // failure. An area that was never written stays 0, which is why callers ASSERT_NE on the result.
  int32_t Build(int32_t level) {
    int32_t area = 0;
    EXPECT_EQ(DSInfoBuild(base_, &area, level), 0);
    return area;
  }
  // value starts at -1, so an item that SiiaItem reports without writing a number shows as -1
  // rather than passing as 0.
  int32_t Number(int32_t area, int32_t item) {
    int32_t value = -1;
    std::string text;
    EXPECT_TRUE(SiiaItem(base_, area, item, &value, &text));
    return value;
  }
  std::string Text(int32_t area, int32_t item) {
    int32_t value = -1;
    // The "?" seed makes an untouched text differ from a stored empty text, which must come back
    // as "".
    std::string text = "?";
    EXPECT_TRUE(SiiaItem(base_, area, item, &value, &text));
    return text;
  }
  // Returns a reference to a word counted from the area's start, so tests can read header words
  // and each text item's word pair directly.
  int32_t& W(int32_t area, int32_t word) { return sqlpool_word(base_, area + word); }

  int32_t* base_ = nullptr;
};

TEST_F(InfoAreaTest, TheServerLevelItems) {
  const int32_t area = Build(SIIA_SERVER_LEVEL);
  ASSERT_NE(area, 0);
  EXPECT_EQ(W(area, SIIA_TEXT_START), 167);
  // The text region runs from word 167 to word 1000, which leaves 833 words for texts; the
  // full-region test depends on that bound.
  EXPECT_EQ(W(area, SIIA_TEXT_END), 1000);
  struct Item {
    int32_t item, value;
  } numbers[] = {{4, 63},
                 {6, 65384},
                 {17, 23},
                 {19, 13825},
                 {35, 8388607},
                 {37, 15000},
                 {40, 128},
                 {59, 16646143},
                 {67, 62},
                 {74, 16777215},
                 {78, 31},
                 {80, 1},
                 {121, 14709247},
                 {148, 131071},
                 {167, 0},
                 // The limits a client asks for, fixed by the protocol.
                 {39, 15000},
                 {42, 32},
                 {45, 252},
                 {46, 128},
                 {47, 128},
                 {50, 128},
                 {52, 128},
                 {54, 128},
                 {56, 128}};
  for (const Item& i : numbers) EXPECT_EQ(Number(area, i.item), i.value) << i.item;
  EXPECT_EQ(Text(area, 94), "09.01.0003 ZAVOR/DB 9.1.3   ");
  EXPECT_EQ(Text(area, 90), "ISO 8859-1");
  EXPECT_EQ(Text(area, 112), "!\"%&'()*+,-./:;<=>?@[\\]^{|}~");
  // The size check pins the count at 28 characters however the escaped literal above reads.
  EXPECT_EQ(Text(area, 112).size(), 28u);
  EXPECT_EQ(Text(area, 149), "\"");
  EXPECT_EQ(Text(area, 153), "ZAVOR/DB");
  EXPECT_EQ(Text(area, 116), "procedure");
  EXPECT_EQ(Text(area, 159), "#$");
  EXPECT_EQ(Text(area, 161),
            "EACH,HOLD,LOCALTIME,LOCALTIMESTAMP,NEW,REFERENCING,RELEASE,START,TRIGGER,WITHOUT");
  // Only the first 31 characters of this text are fixed; the rest is not checked.
  EXPECT_EQ(Text(area, 157).substr(0, 31), "BOTH,CALL,CURRENT_PATH,DETERMIN");
  // Empty texts are stored with length 0, not absent.
  for (int32_t item : {86, 88, 163}) {
    EXPECT_EQ(Text(area, item), "") << item;
    // A text item uses two words: word item-1 holds its byte offset into the text region, and word
    // item holds its byte length.
    EXPECT_GE(W(area, item - 1), 0) << item;
    EXPECT_EQ(W(area, item), 0) << item;
  }
  // Every text starts on a word; the words in use end the last one.
  int32_t end = SIIA_TEXT_REGION;
  for (int32_t item = SIIA_FIRST_ITEM; item <= SIIA_LAST_ITEM; ++item) {
    if (!SiiaTextItem(item)) continue;
    // Byte offsets are multiples of 4, so every text begins on a word boundary.
    EXPECT_EQ(W(area, item - 1) % 4, 0) << item;
    // The end is rounded up to whole words. For example, offset 8 with length 5 gives (8+5+3)/4 =
    // 4, so that text ends at SIIA_TEXT_REGION+4.
    end = std::max(end, SIIA_TEXT_REGION + (W(area, item - 1) + W(area, item) + 3) / 4);
  }
  // SIIA_IN_USE must equal the furthest text end exactly, with no slack words after the last text.
  EXPECT_EQ(W(area, SIIA_IN_USE), end);
  EXPECT_EQ(DSInfoClear(base_, area), 0);
}

TEST_F(InfoAreaTest, LowerAndHigherLevels) {
  // All four areas come from the same pool; 9999 lies above every named level.
  const int32_t two = Build(2), three = Build(3), four = Build(4), high = Build(9999);
  EXPECT_EQ(Text(two, 98), "");
  EXPECT_EQ(Text(two, 116), "");
  EXPECT_EQ(Number(two, 6), 32);
  EXPECT_EQ(Number(two, 67), 6);
  EXPECT_EQ(Number(two, 17), 0);
  EXPECT_EQ(Text(three, 98), "LEAVE,START");
  EXPECT_EQ(Text(three, 157), "LEAVE,NATURAL,START");
  EXPECT_EQ(Number(three, 6), 3936);
  EXPECT_EQ(Number(three, 67), 46);
  EXPECT_EQ(Text(four, 161), "START");
  EXPECT_EQ(Text(four, 116), "procedure");
  EXPECT_EQ(Number(four, 50), 18);
  EXPECT_EQ(Number(four, 80), 1);
  EXPECT_EQ(Number(four, 67), 62);
  // Items 86 and 88 are empty at SIIA_SERVER_LEVEL but carry texts here, while item 6 keeps the
  // server level's 65384.
  EXPECT_EQ(Text(high, 86), ".");
  EXPECT_EQ(Text(high, 88), "catalog");
  EXPECT_EQ(Number(high, 6), 65384);
}

TEST_F(InfoAreaTest, AFullTextRegionStoresNothing) {
  const int32_t area = Build(SIIA_SERVER_LEVEL);
  const std::string big(1500, 'x');
  const int32_t before = W(area, SIIA_IN_USE);
  // The texts take about 170 words of the 833: one text of 375 words
  // fits, a second does not.
  ASSERT_EQ(DSInfoPutItem(base_, area, 163, big.data(), 1500), 0);
  const int32_t after = W(area, SIIA_IN_USE);
  // 1500 bytes are exactly 375 words, so no rounding enters the growth of SIIA_IN_USE.
  EXPECT_EQ(after, before + 375);
  EXPECT_EQ(Text(area, 163), big);
  // A second 375-word text no longer fits in the 833 words. The put is refused whole: neither the
  // in-use mark nor the item changes.
  EXPECT_EQ(DSInfoPutItem(base_, area, 86, big.data(), 1500), SIIA_FULL);
  EXPECT_EQ(W(area, SIIA_IN_USE), after);
  EXPECT_EQ(Text(area, 86), "") << "the item keeps what it held";
  const int32_t value = 7;
  // Items 3 and 168 are refused with -19078 rather than SIIA_FULL, and 168 cannot be read back
  // either.
  EXPECT_EQ(DSInfoPutItem(base_, area, 3, &value, 4), -19078);
  EXPECT_EQ(DSInfoPutItem(base_, area, 168, &value, 4), -19078);
  int32_t v = 0;
  std::string t;
  EXPECT_FALSE(SiiaItem(base_, area, 168, &v, &t));
}

TEST_F(InfoAreaTest, TheAreaIsGivenBack) {
  // The pool's allocation and release counters show that the area is exactly one pool item.
  const int64_t allocs = DSPoolSize(base_, sqlpool::ITEM_ALLOCS);
  const int64_t frees = DSPoolSize(base_, sqlpool::ITEM_DEALLOCS);
  int32_t area = Build(SIIA_SERVER_LEVEL);
  EXPECT_EQ(DSPoolSize(base_, sqlpool::ITEM_ALLOCS), allocs + 1);
  EXPECT_EQ(DSInfoFree(base_, &area), 0);
  // DSInfoFree zeroes the caller's handle, so the second call finds nothing and the release
  // counter stays at frees + 1.
  EXPECT_EQ(area, 0);
  EXPECT_EQ(DSPoolSize(base_, sqlpool::ITEM_DEALLOCS), frees + 1);
  EXPECT_EQ(DSInfoFree(base_, &area), 0) << "nothing to free";
  EXPECT_EQ(DSPoolSize(base_, sqlpool::ITEM_DEALLOCS), frees + 1);
  int32_t table = 5;
  EXPECT_EQ(DSInfoErrorTable(base_, &table), 0);
  EXPECT_EQ(table, 0) << "the SQLSTATE map lives outside the storage";
}

TEST_F(InfoAreaTest, TheDatabaseNameCallback) {
  uint8_t buffer[64];
  int32_t status = 9, position = 0, full = 0;
  // Without a system block the call still returns 0 and reports -19040 through status.
  EXPECT_EQ(DSEscDbName(base_, &status, buffer, &position, 64, &full, 1), 0);
  EXPECT_EQ(status, -19040) << "the kernel is not started";
  const int32_t sys = NewSysBlock(base_, 1);
  ASSERT_NE(sys, 0);
  // The name is stored as a byte length plus its bytes in the system block's database words.
  sqlpool_word(base_, sys + SYS_DLEN) = 6;
  std::memcpy(&sqlpool_word(base_, sys + SYS_DATABASE), "SALES1", 6);
  ASSERT_EQ(DSRegEscCallbacks(base_), 0);
  const EscapeCallbacks cb = EscapeTranslatorCallbacks();
  ASSERT_NE(cb.database_name, nullptr);
  EXPECT_NE(cb.error_hook, nullptr);
  struct Case {
    int32_t start, room, width, written, status;
    std::string bytes;
  } cases[] = {
      {0, 64, 1, 6, 0, "SALES1"},
      {3, 4, 1, 4, ESC_NAME_CUT, "SALE"},
      {0, 12, 2, 12, 0, std::string("S\0A\0L\0E\0S\0001\0", 12)},
      {0, 7, 2, 6, ESC_NAME_CUT, std::string("S\0A\0L\0", 6)},
      {1, 18, 3, 18, 0, std::string("\0\0S\0\0A\0\0L\0\0E\0\0S\0\0001", 18)},
      {0, 0, 1, 0, ESC_NAME_CUT, ""},
  };
  for (const Case& c : cases) {
    // Filling with '#' lets the check after the call catch any byte written past the counted
    // output.
    std::memset(buffer, '#', sizeof buffer);
    // status is reset to a nonzero value so that a success only shows when the callback writes 0.
    status = 9;
    position = c.start;
    full = 0;
    // width is the bytes per character: each name character fills the last byte of its cell and
    // zeros precede it. room counts bytes from position, and only whole cells are written. For
    // example, room 7 with width 2 holds 3 cells (6 bytes) and sets ESC_NAME_CUT.
    EXPECT_EQ(cb.database_name(&status, buffer, &position, c.room, &full, c.width), c.written);
    EXPECT_EQ(status, c.status) << c.room << "/" << c.width;
    EXPECT_EQ(position, c.start + c.written);
    // full always reports the whole name's size, 6 characters times width, however much was
    // written.
    EXPECT_EQ(full, 6 * c.width);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer) + c.start, c.written), c.bytes);
    EXPECT_EQ(buffer[c.start + c.written], '#') << "nothing written past the room";
  }
}

}  // namespace
