// The record interface's row requests over a real loopback socket and a
// real login: rows inserted (34), found by search values (30), read (12,
// 22), updated (23) and deleted (6, 10) by level 2 and by SQL on one
// table, in transactions committed and rolled back, hold what SQLite given
// the same changes holds, read back by level 2 and by SELECT; values
// converted to and from the client's types, raw records, marks restoring
// a handle's place, and the refusals of modes, privileges and handles.
#include <atomic>
#include <map>

#include "dk/request.h"
#include "du/table_load.h"
#include "du/upper_services.h"
#include "request/level2/tests/level2_client.h"

namespace level2_rows {

TEST_F(Level2RowsTest, ChangesByLevel2AndSqlHoldWhatSqliteHolds) {
  const std::string table = MakeTable("L2R_MODEL");
  SqliteModel model;
  bool ok = false;
  model.Run("CREATE TABLE T (K INTEGER PRIMARY KEY, NAME TEXT, AMOUNT INTEGER, RATE REAL)", &ok);
  ASSERT_TRUE(ok);
  model.Run("BEGIN", &ok);
  const int32_t h = Open(session(), table);
  ASSERT_NE(h, 0);
  std::mt19937 rng(57);
  auto pick = [&](int n) { return static_cast<int>(rng() % uint32_t(n)); };
  for (int op = 0; op < 240; ++op) {
    SCOPED_TRACE(op);
    const int32_t k = 1 + pick(30);
    const int64_t cents = pick(2000000) - 1000000;
    const double rate = pick(64) / 4.0;
    const std::string name = std::string(size_t(1 + pick(9)), char('A' + pick(26)));
    const int what = pick(10);
    if (what < 4) {
      // An insert; the amount as text or packed, the key as text or integer.
      const std::string text = std::to_string(cents / 100) + "." +
                               std::to_string(std::abs(cents % 100) / 10) +
                               std::to_string(std::abs(cents % 10));
      const std::string amount_text = (cents < 0 && cents > -100 ? "-" : "") + text;
      const Entry key = pick(2) == 0 ? Entry{1, kInteger, 4, 0, Int4(k)}
                                     : Entry{1, kCharacter, 3, 0, std::to_string(k)};
      const Entry amount = pick(2) == 0
                               ? Entry{3, kPacked, 5, 2, Packed9(cents)}
                               : Entry{3, kCharacter, int32_t(amount_text.size()), 0, amount_text};
      const Message m = Write(session(), h, 1,
                              {key,
                               {2, kCharacter, int32_t(name.size()), 0, name},
                               amount,
                               {4, kFloat, 8, 0, Double8(rate)}});
      model.Run("INSERT INTO T VALUES (" + std::to_string(k) + ", '" + name + "', " +
                    std::to_string(cents) + ", " + std::to_string(rate) + ")",
                &ok);
      EXPECT_EQ(m.Word(3), ok ? 0 : kDuplicate) << m.Word(4);
    } else if (what < 6 || what == 9) {
      // Found by its key, then updated (23) or deleted (6).
      ASSERT_EQ(Search(session(), h, {{1, kInteger, 4, 0, Int4(k)}}).Word(3), 0);
      const Message found = Read(session(), h, {});
      const TextRows there = model.Run("SELECT K FROM T WHERE K = " + std::to_string(k), &ok);
      ASSERT_EQ(found.Word(3), there.empty() ? kNoRow : 0) << found.Word(4);
      if (there.empty()) continue;
      if (what == 9) {
        EXPECT_EQ(Delete(session(), 6, h).Word(3), 0);
        model.Run("DELETE FROM T WHERE K = " + std::to_string(k), &ok);
        continue;
      }
      const Message m = ListWrite(
          session(), h, 4,
          {{2, kCharacter, int32_t(name.size()), 0, name}, {3, kPacked, 5, 2, Packed9(cents)}});
      EXPECT_EQ(m.Word(3), 0) << m.Word(4);
      EXPECT_EQ(m.Word(10), 1);
      model.Run("UPDATE T SET NAME = '" + name + "', AMOUNT = " + std::to_string(cents) +
                    " WHERE K = " + std::to_string(k),
                &ok);
    } else if (what == 6) {
      // The same kind of change through SQL on the session's transaction.
      ASSERT_EQ(Run(session(),
                    "UPDATE " + table + " SET RATE = RATE + 1 WHERE K <= " + std::to_string(k)),
                0);
      model.Run("UPDATE T SET RATE = RATE + 1 WHERE K <= " + std::to_string(k), &ok);
    } else if (what == 7) {
      ASSERT_EQ(Run(session(), "INSERT INTO " + table + " VALUES (" + std::to_string(100 + k) +
                                   ", 'SQL', 1.5, 0.25)"),
                0)
          << "key " << 100 + k;
      model.Run(
          "INSERT OR IGNORE INTO T VALUES (" + std::to_string(100 + k) + ", 'SQL', 150, 0.25)",
          &ok);
      Run(session(), "DELETE FROM " + table + " WHERE K = " + std::to_string(100 + k));
      model.Run("DELETE FROM T WHERE K = " + std::to_string(100 + k), &ok);
    } else {
      // The transaction ends: mostly committed, sometimes rolled back.
      const bool back = pick(4) == 0;
      EXPECT_EQ(back ? session().Rollback() : session().Commit(), 0);
      model.Run(back ? "ROLLBACK" : "COMMIT", &ok);
      model.Run("BEGIN", &ok);
    }
    if (op % 40 == 39) {
      const TextRows want =
          model.Run("SELECT K, NAME, AMOUNT, printf('%f', RATE) FROM T ORDER BY K", &ok);
      EXPECT_EQ(ReadAll(session(), h), want);
      EXPECT_EQ(Select(table), want);
    }
  }
  EXPECT_EQ(session().Commit(), 0);
  model.Run("COMMIT", &ok);
  const TextRows want =
      model.Run("SELECT K, NAME, AMOUNT, printf('%f', RATE) FROM T ORDER BY K", &ok);
  EXPECT_FALSE(want.empty());
  EXPECT_EQ(ReadAll(session(), h), want);
  EXPECT_EQ(Select(table), want);
  // Every row deleted (10), seen by SQL after the commit.
  EXPECT_EQ(Delete(session(), 10, h).Word(3), 0);
  EXPECT_EQ(session().Commit(), 0);
  EXPECT_TRUE(Select(table).empty());
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
}

TEST_F(Level2RowsTest, MarksRestoreTheHandlesPlace) {
  const std::string table = MakeTable("L2R_MARKS");
  for (int k = 1; k <= 5; ++k)
    ASSERT_EQ(Run(session(), "INSERT INTO " + table + " VALUES (" + std::to_string(k) + ", 'N" +
                                 std::to_string(k) + "', " + std::to_string(k) + ", 0)"),
              0);
  ASSERT_EQ(session().Commit(), 0);
  const int32_t h = Open(session(), table);
  auto next_key = [&]() {
    std::vector<std::string> v;
    const Message m = Read(session(), h, {{1, kInteger, 4, 0, ""}}, &v);
    if (m.Word(3) != 0) return -m.Word(3);
    int32_t k = 0;
    std::memcpy(&k, v[0].data(), 4);
    return k;
  };
  // No mark yet: nothing to take back.
  EXPECT_EQ(Handle(session(), 21, 6, h).Word(3), 1);
  EXPECT_EQ(next_key(), 1);
  EXPECT_EQ(Handle(session(), 24, 6, h, 71).Word(3), 0);  // after row 1
  EXPECT_EQ(next_key(), 2);
  EXPECT_EQ(Handle(session(), 24, 6, h, 72).Word(3), 0);  // after row 2
  EXPECT_EQ(next_key(), 3);
  EXPECT_EQ(next_key(), 4);
  // The newest mark (21): back after row 2.
  Message m = Handle(session(), 21, 6, h);
  EXPECT_EQ(m.Word(3), 0);
  EXPECT_EQ(m.Word(6), 72);
  EXPECT_EQ(next_key(), 3);
  EXPECT_EQ(Handle(session(), 24, 6, h, 73).Word(3), 0);  // after row 3
  EXPECT_EQ(next_key(), 4);
  // The oldest (7): back after row 1, then the one left is 73's.
  m = Handle(session(), 7, 6, h);
  EXPECT_EQ(m.Word(6), 71);
  EXPECT_EQ(next_key(), 2);
  m = Handle(session(), 7, 6, h);
  EXPECT_EQ(m.Word(6), 73);
  EXPECT_EQ(next_key(), 4);
  EXPECT_EQ(next_key(), 5);
  EXPECT_EQ(next_key(), -kNoRow);
  // A search's values are part of the place a mark keeps.
  ASSERT_EQ(Search(session(), h, {{2, kCharacter, 2, 0, "N3"}}).Word(3), 0);
  EXPECT_EQ(Handle(session(), 24, 6, h, 74).Word(3), 0);
  EXPECT_EQ(next_key(), 3);
  EXPECT_EQ(Handle(session(), 27, 5, h).Word(3), 0);  // the search dropped
  EXPECT_EQ(next_key(), 4);
  EXPECT_EQ(Handle(session(), 21, 6, h).Word(6), 74);
  EXPECT_EQ(next_key(), 3);
  EXPECT_EQ(next_key(), -kNoRow);
  // Marks left on the handle go with its close.
  EXPECT_EQ(Handle(session(), 24, 6, h, 75).Word(3), 0);
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
  EXPECT_EQ(session().Commit(), 0);
}

// A read whose values the client does not get leaves the handle where it
// stood: the next read reads the refused row again. Against a model of the
// place (the row the next delivered read gives), over rows 1 to 3 whose
// AMOUNT 300 does not fit a one-byte integer and whose raw values do not
// fit a room of none.
TEST_F(Level2RowsTest, ARefusedReadLeavesTheHandleOnItsRow) {
  const std::string table = MakeTable("EC_L2R_REFUSED");
  const std::vector<std::array<int32_t, 2>> rows = {{1, 1}, {2, 300}, {3, 3}};  // K, AMOUNT
  for (const auto& r : rows)
    ASSERT_EQ(Run(session(), "INSERT INTO " + table + " VALUES (" + std::to_string(r[0]) +
                                 ", 'N', " + std::to_string(r[1]) + ", 0)"),
              0);
  ASSERT_EQ(session().Commit(), 0);
  const int32_t h = Open(session(), table);
  constexpr int32_t kOverflow = -10312, kRoomShort = -19053, kValueRefused = -91;
  enum Kind { kByEntries, kListed, kRawNoRoom };
  struct Step {
    Kind kind;
    int32_t amount_bytes;  // the integer AMOUNT is read into
  };
  // 12 by entries on the whole record's list (K, NAME, AMOUNT), then 22
  // making the list K, AMOUNT with a room of none, then 12 on that list.
  const std::vector<Step> steps = {{kByEntries, 1}, {kByEntries, 1}, {kByEntries, 1},
                                   {kByEntries, 4}, {kRawNoRoom, 0}, {kListed, 1},
                                   {kListed, 1}};
  size_t at = 0;
  for (size_t n = 0; n < steps.size(); ++n) {
    SCOPED_TRACE(n);
    const Step& st = steps[n];
    Message m;
    std::vector<std::string> v;
    if (st.kind == kRawNoRoom) {
      m = ListRead(session(), h, {{1, 0, 0, 0, ""}, {3, 0, 0, 0, ""}}, 3);
    } else {
      std::vector<Entry> e = {{1, kInteger, 4, 0, ""}, {2, kCharacter, 10, 0, ""}};
      if (st.kind == kListed) e.pop_back();
      e.push_back({3, kInteger, st.amount_bytes, 0, ""});
      m = Read(session(), h, e, &v);
    }
    if (at == rows.size()) {
      EXPECT_EQ(m.Word(3), kNoRow);
      continue;
    }
    const bool fits = st.kind != kRawNoRoom && (st.amount_bytes == 4 || rows[at][1] < 128);
    if (!fits) {
      // The room refused as a bad request, the value as one the target
      // cannot take.
      EXPECT_EQ(m.Word(3), st.kind == kRawNoRoom ? kBadRequest : kValueRefused);
      EXPECT_EQ(m.Word(4), st.kind == kRawNoRoom ? kRoomShort : kOverflow);
      continue;
    }
    ASSERT_EQ(m.Word(3), 0) << m.Word(4);
    int32_t k = 0, amount = 0;
    std::memcpy(&k, v[0].data(), 4);
    std::memcpy(&amount, v.back().data(), size_t(st.amount_bytes));
    if (st.amount_bytes == 1) amount = static_cast<int8_t>(amount);
    EXPECT_EQ(k, rows[at][0]);
    EXPECT_EQ(amount, rows[at][1]);
    ++at;
  }
  EXPECT_EQ(at, rows.size());
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
  EXPECT_EQ(session().Commit(), 0);
}

TEST_F(Level2RowsTest, RawRecordsListsAndRefusals) {
  const std::string table = MakeTable("L2R_RAW");
  ASSERT_EQ(Run(session(), "INSERT INTO " + table + " VALUES (1, 'ONE', 12.5, 2.5)"), 0);
  ASSERT_EQ(session().Commit(), 0);
  const int32_t h = Open(session(), table);
  // 22 mode 3: the read list NAME, K; raw values in its order.
  auto list_read = [&](int32_t mode, const std::vector<Entry>& list, int32_t room) {
    Area a = MakeArea(list, room);
    Message m = Request(22, 10, a);
    m.SetWord(3, mode);
    m.SetWord(6, session().usr());
    m.SetWord(7, h);
    m.SetWord(8, a.first);
    m.SetWord(9, -4);
    // The room counts from the area's word 0.
    m.SetWord(13, room);
    return Exchange(session(), m);
  };
  const std::vector<Entry> name_key = {{2, 0, 0, 0, ""}, {1, 0, 0, 0, ""}};
  Message m = list_read(3, name_key, 60);
  ASSERT_EQ(m.Word(3), 0) << m.Word(4);
  EXPECT_EQ(m.Word(10), 1);
  // NAME's 11 bytes (indicator, "ONE" and blanks), then K's stored form.
  const std::string raw = m.Text(14, 11);
  EXPECT_EQ(raw, std::string(1, '\0') + "ONE       ");
  const int32_t bytes = m.Word(11) - 4;  // whole words from word 14 on
  EXPECT_GT(bytes, 2);
  EXPECT_EQ(m.size(), (10 + m.Word(11)) * 4);
  // A room one word short of the values: -19053, nothing read.
  EXPECT_EQ(Search(session(), h, {}).Word(3), 0);
  const int32_t need = (m.Word(11) - 4) + 1 + 3;
  m = list_read(3, name_key, need - 1);
  EXPECT_EQ(m.Word(3), kBadRequest);
  EXPECT_EQ(m.Word(4), -19053);
  EXPECT_EQ(Search(session(), h, {}).Word(3), 0);
  EXPECT_EQ(list_read(3, name_key, need).Word(3), 0);
  // Modes outside 1-4, unknown columns, chains that leave the area or never
  // end: -84; no change made.
  EXPECT_EQ(list_read(5, name_key, 60).Word(3), kBadRequest);
  EXPECT_EQ(list_read(0, name_key, 60).Word(3), kBadRequest);
  EXPECT_EQ(list_read(3, {{9, 0, 0, 0, ""}}, 60).Word(3), kBadRequest);
  {
    Area a = MakeArea(name_key, 60);
    a.words[3] = 4;  // the first entry chained to itself
    Message r = Request(22, 10, a);
    r.SetWord(3, 3);
    r.SetWord(6, session().usr());
    r.SetWord(7, h);
    r.SetWord(8, a.first);
    r = Exchange(session(), r);
    EXPECT_EQ(r.Word(3), kBadRequest);
    a.words[3] = 100000;
    r = Request(22, 10, a);
    r.SetWord(3, 3);
    r.SetWord(6, session().usr());
    r.SetWord(7, h);
    r.SetWord(8, a.first);
    EXPECT_EQ(Exchange(session(), r).Word(3), kBadRequest);
  }
  // A value placed over the area's count word is refused (the reply's
  // length would be what the read wrote there); an empty read list read
  // raw ends the reply at the room word.
  {
    EXPECT_EQ(Search(session(), h, {}).Word(3), 0);
    Area a = MakeArea({{1, kInteger, 4, 0, ""}});
    a.words[size_t(a.first + 6)] = 0;
    Message r = Request(12, 8, a);
    r.SetWord(6, session().usr());
    r.SetWord(7, h);
    r.SetWord(8, a.first);
    r = Exchange(session(), r);
    EXPECT_EQ(r.Word(3), kBadRequest);
    EXPECT_EQ(r.Word(9), a.words[0]);
    EXPECT_EQ(Search(session(), h, {}).Word(3), 0);
    Area empty = MakeArea({});
    r = Request(22, 10, empty);
    r.SetWord(3, 3);
    r.SetWord(6, session().usr());
    r.SetWord(7, h);
    r.SetWord(9, -4);
    r = Exchange(session(), r);
    EXPECT_EQ(r.Word(3), 0) << r.Word(4);
    EXPECT_EQ(r.Word(11), 3);
    EXPECT_EQ(r.size(), 13 * 4);
  }
  // The key column may not be updated: an update list naming it is -32.
  EXPECT_EQ(list_read(4, {{1, 0, 0, 0, ""}}, 60).Word(3), kNoPrivilege);
  // A value the column cannot hold, a NOT NULL key left out, a duplicate.
  EXPECT_EQ(Write(session(), h, 1,
                  {{1, kInteger, 4, 0, Int4(2)},
                   {2, kCharacter, 1, 0, "X"},
                   {3, kCharacter, 9, 0, "123456789"}})
                .Word(3),
            -91);
  EXPECT_EQ(Write(session(), h, 1, {}).Word(3), -91);
  EXPECT_EQ(Write(session(), h, 1, {{1, kInteger, 4, 0, Int4(1)}}).Word(3), kDuplicate);
  EXPECT_EQ(Write(session(), h, 9, {{1, kInteger, 4, 0, Int4(3)}}).Word(3), kBadRequest);
  // A handle that is not the session's: -84.
  EXPECT_EQ(Delete(session(), 6, h + 4).Word(3), kBadRequest);
  EXPECT_EQ(Delete(session(), 10, 0).Word(3), kBadRequest);
  EXPECT_EQ(session().Rollback(), 0);
  EXPECT_EQ(Select(table).size(), 1u);
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
}

// Value entries (30, 34, 12) and condition entries (33) name the next
// entry, a group's first child and their value's place by words of the
// client's area: an entry before or past the area, a chain that leads back
// to an entry met, a value placed over the area's first words, before it
// or ending past it, or of a negative length: -84 (-19078 behind it),
// nothing written, and the handle searches and reads on as before.
TEST_F(Level2RowsTest, LzEntriesOutsideTheirAreaAreRefused) {
  const std::string table = MakeTable("LZ_ENTRIES");
  ASSERT_EQ(Run(session(), "INSERT INTO " + table + " VALUES (1, 'ONE', 1, 1)"), 0);
  ASSERT_EQ(session().Commit(), 0);
  const int32_t h = Open(session(), table);
  ASSERT_NE(h, 0);
  constexpr int32_t kPast = 100000;
  // A change of the area `w`: `link` the word that names entry e (the
  // request's first entry, or a group's child word), the entry's value
  // length at e + `length`.
  struct Mutation {
    const char* what;
    void (*apply)(std::vector<int32_t>& w, int32_t& link, int32_t e, int32_t length);
  };
  const Mutation mutations[] = {
      {"an entry past the area", [](std::vector<int32_t>&, int32_t& link, int32_t, int32_t) { link = kPast; }},
      {"an entry at the area's last words",
       [](std::vector<int32_t>& w, int32_t& link, int32_t, int32_t) { link = static_cast<int32_t>(w.size()) - 1; }},
      {"an entry before the area", [](std::vector<int32_t>&, int32_t& link, int32_t, int32_t) { link = -3; }},
      {"an entry chained to itself", [](std::vector<int32_t>& w, int32_t&, int32_t e, int32_t) { w[size_t(e - 1)] = e; }},
      {"a chain leaving the area", [](std::vector<int32_t>& w, int32_t&, int32_t e, int32_t) { w[size_t(e - 1)] = kPast; }},
      {"a value over the area's count and room",
       [](std::vector<int32_t>& w, int32_t&, int32_t e, int32_t) { w[size_t(e + 6)] = 0; }},
      {"a value at a negative place", [](std::vector<int32_t>& w, int32_t&, int32_t e, int32_t) { w[size_t(e + 6)] = -8; }},
      {"a value past the area",
       [](std::vector<int32_t>& w, int32_t&, int32_t e, int32_t) { w[size_t(e + 6)] = 4 * static_cast<int32_t>(w.size()); }},
      {"a value ending past the area",
       [](std::vector<int32_t>& w, int32_t&, int32_t e, int32_t) {
         w[size_t(e + 6)] = 4 * static_cast<int32_t>(w.size()) - 2;
       }},
      {"a value of a negative length",
       [](std::vector<int32_t>& w, int32_t&, int32_t e, int32_t length) { w[size_t(e + length)] = -1; }},
  };
  const size_t rows = Select(table).size();
  struct Road {
    int32_t code, fixed;
    std::vector<Entry> values;
  };
  const Road roads[] = {
      {30, 7, {{1, kInteger, 4, 0, Int4(1)}}},
      {34, 8, {{1, kInteger, 4, 0, Int4(9)}, {2, kCharacter, 3, 0, "NEW"}}},
      {12, 8, {{1, kInteger, 4, 0, ""}}},
  };
  for (const Road& r : roads) {
    for (const Mutation& mutation : mutations) {
      SCOPED_TRACE(std::to_string(r.code) + ": " + mutation.what);
      ASSERT_EQ(Search(session(), h, {}).Word(3), 0);
      Area a = MakeArea(r.values);
      mutation.apply(a.words, a.first, 4, 10);
      // 30 names the user, the handle and the first entry a word sooner.
      const int32_t at = r.code == 30 ? 5 : 6;
      Message m = Request(r.code, r.fixed, a);
      m.SetWord(3, r.code == 34 ? 1 : 0);
      m.SetWord(at, session().usr());
      m.SetWord(at + 1, h);
      m.SetWord(at + 2, a.first);
      m = Exchange(session(), m);
      EXPECT_EQ(m.Word(3), kBadRequest);
      EXPECT_EQ(m.Word(4), -19078);
      EXPECT_EQ(Select(table).size(), rows);
    }
  }
  // 33: two tests joined, top level or as the children of an all-of
  // group, each change made to the first test; and the second test chained
  // back to the first.
  const Cond key{1, 1, kInteger, Int4(1), {}}, name{11, 2, kCharacter, "ON", {}};
  auto condition = [&](const Area& a) {
    Message m(33, 11 + static_cast<int32_t>(a.words.size()));
    for (size_t k = 0; k < a.words.size(); ++k) m.SetWord(12 + int32_t(k), a.words[k]);
    m.SetWord(5, session().usr());
    m.SetWord(6, h);
    m.SetWord(7, a.first);
    return Exchange(session(), m);
  };
  for (const bool grouped : {false, true}) {
    Area a = grouped ? ConditionArea({Cond{-1, 0, 0, "", {key, name}}}) : ConditionArea({key, name});
    const int32_t e = grouped ? a.words[size_t(a.first)] : a.first;
    const int32_t second = a.words[size_t(e - 1)];
    ASSERT_GT(second, e);
    for (const Mutation& mutation : mutations) {
      SCOPED_TRACE(std::string("33: ") + mutation.what + (grouped ? ", grouped" : ""));
      Area changed = a;
      mutation.apply(changed.words, grouped ? changed.words[size_t(a.first)] : changed.first, e, 4);
      const Message m = condition(changed);
      EXPECT_EQ(m.Word(3), kBadRequest);
      EXPECT_EQ(m.Word(4), -19078);
    }
    SCOPED_TRACE(grouped ? "grouped" : "top level");
    Area back = a;
    back.words[size_t(second - 1)] = e;
    EXPECT_EQ(condition(back).Word(3), kBadRequest);
    ASSERT_EQ(condition(a).Word(3), 0);
    EXPECT_EQ(IntegerColumn(session(), h, 1, 5), (std::vector<std::string>{"1"}));
  }
  // The handle serves on: a search by values and a write go as ever.
  ASSERT_EQ(Search(session(), h, {{1, kInteger, 4, 0, Int4(1)}}).Word(3), 0);
  EXPECT_EQ(IntegerColumn(session(), h, 1, 5), (std::vector<std::string>{"1"}));
  ASSERT_EQ(Write(session(), h, 1, RowEntries(2, "TWO", 250, 0.5)).Word(3), 0);
  EXPECT_EQ(Select(table).size(), rows + 1);
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
  EXPECT_EQ(session().Rollback(), 0);
}

// Value entry chains of one to four entries turned back on each of their
// entries, on 30, 34 (insert and update), 23 and 12: -84 (-19078 behind
// it) whatever the values, the area comes back as sent (no entry filled,
// nothing read into a value) and no row changes; a refused update leaves
// the handle on its row, which a delete (6) then removes.
TEST_F(Level2RowsTest, AwChainsTurningBackOnAnyEntryAreRefusedUntouched) {
  const std::string table = MakeTable("AW_CHAIN");
  for (int k = 1; k <= 3; ++k)
    ASSERT_EQ(Run(session(), "INSERT INTO " + table + " VALUES (" + std::to_string(k) + ", 'R" +
                                 std::to_string(k) + "', " + std::to_string(k) + ", 0.5)"),
              0);
  ASSERT_EQ(session().Commit(), 0);
  const TextRows before = Select(table);
  const int32_t h = Open(session(), table);
  ASSERT_NE(h, 0);
  std::vector<Entry> reads = ReadEntries();
  for (Entry& e : reads) e.bytes = std::string(size_t(e.length), '#');
  struct Road {
    const char* what;
    int32_t code, fixed, mode;
    std::vector<Entry> entries;
  };
  const Road roads[] = {
      {"30", 30, 7, 0, RowEntries(1, "R1", 100, 0.5)},
      {"34 insert", 34, 8, 1, RowEntries(7, "SEVEN", 700, 0.25)},
      {"34 update", 34, 8, 4, RowEntries(2, "TWO", 200, 0.5)},
      {"23 insert", 23, 10, 1, RowEntries(8, "EIGHT", 800, 0.25)},
      {"12", 12, 8, 0, reads},
  };
  for (const Road& r : roads) {
    for (size_t n = 1; n <= r.entries.size(); ++n) {
      for (size_t back = 0; back < n; ++back) {
        SCOPED_TRACE(std::string(r.what) + ": " + std::to_string(n) +
                     " entries, the last back to " + std::to_string(back));
        // The handle on row 2 (an update's current row, a read's start).
        ASSERT_EQ(Search(session(), h, {{1, kInteger, 4, 0, Int4(2)}}).Word(3), 0);
        if (r.code != 12) {
          ASSERT_EQ(Read(session(), h, {}).Word(3), 0);
        }
        Area a = MakeArea(std::vector<Entry>(r.entries.begin(), r.entries.begin() + long(n)));
        const int32_t last = 4 + 13 * int32_t(n - 1);
        a.words[size_t(last - 1)] = 4 + 13 * int32_t(back);
        // 30 names the user, the handle and the first entry a word sooner.
        const int32_t at = r.code == 30 ? 5 : 6;
        Message m = Request(r.code, r.fixed, a);
        m.SetWord(3, r.mode);
        m.SetWord(at, session().usr());
        m.SetWord(at + 1, h);
        m.SetWord(at + 2, a.first);
        if (r.code == 23) m.SetWord(at + 3, a.first);
        m = Exchange(session(), m);
        EXPECT_EQ(m.Word(3), kBadRequest);
        EXPECT_EQ(m.Word(4), -19078);
        int32_t changed = 0;
        for (size_t k = 0; k < a.words.size(); ++k)
          if (m.Holds(r.fixed + 1 + int32_t(k)))
            changed += m.Word(r.fixed + 1 + int32_t(k)) != a.words[k];
        EXPECT_EQ(changed, 0);
        EXPECT_EQ(Select(table), before);
      }
    }
  }
  // Refused on row 2, the handle stands there still: 6 deletes row 2.
  ASSERT_EQ(Search(session(), h, {{1, kInteger, 4, 0, Int4(2)}}).Word(3), 0);
  ASSERT_EQ(Read(session(), h, {}).Word(3), 0);
  Area cycle = MakeArea(RowEntries(2, "TWO", 200, 0.5));
  cycle.words[size_t(4 + 13 - 1)] = 4;
  Message m = Request(34, 8, cycle);
  m.SetWord(3, 4);
  m.SetWord(6, session().usr());
  m.SetWord(7, h);
  m.SetWord(8, cycle.first);
  EXPECT_EQ(Exchange(session(), m).Word(3), kBadRequest);
  EXPECT_EQ(Delete(session(), 6, h).Word(3), 0);
  TextRows left = before;
  left.erase(left.begin() + 1);
  EXPECT_EQ(Select(table), left);
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
  EXPECT_EQ(session().Rollback(), 0);
}

// An entry whose last word is the area's last word, and a value whose last
// byte is the area's last byte, are served on 30, 34 and 12; one word or
// one byte further they are -84 (-19078), nothing written.
TEST_F(Level2RowsTest, AwEntriesAndValuesAtTheAreaEndAreServedOneFurtherRefused) {
  const std::string table = MakeTable("AW_EDGE");
  ASSERT_EQ(Run(session(), "INSERT INTO " + table + " VALUES (1, 'ONE', 1, 0.5)"), 0);
  ASSERT_EQ(session().Commit(), 0);
  const int32_t h = Open(session(), table);
  ASSERT_NE(h, 0);
  // The last entry moved to the area's end, its chain word behind the
  // values; `past` one word further, its type word outside the area.
  auto entry_at_end = [](Area a, size_t n, bool past) {
    const int32_t last = 4 + 13 * int32_t(n - 1);
    const size_t old = a.words.size();
    a.words.resize(old + (past ? 12 : 13), 0);
    const int32_t e = int32_t(a.words.size()) - (past ? 11 : 12);
    for (int32_t k = 0; k < 12 && size_t(e + k) < a.words.size(); ++k)
      a.words[size_t(e + k)] = a.words[size_t(last + k)];
    a.words[size_t(e - 1)] = 0;
    if (n == 1)
      a.first = e;
    else
      a.words[size_t(last - 13 - 1)] = e;
    a.words[0] = a.words[2] = int32_t(a.words.size());
    return a;
  };
  // The last entry's value moved to the area's last bytes (`past`: one
  // byte further).
  auto value_at_end = [](Area a, size_t n, int32_t length, bool past) {
    const int32_t last = 4 + 13 * int32_t(n - 1);
    const size_t old = a.words.size();
    a.words.resize(old + size_t(length + 3) / 4, 0);
    const int32_t to = 4 * int32_t(a.words.size()) - length;
    std::memmove(reinterpret_cast<char*>(a.words.data()) + to,
                 reinterpret_cast<char*>(a.words.data()) + a.words[size_t(last + 6)],
                 size_t(length));
    a.words[size_t(last + 6)] = to + (past ? 1 : 0);
    a.words[0] = a.words[2] = int32_t(a.words.size());
    return a;
  };
  int32_t next_key = 10;
  for (const int32_t code : {30, 34, 12}) {
    for (const bool value : {false, true}) {
      for (const bool past : {false, true}) {
        SCOPED_TRACE(std::to_string(code) + (value ? ": value" : ": entry") +
                     (past ? " one further" : " at the end"));
        const size_t rows = Select(table).size();
        ASSERT_EQ(Search(session(), h, {}).Word(3), 0);
        std::vector<Entry> entries;
        if (code == 30) entries = {{1, kInteger, 4, 0, Int4(1)}};
        if (code == 34) entries = RowEntries(next_key, "NEW", 100, 0.25);
        if (code == 12) entries = ReadEntries();
        const size_t n = entries.size();
        const Area a = value ? value_at_end(MakeArea(entries), n, entries.back().length, past)
                             : entry_at_end(MakeArea(entries), n, past);
        const int32_t at = code == 30 ? 5 : 6;
        Message m = Request(code, code == 30 ? 7 : 8, a);
        m.SetWord(3, code == 34 ? 1 : 0);
        m.SetWord(at, session().usr());
        m.SetWord(at + 1, h);
        m.SetWord(at + 2, a.first);
        m = Exchange(session(), m);
        if (past) {
          EXPECT_EQ(m.Word(3), kBadRequest);
          EXPECT_EQ(m.Word(4), -19078);
          EXPECT_EQ(Select(table).size(), rows);
          continue;
        }
        EXPECT_EQ(m.Word(3), 0) << m.Word(4);
        if (code == 34) {
          EXPECT_EQ(Select(table).size(), rows + 1);
          ++next_key;
        }
        if (code == 30) {
          EXPECT_EQ(IntegerColumn(session(), h, 1, 5), (std::vector<std::string>{"1"}));
        }
        if (code == 12) {
          // The rate (the last entry, a float) read where the entry says.
          const int32_t e = value ? 4 + 13 * int32_t(n - 1) : int32_t(a.words.size()) - 12;
          const int32_t place = a.words[size_t(e + 6)];
          double rate = 0;
          std::memcpy(&rate, m.At(9) + place, 8);
          EXPECT_EQ(rate, 0.5);
          int32_t k = 0;
          std::memcpy(&k, m.At(9) + a.at[0], 4);
          EXPECT_EQ(k, 1);
        }
      }
    }
  }
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
  EXPECT_EQ(session().Rollback(), 0);
}

TEST_F(Level2RowsTest, AReaderWithoutWriteRightsIsRefused) {
  const std::string table = MakeTable("L2R_RIGHTS");
  ASSERT_EQ(Run(session(), "INSERT INTO " + table + " VALUES (1, 'ONE', 1, 1)"), 0);
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(Run(session(), "GRANT SELECT ON " + table + " TO " + std::string(kStartedUser)), 0);
  ASSERT_EQ(session().Commit(), 0);
  TcpConnection other = ConnectTcp(server_->port(), kStartedUser, kStartedUserPassword);
  ASSERT_EQ(other.status, 0);
  client::Session& s = *other.session;
  const int32_t h = Open(s, table);
  ASSERT_NE(h, 0);
  // It reads; it may not insert, load, update or delete.
  std::vector<std::string> v;
  // Entries take the read list's columns in order: K as text, then NAME.
  EXPECT_EQ(Read(s, h, {{1, kCharacter, 3, 0, ""}, {2, kCharacter, 3, 0, ""}}, &v).Word(3), 0);
  EXPECT_EQ(v[0], "  1");
  EXPECT_EQ(v[1], "ONE");
  for (int32_t mode : {1, 2, 4}) {
    SCOPED_TRACE(mode);
    const Message m = Write(s, h, mode, {{1, kInteger, 4, 0, Int4(5)}});
    EXPECT_EQ(m.Word(3), kNoPrivilege);
    EXPECT_EQ(m.Word(4), 0);
  }
  EXPECT_EQ(Delete(s, 6, h).Word(3), kNoPrivilege);
  EXPECT_EQ(Delete(s, 10, h).Word(3), kNoPrivilege);
  // Another session's handle is no handle of this one.
  EXPECT_EQ(Delete(session(), 6, h).Word(3), kBadRequest);
  EXPECT_EQ(Handle(s, 2, 6, h).Word(3), 0);
  EXPECT_EQ(s.Commit(), 0);
}

// A table's columns of domains with checks: level 2's inserts and updates
// (23 modes 1 and 4) refuse the rows the checks refuse with -37 (-10102 behind
// it) and keep nothing of them, as SQL's INSERT refuses them and SQLite
// with the same checks on its columns refuses them; a column left null
// passes the checks that compare it. The rows kept are SQLite's, read by
// SQL.
TEST_F(Level2RowsTest, DomainChecksRefuseTheRowsSqliteRefuses) {
  const std::string table = "SYSADM.L2C_CHECKED";
  for (const char* sql :
       {"CREATE DOMAIN SYSADM.L2C_POS AS INTEGER CHECK (VALUE > 0) CHECK (VALUE < 100)",
        "CREATE DOMAIN SYSADM.L2C_CODE AS CHAR(4) CHECK (VALUE = 'AA' OR VALUE LIKE 'B%')",
        "CREATE DOMAIN SYSADM.L2C_AMT AS DECIMAL(6,2) CHECK (VALUE >= -5.5 AND VALUE <> 0)"}) {
    ASSERT_EQ(Run(session(), sql), 0) << sql;
    ASSERT_EQ(session().Commit(), 0);
  }
  ASSERT_EQ(Run(session(), "CREATE TABLE " + table +
                               " (K INT PRIMARY KEY, N SYSADM.L2C_POS, C SYSADM.L2C_CODE, "
                               "A SYSADM.L2C_AMT)"),
            0);
  ASSERT_EQ(session().Commit(), 0);
  SqliteModel model;
  bool ok = false;
  model.Run(
      "CREATE TABLE T (K INTEGER PRIMARY KEY, N INTEGER CHECK (N > 0 AND N < 100), "
      "C TEXT CHECK (C = 'AA' OR C LIKE 'B%'), A INTEGER CHECK (A >= -550 AND A <> 0))",
      &ok);
  ASSERT_TRUE(ok);
  WritesRefusedAsSqliteRefuses(table, &model, 5737, {-1, 0, 1, 50, 99, 100, 1000}, -10102);
}

// A table's own checks, over several columns, with a null test inside a
// clause, a column's check and one added by ALTER TABLE: level 2 refuses
// what SQL and SQLite refuse (-37, -10103 behind it, SQL's code for a
// table's check), and a comparison of a null column passes.
TEST_F(Level2RowsTest, TableChecksRefuseTheRowsSqliteRefuses) {
  const std::string table = "SYSADM.L2T_CHECKED";
  for (const std::string& sql :
       {"CREATE TABLE " + table +
            " (K INT PRIMARY KEY, N INT CONSTRAINT L2T_CK_N CHECK (N > 0 AND N < 100), C CHAR(4), "
            "A DECIMAL(6,2), CONSTRAINT L2T_CK_C CHECK (C = 'AA' OR N >= 50 OR C LIKE 'B%'), "
            "CONSTRAINT L2T_CK_A CHECK (A >= -5.5 AND A <> 0 OR N IS NULL))",
        "ALTER TABLE " + table + " ADD CONSTRAINT L2T_CK_42 CHECK (N <> 42 OR C <> 'AA')"}) {
    ASSERT_EQ(Run(session(), sql), 0) << sql;
    ASSERT_EQ(session().Commit(), 0);
  }
  SqliteModel model;
  bool ok = false;
  model.Run(
      "CREATE TABLE T (K INTEGER PRIMARY KEY, N INTEGER CHECK (N > 0 AND N < 100), C TEXT, "
      "A INTEGER, CHECK (C = 'AA' OR N >= 50 OR C LIKE 'B%'), "
      "CHECK (A >= -550 AND A <> 0 OR N IS NULL), CHECK (N <> 42 OR C <> 'AA'))",
      &ok);
  ASSERT_TRUE(ok);
  WritesRefusedAsSqliteRefuses(table, &model, 5738, {-1, 0, 1, 42, 49, 50, 99, 100}, -10103);
}

// Checks the interface cannot test row by row (two columns compared; a
// domain's arithmetic beside a simple check of the domain): level 2 writes
// nothing to the table (-84, -19040 behind it) rather than rows a check
// might refuse; SQL still writes and reads it.
TEST_F(Level2RowsTest, AnUntestableCheckRefusesEveryLevel2Write) {
  struct Case {
    std::string table;
    std::vector<std::string> definitions;
    int32_t sql_code;  // SQL's refusal of (2, 2, 1)
  };
  const std::vector<Case> cases = {
      {"SYSADM.L2T_COMPARED",
       {"CREATE TABLE SYSADM.L2T_COMPARED (K INT PRIMARY KEY, N INT, M INT, CONSTRAINT L2T_CK_NM "
        "CHECK (N < M))"},
       -10103},
      {"SYSADM.L2T_DOUBLED",
       {"CREATE DOMAIN SYSADM.L2T_SMALL AS INTEGER CHECK (VALUE > 0) CHECK (VALUE * 2 < 3)",
        "CREATE TABLE SYSADM.L2T_DOUBLED (K INT PRIMARY KEY, N INT, M SYSADM.L2T_SMALL)"},
       -10102},
  };
  constexpr int32_t kNotTested = -19040;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    for (const std::string& sql : c.definitions) {
      ASSERT_EQ(Run(session(), sql), 0) << sql;
      ASSERT_EQ(session().Commit(), 0);
    }
    ASSERT_EQ(Run(session(), "INSERT INTO " + c.table + " VALUES (1, 0, 1)"), 0);
    EXPECT_EQ(Run(session(), "INSERT INTO " + c.table + " VALUES (2, 2, 2)"), c.sql_code);
    ASSERT_EQ(session().Commit(), 0);
    const int32_t h = Open(session(), c.table);
    ASSERT_NE(h, 0);
    for (const auto& row : std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {2, 2}}) {
      const Message m = Write(session(), h, 1,
                              {{1, kInteger, 4, 0, Int4(10 + row.first)},
                               {2, kInteger, 4, 0, Int4(row.first)},
                               {3, kInteger, 4, 0, Int4(row.second)}});
      EXPECT_EQ(m.Word(3), kBadRequest);
      EXPECT_EQ(m.Word(4), kNotTested);
    }
    // An update of the row SQL wrote is refused the same way.
    ASSERT_EQ(Search(session(), h, {{1, kInteger, 4, 0, Int4(1)}}).Word(3), 0);
    ASSERT_EQ(Read(session(), h, {}).Word(3), 0);
    const Message m = Write(session(), h, 4, {{3, kInteger, 4, 0, Int4(1)}});
    EXPECT_EQ(m.Word(3), kBadRequest);
    EXPECT_EQ(m.Word(4), kNotTested);
    ASSERT_EQ(session().Commit(), 0);
    client::Statement st(&session());
    Rows rows;
    ASSERT_EQ(st.Prepare("SELECT K, N, M FROM " + c.table + " ORDER BY K"), 0);
    ASSERT_EQ(st.FetchAll(16, &rows), 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][2].ToString(), "1");
    ASSERT_EQ(session().Commit(), 0);
    EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
  }
}

