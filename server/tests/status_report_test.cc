// Status pairs into log entries, the time text of dump names, the dump
// image writer and the dump reserve, the fatal signal's line, the user and
// program helpers of the shell.
#include "server/status_report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/host_services.h"
#include "platform/os_status.h"
#include "server/server_abort.h"
#include "server/shell_helpers.h"
#include "server/tests/temp_registry.h"

namespace {

// Collects the lines of every entry written.
class Capture : public HostServices {
 public:
  // Installs itself as the host services and keeps the ones it replaced, so each entry written
  // during the test lands in `lines` until the capture is destroyed.
  Capture() { previous_ = InstallHostServices(this); }
  // Puts back the services that were installed before, so captures can nest and later tests write
  // where they did before.
  ~Capture() override { InstallHostServices(previous_); }
  void write_output(StatusPair* status, int, const char* area, int count) override {
    if (status) set_success(status);
    // `area` holds `count` NUL-terminated texts laid end to end; a negative count reads as many
    // texts as its magnitude, so -3 reads three.
    const int texts = count < 0 ? -count : count;
    for (int i = 0; i < texts; ++i) {
      lines.emplace_back(area);
      // Steps past the text and its terminating NUL to the start of the next text.
      area += std::strlen(area) + 1;
    }
  }
  std::vector<std::string> lines;

