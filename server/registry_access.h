// The installation's registry values as the server and tolvek read them:
// strings and numbers of the version key "SOFTWARE\Zavor\Zavor SQL\9.1" (or
// a sub-key below it) and the installation's folder, PathName. A headless
// process has no window to show a registry failure in: the readers answer
// false and name the failed call, and the caller logs what it needs.
#pragma once

#include <cstdint>
#include <string>

// A string value of the version key. False when the key or value is missing
// (*out is then the failed call's name, "RegOpenKeyEx" or
// "RegQueryValueEx") or of another type (*out empty).
bool reg_get_version_string(const std::string& subkey, const std::string& name, std::string* out);

// The installation's folder: PathName with a "/" at its end; empty when
// there is none.
std::string InstallPath();
