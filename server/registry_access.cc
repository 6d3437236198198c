// Reading the installation's version key; the user settings.
#include "server/registry_access.h"

#include "platform/registry.h"

namespace {

// User settings sit under this root, with the program's sub-key appended straight after the last
// backslash, so "HARBOUND" reads from SOFTWARE\Zavor\Zavor SQL\HARBOUND.
constexpr char kUserKey[] = "SOFTWARE\\Zavor\\Zavor SQL\\";

// The version key's value, or the failed call's name in *failed_call.
bool VersionValue(const std::string& subkey, const std::string& name, RegistryValue* value,
                  std::string* failed_call) {
  // An empty sub-key reads the version key itself; any other sub-key is joined below it by
  // registry_subkey.
  const std::string key =
      subkey.empty() ? std::string(REG_VERSION_KEY) : registry_subkey(REG_VERSION_KEY, subkey);
  if (!registry_key_exists(key)) {
    *failed_call = "RegOpenKeyEx";
    return false;
  }
  *value = registry_read_value(key, name);
  if (value->type == RegistryValue::kMissing) {
    *failed_call = "RegQueryValueEx";
    return false;
  }
  // Success leaves *failed_call empty, so a reader that then finds a value of the wrong type
  // returns false with no call named.
  failed_call->clear();
  return true;
}

bool UserWrite(const std::string& subkey, const std::string& name, const RegistryValue& value) {
  std::string error;
  // The registry's error text is dropped, so callers learn only whether the write took.
  return registry_set_value(kUserKey + subkey, name, value, &error);
}

}  // namespace

bool reg_get_version_string(const std::string& subkey, const std::string& name, std::string* out) {
  RegistryValue v;
  // Here *out first holds the failed call's name, and holds the string itself only on success.
  if (!VersionValue(subkey, name, &v, out)) return false;
  if (v.type != RegistryValue::kString) return false;
  *out = v.text;
  return true;
}

bool reg_get_version_dword(const std::string& subkey, const std::string& name, uint32_t* result,
                           std::string* failed_call) {
  RegistryValue v;
  if (!VersionValue(subkey, name, &v, failed_call)) return false;
  if (v.type != RegistryValue::kDword) return false;
  *result = v.dword;
  return true;
}

std::string InstallPath() {
  std::string path;
  if (!reg_get_version_string("", "PathName", &path)) return std::string();
  // The slash lets callers append a file name directly, so "/opt/zavor" becomes "/opt/zavor/". An
  // empty PathName stays empty, so an empty answer still means there is none.
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

bool UserReadDword(const std::string& subkey, const std::string& name, uint32_t* result) {
  // User reads skip VersionValue: any value that is not a number, a missing one included, gives a
  // plain false with no call named.
  const RegistryValue v = registry_read_value(kUserKey + subkey, name);
  if (v.type != RegistryValue::kDword) return false;
  *result = v.dword;
  return true;
}

bool UserWriteDword(const std::string& subkey, const std::string& name, uint32_t value) {
  RegistryValue v;
  v.type = RegistryValue::kDword;
  v.dword = value;
  return UserWrite(subkey, name, v);
}

bool UserReadString(const std::string& subkey, const std::string& name, std::string* result) {
  const RegistryValue v = registry_read_value(kUserKey + subkey, name);
  if (v.type != RegistryValue::kString) return false;
  *result = v.text;
  return true;
}

bool UserWriteString(const std::string& text, const std::string& subkey, const std::string& name) {
  RegistryValue v;
  v.type = RegistryValue::kString;
  v.text = text;
  return UserWrite(subkey, name, v);
}