 private:
  HostServices* previous_;
};

// Entry lines arrive padded with trailing blanks, so they are trimmed before comparing.
std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST(StatusReport, ACommunicationCodeAndAnOsStatusMakeTwoTexts) {
  Capture out;
  const int32_t os = make_os_status(OS_CLASS_WINDOWS, win_call::CreateFileMapping, ENOMEM);
  // Level 3 gives an <Error> line, then the communication code's own text, then the text of the OS
  // status, three lines in all.
  ServerLogStatus({-21101, os}, 3, 0, "", "DB");
  ASSERT_EQ(out.lines.size(), 3u);
  EXPECT_NE(out.lines[0].find("<Error>"), std::string::npos);
  EXPECT_EQ(Trim(out.lines[1]), "Error mapping ZCS (ZAVOR Control Storage)");
  EXPECT_EQ(Trim(out.lines[2]), Trim(os_status_string(os)));
}

TEST(StatusReport, OtherCodesAreZavorErrorCodesAndChannelsAreNamed) {
  Capture out;
  // Level 2 gives a <Warning> line, a line naming the channel ahead of the caller's text, and a
  // code-number line for -18001, four lines in all.
  ReportChannelError("a text", {-18001, -1}, 2, 7, "", "DB");
  ASSERT_EQ(out.lines.size(), 4u);
  EXPECT_NE(out.lines[0].find("<Warning>"), std::string::npos);
  EXPECT_EQ(Trim(out.lines[1]), "Error detected in channel 7");
  EXPECT_EQ(Trim(out.lines[2]), "a text");
  EXPECT_EQ(Trim(out.lines[3]), "ZAVOR error code -18001");
  out.lines.clear();
  LogCode(-21104, 3, 0, "", "DEMO");
  ASSERT_EQ(out.lines.size(), 2u);
  EXPECT_EQ(Trim(out.lines[1]), "Server for database DEMO is already started");
  out.lines.clear();
  LogCode(-21001, 3, 0, "1360", "DEMO");  // the parameter text fills the service
  EXPECT_EQ(Trim(out.lines[1]), "Already listening on service 1360");
}

TEST(StatusReport, TimeDigitsWithSeparatorsAndCentury) {
  // Only the first twelve digits are used: 2026 12 11 07 05 becomes "2026-12-11 07:05", and the
  // trailing "0123" is dropped.
  const char digits[] = "2026121107050123";
  EXPECT_EQ(FormatTimeDigits(digits, "- :", true), "2026-12-11 07:05");
  // Without the century, the year's first two digits are dropped: "26-12-11 07:05".
  EXPECT_EQ(FormatTimeDigits(digits, "- :", false), "26-12-11 07:05");
  const char none[3] = {'\0', '\0', '\0'};
  // With no separators, the twelve digits stay joined as they stand.
  EXPECT_EQ(FormatTimeDigits(digits, none, true), "202612110705");
}

TEST(StatusReport, DumpImagesAreWrittenWholeOrReportTheirCall) {
  char tmpl[] = "/tmp/hb_dump_XXXXXX";
  const std::filesystem::path dir = mkdtemp(tmpl);
  const int32_t words[3] = {1, -2, 0x01020304};
  const char header[] = "HEAD";
  // The file holds the 4 header bytes and then the 3 words, 16 bytes in all.
  EXPECT_EQ(DumpWriteImage((dir / "a.mdmp").string(), words, 3, header, 4).rc, 0);
  std::ifstream in(dir / "a.mdmp", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(bytes.size(), 16u);
  EXPECT_EQ(bytes.substr(0, 4), "HEAD");
  EXPECT_EQ(std::memcmp(bytes.data() + 4, words, 12), 0);
  struct stat st {};
  ASSERT_EQ(stat((dir / "a.mdmp").c_str(), &st), 0);
  // The image is readable and writable by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Writing into a folder that does not exist fails with -21200, and only the upper 16 bits of its
  // OS status are compared.
  const StatusPair failed = DumpWriteImage((dir / "no" / "b").string(), words, 3, nullptr, 0);
  EXPECT_EQ(failed.rc, -21200);
  EXPECT_EQ(static_cast<uint32_t>(failed.os_status) >> 16, 0x500Cu);
  EXPECT_EQ(DumpMakeDirectory((dir / "sub").string()).rc, 0);
  // Making a folder that already exists fails with -21121 instead of succeeding.
  const StatusPair again = DumpMakeDirectory((dir / "sub").string());
  EXPECT_EQ(again.rc, -21121);
  EXPECT_EQ(static_cast<uint32_t>(again.os_status) >> 16, 0x6037u);
  EXPECT_EQ(DumpDirStub().rc, 0);
  std::filesystem::remove_all(dir);
}

TEST(StatusReport, TheDumpReserveIsTakenAndGivenBack) {
  int32_t size = 0;
  void* p = AllocDumpReserve(&size);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(size, 50000);
  FreeDumpReserve(p);
  // Freeing a null reserve is accepted.
  FreeDumpReserve(nullptr);
  char text[4] = "x";
  int32_t length = 4, status = 9;
  // The source is emptied: both length and status end at zero.
  DumpEmptySource(text, &length, &status);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(status, 0);
}

TEST(AbortLine, AddressesPrintWithAllTheirDigits) {
  char line[200];
  // A write fault says "written"; the 64-bit address keeps all twelve hex digits, and shorter
  // addresses are padded to eight.
  FatalSignalLine(line, sizeof line, SIGSEGV, 0x7F0012345678ull, 0x10, true);
  EXPECT_STREQ(line,
               "The instruction at 0x7F0012345678 referenced memory at 0x00000010. The memory "
               "could not be written.");
  FatalSignalLine(line, sizeof line, SIGSEGV, 0x401000, 0, false);
  EXPECT_STREQ(line,
               "The instruction at 0x00401000 referenced memory at 0x00000000. The memory could "
               "not be read.");
  // SIGBUS is reported as an exception carrying its signal number, 7 here, and the full 16-digit
  // location.
  FatalSignalLine(line, sizeof line, SIGBUS, 0xFFFFFFFFFFFFFFFFull, 0, false);
  EXPECT_STREQ(line,
               "The exception 0x00000007 occurred in the database server at location "
               "0xFFFFFFFFFFFFFFFF.");
  FatalSignalLine(line, 20, SIGBUS, 0, 0, false);
  EXPECT_EQ(std::strlen(line), 19u);  // cut to the room given
}

TEST(ShellHelpers, UserNamesAreUpperCaseBlankPaddedAndCut) {
  char out[128];
  // 130 letters are cut to 128 upper-case ones, and the result 1 reports the cut.
  EXPECT_EQ(UserNameOf(std::string(130, 'a'), out), 1);
  EXPECT_EQ(std::string(out, 128), std::string(128, 'A'));
  EXPECT_EQ(UserNameOf("Joe", out), 0);
  // A shorter name is upper-cased, padded with blanks to 128 characters, and returns 0.
  EXPECT_EQ(std::string(out, 128), "JOE" + std::string(125, ' '));
  EXPECT_EQ(UserName(out), 0);
  EXPECT_NE(out[0], ' ');
  EXPECT_FALSE(ComputerName().empty());
}

TEST(ShellHelpers, AProgramStartsInASessionOfItsOwnWithItsArgumentsAndEnvironment) {
  TempRegistry registry;
  const std::filesystem::path out = registry.dir() / "out";
  // Set in this process, so the child shows it inherits the environment as well as the variable it
  // is given.
  setenv("HB_TEST_KEPT", "kept", 1);
  const pid_t pid = StartProgram(
      "/bin/sh",
      {"-c",
       "echo \"$1 $HB_TEST_MARK $HB_TEST_KEPT $(cut -d\" \" -f6 /proc/$$/stat)\" > " + out.string(),
       "sh", "arg"},
      {"HB_TEST_MARK=marked"});
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  unsetenv("HB_TEST_KEPT");
  std::ifstream in(out);
  std::string arg, mark, kept;
  pid_t sid = 0;
  in >> arg >> mark >> kept >> sid;
  EXPECT_EQ(arg, "arg");
  EXPECT_EQ(mark, "marked");
  EXPECT_EQ(kept, "kept");
  EXPECT_EQ(sid, pid);  // a session of its own
  // A program that cannot be started returns -1.
  EXPECT_EQ(StartProgram("/no/such/program", {}), -1);
  EXPECT_EQ(ProgramFolder().back(), '/');
}

}  // namespace
