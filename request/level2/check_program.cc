// A table's check program built from its columns' domains and run over the
// rows the record interface writes (check_program.h).
//
// L2D_PROGRAM: word 0 the program's words p (0: a check the interface
// cannot test, every write refused), word 1 the storage words the program
// needs, the program (BEG first) from word 2. L2D_VALUE_AREA: word
// 0 the values' first storage byte, word 1 their bytes, the bytes from
// word 2, then the user slots: their count and, for each, the slot's byte
// in the values and the column compared (a Level2Column's words). A stored
// value of USER (length -2) has a slot of the column's storage bytes that
// each run fills with the running session's current user: the description
// is shared by every session, its values hold no session's name.
#include "request/level2/check_program.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "dict/compiler_lookups.h"
#include "dict/level2.h"
#include "interp/machine.h"
#include "kernel/control_blocks.h"
#include "kernel/level2_handles.h"
#include "kernel/system_block.h"
#include "kernel/word_storage.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "request/level2/error_codes.h"
#include "request/level2/patterns.h"

namespace {

constexpr int32_t kChkBeg = 41, kChkEnd = 44, kChkNullTest = 56, kChkCharTest = 60,
                  kChkNumberTest = 61;
constexpr int32_t kChkTestWords = 9, kChkEndWords = 2;
constexpr int32_t kChkStateWords = 13;
// The interface's operator numbers ("EQ NU BW GE GT LE LT NE NN NB CO NC
// L4 N4 L5 N5", from 1).
constexpr std::string_view kChkCodes = "EQ NU BW GE GT LE LT NE NN NB CO NC L4 N4 L5 N5 ";
constexpr int32_t kChkNull = 2, kChkNotNull = 9, kChkLike4 = 13, kChkNotLike4 = 14, kChkLike5 = 15,
                  kChkNotLike5 = 16;
// The stored rows' operators, from 1.
constexpr std::string_view kChkStoredCodes = "EQNELTLEGEGTL4N4L5N5NUNN";
constexpr int32_t kChkAnd = 1, kChkOr = 2;
// A failing clause's END: a domain's check, a table's, a view's condition.
constexpr int32_t kChkDomainRefusal = 1, kChkTableRefusal = 2, kChkViewRefusal = 3;
// Reply codes and kernel numbers.
constexpr int32_t kChkBadCatalog = -84, kChkBadPattern = -93, kChkNoMemory = -31;
// A table check the rows cannot hold: no row written is tested.
constexpr int32_t kChkMostChecks = 10000;

// The interface's number of a stored operator; 0 for none.
int32_t ChkOperator(int32_t stored) {
  if (stored < 1 || stored > static_cast<int32_t>(kChkStoredCodes.size() / 2)) return 0;
  const size_t at = kChkCodes.find(kChkStoredCodes.substr(size_t(stored - 1) * 2, 2));
  return at == std::string_view::npos || at % 3 != 0 ? 0 : static_cast<int32_t>(at / 3) + 1;
}

bool ChkIsNullTest(int32_t op) {
  return op == kChkNull || op == kChkNotNull;
}

bool ChkIsLike(int32_t op) {
  return op >= kChkLike4 && op <= kChkNotLike5;
}

// A value of USER: where its slot lies in the values, and the column it is
// compared with, in whose stored form a run writes the session's name.
struct ChkUserSlot {
  int32_t value_at = 0;
  Level2Column column;
};
constexpr int32_t kChkSlotWords = 1 + static_cast<int32_t>(sizeof(Level2Column) / 4);
static_assert(sizeof(Level2Column) % 4 == 0);
static_assert(std::is_trivially_copyable_v<Level2Column>);

struct ChkTest {
  int32_t op = 0;
  const Level2Column* column = nullptr;
  int32_t value_at = 0;  // in the values (LIKE: a word offset there)
  int32_t value_bytes = 0;
};

struct ChkBuilder {
  int32_t reclen = 0;
  std::vector<std::vector<ChkTest>> clauses;
  // Each clause's END when it fails: 1 a domain's, 2 a table's check, 3
  // a view's condition; and whether it holds when a column it compares is
  // null (a check's does: its comparison is unknown, which a check does
  // not refuse; a view's condition does not: the row is no row of the view).
  std::vector<int32_t> refusals;
  std::vector<bool> unknown_holds;
  int32_t refusal = kChkDomainRefusal;
  std::vector<uint8_t> values;
  std::vector<ChkUserSlot> users;
  int32_t reply = 0, kernel = 0;
  // A table check kept as no rows: its condition is more than the tests.
  bool untestable = false;

