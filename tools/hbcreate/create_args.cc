// hbcreate's argument parsing and the checks before creation. Arguments are
// checked first, completely; the password never appears among them.
#include "tools/hbcreate/create_args.h"

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/registry.h"
#include "platform/sql_limits.h"
#include "tools/hbcreate/databank_files.h"
#include "tools/hbcreate/home_directory.h"

const char kCreateUsage[] =
    "usage: hbcreate --home DIR [--admin NAME] (--password-stdin | --password-file FILE)\n"
    "                [--sysdb-units N] [--transdb-units N] [--logdb-units N]\n"
    "                [--workdb-units N] DBNAME\n"
    "       hbcreate --help\n";

namespace {

// A regular identifier: a letter, then letters, digits and _; upper-cased.
bool Identifier(const std::string& text, std::string* upper) {
  // The size is checked before the loop so an overlong name fails without scanning. On false,
  // *upper may already hold an upper-cased prefix of the text, so callers use it only after true.
  if (text.empty() || static_cast<int32_t>(text.size()) > kSqlMaxNameBytes) return false;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  upper->clear();
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '_') return false;
    upper->push_back(static_cast<char>(std::toupper(u)));
  }
  return true;
}

// One row per units option: the option's text, the CreateOptions field it writes and the smallest
// count it accepts.
struct UnitsOption {
  const char* option;
  // A pointer to member, applied at the units branch of ParseCreateArgs as o.*(units->units), so
  // one branch serves all four options.
  int32_t CreateOptions::*units;
  int32_t minimum;
};
constexpr UnitsOption kUnitsOptions[] = {
    {"--sysdb-units", &CreateOptions::sysdb_units, kCreateMinSystemUnits},
    {"--transdb-units", &CreateOptions::transdb_units, kCreateMinUnits},
    {"--logdb-units", &CreateOptions::logdb_units, kCreateMinUnits},
    {"--workdb-units", &CreateOptions::workdb_units, kCreateMinUnits},
};

bool Units(const std::string& text, int32_t minimum, int32_t* out) {
  // Eight digits at most keep v far below int64 overflow until the range check. Leading zeros are
  // accepted: "0064" gives 64.
  if (text.empty() || text.size() > 8) return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  // Example: "1" for --sysdb-units is refused when kCreateMinSystemUnits is 2, and "2000000" is
  // refused for every option because kCreateMaxUnits is 1048576.
  if (v < minimum || v > kCreateMaxUnits) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

}  // namespace

bool ReservedIdentName(const std::string& name) {
  // The match is exact and case-sensitive; callers pass the upper-cased name from Identifier, so
  // "public" is refused too.
  static constexpr const char* kReserved[] = {"PUBLIC", "ZAVOR", "SYSTEM", "_SYSTEM", "ODBC"};
  return std::any_of(std::begin(kReserved), std::end(kReserved),
                     [&](const char* r) { return name == r; });
}

bool CreationHome(const std::string& home, std::string* absolute, std::string* error) {
  std::error_code ec;
  // A relative home is joined to the current working directory. lexically_normal drops "." and
  // ".." parts from the text alone, without looking at the disk.
  std::string path = std::filesystem::absolute(home, ec).lexically_normal().string();
  if (ec) {
    *error = "cannot use the home directory " + home + ": " + ec.message();
    return false;
  }
  // "/a/b/" becomes "/a/b", but the root "/" keeps its only byte.
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  // The databank file with the longest full path decides whether the home fits.
  std::size_t longest = 0;
  for (const DatabankFile& f : kDatabankFiles)
    longest = std::max(longest, HomePath(path, f.file).size());
  // The suggested maximum is the present size less the overshoot. Example: a home of 250 bytes
  // whose longest file path takes 270 against a limit of 256 allows 250 + 256 - 270 = 236 bytes.
  if (longest > static_cast<std::size_t>(kDatabankFileNameBytes)) {
    *error = "the home directory's name is too long: " + path + " has " +
             std::to_string(path.size()) + " bytes, and at most " +
             std::to_string(path.size() + kDatabankFileNameBytes - longest) +
             " leave room for the databank files' names within the " +
             std::to_string(kDatabankFileNameBytes) + " bytes a file's name may take";
    return false;
  }
  *absolute = path;
  return true;
}

