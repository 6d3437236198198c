// The record interface's reply codes of kernel numbers.
#include <gtest/gtest.h>

#include "request/level2/error_codes.h"

namespace {

TEST(Level2ErrorCodesTest, KernelNumbersGiveTheirReplyCodes) {
  struct Case {
    int32_t kernel, reply;
  } cases[] = {// The interface's own codes stay; the ends of that range.
               {-50, -50},
               {-99, -99},
               {-11, -11},
               {-10, -91},
               {-1, -91},
               {0, -91},
               {-100, -91},
               // Kernel numbers told one by one.
               {-11002, -31},
               {-11001, -31},
               {-11013, -51},
               {-11011, -84},
               {-10305, -84},
               {-16191, -32},
               {-19006, -85},
               {-16005, -85},
               {-16193, -85},
               {-16001, -25},
               {-16004, -25},
               {-16194, -21},
               {-14021, -21},
               {-19041, -21},
               {-19021, -21},
               {-18508, -21},
               {-14012, -34},
               {-18001, -36},
               {-18007, -84},
               {-14201, -84},
               {-19039, -84},
               {-19040, -84},
               {-10105, -33},
               {-10106, -92},
               {-10110, -94},
               {-16159, -59},
               {-16161, -61},
               {-16162, -62},
               {-16163, -63},
               {-16172, -72},
               {-16182, -82},
               {-16101, -90},
               {-19001, -84},
               {-19002, -84},
               {-19005, -84},
               // The databank kernel's range moved by 16100, and its neighbours.
               {-16150, -50},
               {-16141, -41},
               {-16156, -56},
               {-16140, -91},
               {-16157, -91},
               {-16160, -91},
               // The kernel's run of refusals, and past its ends.
               {-19007, -84},
               {-19053, -84},
               {-19901, -84},
               {-19902, -91},
               {-19003, -91},
               {-12345, -91},
               {5, -91}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kernel);
    int32_t reply[2] = {777, c.kernel};
    EXPECT_EQ(DSMapErrorCode(reply), c.kernel);
    EXPECT_EQ(reply[0], c.reply);
    EXPECT_EQ(reply[1], c.kernel);
  }
}

}  // namespace
