// The description's items as an older client reads them: the types a
// protocol version does not know are mapped to the ones it does.
#include <gtest/gtest.h>

#include <vector>

#include "request/prepare/prepare_internal.h"

namespace {

// A description of kind `kind` with the items (type, length), as the
// compiler lays it out: nine header words, eight statement words, nine
// words an item.
std::vector<int32_t> Description(int32_t kind,
                                 const std::vector<std::pair<int32_t, int32_t>>& items) {
  std::vector<int32_t> d(17 + 9 * items.size(), 0);
  d[0] = d[1] = static_cast<int32_t>(d.size());
  d[3] = 1, d[4] = 9, d[5] = 8, d[6] = 9;
  d[9] = kind;
  d[12] = static_cast<int32_t>(items.size());
  for (size_t k = 0; k < items.size(); ++k) {
    d[17 + 9 * k] = items[k].first;
    d[18 + 9 * k] = items[k].second;
  }
  return d;
}

std::vector<std::pair<int32_t, int32_t>> Items(const std::vector<int32_t>& d) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (size_t at = 17; at + 1 < d.size(); at += 9) out.emplace_back(d[at], d[at + 1]);
  return out;
}

TEST(PrepareReplyTest, TypesAreMappedForTheClientsVersion) {
  // BIGINT 32 (length 20), NUMERIC 31, the old code 11, a CHAR 1: each
  // nullable and not.
  const std::vector<std::pair<int32_t, int32_t>> items = {{32, 20}, {-32, 20}, {31, 12}, {-31, 12},
                                                          {11, 8},  {-11, 8},  {1, 10}};
  struct Case {
    int32_t version;
    std::vector<std::pair<int32_t, int32_t>> expected;
    bool warning;
  } cases[] = {
      {32, items, false},
      {25, items, false},
      {24, {{3, 19}, {-3, 19}, {31, 12}, {-31, 12}, {11, 8}, {-11, 8}, {1, 10}}, false},
      {21, {{3, 19}, {-3, 19}, {31, 12}, {-31, 12}, {11, 8}, {-11, 8}, {1, 10}}, false},
      {20, {{3, 19}, {-3, 19}, {2, 12}, {-2, 12}, {11, 8}, {-11, 8}, {1, 10}}, false},
      {4, {{3, 19}, {-3, 19}, {2, 12}, {-2, 12}, {1, 8}, {-1, 8}, {1, 10}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    std::vector<int32_t> d = Description(2, items);
    const bool warning = c.version < 30 && prepare_internal::AdaptToVersion(&d, c.version);
    EXPECT_EQ(Items(d), c.expected);
    EXPECT_EQ(warning, c.warning);
  }
}

TEST(PrepareReplyTest, KindFortyTwoGetsLength18BelowVersion25) {
  std::vector<int32_t> d = Description(42, {{1, 128}, {1, 18}});
  prepare_internal::AdaptToVersion(&d, 24);
  EXPECT_EQ(Items(d), (std::vector<std::pair<int32_t, int32_t>>{{1, 18}, {1, 18}}));
}

TEST(PrepareReplyTest, CountsPastTheDescriptionMapNothingOutsideIt) {
  std::vector<int32_t> d = Description(2, {{32, 20}});
  d[12] = 1000;  // more items than words
  const std::vector<int32_t> before = d;
  prepare_internal::AdaptToVersion(&d, 24);
  EXPECT_EQ(d.size(), before.size());
  EXPECT_EQ(d[17], 3);
  d[4] = 5000;  // a statement part outside the description
  prepare_internal::AdaptToVersion(&d, 4);
  EXPECT_EQ(d[17], 3);
}

}  // namespace
