// The type rules on data type records: operator results by a table of
// cases (string lengths, decimal precision and scale, datetime and interval
// arithmetic, refusals), the limits on declared types, the class checks of
// arguments and the datetime fields.
#include "routines/parse/type_rules.h"

#include "routines/tests/routine_fixture.h"

namespace {

struct T {
  int32_t code = 0, p = 0, s = 0;
  bool operator==(const T&) const = default;
};
std::ostream& operator<<(std::ostream& os, const T& t) {
  return os << "{" << t.code << ", " << t.p << ", " << t.s << "}";
}

class TypeRules : public RoutineTest {
 protected:
  int32_t Adt(const T& t, int32_t origin = kOriginCatalog) {
    int32_t status = 0;
    int32_t a = 0;
    SPBAT3(status, rc_, 0, kAttrAdt, a, t.code);
    W(a, attr::ADT_LENGTH) = t.p;
    W(a, attr::ADT_SCALE) = t.s;
    W(a, attr::ADT_ORIGIN) = origin;
    made_.push_back(a);
    return a;
  }
  void TearDown() override {
    for (int32_t& a : made_) SPDAT3(rc_, a);
    RoutineTest::TearDown();
  }
  std::vector<int32_t> Errors() {
    std::vector<int32_t> e;
    for (const RoutineDiagnostic& d : Diagnostics()) e.push_back(d.error);
    return e;
  }
  std::vector<int32_t> made_;
};

TEST_F(TypeRules, OperatorResults) {
  struct Case {
    T left;
    int32_t op;
    T right;
    T want;
    int32_t code;
  } kCases[] = {
      {{5, 10}, 19, {5, 20}, {5, 30}, 0},              // VARCHAR || VARCHAR
      {{1, 10000}, 19, {1, 10000}, {1, 15000}, 0},     // cut at 15000
      {{1, 5}, 8, {5, 7}, {5, 7}, 0},                  // compared: the longer
      {{34, 3}, 19, {5, 2}, {35, 5}, 0},               // national and varying
      {{29, 4}, 19, {30, 6}, {30, 10}, 0},             // binary
      {{2, 10, 2}, 121, {2, 5, 4}, {2, 13, 4}, 0},     // DEC + DEC
      {{2, 10, 2}, 123, {2, 5, 4}, {2, 13, 4}, 0},     // DEC - DEC
      {{2, 40, 0}, 125, {2, 10, 0}, {2, 45, 0}, 0},    // precision at most 45
      {{2, 10, 2}, 126, {2, 5, 1}, {2, 15, 6}, 0},     // DEC / DEC
      {{2, 7, 2}, 8, {2, 9, 3}, {2, 9, 3}, 0},         // compared
      {{11, 12, 4}, 121, {11, 5, 0}, {2, 13, 4}, 0},   // NUMERIC keeps its scale
      {{7, 10}, 121, {7, 10}, {3, 11, 0}, 0},          // INTEGER + INTEGER
      {{7, 10}, 125, {6, 5}, {3, 15, 0}, 0},           // INTEGER * SMALLINT
      {{7, 10}, 126, {6, 5}, {3, 10, 0}, 0},           // INTEGER / SMALLINT
      {{10, 16}, 125, {7, 10}, {4, 16, 0}, 0},         // DOUBLE * INTEGER
      {{4, 7}, 121, {7, 10}, {4, 15, 0}, 0},           // FLOAT(7) + INTEGER
      {{12, 8}, 121, {18, 2}, {43, 8, 0}, -12748},     // DATE + INTERVAL HOUR
      {{14, 20, 6}, 121, {18, 2}, {14, 20, 6}, 0},     // TIMESTAMP + INTERVAL HOUR
      {{12, 8}, 121, {15, 2}, {12, 8, 0}, 0},          // DATE + INTERVAL YEAR
      {{13, 6}, 123, {20, 2, 6}, {13, 6, 0}, 0},       // TIME - INTERVAL SECOND
      {{17, 2}, 121, {18, 2}, {22, 3, 0}, 0},          // DAY + HOUR: DAY TO HOUR
      {{15, 3}, 121, {16, 2}, {21, 4, 0}, 0},          // YEAR + MONTH
      {{15, 2}, 121, {18, 2}, {43, 2, 0}, -12748},     // year-month + day-time
      {{12, 8}, 123, {12, 8}, {36, 0, 0}, 0},          // DATE - DATE
      {{13, 6}, 123, {13, 6}, {37, 0, 0}, 0},          // TIME - TIME
      {{12, 8}, 8, {14, 20, 6}, {43, 20, 6}, -12748},  // DATE = TIMESTAMP
      {{17, 2}, 125, {7, 10}, {17, 12, 0}, 0},         // interval * number
      {{17, 20}, 125, {7, 10}, {17, 22, 0}, 0},        // precision at most 22
      {{1, 4}, 121, {7, 10}, {43, 10, 0}, -12748},     // CHAR + INTEGER
      {{1, 4}, 121, {40, 1}, {43, 0, 0}, 0},           // typed by its context
      {{38, 2}, 4, {38, 2}, {0, 0, 0}, -12781},        // rows compared by <
      {{5, 4}, 132, {7, 10}, {43, 10, 0}, -12748},     // assignment across classes
      {{7, 10}, 132, {2, 9, 2}, {2, 9, 2}, 0},         // assignment: the source's
  };
  for (const Case& c : kCases) {
    int32_t result = Adt({0, 0, 0});
    int32_t code = 0;
    SPOperatorResult(rc_, code, result, Adt(c.left), c.op, Adt(c.right));
    EXPECT_EQ(code, c.code) << c.left << " " << c.op << " " << c.right;
    if (c.code != -12781) {
      T got{W(result, attr::ADT_CODE), W(result, attr::ADT_LENGTH), W(result, attr::ADT_SCALE)};
      if (c.code != 0) {
        EXPECT_EQ(got.code, c.want.code) << c.left << " " << c.op << " " << c.right;
      } else {
        EXPECT_EQ(got, c.want) << c.left << " " << c.op << " " << c.right;
      }
    }
  }
  // A value already failed is left alone.
  int32_t result = Adt({0, 0, 0});
  int32_t code = 0;
  SPOperatorResult(rc_, code, result, Adt({1, 4}), 121, Adt({43, 0}));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(W(result, attr::ADT_CODE), 0);
}

TEST_F(TypeRules, DeclaredTypeLimits) {
  struct Case {
    T type;
    bool literal;
    int32_t error;
    const char* text;
  } kCases[] = {
      {{5, 15001}, false, -12717, "15000"},
      {{5, 15000}, false, 0, ""},
      {{5, 15001}, true, -12121, ""},
      {{1, 0}, false, -12768, ""},
      {{35, 20000}, false, -12717, "15000"},
      {{2, 10, 11}, false, -12718, ""},
      {{2, 46, 0}, false, -12717, "45"},
      {{2, 46, 0}, true, -12122, ""},
      {{2, 45, 45}, false, 0, ""},
      {{2, 0, 0}, false, -12768, ""},
      {{4, 46}, false, -12717, "45"},
      {{14, 24, 10}, false, -12717, "9"},
      {{13, 15, 9}, false, 0, ""},
      {{14, 24, 10}, true, -12280, ""},
      {{15, 8}, false, -12717, "7"},
      {{24, 7, 6}, false, 0, ""},
      {{18, 9}, false, -12717, "8"},
      {{27, 11, 6}, false, -12717, "10"},
      {{20, 12, 6}, false, 0, ""},
      {{20, 13, 6}, false, -12717, "12"},
      {{17, 0}, false, -12768, ""},
      {{18, 3, 10}, true, -12281, ""},
      {{31, 100}, false, -12800, "large objects"},
      {{41, 1}, false, -12282, ""},
  };
  for (const Case& c : kCases) {
    int32_t before = static_cast<int32_t>(Diagnostics().size());
    int32_t status = 0;
    SPDeclaredTypeCheck(status, rc_, Adt(c.type), c.literal);
    std::vector<RoutineDiagnostic> d = Diagnostics();
    if (c.error == 0) {
      EXPECT_EQ(static_cast<int32_t>(d.size()), before) << c.type;
      EXPECT_EQ(status, 0) << c.type;
      continue;
    }
    ASSERT_EQ(static_cast<int32_t>(d.size()), before + 1) << c.type;
    EXPECT_EQ(d.back().error, c.error) << c.type;
    EXPECT_EQ(d.back().text, c.text) << c.type;
    EXPECT_EQ(status, 1) << c.type;
  }
}

TEST_F(TypeRules, ClassChecksOfArguments) {
  struct Case {
    int32_t required;
    T type;
    int32_t error;
    const char* text;
  } kCases[] = {
      {6, {5, 10}, -12736, "NUMERIC"},
      {6, {28, 19}, 0, ""},
      {3, {29, 4}, -12736, "CHARACTER"},
      {5, {29, 4}, 0, ""},
      {10, {2, 5}, -12736, "INTEGER"},
      {11, {13, 6}, -12736, "DATE or TIMESTAMP"},
      {12, {21, 2}, 0, ""},
      {7, {17, 2}, -12736, "DATETIME "},
      {26, {7, 10}, -12215, "INTERVAL "},
      {27, {15, 2}, -12215, "SHORT INTERVAL"},
      {18, {12, 8}, -12277, ""},
      {24, {21, 2}, -12277, ""},
      {25, {21, 2}, 0, ""},
      {6, {40, 1}, 0, ""},  // typed by its context
      {6, {43, 0}, 0, ""},  // already failed
      {29, {5, 1}, 0, ""},  // any
      {31, {38, 2}, 0, ""},
  };
  for (const Case& c : kCases) {
    int32_t before = static_cast<int32_t>(Diagnostics().size());
    SPClassCheck(rc_, c.required, Adt(c.type));
    std::vector<RoutineDiagnostic> d = Diagnostics();
    if (c.error == 0) {
      EXPECT_EQ(static_cast<int32_t>(d.size()), before) << c.required << " " << c.type;
      continue;
    }
    ASSERT_EQ(static_cast<int32_t>(d.size()), before + 1) << c.required << " " << c.type;
    EXPECT_EQ(d.back().error, c.error);
    EXPECT_EQ(d.back().text, c.text);
  }
  SPClassCheck(rc_, 6, 0);
  EXPECT_EQ(Errors().size(), 9u);
}

TEST_F(TypeRules, DatetimeFields) {
  EXPECT_TRUE(SPFieldCheck(rc_, 15, 12));   // YEAR of a DATE
  EXPECT_TRUE(SPFieldCheck(rc_, 20, 14));   // SECOND of a TIMESTAMP
  EXPECT_TRUE(SPFieldCheck(rc_, 18, 26));   // HOUR of HOUR TO SECOND
  EXPECT_FALSE(SPFieldCheck(rc_, 18, 12));  // HOUR of a DATE
  EXPECT_FALSE(SPFieldCheck(rc_, 15, 17));  // YEAR of a day interval
  EXPECT_EQ(Errors(), (std::vector<int32_t>{-12278, -12278}));
}

}  // namespace
