// Reading the installation's version key.
#include "server/registry_access.h"

#include "platform/registry.h"

bool reg_get_version_string(const std::string& subkey, const std::string& name, std::string* out) {
  const std::string key =
      subkey.empty() ? std::string(REG_VERSION_KEY) : std::string(REG_VERSION_KEY) + "\\" + subkey;
  if (!registry_key_exists(key)) {
    *out = "RegOpenKeyEx";
    return false;
  }
  const RegistryValue v = registry_read_value(key, name);
  if (v.type == RegistryValue::kMissing) {
    *out = "RegQueryValueEx";
    return false;
  }
  if (v.type != RegistryValue::kString) {
    out->clear();
    return false;
  }
  *out = v.text;
  return true;
}

std::string InstallPath() {
  std::string path;
  if (!reg_get_version_string("", "PathName", &path)) return std::string();
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}
