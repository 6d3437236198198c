// The product's registry values as the server and tolvek read them: strings
// and numbers of the version key "SOFTWARE\Zavor\Zavor SQL\9.1" (or a
// sub-key below it), the installation's folder (PathName), and the user
// settings under "SOFTWARE\Zavor\Zavor SQL\<sub-key>". A headless process
// has no window to show a registry failure in: the readers answer false and
// name the failed call, and the caller logs what it needs.
#pragma once

#include <cstdint>
#include <string>

// A string value of the version key. False when the key or value is missing
// (*out is then the failed call's name, "RegOpenKeyEx" or
// "RegQueryValueEx") or of another type (*out empty).
bool reg_get_version_string(const std::string& subkey, const std::string& name, std::string* out);

// A number of the version key; false, as above, with *failed_call set to
// the failed call's name, or empty for a value of another type (*result
// is then untouched).
bool reg_get_version_dword(const std::string& subkey, const std::string& name, uint32_t* result,
                           std::string* failed_call);

// The installation's folder: PathName with a "/" at its end; empty when
// there is none.
std::string InstallPath();

// User settings of a program (sub-key "HARBOUND", ...): a value of another
// type than asked is not taken (false, the result untouched); a write makes
// the key when missing and answers whether the registry took it.
bool UserReadDword(const std::string& subkey, const std::string& name, uint32_t* result);
bool UserWriteDword(const std::string& subkey, const std::string& name, uint32_t value);
bool UserReadString(const std::string& subkey, const std::string& name, std::string* result);
bool UserWriteString(const std::string& text, const std::string& subkey, const std::string& name);
