// A databank dropped by id or name: one sequence row, or every row with
// its object row and link; other databanks untouched.
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "dict/dictionary_services.h"
#include "dict/kind_words.h"
#include "dict/tests/lookup_fixture.h"

namespace {

// Drives the databank catalog rows through the dictionary services: dropping one sequence row or a
// whole databank, writing backup file rows, storing a new row's kind letter from its transaction
// option, and changing attributes on every sequence row of a databank. The fixture builds a
// databank as sequence row 1 plus an object row, wraps the drop service, and reports which
// databank, object and link rows exist as a four-letter string. Each test opens work with BegWork
// before any row is touched and closes it with EndWork(1); every service hands its status back in
// pb[0].
class DatabanksTest : public LookupTest {
 protected:
  void Databank(int32_t id, const std::string& name) {
    int32_t pb[2] = {0, usr_};
    DDInsDatabank(base_, pb, id, id, name.data(), static_cast<int32_t>(name.size()), "ADM", 3,
                  "f.dbf", 5, 1, false);
    ASSERT_EQ(pb[0], 0);
    ASSERT_EQ(InsObject(id, 1, "", name), 0);
  }
  // The outcomes below show the shapes: an id with a nonzero sequence removes just that sequence
  // row, while a sequence of 0 or a name removes the whole databank.
  int32_t Drop(int32_t id, int32_t sequence, const std::string& name) {
    int32_t pb[2] = {0, usr_};
    DDDelDatabank(base_, pb, id, sequence, name.data(), static_cast<int32_t>(name.size()));
    return pb[0];
  }
  // Which of a databank's rows are there: sequence rows 1 and 2, the
  // object row, the link.
  std::string Rows(int32_t id) {
    std::vector<uint8_t> row;
    std::string there;
    for (int32_t sequence : {1, 2}) {
      const CatalogValue key[] = {{DATABANKS_DATABANK_ID, 0, id, nullptr},
                                  {DATABANKS_SEQUENCE_NO, 0, sequence, nullptr},
                                  {DATABANKS_LOGICAL_ID, 0, id, nullptr}};
      // One letter per sequence row: "D" if found, "-" if not, so a databank with only row 1 gives
      // "D-".
      there += ReadRow(15, key, &row) == 0 ? "D" : "-";
    }
    const CatalogValue object[] = {{OBJECTS_OBJECT_ID, 0, id, nullptr}};
    there += ReadRow(11, object, &row) == 0 ? "O" : "-";
    const CatalogValue link[] = {{OBJECT_LINKS_OBJECT_ID, 0, id, nullptr}};
    // The link row is keyed by object id alone; only a databank given a base link shows "L".
    there += ReadRow(12, link, &row) == 0 ? "L" : "-";
    return there;
  }
};

TEST_F(DatabanksTest, OneSequenceRowOrTheWholeDatabank) {
  ASSERT_EQ(BegWork(), 0);
  Databank(900, "DB900");
  Databank(902, "DB902");
  const CatalogValue second[] = {{DATABANKS_DATABANK_ID, 0, 900, nullptr},
                                 {DATABANKS_SEQUENCE_NO, 0, 2, nullptr},
                                 {DATABANKS_LOGICAL_ID, 0, 900, nullptr},
                                 {DATABANKS_DATABANK_NAME, 1, 0, "DB900"}};
  ASSERT_EQ(InsertValues(15, second), 0);
  int32_t pb[2] = {0, usr_};
  // Only 900 gets a link, so 902 reads D-O- throughout while 900 reads DDOL.
  DDInsBaseLink(base_, pb, 900, 901);
  ASSERT_EQ(pb[0], 0);
  ASSERT_EQ(Rows(900), "DDOL");
  ASSERT_EQ(Rows(902), "D-O-");
  // A missing sequence number returns 1 and removes nothing; the next check still needs both rows
  // there.
  EXPECT_EQ(Drop(900, 5, ""), 1) << "no row of that sequence number";
  EXPECT_EQ(Drop(900, 2, ""), 0);
  EXPECT_EQ(Rows(900), "D-OL");
  // By name with id and sequence 0, every sequence row, the object row and the link go together.
  EXPECT_EQ(Drop(0, 0, "DB900"), 0);
  EXPECT_EQ(Rows(900), "----");
  EXPECT_EQ(Rows(902), "D-O-");
  // Repeat drops of a gone databank, by name or by id with sequence 0, and of an unknown id all
  // return 1.
  EXPECT_EQ(Drop(0, 0, "DB900"), 1);
  EXPECT_EQ(Drop(900, 0, ""), 1);
  EXPECT_EQ(Drop(99, 0, ""), 1);
  EXPECT_EQ(Drop(902, 0, ""), 0);
  EXPECT_EQ(Rows(902), "----");
  // An empty name with id 0 names nothing, and 129 characters exceed the name length; both are
  // refused as invalid parameters.
  EXPECT_EQ(Drop(0, 0, ""), ERR_INVALID_PARAMETER_VALUE);
  EXPECT_EQ(Drop(0, 0, std::string(129, 'D')), ERR_INVALID_PARAMETER_VALUE);
  ASSERT_EQ(EndWork(1), 0);
}

// The rows of a backup: read back by their key, every column as written;
// the same row again 2; dates, times and lengths refused before anything
// runs.
TEST_F(DatabanksTest, BackupFileRowsReadBackByTheirKey) {
  ASSERT_EQ(BegWork(), 0);
  auto insert = [&](const char* code, const char* text, int32_t sequence, const char* date = "20261211",
                    const char* time = "040512", int32_t text_length = -1) {
    DDDbfileRow r;
    r.name = "SQLDB";
    r.name_length = 5;
    r.date = date;
    r.time = time;
    r.code = code;
    r.user = "ADM";
    r.user_length = 3;
    r.text = text;
    // A negative length means "use strlen", so callers can pass an explicit length for text that
    // is not the full string.
    r.text_length = text_length >= 0 ? text_length : static_cast<int32_t>(std::strlen(text));
    r.sequence = sequence;
    int32_t pb[2] = {0, usr_};
    DDInsDbfile(base_, pb, r);
    return pb[0];
  };
  EXPECT_EQ(insert("DL", "", 7), 0);
  EXPECT_EQ(insert("BU", "/backup/sql.bkp", 7), 0);
  EXPECT_EQ(insert("BC", "/backup/sql.inc", 8), 0);
  // Inserting an identical key a second time returns 2 rather than overwriting.
  EXPECT_EQ(insert("BU", "/backup/sql.bkp", 7), 2) << "the same row again";
  struct Case {
    const char* code;
    int32_t sequence;
    std::string text;
  } cases[] = {{"DL", 7, ""}, {"BU", 7, "/backup/sql.bkp"}, {"BC", 8, "/backup/sql.inc"}};
  for (const Case& c : cases) {
    // The time text "040512" is stored as the integer 40512 in the key, so the leading zero is not
    // part of the lookup.
    const CatalogValue key[] = {{DATABANK_FILES_DATABANK_NAME, 1, 0, "SQLDB"},
                                {DATABANK_FILES_INT_129, 0, c.sequence, nullptr},
                                {DATABANK_FILES_CHAR_136, 1, 0, c.code},
                                {DATABANK_FILES_BYTES_139, 1, 0, "20261211"},
                                {DATABANK_FILES_INT_148, 0, 40512, nullptr}};
    std::vector<uint8_t> row;
    ASSERT_EQ(ReadRow(51, key, &row), 0) << c.code;
    EXPECT_EQ(Column(row, DATABANK_FILES_FILE_LABEL, 128), "ADM");
    // The file name's bytes start one past the column offset and fill 256 bytes; shorter text is
    // zero-padded, so "" compares equal to 256 zeros.
    std::string text(reinterpret_cast<const char*>(row.data()) + DATABANK_FILES_FILE_NAME + 1, 256);
    EXPECT_EQ(text, c.text + std::string(256 - c.text.size(), '\0')) << c.code;
  }
  // A non-digit in the date or a space in the time is refused before any row is written.
  EXPECT_EQ(insert("DL", "", 9, "2026121A"), ERR_INVALID_PARAMETER_VALUE);
  EXPECT_EQ(insert("DL", "", 9, "20261211", "04051 "), ERR_INVALID_PARAMETER_VALUE);
  const std::string long_text(257, 'x');
  EXPECT_EQ(insert("BU", long_text.c_str(), 9), ERR_INVALID_PARAMETER_VALUE);
  // With the length given as 256, the first 256 of the 257 bytes fit the field exactly and are
  // accepted.
  EXPECT_EQ(insert("BU", long_text.c_str(), 9, "20261211", "040512", 256), 0) << "256 bytes fit";
  ASSERT_EQ(EndWork(1), 0);
}

// A new databank's row carries the kind letter of its transaction option,
// the letter the kernel core opens it by; online, sequence 1.
TEST_F(DatabanksTest, ANewRowsKindFollowsItsOption) {
  ASSERT_EQ(BegWork(), 0);
  struct Case {
    int32_t option;
    const char* stored;
  } cases[] = {{1, "LOG,YES,L,N"}, {2, "TRANS,YES,T,N"}, {3, "NULL,YES,N,N"}};
  for (const Case& c : cases) {
    const int32_t id = 910 + c.option;
    const std::string name = "KIND" + std::to_string(c.option);
    int32_t pb[2] = {0, usr_};
    // The last argument true is what puts "YES" in CHAR_557 for every option.
    DDInsDatabank(base_, pb, id, id, name.data(), static_cast<int32_t>(name.size()), "ADM", 3,
                  "k.dbf", 5, c.option, true);
    ASSERT_EQ(pb[0], 0) << c.option;
    const CatalogValue key[] = {{DATABANKS_DATABANK_ID, 0, id, nullptr},
                                {DATABANKS_SEQUENCE_NO, 0, 1, nullptr},
                                {DATABANKS_LOGICAL_ID, 0, id, nullptr}};
    std::vector<uint8_t> row;
    ASSERT_EQ(ReadRow(15, key, &row), 0) << c.option;
    EXPECT_EQ(Column(row, DATABANKS_TRANS_OPTION, 20) + "," + Column(row, DATABANKS_CHAR_557, 3) +
                  "," + Column(row, DATABANKS_DATABANK_TYPE, 2) + "," +
                  Column(row, DATABANKS_OFFLINE_FLAG, 2),
              c.stored);
  }
  ASSERT_EQ(EndWork(1), 0);
}

// A databank's rows changed in the attributes given, the others kept; its
// object row stamped.
TEST_F(DatabanksTest, ChangedAttributesOfEveryRow) {
  ASSERT_EQ(BegWork(), 0);
  Databank(900, "DB900");
  Databank(902, "DB902");
  const CatalogValue second[] = {{DATABANKS_DATABANK_ID, 0, 900, nullptr},
                                 {DATABANKS_SEQUENCE_NO, 0, 2, nullptr},
                                 {DATABANKS_LOGICAL_ID, 0, 900, nullptr},
                                 {DATABANKS_DATABANK_NAME, 1, 0, "DB900"},
                                 {DATABANKS_OFFLINE_FLAG, 1, 0, "Y"}};
  ASSERT_EQ(InsertValues(15, second), 0);
  // From the results below: option 0, flag -1, type 0 and offline -1 each leave that attribute as
  // stored; flag 1 or 0 writes YES or NO, a type letter is stored as given, offline 1 or 0 writes
  // Y or N.
  auto upd = [&](int32_t id, int32_t option, int32_t flag, char type, int32_t offline) {
    int32_t pb[2] = {0, usr_};
    DDUpdDatabank(base_, pb, id, option, flag, type, offline);
    return pb[0];
  };
  // option, flag, type, offline of a row as stored.
  auto stored = [&](int32_t id, int32_t sequence) {
    const CatalogValue key[] = {{DATABANKS_DATABANK_ID, 0, id, nullptr},
                                {DATABANKS_SEQUENCE_NO, 0, sequence, nullptr},
                                {DATABANKS_LOGICAL_ID, 0, id, nullptr}};
    std::vector<uint8_t> row;
    if (ReadRow(15, key, &row) != 0) return std::string("none");
    return Column(row, DATABANKS_TRANS_OPTION, 20) + "," + Column(row, DATABANKS_CHAR_557, 3) +
           "," + Column(row, DATABANKS_DATABANK_TYPE, 2) + "," +
           Column(row, DATABANKS_OFFLINE_FLAG, 2);
  };
  auto stamp = [&](int32_t id) {
    const CatalogValue key[] = {{OBJECTS_OBJECT_ID, 0, id, nullptr}};
    std::vector<uint8_t> row;
    EXPECT_EQ(ReadRow(11, key, &row), 0);
    return Column(row, OBJECTS_CHANGE_TIME, 26);
  };
  // Captured before any update so the later checks can show the change and that 902 stays
  // untouched.
  const std::string before = stored(900, 1), other = stored(902, 1);
  EXPECT_EQ(stamp(900), "<null>");
  EXPECT_EQ(upd(900, 2, 1, 'T', -1), 0);
  EXPECT_EQ(before, "LOG,NO,L,N");
  EXPECT_EQ(stored(900, 1), "TRANS,YES,T,N");
  // Row 2 keeps its offline Y because offline -1 was passed, yet takes the new option, flag and
  // type.
  EXPECT_EQ(stored(900, 2), "TRANS,YES,T,Y");
  const std::string stamped = stamp(900);
  EXPECT_EQ(stamped.size(), 16u) << stamped;
  // Only offline changes here: 0 clears row 2's Y to N while option 0, flag -1 and type 0 keep
  // TRANS,YES,T.
  EXPECT_EQ(upd(900, 0, -1, 0, 0), 0);
  EXPECT_EQ(stored(900, 2), "TRANS,YES,T,N");
  EXPECT_EQ(upd(900, 3, 0, 'W', -1), 0);
  EXPECT_EQ(stored(900, 2), "NULL,NO,W,N");
  EXPECT_EQ(stored(902, 1), other) << "another databank untouched";
  EXPECT_EQ(stamp(902), "<null>");
  // An id with no rows returns 1.
  EXPECT_EQ(upd(999, 1, 1, 'N', 1), 1);
  // Out-of-range values, option 4 or -1, flag 2, type 'X', offline 2, are each refused with
  // ERR_NO_PRIVILEGE_KIND, and the check after the loop shows the row unchanged.
  for (auto [option, flag, type, offline] :
       {std::tuple<int32_t, int32_t, char, int32_t>{4, -1, 0, -1}, {-1, -1, 0, -1},
        {0, 2, 0, -1}, {0, -1, 'X', -1}, {0, -1, 0, 2}})
    EXPECT_EQ(upd(900, option, flag, type, offline), ERR_NO_PRIVILEGE_KIND);
  EXPECT_EQ(stored(900, 2), "NULL,NO,W,N");
  ASSERT_EQ(EndWork(1), 0);
}

}  // namespace
