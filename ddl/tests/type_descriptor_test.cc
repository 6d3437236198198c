// DDTypeDesc over every family of dictionary type codes: the stored
// precision, scale, bytes and class word, and the statuses of lengths,
// precisions and scales out of range.
#include "ddl/type_descriptor.h"

#include <gtest/gtest.h>

namespace {

struct DescriptorCase {
  int32_t type = 0, length = 0, scale = 0;
  int32_t status = 0;
  int32_t precision = 0, stored_scale = 0, bytes = 0, class_word = 0;
};

TEST(TypeDescriptorTest, EveryFamilyAndItsLimits) {
  const DescriptorCase cases[] = {
      // characters and binaries: -1 is one, 15000 the most; 30 adds its length's digits
      {1, 10, 0, 0, 10, 0, 11, 1},
      {1, -1, 0, 0, 1, 0, 2, 1},
      {5, 15000, 0, 0, 15000, 0, 15001, 0},
      {5, 15001, 0, 2},
      {29, 0, 0, 2},
      {30, 100, 0, 0, 100, 0, 101 + 3, 0},
      {30, 9, 0, 0, 9, 0, 10 + 2, 0},
      // numbers with a scale: -1 gives 15 and 0
      {2, -1, -1, 0, 15, 0, 9, 1},
      {2, 10, 2, 0, 10, 2, 7, 1},
      {11, 45, 45, 0, 45, 45, 24, 1},
      {2, 46, 0, 2},
      {2, 0, 0, 2},
      {2, 5, 6, 3},
      {2, 5, -2, 3},
      {3, 45, 7, 0, 45, 0, 24, 1},
      {3, 0, 0, 2},
      {4, 20, 0, 0, 20, -1, 12, 1},
      // fixed numbers
      {6, 0, 0, 0, 5, 0, 4, 1},
      {7, 99, 9, 0, 10, 0, 7, 1},
      {8, 0, 0, 0, 7, -1, 5, 1},
      {9, 0, 0, 0, 16, -1, 10, 1},
      {10, 0, 0, 0, 16, -1, 10, 1},
      {28, 0, 0, 0, 19, 0, 11, 1},
      // datetimes
      {12, 8, 0, 0, 8, 0, 6, 0},
      {12, 9, 0, 2},
      {12, 8, 1, 3},
      {13, 6, 0, 0, 6, 0, 5, 0},
      {13, 9, 3, 0, 9, 3, 6, 0},
      {13, 7, 0, 2},
      {13, 16, 10, 3},
      {14, 20, 6, 0, 20, 6, 12, 0},
      {14, 15, 0, 2},
      // intervals: the leading precision 1..12, fractions 0..9
      {15, 4, 0, 0, 2, 0, 4, 0},
      {15, 2, 0, 2},
      {15, 15, 0, 2},
      {16, 12, 0, 0, 12, 0, 8, 0},
      {16, 13, 0, 2},
      {17, 7, 0, 0, 2, 0, 5, 0},
      {18, 6, 0, 0, 2, 0, 5, 0},
      {19, 3, 0, 0, 1, 0, 3, 0},
      {20, 8, 6, 0, 2, 6, 6, 0},
      {20, 8, 10, 2},
      {20, 18, 10, 3},
      {21, 14, 0, 0, 12, 0, 9, 0},
      {22, 7, 0, 0, 2, 0, 5, 0},
      {23, 7, 0, 0, 2, 0, 5, 0},
      {24, 13, 6, 0, 2, 6, 8, 0},
      {25, 16, 0, 0, 12, 0, 10, 0},
      {26, 12, 6, 0, 2, 6, 8, 0},
      {27, 10, 6, 0, 2, 6, 7, 0},
      {27, 14, 10, 3},
      // national characters: three bytes a character
      {34, 5000, 0, 0, 5000, 0, 15001, 0},
      {35, -1, 0, 0, 1, 0, 4, 0},
      {34, 5001, 0, 2},
      // unknown codes
      {0, 1, 0, 1},
      {36, 1, 0, 1},
      {-5, 1, 0, 1},
  };
  for (const DescriptorCase& c : cases) {
    DDTypeDescriptor d;
    d.bytes = -7;
    const int32_t status = DDTypeDesc(c.type, c.length, c.scale, &d);
    EXPECT_EQ(status, c.status) << c.type << " " << c.length << " " << c.scale;
    if (status != 0) {
      EXPECT_EQ(d.bytes, -7) << "filled on a failure: " << c.type;
      continue;
    }
    EXPECT_EQ(d.type, c.type);
    EXPECT_EQ(d.precision, c.precision) << c.type << " " << c.length;
    EXPECT_EQ(d.scale, c.stored_scale) << c.type << " " << c.length;
    EXPECT_EQ(d.bytes, c.bytes) << c.type << " " << c.length;
    EXPECT_EQ(d.class_word, c.class_word) << c.type;
  }
}

TEST(TypeDescriptorTest, LargeObjectsTakeTheir64BitSize) {
  DDTypeDescriptor d;
  // BLOB with no size: one megabyte (7 digits: 12 + 5 bytes).
  ASSERT_EQ(DDTypeDesc(31, 0, 0, &d), 0);
  EXPECT_EQ(d.size, 1048576);
  EXPECT_EQ(d.bytes, 12 + 5);
  // 4 GB: the high half in the scale word (10 digits: 12 + 7).
  ASSERT_EQ(DDTypeDesc(32, 0, 1, &d), 0);
  EXPECT_EQ(d.size, int64_t{1} << 32);
  EXPECT_EQ(d.precision, 0);
  EXPECT_EQ(d.scale, 1);
  EXPECT_EQ(d.bytes, 12 + 7);
  ASSERT_EQ(DDTypeDesc(33, -1, 0, &d), 0);  // the low half read unsigned
  EXPECT_EQ(d.size, 4294967295LL);
  EXPECT_EQ(DDTypeDesc(31, 10, -1, &d), 2);
}

}  // namespace
