// The open descriptors of a process whose link begins with `kind`
// ("socket:", "anon_inode:[pidfd]").
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

namespace tolvek_test {

inline int OpenDescriptors(pid_t pid, const std::string& kind) {
  int n = 0;
  std::error_code ec;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code link_ec;
    const std::string target = std::filesystem::read_symlink(entry.path(), link_ec).string();
    if (!link_ec && target.rfind(kind, 0) == 0) ++n;
  }
  return n;
}

}  // namespace tolvek_test