// The drop requests by a name of the session's schema (26 a table, 28 an
// index, 25 a databank): what they drop is gone for SQL too; RESTRICT
// keeps a table a view reads (-32); a name that is not there is -12 (an
// index -13), and so is a view's name given as a table's.
TEST_F(Level2RowsTest, DropRequestsRemoveWhatSqlSees) {
  for (const char* sql : {"CREATE TABLE SYSADM.L2D_GONE (K INT PRIMARY KEY, N INT)",
                          "CREATE INDEX L2D_GONE_N ON SYSADM.L2D_GONE (N)",
                          "CREATE VIEW SYSADM.L2D_SEES AS SELECT K FROM SYSADM.L2D_GONE"}) {
    ASSERT_EQ(Run(session(), sql), 0) << sql;
    ASSERT_EQ(session().Commit(), 0);
  }
  auto drop = [&](int32_t code, const std::string& name) {
    Message m(code, 10);
    m.SetText(5, name + std::string(18 - name.size(), ' '));
    m.SetWord(10, session().usr());
    return Exchange(session(), m);
  };
  auto there = [&](const std::string& name) {
    client::Statement st(&session());
    Rows rows;
    EXPECT_EQ(st.Prepare("SELECT COUNT(*) FROM SYSTEM.OBJECTS WHERE OBJECT_SCHEMA = 'SYSADM' AND "
                         "OBJECT_NAME = '" +
                         name + "'"),
              0);
    EXPECT_EQ(st.FetchAll(4, &rows), 0);
    EXPECT_EQ(session().Commit(), 0);
    return rows.size() == 1 ? rows[0][0].ToString() : "?";
  };
  constexpr int32_t kNoTable = -12, kNoIndex = -13;
  struct Step {
    int32_t code;
    std::string name;
    int32_t reply;
  };
  const std::vector<Step> steps = {
      {26, "L2D_GONE", kNoPrivilege},  // the view reads it
      {26, "L2D_SEES", kNoTable},      // a view is no base table
      {28, "L2D_GONE_N", 0},          {28, "L2D_GONE_N", kNoIndex},
      {28, "L2D_NEVER", kNoIndex},    {25, "L2D_NO_DATABANK", kNoTable},
  };
  for (const Step& s : steps) {
    const Message m = drop(s.code, s.name);
    EXPECT_EQ(m.Word(3), s.reply) << s.code << " " << s.name << " " << m.Word(4);
  }
  EXPECT_EQ(there("L2D_GONE_N"), "0");
  EXPECT_EQ(there("L2D_GONE"), "1");
  ASSERT_EQ(Run(session(), "DROP VIEW SYSADM.L2D_SEES"), 0);
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_EQ(drop(26, "L2D_GONE").Word(3), 0);
  EXPECT_EQ(there("L2D_GONE"), "0");
  EXPECT_NE(Run(session(), "SELECT K FROM SYSADM.L2D_GONE"), 0);
  ASSERT_EQ(session().Rollback(), 0);
  EXPECT_EQ(drop(26, "L2D_GONE").Word(3), kNoTable);
  // SQL makes the name again: the drop left nothing behind.
  ASSERT_EQ(Run(session(), "CREATE TABLE SYSADM.L2D_GONE (K INT PRIMARY KEY)"), 0);
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_EQ(drop(26, "L2D_GONE").Word(3), 0);
}