std::string DatabaseRegistryKey(const std::string& database) {
  return registry_subkey(REG_SQLHOSTS_KEY, database);
}

bool ParseCreateArgs(const std::vector<std::string>& args, CreateOptions* options,
                     std::string* error) {
  CreateOptions o;
  std::vector<std::string> seen;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Any argument the loop visits that begins with "--password", such as "--password" or
    // "--password=x", is refused. A value taken after an option is consumed by the option and
    // skips this check.
    if (a.rfind("--password", 0) == 0 && a != "--password-stdin" && a != "--password-file") {
      *error =
          "a password is never given in the arguments: use --password-stdin or --password-file";
      return false;
    }
    // Help resets every option to its default. Options after it are not looked at, while an
    // earlier fault has already returned false.
    if (a == "--help" || a == "-h") {
      *options = CreateOptions{};
      options->help = true;
      return true;
    }
    // Anything not beginning with "--", including "-" and "-x", is taken as the database name
    // candidate.
    if (a.size() < 2 || a.compare(0, 2, "--") != 0) {
      positional.push_back(a);
      continue;
    }
    // Only options are recorded, so a repeated option is refused but a repeated value is not.
    if (std::find(seen.begin(), seen.end(), a) != seen.end()) {
      *error = a + " given twice";
      return false;
    }
    seen.push_back(a);
    if (a == "--password-stdin") {
      o.password_stdin = true;
      continue;
    }
    // Every option but --password-stdin takes the next argument as its value, even one that begins
    // with "--".
    if (i + 1 >= args.size()) {
      *error = a + " needs a value";
      return false;
    }
    const std::string& v = args[++i];
    const UnitsOption* units = nullptr;
    for (const UnitsOption& u : kUnitsOptions)
      if (a == u.option) units = &u;
    if (a == "--home") {
      if (v.empty()) {
        *error = "--home needs a directory";
        return false;
      }
      o.home = v;
    } else if (a == "--admin") {
      // On success Identifier replaces the default SYSADM in o.admin with the upper-cased name.
      if (!Identifier(v, &o.admin)) {
        *error = "--admin needs a name of 1 to " + std::to_string(kSqlMaxNameBytes) +
                 " letters, digits and _, beginning with a letter";
        return false;
      }
      if (ReservedIdentName(o.admin)) {
        *error = "--admin: " + o.admin +
                 " is a reserved name (PUBLIC, SYSTEM, _SYSTEM, ODBC and ZAVOR name no ident)";
        return false;
      }
    } else if (a == "--password-file") {
      o.password_file = v;
    } else if (units) {
      // The number is written straight into the option's field of o, so nothing reaches *options
      // unless parsing completes.
      if (!Units(v, units->minimum, &(o.*(units->units)))) {
        *error = a + " needs a number of units from " + std::to_string(units->minimum) + " to " +
                 std::to_string(kCreateMaxUnits);
        return false;
      }
    } else {
      *error = "unknown option " + a;
      return false;
    }
  }
  // The home's name is checked at once: a name too long for the databank
  // files would otherwise fail only deep in the creation.
  std::string home;
  if (o.home.empty()) {
    *error = "--home is required";
    return false;
  }
  // The normal form is used only for this check; o.home keeps the text as given, and
  // CreateDatabase forms the absolute home again.
  if (!CreationHome(o.home, &home, error)) return false;
  // True when both or neither of the two password sources was given.
  if (o.password_stdin == !o.password_file.empty()) {
    *error = "give exactly one of --password-stdin and --password-file";
  } else if (positional.size() != 1) {
    *error = "give exactly one database name";
  } else if (!Identifier(positional[0], &o.database)) {
    *error = "the database name must be 1 to " + std::to_string(kSqlMaxNameBytes) +
             " letters, digits and _, beginning with a letter";
  } else {
    *options = o;
    return true;
  }
  return false;
}

