// The server's log as a test sees it: every record written while a
// LogWatch lives, kept as text, for tests that check a statement writes
// none.
#pragma once

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host_services.h"

// The server's log records written while it lives, each passed on to the
// output installed before it (every other service too).
class LogWatch : public HostServices {
 public:
  LogWatch() : previous_(InstallHostServices(this)) {}
  ~LogWatch() override { InstallHostServices(previous_); }
  void write_output(StatusPair* status, int severity, const char* area, int count) override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      const char* text = area;
      for (int k = 0; k < (count < 0 ? -count : count); ++k, text += std::strlen(text) + 1)
        lines_ += std::string(text) + "\n";
    }
    previous_->write_output(status, severity, area, count);
  }
  void write_line(const char* text, int length) override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      lines_ += std::string(text, static_cast<size_t>(length)) + "\n";
    }
    previous_->write_line(text, length);
  }
  void write_message(uint32_t title, uint32_t message,
                     const std::vector<std::string>& inserts) override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      lines_ += "message " + std::to_string(message) + "\n";
    }
    previous_->write_message(title, message, inserts);
  }
  bool reg_get_version_dword(const char* subkey, const char* name, uint32_t* value) override {
    return previous_->reg_get_version_dword(subkey, name, value);
  }
  void db_definition_lookup(int32_t* status, char* text, int32_t* length,
                            int32_t capacity) override {
    previous_->db_definition_lookup(status, text, length, capacity);
  }
  CommChannelInfo comm_channel_info(int32_t channel) override {
    return previous_->comm_channel_info(channel);
  }
  bool get_version_ex(OsVersionInfo* info) override { return previous_->get_version_ex(info); }
  int32_t is_nt() override { return previous_->is_nt(); }
  std::string Lines() {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
  }

 private:
  HostServices* previous_;
  std::mutex lock_;
  std::string lines_;
};