TEST_F(Level2RowsTest, SearchConditionsFindTheRowsSqliteFinds) {
  const std::string table = MakeTable("L2R_COND");
  SqliteModel model;
  bool ok = false;
  model.Run("CREATE TABLE T (K INTEGER PRIMARY KEY, NAME TEXT, AMOUNT INTEGER, RATE REAL)", &ok);
  std::mt19937 rng(3357);
  auto pick = [&](int n) { return static_cast<int>(rng() % uint32_t(n)); };
  auto name = [&]() {
    std::string s;
    for (int k = 1 + pick(4); k > 0; --k) s += char('A' + pick(4));
    return s;
  };
  for (int k = 1; k <= 60; ++k) {
    const std::string n = pick(8) == 0 ? "NULL" : "'" + name() + "'";
    const int64_t cents = pick(6) == 0 ? INT64_MIN : pick(20000) - 10000;
    const std::string amount = cents == INT64_MIN ? "NULL" : std::to_string(double(cents) / 100);
    const std::string rate = std::to_string(pick(40) / 4.0 - 5);
    ASSERT_EQ(Run(session(), "INSERT INTO " + table + " VALUES (" + std::to_string(k) + ", " + n +
                                 ", " + amount + ", " + rate + ")"),
              0);
    model.Run("INSERT INTO T VALUES (" + std::to_string(k) + ", " + n + ", " +
                  (cents == INT64_MIN ? "NULL" : std::to_string(cents)) + ", " + rate + ")",
              &ok);
    ASSERT_TRUE(ok);
  }
  ASSERT_EQ(session().Commit(), 0);
  const int32_t h = Open(session(), table);
  std::function<Cond(int)> random_cond = [&](int depth) -> Cond {
    Cond c;
    if (depth < 2 && pick(4) == 0) {
      c.op = pick(2) == 0 ? 0 : -1;
      for (int k = 1 + pick(3); k > 0; --k) c.kids.push_back(random_cond(depth + 1));
      return c;
    }
    c.column = 1 + pick(4);
    if (c.column == 2) {
      c.op = 1 + pick(16);
      c.type = kCharacter;
      c.value = name();
      if (c.op >= 13) c.value = pick(2) == 0 ? c.value + "%" : "_" + c.value.substr(1) + "%";
      return c;
    }
    // Numbers: comparisons and null tests.
    static const int32_t kOps[] = {1, 2, 4, 5, 6, 7, 8, 9};
    c.op = kOps[pick(8)];
    if (c.column == 1) {
      c.type = kInteger;
      c.value = Int4(pick(62));
    } else if (c.column == 3) {
      c.type = kCharacter;
      c.value = std::to_string(pick(200) - 100) + ".5";
    } else {
      c.type = kFloat;
      c.value = Double8(pick(40) / 4.0 - 5);
    }
    return c;
  };
  for (int round = 0; round < 60; ++round) {
    std::vector<Cond> top;
    for (int k = 1 + pick(2); k > 0; --k) top.push_back(random_cond(0));
    std::string sql;
    for (const Cond& c : top) sql += (sql.empty() ? "" : " AND ") + ConditionSql(c);
    SCOPED_TRACE(sql);
    const Area a = ConditionArea(top);
    Message m = Request(33, 11, a);
    m.SetWord(5, session().usr());
    m.SetWord(6, h);
    m.SetWord(7, a.first);
    m = Exchange(session(), m);
    ASSERT_EQ(m.Word(3), 0) << m.Word(4);
    EXPECT_EQ(m.Word(10), 1);
    const std::vector<std::string> keys = IntegerColumn(session(), h, 1, 100);
    std::vector<std::string> want;
    for (const auto& row : model.Run("SELECT K FROM T WHERE " + sql + " ORDER BY K", &ok))
      want.push_back(row[0]);
    ASSERT_TRUE(ok);
    EXPECT_EQ(keys, want);

    // 98 gives the same condition and reads the first row it finds, raw:
    // the bytes 33 and a raw read (22, the read list K) give, and 12 goes
    // on from there.
    m = Request(33, 11, a);
    m.SetWord(5, session().usr());
    m.SetWord(6, h);
    m.SetWord(7, a.first);
    ASSERT_EQ(Exchange(session(), m).Word(3), 0);
    const Message first = ListRead(session(), h, {{1, 0, 0, 0, ""}}, 8);
    Area room = a;
    room.words.resize(std::max<size_t>(room.words.size(), 8), 0);
    room.words[0] = room.words[2] = static_cast<int32_t>(room.words.size());
    const Message found = PositionAndRead(session(), h, room, a.first, false);
    ASSERT_EQ(found.Word(3), first.Word(3)) << found.Word(4);
    ASSERT_EQ(found.Word(3), want.empty() ? kNoRow : 0);
    if (want.empty()) continue;
    const int32_t raw_words = first.Word(11) - 3;
    ASSERT_EQ(found.Word(12), first.Word(11));
    ASSERT_EQ(found.size(), (11 + found.Word(12)) * 4);
    const std::string raw = first.Text(14, raw_words * 4);
    EXPECT_EQ(found.Text(15, raw_words * 4), raw);
    std::vector<std::string> rest;
    for (int n = 0; n < 100; ++n) {
      std::vector<std::string> v;
      const Message r = Read(session(), h, {{1, kInteger, 4, 0, ""}}, &v);
      if (r.Word(3) != 0) break;
      int32_t k = 0;
      std::memcpy(&k, v[0].data(), 4);
      rest.push_back(std::to_string(k));
    }
    EXPECT_EQ(rest, std::vector<std::string>(want.begin() + 1, want.end()));
    // Words 5 and 6 set: the raw values are search values of the read
    // list's columns; the row of that key is found, no other after it.
    Area values = MakeArea({}, 8);
    std::memcpy(&values.words[3], raw.data(), raw.size());
    EXPECT_EQ(PositionAndRead(session(), h, values, 0, true).Text(15, raw_words * 4), raw);
    EXPECT_EQ(Read(session(), h, {{1, kInteger, 4, 0, ""}}).Word(3), kNoRow);
  }
  // The key's limits hold rows of the session's own transaction too: a row
  // inserted past the table's last key and one in its middle are found by
  // the conditions that bind the key around them, the rows beside them not.
  {
    ASSERT_EQ(Write(session(), h, 1, {{1, kInteger, 4, 0, Int4(70)}}).Word(3), 0);
    ASSERT_EQ(Run(session(), "DELETE FROM " + table + " WHERE K = 30"), 0);
    ASSERT_EQ(Write(session(), h, 1, {{1, kInteger, 4, 0, Int4(30)}}).Word(3), 0);
    const auto keys_of = [&](const std::vector<Cond>& top) {
      const Area a = ConditionArea(top);
      Message m = Request(33, 11, a);
      m.SetWord(5, session().usr());
      m.SetWord(6, h);
      m.SetWord(7, a.first);
      EXPECT_EQ(Exchange(session(), m).Word(3), 0);
      std::vector<int32_t> keys;
      for (int n = 0; n < 100; ++n) {
        std::vector<std::string> v;
        if (Read(session(), h, {{1, kInteger, 4, 0, ""}}, &v).Word(3) != 0) break;
        int32_t k = 0;
        std::memcpy(&k, v[0].data(), 4);
        keys.push_back(k);
      }
      return keys;
    };
    const Cond ge70{4, 1, kInteger, Int4(70), {}}, gt60{5, 1, kInteger, Int4(60), {}};
    const Cond eq30{1, 1, kInteger, Int4(30), {}}, lt31{7, 1, kInteger, Int4(31), {}};
    const Cond ge29{4, 1, kInteger, Int4(29), {}}, le30{6, 1, kInteger, Int4(30), {}};
    EXPECT_EQ(keys_of({ge70}), (std::vector<int32_t>{70}));
    EXPECT_EQ(keys_of({gt60}), (std::vector<int32_t>{70}));
    EXPECT_EQ(keys_of({eq30}), (std::vector<int32_t>{30}));
    EXPECT_EQ(keys_of({ge29, lt31}), (std::vector<int32_t>{29, 30}));
    EXPECT_EQ(keys_of({Cond{-1, 0, 0, "", {ge29, le30}}, lt31}), (std::vector<int32_t>{29, 30}));
    // An any-of group sets no limit.
    EXPECT_EQ(keys_of({Cond{0, 0, 0, "", {eq30, ge70}}}), (std::vector<int32_t>{30, 70}));
    ASSERT_EQ(session().Rollback(), 0);
    EXPECT_EQ(keys_of({ge29, lt31}), (std::vector<int32_t>{29, 30}));
    EXPECT_TRUE(keys_of({ge70}).empty());
  }
  // A column the table does not have, a text test on a number, a chain
  // that never ends: -84, and the search is gone.
  for (const Cond& bad : {Cond{1, 9, kInteger, Int4(1), {}}, Cond{3, 1, kCharacter, "1", {}}}) {
    const Area a = ConditionArea({bad});
    Message m = Request(33, 11, a);
    m.SetWord(5, session().usr());
    m.SetWord(6, h);
    m.SetWord(7, a.first);
    EXPECT_EQ(Exchange(session(), m).Word(3), kBadRequest);
  }
  {
    Area a = ConditionArea({Cond{0, 0, 0, "", {Cond{2, 2, 0, "", {}}}}});
    a.words[size_t(a.first)] = a.first;  // the group is its own child
    Message m = Request(33, 11, a);
    m.SetWord(5, session().usr());
    m.SetWord(6, h);
    m.SetWord(7, a.first);
    EXPECT_EQ(Exchange(session(), m).Word(3), kBadRequest);
  }
  // An update list with the key column: -32.
  {
    Area a = MakeArea({{1, 0, 0, 0, ""}});
    Message m = Request(33, 11, a);
    m.SetWord(5, session().usr());
    m.SetWord(6, h);
    m.SetWord(8, a.first);
    EXPECT_EQ(Exchange(session(), m).Word(3), kNoPrivilege);
  }
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
  EXPECT_EQ(session().Commit(), 0);
}

