// DUMP: a range of words of the kernel word storage, four to a line with
// their bytes as text, and where the readable words end when the range
// runs past them.
#include <cstring>
#include <vector>

#include "diag/console_internal.h"

namespace console {

int32_t DumpCommand(Output& out, const ConsoleSource& source, int32_t index, int32_t count) {
  std::vector<int32_t> words(count);
  int32_t last = 0;
  const int32_t rc = DMPReadWords(source, index, count, words.data(), &last);
  out.Line("      INDEX");
  out.Line("      =====");
  if (rc == 0) {
    for (int32_t g = 0; g < count; g += 4) {
      const int32_t n = std::min(4, count - g);
      std::string line = Column(static_cast<int32_t>(int64_t{index} + g));
      for (int32_t k = 0; k < n; ++k) line += Column(words[g + k]);
      line.append(12 * (4 - n), ' ');
      line.append(reinterpret_cast<const char*>(&words[g]), 4 * n);
      out.Line(line);
    }
  }
  out.Line("");
  if (rc != 0) {
    if (last != 0) {
      out.Line("Index out of range. Last legal index = " + Number(last) + " ");
      const int64_t fits = int64_t{last} - index + 1;
      if (fits >= 1)
        out.Line("Try DUMP " + Number(index) + " " + Number(static_cast<int32_t>(fits)) + " ");
    } else {
      PutIndexMessage(out, "Index out of range (", "Read error at index=", index,
                      ReadFailure::kRange);
    }
  }
  return out.status();
}

}  // namespace console
