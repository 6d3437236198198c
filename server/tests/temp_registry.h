// A registry file, run directory and HOME of a test's own in a fresh
// temporary folder, set in the environment for the test's lifetime.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

class TempRegistry {
 public:
  TempRegistry() {
    char tmpl[] = "/tmp/hb_server_XXXXXX";
    dir_ = mkdtemp(tmpl);
    Save("ZAVOR_REGISTRY", dir_ / "registry");
    Save("ZAVOR_RUNDIR", dir_ / "run");
    Save("HOME", dir_ / "home");
    std::filesystem::create_directories(dir_ / "home");
  }
  ~TempRegistry() {
    for (auto& [name, value] : saved_) {
      if (value.first)
        setenv(name.c_str(), value.second.c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TempRegistry(const TempRegistry&) = delete;
  TempRegistry& operator=(const TempRegistry&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path file() const { return dir_ / "registry"; }

  // Appends raw lines to the registry file.
  void Append(const std::string& text) const {
    std::ofstream out(file(), std::ios::app);
    out << text;
  }
  // A database's section with the given "Name=type:value" lines; a test's
  // server listens on the loopback address alone (a line of `lines` may
  // name another).
  void Database(const std::string& name, const std::string& lines) const {
    Append("[SOFTWARE\\Zavor\\Zavor SQL\\SQLHosts\\" + name + "]\n" + kLoopbackOnly + lines);
  }
  static constexpr char kLoopbackOnly[] = "TCPAddress=sz:127.0.0.1\n";

 private:
  void Save(const std::string& name, const std::filesystem::path& value) {
    const char* old = std::getenv(name.c_str());
    saved_.push_back({name, {old != nullptr, old ? old : ""}});
    setenv(name.c_str(), value.c_str(), 1);
  }

  std::filesystem::path dir_;
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};