// A work table (20) takes rows by load (34 mode 2) in any key order; the
// sort (32) builds them into the table in key order, the first row of a
// key kept, as SQLite's INSERT OR IGNORE keeps it; the table stays the
// handle's through later inserts, updates, loads and sorts, and goes with
// its close. Row changes wait for the sort.
TEST_F(Level2RowsTest, AWorkTableIsLoadedSortedAndReadInKeyOrder) {
  const std::string table = MakeTable("L2R_WORK");
  const auto figures = Figures(session(), table);
  ASSERT_EQ(figures.size(), 4u);
  const Message open = OpenWork(session(), figures, 1);
  ASSERT_EQ(open.Word(3), 0) << open.Word(4);
  const int32_t h = open.Word(7);
  EXPECT_EQ(open.Word(8), 31);
  EXPECT_EQ(open.Word(9), -1);
  SqliteModel model;
  bool ok = false;
  model.Run("CREATE TABLE T (K INTEGER PRIMARY KEY, NAME TEXT, AMOUNT INTEGER, RATE REAL)", &ok);
  ASSERT_TRUE(ok);
  auto put = [&](int32_t mode, int32_t k, const std::string& name, int64_t cents, double rate) {
    const Message m = Write(session(), h, mode, RowEntries(k, name, cents, rate));
    EXPECT_EQ(m.Word(3), 0) << mode << " " << k << " " << m.Word(4);
    model.Run("INSERT OR IGNORE INTO T VALUES (" + std::to_string(k) + ", '" + name + "', " +
                  std::to_string(cents) + ", " + std::to_string(rate) + ")",
              &ok);
  };
  auto same = [&] {
    TextRows want;
    for (auto& r : model.Run("SELECT K, NAME, AMOUNT, RATE FROM T ORDER BY K", &ok))
      want.push_back({r[0], r[1], r[2], std::to_string(std::stod(r[3]))});
    EXPECT_EQ(ReadAll(session(), h), want);
  };
  std::vector<int32_t> keys(40);
  for (int32_t k = 0; k < 40; ++k) keys[size_t(k)] = 3 * k + 1;
  keys.push_back(7);  // a second row of key 7: the first stays
  std::shuffle(keys.begin(), keys.end(), std::mt19937(57));
  for (size_t n = 0; n < keys.size(); ++n)
    put(2, keys[n], "N" + std::to_string(n), int64_t(keys[n]) * 101 - 2000, keys[n] / 4.0);
  // The load is open: no row is changed until its sort.
  Message m = Write(session(), h, 1, RowEntries(500, "X", 1, 1));
  EXPECT_EQ(m.Word(3), kBadRequest);
  EXPECT_EQ(m.Word(4), -19077);
  EXPECT_EQ(Sort(session(), h).Word(3), 1);  // key 7 was met twice
  same();
  // After the sort: an insert, an update, a second load and its sort.
  put(1, 500, "INSERTED", 5, 0.5);
  EXPECT_EQ(Write(session(), h, 1, RowEntries(500, "AGAIN", 5, 0.5)).Word(3), kDuplicate);
  ASSERT_EQ(Search(session(), h, {{1, kInteger, 4, 0, Int4(4)}}).Word(3), 0);
  ASSERT_EQ(Read(session(), h, {}).Word(3), 0);
  EXPECT_EQ(Write(session(), h, 4, {{2, kCharacter, 7, 0, "UPDATED"}}).Word(3), 0);
  model.Run("UPDATE T SET NAME = 'UPDATED' WHERE K = 4", &ok);
  for (int32_t k : {300, 2, 301}) put(2, k, "LATE", k, 1);
  EXPECT_EQ(Sort(session(), h).Word(3), 0);
  same();
  EXPECT_EQ(session().Commit(), 0);
  same();
  // The table goes with the handle: the handle is no more.
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
  EXPECT_EQ(Sort(session(), h).Word(3), kBadRequest);
  EXPECT_EQ(Read(session(), h, {}).Word(3), kBadRequest);
  // A new work table begins empty.
  const int32_t again = OpenWork(session(), figures, 1).Word(7);
  ASSERT_NE(again, 0);
  EXPECT_EQ(ReadAll(session(), again), TextRows{});
  EXPECT_EQ(Handle(session(), 2, 6, again).Word(3), 0);
}