void WipePassword(std::string* text) {
  // Writes through a volatile pointer are not removed as dead stores, so the characters are really
  // overwritten before the string is emptied.
  volatile char* wipe = text->data();
  for (std::size_t i = 0; i < text->size(); ++i) wipe[i] = 0;
  text->clear();
}

bool ReadScrambledPassword(std::istream& in, const std::string& admin,
                           uint8_t scrambled[kPasswordBytes], std::string* error,
                           std::string* plain) {
  std::string line;
  // Only the first line is used. A failed read leaves the line empty, and an empty line is refused
  // as unfit.
  std::getline(in, line);
  // Drops the carriage return of a CRLF line end so it is not taken into the password.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // The stored password is padded with blanks, as the login pads the one it
  // is given: blanks alone would be an empty password.
  const bool fits = line.find_first_not_of(' ') != std::string::npos &&
                    static_cast<int32_t>(line.size()) <= kCreateMaxPassword;
  if (fits) {
    uint8_t password[kPasswordBytes], ident[kPasswordBytes];
    std::memset(password, ' ', sizeof password);
    std::memset(ident, ' ', sizeof ident);
    // The copy stays inside the buffer because fits limits the line to kCreateMaxPassword, which
    // equals kPasswordBytes.
    std::memcpy(password, line.data(), line.size());
    // An administrator name longer than kPasswordBytes is cut to that length; a shorter one is
    // padded with blanks.
    std::memcpy(ident, admin.data(), std::min<std::size_t>(admin.size(), kPasswordBytes));
    mdr_password_scramble_ident(scrambled, password, ident);
    volatile uint8_t* wipe = password;
    // Wipes the padded copy of the password on the stack once the scrambled form is made.
    for (int i = 0; i < kPasswordBytes; ++i) wipe[i] = 0;
  } else {
    *error = "the password must have 1 to 18 characters, not blanks alone";
  }
  // The plain text is handed out only on success; the local line is wiped in every case.
  if (fits && plain != nullptr) plain->assign(line);
  WipePassword(&line);
  return fits;
}

bool CheckCreateTarget(const CreateOptions& options, std::string* error) {
  // The registry is checked first, so a defined database is refused whatever its home holds.
  if (registry_key_exists(DatabaseRegistryKey(options.database))) {
    *error = "the database " + options.database + " is defined in the registry already";
    return false;
  }
  std::error_code ec;
  const std::filesystem::path home(options.home);
  if (std::filesystem::exists(home, ec)) {
    if (!std::filesystem::is_directory(home, ec)) {
      *error = options.home + " is not a directory";
      return false;
    }
    std::string database;
    long process = 0;
    if (ReadUnfinishedMark(options.home, &database, &process)) {
      // A process that is gone was killed; one that is there may be the
      // creation still at work (or another that took its number).
      const bool gone =
          process > 0 && ::kill(static_cast<pid_t>(process), 0) != 0 && errno == ESRCH;
      std::string by;
      if (process > 0)
        by = " by hbcreate process " + std::to_string(process) +
             (gone ? ", which was killed" : ", which may still be running");
      *error = "the home directory " + options.home + " holds an unfinished creation" +
               (database.empty() ? std::string() : " of database " + database) + by +
               (gone ? ": remove the directory and create again"
                     : ": once no hbcreate works in it, remove the directory and create again");
      return false;
    }
    // A failure to read the directory is reported as not empty.
    if (!std::filesystem::is_empty(home, ec) || ec) {
      *error = "the home directory " + options.home + " is not empty";
      return false;
    }
  }
  return true;
}
