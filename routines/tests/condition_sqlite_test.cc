// Random conditions over nullable variables (NOT, AND, OR, comparisons,
// BETWEEN, IN, IS NULL), rewritten into jumps and run by a model of the
// jumps, take the THEN branch exactly when SQLite's CASE WHEN does.
#include <sqlite3.h>

#include <optional>
#include <random>

#include "routines/tests/parse_tree_support.h"

namespace {

using Value = std::optional<int>;
// A comparison with a null operand is unknown, while IS NULL and IS NOT NULL are only ever true or
// false.
enum class Truth { kFalse, kTrue, kUnknown };

// Each random condition is built twice in step, as parse entries and as SQL text. The entries are
// rewritten into a jump list, the list is run by `Run`, and the result is compared with SQLite's
// CASE WHEN over every assignment of NULL, 0, 1 or 2 to A, B and C.
class ConditionModel : public TreeTest {
 protected:
  // Each test gets its own in-memory database. TearDown closes it before the base fixture's
  // teardown runs.
  void SetUp() override {
    TreeTest::SetUp();
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
  }
  void TearDown() override {
    sqlite3_close(db_);
    TreeTest::TearDown();
  }

  // A random condition: its entries and its SQL text. With `with_case_` an
  // operand may be a searched CASE whose WHEN conditions are conditions of
  // their own.
  int32_t Operand(std::string& sql) {
    // `case_depth_` caps the nesting of CASE and value forms at two levels, because `Operand` and
    // `Generate` call each other. The SQL text is appended in the same order the entries are
    // built, so the two always describe the same condition.
    if (with_case_ && case_depth_ < 2 && rng_() % 5 == 0) {
      ++case_depth_;
      sql += "(CASE WHEN ";
      std::vector<int32_t> elements = {Generate(2, sql)};
      sql += " THEN ";
      elements.push_back(Operand(sql));
      if (rng_() % 2 == 0) {
        sql += " WHEN ";
        elements.push_back(Generate(1, sql));
        sql += " THEN ";
        elements.push_back(Operand(sql));
      }
      if (rng_() % 2 == 0) {
        sql += " ELSE ";
        elements.push_back(Operand(sql));
      } else {
        // A CASE without ELSE gets an explicit NULL entry as its last element, matching SQL's NULL
        // result when no WHEN holds.
        elements.push_back(E(kPteNull));
      }
      sql += " END)";
      --case_depth_;
      return ListForm(kPteSearchedCase, elements);
    }
    if (with_forms_ && case_depth_ < 2 && rng_() % 4 == 0) return ValueForm(sql);
    if (rng_() % 2 == 0) {
      // A, B and C are the three columns that `Sqlite` binds.
      std::string name(1, static_cast<char>('A' + rng_() % 3));
      sql += name;
      return Ref(name);
    }
    // Literals are 0 to 2, the same range as the values tried.
    std::string digits = std::to_string(rng_() % 3);
    sql += digits;
    return Lit(digits);
  }
  // COALESCE, NULLIF, a simple CASE, a negation or an arithmetic operator.
  int32_t ValueForm(std::string& sql) {
    // Value forms count toward the same nesting limit as searched CASEs.
    ++case_depth_;
    int32_t form = 0;
    switch (rng_() % 5) {
      case 0: {
        sql += "COALESCE(";
        std::vector<int32_t> elements;
        for (int i = 0, n = 2 + static_cast<int>(rng_() % 2); i < n; ++i) {
          if (i > 0) sql += ", ";
          elements.push_back(Operand(sql));
        }
        sql += ")";
        form = ListForm(kPteCoalesce, elements);
        break;
      }
      case 1: {
        sql += "NULLIF(";
        int32_t first = Operand(sql);
        sql += ", ";
        int32_t second = Operand(sql);
        sql += ")";
        form = ListForm(kPteNullIf, {first, second});
        break;
      }
      case 2: {
        sql += "(CASE ";
        std::vector<int32_t> elements = {Operand(sql)};
        // The case operand is followed by one or two WHEN/THEN pairs.
        for (int i = 0, n = 1 + static_cast<int>(rng_() % 2); i < n; ++i) {
          sql += " WHEN ";
          elements.push_back(Operand(sql));
          sql += " THEN ";
          elements.push_back(Operand(sql));
        }
        if (rng_() % 2 == 0) {
          sql += " ELSE ";
          elements.push_back(Operand(sql));
        } else {
          elements.push_back(E(kPteNull));
        }
        sql += " END)";
        form = ListForm(kPteSimpleCase, elements);
        break;
      }
      case 3:
        sql += "(-";
        form = E(kPteUnaryMinus, Operand(sql));
        sql += ")";
        break;
      default: {
        static const std::pair<int32_t, const char*> kOps[] = {
            {kPteAdd, " + "}, {kPteSubtract, " - "}, {kPteMultiply, " * "}};
        // Only +, - and * are generated, the operators `ValueOf` evaluates.
        const auto& op = kOps[rng_() % 3];
        sql += "(";
        int32_t left = Operand(sql);
        sql += op.second;
        form = E(op.first, left, Operand(sql));
        sql += ")";
        break;
      }
    }
    --case_depth_;
    return form;
  }
  int32_t Generate(int depth, std::string& sql) {
    // At depth 0 only the four leaf forms can be chosen: comparison, null test, BETWEEN and IN.
    // Above it, choice 4 is NOT, 5 is AND and 6 is OR.
    int choice = static_cast<int>(rng_() % (depth <= 0 ? 4 : 7));
    // Every condition is parenthesised in the SQL so that SQLite's precedence follows the tree.
    sql += "(";
    int32_t e = 0;
    switch (choice) {
      case 0: {
        static const std::pair<int32_t, const char*> kOps[] = {
            {kPteEqual, " = "},      {kPteNotEqual, " <> "}, {kPteLess, " < "},
            {kPteLessEqual, " <= "}, {kPteGreater, " > "},   {kPteGreaterEqual, " >= "}};
        const auto& op = kOps[rng_() % 6];
        int32_t left = Operand(sql);
        sql += op.second;
        e = E(op.first, left, Operand(sql));
        break;
      }
      case 1: {
        bool negated = rng_() % 2 == 0;
        int32_t x = Operand(sql);
        sql += negated ? " IS NOT NULL" : " IS NULL";
        e = E(negated ? kPteIsNotNull : kPteIsNull, x);
        break;
      }
      case 2: {
        bool negated = rng_() % 2 == 0;
        int32_t x = Operand(sql);
        sql += negated ? " NOT BETWEEN " : " BETWEEN ";
        int32_t low = Operand(sql);
        sql += " AND ";
        e = Between(x, low, Operand(sql), negated);
        break;
      }
      case 3: {
        bool negated = rng_() % 2 == 0;
        int32_t x = Operand(sql);
        sql += negated ? " NOT IN (" : " IN (";
        std::vector<int32_t> elements;
        int n = 1 + static_cast<int>(rng_() % 3);
        for (int i = 0; i < n; ++i) {
          if (i > 0) sql += ", ";
          elements.push_back(Operand(sql));
        }
        sql += ")";
        e = In(x, elements, negated);
        break;
      }
      case 4:
        sql += "NOT ";
        e = E(kPteNot, Generate(depth - 1, sql));
        break;
      default: {
        bool both = choice == 5;
        int32_t left = Generate(depth - 1, sql);
        sql += both ? " AND " : " OR ";
        e = E(both ? kPteAnd : kPteOr, left, Generate(depth - 1, sql));
        break;
      }
    }
    sql += ")";
    return e;
  }

