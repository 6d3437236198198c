// DSMapErrorCode (error_codes.h).
#include "request/level2/error_codes.h"

#include <algorithm>
#include <array>
#include <utility>

int32_t Level2ReplyCode(int32_t v) {
  if (v >= -99 && v <= -11) return v;
  // Kernel numbers told one by one, the first match answering.
  static constexpr std::array<std::pair<int32_t, int32_t>, 44> kTold = {{
      {-11002, -31}, {-11001, -31}, {-11013, -51}, {-11011, -84}, {-10305, -84}, {-16191, -32},
      {-19006, -85}, {-16005, -85}, {-16193, -85}, {-16001, -25}, {-16002, -25}, {-16003, -25},
      {-16004, -25}, {-16194, -21}, {-14011, -21}, {-14013, -21}, {-14021, -21}, {-14002, -21},
      {-14022, -21}, {-14023, -21}, {-16192, -21}, {-19041, -21}, {-19021, -21}, {-18508, -21},
      {-14003, -21}, {-14012, -34}, {-18001, -36}, {-18007, -84}, {-14201, -84}, {-19039, -84},
      {-19040, -84}, {-10105, -33}, {-10106, -92}, {-10110, -94}, {-16159, -59}, {-16161, -61},
      {-16162, -62}, {-16163, -63}, {-16172, -72}, {-16182, -82}, {-16101, -90}, {-19001, -84},
      {-19002, -84}, {-19005, -84},
  }};
  const auto told =
      std::find_if(kTold.begin(), kTold.end(),
                   [v](const std::pair<int32_t, int32_t>& t) { return t.first == v; });
  if (told != kTold.end()) return told->second;
  if (v >= -16156 && v <= -16141) return v + 16100;
  if (v >= -19901 && v <= -19007) return -84;
  return -91;
}

int32_t DSMapErrorCode(int32_t* reply) {
  const int32_t v = reply[1];
  reply[0] = Level2ReplyCode(v);
  return v;
}