// Code 20's column entries and the sort's handle and rights: a bad mode, no
// key column, a class or key flag outside its range, a column outside its
// place (a key column behind the key), a chain that leaves the area or never
// ends: -84 and no handle; a handle that is no handle, one closed, one of
// another session: -84; a sort without the LOAD right: -32.
TEST_F(Level2RowsTest, WorkTableAndSortRefusals) {
  const std::string table = MakeTable("L2R_WORKBAD");
  const auto figures = Figures(session(), table);
  auto refused = [&](const Message& m) {
    EXPECT_EQ(m.Word(3), kBadRequest) << m.Word(4);
    EXPECT_EQ(m.Word(7), 0);
  };
  refused(OpenWork(session(), figures, 1, 4));
  refused(OpenWork(session(), figures, 0));
  refused(OpenWork(session(), {}, 0));
  auto bad_class = figures;
  bad_class[1][3] = 5;
  refused(OpenWork(session(), bad_class, 1));
  auto no_storage = figures;
  no_storage[2][2] = 1;
  refused(OpenWork(session(), no_storage, 1));
  // A key column laid behind a column outside the key, a chain to itself,
  // one out of the area, a key flag of 2.
  for (auto [word, value] :
       {std::pair{19, 0}, std::pair{13, 1}, std::pair{13, 900}, std::pair{19, 2}}) {
    SCOPED_TRACE(word);
    Message m = WorkRequest(session(), figures, 1);
    m.SetWord(word, value);
    if (word == 19 && value == 0) m.SetWord(26, 1);
    refused(Exchange(session(), m));
  }
  // Handles: none, closed, another session's.
  const int32_t h = OpenWork(session(), figures, 1).Word(7);
  ASSERT_NE(h, 0);
  EXPECT_EQ(Write(session(), h, 2, RowEntries(1, "A", 1, 1)).Word(3), 0);
  EXPECT_EQ(Sort(session(), h + 4).Word(3), kBadRequest);
  EXPECT_EQ(Sort(session(), 0).Word(3), kBadRequest);
  ASSERT_EQ(Run(session(), "GRANT SELECT ON " + table + " TO " + std::string(kStartedUser)), 0);
  ASSERT_EQ(session().Commit(), 0);
  TcpConnection other = ConnectTcp(server_->port(), kStartedUser, kStartedUserPassword);
  ASSERT_EQ(other.status, 0);
  client::Session& s = *other.session;
  EXPECT_EQ(Sort(s, h).Word(3), kBadRequest);
  EXPECT_EQ(Write(s, h, 2, RowEntries(2, "B", 1, 1)).Word(3), kBadRequest);
  const int32_t reader = Open(s, table);
  ASSERT_NE(reader, 0);
  EXPECT_EQ(Sort(s, reader).Word(3), kNoPrivilege);
  EXPECT_EQ(Handle(s, 2, 6, reader).Word(3), 0);
  EXPECT_EQ(Sort(session(), h).Word(3), 0);
  EXPECT_EQ(ReadAll(session(), h).size(), 1u);
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
  EXPECT_EQ(Sort(session(), h).Word(3), kBadRequest);
  EXPECT_EQ(Write(session(), h, 2, RowEntries(3, "C", 1, 1)).Word(3), kBadRequest);
}