  // The model of the rewritten jumps.
  Value ValueOf(int32_t e, const std::map<int32_t, Value>& vars) {
    // An empty operand or a NULL entry evaluates to null, and arithmetic on a null operand stays
    // null.
    if (e == 0 || W(e, pte::TYPE) == kPteNull) return std::nullopt;
    int32_t type = W(e, pte::TYPE);
    if (type == kPteUnaryMinus) {
      Value a = ValueOf(W(e, pte::OP1), vars);
      return a ? Value(-*a) : std::nullopt;
    }
    if (type == kPteAdd || type == kPteSubtract || type == kPteMultiply) {
      Value a = ValueOf(W(e, pte::OP1), vars);
      Value b = ValueOf(W(e, pte::OP2), vars);
      if (!a || !b) return std::nullopt;
      return type == kPteAdd ? *a + *b : type == kPteSubtract ? *a - *b : *a * *b;
    }
    // Any other entry is a symbol reference. An integer literal parses its own name, while
    // variables and temporaries are looked up in `vars`, where an unassigned symbol reads as null.
    int32_t s = EntrySymbol(rc_, e);
    if (W(s, sym::KIND) == kSymIntLiteral) return std::stoi(SymbolName(rc_, s));
    auto it = vars.find(s);
    return it == vars.end() ? std::nullopt : it->second;
  }
  Truth Test(int32_t e, const std::map<int32_t, Value>& vars) {
    Value a = ValueOf(W(e, pte::OP1), vars);
    int32_t type = W(e, pte::TYPE);
    if (type == kPteIsNull) return a ? Truth::kFalse : Truth::kTrue;
    if (type == kPteIsNotNull) return a ? Truth::kTrue : Truth::kFalse;
    Value b = ValueOf(W(e, pte::OP2), vars);
    if (!a || !b) return Truth::kUnknown;
    bool r = false;
    switch (type) {
      case kPteEqual:
        r = *a == *b;
        break;
      case kPteNotEqual:
        r = *a != *b;
        break;
      case kPteLess:
        r = *a < *b;
        break;
      case kPteLessEqual:
        r = *a <= *b;
        break;
      case kPteGreater:
        r = *a > *b;
        break;
      case kPteGreaterEqual:
        r = *a >= *b;
        break;
      default:
        ADD_FAILURE() << "no comparison: " << type;
    }
    return r ? Truth::kTrue : Truth::kFalse;
  }
  // Returns the label number attached to a jump or label entry, or -1 when it has none.
  int32_t LabelOf(int32_t e) {
    int32_t a = FindEntryAttribute(rc_, e, kAttrLabel);
    return a == 0 ? -1 : W(a, attr::VALUE);
  }
  // Runs the prefix: true when control falls through (THEN), false when it
  // reaches the false label.
  bool Run(const std::vector<int32_t>& code, int32_t false_label, std::map<int32_t, Value> vars) {
    // `vars` is a copy, so assignments in one run never leak into the next. `steps` stops a cycle
    // of jumps after 10000 steps instead of hanging.
    for (size_t pc = 0, steps = 0; pc < code.size(); ++steps) {
      if (steps > 10000) {
        ADD_FAILURE() << "the jumps loop";
        return false;
      }
      int32_t e = code[pc];
      int32_t type = W(e, pte::TYPE);
      bool jump = false;
      // A JumpUnlessTrue jumps on false or unknown, a JumpIfTrue only on true.
      if (type == kPteJumpUnlessTrue) jump = Test(W(e, pte::OP1), vars) != Truth::kTrue;
      if (type == kPteJumpIfTrue) jump = Test(W(e, pte::OP1), vars) == Truth::kTrue;
      if (type == kPteJump) jump = true;
      // A pair entry is an assignment to the symbol of its first operand, usually a temporary.
      if (type == kPtePair) vars[EntrySymbol(rc_, W(e, pte::OP1))] = ValueOf(W(e, pte::OP2), vars);
      if (!jump) {
        ++pc;
        continue;
      }
      int32_t label = LabelOf(e);
      // The false label is popped from the jump stack rather than placed in the list, so it is
      // checked before any search.
      if (label == false_label) return false;
      size_t target = code.size();
      // The label search scans the whole list, so jumps may go backwards; a later duplicate label
      // would win.
      for (size_t i = 0; i < code.size(); ++i) {
        if (W(code[i], pte::TYPE) == kPteLabel && LabelOf(code[i]) == label) target = i;
      }
      EXPECT_LT(target, code.size()) << "a jump to a label not placed";
      pc = target;
    }
    return true;
  }
  bool Sqlite(const std::string& condition, Value a, Value b, Value c) {
    // A, B and C are bound as parameters ?1 to ?3 of a one-row subquery, so the condition's names
    // resolve to its columns.
    std::string sql = "SELECT CASE WHEN " + condition +
                      " THEN 1 ELSE 0 END FROM (SELECT ?1 AS A, ?2 AS B, ?3 AS C)";
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    int i = 1;
    for (Value v : {a, b, c}) {
      if (v) {
        sqlite3_bind_int(stmt, i, *v);
      } else {
        sqlite3_bind_null(stmt, i);
      }
      ++i;
    }
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    // CASE WHEN takes THEN only when the condition is true; false and unknown both give 0.
    bool then = sqlite3_column_int(stmt, 0) == 1;
    sqlite3_finalize(stmt);
    return then;
  }