  int32_t Reserve(int32_t bytes) {
    const int32_t at = static_cast<int32_t>(values.size());
    values.resize(values.size() + (size_t(bytes) + 3) / 4 * 4, 0);
    return at;
  }

  bool Fail(int32_t r, int32_t k) {
    reply = r;
    kernel = k;
    return false;
  }

  // One stored row of a test on `column`.
  bool Add(const Level2Column& column, const DDLv2Condition& row) {
    const int32_t op = ChkOperator(row.op);
    const bool user = row.length == DD_LV2_USER_VALUE;
    if (op == 0 || (row.connective != kChkAnd && row.connective != kChkOr) ||
        (row.length < 0 && !user) || row.length > DD_LV2_VALUE)
      return Fail(kChkBadCatalog, ERR_INVALID_MOS_PARAMETER);
    if (clauses.empty() || row.connective == kChkAnd) {
      clauses.emplace_back();
      refusals.push_back(refusal);
      unknown_holds.push_back(refusal != kChkViewRefusal);
    }
    ChkTest t;
    t.op = op;
    t.column = &column;
    if (ChkIsNullTest(op)) {
      clauses.back().push_back(t);
      return true;
    }
    if (user) {
      // A pattern of the user's name would be compiled at every run; a
      // numeric column holds no name. Neither is tested.
      if (ChkIsLike(op) || column.cls != 1) {
        untestable = true;
        return true;
      }
      t.value_at = Reserve(column.storage);
      t.value_bytes = column.storage;
      users.push_back({t.value_at, column});
      clauses.back().push_back(t);
      return true;
    }
    if (ChkIsLike(op)) {
      if (column.cls != 1) return Fail(kChkBadCatalog, ERR_INVALID_MOS_PARAMETER);
      // LIKE4's rows (L4, N4) read their patterns as LIKE's (L5, N5) do.
      std::vector<int32_t> program;
      const int32_t words =
          Level2CompilePattern(reinterpret_cast<const uint8_t*>(row.value), row.length, &program);
      if (words <= 0) return Fail(kChkBadPattern, words);
      t.value_at = Reserve(4 * words);
      std::memcpy(values.data() + t.value_at, program.data(), 4 * size_t(words));
      t.value_bytes = 4 * words;
      clauses.back().push_back(t);
      return true;
    }
    t.value_at = Reserve(column.storage);
    t.value_bytes = column.storage;
    // The value in the column's stored form, by the conversion a client's
    // character value takes.
    std::vector<uint8_t> image(size_t(reclen), 0);
    std::vector<uint8_t> text(row.value, row.value + row.length);
    const Level2ClientValue v{text.data(), row.length, L2V_CHARACTER, 0};
    if (const int32_t rc = Level2WriteValue(column, image.data(), reclen, v); rc != 0)
      return Fail(Level2ReplyCode(rc), rc);
    std::memcpy(values.data() + t.value_at, image.data() + column.offset, size_t(column.storage));
    clauses.back().push_back(t);
    return true;
  }

