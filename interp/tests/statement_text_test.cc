// Escape translation of a client's text (the work area and the pool block
// of a long text), the translator's error hook, and the opening of the
// tables of a statement and its linked sub-statements.
#include "interp/statement_text.h"

#include <cstring>
#include <string>
#include <vector>

#include "interp/tests/exec_fixture.h"
#include "kernel/diagnostics_area.h"
#include "kernel/word_storage.h"

namespace interp {
namespace {

// Everything the Translator hook received, kept so tests can check it after DSTranslateStmText
// returns.
struct Seen {
  const uint8_t* work = nullptr;
  int32_t count = 0, capacity = 0, highest = 0;
  std::string copy;
  int32_t answer = 0;
};
// The hook is a free function, so it reaches test state only through this global.
Seen g_seen;

// Records its arguments, copies the first 8 bytes of the work area, writes 'T' at the start
// position, reports `count` as the length and returns the answer the test set.
int32_t Translator(int32_t*, int32_t*, uint8_t* text, int32_t start, int32_t capacity,
                   int32_t* length, const uint8_t* work, int32_t count, int32_t highest) {
  g_seen.work = work;
  g_seen.count = count;
  g_seen.capacity = capacity;
  g_seen.highest = highest;
  g_seen.copy.assign(reinterpret_cast<const char*>(work), 8);
  text[start] = 'T';
  *length = count;
  return g_seen.answer;
}

class TranslateTest : public ExecTest {
 protected:
  void SetUp() override {
    ExecTest::SetUp();
    // Reset per test so nothing seen by an earlier test leaks into the next.
    g_seen = Seen{};
    services_.escape_translate = Translator;
    // Gives the translation a session, whose diagnostics area the first test reads afterwards.
    pb_[kExecUsr] = usr_;
  }
  // True when `p` lies in the pool's bytes from base_, which tells a pool block apart from the
  // call's own work area.
  bool InPool(const uint8_t* p) {
    const auto* b = reinterpret_cast<const uint8_t*>(base_);
    return p >= b && p < b + DSPoolSize(base_, sqlpool::ITEM_BYTES_MOST);
  }
  int32_t Translate(std::vector<uint8_t>& text, int32_t count, int32_t width) {
    int32_t length = 0;
    return DSTranslateStmText(base_, pb_, text.data(), 0, static_cast<int32_t>(text.size()), count,
                              &length, width);
  }
};

// 20000 bytes stay in the call's area; 20001 bytes need a pool block, and that run's failing
// answer checks the block is freed on failure.
TEST_F(TranslateTest, A20000ByteTextUsesTheCallsAreaAndALongerOneAPoolBlockFreedAgain) {
  for (int32_t bytes : {20000, 20001}) {
    std::vector<uint8_t> text(static_cast<size_t>(bytes) + 10, 'x');
    std::memcpy(text.data(), "{fn now}", 8);
    const int64_t allocs = DSPoolSize(base_, sqlpool::ITEM_ALLOCS);
    const int64_t frees = DSPoolSize(base_, sqlpool::ITEM_DEALLOCS);
    // The longer text gets a failing answer so the free is checked on the failure path.
    g_seen.answer = bytes == 20000 ? 0 : -10310;
    EXPECT_EQ(Translate(text, bytes, 1), g_seen.answer);
    EXPECT_EQ(g_seen.copy, "{fn now}");
    EXPECT_EQ(g_seen.highest, 127);
    EXPECT_EQ(text[0], 'T');
    EXPECT_EQ(InPool(g_seen.work), bytes > 20000) << bytes;
    const int64_t taken = DSPoolSize(base_, sqlpool::ITEM_ALLOCS) - allocs;
    const int64_t given = DSPoolSize(base_, sqlpool::ITEM_DEALLOCS) - frees;
    // The long text takes one block and gives it back, also when the
    // translation fails (its record is the one in the session block).
    EXPECT_EQ(taken, bytes > 20000 ? 1 : 0) << bytes;
    EXPECT_EQ(given, taken) << bytes;
  }
  // The failure of the last run is recorded as the native code in the session's next diagnostics
  // record.
  EXPECT_EQ(Wd(base_, usr_, USR_DIA_NEXT + DIAREC_NATIVE), -10310);
}

TEST_F(TranslateTest, WideCharactersAndTextsOutsideTheBuffer) {
  std::vector<uint8_t> text(30, 'y');
  EXPECT_EQ(Translate(text, 10, 3), 0);
  EXPECT_EQ(g_seen.highest, 383);
  // Capacity is counted in characters: 30 bytes of width 3 hold 10.
  EXPECT_EQ(g_seen.capacity, 10);
  // 11 three-byte characters need 33 bytes, past the 30 of the buffer.
  EXPECT_EQ(Translate(text, 11, 3), ERR_INVALID_MOS_PARAMETER);
  EXPECT_EQ(Translate(text, -1, 1), ERR_INVALID_MOS_PARAMETER);
  EXPECT_EQ(Translate(text, 5, 2), ERR_INVALID_MOS_PARAMETER);
  // A start inside a three-byte character: the translation would begin
  // before it.
  int32_t length = 0;
  EXPECT_EQ(DSTranslateStmText(base_, pb_, text.data(), 1, 30, 3, &length, 3),
            ERR_INVALID_MOS_PARAMETER);
  // Start 3 is on a character boundary and 3 + 3 × 3 = 12 bytes fit the 30.
  EXPECT_EQ(DSTranslateStmText(base_, pb_, text.data(), 3, 30, 3, &length, 3), 0);
}

TEST_F(ExecTest, TheErrorHookJoinsItsTwoTextsWithin200Bytes) {
  // The two texts are joined with one 0xFF byte and stored cut to 200 bytes: 199 bytes leave room
  // for the separator only, 200 or more leave none.
  const std::string sep(1, '\xff');
  struct Case {
    std::string first, second, stored;
  } cases[] = {
      {"near", "SELEC", "near" + sep + "SELEC"},
      {std::string(199, 'a'), "bc", std::string(199, 'a') + sep},
      {std::string(200, 'a'), "bc", std::string(200, 'a')},
      {std::string(250, 'a'), "bc", std::string(200, 'a')},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty diagnostics area, so the next record is this case's.
    DSClearDiag(base_, usr_);
    DSEscErrorHook(base_, usr_, 17, -10310, c.first.data(), static_cast<int32_t>(c.first.size()),
                   c.second.data(), static_cast<int32_t>(c.second.size()));
    const int32_t r = Wd(base_, usr_, USR_DIA_NEXT);
    ASSERT_NE(r, 0);
    EXPECT_EQ(Wd(base_, r, DIAREC_NATIVE), -10310);
    EXPECT_EQ(Wd(base_, r, DIAREC_POSITION), 17);
    EXPECT_EQ(Wd(base_, r, DIAREC_SEVERITY), 3);
    const int32_t n = Wd(base_, r, DIAREC_TEXT_LENGTH);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&Wd(base_, r, DIAREC_TEXT)), n), c.stored);
  }
}

