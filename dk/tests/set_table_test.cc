// Sets on a real databank file: reads of an empty set, appends against a
// vector of the records appended (read forwards and backwards), the page a
// record goes to when it exactly fills the rest of a page, deletes, drops and
// the checks of the caller's block.
#include "dk/set_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "dk/tests/set_fixture.h"

// Appends of random lengths, read back forwards and backwards against the
// records appended.
void SetTableTest::AppendAndReadBack(int32_t method, int32_t count) {
  const int32_t t = MakeSet(2048, 2048, kTbl + method, method);
  std::mt19937 rng(162 + method);
  std::vector<std::vector<int32_t>> model;
  std::vector<int32_t> pages;
  const int32_t longest = SetMaxRecordWords(2048) - (method == 0 ? 0 : 8);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t words = i % 97 == 0 ? longest : static_cast<int32_t>(rng() % 160);
    model.push_back(MixedRecord(rng, words, i));
    const Appended a = Append(t, model.back(), 0, 2048);
    ASSERT_EQ(a.rc, 0) << method << " " << i;
    if (pages.empty() || pages.back() != a.page) pages.push_back(a.page);
  }
  pages_used_ = static_cast<int32_t>(pages.size());
  EXPECT_EQ(ReadAll(t, true, 2048), model) << method;
  EXPECT_EQ(ReadAll(t, false, 2048), model) << method;
}

namespace {

TEST_F(SetTableTest, EmptySetAnswers4) {
  const int32_t t = MakeSet(16384);
  for (bool forwards : {true, false}) {
    std::vector<int32_t> b = Block(t, 16384);
    b[SETRQ_PAGE] = 0;
    EXPECT_EQ(forwards ? DKGXN0(b) : DKGXP0(b), SET_END);
    EXPECT_EQ(b[SETRQ_RC], SET_END);
    EXPECT_EQ(b[SETRQ_PAGE], 0);
  }
  // A set emptied by a drop reads as empty too.
  ASSERT_EQ(Append(t, Record(3, 1)).rc, 0);
  std::vector<int32_t> b = Block(t, 16384);
  EXPECT_EQ(DKDXT0(b), 0);
  EXPECT_TRUE(ReadAll(t, true, 16384).empty());
  EXPECT_TRUE(ReadAll(t, false, 16384).empty());
}

TEST_F(SetTableTest, ReadingBackwardsFromPage0GivesTheLastRecordAppended) {
  const int32_t t = MakeSet(16384);
  for (int32_t i = 1; i <= 5; ++i) ASSERT_EQ(Append(t, Record(i, i)).rc, 0);
  std::vector<int32_t> b = Block(t, 16384);
  ASSERT_EQ(DKGXP0(b), 0);
  EXPECT_EQ(b[SETRQ_LENGTH], 5);
  EXPECT_EQ(std::vector<int32_t>(b.begin() + SETRQ_RECORD, b.begin() + SETRQ_RECORD + 5),
            Record(5, 5));
}

// The record fits only when its words are fewer than the page's free words:
// one that would fill the rest exactly starts a new data page.
TEST_F(SetTableTest, ARecordThatExactlyFillsThePageGoesToANewPage) {
  const int32_t t = MakeSet(16384);
  const Appended first = Append(t, Record(100, 1));
  ASSERT_EQ(first.rc, 0);
  const int32_t free_words = 16384 / 4 - first.end;
  const Appended almost = Append(t, Record(free_words - 1 - 2, 2));
  ASSERT_EQ(almost.rc, 0);
  EXPECT_EQ(almost.page, first.page);
  EXPECT_EQ(almost.end, 16384 / 4 - 1);
  // Now one word is free; an empty record takes two.
  const int32_t t2 = MakeSet(16384, 2048, kTbl + 1);
  const Appended a = Append(t2, Record(50, 3));
  ASSERT_EQ(a.rc, 0);
  const Appended exact = Append(t2, Record(16384 / 4 - a.end - 2, 4));
  ASSERT_EQ(exact.rc, 0);
  EXPECT_NE(exact.page, a.page);
  EXPECT_EQ(ReadAll(t2, true, 16384).size(), 2u);
}

TEST_F(SetTableTest, AgreesWithAVectorOfTheRecordsAppended) {
  AppendAndReadBack(0, 3400);
  // More data pages than one 2048-byte list page names.
  EXPECT_GT(pages_used_, 2048 / 4 - SETLIST_FIRST);
}

TEST_F(SetTableTest, CompressedSetsAgreeWithAVectorOfTheRecordsAppended) {
  AppendAndReadBack(1, 600);
  AppendAndReadBack(2, 600);
}

// A compressed set keeps long records short, and a record whose compressed
// form would not fit a page is refused rather than cut.
TEST_F(SetTableTest, CompressedRecords) {
  const int32_t t = MakeSet(2048, 2048, kTbl, 2);
  std::vector<int32_t> same(400, 0x61616161);
  same[0] = 7;
  const Appended a = Append(t, same, 0, 2048);
  ASSERT_EQ(a.rc, 0);
  EXPECT_LT(a.end, 40);
  std::mt19937 rng(5);
  std::vector<int32_t> noise(SetMaxRecordWords(2048));
  for (auto& w : noise) w = static_cast<int32_t>(rng());
  EXPECT_EQ(Append(t, noise, 0, 2048).rc, -67);
  // Delete compares the compressed rest with the given record.
  std::vector<int32_t> b = Block(t, 2048);
  b[SETRQ_PAGE] = a.page;
  b[SETRQ_POSITION] = SETDATA_FIRST;
  b[SETRQ_LENGTH] = 400;
  std::vector<int32_t> other = same;
  other[399] = 1;
  std::copy(other.begin(), other.end(), b.begin() + SETRQ_RECORD);
  EXPECT_EQ(DKDXR0(b), SET_NO_MATCH);
  std::copy(same.begin(), same.end(), b.begin() + SETRQ_RECORD);
  b[SETRQ_PAGE] = a.page;
  b[SETRQ_POSITION] = SETDATA_FIRST;
  EXPECT_EQ(DKDXR0(b), SET_END);
  EXPECT_TRUE(ReadAll(t, true, 2048).empty());
}

// A delete that empties a data page takes it out of its list page, which
// reaches disk before the page is freed, in every mode: a page freed and
// taken again for something else is never named by the list on disk. The
// list does not wait for the emptied page, which the delete holds, also
// when that page was appended without being written.
TEST_F(SetTableTest, AnEmptiedPageIsFreedOnlyOnceTheListOnDiskNoLongerNamesIt) {
  struct Case {
    int32_t append_mode, delete_mode;
    bool flush;
  };
  const Case cases[] = {{0, 0, true}, {7, 7, true}, {-2, -2, true}, {0, -2, false}, {7, 0, false}};
  int32_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.append_mode << " " << c.delete_mode << " " << c.flush);
    const int32_t t = MakeSet(2048, 2048, kTbl + 40 + n++);
    std::vector<int32_t> pages;
    for (int32_t i = 0; i < 3; ++i)
      pages.push_back(Append(t, Record(300, i), c.append_mode, 2048).page);
    int32_t flush[PAGREQ_WORDS] = {databank_, 0, 0, 0, -1, 0, 0, 0};
    if (c.flush) {
      ASSERT_EQ(DKPAG0(flush, PAG_FLUSH), 0);
    }
    std::vector<int32_t> b = Block(t, 2048);
    b[SETRQ_RC] = c.delete_mode;
    b[SETRQ_PAGE] = pages[1];
    b[SETRQ_POSITION] = SETDATA_FIRST;
    b[SETRQ_LENGTH] = 300;
    const std::vector<int32_t> record = Record(300, 1);
    std::copy(record.begin(), record.end(), b.begin() + SETRQ_RECORD);
    EndsWithin(20, "a delete that empties a page", [&] { EXPECT_EQ(DKDXR0(b), 0); });
    const int32_t list = RootWord(t, SETROOT_FIRST_LIST);
    EXPECT_EQ(FileWord("sets", list, SETLIST_LAST), SETLIST_FIRST + 1);
    EXPECT_EQ(FileWord("sets", list, SETLIST_FIRST), pages[0]);
    EXPECT_EQ(FileWord("sets", list, SETLIST_FIRST + 1), pages[2]);
    for (const int32_t p : {pages[0], pages[2]})
      EXPECT_EQ(FileWord("sets", p, SETDATA_MARK), kSetDataMark) << p;
  }
}

