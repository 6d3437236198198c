// UTF-8 to and from ISO 8859-1 for hbsql (characters.h).
#include "tools/hbsql/characters.h"

#include <langinfo.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <vector>

namespace hbsql {

namespace {

// The code point of the UTF-8 sequence at utf8[i] into *point and its
// length into *n: false for bytes that are no UTF-8.
bool NextPoint(const std::string& utf8, size_t i, uint32_t* point, size_t* n) {
  const unsigned char c = static_cast<unsigned char>(utf8[i]);
  if (c < 0x80) {
    *point = c;
    *n = 1;
    return true;
  }
  *n = c >= 0xF0 && c < 0xF8 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  *point = *n == 2 ? c & 0x1F : *n == 3 ? c & 0x0F : c & 0x07;
  bool valid = *n != 0 && i + *n <= utf8.size();
  for (size_t k = 1; valid && k < *n; ++k) {
    const unsigned char next = static_cast<unsigned char>(utf8[i + k]);
    valid = (next & 0xC0) == 0x80;
    *point = *point << 6 | (next & 0x3F);
  }
  return valid;
}

bool IdentifierByte(char ch) {
  const unsigned char c = static_cast<unsigned char>(ch);
  return std::isalnum(c) || c == '_' || c >= 0x80;
}

}  // namespace

bool Utf8ToLatin1(const std::string& utf8, std::string* out, std::string* refused) {
  out->clear();
  // Where a national literal N'...' began in *out (npos outside one), and
  // its characters so far; one holding a character past Latin-1 is
  // written as a Unicode literal U&'...' of escapes instead.
  size_t national = std::string::npos;
  std::vector<uint32_t> points;
  char quote = 0;  // the quote of the literal or name the text is in
  for (size_t i = 0; i < utf8.size();) {
    uint32_t point = 0;
    size_t n = 0;
    if (!NextPoint(utf8, i, &point, &n)) {
      char text[32];
      std::snprintf(text, sizeof text, "the byte 0x%02X (no UTF-8)",
                    static_cast<unsigned char>(utf8[i]));
      *refused = text;
      return false;
    }
    if (quote == 0 && point == '-' && i + 1 < utf8.size() && utf8[i + 1] == '-') {
      // A comment to the line's end: its quotes open nothing.
      quote = '\n';
    } else if (quote == '\n' && point == '\n') {
      quote = 0;
    } else if (quote == 0 && (point == '\'' || point == '"')) {
      quote = static_cast<char>(point);
      const bool n_prefix = point == '\'' && i > 0 && (utf8[i - 1] == 'N' || utf8[i - 1] == 'n') &&
                            (i < 2 || !IdentifierByte(utf8[i - 2]));
      if (n_prefix) {
        national = out->size() - 1;
        points.clear();
      }
    } else if (quote != 0 && quote != '\n' && point == static_cast<uint32_t>(quote)) {
      if (i + 1 < utf8.size() && utf8[i + 1] == quote) {  // a doubled quote
        if (national != std::string::npos) points.push_back(point);
        *out += quote;
        *out += quote;
        i += 2;
        continue;
      }
      quote = 0;
      if (national != std::string::npos) {
        if (std::any_of(points.begin(), points.end(), [](uint32_t p) { return p > 0xFF; })) {
          std::string literal = "U&'";
          for (uint32_t p : points) {
            if (p == '\\' || p == '\'') {
              literal += static_cast<char>(p);
              literal += static_cast<char>(p);
            } else if (p <= 0xFF) {
              literal += static_cast<char>(p);
            } else {
              char escape[16];
              std::snprintf(escape, sizeof escape, "\\%04X", p);
              literal += escape;
            }
          }
          out->replace(national, std::string::npos, literal);
        }
        national = std::string::npos;
      }
    } else if (national != std::string::npos && point <= 0xFFFF) {
      points.push_back(point);
      if (point > 0xFF) {
        i += n;
        continue;
      }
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

bool TerminalIsUtf8() {
  std::setlocale(LC_CTYPE, "");
  const char* set = nl_langinfo(CODESET);
  return set != nullptr && (std::strcmp(set, "UTF-8") == 0 || std::strcmp(set, "utf8") == 0);
}

}  // namespace hbsql
