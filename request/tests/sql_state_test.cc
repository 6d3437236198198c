// SQLSTATEs of native result codes and the origin names of SQLSTATEs.
#include "request/info/sql_state.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string State(int32_t rc, int32_t warning = 0, int32_t kind = 0) {
  char out[6] = "?????";
  DSSqlState(rc, warning, kind, out);
  return out;
}

TEST(SqlStateTest, CodesByWarningRangeTableKindAndDefault) {
  struct Case {
    int32_t rc, warning, kind;
    const char* state;
  } cases[] = {
      {0, 0, 0, "00000"},
      {0, 1, 0, "01004"},
      {0, 2, 0, "01003"},
      {0, 3, 0, "01000"},
      {0, 4, 0, "01005"},
      {0, 5, 0, "01007"},
      {0, 7, 0, "01002"},
      {100, 0, 0, "02000"},
      {250, 0, 0, "02000"},
      {-12500, 0, 0, "42000"},
      {-12000, 0, 0, "42000"},
      {-12999, 0, 0, "42000"},
      {-13000, 0, 0, "S1000"},
      {-11002, 0, 0, "S1001"},
      {-10101, 0, 0, "23000"},
      {-10202, 0, 0, "22012"},
      {-14024, 0, 0, "0W000"},
      {-14601, 0, 0, "24000"},
      {-14651, 0, 0, "35000"},
      {-14044, 0, 0, "45000"},
      {-10311, 0, 0, "22001"},
      {-12511, 0, 0, "42000"},
      {90, 0, 0, "28000"},
      {91, 0, 0, "00000"},
      {54, 0, 0, "01004"},
      {-10316, 0, 0, "01004"},
      {-10001, 0, 0, "40001"},
      // Codes the map does not hold: the failure kind, else the default.
      {-1, 0, 7, "S1000"},
      {-1, 0, 1, "08001"},
      {-1, 0, 2, "01002"},
      {-1, 0, 3, "40003"},
      {-1, 0, 6, "40003"},
      {-1, 0, 4, "08006"},
      {-1, 0, 5, "08006"},
      {7, 0, 0, "00000"},
      {7, 0, 1, "08001"},
      // A code the map holds wins over the kind.
      {-10101, 0, 1, "23000"},
      // The communication errors come from the platform's table.
      {-21002, 0, 0, "08001"},
      {-21001, 0, 1, "S1000"},
  };
  for (const Case& c : cases) {
    // The message names all three inputs, so a failing row can be found in the table.
    EXPECT_EQ(State(c.rc, c.warning, c.kind), c.state) << c.rc << " " << c.warning << " " << c.kind;
  }
}

TEST(SqlStateTest, UnknownWarningLeavesTheOutputAlone) {
  // Warning numbers outside the known set, such as 6 or -1, leave the output as it was instead of
  // writing a default.
  EXPECT_EQ(State(0, 6), "?????");
  EXPECT_EQ(State(0, -1), "?????");
}

TEST(SqlStateTest, OriginOfClassAndSubclass) {
  struct Case {
    const char* state;
    int32_t mode;
    const char* text;  // blank-padded to 10
    int32_t length;
  } cases[] = {
      {"S1001", 2, "ZAVOR     ", 5}, {"S1000", 1, "ZAVOR     ", 5}, {"S1000", 2, "ISO 9075  ", 8},
      {"23000", 1, "ISO 9075  ", 8}, {"23000", 2, "ISO 9075  ", 8}, {"XX123", 1, "ISO 9075  ", 8},
  };
  for (const Case& c : cases) {
    // '@' at index 0 and '!' at index 11 frame the 10 bytes written from offset 1, so any write
    // outside them shows.
    char buffer[13] = "@@@@@@@@@@@!";
    // On entry length is the room, 10 here. On return it is the name's length without padding (5
    // or 8), while the buffer is blank-padded to the room.
    int32_t length = 10;
    DSStdName(buffer, 1, &length, c.state, c.mode);
    EXPECT_EQ(std::string(buffer + 1, 10), c.text) << c.state << " " << c.mode;
    EXPECT_EQ(buffer[0], '@');
    EXPECT_EQ(buffer[11], '!');
    EXPECT_EQ(length, c.length);
  }
}