TEST_F(SetTableTest, DeleteRemovesInPlaceAndFreesAnEmptiedPage) {
  const int32_t t = MakeSet(2048);
  std::vector<std::vector<int32_t>> model;
  std::vector<Appended> at;
  for (int32_t i = 0; i < 12; ++i) {
    model.push_back(Record(200, i));  // two records a page
    at.push_back(Append(t, model.back(), 0, 2048));
    ASSERT_EQ(at.back().rc, 0);
  }
  auto remove = [&](int i, int32_t* page, int32_t* q, const std::vector<int32_t>& content) {
    std::vector<int32_t> b = Block(t, 2048);
    b[SETRQ_PAGE] = at[i].page;
    b[SETRQ_POSITION] = at[i].end - 202;
    b[SETRQ_LENGTH] = static_cast<int32_t>(content.size());
    std::copy(content.begin(), content.end(), b.begin() + SETRQ_RECORD);
    const int32_t rc = DKDXR0(b);
    *page = b[SETRQ_PAGE];
    *q = b[SETRQ_POSITION];
    return rc;
  };
  int32_t page = 0, q = 0;
  // Another content is no match and changes nothing.
  EXPECT_EQ(remove(3, &page, &q, Record(200, 99)), SET_NO_MATCH);
  EXPECT_EQ(remove(3, &page, &q, Record(199, 3)), SET_NO_MATCH);
  EXPECT_EQ(ReadAll(t, true, 2048), model);
  // Record 2 is the first of its page: the second moves down into its place.
  ASSERT_EQ(remove(2, &page, &q, model[2]), 0);
  EXPECT_EQ(page, at[2].page);
  model.erase(model.begin() + 2);
  EXPECT_EQ(ReadAll(t, true, 2048), model);
  // Record 3 is now the only one of that page: the page goes, the position
  // moves to the first record of the next page.
  at[3].end -= 202;
  ASSERT_EQ(remove(3, &page, &q, model[2]), 0);
  EXPECT_EQ(page, at[4].page);
  EXPECT_EQ(q, SETDATA_FIRST);
  model.erase(model.begin() + 2);
  EXPECT_EQ(ReadAll(t, true, 2048), model);
  EXPECT_EQ(ReadAll(t, false, 2048), model);
  // Emptying the last page leaves no page to move to.
  ASSERT_EQ(remove(11, &page, &q, model.back()), 0);
  model.pop_back();
  ASSERT_EQ(remove(10, &page, &q, model.back()), SET_END);
  model.pop_back();
  EXPECT_EQ(ReadAll(t, false, 2048), model);
  // Appends go on after the deletes.
  model.push_back(Record(5, 77));
  ASSERT_EQ(Append(t, model.back(), 0, 2048).rc, 0);
  EXPECT_EQ(ReadAll(t, true, 2048), model);
}

TEST_F(SetTableTest, DropKeepingTheFirstPages) {
  const int32_t t = MakeSet(2048);
  int32_t first_page = 0;
  for (int32_t i = 0; i < 20; ++i) {
    const Appended a = Append(t, Record(300, i), 0, 2048);
    ASSERT_EQ(a.rc, 0);
    if (i == 0) first_page = a.page;
  }
  std::vector<int32_t> b = Block(t, 2048);
  b[SETRQ_RC] = 1;
  ASSERT_EQ(DKDXT0(b), 0);
  EXPECT_TRUE(ReadAll(t, true, 2048).empty());
  // The kept data page takes the next append.
  const Appended a = Append(t, Record(4, 1), 0, 2048);
  ASSERT_EQ(a.rc, 0);
  EXPECT_EQ(a.page, first_page);
  EXPECT_EQ(ReadAll(t, false, 2048), std::vector<std::vector<int32_t>>{Record(4, 1)});
}

TEST_F(SetTableTest, WriteAtOnceReachesTheFile) {
  const int32_t t = MakeSet(16384);
  const Appended a = Append(t, Record(3, 9), -2);
  ASSERT_EQ(a.rc, 0);
  EXPECT_EQ(FileWord("sets", a.page, SETDATA_MARK), kSetDataMark);
  EXPECT_EQ(FileWord("sets", a.page, SETDATA_FIRST), 5);
  EXPECT_EQ(FileWord("sets", a.page, SETDATA_FIRST + 1), 9000);
  EXPECT_EQ(FileWord("sets", a.page, SETDATA_FIRST + 4), 5);
}

TEST_F(SetTableTest, CallerInputIsChecked) {
  const int32_t t = MakeSet(16384);
  ASSERT_EQ(Append(t, Record(2, 1)).rc, 0);
  // A table entry that is none, or whose check value differs.
  for (int32_t entry : {0, t + 1, area_[BP_TABLE_LAST] + TBE_WORDS}) {
    std::vector<int32_t> b = Block(t, 16384);
    b[SETRQ_TABLE] = entry;
    EXPECT_EQ(DKGXN0(b), -46) << entry;
  }
  std::vector<int32_t> b = Block(t, 16384);
  b[SETRQ_TBL] = kTbl + 5;
  EXPECT_EQ(DKAXR0(b), -46);
  // Record lengths outside the page, or past the caller's block.
  for (int32_t length : {-1, SetMaxRecordWords(16384) + 1}) {
    b = Block(t, 16384);
    b[SETRQ_LENGTH] = length;
    EXPECT_EQ(DKAXR0(b), -67) << length;
  }
  std::vector<int32_t> small(SETRQ_RECORD + 4, 0);
  small[SETRQ_TABLE] = t;
  small[SETRQ_TBL] = kTbl;
  small[SETRQ_LENGTH] = 5;
  EXPECT_EQ(DKAXR0(small), -67);
  EXPECT_EQ(DKAXR0(std::span<int32_t>(small.data(), 10)), -43);
  // A record longer than the block it is read into.
  ASSERT_EQ(Append(t, Record(10, 2)).rc, 0);
  small[SETRQ_RC] = 2;
  small[SETRQ_PAGE] = 0;
  EXPECT_EQ(DKGXP0(small), -43);
  // Positions that lie outside the page's records.
  b = Block(t, 16384);
  ASSERT_EQ(DKGXN0(b), 0);
  for (int32_t q : {3, 5000, -1}) {
    b[SETRQ_POSITION] = q;
    b[SETRQ_RC] = 2;
    EXPECT_EQ(DKGXN0(b), -43) << q;
  }
  // A position inside a record is no record.
  b = Block(t, 16384);
  ASSERT_EQ(DKGXN0(b), 0);
  b[SETRQ_POSITION] += 1;
  b[SETRQ_RC] = 2;
  EXPECT_EQ(DKGXN0(b), -65);
}

}  // namespace

