// Reading PostgreSQL's manual examples at test time: a command's output, and
// the word of a text at a position, as the corpus tests report the first
// construct outside the dialect.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>

namespace pgtest {

inline constexpr const char* kManDir = "/usr/share/postgresql/15/man/man7";

inline std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// The word of the text at a 0-based character position, upper case.
inline std::string WordAt(const std::string& text, int32_t position) {
  if (position < 0 || position >= static_cast<int32_t>(text.size())) return "<end>";
  size_t start = static_cast<size_t>(position);
  size_t end = start;
  auto word = [](char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  if (word(text[start])) {
    while (end < text.size() && word(text[end])) ++end;
  } else {
    end = start + 1;
  }
  std::string w = text.substr(start, end - start);
  for (char& c : w) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return w;
}

}  // namespace pgtest
