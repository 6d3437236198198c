// SPDIS4 on its own (a compile arena of local storage, no session): the
// statement kind a checked definition gives back, the refusal of text after
// a routine (-12108 when the caller does not allow it, -18021 when it does
// but the text is no compound statement), the consumed length, and a
// failed compilation's status with the arena left empty.
#include "routines/routine_driver.h"

#include <memory>

#include "routines/tests/parse_support.h"
#include "sql/front/compile_services.h"

namespace {

// The conditions the driver hands the user's diagnostics area.
std::vector<int32_t> g_posted;
void Posted(int32_t, int32_t, int32_t code, int32_t, const char*, int32_t) {
  g_posted.push_back(code);
}

struct Driven {
  int32_t st[rst::kWords] = {};
  int32_t consumed = 0;
  int32_t blocks = 0;
};

Driven Drive(const std::string& text, int32_t mode, int32_t text_may_follow,
             const int32_t* markers = nullptr) {
  RoutinesInstall();
  RoutineInstallResolver([](const RoutineCompile&, int32_t, int32_t) { return 0; });
  const std::string wide = Wide(text);
  CompileArena arena;
  ArenaUseLocalStorage(&arena);
  int32_t control[ctl::kWords] = {};
  control[ctl::MODE] = mode;
  control[ctl::TEXT_MAY_FOLLOW] = text_may_follow;
  Driven d;
  g_posted.clear();
  SqlKernelServices services = SqlKernel();
  services.add_diag = Posted;
  const SqlKernelServices old = SqlInstallKernelServices(&services);
  SPDIS4(d.st, &arena, reinterpret_cast<const uint8_t*>(wide.data()), &d.consumed,
         static_cast<int32_t>(text.size()), markers, control, nullptr, 0);
  SqlInstallKernelServices(&old);
  d.blocks = ArenaBlocksInUse(&arena);
  ArenaRelease(&arena);
  return d;
}

TEST(RoutineDriver, ACheckedDefinitionGivesItsKind) {
  struct Case {
    const char* text;
    int32_t kind;
  } kCases[] = {
      {"CREATE PROCEDURE p (IN a INT) BEGIN SET a = 1; END", 74},
      {"CREATE FUNCTION f (a INT) RETURNS INT RETURN a", 92},
      {"CREATE TRIGGER tr AFTER INSERT ON t BEGIN ATOMIC END", 93},
  };
  for (const Case& c : kCases) {
    const Driven d = Drive(c.text, 1, 0);
    EXPECT_EQ(d.st[rst::STATUS], 0) << c.text;
    EXPECT_EQ(d.st[rst::KIND], c.kind) << c.text;
    EXPECT_EQ(d.consumed, static_cast<int32_t>(std::string(c.text).size())) << c.text;
    EXPECT_EQ(d.blocks, 0) << c.text;
    EXPECT_TRUE(g_posted.empty()) << c.text;
  }
}

TEST(RoutineDriver, TextAfterTheRoutineIsRefused) {
  const std::string routine = "CREATE PROCEDURE p () BEGIN END";
  const std::string text = routine + " SELECT 1";
  Driven d = Drive(text, 1, 0);
  EXPECT_EQ(d.st[rst::STATUS], -1);
  EXPECT_EQ(d.st[rst::KIND], 0);
  EXPECT_EQ(g_posted, std::vector<int32_t>{-12108});
  EXPECT_EQ(d.blocks, 0);
  d = Drive(text, 1, 1);
  EXPECT_EQ(d.st[rst::STATUS], -1) << "a definition is no compound statement";
  EXPECT_EQ(g_posted, std::vector<int32_t>{-18021});
  EXPECT_EQ(d.blocks, 0);
}

TEST(RoutineDriver, AFailedCheckAnswersMinusOne) {
  const Driven d = Drive("CREATE PROCEDURE p () BEGIN RETURN; END", 1, 0);
  EXPECT_EQ(d.st[rst::STATUS], -1);
  EXPECT_EQ(g_posted, std::vector<int32_t>{-12729});
  EXPECT_EQ(d.st[rst::KIND], 0);
  EXPECT_EQ(d.blocks, 0);
}

// The caller's marker list is read as far as its end entry or the block's
// last marker, whichever comes first, and never past it: each list below is
// a block of its own exact size, the end entry its last word. Type 1 is a
// CHAR, which x takes; 10, a DOUBLE PRECISION, it does not (-12748); a
// marker the list gives no type stays untyped (-12756). Each block ends
// in a refused SIGNAL (-12769), so that the check stops before a compile
// would need a session.
TEST(RoutineDriver, TheMarkerListIsReadNoFurtherThanItsEntries) {
  const std::string one = "BEGIN DECLARE x CHAR(10); SET x = ?; SIGNAL SQLSTATE '00000'; END";
  const std::string two =
      "BEGIN DECLARE x CHAR(10); SET x = ?; SET x = ?; SIGNAL SQLSTATE '00000'; END";
  struct Case {
    const std::string* text;
    std::vector<int32_t> list;
    std::vector<int32_t> posted;
  } kCases[] = {
      {&one, {1, 10, 0, -1}, {-12769}},
      {&one, {10, 10, 0, -1}, {-12748, -12769}},
      {&two, {10, 10, 0, -1}, {-12748, -12756, -12769}},
      {&two, {1, 10, 0, 10, 10, 0, -1}, {-12748, -12769}},
      {&two, {10, 10, 0, 10, 10, 0, -1}, {-12748, -12748, -12769}},
      {&one, {1, 10, 0, 10, 10, 0, -1}, {-12769}},
      {&one, {-1}, {-12756, -12769}},
  };
  for (const Case& c : kCases) {
    auto list = std::make_unique<int32_t[]>(c.list.size());
    std::copy(c.list.begin(), c.list.end(), list.get());
    const Driven d = Drive(*c.text, 1, 1, list.get());
    const std::string what = *c.text + " with " + std::to_string(c.list.size() / 3) + " entries";
    EXPECT_EQ(d.st[rst::STATUS], -1) << what;
    EXPECT_EQ(g_posted, c.posted) << what;
    EXPECT_EQ(d.blocks, 0) << what;
  }
}

// A marker's type is the caller's code read through the table from the SQL
// compiler's codes to the routine compiler's: 11 (VARCHAR there, NUMERIC
// here) is a VARCHAR that the CHAR x takes; 31 (NUMERIC there) a NUMERIC
// it does not (-12748); 1 to 4 and 10 are the same in both.
TEST(RoutineDriver, AMarkersTypeIsTheSqlCompilersCodeConverted) {
  const std::string text = "BEGIN DECLARE x CHAR(10); SET x = ?; SIGNAL SQLSTATE '00000'; END";
  struct Case {
    int32_t code;
    std::vector<int32_t> posted;
  } kCases[] = {
      {11, {-12769}},
      {31, {-12748, -12769}},
      {1, {-12769}},
      {10, {-12748, -12769}},
  };
  for (const Case& c : kCases) {
    const int32_t list[] = {c.code, 10, 0, -1};
    const Driven d = Drive(text, 1, 1, list);
    EXPECT_EQ(d.st[rst::STATUS], -1) << c.code;
    EXPECT_EQ(g_posted, c.posted) << c.code;
    EXPECT_EQ(d.blocks, 0) << c.code;
  }
}

}  // namespace