// Capture-less lambdas stand in for the services, so they log to this global.
std::vector<int32_t> g_opened;

TEST_F(ExecTest, SubStatementTablesAreOpenedDepthFirstWithoutRecursiveInvocations) {
  g_opened.clear();
  // An open is logged as stm * 10 + mode, a bind as stm alone, so the log shows which was called.
  services_.open_statement_tables = [](int32_t*, int32_t, int32_t stm, int32_t mode) {
    g_opened.push_back(stm * 10 + mode);
    return 0;
  };
  services_.bind_statement = [](int32_t*, int32_t, int32_t stm) {
    g_opened.push_back(stm);
    return stm == -1 ? -16001 : 0;
  };
  const std::string two_calls = std::string(kCallerWords) + R"(field D0 word
field D1 word
field E0 word
callp: csd 3 12 -1 -1 -1 -1 0 0 0
rec: csd 3 19 -1 -1 -1 -1 0 0 1
other: csd 3 21 -1 -1 -1 -1 0 0 0
end
code
 BEG
 END 0
)";
  const int32_t top = Make(two_calls);
  const int32_t child = Make(two_calls);
  const int32_t grandchild = Make("type 77\ncode\n BEG\n END 0\n");
  const int32_t recursive = Make("type 77\ncode\n BEG\n END 0\n");
  const int32_t stranger = Make("type 77\ncode\n BEG\n END 0\n");
  // The stranger is left out of this status setting.
  for (int32_t s : {top, child, grandchild, recursive}) Wd(base_, s, STM_STATUS) = 1;
  Field(top, "C0") = child;
  Field(top, "D0") = recursive;
  Field(top, "E0") = stranger;  // not linked to top
  Field(child, "C0") = grandchild;
  Wd(base_, child, STM_CALLING_STM) = top;
  Wd(base_, grandchild, STM_CALLING_STM) = child;
  Wd(base_, recursive, STM_CALLING_STM) = top;
  pb_[kExecUsr] = usr_;
  pb_[kExecStm] = top;
  EXPECT_EQ(DSOpenSubStmTables(base_, pb_, 4), 0);
  // Top is opened with mode 4, then child and grandchild are bound; neither the statement in D0
  // nor the stranger appears.
  EXPECT_EQ(g_opened, (std::vector<int32_t>{top * 10 + 4, child, grandchild}));
  EXPECT_EQ(pb_[kExecStm], top);
  // A statement already started is not opened again; a failing bind ends
  // the walk with its result.
  g_opened.clear();
  // Status 3 marks top as already started, so it is not opened again.
  Wd(base_, top, STM_STATUS) = 3;
  services_.bind_statement = [](int32_t*, int32_t, int32_t stm) {
    g_opened.push_back(stm);
    return -16001;
  };
  EXPECT_EQ(DSOpenSubStmTables(base_, pb_, 4), -16001);
  // The failing bind of the child ends the walk before the grandchild.
  EXPECT_EQ(g_opened, (std::vector<int32_t>{child}));
  EXPECT_EQ(pb_[kExecStm], top);
}

}  // namespace
}  // namespace interp