  // Runs `trials` random conditions. As a loop's UNTIL (`until`) the
  // condition is wrapped in the NOT that asks only "not true": the model
  // leaves the loop exactly when SQLite's CASE WHEN does not take THEN.
  void Compare(int trials, bool until) {
    // Four values for each of three variables give 4 × 4 × 4 = 64 runs per trial, which the final
    // check counts.
    const Value kValues[] = {std::nullopt, 0, 1, 2};
    int compared = 0;
    for (int trial = 0; trial < trials; ++trial) {
      std::string sql;
      int32_t e = Generate(4, sql);
      // Under UNTIL the condition is wrapped in NOT and the rewrite is told so. The expected
      // result is inverted at the comparison: SQLite taking THEN with `until` set means the model
      // must reach the false label.
      if (until) e = E(kPteNot, e);
      int32_t status = 0;
      int32_t prefix = 0;
      RewriteEntry(status, rc_, e, prefix, until);
      ASSERT_EQ(status, 0);
      // Rewriting a condition consumes its entry and leaves all of its code in `prefix`.
      ASSERT_EQ(e, 0) << sql << ": a condition leaves no entry";
      // The condition's false label is left on the jump stack and must be popped before the run.
      int32_t false_label = WordPop(rc_, DescStack(rc_, rcd::JUMP_STACK));
      std::vector<int32_t> code;
      for (int32_t x = prefix; x != 0; x = W(x, pte::NEXT)) code.push_back(x);
      for (Value a : kValues) {
        for (Value b : kValues) {
          for (Value c : kValues) {
            std::map<int32_t, Value> vars = {{Symbol("A"), a}, {Symbol("B"), b}, {Symbol("C"), c}};
            bool model = Run(code, false_label, vars);
            bool reference = Sqlite(sql, a, b, c) != until;
            // A failing ASSERT returns at once and skips the freeing at the end of the trial, so
            // the prefix is freed here first.
            if (model != reference) FreeEntryTree(rc_, prefix);
            ASSERT_EQ(model, reference)
                << (until ? "UNTIL " : "") << sql << " with A=" << (a ? std::to_string(*a) : "NULL")
                << " B=" << (b ? std::to_string(*b) : "NULL")
                << " C=" << (c ? std::to_string(*c) : "NULL");
            ++compared;
          }
        }
      }
      FreeEntryTree(rc_, prefix);
      // Clears the jump stack so each trial starts empty.
      WordEmpty(rc_, DescStack(rc_, rcd::JUMP_STACK));
    }
    EXPECT_EQ(compared, trials * 64);
  }