  // The program: before each comparison a null test, by which a null
  // column makes a check's clause hold and a view condition's test fail;
  // each test that holds ends its clause well, one that fails goes on to
  // the clause's next test; the clause's last failing test fails the
  // program. END 0 passes the row, END 1, 2 or 3 (the clause's refusal)
  // refuses it.
  std::vector<int32_t> Program(int32_t values_at) const {
    std::vector<int32_t> p{kChkBeg};
    // Positions (from 1) of each clause's first instruction; the pass
    // label after the last clause.
    std::vector<int32_t> starts;
    struct Jump {
      size_t word;
      int32_t from;
      int32_t clause;  // the clause to go to (clauses.size(): pass), -1 to -3 fail
    };
    std::vector<Jump> jumps;
    auto instruction = [&](int32_t opcode, int32_t op, int32_t column, int32_t value,
                           int32_t value_bytes, int32_t column_bytes, int32_t length_field = 0) {
      const int32_t at = static_cast<int32_t>(p.size()) + 1;
      p.insert(p.end(), {opcode, op, column, value, value_bytes, column_bytes, 0, 0, length_field});
      return at;
    };
    const int32_t count = static_cast<int32_t>(clauses.size());
    for (int32_t k = 0; k < count; ++k) {
      const std::vector<ChkTest>& clause = clauses[size_t(k)];
      starts.push_back(static_cast<int32_t>(p.size()) + 1);
      for (size_t n = 0; n < clause.size(); ++n) {
        const ChkTest& t = clause[n];
        const int32_t column = L2P_RECORD_AT + t.column->offset;
        // A varying column's tests go by its current length: CC2 finds it
        // in the length field behind the characters.
        const int32_t length_field =
            t.column->length_field > 0 ? column + t.column->storage - t.column->length_field : 0;
        const bool last = n + 1 == clause.size();
        if (!ChkIsNullTest(t.op)) {
          // A comparison of a null column is unknown: a check's clause
          // holds, a view's test fails (on to the test after the
          // comparison).
          const int32_t tested = instruction(kChkNullTest, kChkNull, column, 0, 0, 0);
          if (unknown_holds[size_t(k)])
            jumps.push_back({p.size() - 3, tested, k + 1});
          else if (!last)
            p[p.size() - 3] = 2 * kChkTestWords;
          else
            jumps.push_back({p.size() - 3, tested, -refusals[size_t(k)]});
          p[p.size() - 2] = kChkTestWords;
        }
        int32_t at = 0;
        size_t holds = 0, fails = 0;
        if (ChkIsNullTest(t.op)) {
          // NN2's null row: op6 when the column is null, op7 when not.
          at = instruction(kChkNullTest, kChkNull, column, 0, 0, 0);
          holds = t.op == kChkNull ? p.size() - 3 : p.size() - 2;
          fails = t.op == kChkNull ? p.size() - 2 : p.size() - 3;
        } else if (ChkIsLike(t.op)) {
          // Operators 15 and 16 are written as 13 and 14: LIKE and LIKE4
          // are one test.
          const int32_t op = t.op >= kChkLike5 ? t.op - 2 : t.op;
          at = instruction(kChkCharTest, op, column, (values_at + t.value_at) / 4, t.value_bytes,
                           t.column->storage, length_field);
          holds = p.size() - 3;
          fails = p.size() - 2;
        } else {
          at = instruction(t.column->cls == 1 ? kChkCharTest : kChkNumberTest, t.op, column,
                           values_at + t.value_at, t.value_bytes, t.column->storage,
                           t.column->cls == 1 ? length_field : 0);
          holds = p.size() - 3;
          fails = p.size() - 2;
        }
        jumps.push_back({holds, at, k + 1});
        if (!last)
          p[fails] = kChkTestWords;
        else
          jumps.push_back({fails, at, -refusals[size_t(k)]});
      }
    }
    const int32_t pass = static_cast<int32_t>(p.size()) + 1;
    p.insert(p.end(), {kChkEnd, 0});
    const int32_t fail = static_cast<int32_t>(p.size()) + 1;
    p.insert(p.end(), {kChkEnd, 1});
    const int32_t table_fail = static_cast<int32_t>(p.size()) + 1;
    p.insert(p.end(), {kChkEnd, 2});
    const int32_t view_fail = static_cast<int32_t>(p.size()) + 1;
    p.insert(p.end(), {kChkEnd, kChkViewRefusal});
    starts.push_back(pass);
    for (const Jump& j : jumps)
      p[j.word] = (j.clause == -1   ? fail
                   : j.clause == -2 ? table_fail
                   : j.clause == -3 ? view_fail
                                    : starts[size_t(j.clause)]) -
                  j.from;
    return p;
  }
};

int32_t ChkValuesAt(int32_t reclen) {
  return (L2P_RECORD_AT + reclen + 3) / 4 * 4;
}

// Keeps `b`'s program in description word `program_word` (word 0 its
// words, 0 for a condition the interface cannot test; word 1 the storage
// words it needs; the program from word 2) and its values in
// `values_word`; nothing kept without clauses. 0, or -1 with *reply and
// *kernel set.
int32_t ChkStore(int32_t* base, int32_t d, ChkBuilder& b, int32_t program_word, int32_t values_word,
                 int32_t* reply, int32_t* kernel) {
  if (b.untestable) b.clauses.clear();
  if (b.clauses.empty() && !b.untestable) return 0;
  const int32_t values_at = ChkValuesAt(b.reclen);
  const std::vector<int32_t> program = b.untestable ? std::vector<int32_t>{} : b.Program(values_at);
  const int32_t program_words = static_cast<int32_t>(program.size());
  const int32_t storage_words = (values_at + static_cast<int32_t>(b.values.size()) + 3) / 4 + 1;
  const int32_t slots = b.untestable ? 0 : static_cast<int32_t>(b.users.size());
  int32_t p = 0, v = 0;
  DSGetMem(base, &p, 4 * (program_words + 2));
  if (p != 0)
    DSGetMem(base, &v, 4 * (2 + 1 + slots * kChkSlotWords) + static_cast<int32_t>(b.values.size()));
  if (p == 0 || v == 0) {
    if (p != 0) DSGetMem(base, &p, 0);
    *reply = kChkNoMemory;
    *kernel = ERR_SQLPOOL_EXHAUSTED;
    return -1;
  }
  Wd(base, p, 0) = program_words;
  Wd(base, p, 1) = std::max(storage_words, kChkStateWords + 1);
  if (!program.empty()) std::memcpy(&Wd(base, p, 2), program.data(), 4 * program.size());
  Wd(base, v, 0) = values_at;
  Wd(base, v, 1) = static_cast<int32_t>(b.values.size());
  if (!b.values.empty()) std::memcpy(&Wd(base, v, 2), b.values.data(), b.values.size());
  const int32_t users = 2 + static_cast<int32_t>(b.values.size()) / 4;
  Wd(base, v, users) = slots;
  for (int32_t k = 0; k < slots; ++k) {
    const ChkUserSlot& u = b.users[size_t(k)];
    Wd(base, v, users + 1 + k * kChkSlotWords) = u.value_at;
    std::memcpy(&Wd(base, v, users + 2 + k * kChkSlotWords), &u.column, sizeof u.column);
  }
  Wd(base, d, program_word) = p;
  Wd(base, d, values_word) = v;
  return 0;
}

// Writes the current user of session `usr` into the user slots of the
// values `v` (copied to `values`), each in its column's stored form: 0, or
// -19040 when a name does not fit its column (cut, it would compare as
// another name).
int32_t ChkFillUser(int32_t* base, int32_t usr, int32_t v, uint8_t* values, int32_t reclen) {
  const int32_t value_bytes = Wd(base, v, 1);
  const int32_t users = 2 + value_bytes / 4, slots = Wd(base, v, users);
  if (slots == 0) return 0;
  const int32_t length = std::clamp(Wd(base, usr, USR_CURRENT_USER_LENGTH), 0, kSqlMaxNameBytes);
  const auto* name = reinterpret_cast<const uint8_t*>(&Wd(base, usr, USR_CURRENT_USER));
  std::vector<uint8_t> text(name, name + length), image(size_t(reclen), 0);
  for (int32_t k = 0; k < slots; ++k) {
    const int32_t value_at = Wd(base, v, users + 1 + k * kChkSlotWords);
    Level2Column column;
    std::memcpy(static_cast<void*>(&column), &Wd(base, v, users + 2 + k * kChkSlotWords),
                sizeof column);
    if (length > column.length || value_at < 0 || value_at + column.storage > value_bytes ||
        column.offset < 0 || column.offset + column.storage > reclen)
      return ERR_INVALID_SYSTEM_IDENTIFIER;
    const Level2ClientValue value{text.data(), length, L2V_CHARACTER, 0};
    if (Level2WriteValue(column, image.data(), reclen, value) != 0)
      return ERR_INVALID_SYSTEM_IDENTIFIER;
    std::memcpy(values + value_at, image.data() + column.offset, size_t(column.storage));
  }
  return 0;
}

// Runs the program of description words `program_word` and `values_word`
// over `row`: its END, 0 without a program, -19040 for one that cannot
// test, else the interpreter's error.
int32_t ChkRun(int32_t* base, int32_t usr, int32_t d, int32_t program_word, int32_t values_word,
               const uint8_t* row, int32_t reclen) {
  const int32_t p = Wd(base, d, program_word), v = Wd(base, d, values_word);
  if (p == 0 || v == 0) return 0;
  const int32_t program_words = Wd(base, p, 0), storage_words = Wd(base, p, 1);
  if (program_words == 0) return ERR_INVALID_SYSTEM_IDENTIFIER;
  const int32_t values_at = Wd(base, v, 0), value_bytes = Wd(base, v, 1);
  if (reclen != Wd(base, d, L2D_RECORD_LENGTH) || values_at != ChkValuesAt(reclen) ||
      int64_t{values_at} + value_bytes > int64_t{storage_words} * 4)
    return ERR_INVALID_MOS_PARAMETER;
  std::vector<int32_t> storage(size_t(storage_words), 0);
  auto* bytes = reinterpret_cast<uint8_t*>(storage.data());
  std::memcpy(bytes + L2P_RECORD_AT, row, size_t(reclen));
  std::memcpy(bytes + values_at, &Wd(base, v, 2), size_t(value_bytes));
  if (const int32_t rc = ChkFillUser(base, usr, v, bytes + values_at, reclen); rc != 0) return rc;
  char name[kSqlMaxNameBytes];
  std::memset(name, ' ', sizeof name);
  int32_t rvec[kChkStateWords] = {};
  int32_t position = 2;
  interp::DAMAE2(base, rvec, &Wd(base, p, 2), program_words, storage.data(), storage_words,
                 &position, name, usr);
  return rvec[0];
}

}  // namespace

