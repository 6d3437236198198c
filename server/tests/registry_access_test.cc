// Numbers of the installation's version key (the failed call named) and the
// user settings (a value of another type is not taken, a write makes the
// key and reads back). PathName's tests are with the database entry's.
#include "server/registry_access.h"

#include <gtest/gtest.h>

#include "server/tests/temp_registry.h"

namespace {

constexpr char kVersionKey[] = "[SOFTWARE\\Zavor\\Zavor SQL\\9.1]\n";

TEST(RegistryAccess, VersionNumbersNameTheFailedCall) {
  TempRegistry registry;
  std::string call;
  uint32_t n = 7;
  EXPECT_FALSE(reg_get_version_dword("", "TCPPort", &n, &call));
  EXPECT_EQ(call, "RegOpenKeyEx");
  registry.Append(std::string(kVersionKey) + "Port=dword:1360\nName=sz:x\n");
  EXPECT_FALSE(reg_get_version_dword("", "Missing", &n, &call));
  EXPECT_EQ(call, "RegQueryValueEx");
  EXPECT_FALSE(reg_get_version_dword("", "Name", &n, &call));
  EXPECT_EQ(call, "");
  EXPECT_EQ(n, 7u);
  ASSERT_TRUE(reg_get_version_dword("", "Port", &n, &call));
  EXPECT_EQ(n, 1360u);
  std::string text;
  EXPECT_FALSE(reg_get_version_string("", "Port", &text));
  EXPECT_EQ(text, "");
  ASSERT_TRUE(reg_get_version_string("", "Name", &text));
  EXPECT_EQ(text, "x");
}

TEST(RegistryAccess, UserSettingsReadBackByType) {
  TempRegistry registry;
  uint32_t n = 3;
  std::string text = "kept";
  EXPECT_FALSE(UserReadDword("HARBOUND", "Wrap", &n));
  ASSERT_TRUE(UserWriteDword("HARBOUND", "Wrap", 1));
  ASSERT_TRUE(UserWriteString("DEMO", "HARBOUND", "LastDatabase"));
  EXPECT_TRUE(UserReadDword("HARBOUND", "Wrap", &n));
  EXPECT_EQ(n, 1u);
  EXPECT_TRUE(UserReadString("HARBOUND", "LastDatabase", &text));
  EXPECT_EQ(text, "DEMO");
  EXPECT_FALSE(UserReadString("HARBOUND", "Wrap", &text));
  EXPECT_FALSE(UserReadDword("HARBOUND", "LastDatabase", &n));
  EXPECT_EQ(n, 1u);
  EXPECT_FALSE(UserWriteString("two\nlines", "HARBOUND", "Note"));
}

}  // namespace