// A session that ends with a load open on a work table gives the table
// back at its logout; the server serves on, and other sessions make work
// tables of their own.
TEST_F(Level2RowsTest, ALogoutGivesBackAWorkTableWithALoadOpen) {
  const std::string table = MakeTable("L2R_WORKEND");
  const auto figures = Figures(session(), table);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    TcpConnection other = ConnectTcp(server_->port());
    ASSERT_EQ(other.status, 0);
    client::Session& s = *other.session;
    const int32_t h = OpenWork(s, figures, 1).Word(7);
    ASSERT_NE(h, 0);
    for (int32_t k = 10; k > 0; --k) EXPECT_EQ(Write(s, h, 2, RowEntries(k, "L", k, k)).Word(3), 0);
    other = TcpConnection{};
  }
  const int32_t h = OpenWork(session(), figures, 1).Word(7);
  ASSERT_NE(h, 0);
  EXPECT_EQ(Write(session(), h, 2, RowEntries(1, "A", 1, 1)).Word(3), 0);
  EXPECT_EQ(Sort(session(), h).Word(3), 0);
  EXPECT_EQ(ReadAll(session(), h).size(), 1u);
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
}

// The databank kernel with the builds of sort runs refused (-50) while
// some are left to refuse.
std::atomic<int32_t> g_builds_refused{0};
void RefuseBuilds(int32_t code, int32_t* block) {
  if (code == DK_BIN1 && g_builds_refused.load() > 0) {
    g_builds_refused.fetch_sub(1);
    block[LQ_STATUS] = -50;
    return;
  }
  DKEXE1(code, block);
}

// A close (2) ends a load left open on the handle: when the kernel refuses
// to build the load's runs, the close tells it (the kernel's number in
// words 4 and 6, the mapped code in word 3) and the handle is gone all the
// same; with the build made it answers 0.
TEST_F(Level2RowsTest, ACloseTellsALoadWhoseEndFailed) {
  const std::string table = MakeTable("L2R_ENDFAIL");
  const auto figures = Figures(session(), table);
  constexpr int32_t kRefusedBuild = -50 - 16140;
  for (const bool refused : {true, false}) {
    SCOPED_TRACE(refused);
    const int32_t h = OpenWork(session(), figures, 1).Word(7);
    ASSERT_NE(h, 0);
    for (int32_t k = 5; k > 0; --k)
      EXPECT_EQ(Write(session(), h, 2, RowEntries(k, "L", k, k)).Word(3), 0);
    g_builds_refused = refused ? 1 : 0;
    const DUKernelDispatcher kernel = DUInstallKernelDispatcher(&RefuseBuilds);
    const Message m = Handle(session(), 2, 6, h);
    DUInstallKernelDispatcher(kernel);
    EXPECT_EQ(g_builds_refused.load(), 0);
    EXPECT_EQ(m.Word(3), refused ? -91 : 0);
    EXPECT_EQ(m.Word(4), refused ? kRefusedBuild : 0);
    EXPECT_EQ(m.Word(6), refused ? kRefusedBuild : 0);
    EXPECT_EQ(Sort(session(), h).Word(3), kBadRequest);
  }
}

// A load into a base table: record access loads only a table without
// write-set merge, which a table of a transaction databank is not; the
// refusal holds nothing, so the table takes rows from SQL and level 2 after.
TEST_F(Level2RowsTest, ALoadIntoATransactionTableIsRefusedAndHoldsNothing) {
  const std::string table = MakeTable("L2R_LOADBASE");
  const int32_t h = Open(session(), table);
  ASSERT_NE(h, 0);
  const Message m = Write(session(), h, 2, RowEntries(1, "A", 1, 1));
  EXPECT_EQ(m.Word(3), -21) << m.Word(4);
  EXPECT_EQ(m.Word(4), -16192);
  EXPECT_EQ(Sort(session(), h).Word(3), 0);
  EXPECT_EQ(Write(session(), h, 1, RowEntries(2, "B", 2, 2)).Word(3), 0);
  EXPECT_EQ(session().Commit(), 0);
  TcpConnection other = ConnectTcp(server_->port());
  ASSERT_EQ(other.status, 0);
  EXPECT_EQ(Run(*other.session, "INSERT INTO " + table + " VALUES (3, 'C', 3, 3)"), 0);
  EXPECT_EQ(other.session->Commit(), 0);
  EXPECT_EQ(Select(table).size(), 2u);
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
}

// A check's level-2 rows go with it: ALTER TABLE ... DROP CONSTRAINT takes
// that check's rows and leaves the others', and level 2 takes the rows the
// dropped check refused; DROP TABLE takes the rest.
TEST_F(Level2RowsTest, ADroppedChecksLevel2RowsGoWithIt) {
  const std::string table = "SYSADM.L2T_CKDROP";
  Run(session(), "DROP TABLE " + table);
  ASSERT_EQ(Run(session(), "CREATE TABLE " + table +
                               " (K INT PRIMARY KEY, N INT, CONSTRAINT L2T_CKD_LOW CHECK (N > 0), "
                               "CONSTRAINT L2T_CKD_HIGH CHECK (N < 100 OR N IS NULL))"),
            0);
  ASSERT_EQ(session().Commit(), 0);
  auto count = [&](const std::string& sql) {
    client::Statement st(&session());
    Rows rows;
    EXPECT_EQ(st.Prepare(sql), 0) << sql;
    EXPECT_EQ(st.FetchAll(16, &rows), 0);
    return rows.size() == 1 ? std::stoi(rows[0][0].ToString()) : -1;
  };
  auto id_of = [&](const std::string& name) {
    return count("SELECT OBJECT_ID FROM SYSTEM.OBJECTS WHERE OBJECT_NAME = '" + name + "'");
  };
  auto rows_of = [&](int32_t id) {
    return count("SELECT COUNT(*) FROM SYSTEM.LV2_CONDITIONS2 WHERE OBJECT_ID = " +
                 std::to_string(id));
  };
  const int32_t low = id_of("L2T_CKD_LOW"), high = id_of("L2T_CKD_HIGH");
  ASSERT_GT(low, 0);
  ASSERT_GT(high, 0);
  EXPECT_EQ(rows_of(low), 1);
  EXPECT_GE(rows_of(high), 2);
  auto write = [&](int32_t k, int32_t n) {
    const int32_t h = Open(session(), table);
    const Message m =
        Write(session(), h, 1, {{1, kInteger, 4, 0, Int4(k)}, {2, kInteger, 4, 0, Int4(n)}});
    EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
    EXPECT_EQ(session().Commit(), 0);
    return m.Word(3);
  };
  EXPECT_EQ(write(1, -5), -37);
  ASSERT_EQ(Run(session(), "ALTER TABLE " + table + " DROP CONSTRAINT L2T_CKD_LOW"), 0);
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_EQ(rows_of(low), 0);
  EXPECT_GE(rows_of(high), 2);
  EXPECT_EQ(write(1, -5), 0);
  EXPECT_EQ(write(2, 500), -37);
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(Run(session(), "DROP TABLE " + table), 0);
  ASSERT_EQ(session().Commit(), 0);
  EXPECT_EQ(rows_of(high), 0);
  EXPECT_EQ(rows_of(low), 0);
}