int32_t Level2BuildChecks(int32_t* base, int32_t usr, int32_t d, int32_t table,
                          const std::vector<Level2Column>& columns,
                          const std::vector<int32_t>& domains, int32_t* reply, int32_t* kernel) {
  const int32_t reclen = Wd(base, d, L2D_RECORD_LENGTH);
  ChkBuilder b;
  b.reclen = reclen;
  auto failed = [&](int32_t r, int32_t k) {
    *reply = r;
    *kernel = k;
    // A cursor is left where it stands: the next open starts it again.
    return -1;
  };
  for (size_t k = 0; k < columns.size() && k < domains.size(); ++k) {
    if (domains[k] == 0) continue;
    int32_t flag = 0, rep[2] = {}, rows = 0;
    for (;; ++rows) {
      int32_t pb[2] = {0, usr};
      DDLv2Condition row{};
      DDLv2Dre(base, pb, domains[k], &row, &flag, rep);
      if (flag != 1) break;
      if (!b.Add(columns[k], row)) return failed(b.reply, b.kernel);
    }
    if (flag < 0) return failed(rep[0], rep[1]);
    if (rows > 0) continue;
    // A domain with checks but no rows: a check that is more than tests.
    int32_t pb[2] = {0, usr}, check = 0;
    DDCmpCC(base, pb, 0, domains[k], &check);
    if (pb[0] < 0) return failed(Level2ReplyCode(pb[0]), pb[0]);
    if (pb[0] == 0) b.untestable = true;
  }
  // The table's own checks: rows naming their column by its number.
  b.refusal = kChkTableRefusal;
  for (int32_t check = 0, n = 0; n < kChkMostChecks; ++n) {
    int32_t pb[2] = {0, usr};
    DDCmpCC(base, pb, table, 0, &check);
    if (pb[0] > 0) break;
    if (pb[0] < 0) return failed(Level2ReplyCode(pb[0]), pb[0]);
    int32_t flag = 0, rep[2] = {}, rows = 0;
    for (;; ++rows) {
      int32_t q[2] = {0, usr};
      DDLv2Condition row{};
      DDLv2Vre(base, q, check, &row, &flag, rep);
      if (flag != 1) break;
      const auto column = std::find_if(columns.begin(), columns.end(), [&](const Level2Column& c) {
        return c.number == row.first;
      });
      if (column == columns.end()) return failed(kChkBadCatalog, ERR_INVALID_MOS_PARAMETER);
      if (!b.Add(*column, row)) return failed(b.reply, b.kernel);
    }
    if (flag < 0) return failed(rep[0], rep[1]);
    if (rows == 0) b.untestable = true;
  }
  return ChkStore(base, d, b, L2D_PROGRAM, L2D_VALUE_AREA, reply, kernel);
}

