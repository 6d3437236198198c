// UTF-8 to and from ISO 8859-1 for hbsql (characters.h).
#include "tools/hbsql/characters.h"

#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstring>

namespace hbsql {

bool Utf8ToLatin1(const std::string& utf8, std::string* out, std::string* refused) {
  out->clear();
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      *out += static_cast<char>(c);
      ++i;
      continue;
    }
    // The sequence's length by its first byte, and its code point.
    const size_t n = c >= 0xF0 && c < 0xF8 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    uint32_t point = n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    bool valid = n != 0 && i + n <= utf8.size();
    for (size_t k = 1; valid && k < n; ++k) {
      const unsigned char next = static_cast<unsigned char>(utf8[i + k]);
      valid = (next & 0xC0) == 0x80;
      point = point << 6 | (next & 0x3F);
    }
    if (!valid) {
      char text[32];
      std::snprintf(text, sizeof text, "the byte 0x%02X (no UTF-8)", c);
      *refused = text;
      return false;
    }
    if (point > 0xFF) {
      char text[64];
      std::snprintf(text, sizeof text, "U+%04X \"%s\"", point, utf8.substr(i, n).c_str());
      *refused = text;
      return false;
    }
    *out += static_cast<char>(point);
    i += n;
  }
  return true;
}

std::string Latin1ToUtf8(const std::string& latin1) {
  std::string out;
  for (char ch : latin1) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

bool TerminalIsUtf8() {
  std::setlocale(LC_CTYPE, "");
  const char* set = nl_langinfo(CODESET);
  return set != nullptr && (std::strcmp(set, "UTF-8") == 0 || std::strcmp(set, "utf8") == 0);
}

}  // namespace hbsql