// Code 5 makes a databank that SQL sees and puts tables in; a name taken
// is -12, a file name beginning with a blank -14, one with a directory
// part -41 (-16141 behind it), an option outside 1-3 -84, a user without
// the DATABANK right -32. A table of a databank without transactions
// (option 1) takes loads (34 mode 2) and their sort, and a load a session
// leaves open at its logout is built into the table: no row goes.
TEST_F(Level2RowsTest, ADatabankMadeByLevel2TakesTablesAndLoads) {
  auto create = [&](client::Session& s, const std::string& name, const std::string& file,
                    int32_t option) {
    Message m(5, 27);
    m.SetText(5, name + std::string(18 - name.size(), ' '));
    m.SetText(10, file + std::string(64 - file.size(), ' '));
    m.SetWord(26, option);
    m.SetWord(27, s.usr());
    return Exchange(s, m);
  };
  Message m = create(session(), "L2DB_NULL", "l2db_null.dbf", 1);
  ASSERT_EQ(m.Word(3), 0) << m.Word(4);
  EXPECT_EQ(create(session(), "L2DB_NULL", "l2db_other.dbf", 1).Word(3), -12);
  EXPECT_EQ(create(session(), "L2DB_BLANK", " l2db_blank.dbf", 1).Word(3), -14);
  m = create(session(), "L2DB_DIR", "sub/l2db_dir.dbf", 1);
  EXPECT_EQ(m.Word(3), -41);
  EXPECT_EQ(m.Word(4), -16141);
  EXPECT_EQ(create(session(), "L2DB_OPTION", "l2db_option.dbf", 7).Word(3), kBadRequest);
  {
    TcpConnection other = ConnectTcp(server_->port(), kStartedUser, kStartedUserPassword);
    ASSERT_EQ(other.status, 0);
    EXPECT_EQ(create(*other.session, "L2DB_USER", "l2db_user.dbf", 1).Word(3), kNoPrivilege);
  }
  client::Statement st(&session());
  Rows rows;
  ASSERT_EQ(st.Prepare("SELECT DATABANK_NAME FROM SYSTEM.DATABANKS WHERE DATABANK_NAME LIKE "
                       "'L2DB%' ORDER BY 1"),
            0);
  ASSERT_EQ(st.FetchAll(16, &rows), 0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].ToString().substr(0, 9), "L2DB_NULL");

  const std::string table = "SYSADM.L2DB_T";
  ASSERT_EQ(Run(session(), "CREATE TABLE " + table +
                               " (K INT PRIMARY KEY, NAME CHAR(10), AMOUNT DECIMAL(8,2), "
                               "RATE FLOAT) IN L2DB_NULL"),
            0);
  ASSERT_EQ(session().Commit(), 0);
  TextRows want;
  std::vector<int32_t> keys;
  for (int32_t k = 1; k <= 20; ++k) keys.push_back(k * 5);
  std::shuffle(keys.begin(), keys.end(), std::mt19937(5705));
  int32_t h = Open(session(), table);
  ASSERT_NE(h, 0);
  for (int32_t k : keys) {
    m = Write(session(), h, 2, RowEntries(k, "L" + std::to_string(k), k * 100, k / 2.0));
    ASSERT_EQ(m.Word(3), 0) << m.Word(4);
  }
  EXPECT_EQ(Sort(session(), h).Word(3), 0);
  for (int32_t k = 1; k <= 20; ++k)
    want.push_back({std::to_string(5 * k), "L" + std::to_string(5 * k), std::to_string(500 * k),
                    std::to_string(5 * k / 2.0)});
  EXPECT_EQ(ReadAll(session(), h), want);
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
  EXPECT_EQ(session().Commit(), 0);
  EXPECT_EQ(Select(table), want);
  // A session leaves a load open: its logout builds it into the table.
  {
    TcpConnection other = ConnectTcp(server_->port());
    ASSERT_EQ(other.status, 0);
    const int32_t o = Open(*other.session, table);
    ASSERT_NE(o, 0);
    for (int32_t k : {12, 7, 3}) {
      m = Write(*other.session, o, 2, RowEntries(k, "OPEN", k, 1));
      EXPECT_EQ(m.Word(3), 0) << m.Word(4);
      want.push_back({std::to_string(k), "OPEN", std::to_string(k), std::to_string(1.0)});
    }
    EXPECT_EQ(other.session->Logout(), 0);
  }
  std::sort(want.begin(), want.end(),
            [](const auto& a, const auto& b) { return std::stoi(a[0]) < std::stoi(b[0]); });
  EXPECT_EQ(Select(table), want);
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(Run(session(), "DROP TABLE " + table), 0);
  ASSERT_EQ(session().Commit(), 0);
  Message drop(25, 10);
  drop.SetText(5, "L2DB_NULL" + std::string(9, ' '));
  drop.SetWord(10, session().usr());
  EXPECT_EQ(Exchange(session(), drop).Word(3), 0);
}

// Through a view's handle a load (34 mode 2) and its sort are refused for
// want of the load right, and an insert of a row the view's condition
// keeps out is refused (-37, -10104 behind it); a read after a search then
// finds no row. The base table, one that takes loads (a databank without
// transactions), holds nothing the view's condition would have kept out.
TEST_F(Level2RowsTest, AViewsHandleWritesNoRowByAnyRequest) {
  Message make(5, 27);
  make.SetText(5, "L2DB_VIEW" + std::string(9, ' '));
  make.SetText(10, "l2db_view.dbf" + std::string(51, ' '));
  make.SetWord(26, 1);
  make.SetWord(27, session().usr());
  ASSERT_EQ(Exchange(session(), make).Word(3), 0);
  const std::string table = "SYSADM.L2VW_T", view = "SYSADM.L2VW_V";
  ASSERT_EQ(Run(session(), "CREATE TABLE " + table +
                               " (K INT PRIMARY KEY, NAME CHAR(10), AMOUNT DECIMAL(8,2), "
                               "RATE FLOAT) IN L2DB_VIEW"),
            0);
  ASSERT_EQ(Run(session(), "CREATE VIEW " + view + " AS SELECT K, NAME, AMOUNT, RATE FROM " +
                               table + " WHERE K > 10"),
            0);
  ASSERT_EQ(session().Commit(), 0);
  const int32_t h = Open(session(), view);
  ASSERT_NE(h, 0);
  EXPECT_EQ(Write(session(), h, 2, RowEntries(1, "BELOW", 1, 1)).Word(3), kNoPrivilege);
  EXPECT_EQ(Sort(session(), h).Word(3), kNoPrivilege);
  const Message inserted = Write(session(), h, 1, RowEntries(2, "BELOW", 1, 1));
  EXPECT_EQ(inserted.Word(3), -37);
  EXPECT_EQ(inserted.Word(4), -10104);
  ASSERT_EQ(session().Rollback(), 0);
  EXPECT_EQ(Search(session(), h, {}).Word(3), 0);
  EXPECT_EQ(Read(session(), h, {}).Word(3), kNoRow);
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
  ASSERT_EQ(session().Rollback(), 0);
  EXPECT_TRUE(Select(table).empty());
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(Run(session(), "DROP VIEW " + view), 0);
  ASSERT_EQ(Run(session(), "DROP TABLE " + table), 0);
  ASSERT_EQ(session().Commit(), 0);
  Message drop(25, 10);
  drop.SetText(5, "L2DB_VIEW" + std::string(9, ' '));
  drop.SetWord(10, session().usr());
  EXPECT_EQ(Exchange(session(), drop).Word(3), 0);
}

// Code 9 makes an index of the session's schema that SQL sees and code 28
// drops; an index name taken is -13, a table that is not there -12, a
// column not in the table or named twice, a count of 0 or past the
// request -84, and none of them leaves an index behind.
TEST_F(Level2RowsTest, AnIndexMadeByLevel2IsSeenAndDropped) {
  const std::string table = MakeTable("L2IX_T");
  for (int32_t k = 1; k <= 5; ++k)
    ASSERT_EQ(Run(session(), "INSERT INTO " + table + " VALUES (" + std::to_string(k) + ", 'N" +
                                 std::to_string(6 - k) + "', 1, 1)"),
              0);
  ASSERT_EQ(session().Commit(), 0);
  auto field = [](const std::string& name) { return name + std::string(18 - name.size(), ' '); };
  auto create = [&](const std::string& on, const std::string& index,
                    const std::vector<std::string>& columns, int32_t count) {
    Message m(9, 16 + 5 * static_cast<int32_t>(columns.size()));
    m.SetText(5, field(on));
    m.SetText(10, field(index));
    m.SetWord(15, session().usr());
    m.SetWord(16, count);
    for (size_t k = 0; k < columns.size(); ++k) m.SetText(17 + 5 * int32_t(k), field(columns[k]));
    return Exchange(session(), m);
  };
  auto indexes = [&] {
    client::Statement st(&session());
    Rows rows;
    EXPECT_EQ(st.Prepare("SELECT OBJECT_NAME FROM SYSTEM.OBJECTS WHERE OBJECT_SCHEMA = 'SYSADM' "
                         "AND OBJECT_NAME LIKE 'L2IX_I%' ORDER BY 1"),
              0);
    EXPECT_EQ(st.FetchAll(8, &rows), 0);
    EXPECT_EQ(session().Commit(), 0);
    std::vector<std::string> out;
    for (const auto& r : rows) {
      std::string n = r[0].ToString();
      while (!n.empty() && n.back() == ' ') n.pop_back();
      out.push_back(n);
    }
    return out;
  };
  Message m = create("L2IX_T", "L2IX_I1", {"NAME", "K"}, 2);
  ASSERT_EQ(m.Word(3), 0) << m.Word(4);
  EXPECT_EQ(indexes(), std::vector<std::string>{"L2IX_I1"});
  EXPECT_EQ(create("L2IX_T", "L2IX_I1", {"RATE"}, 1).Word(3), -13);
  EXPECT_EQ(create("L2IX_NONE", "L2IX_I2", {"RATE"}, 1).Word(3), -12);
  EXPECT_EQ(create("L2IX_T", "L2IX_I3", {"NOPE"}, 1).Word(3), kBadRequest);
  EXPECT_EQ(create("L2IX_T", "L2IX_I4", {"RATE", "RATE"}, 2).Word(3), kBadRequest);
  EXPECT_EQ(create("L2IX_T", "L2IX_I5", {"RATE"}, 0).Word(3), kBadRequest);
  EXPECT_EQ(create("L2IX_T", "L2IX_I6", {"RATE"}, 2).Word(3), kBadRequest);
  EXPECT_EQ(indexes(), std::vector<std::string>{"L2IX_I1"});
  // SQL reads through it as before, and writes keep it up.
  ASSERT_EQ(Run(session(), "INSERT INTO " + table + " VALUES (6, 'N0', 1, 1)"), 0);
  ASSERT_EQ(session().Commit(), 0);
  {
    client::Statement st(&session());
    Rows rows;
    ASSERT_EQ(st.Prepare("SELECT K FROM " + table + " WHERE NAME = 'N0'"), 0);
    ASSERT_EQ(st.FetchAll(8, &rows), 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].ToString(), "6");
  }
  ASSERT_EQ(session().Commit(), 0);
  Message drop(28, 10);
  drop.SetText(5, field("L2IX_I1"));
  drop.SetWord(10, session().usr());
  EXPECT_EQ(Exchange(session(), drop).Word(3), 0);
  EXPECT_EQ(indexes(), std::vector<std::string>{});
}

}  // namespace level2_rows