int32_t Level2BuildViewConditions(int32_t* base, int32_t usr, int32_t d, int32_t view,
                                  int32_t table, const std::vector<Level2Column>& columns,
                                  bool updatable, bool filtered, int32_t* reply, int32_t* kernel) {
  ChkBuilder b;
  b.reclen = Wd(base, d, L2D_RECORD_LENGTH);
  b.refusal = kChkViewRefusal;
  b.untestable = !updatable;
  int32_t flag = 0, rep[2] = {}, rows = 0;
  for (;; ++rows) {
    int32_t pb[2] = {0, usr};
    DDLv2Condition row{};
    DDLv2Vre(base, pb, view, &row, &flag, rep);
    if (flag != 1) break;
    const auto column = std::find_if(columns.begin(), columns.end(),
                                     [&](const Level2Column& c) { return c.number == row.second; });
    if (row.first != table || column == columns.end()) {
      *reply = kChkBadCatalog;
      *kernel = ERR_INVALID_MOS_PARAMETER;
      return -1;
    }
    if (!b.Add(*column, row)) {
      *reply = b.reply;
      *kernel = b.kernel;
      return -1;
    }
  }
  if (flag < 0) {
    *reply = rep[0];
    *kernel = rep[1];
    return -1;
  }
  // A condition kept as no rows: it is more than the tests rows hold.
  if (rows == 0 && filtered) b.untestable = true;
  return ChkStore(base, d, b, L2D_VIEW_PROGRAM, L2D_VIEW_VALUES, reply, kernel);
}

int32_t Level2RunChecks(int32_t* base, int32_t usr, int32_t d, const uint8_t* row, int32_t reclen) {
  return ChkRun(base, usr, d, L2D_PROGRAM, L2D_VALUE_AREA, row, reclen);
}

int32_t Level2ViewHolds(int32_t* base, int32_t usr, int32_t d, const uint8_t* row, int32_t reclen) {
  const int32_t rc = ChkRun(base, usr, d, L2D_VIEW_PROGRAM, L2D_VIEW_VALUES, row, reclen);
  return rc == kChkViewRefusal ? 1 : rc;
}

bool Level2ViewServed(int32_t* base, int32_t d) {
  const int32_t p = Wd(base, d, L2D_VIEW_PROGRAM);
  return p == 0 || Wd(base, p, 0) != 0;
}
