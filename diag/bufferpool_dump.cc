// BDUMP: a range of words of the databank kernel's area, four to a row in
// decimal or hexadecimal with their bytes as text. Every row is held to the
// area's words before it is read; a row outside them ends the dump with the
// index guard line.
#include <cstdio>
#include <string>

#include "diag/console_internal.h"
#include "dk/control_area.h"

namespace console {

std::string GuardLine(int64_t index) {
  char field[12];
  if (index < INT32_MIN + 1 || index > INT32_MAX)
    return "Index out of range: " + std::string(11, '*');
  std::snprintf(field, sizeof field, "%11d", static_cast<int32_t>(index));
  return "Index out of range: " + std::string(field);
}

int32_t BDumpWords(Output& out, const int32_t* area, int64_t words, int32_t index, int32_t length,
                   int32_t radix) {
  out.Line("Bufferpool dump");
  out.Line("---------------");
  out.Line("     Index");
  const int64_t rows = length > 0 ? (int64_t{length} - 1) / 4 + 1 : 128;
  for (int64_t r = 0; r < rows; ++r) {
    const int64_t i = int64_t{index} + 4 * r;
    // Word i is area[i]: a row must lie in 1..N - 1, so that nothing past
    // the area is read.
    if (i < 1 || i + 3 > words - 1) {
      out.Line(GuardLine(i < 1 ? i : i + 3));
      break;
    }
    char text[40];
    std::snprintf(text, sizeof text, "%10d:", static_cast<int32_t>(i));
    std::string line = text;
    const auto* bytes = reinterpret_cast<const uint8_t*>(area + i);
    for (int k = 0; k < 4; ++k) {
      if (radix == 16) {
        const uint8_t* b = bytes + 4 * k;
        std::snprintf(text, sizeof text, " 0x%02X%02X%02X%02X", b[0], b[1], b[2], b[3]);
        line += text;
      } else {
        const int32_t v = area[i + k];
        line += v == INT32_MIN ? std::string(11, '*') : Number(v);
      }
    }
    line += " \"";
    for (int k = 0; k < 16; ++k) line += bytes[k] < 32 ? '.' : static_cast<char>(bytes[k]);
    line += '"';
    out.Line(line);
  }
  out.Line("");
  return out.status();
}

int32_t BDumpLive(Output& out, int32_t index, int32_t length, int32_t radix) {
  const int32_t* area = Bufferpool();
  if (area == nullptr) {
    out.Part("This command needs a connection ");
    out.Line("to a database");
    return out.status();
  }
  return BDumpWords(out, area, BufferpoolWords(), index, length, radix);
}

}  // namespace console
