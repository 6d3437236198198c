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
  RoutineInstallDomainDescriber(ModelDomain);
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
// a block of its own exact size, the end entry its last word. Type 4 is a
// CHAR, which x takes; 10, a DATE, it does not (-12748); a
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
      {&one, {4, 10, 0, -1}, {-12769}},
      {&one, {10, 10, 0, -1}, {-12748, -12769}},
      {&two, {10, 10, 0, -1}, {-12748, -12756, -12769}},
      {&two, {4, 10, 0, 10, 10, 0, -1}, {-12748, -12769}},
      {&two, {10, 10, 0, 10, 10, 0, -1}, {-12748, -12748, -12769}},
      {&one, {4, 10, 0, 10, 10, 0, -1}, {-12769}},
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

// A marker's type is the caller's SQL type code, read as the client code
// a column of that code is described with, then through the table from
// client codes to the routine compiler's: 8 (VARCHAR) and 4 (CHAR) are
// strings the CHAR x takes and the DEC n does not; 3 (DEC), 1 (INT) the
// other way round; 11 (TIME, a VARCHAR among client codes) and 10 (DATE)
// neither. 33 (NCLOB) has no type of the routine compiler's (its client
// code 41 gives 0), so no assignment of it is refused at the check.
TEST(RoutineDriver, AMarkersTypeIsTheSqlCompilersCodeConverted) {
  const std::string to_char = "BEGIN DECLARE x CHAR(10); SET x = ?; SIGNAL SQLSTATE '00000'; END";
  const std::string to_dec = "BEGIN DECLARE n DEC(10,2); SET n = ?; SIGNAL SQLSTATE '00000'; END";
  const std::vector<int32_t> ok{-12769}, refused{-12748, -12769};
  struct Case {
    int32_t code, length, scale;
    std::vector<int32_t> into_char, into_dec;
  } kCases[] = {
      {8, 10, 0, ok, refused},       {4, 10, 0, ok, refused},      {3, 10, 2, refused, ok},
      {1, 10, 0, refused, ok},       {11, 0, 0, refused, refused}, {10, 0, 0, refused, refused},
      {35, 10, 0, ok, refused},     {33, 10, 0, ok, ok},
  };
  for (const Case& c : kCases) {
    const int32_t list[] = {c.code, c.length, c.scale, -1};
    for (const auto& [text, posted] :
         {std::pair{&to_char, c.into_char}, std::pair{&to_dec, c.into_dec}}) {
      const Driven d = Drive(*text, 1, 1, list);
      EXPECT_EQ(d.st[rst::STATUS], -1) << c.code << " " << *text;
      EXPECT_EQ(g_posted, posted) << c.code << " " << *text;
      EXPECT_EQ(d.blocks, 0) << c.code;
    }
  }
}

}  // namespace