namespace level2_rows {

// A handle holding its table reads and then writes and deletes on: the
// kernel requests of its reads and writes run in the words record access
// keeps a load's state in, which tell no load (a mode-3 handle's close
// ended a load it never had and answered -91).
TEST_F(Level2RowsTest, AHandleHoldingItsTableWritesAfterItReads) {
  const std::string table = MakeTable("L2R_HELD");
  for (int32_t mode : {3, 2, 1}) {
    SCOPED_TRACE(mode);
    const int32_t h = Open(session(), table, mode);
    ASSERT_NE(h, 0);
    if (mode != 1) {
      EXPECT_EQ(Write(session(), h, 1, RowEntries(mode * 10, "A", 1, 1)).Word(3), 0);
      EXPECT_EQ(Search(session(), h, {}).Word(3), 0);
      EXPECT_EQ(Read(session(), h, {}).Word(3), 0);
      EXPECT_EQ(Write(session(), h, 1, RowEntries(mode * 10 + 1, "B", 2, 2)).Word(3), 0);
      EXPECT_EQ(Delete(session(), 6, h).Word(3), 0);
    } else {
      EXPECT_EQ(Search(session(), h, {}).Word(3), 0);
      EXPECT_EQ(Read(session(), h, {}).Word(3), 0);
      EXPECT_EQ(Read(session(), h, {}).Word(3), 0);
    }
    EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
    EXPECT_EQ(session().Commit(), 0);
  }
  EXPECT_EQ(Select(table).size(), 2u);
}

// A sort (32) with no load open builds nothing and answers 0, beside the
// session's deletes and inserts on a handle of modes 1 and 2: the commit
// keeps them, as SQL then reads.
TEST_F(Level2RowsTest, ASortWithoutALoadLeavesTheChangesWhole) {
  const std::string table = MakeTable("L2R_NOLOAD");
  for (int32_t k = 1; k <= 4; ++k)
    ASSERT_EQ(
        Run(session(), "INSERT INTO " + table + " VALUES (" + std::to_string(k) + ", 'A', 1, 1)"),
        0);
  ASSERT_EQ(session().Commit(), 0);
  size_t rows = 4;
  for (int32_t mode : {1, 2}) {
    SCOPED_TRACE(mode);
    const int32_t h = Open(session(), table, mode);
    ASSERT_NE(h, 0);
    for (int n = 0; n < 2; ++n) {
      ASSERT_EQ(Search(session(), h, {}).Word(3), 0);
      ASSERT_EQ(Read(session(), h, {}).Word(3), 0);
      ASSERT_EQ(Delete(session(), 6, h).Word(3), 0);
      EXPECT_EQ(Sort(session(), h).Word(3), 0);
    }
    EXPECT_EQ(Write(session(), h, 1, RowEntries(10 + mode, "B", 2, 2)).Word(3), 0);
    EXPECT_EQ(Sort(session(), h).Word(3), 0);
    EXPECT_EQ(session().Commit(), 0);
    rows -= 1;
    EXPECT_EQ(Select(table).size(), rows);
    EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
  }
}

// The sort (32) on tables that take loads, a work table and a base table of
// a databank without transactions, on handles of every open mode: with no
// load open it answers 0 and leaves the rows the handle inserted and
// deleted; a load begun after it, with reads between its rows (which find
// none: the load took the table's rows into its runs), is built by the next
// sort (1: a key met twice, the first row kept) and a sort after
// that answers 0 again. The rows are those a model keeps, read by level 2
// and, for the base table after the commit, by SQL.
TEST_F(Level2RowsTest, ASortBeforeAndAfterALoadKeepsEveryRow) {
  Message make(5, 27);
  make.SetText(5, "L2DB_SORTS" + std::string(8, ' '));
  make.SetText(10, "l2db_sorts.dbf" + std::string(50, ' '));
  make.SetWord(26, 1);
  make.SetWord(27, session().usr());
  ASSERT_EQ(Exchange(session(), make).Word(3), 0);
  const std::string table = "SYSADM.L2SORT_T";
  ASSERT_EQ(Run(session(), "CREATE TABLE " + table +
                               " (K INT PRIMARY KEY, NAME CHAR(10), AMOUNT DECIMAL(8,2), "
                               "RATE FLOAT) IN L2DB_SORTS"),
            0);
  ASSERT_EQ(session().Commit(), 0);
  const auto figures = Figures(session(), table);
  struct Case {
    bool work;
    int32_t mode;
  };
  for (const Case c : {Case{true, 1}, Case{false, 1}, Case{false, 2}, Case{false, 3}}) {
    SCOPED_TRACE(std::string(c.work ? "work table, mode " : "base table, mode ") +
                 std::to_string(c.mode));
    const int32_t h = c.work ? OpenWork(session(), figures, 1, c.mode).Word(7)
                             : Open(session(), table, c.mode);
    ASSERT_NE(h, 0);
    std::map<int32_t, std::string> model;
    auto row = [&](int32_t k) {
      return TextRows::value_type{std::to_string(k), model[k], std::to_string(k),
                                  std::to_string(1.0)};
    };
    for (int32_t k : {1, 2, 3}) {
      ASSERT_EQ(Write(session(), h, 1, RowEntries(k, "INS", k, 1)).Word(3), 0);
      model[k] = "INS";
    }
    ASSERT_EQ(Search(session(), h, {}).Word(3), 0);
    ASSERT_EQ(Read(session(), h, {}).Word(3), 0);
    ASSERT_EQ(Delete(session(), 6, h).Word(3), 0);
    model.erase(1);
    EXPECT_EQ(Sort(session(), h).Word(3), 0);
    // A load with reads between its rows, then its sort.
    for (int32_t k : {30, 10, 40, 20}) {
      const Message m = Write(session(), h, 2, RowEntries(k, "LOAD", k, 1));
      ASSERT_EQ(m.Word(3), 0) << k << " " << m.Word(4);
      model[k] = "LOAD";
      // The load's runs hold every row, those the table held before it
      // too, until its sort: a read between its rows finds none.
      ASSERT_EQ(Search(session(), h, {}).Word(3), 0);
      EXPECT_EQ(Read(session(), h, {}).Word(3), kNoRow);
    }
    EXPECT_EQ(Write(session(), h, 2, RowEntries(40, "TWICE", 40, 1)).Word(3), 0);
    EXPECT_EQ(Sort(session(), h).Word(3), 1);
    EXPECT_EQ(Sort(session(), h).Word(3), 0);
    TextRows want;
    for (const auto& [k, name] : model) want.push_back(row(k));
    EXPECT_EQ(ReadAll(session(), h), want);
    ASSERT_EQ(session().Commit(), 0);
    // SQL reads the table after the close: a mode-3 handle holds it alone.
    EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
    ASSERT_EQ(session().Commit(), 0);
    if (!c.work) {
      EXPECT_EQ(Select(table), want);
    }
    if (!c.work) {
      ASSERT_EQ(Run(session(), "DELETE FROM " + table), 0);
      ASSERT_EQ(session().Commit(), 0);
    }
  }
  ASSERT_EQ(Run(session(), "DROP TABLE " + table), 0);
  ASSERT_EQ(session().Commit(), 0);
  Message drop(25, 10);
  drop.SetText(5, "L2DB_SORTS" + std::string(8, ' '));
  drop.SetWord(10, session().usr());
  EXPECT_EQ(Exchange(session(), drop).Word(3), 0);
}

// Two sessions on one table that takes loads. A load takes the table to
// itself: beside another session's handle it is refused (-25, -16001 behind
// it) and writes nothing, and while it is open the other session's open is
// refused the same way. That session's sort, with no load of its own,
// answers 0 and leaves the rows whole; the loading session's sort builds its
// load, after which the other session opens the table again.
TEST_F(Level2RowsTest, AnotherSessionsSortLeavesALoadWhole) {
  Message make(5, 27);
  make.SetText(5, "L2DB_TWO" + std::string(10, ' '));
  make.SetText(10, "l2db_two.dbf" + std::string(52, ' '));
  make.SetWord(26, 1);
  make.SetWord(27, session().usr());
  ASSERT_EQ(Exchange(session(), make).Word(3), 0);
  const std::string table = "SYSADM.L2TWO_T";
  ASSERT_EQ(Run(session(), "CREATE TABLE " + table +
                               " (K INT PRIMARY KEY, NAME CHAR(10), AMOUNT DECIMAL(8,2), "
                               "RATE FLOAT) IN L2DB_TWO"),
            0);
  ASSERT_EQ(session().Commit(), 0);
  TcpConnection other = ConnectTcp(server_->port());
  ASSERT_EQ(other.status, 0);
  client::Session& s = *other.session;
  // Code 19 of the other session, refused while the load holds the table.
  auto refused_open = [&] {
    const Message m = OpenReply(s, table);
    EXPECT_EQ(m.Word(3), -25);
    EXPECT_EQ(m.Word(4), -16001);
    EXPECT_EQ(m.Word(7), 0);
  };
  const int32_t h = Open(session(), table);
  ASSERT_NE(h, 0);
  // Beside the other session's reader the load does not begin.
  int32_t o = Open(s, table);
  ASSERT_NE(o, 0);
  const Message beside = Write(session(), h, 2, RowEntries(9, "LOAD", 9, 1));
  EXPECT_EQ(beside.Word(3), -25);
  EXPECT_EQ(beside.Word(4), -16001);
  EXPECT_EQ(Sort(s, o).Word(3), 0);
  EXPECT_EQ(Handle(s, 2, 6, o).Word(3), 0);
  for (int32_t k : {3, 1, 2}) {
    const Message m = Write(session(), h, 2, RowEntries(k, "LOAD", k, 1));
    ASSERT_EQ(m.Word(3), 0) << m.Word(4);
  }
  refused_open();
  EXPECT_EQ(Write(session(), h, 2, RowEntries(4, "LOAD", 4, 1)).Word(3), 0);
  EXPECT_EQ(Sort(session(), h).Word(3), 0);
  o = Open(s, table);
  ASSERT_NE(o, 0);
  EXPECT_EQ(Sort(s, o).Word(3), 0);
  EXPECT_EQ(ReadAll(s, o).size(), 4u);
  EXPECT_EQ(Handle(s, 2, 6, o).Word(3), 0);
  EXPECT_EQ(s.Commit(), 0);
  EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
  ASSERT_EQ(session().Commit(), 0);
  TextRows want;
  for (int32_t k = 1; k <= 4; ++k)
    want.push_back({std::to_string(k), "LOAD", std::to_string(k), std::to_string(1.0)});
  EXPECT_EQ(Select(table), want);
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(Run(session(), "DROP TABLE " + table), 0);
  ASSERT_EQ(session().Commit(), 0);
  Message drop(25, 10);
  drop.SetText(5, "L2DB_TWO" + std::string(10, ' '));
  drop.SetWord(10, session().usr());
  EXPECT_EQ(Exchange(session(), drop).Word(3), 0);
}

// A refused read leaves the handle where it stood, and so does the row a
// delete (6) then takes: refused as the first read, the delete finds no
// current row and deletes nothing; refused after a delivered read, the
// delete takes the row delivered, not the refused one. The rows left are
// SQL's SELECT's against a model of the deletes.
TEST_F(Level2RowsTest, FaADeleteAfterARefusedReadTakesTheRowTheHandleStoodOn) {
  constexpr int32_t kValueRefused = -91, kNoCurrent = -19068;
  struct Case {
    const char* what;
    int32_t delivered;  // rows read whole before the refused one
    std::vector<std::string> left;
  };
  for (const Case& c : {Case{"refused first", 0, {"1", "2", "3"}},
                        Case{"refused second", 1, {"2", "3"}},
                        Case{"refused third", 2, {"1", "3"}}}) {
    SCOPED_TRACE(c.what);
    const std::string table = MakeTable("FA_L2R_DELETE");
    // Row 1 + delivered holds 300, which no one-byte integer takes.
    for (int32_t k = 1; k <= 3; ++k)
      ASSERT_EQ(Run(session(), "INSERT INTO " + table + " VALUES (" + std::to_string(k) + ", 'N', " +
                                   (k == c.delivered + 1 ? "300" : "1") + ", 0)"),
                0);
    ASSERT_EQ(session().Commit(), 0);
    const int32_t h = Open(session(), table);
    for (int32_t n = 0; n < c.delivered; ++n)
      ASSERT_EQ(Read(session(), h, {{1, kInteger, 4, 0, ""}, {2, kCharacter, 10, 0, ""}, {3, kInteger, 1, 0, ""}}).Word(3), 0);
    const Message refused = Read(session(), h, {{1, kInteger, 4, 0, ""}, {2, kCharacter, 10, 0, ""}, {3, kInteger, 1, 0, ""}});
    EXPECT_EQ(refused.Word(3), kValueRefused);
    const Message del = Delete(session(), 6, h);
    if (c.delivered == 0) {
      EXPECT_EQ(del.Word(3), kBadRequest);
      EXPECT_EQ(del.Word(4), kNoCurrent);
    } else {
      EXPECT_EQ(del.Word(3), 0) << del.Word(4);
    }
    ASSERT_EQ(session().Commit(), 0);
    EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
    const client::SqlOutcome o =
        client::RunSql(&session(), "SELECT K FROM " + table + " ORDER BY K");
    ASSERT_EQ(o.status, 0);
    std::vector<std::string> left;
    for (const auto& r : o.rows) left.push_back(r[0].ToString());
    EXPECT_EQ(left, c.left);
    ASSERT_EQ(session().Commit(), 0);
  }
}

}  // namespace level2_rows
