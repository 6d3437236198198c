// The size a benchmark measures at, or a small one when the suite's smoke
// test runs it (HARBOUND_BENCH_SMOKE set): the smoke run checks that the
// program runs and answers right, never its time.
#pragma once

#include <cstdlib>

namespace bench {

inline int Sized(int measured, int smoke) {
  return std::getenv("HARBOUND_BENCH_SMOKE") != nullptr ? smoke : measured;
}

}  // namespace bench
