// The registry file's writer: a new database's section is added to the
// file as a whole, never over a section that exists, and a value of a key
// is set; each change rewrites the file through a temporary file renamed
// over the old one, under an exclusive lock.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace {

bool one_line(const std::string& s) {
  return s.find_first_of("\r\n") == std::string::npos;
}

// A text value reads back as written: one line, no blank or tab at its end
// (the reader trims them).
bool reads_back(const std::string& s) {
  return one_line(s) && (s.empty() || (s.back() != ' ' && s.back() != '\t'));
}

// Holds an exclusive flock on a file for the lifetime of the object.
class FileLock {
 public:
  explicit FileLock(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The line of a value as the reader reads it back; false when the value
// cannot be kept as one such line.
bool value_line(const std::string& name, const RegistryValue& value, std::string* line,
                std::string* error) {
  if (name.empty() || !one_line(name) || name.find('=') != std::string::npos) {
    *error = "bad registry value name '" + name + "'";
    return false;
  }
  if (value.type == RegistryValue::kString && reads_back(value.text)) {
    *line = name + "=sz:" + value.text + "\n";
  } else if (value.type == RegistryValue::kDword) {
    *line = name + "=dword:" + std::to_string(value.dword) + "\n";
  } else {
    *error = "the value of " + name + " cannot be kept in the registry as it is";
    return false;
  }
  return true;
}

// Rewrites the registry file under its lock: `change` turns the old
// contents (ending in a line end, or empty) into the new ones, or answers
// false with *error set to leave the file as it is. The new contents go to
// "<file>.tmp", renamed over the file, so a reader sees the old or the new.
template <typename Change>
bool rewrite_file(std::string* error, Change change) {
  const std::string path = registry_file_path();
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty() && !std::filesystem::exists(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
  }
  FileLock lock(path + ".lock");
  if (!lock.held()) {
    *error = "cannot lock " + path + ".lock: " + std::strerror(errno);
    return false;
  }
  std::string old;
  {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    old = s.str();
  }
  if (!old.empty() && old.back() != '\n') old += '\n';
  std::string contents;
  if (!change(old, &contents)) return false;
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << contents;
    if (!out.flush()) {
      *error = "cannot write " + temp;
      std::filesystem::remove(temp, ec);
      return false;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    *error = "cannot rename " + temp + ": " + std::strerror(errno);
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace

bool registry_add_section(const std::string& key_path,
                          const std::vector<std::pair<std::string, RegistryValue>>& values,
                          std::string* error) {
  if (key_path.empty() || !one_line(key_path) || key_path.find(']') != std::string::npos) {
    *error = "bad registry key path";
    return false;
  }
  std::string section = "[" + key_path + "]\n";
  for (const auto& [name, value] : values) {
    std::string line;
    if (!value_line(name, value, &line, error)) return false;
    section += line;
  }
  return rewrite_file(error, [&](const std::string& old, std::string* contents) {
    if (registry_key_exists(key_path)) {
      *error = "the registry section " + key_path + " exists already";
      return false;
    }
    *contents = old + section;
    return true;
  });
}

bool registry_set_value(const std::string& key_path, const std::string& name,
                        const RegistryValue& value, std::string* error) {
  if (key_path.empty() || !one_line(key_path) || key_path.find(']') != std::string::npos) {
    *error = "bad registry key path";
    return false;
  }
  std::string new_line;
  if (!value_line(name, value, &new_line, error)) return false;
  return rewrite_file(error, [&](const std::string& old, std::string* contents) {
    // Lines are kept as they are but for the value's own; the new line goes
    // behind the last line of the key's last section.
    std::vector<std::string> lines;
    size_t insert_at = std::string::npos;
    bool inside = false;
    std::istringstream in(old);
    for (std::string line; std::getline(in, line);) {
      std::string_view n, raw;
      const RegistryLine kind = registry_parse_line(line, &n, &raw);
      if (kind == RegistryLine::kSection) inside = registry_same_key(n, key_path);
      if (inside && kind == RegistryLine::kValue && registry_same_key(n, name)) continue;
      lines.push_back(line + "\n");
      if (inside) insert_at = lines.size();
    }
    if (insert_at == std::string::npos) {
      lines.push_back("[" + key_path + "]\n");
      insert_at = lines.size();
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert_at), new_line);
    contents->clear();
    for (const std::string& line : lines) *contents += line;
    return true;
  });
}
