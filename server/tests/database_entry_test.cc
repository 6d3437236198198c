// A database's registry entry read whole, its start-type and remote tests,
// the machine's list of databases and the SharedMemoryId counter, and the
// installation's folder.
#include "server/database_entry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "server/registry_access.h"
#include "server/tests/temp_registry.h"

namespace {

// The record starts with its defaults; a value whose name is known but whose type or word does not
// fit leaves the default in place, so only well-formed values change the record.
TEST(DatabaseEntry, ARecordTakesItsDefaultsAndTheValuesOfTheRightType) {
  TempRegistry registry;
  registry.Database(
      "DB1",
      "Directory=sz:/srv/db1\nUsers=dword:42\nTCPPort=sz:5000\n"
      "RequestThreads=sz:9\nRequestPriority=sz:highest\nPriorityClass=sz:High\n"
      "BackgroundPriority=sz:Nonsense\nStartupType=sz:DISABLED\nDBCheck=sz:Index Only\n"
      "RmGuid=sz:{00112233-4455-6677-8899-AABBCCDDEEFF}\nDescription=sz:" +
          std::string(300, 'd') + "\n");
  DatabaseRecord r;
  r.name = "DB1";
  ASSERT_TRUE(ReadDatabaseRecord(&r));
  EXPECT_EQ(r.directory, "/srv/db1");
  EXPECT_EQ(r.users, 42);
  EXPECT_EQ(r.tcp_port, "5000");
  EXPECT_EQ(r.request_threads, 3);  // a text where a number belongs is not taken
  EXPECT_EQ(r.request_priority, 5);
  EXPECT_EQ(r.priority_class, 2);
  // "Nonsense" is not a word this field takes, so it keeps 3.
  EXPECT_EQ(r.background_priority, 3);
  EXPECT_EQ(r.startup_type, START_DISABLED);
  EXPECT_EQ(r.dbcheck, 0);
  // The 300-character Description is cut to its first 255 characters.
  EXPECT_EQ(r.description, std::string(255, 'd'));
  // The key holds no value for these two fields, so the record shows these fixed texts.
  EXPECT_EQ(r.local_comm, "<Shared Memory>");
  EXPECT_EQ(r.named_pipe, "<Disabled>");
  ASSERT_TRUE(r.has_rm_guid);
  // The first three groups of the GUID text are stored byte-reversed and the last two in text
  // order: 00112233 becomes 33 22 11 00, while 8899 stays 88 99.
  const uint8_t guid[16] = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                            0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  EXPECT_EQ(std::memcmp(r.rm_guid, guid, 16), 0);

  // An unknown name makes the read return false, yet the record still holds its defaults:
  // autostart and no GUID.
  DatabaseRecord missing;
  missing.name = "NOPE";
  EXPECT_FALSE(ReadDatabaseRecord(&missing));
  EXPECT_EQ(missing.startup_type, START_AUTOSTART);
  EXPECT_FALSE(missing.has_rm_guid);
}

// Lowercase hex without braces parses. The empty text fails, and so does each of these: an
// unclosed brace, a non-hex digit, hyphens out of place, and an underscore as the separator.
TEST(DatabaseEntry, GuidsParseOnlyInTheirForm) {
  uint8_t g[16];
  EXPECT_TRUE(ParseGuid("00112233-4455-6677-8899-aabbccddeeff", g));
  for (const char* bad :
       {"", "{00112233-4455-6677-8899-AABBCCDDEEFF", "00112233-4455-6677-8899-AABBCCDDEEFG",
        "0011223344556677-8899-AABBCCDDEEFF--", "{00112233_4455-6677-8899-AABBCCDDEEFF}"})
    EXPECT_FALSE(ParseGuid(bad, g)) << bad;
}

// "disabled" counts whatever its case. A dword StartupType never counts as disabled. Only a
// Protocol text such as TCP/IP marks a database as remote; an empty text or a dword does not. A
// missing database is neither disabled nor remote.
TEST(DatabaseEntry, StartTypeAndRemoteTests) {
  TempRegistry registry;
  registry.Database("A", "StartupType=sz:disabled\n");
  registry.Database("B", "StartupType=sz:Disabledxxxx\n");
  registry.Database("C", "StartupType=dword:2\nProtocol=sz:TCP/IP\n");
  registry.Database("D", "Protocol=sz:\n");
  registry.Database("E", "StartupType=sz:Autostart\nProtocol=dword:1\n");
  EXPECT_TRUE(IsStartDisabled("A"));
  EXPECT_FALSE(IsStartDisabled("B"));  // its first 10 characters are not "Disabled"
  EXPECT_FALSE(IsStartDisabled("C"));
  EXPECT_FALSE(IsStartDisabled("E"));
  EXPECT_FALSE(IsStartDisabled("MISSING"));
  EXPECT_TRUE(IsRemoteDatabase("C"));
  EXPECT_FALSE(IsRemoteDatabase("D"));
  EXPECT_FALSE(IsRemoteDatabase("E"));
  EXPECT_FALSE(IsRemoteDatabase("MISSING"));
}

// The name matches whatever its case. A remote definition, a key without Directory, an unknown
// name, a 129-character name and the empty name each give -1.
TEST(DatabaseEntry, HomeDirectoriesOfLocalDefinitionsOnly) {
  TempRegistry registry;
  registry.Database("LOCAL", "Directory=sz:/srv/local\n");
  registry.Database("REMOTE", "Directory=sz:/srv/remote\nProtocol=sz:TCP/IP\n");
  registry.Database("NOHOME", "Users=dword:4\n");
  std::string dir;
  EXPECT_EQ(DatabaseHomeDir("LOCAL", &dir), 0);
  EXPECT_EQ(dir, "/srv/local");
  EXPECT_EQ(DatabaseHomeDir("local", &dir), 0);
  for (const std::string& name : {std::string("REMOTE"), std::string("NOHOME"), std::string("X"),
                                  std::string(129, 'L'), std::string()})
    EXPECT_EQ(DatabaseHomeDir(name, &dir), -1) << name;
}

TEST(DatabaseEntry, TheListHoldsEachDatabaseOnceAndNoDeeperKeys) {
  TempRegistry registry;
  registry.Database("ONE", "");
  registry.Append("[SOFTWARE\\Zavor\\Zavor SQL\\9.1]\nPathName=sz:/opt/zavor\n");
  registry.Database("TWO", "");
  registry.Database("TWO\\Sub", "");
  registry.Append(
      "[software\\zavor\\zavor sql\\sqlhosts\\one]\n[SOFTWARE\\Zavor\\Zavor SQL\\SQLHostsX\\Y]\n");
  registry.Database("THREE\\", "");
  EXPECT_EQ(ListDatabases(), (std::vector<std::string>{"ONE", "TWO", "THREE"}));
}

// The value is stored as text, so it reads as 0. Counting on from there writes the number back and
// leaves Directory as it was. For an unknown database, the first call makes its key and gives 1.
TEST(DatabaseEntry, TheSharedMemoryIdCountsOnAndIsKept) {
  TempRegistry registry;
  registry.Database("DB", "Directory=sz:/d\nSharedMemoryId=sz:7\n");
  EXPECT_EQ(ReadSharedMemoryId("DB"), 0);  // not a number value
  EXPECT_EQ(NextSharedMemoryId("DB"), 1);
  EXPECT_EQ(NextSharedMemoryId("DB"), 2);
  EXPECT_EQ(ReadSharedMemoryId("DB"), 2);
  std::string dir;
  EXPECT_EQ(DatabaseHomeDir("DB", &dir), 0);
  EXPECT_EQ(dir, "/d");
  EXPECT_EQ(NextSharedMemoryId("NEW"), 1);  // the key is made
}

// On failure, out names the registry call that failed. A dword value fails with out left empty.
// InstallPath adds the closing slash.
TEST(RegistryAccess, InstallPathEndsInASlashAndFailuresNameTheirCall) {
  TempRegistry registry;
  EXPECT_EQ(InstallPath(), "");
  std::string out;
  EXPECT_FALSE(reg_get_version_string("", "PathName", &out));
  EXPECT_EQ(out, "RegOpenKeyEx");
  registry.Append(
      "[SOFTWARE\\Zavor\\Zavor SQL\\9.1]\nPathName=sz:/opt/zavor\nN=dword:3\n"
      "[SOFTWARE\\Zavor\\Zavor SQL\\9.1\\Sub]\nPathName=sz:/opt/sub/\n");
  EXPECT_EQ(InstallPath(), "/opt/zavor/");
  EXPECT_FALSE(reg_get_version_string("", "Missing", &out));
  EXPECT_EQ(out, "RegQueryValueEx");
  EXPECT_FALSE(reg_get_version_string("", "N", &out));
  EXPECT_EQ(out, "");
  EXPECT_TRUE(reg_get_version_string("Sub", "PathName", &out));
  EXPECT_EQ(out, "/opt/sub/");
}

}  // namespace
