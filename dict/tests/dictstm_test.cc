// hb_dictstm on statements that break a rule: each fails the build with the
// file and line of the statement, its name and the rule, exit status 1 and
// nothing written; the real statement files compile.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "test_paths.h"

namespace {

namespace fs = std::filesystem;

// Fixture giving each test its own scratch directory, named from the process id and the test name,
// so parallel runs and sibling tests never share files; Run and RunFiles drive the compiler
// binary, and Written tells whether it produced its generated source.
class DictstmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("dictstm_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The directory is emptied first so output left by an earlier crashed run cannot make Written
    // true; out is created because the compiler is pointed at it.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "out");
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Runs the compiler on the statement files; its exit status, stderr in *err.
  int Run(const std::vector<std::string>& texts, std::string* err) {
    std::string files;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      // Each text gets its own file s0.dst, s1.dst and so on, in the order given, so in a two-text
      // case the second statement sits in a later file than the first.
      const fs::path f = dir_ / ("s" + std::to_string(i) + ".dst");
      // The temporary stream is closed at the end of this statement, so the file is complete
      // before the compiler reads it.
      std::ofstream(f) << texts[i];
      files += " " + f.string();
    }
    return RunFiles(files, err);
  }
  int RunFiles(const std::string& files, std::string* err) {
    // One shell command: compiler, catalog definition, output directory, the space-led file list,
    // and stderr redirected to err.txt so the messages can be searched after the run.
    const std::string cmd = std::string(HB_DICTSTM) + " --catalog " + HB_CATALOG_DIR +
                            "/catalog.def --out " + (dir_ / "out").string() + files + " 2>" +
                            (dir_ / "err.txt").string();
    const int status = std::system(cmd.c_str());
    std::ifstream in(dir_ / "err.txt");
    std::stringstream s;
    s << in.rdbuf();
    *err = s.str();
    // A child ended by a signal maps to -1, which neither the expected 0 nor the expected 1
    // accepts.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Success is judged by this single generated file; the failing cases expect it absent, which
  // relies on the fresh output directory from SetUp.
  bool Written() const { return fs::exists(dir_ / "out" / "stmt_images_gen.cc"); }
  fs::path dir_;
};

constexpr const char* kInsIdent = R"(statement DDInsIdent slot 44
  table I 14
  field NAMELEN int
  in I.IDENT_NAME NAMELEN I.IDENT_ID I.IDENT_TYPE I.PASSWORD I.INT_176
code
  insert I else present
  end 0
present: end 2
end
)";

// Replaces only the first occurrence; a pattern that is not found records a failure and returns
// the text unchanged, so a stale pattern shows up instead of quietly testing the unbroken
// statement.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
  const std::size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? s : s.replace(at, from.size(), to);
}

TEST_F(DictstmTest, TheStatementFilesCompile) {
  std::string files, err;
  // Every .dst file of the statement directory is compiled in a single run, in directory order.
  for (const auto& e : fs::directory_iterator(HB_STMTS_DIR))
    if (e.path().extension() == ".dst") files += " " + e.path().string();
  EXPECT_EQ(RunFiles(files, &err), 0) << err;
  EXPECT_TRUE(Written());
  // A zasm listing is written per statement, named after it.
  EXPECT_TRUE(fs::exists(dir_ / "out" / "zasm" / "DDInsIdent.zasm"));
  std::string good;
  // kInsIdent alone must compile, so each failing case below fails because of its one edit.
  EXPECT_EQ(Run({kInsIdent}, &good), 0) << good;
}

// An END value may name its error as error_numbers.def does: the program
// ends with the error's number.
TEST_F(DictstmTest, AnEndNamesItsError) {
  std::string err;
  // CATALOG_ROW_MISSING takes the place of the numeric 2; the listing must then hold END -19007.
  ASSERT_EQ(Run({Replace(kInsIdent, "present: end 2", "present: end CATALOG_ROW_MISSING")}, &err),
            0)
      << err;
  std::ifstream in(dir_ / "out" / "zasm" / "DDInsIdent.zasm");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("END -19007"), std::string::npos) << text.str();
}

TEST_F(DictstmTest, EachBrokenRuleFailsNamingStatementAndRule) {
  struct Case {
    std::vector<std::string> files;
    std::string message;
  } cases[] = {
      {{Replace(kInsIdent, "slot 44", "slot 45")}, "DDInsIdent: slot 44 is its slot"},
      {{Replace(kInsIdent, " I.INT_176\n", "\n")}, "DDInsIdent: at least 6 parameters"},
      {{Replace(kInsIdent, "code\n", "  out I.IDENT_ID\ncode\n")}, "DDInsIdent: no result columns"},
      {{Replace(kInsIdent, "present: end 2", "present: end 3")}, "END 3 is not among 0, 2, -19007"},
      {{Replace(kInsIdent, "present: end 2", "present: end NO_SUCH_ERROR")},
       "end N or end ERROR_NAME"},
      {{Replace(kInsIdent, "  insert I else present\n", "  get I else present\n")},
       "DDInsIdent: tables and what is done to them: 14:i"},
      {{Replace(kInsIdent, "  insert I else present\n",
                "  insert I else present\n  insert I else present\n")},
       "DDInsIdent: record program: insert 14 (the program does INS 14 INS 14)"},
      {{Replace(kInsIdent, "  end 0\n", "  back\n  end 0\n")}, "record program: insert 14"},
      {{kInsIdent, Replace(Replace(kInsIdent, "DDInsIdent", "DDInsSchema"), "slot 44", "slot 44")},
       "DDInsSchema: slot 44 is DDInsIdent's"},
      {{Replace(kInsIdent, "DDInsIdent", "DDNoSuchThing")},
       "DDNoSuchThing: a private statement without a rule"},
      {{Replace(Replace(kInsIdent, "  end 0\n", ""), "present: end 2", "present: goto present")},
       "DDInsIdent: the program has no END"},
      {{Replace(kInsIdent, "I.PASSWORD", "I.NO_SUCH")}, "block 'I' has no column NO_SUCH"},
      {{Replace(kInsIdent, "table I 14", "table I 2")}, "system table 2 is not in the catalog"},
      {{Replace(kInsIdent, "insert I else present", "insert I else nowhere")},
       "unknown label 'nowhere'"},
      {{Replace(kInsIdent, "code\n",
                "  field A byte 8000\n  field B byte 8000\n  field C byte 8000\n"
                "  field D byte 8000\n  field E byte 8000\n  field F byte 8000\n  in F\ncode\n")},
       "does not fit 16 bits"},
      {{Replace(kInsIdent, "  insert I else present\n",
                "  start I\n  scan I else present\n  start I\n  scan I else present\n"
                "  insert I else present\n")},
       "block 'I' is scanned twice"},
      {{kInsIdent + std::string("statement DDInsSchema slot 47 as DDNoSuch\n")},
       "no private statement DDNoSuch above"},
      {{kInsIdent + std::string("statement DDInsSchema slot 47 as DDInsIdent\n")},
       "DDInsSchema: tables and what is done to them: 13:i"},
  };
  // Every case must exit 1, name its rule in stderr, carry a file location in the ".dst:" form and
  // leave no generated file behind.
  for (const Case& c : cases) {
    std::string err;
    const int rc = Run(c.files, &err);
    EXPECT_EQ(rc, 1) << c.message;
    // Only a substring is matched, so the message may carry more text around it.
    EXPECT_NE(err.find(c.message), std::string::npos) << c.message << "\ngot: " << err;
    EXPECT_NE(err.find(".dst:"), std::string::npos) << err;
    EXPECT_FALSE(Written()) << c.message;
  }
}

}  // namespace
