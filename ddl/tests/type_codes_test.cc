// qrdtyp against its table of cases, and every code it gives against the
// dictionary's own reading: the words that store the code, read back by
// DDTypeCode, give the same code.
#include "ddl/type_codes.h"

#include <gtest/gtest.h>

#include <string>

#include "dict/type_words.h"

namespace {

struct TypeCodeCase {
  int32_t type, subtype, code;
};

TEST(TypeCodes, CompilerTypesAndSubtypes) {
  const TypeCodeCase kCases[] = {
      {1, 202, 6},
      {1, 201, 7},
      {1, 208, 28},
      {1, 0, 3},
      {1, 3, 3},
      {1, 207, 3},
      {2, 204, 8},
      {2, 203, 9},
      {2, 205, 10},
      {2, 0, 4},
      {2, 201, 4},
      {3, 207, 11},
      {3, 0, 2},
      {3, 201, 2},
      {4, 0, 1},
      {8, 0, 5},
      {10, 0, 12},
      {11, 0, 13},
      {12, 0, 14},
      {13, 0, 15},
      {14, 0, 16},
      {19, 0, 21},
      {22, 0, 24},
      {25, 0, 27},
      {29, 0, 29},
      {30, 0, 30},
      {31, 0, 31},
      {33, 0, 33},
      {34, 0, 34},
      {35, 0, 35},
      // Codes without a dictionary type of their own: the subtype alone.
      {0, 201, 7},
      {5, 202, 6},
      {26, 203, 9},
      {27, 204, 8},
      {28, 205, 10},
      {36, 207, 11},
      {-1, 208, 28},
      {9, 0, -1},
      {0, 0, -1},
      {27, 3, -1},
      {99, 206, -1},
      {7, 209, -1},
  };
  for (const TypeCodeCase& c : kCases) {
    int32_t code = 99;
    qrdtyp(&code, c.type, c.subtype);
    EXPECT_EQ(code, c.code) << c.type << "/" << c.subtype;
  }
}

// Each code qrdtyp gives names the type whose stored words the dictionary
// reads back as that code.
TEST(TypeCodes, EveryCodeIsTheDictionarysReadingOfItsName) {
  const int32_t source[6] = {0, 10, 10, 0, 2, 10};
  int32_t seen = 0;
  for (int32_t type = -2; type <= 40; ++type) {
    for (int32_t subtype : {0, 201, 202, 203, 204, 205, 206, 207, 208, 300}) {
      int32_t code = 0;
      qrdtyp(&code, type, subtype);
      if (code == -1) continue;
      ++seen;
      int32_t type_entry = 0, qualifier_entry = 0;
      ASSERT_TRUE(DDTypeEntries(code, &type_entry, &qualifier_entry)) << code;
      std::string word(DDTypeWord(type_entry));
      std::string qualifier = qualifier_entry == 0 ? std::string(DD_QUALIFIER_WORD_LENGTH, ' ')
                                                   : std::string(DDQualifierWord(qualifier_entry));
      int32_t result[3] = {0, 0, 0};
      DDTypeCode(word.data(), qualifier.data(), source, result);
      EXPECT_EQ(result[DDTC_OUT_CODE], code) << type << "/" << subtype << " " << word;
    }
  }
  EXPECT_GT(seen, 200);
}

}  // namespace
