// The rewriting of conditions and conditional values into jumps, labels
// and assignments to temporaries, case by case.
#include <random>

#include "routines/tests/parse_tree_support.h"

namespace {

class Rewriting : public TreeTest {
 protected:
  std::string Condition(int32_t e) {
    std::string out = Rewrite(e);
    FreeEntryTree(rc_, e);
    return out;
  }
  std::string Statement(int32_t e) {
    std::string out = Rewrite(e);
    FreeEntryTree(rc_, e);
    return out;
  }
};

TEST_F(Rewriting, BetweenIsTwoComparisons) {
  EXPECT_EQ(Condition(Between(Ref("X"), Ref("A"), Ref("B"))),
            "jump128 (X >= A) L1; jump128 (X <= B) L1");
  EXPECT_EQ(FalseLabel(), "L1");
}

TEST_F(Rewriting, NotBetweenIsEitherComparison) {
  // x < a OR x > b: the left side being true decides.
  EXPECT_EQ(Condition(Between(Ref("X"), Ref("A"), Ref("B"), true)),
            "jump129 (X < A) L1; jump128 (X > B) L2; L1:");
  EXPECT_EQ(FalseLabel(), "L2");
}

TEST_F(Rewriting, NotInComparesTheLastElementFirst) {
  EXPECT_EQ(Condition(In(Ref("X"), {Lit("1"), Lit("2")}, true)),
            "jump128 (X <> 2) L1; jump128 (X <> 1) L1");
  EXPECT_EQ(Condition(In(Ref("X"), {Lit("1"), Lit("2"), Lit("3")})),
            "jump129 (X = 3) L2; jump129 (X = 2) L2; jump128 (X = 1) L3; L2:");
}

TEST_F(Rewriting, AOneElementListIsItsSingleComparison) {
  EXPECT_EQ(Condition(In(Ref("X"), {Lit("7")})), "jump128 (X = 7) L1");
  EXPECT_EQ(Condition(In(Ref("X"), {Lit("7")}, true)), "jump128 (X <> 7) L2");
}

TEST_F(Rewriting, OrAndAndAndNotAsTheExamplesGiveThem) {
  EXPECT_EQ(
      Condition(E(kPteOr, E(kPteEqual, Ref("A"), Lit("1")), E(kPteEqual, Ref("B"), Lit("2")))),
      "jump129 (A = 1) L1; jump128 (B = 2) L2; L1:");
  EXPECT_EQ(FalseLabel(), "L2");
  int32_t either = E(kPteOr, E(kPteEqual, Ref("A"), Lit("1")), E(kPteEqual, Ref("B"), Lit("2")));
  EXPECT_EQ(Condition(E(kPteAnd, either, E(kPteEqual, Ref("C"), Lit("3")))),
            "jump129 (A = 1) L3; jump128 (B = 2) L4; L3:; jump128 (C = 3) L4");
  EXPECT_EQ(FalseLabel(), "L4");
}

TEST_F(Rewriting, UnderNotTheComparisonIsComplemented) {
  // NOT (a = 1 AND b = 2): a <> 1 true decides; b <> 2 not true fails.
  int32_t both = E(kPteAnd, E(kPteEqual, Ref("A"), Lit("1")), E(kPteEqual, Ref("B"), Lit("2")));
  EXPECT_EQ(Condition(E(kPteNot, both)), "jump129 (A <> 1) L1; jump128 (B <> 2) L2; L1:");
  // IF NOT (a = 1): an unknown a = 1 leaves the condition not true.
  EXPECT_EQ(Condition(E(kPteNot, E(kPteEqual, Ref("A"), Lit("1")))), "jump128 (A <> 1) L3");
  EXPECT_EQ(Condition(E(kPteNot, E(kPteNot, E(kPteLess, Ref("A"), Lit("1"))))),
            "jump128 (A < 1) L4");
  // A null test is never unknown: NOT turns its jump round and keeps the
  // test (of a row, NOT (r IS NULL) is not r IS NOT NULL).
  EXPECT_EQ(Condition(E(kPteNot, E(kPteIsNull, Ref("A")))), "jump129 A IS NULL L5");
  EXPECT_EQ(Condition(E(kPteNot, E(kPteIsNotNull, Ref("A")))), "jump129 A IS NOT NULL L6");
}

TEST_F(Rewriting, CoalesceAndNullifBecomeAssignments) {
  EXPECT_EQ(Statement(Assign(Ref("Y"), ListForm(kPteCoalesce, {Ref("A"), Ref("B")}))),
            "T1 := A; jump128 T1 IS NULL L1; T2 := B; T1 := T2; L1:; Y := T1");
  EXPECT_EQ(Statement(Assign(Ref("Y"), ListForm(kPteNullIf, {Ref("A"), Ref("B")}))),
            "T3 := A; jump128 (T3 = B) L2; T3 := NULL; L2:; Y := T3");
}

// The first value of a COALESCE goes into a temporary of its own with type
// deduction 1, the last one with 2; a first value that is no variable (a
// signed literal, NULL) is still copied, never assigned to.
TEST_F(Rewriting, CoalesceAndNullifKeepTheirFirstValueInATemporary) {
  int32_t e = Assign(Ref("Y"), ListForm(kPteCoalesce, {Ref("A"), Ref("B"), Ref("C")}));
  int32_t status = 0;
  int32_t prefix = 0;
  RewriteEntry(status, rc_, e, prefix);
  ASSERT_EQ(status, 0);
  std::vector<int32_t> deductions;
  for (int32_t x = prefix; x != 0; x = W(x, pte::NEXT)) {
    if (W(x, pte::TYPE) != kPtePair) continue;
    int32_t a = FindEntryAttribute(rc_, W(x, pte::OP1), kAttrTypeDeduction);
    deductions.push_back(a == 0 ? -1 : W(a, attr::VALUE));
  }
  EXPECT_EQ(PrintList(prefix),
            "T1 := A; jump128 T1 IS NULL L1; T2 := B; T1 := T2; jump128 T1 IS NULL L1; T3 := C; "
            "T1 := T3; L1:");
  EXPECT_EQ(deductions, (std::vector<int32_t>{1, 0, -1, 0, 2}));
  FreeEntryTree(rc_, prefix);
  FreeEntryTree(rc_, e);
  EXPECT_EQ(
      Statement(Assign(Ref("Y"), ListForm(kPteCoalesce, {E(kPteUnaryMinus, Lit("5")), Ref("B")}))),
      "T4 := -5; jump128 T4 IS NULL L2; T5 := B; T4 := T5; L2:; Y := T4");
  EXPECT_EQ(Statement(Assign(Ref("Y"), ListForm(kPteCoalesce, {E(kPteNull), Ref("B")}))),
            "T6 := NULL; jump128 T6 IS NULL L3; T7 := B; T6 := T7; L3:; Y := T6");
  EXPECT_EQ(Statement(Assign(Ref("Y"), ListForm(kPteNullIf, {E(kPteNull), Ref("B")}))),
            "T8 := NULL; jump128 (T8 = B) L4; T8 := NULL; L4:; Y := T8");
  EXPECT_EQ(
      Statement(Assign(Ref("Y"), ListForm(kPteNullIf, {E(kPteUnaryMinus, Lit("5")), Ref("B")}))),
      "T4 := -5; jump128 (T4 = B) L5; T4 := NULL; L5:; Y := T4");
}

// A tested operand that names no symbol (NULL) is written again as itself.
TEST_F(Rewriting, ANullTestedOperandIsRepeatedAsNull) {
  EXPECT_EQ(Condition(Between(E(kPteNull), Ref("A"), Ref("B"))),
            "jump128 (NULL >= A) L1; jump128 (NULL <= B) L1");
  EXPECT_EQ(Condition(In(E(kPteNull), {Lit("1"), Lit("2")})),
            "jump129 (NULL = 2) L2; jump128 (NULL = 1) L3; L2:");
}

TEST_F(Rewriting, AssignmentsOfOperators) {
  EXPECT_EQ(Statement(Assign(Ref("X"), E(kPteAdd, Ref("X"), Lit("1")))), "X := (X + 1)");
  EXPECT_EQ(Statement(Assign(Ref("X"), Ref("Y"))), "X := Y");
  EXPECT_EQ(Statement(Assign(Ref("X"), E(kPteAdd, Lit("1"), Ref("X")))), "X := (X + 1)");
  EXPECT_EQ(Statement(Assign(Ref("X"), E(kPteMultiply, Lit("2"), Ref("X")))), "X := (X * 2)");
  EXPECT_EQ(Statement(Assign(Ref("X"), E(kPteSubtract, Lit("1"), Ref("X")))),
            "T1 := 1; T1 := (T1 - X); X := T1");
  EXPECT_EQ(Statement(Assign(Ref("X"), E(kPteMultiply, E(kPteAdd, Ref("A"), Ref("B")), Ref("C")))),
            "T2 := A; T2 := (T2 + B); T2 := (T2 * C); X := T2");
}

TEST_F(Rewriting, SignsFoldIntoLiterals) {
  EXPECT_EQ(Statement(Assign(Ref("X"), E(kPteUnaryMinus, Lit("5")))), "X := -5");
  EXPECT_EQ(Statement(Assign(Ref("X"), E(kPteUnaryMinus, Lit("-5")))), "X := 5");
  EXPECT_EQ(Statement(Assign(Ref("X"), E(kPteUnaryPlus, Lit("5")))), "X := 5");
  EXPECT_EQ(Statement(Assign(Ref("X"), E(kPteUnaryMinus, Ref("Y")))),
            "T1 := Y; T1 := -T1; X := T1");
}

TEST_F(Rewriting, CaseExpressions) {
  int32_t searched =
      ListForm(kPteSearchedCase, {E(kPteEqual, Ref("A"), Lit("1")), Lit("10"), E(kPteNull)});
  EXPECT_EQ(Statement(Assign(Ref("Y"), searched)),
            "jump128 (A = 1) L1; T1 := 10; jump L2; L1:; T1 := NULL; L2:; Y := T1");
  int32_t simple = ListForm(kPteSimpleCase, {Ref("A"), Lit("1"), Lit("10"), Lit("20")});
  EXPECT_EQ(Statement(Assign(Ref("Y"), simple)),
            "jump128 (A = 1) L3; T2 := 10; jump L4; L3:; T2 := 20; L4:; Y := T2");
}

TEST_F(Rewriting, DeepConditionsNeedNoRecursion) {
  int32_t e = E(kPteEqual, Ref("A"), Lit("1"));
  for (int i = 0; i < 20000; ++i) e = E(kPteNot, e);
  EXPECT_EQ(Condition(e), "jump128 (A = 1) L1");
  int32_t chain = E(kPteEqual, Ref("A"), Lit("1"));
  for (int i = 0; i < 5000; ++i) chain = E(kPteAnd, chain, E(kPteEqual, Ref("B"), Lit("2")));
  std::string out = Condition(chain);
  EXPECT_EQ(out.substr(0, 19), "jump128 (A = 1) L2;");
}

// Random trees of every form the rewriting meets (values, list forms,
// conditions, row values, invocations, UNTIL): the status stays 0, a
// condition leaves exactly its false label on the jump stack and a value
// none, the other stacks are back where they were, and freeing what came
// back leaves the arena empty (checked when the fixture ends).
class RandomTrees : public TreeTest {
 protected:
  int R(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  int32_t Value(int depth) {
    switch (depth <= 0 ? R(4) : R(14)) {
      case 0:
        return Ref(std::string(1, static_cast<char>('A' + R(3))));
      case 1:
        return Lit(std::to_string(R(3)));
      case 2:
        return E(kPteNull);
      case 3:
        return R(4) == 0 ? 0 : Ref("B");  // an empty operand now and then
      case 4:
        return E(kPteUnaryMinus, Value(depth - 1));
      case 5: {
        const int32_t kOps[] = {kPteAdd, kPteSubtract, kPteMultiply, kPteDivide, kPteOperator};
        int32_t left = Value(depth - 1);
        return E(kOps[R(5)], left, Value(depth - 1));
      }
      case 6:
        return ListForm(kPteCoalesce, Values(1 + R(3), depth - 1));
      case 7:
        return ListForm(kPteNullIf, Values(2, depth - 1));
      case 8: {
        std::vector<int32_t> elements;
        for (int i = 0, n = 1 + R(2); i < n; ++i) {
          elements.push_back(Condition(depth - 1));
          elements.push_back(Value(depth - 1));
        }
        elements.push_back(R(2) == 0 ? Value(depth - 1) : E(kPteNull));
        return ListForm(kPteSearchedCase, elements);
      }
      case 9:
        return ListForm(kPteSimpleCase, Values(2 + 2 * (1 + R(2)), depth - 1));
      case 10:
        return E(34, Value(depth - 1));  // a built-in's value form
      case 11:
        return ListForm(kPteRow, Values(1 + R(3), depth - 1));
      case 12:
        return E(kPteUnaryPlus, Value(depth - 1));
      default:
        return E(kPteUnaryMinus, Lit(std::to_string(R(3))));
    }
  }
  std::vector<int32_t> Values(int n, int depth) {
    std::vector<int32_t> v;
    for (int i = 0; i < n; ++i) v.push_back(Value(depth));
    return v;
  }
  int32_t Condition(int depth) {
    switch (depth <= 0 ? R(5) : R(10)) {
      case 0: {
        const int32_t kOps[] = {kPteEqual,     kPteNotEqual, kPteLess,
                                kPteLessEqual, kPteGreater,  kPteGreaterEqual};
        int32_t left = Value(depth - 1);
        return E(kOps[R(6)], left, Value(depth - 1));
      }
      case 1:
        return E(R(2) == 0 ? kPteIsNull : kPteIsNotNull, Value(depth - 1));
      case 2: {
        std::vector<int32_t> v = Values(3, depth - 1);
        return Between(v[0], v[1], v[2], R(2) == 0);
      }
      case 3: {
        int32_t x = Value(depth - 1);
        std::vector<int32_t> elements = Values(1 + R(3), depth - 1);
        return In(x, elements, R(2) == 0);
      }
      case 4: {
        int32_t left = Value(depth - 1);
        return E(kPteOverlaps, left, Value(depth - 1));
      }
      case 5:
        return E(kPteNot, Condition(depth - 1));
      case 6:
      case 7: {
        int32_t left = Condition(depth - 1);
        return E(R(2) == 0 ? kPteAnd : kPteOr, left, Condition(depth - 1));
      }
      case 8: {
        int32_t type = R(2) == 0 ? kPteArgCondition : kPteNotArgCondition;
        return ListForm(type, Values(2 + R(2), depth - 1));
      }
      default: {
        int32_t left = Value(depth - 1);
        return E(kPteEqual, left, Value(depth - 1));
      }
    }
  }
  std::mt19937 rng_{4242};
};

TEST_F(RandomTrees, LeaveTheStacksBalancedAndNothingBehind) {
  for (int trial = 0; trial < 3000; ++trial) {
    bool condition = R(2) == 0;
    bool until = condition && R(3) == 0;
    int32_t e = condition ? Condition(5) : Assign(Ref("X"), Value(5));
    if (until) e = E(kPteNot, e);
    int32_t status = 0;
    int32_t prefix = 0;
    RewriteEntry(status, rc_, e, prefix, until);
    ASSERT_EQ(status, 0) << trial;
    EXPECT_EQ(WordCount(rc_, DescStack(rc_, rcd::JUMP_STACK)), condition ? 1 : 0) << trial;
    if (condition) {
      EXPECT_EQ(e, 0) << trial;
    }
    for (int32_t stack : {rcd::VALUE_STACK, rcd::END_JUMP_STACK, rcd::WALK_STACK}) {
      EXPECT_EQ(WordCount(rc_, DescStack(rc_, stack)), 0) << trial << " stack " << stack;
    }
    FreeEntryTree(rc_, prefix);
    FreeEntryTree(rc_, e);
    WordEmpty(rc_, DescStack(rc_, rcd::JUMP_STACK));
  }
}

class Statements : public TreeTest {
 protected:
  // A routine symbol whose statement list the steps fill (as an anonymous
  // block's).
  void SetUp() override {
    TreeTest::SetUp();
    int32_t routine = Symbol("_1", kSymProcedure);
    D(rcd::ROUTINE_SYMBOL) = routine;
    W(routine, sym::USE) += 1;
    D(rcd::ANONYMOUS) = 1;
  }
  std::string Built() {
    int32_t list = FindSymbolAttribute(rc_, D(rcd::ROUTINE_SYMBOL), kAttrStatementList);
    return list == 0 ? "" : PrintList(W(list, attr::VALUE));
  }
  struct Values : ReductionValues {
    std::map<int32_t, int32_t> slots;
    int32_t Take(int32_t k) override {
      int32_t v = slots[k];
      slots[k] = 0;
      return v;
    }
    void Set(int32_t k, int32_t v) override { slots[k] = v; }
    int32_t Peek(int32_t k) override { return slots[k]; }
  };
  void Step(int32_t kind, Values& values, int32_t entry_type = 0) {
    StatementStep step;
    step.kind = kind;
    step.entry_type = entry_type;
    int32_t status = 0;
    StatementConstruct(status, rc_, step, values);
    EXPECT_EQ(status, 0);
  }
};

TEST_F(Statements, AnIfWithElse) {
  Values cond;
  cond.slots[1] = E(kPteEqual, Ref("A"), Lit("1"));
  Step(1, cond);  // IF a = 1 THEN
  Values none;
  Values assign;
  assign.slots[1] = Ref("X");
  assign.slots[2] = E(kPtePair);
  assign.slots[3] = Lit("1");
  Step(14, assign);  // SET x = 1
  Step(3, none);     // ELSE: jump to the end
  Step(9, none);     // the false label
  Values assign2;
  assign2.slots[1] = Ref("X");
  assign2.slots[2] = E(kPtePair);
  assign2.slots[3] = Lit("2");
  Step(14, assign2);
  Step(7, none);  // END IF
  EXPECT_EQ(Built(), "jump128 (A = 1) L1; X := 1; jump L2; L1:; X := 2; L2:");
}

TEST_F(Statements, ALoopWithItsLabels) {
  Values none;
  Step(8, none);  // loop start label
  Values cond;
  cond.slots[1] = E(kPteLess, Ref("X"), Lit("3"));
  Step(2, cond);  // UNTIL x < 3
  // Until x < 3 is true: an unknown x < 3 goes round again.
  EXPECT_EQ(Built(), "L1:; jump129 (X < 3) L2; jump L1");
  Values negated;
  negated.slots[1] = E(kPteNot, E(kPteEqual, Ref("X"), Lit("1")));
  Step(2, negated);  // UNTIL NOT (x = 1): x <> 1 true ends the loop
  EXPECT_EQ(Built(), "L1:; jump129 (X < 3) L2; jump L1; jump129 (X <> 1) L3; jump L1");
}

TEST_F(Statements, AResignalWithoutAHandlerSignals0K000) {
  Values none;
  Step(12, none, kPteResignal);
  D(rcd::ACTIVE_HANDLERS) = 1;
  Step(12, none, kPteResignal);
  int32_t list = FindSymbolAttribute(rc_, D(rcd::ROUTINE_SYMBOL), kAttrStatementList);
  int32_t first = W(list, attr::VALUE);
  ASSERT_NE(first, 0);
  EXPECT_EQ(W(first, pte::TYPE), kPteSignal);
  int32_t ref = FindEntryAttribute(rc_, first, kAttrAsy);
  ASSERT_NE(ref, 0);
  EXPECT_EQ(SymbolName(rc_, W(ref, attr::ASY_SYMBOL)), "'0K000'");
  EXPECT_EQ(W(W(ref, attr::ASY_SYMBOL), sym::KIND), kSymCharLiteral);
  int32_t second = W(first, pte::NEXT);
  EXPECT_EQ(W(second, pte::TYPE), kPteResignal);
}

TEST_F(Statements, AVariableDeclarationAssignsItsDefault) {
  // DECLARE a, b INT DEFAULT 5: both variables counted on the block stack.
  int32_t status = 0;
  for (const char* name : {"A", "B"}) {
    WordPush(status, rc_, DescStack(rc_, rcd::OPEN_BLOCK_STACK), Symbol(name));
    W(Symbol(name), sym::USE) += 1;
    D(rcd::DECLARED_DEPTH) += 1;
  }
  Values v;
  v.slots[4] = Lit("5");
  StatementStep step;
  step.kind = 13;
  step.default_position = 4;
  StatementConstruct(status, rc_, step, v);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Built(), "A := 5; B := A");
  EXPECT_EQ(D(rcd::CURRENT_ENTRY), 0);
}

// DECLARE r, s ROW (...) DEFAULT q: each row variable is referenced and
// takes the default, the second one through the first.
TEST_F(Statements, RowVariablesOfADeclarationAllTakeTheDefault) {
  int32_t status = 0;
  for (const char* name : {"R", "S"}) {
    int32_t s = Symbol(name);
    BuildAppend(status, rc_, 0, &W(s, sym::ATTRIBUTES), kAttrAdt, kRowTypeCode);
    WordPush(status, rc_, DescStack(rc_, rcd::OPEN_BLOCK_STACK), s);
    W(s, sym::USE) += 1;
    D(rcd::DECLARED_DEPTH) += 1;
  }
  Values v;
  v.slots[4] = Ref("Q");
  StatementStep step;
  step.kind = 13;
  step.default_position = 4;
  StatementConstruct(status, rc_, step, v);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Built(), "#179; R := Q; #179; S := R");
}

// A default is a value like any other: its COALESCE is rewritten ahead of
// the assignment and never reaches the code generator.
TEST_F(Statements, ADefaultValueIsRewritten) {
  int32_t status = 0;
  WordPush(status, rc_, DescStack(rc_, rcd::OPEN_BLOCK_STACK), Symbol("X"));
  W(Symbol("X"), sym::USE) += 1;
  D(rcd::DECLARED_DEPTH) += 1;
  Values v;
  v.slots[4] = ListForm(kPteCoalesce, {Ref("A"), Ref("B")});
  StatementStep step;
  step.kind = 13;
  step.default_position = 4;
  StatementConstruct(status, rc_, step, v);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Built(), "T1 := A; jump128 T1 IS NULL L1; T2 := B; T1 := T2; L1:; X := T1");
}

}  // namespace
