// The record interface over a real loopback socket and a real login: the
// fixture of its tests, with the request blocks of codes 19, 30, 12, 22,
// 23, 34, 98 and 20 built from value entries, and the packed and binary
// forms of the client's values.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "client/message.h"
#include "client/sql_script.h"
#include "client/statement.h"
#include "server/testing/loopback_admin.h"
#include "server/testing/sql_model.h"

namespace level2_rows {

using client::Message;
using Rows = std::vector<std::vector<client::Value>>;

constexpr int32_t kCharacter = 5, kInteger = 6, kFloat = 7, kPacked = 8;
constexpr int32_t kNoRow = 100, kBadRequest = -84, kNoPrivilege = -32, kDuplicate = -94;

// One value entry of a request's data area: the column, the client's type,
// length and scale, and the value's bytes (the room read into for a read).
struct Entry {
  int32_t column = 0, type = 0, length = 0, scale = 0;
  std::string bytes;
};

// A data area: word 0 its words, word 2 its room, the entries from word 3
// (12 words each after their chain word), then their values.
struct Area {
  std::vector<int32_t> words;
  int32_t first = 0;
  std::vector<int32_t> at;  // each entry's value byte offset
};

inline Area MakeArea(const std::vector<Entry>& entries, int32_t raw_room_words = 0) {
  Area a;
  constexpr int32_t kSlot = 13;
  const int32_t entry_words = 3 + kSlot * static_cast<int32_t>(entries.size());
  int32_t bytes = 0;
  for (const Entry& e : entries) bytes += (e.length + 3) / 4 * 4;
  const int32_t total = std::max(entry_words + bytes / 4, 3 + raw_room_words);
  a.words.assign(size_t(total), 0);
  a.words[0] = total;
  a.words[2] = total;
  int32_t value_at = entry_words * 4;
  for (size_t k = 0; k < entries.size(); ++k) {
    const int32_t slot = 3 + kSlot * static_cast<int32_t>(k), e = slot + 1;
    a.words[size_t(slot)] = k + 1 < entries.size() ? e + kSlot : 0;
    a.words[size_t(e)] = entries[k].column;
    a.words[size_t(e + 6)] = value_at;
    a.words[size_t(e + 8)] = entries[k].scale;
    a.words[size_t(e + 10)] = entries[k].length;
    a.words[size_t(e + 11)] = entries[k].type;
    std::memcpy(reinterpret_cast<char*>(a.words.data()) + value_at, entries[k].bytes.data(),
                std::min<size_t>(entries[k].bytes.size(), size_t(entries[k].length)));
    a.at.push_back(value_at);
    value_at += (entries[k].length + 3) / 4 * 4;
  }
  // The chain starts at the first entry's word; its chain word is word 3.
  a.first = entries.empty() ? 0 : 4;
  return a;
}

inline std::string Int4(int32_t v) {
  return std::string(reinterpret_cast<const char*>(&v), 4);
}
inline std::string Double8(double v) {
  return std::string(reinterpret_cast<const char*>(&v), 8);
}
// Packed BCD of `cents` with 9 digits (5 bytes), scale 2.
inline std::string Packed9(int64_t cents) {
  std::string digits = std::to_string(cents < 0 ? -cents : cents);
  digits.insert(0, 9 - digits.size(), '0');
  std::string out(5, '\0');
  for (int k = 0; k < 9; ++k) {
    const int nibble = digits[size_t(k)] - '0';
    out[size_t(k / 2)] = char(out[size_t(k / 2)] | (k % 2 == 0 ? nibble << 4 : nibble));
  }
  out[4] = char(out[4] | (cents < 0 ? 13 : 12));
  return out;
}
inline int64_t FromPacked9(const uint8_t* p) {
  int64_t v = 0;
  for (int k = 0; k < 9; ++k) v = v * 10 + (k % 2 == 0 ? p[k / 2] >> 4 : p[k / 2] & 15);
  return (p[4] & 15) == 13 ? -v : v;
}

class Level2RowsTest : public LoopbackAdminTest {
 protected:
  // A table of its own for each test.
  std::string MakeTable(const std::string& name) {
    const std::string t = "SYSADM." + name;
    Run(session(), "DROP TABLE " + t);
    EXPECT_EQ(Run(session(), "CREATE TABLE " + t +
                                 " (K INT PRIMARY KEY, NAME CHAR(10), AMOUNT DECIMAL(8,2), "
                                 "RATE FLOAT)"),
              0);
    EXPECT_EQ(session().Commit(), 0);
    return t;
  }
  // Code 19 on `s`, exchanged: its answer, the handle at word 7.
  static Message OpenReply(client::Session& s, const std::string& name, int32_t mode = 1) {
    Message m(19, 21 + 200);
    m.SetWord(6, s.usr());
    m.SetWord(10, mode);
    m.SetText(12, name + std::string(38 - name.size(), ' '));
    m.SetWord(24, 200);
    EXPECT_EQ(s.Exchange(&m), 0);
    return m;
  }
  // Code 19 on `s`; the handle (0 after a refusal).
  static int32_t Open(client::Session& s, const std::string& name, int32_t mode = 1) {
    const Message m = OpenReply(s, name, mode);
    EXPECT_EQ(m.Word(3), 0) << m.Word(4);
    return m.Word(7);
  }
  // A request of `fixed` words followed by the area.
  static Message Request(int32_t code, int32_t fixed, const Area& a) {
    Message m(code, fixed + static_cast<int32_t>(a.words.size()));
    for (size_t k = 0; k < a.words.size(); ++k) m.SetWord(fixed + 1 + int32_t(k), a.words[k]);
    return m;
  }
  Message Exchange(client::Session& s, Message m) {
    EXPECT_EQ(s.Exchange(&m), 0);
    return m;
  }
  // 34 (write) in `mode` with the entries.
  Message Write(client::Session& s, int32_t h, int32_t mode, const std::vector<Entry>& e) {
    const Area a = MakeArea(e);
    Message m = Request(34, 8, a);
    m.SetWord(3, mode);
    m.SetWord(6, s.usr());
    m.SetWord(7, h);
    m.SetWord(8, a.first);
    return Exchange(s, m);
  }
  // 23 in `mode`: the entries' columns made the list of the mode, then
  // written by 34.
  Message ListWrite(client::Session& s, int32_t h, int32_t mode, const std::vector<Entry>& e) {
    const Area a = MakeArea(e);
    Message m = Request(23, 10, a);
    m.SetWord(3, mode);
    m.SetWord(6, s.usr());
    m.SetWord(7, h);
    m.SetWord(8, a.first);
    m.SetWord(9, a.first);
    return Exchange(s, m);
  }
  // 30 with the entries (none: every row), then 12 with no entries.
  Message Search(client::Session& s, int32_t h, const std::vector<Entry>& e) {
    const Area a = MakeArea(e);
    Message m = Request(30, 7, a);
    m.SetWord(5, s.usr());
    m.SetWord(6, h);
    m.SetWord(7, a.first);
    return Exchange(s, m);
  }
  // 12 with the entries; the area's value bytes come back in *values.
  Message Read(client::Session& s, int32_t h, const std::vector<Entry>& e,
               std::vector<std::string>* values = nullptr) {
    const Area a = MakeArea(e);
    Message m = Request(12, 8, a);
    m.SetWord(6, s.usr());
    m.SetWord(7, h);
    m.SetWord(8, a.first);
    m = Exchange(s, m);
    if (values != nullptr) {
      values->clear();
      for (size_t k = 0; k < e.size(); ++k)
        values->push_back(m.Text(9, a.at[k] + e[k].length).substr(size_t(a.at[k])));
    }
    return m;
  }
  // The INTEGER `column` of the next `most` rows 12 reads on h, in its
  // order, as texts; the read stops at the end of the rows.
  std::vector<std::string> IntegerColumn(client::Session& s, int32_t h, int32_t column, int most) {
    std::vector<std::string> out;
    for (int n = 0; n < most; ++n) {
      std::vector<std::string> v;
      const Message r = Read(s, h, {{column, kInteger, 4, 0, ""}}, &v);
      if (r.Word(3) != 0) {
        EXPECT_EQ(r.Word(3), kNoRow) << r.Word(4);
        break;
      }
      int32_t k = 0;
      std::memcpy(&k, v[0].data(), 4);
      out.push_back(std::to_string(k));
    }
    return out;
  }
  Message Handle(client::Session& s, int32_t code, int32_t words, int32_t h, int32_t tag = 0) {
    Message m(code, words);
    m.SetWord(4, s.usr());
    m.SetWord(5, h);
    m.SetWord(6, tag);
    return Exchange(s, m);
  }
  Message Delete(client::Session& s, int32_t code, int32_t h) {
    Message m(code, 7);
    m.SetWord(6, s.usr());
    m.SetWord(7, h);
    return Exchange(s, m);
  }
  // 22 mode 3: the read list of `list` set and the next row read raw into
  // `room` words.
  Message ListRead(client::Session& s, int32_t h, const std::vector<Entry>& list, int32_t room) {
    Area a = MakeArea(list, room);
    Message m = Request(22, 10, a);
    m.SetWord(3, 3);
    m.SetWord(6, s.usr());
    m.SetWord(7, h);
    m.SetWord(8, a.first);
    m.SetWord(9, -4);
    m.SetWord(13, room);
    return Exchange(s, m);
  }
  // 98 on the area: with `values` words 5 and 6 set (raw search values),
  // else the condition from entry `condition`.
  Message PositionAndRead(client::Session& s, int32_t h, const Area& a, int32_t condition,
                          bool values) {
    Message m = Request(98, 11, a);
    m.SetWord(5, values ? 1 : 0);
    m.SetWord(6, values ? 1 : 0);
    m.SetWord(7, condition);
    m.SetWord(9, s.usr());
    m.SetWord(10, h);
    return Exchange(s, m);
  }
  static std::vector<Entry> ReadEntries() {
    return {{1, kInteger, 4, 0, ""},
            {2, kCharacter, 20, 0, ""},
            {3, kPacked, 5, 2, ""},
            {4, kFloat, 8, 0, ""}};
  }
  // Every row of the handle's table as texts: K, NAME trimmed, AMOUNT in
  // cents, RATE.
  TextRows ReadAll(client::Session& s, int32_t h) {
    TextRows rows;
    EXPECT_EQ(Search(s, h, {}).Word(3), 0);
    for (int n = 0; n < 10000; ++n) {
      std::vector<std::string> v;
      const Message m = Read(s, h, ReadEntries(), &v);
      if (m.Word(3) == kNoRow) break;
      EXPECT_EQ(m.Word(3), 0) << m.Word(4);
      if (m.Word(3) != 0) break;
      int32_t k = 0;
      double rate = 0;
      std::memcpy(&k, v[0].data(), 4);
      std::memcpy(&rate, v[3].data(), 8);
      // A 10-byte name read into 20 bytes: the name's own blanks, then 10.
      EXPECT_EQ(v[1].substr(10), std::string(10, ' '));
      std::string name = v[1];
      while (!name.empty() && name.back() == ' ') name.pop_back();
      rows.push_back({std::to_string(k), name,
                      std::to_string(FromPacked9(reinterpret_cast<const uint8_t*>(v[2].data()))),
                      std::to_string(rate)});
    }
    return rows;
  }
  // 100 random inserts and updates by 23 (modes 1 and 4) of table
  // (K INT key, N integer, C CHAR(4), A DECIMAL(6,2)) on a handle of
  // `table`, each also given to SQLite's table T (A in cents) and, for an
  // insert, to SQL: a row SQLite's checks refuse is refused by level 2
  // (-37, `check_code` behind it: -10102 a domain's check, -10103 the
  // table's) and by SQL (the same code), one SQLite takes is
  // taken; the rows kept are SQLite's, read by SQL.
  void WritesRefusedAsSqliteRefuses(const std::string& table, SqliteModel* model, uint32_t seed,
                                    const std::vector<int32_t>& numbers, int32_t check_code) {
    bool ok = false;
    const int32_t h = Open(session(), table);
    ASSERT_NE(h, 0);
    constexpr int32_t kCheckRefused = -37;
    const std::vector<std::string> codes = {"AA", "AB", "B", "BQ", "BQRS", "CB", "A"};
    const std::vector<int64_t> cents = {-551, -550, -1, 0, 1, 9999};
    std::mt19937 rng(seed);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    std::vector<int32_t> keys;
    int refused = 0, taken = 0;
    for (int op = 0; op < 100; ++op) {
      SCOPED_TRACE(op);
      // Each column given a value or (on an insert) left null; the amount is
      // SQLite's in cents.
      const bool update = !keys.empty() && pick(3) == 0;
      std::vector<Entry> entries;
      std::string names, lite_values, sql_values, sets;
      auto add = [&](const char* name, const Entry& e, const std::string& lite,
                     const std::string& sql) {
        entries.push_back(e);
        names += std::string(", ") + name;
        lite_values += ", " + lite;
        sql_values += ", " + sql;
        sets += std::string(sets.empty() ? "" : ", ") + name + " = " + lite;
      };
      const int32_t k = update ? keys[pick(keys.size())] : 1 + static_cast<int32_t>(op);
      if (!update) entries.push_back({1, kInteger, 4, 0, Int4(k)});
      if (update || pick(4) != 0) {
        const std::string n = std::to_string(numbers[pick(numbers.size())]);
        add("N", {2, kInteger, 4, 0, Int4(std::stoi(n))}, n, n);
      }
      if (update || pick(4) != 0) {
        const std::string c = codes[pick(codes.size())];
        add("C", {3, kCharacter, int32_t(c.size()), 0, c}, "'" + c + "'", "'" + c + "'");
      }
      if (update || pick(4) != 0) {
        const int64_t a = cents[pick(cents.size())];
        const std::string decimal = (a < 0 ? "-" : "") + std::to_string(std::abs(a) / 100) + "." +
                                    std::to_string(std::abs(a) % 100 / 10) +
                                    std::to_string(std::abs(a) % 10);
        add("A", {4, kPacked, 5, 2, Packed9(a)}, std::to_string(a), decimal);
      }
      if (update) {
        ASSERT_EQ(Search(session(), h, {{1, kInteger, 4, 0, Int4(k)}}).Word(3), 0);
        ASSERT_EQ(Read(session(), h, {}).Word(3), 0);
      }
      // 23: the entries' columns become the list of the mode, then written.
      const Area a = MakeArea(entries);
      Message m = Request(23, 10, a);
      m.SetWord(3, update ? 4 : 1);
      m.SetWord(6, session().usr());
      m.SetWord(7, h);
      m.SetWord(8, a.first);
      m.SetWord(9, a.first);
      m = Exchange(session(), m);
      if (update) {
        model->Run("UPDATE T SET " + sets + " WHERE K = " + std::to_string(k), &ok);
      } else {
        model->Run(
            "INSERT INTO T (K" + names + ") VALUES (" + std::to_string(k) + lite_values + ")", &ok);
        if (ok) keys.push_back(k);
      }
      EXPECT_EQ(m.Word(3), ok ? 0 : kCheckRefused) << names << lite_values << " " << m.Word(4);
      EXPECT_EQ(m.Word(4), ok ? 0 : check_code);
      (ok ? taken : refused) += 1;
      ASSERT_EQ(session().Commit(), 0);
      if (!update) {
        // SQL refuses the same row for the same reason.
        const int32_t by_sql =
            Run(session(), "INSERT INTO " + table + " (K" + names + ") VALUES (" +
                               std::to_string(1000 + k) + sql_values + ")");
        EXPECT_EQ(by_sql, ok ? 0 : check_code) << names << sql_values;
        ASSERT_EQ(session().Rollback(), 0);
      }
    }
    EXPECT_GT(taken, 10);
    EXPECT_GT(refused, 10);
    client::Statement st(&session());
    Rows rows;
    ASSERT_EQ(st.Prepare("SELECT K, N, C, A * 100 FROM " + table + " ORDER BY K"), 0);
    ASSERT_EQ(st.FetchAll(512, &rows), 0);
    TextRows got;
    for (const auto& r : rows) {
      std::string c = r[2].is_null() ? "NULL" : r[2].ToString();
      while (!c.empty() && c.back() == ' ') c.pop_back();
      got.push_back(
          {r[0].ToString(), r[1].is_null() ? "NULL" : r[1].ToString(), c,
           r[3].is_null() ? "NULL" : std::to_string(std::llround(std::stod(r[3].ToString())))});
    }
    EXPECT_EQ(got, model->Run("SELECT K, N, C, A FROM T ORDER BY K", &ok));
    ASSERT_EQ(session().Commit(), 0);
    EXPECT_EQ(Handle(session(), 2, 6, h).Word(3), 0);
  }
  // The figures {length, scale, storage, class} of the table's columns, as
  // code 19 describes them.
  std::vector<std::array<int32_t, 4>> Figures(client::Session& s, const std::string& table) {
    const Message m = OpenReply(s, table);
    std::vector<std::array<int32_t, 4>> out;
    for (int32_t k = 0; k < m.Word(25); ++k) {
      const int32_t e = 26 + 6 * k;
      out.push_back({m.Word(e + 1), m.Word(e + 2), m.Word(e + 3), m.Word(e + 4)});
    }
    EXPECT_EQ(Handle(s, 2, 6, m.Word(7)).Word(3), 0);
    return out;
  }
  // Code 20 on `s`: a work table of `columns` laid one after the other,
  // the first `keys` of them its key; entries of 7 words (their chain word
  // first) from the area's word 1, so entry k's chain word is word 13 + 7k
  // and its key flag word 19 + 7k.
  static Message WorkRequest(client::Session& s, const std::vector<std::array<int32_t, 4>>& columns,
                             int32_t keys, int32_t mode = 1) {
    const int32_t n = static_cast<int32_t>(columns.size());
    Message m(20, 13 + 7 * n);
    m.SetWord(5, s.usr());
    m.SetWord(7, mode);
    m.SetWord(10, 77);
    m.SetWord(11, n > 0 ? 1 : 0);
    int32_t offset = 0;
    for (int32_t k = 0; k < n; ++k) {
      const int32_t e = 1 + 7 * k, at = 13 + e;
      m.SetWord(at - 1, k + 1 < n ? e + 7 : 0);
      m.SetWord(at, offset);
      for (int32_t f = 0; f < 4; ++f) m.SetWord(at + 1 + f, columns[size_t(k)][size_t(f)]);
      m.SetWord(at + 5, k < keys ? 1 : 0);
      offset += columns[size_t(k)][2];
    }
    return m;
  }
  Message OpenWork(client::Session& s, const std::vector<std::array<int32_t, 4>>& columns,
                   int32_t keys, int32_t mode = 1) {
    return Exchange(s, WorkRequest(s, columns, keys, mode));
  }
  // Code 5: databank `name` in file `file` with `option` (1 no
  // transactions: its tables take loads); code 25 drops it.
  Message MakeDatabank(const std::string& name, const std::string& file, int32_t option = 1) {
    Message m(5, 27);
    m.SetText(5, name + std::string(18 - name.size(), ' '));
    m.SetText(10, file + std::string(64 - file.size(), ' '));
    m.SetWord(26, option);
    m.SetWord(27, session().usr());
    return Exchange(session(), m);
  }
  Message DropDatabank(const std::string& name) {
    Message m(25, 10);
    m.SetText(5, name + std::string(18 - name.size(), ' '));
    m.SetWord(10, session().usr());
    return Exchange(session(), m);
  }
  Message Sort(client::Session& s, int32_t h) {
    Message m(32, 7);
    m.SetWord(6, s.usr());
    m.SetWord(7, h);
    return Exchange(s, m);
  }
  // A row of the test tables as the entries of a write and as the texts
  // ReadAll and Select give.
  static std::vector<Entry> RowEntries(int32_t k, const std::string& name, int64_t cents,
                                       double rate) {
    return {{1, kInteger, 4, 0, Int4(k)},
            {2, kCharacter, int32_t(name.size()), 0, name},
            {3, kPacked, 5, 2, Packed9(cents)},
            {4, kFloat, 8, 0, Double8(rate)}};
  }
  TextRows Select(const std::string& table) {
    client::Statement st(&session());
    Rows rows;
    EXPECT_EQ(st.Prepare("SELECT K, NAME, AMOUNT * 100, RATE FROM " + table + " ORDER BY K"), 0);
    EXPECT_EQ(st.FetchAll(256, &rows), 0);
    TextRows out;
    for (const auto& r : rows) {
      std::string name = r[1].ToString();
      while (!name.empty() && name.back() == ' ') name.pop_back();
      out.push_back({r[0].ToString(), name,
                     std::to_string(std::llround(std::stod(r[2].ToString()))),
                     std::to_string(std::stod(r[3].ToString()))});
    }
    return out;
  }
};

// A condition tree of code 33: a test (operator 1-16 on a column with a
// value of a client type) or a group (0 any, -1 all) of children.
struct Cond {
  int32_t op = 0, column = 0, type = 0;
  std::string value;
  std::vector<Cond> kids;
};

// The conditions' entries from area word 4 on (13 words each), their
// values behind; `top` a chain of siblings.
inline Area ConditionArea(const std::vector<Cond>& top) {
  Area a;
  std::vector<std::pair<int32_t, const Cond*>> placed;
  std::vector<int32_t> words(3, 0);
  std::string values;
  // Places a chain; the first entry's word.
  std::function<int32_t(const std::vector<Cond>&)> chain = [&](const std::vector<Cond>& list) {
    std::vector<int32_t> es;
    for (const Cond& c : list) {
      const int32_t slot = static_cast<int32_t>(words.size()), e = slot + 1;
      words.resize(words.size() + 13, 0);
      es.push_back(e);
      words[size_t(e + 1)] = c.op;
      words[size_t(e + 2)] = c.column;
      words[size_t(e + 4)] = static_cast<int32_t>(c.value.size());
      words[size_t(e + 6)] = static_cast<int32_t>(values.size());  // made absolute below
      words[size_t(e + 11)] = c.type;
      values += c.value;
      values.resize((values.size() + 3) / 4 * 4, '\0');
      const int32_t child = c.kids.empty() ? 0 : chain(c.kids);
      words[size_t(e)] = child;
    }
    for (size_t k = 0; k + 1 < es.size(); ++k) words[size_t(es[k] - 1)] = es[k + 1];
    return es.empty() ? 0 : es[0];
  };
  a.first = chain(top);
  const int32_t values_at = static_cast<int32_t>(words.size()) * 4;
  for (size_t e = 4; e + 11 < words.size(); e += 13) words[e + 6] += values_at;
  words.resize(words.size() + values.size() / 4, 0);
  std::memcpy(reinterpret_cast<char*>(words.data()) + values_at, values.data(), values.size());
  words[0] = static_cast<int32_t>(words.size());
  a.words = words;
  return a;
}

// A test's integer or float value as SQL text; "" for another type.
inline std::string NumberSql(const Cond& c) {
  if (c.type == kInteger) {
    int32_t x = 0;
    std::memcpy(&x, c.value.data(), 4);
    return std::to_string(x);
  }
  if (c.type != kFloat) return "";
  double x = 0;
  std::memcpy(&x, c.value.data(), 8);
  return std::to_string(x);
}

// Code 33 of session `usr` on handle h with the condition `top` (no update
// list, no values).
inline Message ConditionMessage(int32_t usr, int32_t h, const std::vector<Cond>& top) {
  const Area a = ConditionArea(top);
  Message m(33, 11 + static_cast<int32_t>(a.words.size()));
  for (size_t k = 0; k < a.words.size(); ++k) m.SetWord(12 + int32_t(k), a.words[k]);
  m.SetWord(5, usr);
  m.SetWord(6, h);
  m.SetWord(7, a.first);
  return m;
}

// The keys (column K) of the rows of the model's `table` that `where`
// holds, in `order`.
inline std::vector<std::string> ModelKeys(SqliteModel& model, const std::string& table,
                                          const std::string& where, const std::string& order) {
  bool ok = false;
  std::vector<std::string> out;
  for (const auto& r :
       model.Run("SELECT K FROM " + table + " WHERE " + where + " ORDER BY " + order, &ok))
    out.push_back(r[0]);
  EXPECT_TRUE(ok) << where;
  return out;
}

// The keys of the rows, as numbers sort them.
inline std::vector<std::string> ByNumber(std::vector<std::string> keys) {
  std::sort(keys.begin(), keys.end(),
            [](const std::string& x, const std::string& y) { return std::stoi(x) < std::stoi(y); });
  return keys;
}

// The keys SQL's SELECT finds for `where` on `table`.
inline std::vector<std::string> SqlKeys(client::Session& s, const std::string& table,
                                        const std::string& where) {
  const client::SqlOutcome o =
      client::RunSql(&s, "SELECT K FROM " + table + " WHERE " + where + " ORDER BY K");
  EXPECT_EQ(o.status, 0) << where;
  std::vector<std::string> out;
  for (const auto& r : o.rows) out.push_back(r[0].ToString());
  return out;
}

// SQLite's form of test `op` (1-16 of code 33) of column `col` against
// the value `v` (its SQL text) of `chars` characters.
inline std::string TestSql(int32_t op, const std::string& col, const std::string& v, size_t chars) {
  const std::string n = std::to_string(chars);
  switch (op) {
    case 1:
      return col + " = " + v;
    case 2:
      return col + " IS NULL";
    case 3:
      return "substr(" + col + ", 1, " + n + ") = " + v;
    case 4:
      return col + " >= " + v;
    case 5:
      return col + " > " + v;
    case 6:
      return col + " <= " + v;
    case 7:
      return col + " < " + v;
    case 8:
      return col + " <> " + v;
    case 9:
      return col + " IS NOT NULL";
    case 10:
      return "substr(" + col + ", 1, " + n + ") <> " + v;
    case 11:
      return "instr(" + col + ", " + v + ") > 0";
    case 12:
      return "instr(" + col + ", " + v + ") = 0";
    case 13:
    case 15:
      return col + " LIKE " + v;
    default:
      return col + " NOT LIKE " + v;
  }
}

// The SQL of the same condition over the model's table (AMOUNT in cents).
inline std::string ConditionSql(const Cond& c) {
  if (c.op == 0 || c.op == -1) {
    std::string out = "(";
    for (size_t k = 0; k < c.kids.size(); ++k)
      out += (k > 0 ? (c.op == 0 ? " OR " : " AND ") : "") + ConditionSql(c.kids[k]);
    return out + ")";
  }
  static const char* const kNames[] = {"K", "NAME", "AMOUNT", "RATE"};
  std::string v = NumberSql(c);
  if (v.empty())
    v = c.column == 3 ? std::to_string(std::llround(std::stod(c.value) * 100))
                      : "'" + c.value + "'";
  return TestSql(c.op, kNames[c.column - 1], v, c.value.size());
}

}  // namespace level2_rows
