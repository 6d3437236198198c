// Program levels through a logged-in session: a program ident's level
// entered by its name and password (99, 45), left with its statements
// closed or kept detached for a later entry (51), the session's state
// (50) naming the current level, and the refusals: another password (90,
// nothing entered), a level entered twice, leaving the session's own level,
// a change inside a transaction, and name areas outside the request.
#include <gtest/gtest.h>

#include <string>

#include "client/message.h"
#include "client/statement.h"
#include "server/testing/user_rows.h"

namespace {

using client::Message;

constexpr char kProgram[] = "LVL_PROGRAM";
constexpr char kPassword[] = "lvlpw";

class ProgramLevelsTest : public client_test::AdminClientTest {
 protected:
  void SetUp() override {
    AdminClientTest::SetUp();
    if (HasFatalFailure()) return;
    static bool made = false;
    if (!made) {
      const client::SqlOutcome o =
          Run(std::string("CREATE IDENT ") + kProgram + " AS PROGRAM IDENTIFIED '" + kPassword +
              "'");
      ASSERT_EQ(o.status, 0) << client::FormatError(o);
      ASSERT_EQ(session().Commit(), 0);
      made = true;
    }
  }
  // Code 99: the answer (word 3), the level in *level.
  int32_t Enter(const std::string& name, const std::string& password, int32_t reuse,
                int32_t* level = nullptr, int32_t words = 44) {
    Message m(99, words);
    m.SetWord(3, reuse);
    m.SetWord(4, session().usr());
    m.SetWord(6, static_cast<int32_t>(name.size()));
    m.SetWord(7, static_cast<int32_t>(password.size()));
    if (words >= 39) m.SetText(8, name);
    if (words >= 44) m.SetText(40, password);
    EXPECT_EQ(session().Exchange(&m), 0);
    if (level != nullptr) *level = m.Word(5);
    return m.Word(3);
  }
  int32_t Leave(int32_t keep) {
    Message m(51, 5);
    m.SetWord(3, keep);
    m.SetWord(4, session().usr());
    EXPECT_EQ(session().Exchange(&m), 0);
    return m.Word(3);
  }
  // The current level's name as code 50 answers it (blanks: the own).
  std::string LevelName() {
    Message m(50, 17);
    m.SetWord(4, session().usr());
    EXPECT_EQ(session().Exchange(&m), 0);
    return m.Text(12, 18);
  }
  int32_t Check(int32_t stm) {
    Message m(49, 8);
    m.SetWord(4, session().usr());
    m.SetWord(5, stm);
    m.SetWord(8, 3);
    EXPECT_EQ(session().Exchange(&m), 0);
    return m.Word(3);
  }
  static std::string Padded(const std::string& s) { return s + std::string(18 - s.size(), ' '); }
};

TEST_F(ProgramLevelsTest, ALevelIsEnteredLeftKeptAndAttachedAgain) {
  const std::string blanks(18, ' ');
  int32_t level = -1;
  // Another password: nothing entered.
  EXPECT_EQ(Enter(kProgram, "wrong", 0, &level), 90);
  EXPECT_EQ(level, 0);
  EXPECT_EQ(Enter("NO_SUCH_IDENT", kPassword, 0), 90);
  EXPECT_EQ(LevelName(), blanks);
  EXPECT_EQ(Leave(0), -14023);

  // Entered by a lower-case name; twice is refused.
  ASSERT_EQ(Enter("lvl_program", kPassword, 0, &level), 0);
  ASSERT_NE(level, 0);
  EXPECT_EQ(LevelName(), Padded(kProgram));
  EXPECT_EQ(Enter(kProgram, kPassword, 1), -14022);

  // A statement of the level: kept with the detached level, usable again
  // once it is attached.
  client::Statement st(&session());
  ASSERT_EQ(st.Prepare("SELECT 1 FROM SYSTEM.IDENTS"), 0);
  ASSERT_EQ(Check(st.handle()), 0);
  ASSERT_EQ(session().Begin(), 0);
  EXPECT_EQ(Leave(1), -14021);
  EXPECT_EQ(Enter(kProgram, kPassword, 1), -14021);
  ASSERT_EQ(session().Commit(), 0);
  ASSERT_EQ(Leave(1), 0);
  EXPECT_EQ(LevelName(), blanks);
  EXPECT_EQ(Check(st.handle()), -19039);
  // Detached: entering it without the reuse flag is refused.
  EXPECT_EQ(Enter(kProgram, kPassword, 0), -14022);
  int32_t again = 0;
  ASSERT_EQ(Enter(kProgram, kPassword, 1, &again), 91);
  EXPECT_EQ(again, level);
  EXPECT_EQ(LevelName(), Padded(kProgram));
  EXPECT_EQ(Check(st.handle()), 0);

  // Left for good: its statements are closed.
  ASSERT_EQ(Leave(0), 0);
  EXPECT_EQ(Check(st.handle()), -19039);
  EXPECT_EQ(LevelName(), blanks);
  EXPECT_EQ(Leave(0), -14023);
  // Entered afresh after that.
  ASSERT_EQ(Enter(kProgram, kPassword, 1), 0);
  ASSERT_EQ(Leave(0), 0);
}

// The record interface's user names (16): the session's name, and the
// level's with answer 1 while the level is another ident's.
TEST_F(ProgramLevelsTest, TheRecordInterfacesUserNamesTellTheLevel) {
  auto names = [&] {
    Message m(16, 14);
    m.SetWord(14, session().usr());
    EXPECT_EQ(session().Exchange(&m), 0);
    return m;
  };
  const Message own = names();
  EXPECT_EQ(own.Word(3), 0);
  EXPECT_EQ(own.Text(4, 18), Padded(kStartedAdmin));
  EXPECT_EQ(own.Text(9, 18), std::string(18, ' '));
  ASSERT_EQ(Enter(kProgram, kPassword, 0), 0);
  const Message other = names();
  EXPECT_EQ(other.Word(3), 1);
  EXPECT_EQ(other.Text(4, 18), Padded(kStartedAdmin));
  EXPECT_EQ(other.Text(9, 18), Padded(kProgram));
  ASSERT_EQ(Leave(0), 0);
  EXPECT_EQ(names().Word(3), 0);
}

TEST_F(ProgramLevelsTest, TheTwoNameRequestEntersAndNameAreasMustLieInTheRequest) {
  Message m(45, 14);
  m.SetWord(4, session().usr());
  m.SetText(5, Padded(kProgram));
  m.SetText(10, Padded(kPassword));
  ASSERT_EQ(session().Exchange(&m), 0);
  ASSERT_EQ(m.Word(3), 0);
  EXPECT_EQ(LevelName(), Padded(kProgram));
  ASSERT_EQ(Leave(0), 0);
  Message wrong(45, 14);
  wrong.SetWord(4, session().usr());
  wrong.SetText(5, Padded(kProgram));
  wrong.SetText(10, Padded("other"));
  ASSERT_EQ(session().Exchange(&wrong), 0);
  EXPECT_EQ(wrong.Word(3), 90);

  struct Case {
    int32_t name_length, password_length, words;
  };
  for (const Case c : {Case{0, 5, 44}, Case{129, 5, 44}, Case{11, 19, 44}, Case{11, -1, 44},
                       Case{11, 5, 40}, Case{100, 0, 20}}) {
    SCOPED_TRACE(testing::Message() << c.name_length << " " << c.password_length << " "
                                    << c.words);
    Message bad(99, c.words);
    bad.SetWord(4, session().usr());
    bad.SetWord(6, c.name_length);
    bad.SetWord(7, c.password_length);
    bad.SetText(8, kProgram);
    ASSERT_EQ(session().Exchange(&bad), 0);
    EXPECT_EQ(bad.Word(3), -16183);
  }
  EXPECT_EQ(LevelName(), std::string(18, ' '));
}

// Levels of two program idents entered one over the other, one detached
// and attached again over the other: each leave makes the level below
// current (its name in 50 and 16, its statements usable), a detached
// level's statements wait, and the session's own level comes back last.
TEST_F(ProgramLevelsTest, GfNestedLevelsComeBackInTheOrderTheyStand) {
  static bool made = false;
  if (!made) {
    const client::SqlOutcome o =
        Run("CREATE IDENT GF_LVL_SECOND AS PROGRAM IDENTIFIED 'gfpw'");
    ASSERT_EQ(o.status, 0) << client::FormatError(o);
    ASSERT_EQ(session().Commit(), 0);
    made = true;
  }
  const std::string blanks(18, ' ');
  int32_t first = 0, second = 0, again = 0;
  ASSERT_EQ(Enter(kProgram, kPassword, 0, &first), 0);
  client::Statement of_first(&session());
  ASSERT_EQ(of_first.Prepare("SELECT 1 FROM SYSTEM.IDENTS"), 0);
  ASSERT_EQ(Enter("GF_LVL_SECOND", "gfpw", 0, &second), 0);
  EXPECT_NE(second, first);
  EXPECT_EQ(LevelName(), Padded("GF_LVL_SECOND"));
  // The first level's statement is the session's while the second stands
  // over it.
  EXPECT_EQ(Check(of_first.handle()), 0);
  ASSERT_EQ(Leave(0), 0);
  EXPECT_EQ(LevelName(), Padded(kProgram));
  EXPECT_EQ(Check(of_first.handle()), 0);
  // The first detached, the second entered afresh, the first attached over
  // it: leaving the first comes back to the second, then to the own.
  ASSERT_EQ(Leave(1), 0);
  EXPECT_EQ(LevelName(), blanks);
  EXPECT_EQ(Check(of_first.handle()), -19039);
  ASSERT_EQ(Enter("GF_LVL_SECOND", "gfpw", 0, &second), 0);
  ASSERT_EQ(Enter(kProgram, kPassword, 1, &again), 91);
  EXPECT_EQ(again, first);
  EXPECT_EQ(LevelName(), Padded(kProgram));
  EXPECT_EQ(Check(of_first.handle()), 0);
  ASSERT_EQ(Leave(0), 0);
  EXPECT_EQ(Check(of_first.handle()), -19039);
  EXPECT_EQ(LevelName(), Padded("GF_LVL_SECOND"));
  ASSERT_EQ(Leave(0), 0);
  EXPECT_EQ(LevelName(), blanks);
  EXPECT_EQ(Leave(0), -14023);
  EXPECT_EQ(Leave(1), -14023);
  // SQL still runs under the own level.
  client::Statement own(&session());
  EXPECT_EQ(own.Prepare("SELECT 1 FROM SYSTEM.IDENTS"), 0);
}

}  // namespace