namespace {

std::vector<int32_t> MarkRecord(int32_t mark, int32_t words = 3) {
  std::vector<int32_t> r(words, 0x61616161);
  r[0] = 22;
  r[1] = 0;
  r[2] = mark;
  return r;
}

// A roll back frees the data pages behind the mark only once the list page
// on disk no longer names them: a page freed and taken again for something
// else is never named by the list on disk.
TEST_F(SetTableTest, ARollBackFreesPagesOnlyOnceTheListOnDiskNoLongerNamesThem) {
  const int32_t t = MakeSet(2048, 2048, kTbl + 60);
  std::vector<int32_t> pages;
  for (int32_t i = 0; i < 6; ++i) {
    std::vector<int32_t> r = i == 2 ? MarkRecord(5, 300) : Record(300, i);
    pages.push_back(Append(t, r, 0, 2048).page);
  }
  int32_t flush[PAGREQ_WORDS] = {databank_, 0, 0, 0, -1, 0, 0, 0};
  ASSERT_EQ(DKPAG0(flush, PAG_FLUSH), 0);
  std::vector<int32_t> b = Block(t, 2048);
  b[SETRQ_RC] = 5;
  ASSERT_EQ(DKRXT0(b), 0);
  EXPECT_EQ(b[SETRQ_PAGE], pages[2]);
  const int32_t list = RootWord(t, SETROOT_FIRST_LIST);
  EXPECT_EQ(FileWord("sets", list, SETLIST_LAST), SETLIST_FIRST + 2);
  for (int32_t slot = SETLIST_FIRST + 3; slot < SETLIST_FIRST + 6; ++slot)
    EXPECT_EQ(FileWord("sets", list, slot), 0) << slot;
}

// Roll back against the model: the records behind the mark go, the mark
// stays; appends go on from there, also after list pages were freed.
TEST_F(SetTableTest, RollBackToAMark) {
  for (int32_t method : {0, 2}) {
    const int32_t t = MakeSet(2048, 2048, kTbl + method, method);
    std::mt19937 rng(31 + method);
    std::vector<std::vector<int32_t>> model;
    std::vector<size_t> mark_at;  // model size right after each mark
    // Half the records compress to little: a compressed set takes more of them
    // to fill more than one list page.
    const int32_t count = method == 0 ? 2500 : 5000;
    for (int32_t i = 0; i < count; ++i) {
      if (i % 500 == 250) {
        // Marks of both forms in a compressed set: short and plain, long.
        model.push_back(
            MarkRecord(static_cast<int32_t>(mark_at.size()) + 1, mark_at.size() % 2 ? 40 : 3));
        mark_at.push_back(model.size());
      } else {
        model.push_back(MixedRecord(rng, static_cast<int32_t>(rng() % 240), i));
      }
      ASSERT_EQ(Append(t, model.back(), 0, 2048).rc, 0);
    }
    // The set spans more than one list page.
    EXPECT_NE(RootWord(t, SETROOT_LAST_LIST), RootWord(t, SETROOT_FIRST_LIST)) << method;
    std::vector<int32_t> b = Block(t, 2048);
    b[SETRQ_RC] = 99;  // no such mark: nothing changes
    EXPECT_EQ(DKRXT0(b), -55);
    EXPECT_EQ(ReadAll(t, false, 2048), model);
    for (int32_t mark : {4, 2}) {
      b = Block(t, 2048);
      b[SETRQ_RC] = mark;
      ASSERT_EQ(DKRXT0(b), 0) << method << " " << mark;
      EXPECT_GT(b[SETRQ_PAGE], 0);
      model.resize(mark_at[mark - 1]);
      EXPECT_EQ(b[SETRQ_POSITION] > SETDATA_FIRST, true);
      EXPECT_EQ(ReadAll(t, true, 2048), model);
      EXPECT_EQ(ReadAll(t, false, 2048), model);
    }
    // Mark 2 lies on a page the first list page names: the later list
    // pages are gone.
    EXPECT_EQ(RootWord(t, SETROOT_LAST_LIST), RootWord(t, SETROOT_FIRST_LIST));
    for (int32_t i = 0; i < 700; ++i) {
      model.push_back(MixedRecord(rng, static_cast<int32_t>(rng() % 120), i));
      ASSERT_EQ(Append(t, model.back(), 0, 2048).rc, 0);
    }
    EXPECT_EQ(ReadAll(t, true, 2048), model);
    EXPECT_EQ(ReadAll(t, false, 2048), model);
  }
}

// Appends in a transaction's write set that fill a list page: the next list
// page is on disk, empty, before the full page or the root record can name it.
TEST_F(SetTableTest, ANewListPageIsOnDiskBeforeAnythingNamesIt) {
  const int32_t databank = Create("extend", 2000, 9);
  const int32_t t = MakeSet(2048, 2048, kTbl + 20, 0, databank);
  int32_t appended = 0;
  for (; appended < 600 && RootWord(t, SETROOT_LAST_LIST) == RootWord(t, SETROOT_FIRST_LIST);
       ++appended)
    ASSERT_EQ(Append(t, Record(300, appended), 7, 2048).rc, 0);
  const int32_t first = RootWord(t, SETROOT_FIRST_LIST), last = RootWord(t, SETROOT_LAST_LIST);
  ASSERT_NE(last, first);
  EXPECT_EQ(appended, 2048 / 4 - SETLIST_FIRST + 1);
  EXPECT_EQ(FileWord("extend", last, SETLIST_MARK), kSetListMark);
  EXPECT_EQ(FileWord("extend", last, SETLIST_PREV), first);
  int32_t pag[PAGREQ_WORDS] = {databank, 0, 0, 0, -1, 0, 7, 0};
  EXPECT_EQ(DKPAG0(pag, PAG_WRITE_SET), 0);
  EXPECT_EQ(FileWord("extend", first, SETLIST_NEXT), last);
  EXPECT_EQ(FileWord("extend", last, SETLIST_LAST), SETLIST_FIRST);
}

}  // namespace

namespace {

TEST_F(SetTableTest, CopyIntoAnotherDatabank) {
  const int32_t source = MakeSet(2048);
  std::mt19937 rng(8);
  std::vector<std::vector<int32_t>> model;
  for (int32_t i = 0; i < 3000; ++i) {
    model.push_back(MixedRecord(rng, static_cast<int32_t>(rng() % 200), i));
    ASSERT_EQ(Append(source, model.back(), 0, 2048).rc, 0);
  }
  const int32_t other = Create("copy", 2000, 7);
  const int32_t target = MakeSet(2048, 2048, kTbl + 9, 0, other);
  std::vector<int32_t> from = Block(source, 2048), to = Block(target, 2048);
  ASSERT_EQ(DKCPX0(from, to), 0);
  EXPECT_EQ(from[SETRQ_RC], 0);
  EXPECT_NE(RootWord(target, SETROOT_LAST_LIST), RootWord(target, SETROOT_FIRST_LIST));
  EXPECT_EQ(ReadAll(target, true, 2048), model);
  EXPECT_EQ(ReadAll(target, false, 2048), model);
  EXPECT_EQ(ReadAll(source, true, 2048), model);
  // The copy is on disk: its first data page names its first list page.
  const int32_t first_list = RootWord(target, SETROOT_FIRST_LIST);
  const int32_t first_data = FileWord("copy", first_list, SETLIST_FIRST);
  EXPECT_EQ(FileWord("copy", first_data, SETDATA_MARK), kSetDataMark);
  EXPECT_EQ(FileWord("copy", first_data, SETDATA_LIST), first_list);
  // The copy goes on by itself.
  model.push_back(Record(3, 1));
  ASSERT_EQ(Append(target, model.back(), 0, 2048).rc, 0);
  EXPECT_EQ(ReadAll(target, false, 2048), model);
  // A target that is not empty, or of other page sizes, is refused.
  from = Block(source, 2048);
  EXPECT_EQ(DKCPX0(from, to), -43);
  const int32_t wide = MakeSet(16384, 2048, kTbl + 10, 0, other);
  std::vector<int32_t> to_wide = Block(wide, 16384);
  EXPECT_EQ(DKCPX0(from, to_wide), -43);
  EXPECT_TRUE(ReadAll(wide, true, 16384).empty());
}

}  // namespace

namespace {

// Appends left in the pool by mode 0 reach the file with the next append
// that writes at once, before the list page that names them.
TEST_F(SetTableTest, WriteAtOnceWritesEarlierPagesBeforeTheListPage) {
  const int32_t t = MakeSet(2048);
  std::vector<Appended> at;
  for (int32_t i = 0; i < 6; ++i) at.push_back(Append(t, Record(300, i), 0, 2048));
  at.push_back(Append(t, Record(300, 6), -2, 2048));
  ASSERT_EQ(at.back().rc, 0);
  const int32_t list = RootWord(t, SETROOT_FIRST_LIST);
  EXPECT_EQ(FileWord("sets", list, SETLIST_LAST), SETLIST_FIRST + 6);  // a record a page
  for (int32_t i = 0; i < 7; ++i) {
    EXPECT_EQ(FileWord("sets", at[i].page, SETDATA_MARK), kSetDataMark) << i;
    EXPECT_EQ(FileWord("sets", at[i].page, at[i].end - 301), i * 1000) << i;
  }
}

// A data page that cannot be written keeps the list page that would name it
// off the file.
TEST_F(SetTableTest, AFailedDataPageWriteKeepsItsListPageUnwritten) {
  const int32_t t = MakeSet(2048);
  ASSERT_EQ(Append(t, Record(300, 0), -2, 2048).rc, 0);
  ASSERT_EQ(Append(t, Record(300, 1), -2, 2048).rc, 0);
  const int32_t list = RootWord(t, SETROOT_FIRST_LIST);
  ASSERT_EQ(FileWord("sets", list, SETLIST_LAST), SETLIST_FIRST + 1);
  fault_.FailNthWrite(1, EIO);
  const Appended a = Append(t, Record(300, 2), -2, 2048);  // a new data page
  EXPECT_EQ(a.rc, -62);
  EXPECT_EQ(FileWord("sets", list, SETLIST_LAST), SETLIST_FIRST + 1);
}

}  // namespace