  sqlite3* db_ = nullptr;
  // The fixed seed makes every failing condition repeat on each run.
  std::mt19937 rng_{1958};
  bool with_case_ = false;
  bool with_forms_ = false;
  int case_depth_ = 0;
};

// A searched CASE inside the condition starts its WHEN conditions afresh:
// neither the NOTs around it nor the UNTIL's "not true" reach into them.
TEST_F(ConditionModel, ConditionsWithCaseValuesAndAsUntil) {
  // Searched CASE operands are tried both as plain conditions and as UNTIL, then UNTIL is tried
  // again without them.
  with_case_ = true;
  Compare(250, false);
  Compare(250, true);
  with_case_ = false;
  Compare(150, true);
}

// Operands computed by COALESCE, NULLIF, a simple CASE and arithmetic go
// through temporaries, inside conditions and inside CASE values alike.
TEST_F(ConditionModel, ConditionsOverComputedValues) {
  // Value forms are turned on first, and searched CASE is then added on top for the UNTIL runs.
  with_forms_ = true;
  Compare(250, false);
  with_case_ = true;
  Compare(250, true);
}

// The plain form, without UNTIL, whose failure message also prints the rewritten list.
TEST_F(ConditionModel, JumpsTakeThenExactlyWhenSqliteDoes) {
  const Value kValues[] = {std::nullopt, 0, 1, 2};
  int compared = 0;
  for (int trial = 0; trial < 400; ++trial) {
    std::string sql;
    int32_t e = Generate(4, sql);
    int32_t status = 0;
    int32_t prefix = 0;
    RewriteEntry(status, rc_, e, prefix);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(e, 0) << sql << ": a condition leaves no entry";
    // The false label is taken off the jump stack before the 64 runs that compare against it.
    int32_t false_label = WordPop(rc_, DescStack(rc_, rcd::JUMP_STACK));
    std::vector<int32_t> code;
    for (int32_t x = prefix; x != 0; x = W(x, pte::NEXT)) code.push_back(x);
    for (Value a : kValues) {
      for (Value b : kValues) {
        for (Value c : kValues) {
          std::map<int32_t, Value> vars = {{Symbol("A"), a}, {Symbol("B"), b}, {Symbol("C"), c}};
          bool model = Run(code, false_label, vars);
          bool reference = Sqlite(sql, a, b, c);
          ASSERT_EQ(model, reference) << sql << " with A=" << (a ? std::to_string(*a) : "NULL")
                                      << " B=" << (b ? std::to_string(*b) : "NULL")
                                      << " C=" << (c ? std::to_string(*c) : "NULL") << "\n"
                                      << PrintList(prefix);
          ++compared;
        }
      }
    }
    FreeEntryTree(rc_, prefix);
    WordEmpty(rc_, DescStack(rc_, rcd::JUMP_STACK));
  }
  // Every one of the 400 trials must have been compared in all 64 combinations.
  EXPECT_EQ(compared, 400 * 64);
}

}  // namespace
