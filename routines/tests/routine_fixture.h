// A routine compilation for the tests: a compile arena over the arena's own
// word storage, a descriptor with its symbol table, the text in the
// three-bytes-a-character form, and the server log captured. Tearing down
// frees the compile state and checks that the arena holds nothing more.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/host_services.h"
#include "routines/compile_diagnostics.h"
#include "routines/compile_records.h"
#include "routines/work_records.h"

class CapturedLog : public HostServices {
 public:
  void write_output(StatusPair* status, int, const char* area, int count) override {
    set_success(status);
    for (int i = 0; i < std::max(count, 1); ++i) {
      std::string line(area);
      area += line.size() + 1;
      lines.push_back(line);
    }
  }
  bool Contains(const std::string& text) const {
    for (const std::string& l : lines) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::vector<std::string> lines;
};

// 3 bytes a character, big-endian code points.
inline std::string Wide(const std::string& text) {
  std::string w;
  for (unsigned char c : text) {
    w += '\0';
    w += '\0';
    w += static_cast<char>(c);
  }
  return w;
}

// A word provider that serves a set number of chunks, then nothing.
inline int g_arena_chunks_left = 0;
inline void RationedProvider(int32_t* base, int32_t* index, int32_t bytes) {
  if (bytes > 0 && g_arena_chunks_left-- <= 0) {
    *index = 0;
    return;
  }
  ArenaLocalProvider(base, index, bytes);
}

class RoutineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_services_ = InstallHostServices(&log_);
    ArenaUseLocalStorage(&arena_);
    rc_.base = ArenaLocalBase();
    rc_.arena = &arena_;
    int32_t status = 0;
    CompileStateCreate(status, rc_);
    ASSERT_EQ(status, 0);
  }
  void TearDown() override {
    CompileStateFree(rc_);
    EXPECT_EQ(ArenaBlocksInUse(&arena_), 0) << "records left in the arena";
    ArenaRelease(&arena_);
    InstallHostServices(old_services_);
  }
  void SetText(const std::string& text) {
    wide_ = Wide(text);
    rc_.text = reinterpret_cast<const uint8_t*>(wide_.data());
    rc_.text_length = static_cast<int32_t>(text.size());
  }
  int32_t& W(int32_t record, int32_t k) { return Word(rc_, record, k); }
  int32_t& D(int32_t k) { return Desc(rc_, k); }
  std::vector<RoutineDiagnostic> Diagnostics() { return SPReadDiagnostics(rc_); }

  CompileArena arena_;
  RoutineCompile rc_;
  std::string wide_;
  CapturedLog log_;
  HostServices* old_services_ = nullptr;
};