namespace {

// Threads append to one set at once, starting from an empty set (so they
// race to make its first list page): every record is there once, and each
// thread's records keep their order.
TEST_F(SetTableTest, ConcurrentAppendsKeepEveryRecord) {
  const int32_t t = MakeSet(2048);
  constexpr int32_t kWriters = 4, kEach = 300;
  std::vector<std::thread> threads;
  std::vector<int32_t> failures(kWriters, 0);
  for (int32_t w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      enqdeq_attach(enq_, 2 + w);
      for (int32_t i = 0; i < kEach; ++i) {
        std::vector<int32_t> b = Block(t, 2048);
        b[SETRQ_RC] = i % 10 == 0 ? -2 : 0;
        b[SETRQ_LENGTH] = 2 + (i * 7 + w) % 150;
        b[SETRQ_RECORD] = w;
        b[SETRQ_RECORD + 1] = i;
        if (DKAXR0(b) != 0) ++failures[w];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int32_t>(kWriters, 0));
  const auto records = ReadAll(t, true, 2048);
  ASSERT_EQ(records.size(), static_cast<size_t>(kWriters * kEach));
  std::vector<int32_t> next(kWriters, 0);
  for (const auto& r : records) {
    ASSERT_GE(r.size(), 2u);
    ASSERT_GE(r[0], 0);
    ASSERT_LT(r[0], kWriters);
    EXPECT_EQ(r[1], next[r[0]]++);
    EXPECT_EQ(static_cast<int32_t>(r.size()), 2 + (r[1] * 7 + r[0]) % 150);
  }
  EXPECT_EQ(ReadAll(t, false, 2048), records);
}

}  // namespace

namespace {

// A data page that no list page from the one its word 3 names on lists is
// damaged: a read that steps off it reports the page instead of ending the
// set early, forwards and backwards.
TEST_F(SetTableTest, ADataPageNoListPageNamesIsCorrupt) {
  const int32_t other = MakeSet(2048, 2048, kTbl + 50);
  ASSERT_EQ(Append(other, Record(3, 1), 0, 2048).rc, 0);
  const int32_t foreign_list = RootWord(other, SETROOT_FIRST_LIST);
  int32_t n = 0;
  for (const int32_t word3 : {0, foreign_list}) {
    const int32_t t = MakeSet(2048, 2048, kTbl + 51 + n++);
    std::vector<Appended> at;
    for (int32_t i = 0; i < 3; ++i) at.push_back(Append(t, Record(300, i), 0, 2048));
    ASSERT_NE(at[0].page, at[1].page);
    const int32_t buffer = Get(databank_, at[1].page, 2048, GET_UPDATE);
    ASSERT_GT(buffer, 0);
    PageWords(buffer)[SETDATA_LIST] = word3;
    DKPUT0(PUT_CHANGED, buffer);
    for (const bool forwards : {true, false}) {
      std::vector<int32_t> b = Block(t, 2048);
      b[SETRQ_RC] = 2;
      int32_t read = 0, rc = 0;
      while ((rc = forwards ? DKGXN0(b) : DKGXP0(b)) == 0 && read < 10) {
        ++read;
        b[SETRQ_RC] = 0;
      }
      EXPECT_EQ(rc, -65) << word3 << " " << forwards;
      EXPECT_EQ(read, 2) << word3 << " " << forwards;
    }
  }
}

}  // namespace

namespace {

// A drop that meets a damaged list page half way has given back the pages
// before it: the set must no longer name them, or it would read (and append
// into) whatever table gets them next.
TEST_F(SetTableTest, ADropStoppedByADamagedListPageLeavesNoPageNamedThatWasFreed) {
  const int32_t databank = Create("dropped", 3000, 12);
  const int32_t t = MakeSet(2048, 2048, kTbl + 60, 0, databank);
  for (int32_t i = 0; i < 600; ++i) ASSERT_EQ(Append(t, Record(300, i), 0, 2048).rc, 0);
  const int32_t last = RootWord(t, SETROOT_LAST_LIST);
  ASSERT_NE(RootWord(t, SETROOT_FIRST_LIST), last);
  const int32_t buffer = Get(databank, last, 2048, GET_UPDATE);
  ASSERT_GT(buffer, 0);
  PageWords(buffer)[SETLIST_MARK] = 5;
  DKPUT0(PUT_CHANGED, buffer);
  std::vector<int32_t> b = Block(t, 2048);
  EXPECT_EQ(DKDXT0(b), -63);
  EXPECT_EQ(RootWord(t, SETROOT_FIRST_LIST), 0);
  EXPECT_EQ(RootWord(t, SETROOT_LAST_LIST), 0);
  // Another set takes the pages given back; the dropped one stays empty.
  const int32_t other = MakeSet(2048, 2048, kTbl + 61, 0, databank);
  ASSERT_EQ(Append(other, Record(3, 1), 0, 2048).rc, 0);
  EXPECT_TRUE(ReadAll(t, true, 2048).empty());
  EXPECT_EQ(ReadAll(other, true, 2048), std::vector<std::vector<int32_t>>{Record(3, 1)});
}

}  // namespace

namespace {

// A reader that goes through the set while threads append to it: a record
// appended to a page just after the reader found its end, and before the
// next page came, is read all the same; no record of a writer is skipped.
TEST_F(SetTableTest, AReadAlongsideAppendsSkipsNoRecord) {
  const int32_t t = MakeSet(2048);
  constexpr int32_t kWriters = 3, kReaders = 3, kEach = 1000;
  std::atomic<int32_t> writing{kWriters};
  std::atomic<int32_t> failures{0};
  std::vector<std::thread> threads;
  for (int32_t w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      enqdeq_attach(enq_, 2 + w);
      for (int32_t i = 0; i < kEach; ++i) {
        std::vector<int32_t> b = Block(t, 2048);
        b[SETRQ_LENGTH] = 2 + (i * 7 + w) % 150;
        b[SETRQ_RECORD] = w;
        b[SETRQ_RECORD + 1] = i;
        if (DKAXR0(b) != 0) ++failures;
      }
      --writing;
    });
  }
  for (int32_t r = 0; r < kReaders; ++r) {
    threads.emplace_back([&, r] {
      enqdeq_attach(enq_, 2 + kWriters + r);
      while (writing > 0) {
        std::vector<int32_t> b = Block(t, 2048);
        b[SETRQ_RC] = 2;
        std::vector<int32_t> next(kWriters, 0);
        for (int32_t rc = 0; (rc = DKGXN0(b)) != SET_END; b[SETRQ_RC] = 0) {
          const int32_t w = b[SETRQ_RECORD], i = b[SETRQ_RECORD + 1];
          if (rc != 0 || w < 0 || w >= kWriters || i != next[w]++) {
            ++failures;
            break;
          }
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(ReadAll(t, true, 2048).size(), static_cast<size_t>(kWriters * kEach));
}

}  // namespace

namespace {

// The restart's end of a set whose page write was cut short: the set ends at
// the first record its length words do not frame (that page written at once,
// later pages gone), the records before it read back and appends go on
// behind them; a sound set is left as it is.
TEST_F(SetTableTest, TheSetEndsAtItsFirstUnsoundRecord) {
  struct Case {
    const char* what;
    int32_t record;  // the record damaged, -1 none
    int32_t word;    // its word damaged: 0 the first length word, -1 the last
  };
  const Case cases[] = {
      {"sound", -1, 0},
      {"first length word of the last page's second record", 9, 0},
      {"last length word of the last page's first record", 8, -1},
      {"a record of the first page", 1, 0},
  };
  int32_t tbl = kTbl + 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t t = MakeSet(2048, 2048, tbl++);
    std::vector<std::vector<int32_t>> model;
    std::vector<Appended> at;
    for (int32_t i = 0; i < 10; ++i) {
      model.push_back(Record(100, i));
      at.push_back(Append(t, model.back(), 0, 2048));
      ASSERT_EQ(at.back().rc, 0);
    }
    // Four records of 102 words a page: records 8 and 9 are on the last.
    ASSERT_EQ(at[8].page, at[9].page);
    ASSERT_NE(at[7].page, at[8].page);
    if (c.record >= 0) {
      const Appended& a = at[c.record];
      const int32_t buffer = Get(databank_, a.page, 2048, GET_UPDATE);
      ASSERT_GT(buffer, 0);
      PageWords(buffer)[c.word == 0 ? a.end - 102 : a.end - 1] = 0;
      DKPUT0(PUT_CHANGED, buffer);
    }
    std::vector<int32_t> b = Block(t, 2048);
    EXPECT_EQ(DKEndSetAtSoundRecord(b), c.record >= 0 ? 1 : 0);
    if (c.record >= 0) {
      const Appended& a = at[c.record];
      int32_t old_end = 0;
      for (const Appended& other : at)
        if (other.page == a.page) old_end = other.end;
      EXPECT_EQ(b[SETRQ_PAGE], a.page);
      EXPECT_EQ(b[SETRQ_POSITION], a.end - 102);
      EXPECT_EQ(b[SETRQ_LENGTH], old_end);
      EXPECT_EQ(FileWord("sets", a.page, SETDATA_END), a.end - 102);
      model.resize(static_cast<size_t>(c.record));
      model.push_back(Record(7, 77));
      ASSERT_EQ(Append(t, model.back(), 0, 2048).rc, 0);
    }
    EXPECT_EQ(ReadAll(t, true, 2048), model);
    EXPECT_EQ(ReadAll(t, false, 2048), model);
  }
}

}  // namespace

namespace {

// A data page reaches its file whole with zeros behind its used end: a
// record deleted from the end leaves no copy of itself there that a write
// cut short could bring back as a sound record.
TEST_F(SetTableTest, DataPagesAreWrittenWholeWithZerosBehindTheirUsedEnd) {
  const int32_t t = MakeSet(16384);
  std::vector<Appended> at;
  for (int32_t i = 0; i < 3; ++i) at.push_back(Append(t, Record(5, i + 1), -2));
  ASSERT_EQ(at[2].page, at[0].page);
  const int32_t page = at[2].page, last = at[2].end - 7;
  EXPECT_EQ(FileWord("sets", page, last), 7);
  std::vector<int32_t> b = Block(t, 16384);
  b[SETRQ_RC] = -2;
  b[SETRQ_PAGE] = page;
  b[SETRQ_POSITION] = last;
  b[SETRQ_LENGTH] = 5;
  const std::vector<int32_t> r = Record(5, 3);
  std::copy(r.begin(), r.end(), b.begin() + SETRQ_RECORD);
  ASSERT_EQ(DKDXR0(b), 0);
  EXPECT_EQ(FileWord("sets", page, SETDATA_END), last);
  for (int32_t w = last; w < at[2].end; ++w) EXPECT_EQ(FileWord("sets", page, w), 0) << w;
  EXPECT_EQ(FileWord("sets", page, 16384 / 4 - 1), 0);
}

// Appends write only behind the used end they find, and every change of a
// data page leaves zeros behind its used end, so that appends need not
// clear the rest of the page again: after each append the file holds zeros
// from the used end to the page's end, also on pages whose units held the
// records of a dropped set, and behind an end a delete or a roll back cut.
TEST_F(SetTableTest, EveryAppendLeavesZerosBehindTheUsedEnd) {
  auto expect_zeros_behind_end = [&](const Appended& a) { ExpectZerosBehindEnd(a, 16384); };
  // A set that fills pages with records and goes: its units are taken again.
  const int32_t old = MakeSet(16384, 2048, kTbl + 90);
  std::vector<int32_t> old_pages;
  for (int32_t i = 0; i < 30; ++i) {
    const Appended a = Append(old, Record(400, i + 1), -2);
    ASSERT_EQ(a.rc, 0);
    if (old_pages.empty() || old_pages.back() != a.page) old_pages.push_back(a.page);
  }
  std::vector<int32_t> drop = Block(old, 16384);
  ASSERT_EQ(DKDXT0(drop), 0);

  const int32_t t = MakeSet(16384, 2048, kTbl + 91);
  std::vector<Appended> at;
  bool reused = false;
  for (int32_t i = 0; i < 40; ++i) {
    at.push_back(Append(t, Record(i % 7 == 0 ? 300 : 20, 100 + i), -2));
    ASSERT_EQ(at.back().rc, 0);
    reused = reused || std::count(old_pages.begin(), old_pages.end(), at.back().page) > 0;
    expect_zeros_behind_end(at.back());
  }
  EXPECT_TRUE(reused) << "no page of the dropped set was taken again";

  // The last record deleted, then appends behind the shorter end.
  std::vector<int32_t> b = Block(t, 16384);
  b[SETRQ_RC] = -2;
  b[SETRQ_PAGE] = at.back().page;
  b[SETRQ_POSITION] = at.back().end - (20 + 2);
  b[SETRQ_LENGTH] = 20;
  const std::vector<int32_t> last = Record(20, 100 + 39);
  std::copy(last.begin(), last.end(), b.begin() + SETRQ_RECORD);
  ASSERT_EQ(DKDXR0(b), 0);
  for (int32_t i = 0; i < 3; ++i) {
    const Appended a = Append(t, Record(5, 200 + i), -2);
    ASSERT_EQ(a.rc, 0);
    expect_zeros_behind_end(a);
  }
}

// An append clears nothing behind its record where the buffer is known to
// hold zeros from the used end it found; a page read from its file is not
// known so, since the file may hold an older image's records behind the end
// (a write of a shorter image cut short). Whatever road brings the page back
// into the pool (its databank's pages dropped, the buffer taken for other
// pages, or for another set's pages in the same pool), the first append
// behind it clears to the page's end: the file then holds zeros behind each
// append's end, and the set reads as the records appended.
TEST_F(SetTableTest, AnAppendToAPageReadBackClearsWhatItsFileHeldBehindTheEnd) {
  constexpr int32_t kSize = 16384, kPageWords = kSize / 4;
  enum Road { kDropped, kOtherPages, kOtherSet };
  for (const Road road : {kDropped, kOtherPages, kOtherSet}) {
    SCOPED_TRACE(testing::Message() << "road " << road);
    const int32_t t = MakeSet(kSize, 2048, kTbl + 100 + road);
    std::vector<std::vector<int32_t>> model;
    Appended a{};
    for (int32_t i = 0; i < 5; ++i) {
      model.push_back(Record(30, road * 100 + i + 1));
      a = Append(t, model.back(), road == kOtherSet ? 0 : -2);
      ASSERT_EQ(a.rc, 0);
    }
    int32_t pag[PAGREQ_WORDS] = {databank_, 0, 0, 0, -1, 0, 0, 0};
    ASSERT_EQ(DKPAG0(pag, PAG_FLUSH), 0);
    const int32_t page = a.page;
    // Records framed soundly behind the used end of the file's image.
    std::vector<int32_t> image = FilePage("sets", page, kSize);
    ASSERT_EQ(image[SETDATA_END], a.end);
    for (int32_t q = a.end; q + 32 <= kPageWords; q += 32) {
      std::fill(image.begin() + q, image.begin() + q + 32, 7000 + q);
      image[q] = image[q + 31] = 32;
    }
    ASSERT_NO_FATAL_FAILURE(WriteFilePage("sets", page, image));
    std::vector<std::vector<int32_t>> other;
    int32_t dropped_bcb = 0;
    const int32_t o = road == kOtherSet ? MakeSet(kSize, 2048, kTbl + 110) : 0;
    switch (road) {
      case kDropped: {
        // The page alone dropped, and other pages read until its buffer is
        // the next one reused: the page comes back in the same BCB, which
        // must not take the end it knew for what the file holds.
        const int32_t b = Get(databank_, page, kSize, GET_UPDATE);
        ASSERT_GT(b, 0);
        dropped_bcb = BufferBcb(b);
        int32_t rq[REQ_WORDS] = {databank_, page, kSize, 0, -1, 0};
        ASSERT_EQ(DKWRP0(rq, WRP_DROP, b), 0);
        const int32_t pool = FindPool(kSize);
        auto next_victim_is_dropped = [&] {
          for (int32_t g = 0; g < area_[pool + PART_GROUPS]; ++g)
            if (area_[area_[pool + PART_GROUP_TABLE] + GROUP_WORDS * g + GROUP_VICTIM] ==
                dropped_bcb)
              return true;
          return false;
        };
        for (int32_t p = 8; p < 400 && !next_victim_is_dropped(); p += 8) {
          if (p == page) continue;
          const int32_t other_page = Get(databank_, p, kSize, GET_SHARED);
          ASSERT_GT(other_page, 0) << p;
          DKPUT0(PUT_END_SHARED, other_page);
        }
        ASSERT_TRUE(next_victim_is_dropped());
        break;
      }
      case kOtherPages:
        for (int32_t p = 8; p < 400; p += 8) {
          if (p == page) continue;
          const int32_t b = Get(databank_, p, kSize, GET_SHARED);
          ASSERT_GT(b, 0) << p;
          DKPUT0(PUT_END_SHARED, b);
        }
        break;
      case kOtherSet:
        // More pages than the pool holds, left changed in it.
        for (int32_t i = 0; i < 10 * (Pages(kSize) + 4); ++i) {
          other.push_back(Record(400, 5000 + i));
          ASSERT_EQ(Append(o, other.back(), 0).rc, 0);
        }
        break;
    }
    ASSERT_EQ(Get(databank_, page, kSize, GET_SHARED_IF_RESIDENT), 0) << "still in the pool";
    auto expect_same_bcb = [&] {
      if (road != kDropped) return;
      const int32_t b = Get(databank_, page, kSize, GET_SHARED_IF_RESIDENT);
      ASSERT_GT(b, 0);
      EXPECT_EQ(BufferBcb(b), dropped_bcb);
      DKPUT0(PUT_END_SHARED, b);
    };
    for (int32_t i = 0; i < 4; ++i) {
      model.push_back(Record(7 + i, road * 100 + 50 + i));
      a = Append(t, model.back(), -2);
      ASSERT_EQ(a.rc, 0);
      ASSERT_EQ(a.page, page);
      ASSERT_NO_FATAL_FAILURE(ExpectZerosBehindEnd(a, kSize));
      if (i == 0) {
        ASSERT_NO_FATAL_FAILURE(expect_same_bcb());
      }
    }
    EXPECT_EQ(ReadAll(t, true, kSize), model);
    if (road == kOtherSet) {
      EXPECT_EQ(ReadAll(o, true, kSize), other);
    }
  }
}

// What a buffer is noted to hold behind a set data page's used end, under
// every road that changes or replaces its content, in a pool of eleven
// 16 KiB buffers shared by several sets.
class ZerosBehindTheEndTest : public SetTableTest {
 protected:
  static constexpr int32_t kSize = 16384, kPageWords = kSize / 4;

  // As few 16 KiB buffers as a start allows: one request and one
  // background thread, five buffers each and one more.
  void Shape() override {
    SetTableTest::Shape();
    params_.threads[0] = 1;
    params_.threads[1] = 1;
    params_.pages[PG_16K] = 11;
  }

  // Every buffer of the pool holding a data page of a set whose BCB notes
  // that it holds zeros from a word on holds zeros from there to its end:
  // an append trusts the note where it names the used end it finds.
  void ExpectEveryNoteTrue() {
    const int32_t pool = FindPool(kSize);
    const int32_t last = area_[pool + PART_LAST_BCB];
    for (int32_t bcb = last - BCB_WORDS * (Pages(kSize) - 1); bcb <= last; bcb += BCB_WORDS) {
      if (area_[bcb + BCB_DATABANK] == 0) continue;
      const int32_t buffer = area_[bcb + BCB_BUFFER];
      const int32_t from = DKZerosFrom(buffer);
      const int32_t* w = PageWords(buffer);
      if (from == 0 || w[SETDATA_MARK] != kSetDataMark) continue;
      ASSERT_GE(from, SETDATA_FIRST) << "page " << area_[bcb + BCB_PAGE];
      ASSERT_LE(from, kPageWords) << "page " << area_[bcb + BCB_PAGE];
      for (int32_t k = from; k < kPageWords; ++k)
        ASSERT_EQ(w[k], 0) << "page " << area_[bcb + BCB_PAGE] << " noted from " << from
                           << ", used end " << w[SETDATA_END] << ", word " << k;
    }
  }

  // The records of a set with their places (data page, first word).
  struct Placed {
    std::vector<int32_t> record;
    int32_t page, q;
  };
  std::vector<Placed> ReadPlaced(int32_t table) {
    std::vector<Placed> placed;
    std::vector<int32_t> b = Block(table, kSize);
    b[SETRQ_RC] = 2;
    for (int guard = 0; guard < 100000; ++guard) {
      const int32_t rc = DKGXN0(b);
      if (rc == SET_END) break;
      EXPECT_EQ(rc, 0);
      if (rc != 0) break;
      placed.push_back({std::vector<int32_t>(b.begin() + SETRQ_RECORD,
                                             b.begin() + SETRQ_RECORD + b[SETRQ_LENGTH]),
                        b[SETRQ_PAGE], b[SETRQ_POSITION]});
      b[SETRQ_RC] = 0;
    }
    return placed;
  }

  // Records framed soundly (32 words, the length word at both ends) from
  // the used end of the file's image of `page` to its end, as a write of a
  // shorter image over a longer one that a kill cut short leaves them.
  void OldRecordsBehindTheEnd(int32_t page, int32_t seed) {
    std::vector<int32_t> image = FilePage("sets", page, kSize);
    ASSERT_EQ(image[SETDATA_MARK], kSetDataMark) << page;
    for (int32_t q = image[SETDATA_END]; q + 32 <= kPageWords; q += 32) {
      std::fill(image.begin() + q, image.begin() + q + 32, seed + q);
      image[q] = image[q + 31] = 32;
    }
    ASSERT_NO_FATAL_FAILURE(WriteFilePage("sets", page, image));
  }

  void Flush() {
    int32_t pag[PAGREQ_WORDS] = {databank_, 0, 0, 0, -1, 0, 0, 0};
    ASSERT_EQ(DKPAG0(pag, PAG_FLUSH), 0);
  }
  void DropAll() {
    int32_t pag[PAGREQ_WORDS] = {databank_, 0, 0, 0, -1, 0, 0, 0};
    ASSERT_EQ(DKPAG0(pag, PAG_DROP), 0);
  }
  // The page alone out of the pool, written first.
  void DropPage(int32_t page) {
    int32_t rq[REQ_WORDS] = {databank_, page, kSize, 0, -1, 0};
    const int32_t b = DKGET0(rq, GET_UPDATE_IF_RESIDENT);
    if (b <= 0) return;
    ASSERT_EQ(DKWRP0(rq, WRP_WRITE_HOLD, b), 0);
    ASSERT_EQ(DKWRP0(rq, WRP_DROP, b), 0);
  }
};

// A page whose file image is a shorter image cut short over a longer one,
// at every length (in steps of 64 bytes): the used end and the records of
// one image, then zeros, then the other's records behind the used end. The
// buffer that held the page last had the same used end, sealed by a delete.
// The page comes back into the pool after its databank's drop, its own, or
// reads of other pages that take its buffer, and the first append behind
// its end leaves the file and the buffer with zeros from the new end on,
// and the set with the records it read plus the one appended.
TEST_F(ZerosBehindTheEndTest, TheFirstAppendClearsAShortenedImageCutAtEveryLength) {
  const int32_t t = MakeSet(kSize, 2048, kTbl + 120);
  std::vector<std::vector<int32_t>> longer;
  Appended a{};
  for (int32_t i = 0; i < 30; ++i) {
    longer.push_back(Record(90 + i % 7, i + 1));
    a = Append(t, longer.back(), -2);
    ASSERT_EQ(a.rc, 0);
  }
  const int32_t page = a.page;
  ASSERT_EQ(ReadPlaced(t).front().page, page) << "one data page";
  const std::vector<int32_t> long_image = FilePage("sets", page, kSize);
  // The shorter image: the first 12 records, zeros behind.
  std::vector<int32_t> short_image = long_image;
  int32_t short_end = SETDATA_FIRST;
  for (int32_t i = 0; i < 12; ++i) short_end += static_cast<int32_t>(longer[i].size()) + 2;
  short_image[SETDATA_END] = short_end;
  std::fill(short_image.begin() + short_end, short_image.end(), 0);
  enum Road { kDatabankDropped, kPageDropped, kBufferTaken };
  for (int32_t bytes = 0; bytes <= kSize; bytes += 64) {
    const Road road = static_cast<Road>(bytes / 64 % 3);
    SCOPED_TRACE(testing::Message() << bytes << " bytes of the shorter image, road " << road);
    switch (road) {
      case kDatabankDropped:
        ASSERT_NO_FATAL_FAILURE(DropAll());
        break;
      case kPageDropped:
        ASSERT_NO_FATAL_FAILURE(DropPage(page));
        break;
      case kBufferTaken:
        ASSERT_NO_FATAL_FAILURE(Flush());
        for (int32_t p = 8; p < 400; p += 8) {
          if (p == page) continue;
          const int32_t b = Get(databank_, p, kSize, GET_SHARED);
          ASSERT_GT(b, 0) << p;
          DKPUT0(PUT_END_SHARED, b);
        }
        ASSERT_EQ(Get(databank_, page, kSize, GET_SHARED_IF_RESIDENT), 0) << "still in the pool";
        break;
    }
    std::vector<int32_t> cut = long_image;
    std::copy(short_image.begin(), short_image.begin() + bytes / 4, cut.begin());
    ASSERT_NO_FATAL_FAILURE(WriteFilePage("sets", page, cut));
    // The used end comes with the first 12 bytes: before them the page
    // reads as the longer image.
    std::vector<std::vector<int32_t>> model(longer.begin(),
                                            longer.begin() + (bytes >= 12 ? 12 : 30));
    const std::vector<int32_t> added = Record(5 + bytes % 11, 1000 + bytes);
    model.push_back(added);
    const Appended b = Append(t, added, bytes % 192 == 0 ? 0 : -2);
    ASSERT_EQ(b.rc, 0);
    ASSERT_EQ(b.page, page);
    ASSERT_NO_FATAL_FAILURE(ExpectEveryNoteTrue());
    ASSERT_NO_FATAL_FAILURE(Flush());
    ASSERT_NO_FATAL_FAILURE(ExpectZerosBehindEnd(b, kSize));
    ASSERT_EQ(ReadAll(t, true, kSize), model);
    ASSERT_EQ(ReadAll(t, false, kSize), model);
    // The record goes again: the buffer is sealed at the end the next image
    // has.
    std::vector<int32_t> d = Block(t, kSize);
    d[SETRQ_RC] = -2;
    d[SETRQ_PAGE] = page;
    d[SETRQ_POSITION] = b.end - static_cast<int32_t>(added.size()) - 2;
    d[SETRQ_LENGTH] = static_cast<int32_t>(added.size());
    std::copy(added.begin(), added.end(), d.begin() + SETRQ_RECORD);
    ASSERT_EQ(DKDXR0(d), 0);
    ASSERT_NO_FATAL_FAILURE(ExpectEveryNoteTrue());
  }
}

// Two sets in the pool of eleven buffers, a random walk of appends (written at
// once or left in the pool, mark records among them), deletes, roll backs
// to a mark, flushes with the databank's buffers dropped and old records
// put behind every data page's used end in the file, and reads of other
// pages that swap the sets' pages out: after every step each noted buffer
// holds zeros behind its note, each page written at once or flushed since
// it was changed holds zeros behind its used end in the file, and both sets
// read as the model.
TEST_F(ZerosBehindTheEndTest, ARandomWalkOfChangesKeepsEveryNoteTrue) {
  const int32_t sets[2] = {MakeSet(kSize, 2048, kTbl + 130), MakeSet(kSize, 2048, kTbl + 131)};
  std::vector<std::vector<int32_t>> model[2];
  std::vector<int32_t> marks[2];  // mark numbers in the set, in order
  std::vector<int32_t> changed;   // data pages changed since the last flush
  std::mt19937 rng(53);
  int32_t next_mark = 1, seed = 1;
  for (int32_t step = 0; step < 1500; ++step) {
    SCOPED_TRACE(testing::Message() << "step " << step);
    const int32_t s = static_cast<int32_t>(rng() % 2), t = sets[s];
    const uint32_t op = rng() % 100;
    if (op < 55) {
      std::vector<int32_t> r;
      if (rng() % 12 == 0) {
        r = MarkRecord(next_mark, 3 + static_cast<int32_t>(rng() % 40));
        marks[s].push_back(next_mark++);
      } else {
        r = Record(1 + static_cast<int32_t>(rng() % 700), seed++);
      }
      const int32_t mode = rng() % 3 == 0 ? -2 : 0;
      const Appended a = Append(t, r, mode);
      ASSERT_EQ(a.rc, 0);
      model[s].push_back(r);
      if (mode == -2) {
        ASSERT_NO_FATAL_FAILURE(ExpectZerosBehindEnd(a, kSize));
      } else {
        changed.push_back(a.page);
      }
    } else if (op < 70) {
      const std::vector<Placed> placed = ReadPlaced(t);
      if (placed.empty()) continue;
      const size_t i = rng() % placed.size();
      std::vector<int32_t> b = Block(t, kSize);
      b[SETRQ_RC] = rng() % 2 == 0 ? -2 : 0;
      b[SETRQ_PAGE] = placed[i].page;
      b[SETRQ_POSITION] = placed[i].q;
      b[SETRQ_LENGTH] = static_cast<int32_t>(placed[i].record.size());
      std::copy(placed[i].record.begin(), placed[i].record.end(), b.begin() + SETRQ_RECORD);
      const int32_t rc = DKDXR0(b);
      ASSERT_TRUE(rc == 0 || rc == SET_END) << rc;
      const std::vector<int32_t>& gone = placed[i].record;
      if (gone.size() >= 3 && gone[0] == 22)
        marks[s].erase(std::find(marks[s].begin(), marks[s].end(), gone[2]));
      model[s].erase(model[s].begin() + static_cast<std::ptrdiff_t>(i));
      changed.push_back(placed[i].page);
    } else if (op < 78) {
      if (marks[s].empty()) continue;
      const size_t m = rng() % marks[s].size();
      std::vector<int32_t> b = Block(t, kSize);
      b[SETRQ_RC] = marks[s][m];
      ASSERT_EQ(DKRXT0(b), 0);
      changed.push_back(b[SETRQ_PAGE]);
      const auto at = std::find_if(model[s].begin(), model[s].end(), [&](const auto& r) {
        return r.size() >= 3 && r[0] == 22 && r[2] == marks[s][m];
      });
      ASSERT_NE(at, model[s].end());
      model[s].erase(at + 1, model[s].end());
      marks[s].resize(m + 1);
    } else if (op < 86) {
      // Reads of other pages of the databank take the pool's buffers.
      for (int32_t i = 0; i < 8; ++i) {
        const int32_t p = 8 * (1 + static_cast<int32_t>(rng() % 45));
        const int32_t b = Get(databank_, p, kSize, GET_SHARED);
        if (b > 0) DKPUT0(PUT_END_SHARED, b);
      }
    } else if (op < 92) {
      // A page alone dropped after its write: it comes back into the next
      // buffer a miss takes, as its file holds it.
      const std::vector<Placed> placed = ReadPlaced(t);
      if (placed.empty()) continue;
      ASSERT_NO_FATAL_FAILURE(DropPage(placed[rng() % placed.size()].page));
    } else {
      ASSERT_NO_FATAL_FAILURE(Flush());
      // The pages changed since the last flush that the sets still hold (a
      // page freed keeps the image it had on disk).
      std::vector<int32_t> held;
      for (const int32_t each : sets)
        for (const Placed& p : ReadPlaced(each)) held.push_back(p.page);
      for (const int32_t p : changed) {
        if (std::count(held.begin(), held.end(), p) == 0) continue;
        const std::vector<int32_t> w = FilePage("sets", p, kSize);
        for (int32_t k = std::clamp(w[SETDATA_END], SETDATA_FIRST, kPageWords); k < kPageWords;
             ++k)
          ASSERT_EQ(w[k], 0) << "page " << p << " used end " << w[SETDATA_END] << " word " << k;
      }
      changed.clear();
      ASSERT_NO_FATAL_FAILURE(DropAll());
      for (const int32_t each : sets)
        for (const Placed& p : ReadPlaced(each))
          if (p.q == SETDATA_FIRST) {
            ASSERT_NO_FATAL_FAILURE(OldRecordsBehindTheEnd(p.page, 7000 + step));
          }
      ASSERT_NO_FATAL_FAILURE(DropAll());
    }
    ASSERT_NO_FATAL_FAILURE(ExpectEveryNoteTrue());
    if (step % 25 == 0) {
      ASSERT_EQ(ReadAll(sets[0], true, kSize), model[0]);
      ASSERT_EQ(ReadAll(sets[1], true, kSize), model[1]);
    }
  }
  ASSERT_NO_FATAL_FAILURE(Flush());
  for (int32_t s = 0; s < 2; ++s) {
    EXPECT_EQ(ReadAll(sets[s], true, kSize), model[s]);
    EXPECT_EQ(ReadAll(sets[s], false, kSize), model[s]);
  }
}

// Threads append to sets of their own while another reads pages of the
// databank, in the pool of eleven buffers: changed pages are swapped out and
// read back into other buffers under the appends. Between two rounds the
// files get old records behind every data page's used end. Every record
// is there once, in order, each page an append of the second round went to
// holds zeros behind its used end in the file, and every note is true.
TEST_F(ZerosBehindTheEndTest, ConcurrentAppendsInAThrashingPoolLeaveZerosBehindEveryEnd) {
  constexpr int32_t kWriters = 3, kEach = 150;
  int32_t sets[kWriters];
  for (int32_t w = 0; w < kWriters; ++w) sets[w] = MakeSet(kSize, 2048, kTbl + 140 + w);
  std::vector<std::vector<int32_t>> model[kWriters];
  std::vector<Appended> appended[kWriters];
  auto round = [&](int32_t first) {
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int32_t w = 0; w < kWriters; ++w) {
      threads.emplace_back([&, w] {
        enqdeq_attach(enq_, 2 + w);
        for (int32_t i = first; i < first + kEach; ++i) {
          std::vector<int32_t> r = Record(1 + (i * 37 + w * 11) % 500, w * 100000 + i);
          const Appended a = Append(sets[w], r, i % 7 == 0 ? -2 : 0);
          if (a.rc != 0) return;
          model[w].push_back(r);
          appended[w].push_back(a);
        }
      });
    }
    threads.emplace_back([&] {
      enqdeq_attach(enq_, 2 + kWriters);
      std::mt19937 rng(first + 5);
      while (!done.load()) {
        const int32_t p = 8 * (1 + static_cast<int32_t>(rng() % 45));
        int32_t rq[REQ_WORDS] = {databank_, p, kSize, 0, -1, 0};
        const int32_t b = DKGET0(rq, GET_SHARED);
        if (b > 0) DKPUT0(PUT_END_SHARED, b);
      }
    });
    for (int32_t w = 0; w < kWriters; ++w) threads[w].join();
    done.store(true);
    threads.back().join();
  };
  round(0);
  for (int32_t w = 0; w < kWriters; ++w) ASSERT_EQ(model[w].size(), size_t{kEach});
  ASSERT_NO_FATAL_FAILURE(Flush());
  ASSERT_NO_FATAL_FAILURE(DropAll());
  for (const int32_t each : sets)
    for (const Placed& p : ReadPlaced(each))
      if (p.q == SETDATA_FIRST) {
        ASSERT_NO_FATAL_FAILURE(OldRecordsBehindTheEnd(p.page, 9000));
      }
  ASSERT_NO_FATAL_FAILURE(DropAll());
  for (auto& a : appended) a.clear();
  round(kEach);
  ASSERT_NO_FATAL_FAILURE(ExpectEveryNoteTrue());
  ASSERT_NO_FATAL_FAILURE(Flush());
  for (int32_t w = 0; w < kWriters; ++w) {
    ASSERT_EQ(model[w].size(), size_t{2 * kEach});
    EXPECT_EQ(ReadAll(sets[w], true, kSize), model[w]);
    // The last append to each page it went to ended that page's image.
    std::vector<Appended> last;
    for (const Appended& a : appended[w]) {
      if (!last.empty() && last.back().page == a.page)
        last.back() = a;
      else
        last.push_back(a);
    }
    for (const Appended& a : last) ASSERT_NO_FATAL_FAILURE(ExpectZerosBehindEnd(a, kSize));
  }
}

// The same end over a ring (return word 1 in: the commit set, whose later
// pages hold older records): each page ends at its own first unsound record,
// written at once, and every other record stays, the pages behind a cut
// included; words 6 to 8 name the last page cut.
TEST_F(SetTableTest, ARingEndsEachPageAtItsOwnFirstUnsoundRecord) {
  struct Case {
    const char* what;
    std::vector<int32_t> damaged;  // records whose first length word is damaged
  };
  const Case cases[] = {
      {"sound", {}},
      {"a record of the first page", {1}},
      {"the first record of the middle page", {4}},
      {"records of the first and the last page", {2, 9}},
  };
  int32_t tbl = kTbl + 80;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t t = MakeSet(2048, 2048, tbl++);
    std::vector<std::vector<int32_t>> records;
    std::vector<Appended> at;
    for (int32_t i = 0; i < 10; ++i) {
      records.push_back(Record(100, i));
      at.push_back(Append(t, records.back(), 0, 2048));
      ASSERT_EQ(at.back().rc, 0);
    }
    // Four records of 102 words a page: 0 to 3, 4 to 7, 8 and 9.
    ASSERT_EQ(at[4].page, at[7].page);
    ASSERT_NE(at[3].page, at[4].page);
    ASSERT_NE(at[7].page, at[8].page);
    std::vector<bool> kept(records.size(), true);
    for (int32_t r : c.damaged) {
      const int32_t buffer = Get(databank_, at[r].page, 2048, GET_UPDATE);
      ASSERT_GT(buffer, 0);
      PageWords(buffer)[at[r].end - 102] = 0;
      DKPUT0(PUT_CHANGED, buffer);
      for (size_t i = static_cast<size_t>(r); i < records.size() && at[i].page == at[r].page; ++i)
        kept[i] = false;
    }
    std::vector<int32_t> b = Block(t, 2048);
    b[SETRQ_RC] = 1;
    EXPECT_EQ(DKEndSetAtSoundRecord(b), c.damaged.empty() ? 0 : 1);
    if (!c.damaged.empty()) {
      const Appended& last = at[c.damaged.back()];
      EXPECT_EQ(b[SETRQ_PAGE], last.page);
      EXPECT_EQ(b[SETRQ_POSITION], last.end - 102);
      for (int32_t r : c.damaged)
        EXPECT_EQ(FileWord("sets", at[r].page, SETDATA_END), at[r].end - 102) << r;
    }
    std::vector<std::vector<int32_t>> model;
    for (size_t i = 0; i < records.size(); ++i)
      if (kept[i]) model.push_back(records[i]);
    EXPECT_EQ(ReadAll(t, true, 2048), model);
  }
}

}  // namespace