TEST(SqlStateTest, StandardOfAFeatureByItsIdentifier) {
  struct Case {
    const char* feature;
    int32_t kind;
    const char* name;  // nullptr: nothing written
  } cases[] = {
      {"HZ", 2, "ISO/IEC 9579"},    {"HY", 2, "ZAVOR"},           {"H1", 2, "ISO/IEC 13249-1"},
      {"H9", 2, "ISO/IEC 13249-9"}, {"HA", 2, "ISO/IEC 13249-A"}, {"HF", 2, "ISO/IEC 13249-F"},
      {"HG", 2, "ZAVOR"},           {"H0", 2, "ZAVOR"},           {"42", 2, nullptr},
      {"G1", 2, nullptr},           {"S1", 2, "ZAVOR"},           {"HZ", 1, nullptr},
      {"H1", 1, nullptr},           {"0A", 1, nullptr},           {"G0", 1, nullptr},
      {"S1", 1, "ZAVOR"},           {"IX", 1, "ZAVOR"},           {"S1", 3, nullptr},
      {"S1", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.feature << " kind " << c.kind);
    // The writes start at offset 1 with room 18, covering indices 1 to 18. Indices 0 and 19 must
    // keep their '@'.
    char buffer[22] = "@@@@@@@@@@@@@@@@@@@@!";
    // The value 77 shows whether the call touched length at all. When no name applies, both length
    // and the buffer stay as they were.
    int32_t length = 77;
    DSFeatureStd(buffer, 1, &length, 18, c.feature, c.kind);
    EXPECT_EQ(buffer[0], '@');
    EXPECT_EQ(buffer[19], '@');
    if (c.name == nullptr) {
      EXPECT_EQ(length, 77);
      EXPECT_EQ(std::string(buffer), "@@@@@@@@@@@@@@@@@@@@!");
    } else {
      const std::string name = c.name;
      EXPECT_EQ(length, static_cast<int32_t>(name.size()));
      // A found name is blank-padded to the full room.
      EXPECT_EQ(std::string(buffer + 1, 18), name + std::string(18 - name.size(), ' '));
    }
  }
  // Cut at the room; the length is the whole name's.
  char small[6] = "@@@@@";
  int32_t length = 0;
  DSFeatureStd(small, 0, &length, 4, "H5", 2);
  EXPECT_EQ(std::string(small), "ISO/@");
  // Only 4 of the name's 15 characters fit. length still reports 15, so the caller can see the
  // cut.
  EXPECT_EQ(length, 15);
}

TEST(SqlStateTest, OriginCutToTheRoomAndOtherModesWriteNothing) {
  char buffer[8] = "@@@@@@@";
  int32_t length = 3;
  DSStdName(buffer, 0, &length, "S1001", 2);
  EXPECT_EQ(std::string(buffer), "ZAV@@@@");
  EXPECT_EQ(length, 5);
  length = 3;
  DSStdName(buffer, 0, &length, "S1001", 3);
  // Unlike DSFeatureStd, an unhandled mode here sets length to 0 while still writing nothing.
  EXPECT_EQ(length, 0);
  EXPECT_EQ(std::string(buffer), "ZAV@@@@");
}

}  // namespace

namespace {

// The SQLSTATEs PostgreSQL 15 gives for the same faults, as
// scripts/sqlstate_pg15.sh records them (server/tests/data/sqlstate_pg15.txt):
// our class must be theirs.
TEST(SqlStateTest, ClassesAgreeWithPostgres15) {
  struct Case {
    const char* fault;
    int32_t native;
    const char* postgres;
  } cases[] = {
      {"negative_substring_length", -10313, "22011"},
      {"division_by_zero", -10202, "22012"},
      {"truncation", -10311, "22001"},
      {"overflow", -10200, "22003"},
      {"duplicate_key", -10101, "23505"},
      {"bad_like_escape", -10314, "22025"},
  };
  for (const Case& c : cases) {
    // Only the two-character class is compared; the subclass after it may differ between the two
    // systems.
    EXPECT_EQ(State(c.native).substr(0, 2), std::string(c.postgres, 2)) << c.fault;
  }
}

}  // namespace
