// Statements of whole routines, parsed without a recorder and run by a
// model of the entries the code generator meets (assignments, jumps,
// labels; markers pass): IF with ELSEIF and ELSE and both forms of CASE take
// the branch SQLite's CASE takes for every null and value of their
// operands, a CASE without ELSE signals '20000', loops with LEAVE and
// ITERATE count as their C++ equivalents do, and every statement in a
// block with an EXIT handler is wrapped in one block-begin and block-end
// pair.
#include <sqlite3.h>

#include <map>
#include <optional>

#include "routines/symbol_table.h"
#include "routines/tests/parse_support.h"

namespace {

using Value = std::optional<int>;

struct RunOutcome {
  int32_t status = 0;
  std::vector<RoutineDiagnostic> diagnostics;
  std::map<std::string, Value> vars;  // by name, after the run
  bool signalled = false;
  std::string signal_state;
  std::vector<int32_t> types;  // the entry types in order
  int32_t blocks_left = 0;
};

class StatementModel {
 public:
  explicit StatementModel(const RoutineCompile& rc) : rc_(rc) {}

  // W reads word k of record r in rc_; every other method here reads the compiled routine through
  // it.
  int32_t W(int32_t r, int32_t k) const { return Word(rc_, r, k); }
  // Returns the value of the entry's label attribute, or -1 when the entry has none, so looking up
  // an unlabelled jump finds no placed label.
  int32_t LabelOf(int32_t e) const {
    int32_t a = FindEntryAttribute(rc_, e, kAttrLabel);
    return a == 0 ? -1 : W(a, attr::VALUE);
  }
  // Nulls spread through arithmetic as in SQL: with A unset, A + 1 gives nullopt. An integer
  // literal is read from its symbol's name with std::stoi. Any other symbol is looked up in vars_,
  // so a variable never assigned reads as null.
  Value ValueOf(int32_t e) const {
    if (e == 0 || W(e, pte::TYPE) == kPteNull) return std::nullopt;
    int32_t type = W(e, pte::TYPE);
    if (type == kPteAdd || type == kPteSubtract || type == kPteMultiply) {
      Value a = ValueOf(W(e, pte::OP1));
      Value b = ValueOf(W(e, pte::OP2));
      if (!a || !b) return std::nullopt;
      return type == kPteAdd ? *a + *b : type == kPteSubtract ? *a - *b : *a * *b;
    }
    int32_t s = EntrySymbol(rc_, e);
    if (s != 0 && W(s, sym::KIND) == kSymIntLiteral) return std::stoi(SymbolName(rc_, s));
    auto it = vars_.find(s);
    return it == vars_.end() ? std::nullopt : it->second;
  }
  // 1 true, 0 false, -1 unknown.
  int Test(int32_t e) const {
    // IS NULL and IS NOT NULL are decided from OP1 alone and always give 0 or 1. The other
    // comparisons read OP2 as well.
    Value a = ValueOf(W(e, pte::OP1));
    int32_t type = W(e, pte::TYPE);
    if (type == kPteIsNull) return a ? 0 : 1;
    if (type == kPteIsNotNull) return a ? 1 : 0;
    Value b = ValueOf(W(e, pte::OP2));
    // Any null operand makes a comparison unknown, so with A null, A = 1 gives -1 and not 0.
    if (!a || !b) return -1;
    switch (type) {
      case kPteEqual:
        return *a == *b;
      case kPteNotEqual:
        return *a != *b;
      case kPteLess:
        return *a < *b;
      case kPteLessEqual:
        return *a <= *b;
      case kPteGreater:
        return *a > *b;
      case kPteGreaterEqual:
        return *a >= *b;
      default:
        ADD_FAILURE() << "no comparison: " << type;
        return -1;
    }
  }

  // Runs the routine's entries as one flat program. Pair entries assign, the three jump types move
  // pc to a label's index, and a signal stops the run. Every other type, markers and labels
  // included, just advances pc.
  void Run(RunOutcome& out) {
    std::vector<int32_t> code;
    int32_t routine = Desc(rc_, rcd::ROUTINE_SYMBOL);
    // Entries from every statement-list attribute on the routine symbol are joined in the order
    // the attribute chain gives.
    for (int32_t a = W(routine, sym::ATTRIBUTES); a != 0; a = W(a, attr::NEXT)) {
      if (W(a, attr::TYPE) != kAttrStatementList) continue;
      for (int32_t e = W(a, attr::VALUE); e != 0; e = W(e, pte::NEXT)) code.push_back(e);
    }
    // Maps a label's value to the index of the label entry in code; a duplicate label fails the
    // test but still overwrites the earlier index.
    std::map<int32_t, size_t> labels;
    for (size_t i = 0; i < code.size(); ++i) {
      // types records every entry in code order, whether or not it runs, so the pairing test can
      // check its markers.
      out.types.push_back(W(code[i], pte::TYPE));
      if (W(code[i], pte::TYPE) == kPteLabel) {
        EXPECT_EQ(labels.count(LabelOf(code[i])), 0u) << "a label placed twice";
        labels[LabelOf(code[i])] = i;
      }
    }
    // steps grows on every executed entry, taken jumps included; more than 100000 counts as a
    // routine that never ends.
    for (size_t pc = 0, steps = 0; pc < code.size(); ++steps) {
      if (steps > 100000) {
        ADD_FAILURE() << "the routine does not end";
        return;
      }
      int32_t e = code[pc];
      int32_t type = W(e, pte::TYPE);
      bool jump = false;
      // Only a true test counts as true: an unknown test takes JumpUnlessTrue and skips
      // JumpIfTrue, so a null condition falls through to ELSE as SQL does.
      if (type == kPteJumpUnlessTrue) jump = Test(W(e, pte::OP1)) != 1;
      if (type == kPteJumpIfTrue) jump = Test(W(e, pte::OP1)) == 1;
      if (type == kPteJump) jump = true;
      // The value is taken from the variables as they stand at this entry, so SET R = R + 10 reads
      // the R set just before.
      if (type == kPtePair) vars_[EntrySymbol(rc_, W(e, pte::OP1))] = ValueOf(W(e, pte::OP2));
      if (type == kPteSignal) {
        out.signalled = true;
        int32_t s = EntrySymbol(rc_, e);
        // The state is the symbol's name as written, quotes included, which the CASE test compares
        // against '20000'. break still lets the variables below be copied out.
        out.signal_state = s == 0 ? "" : SymbolName(rc_, s);
        break;
      }
      if (!jump) {
        ++pc;
        continue;
      }
      // pc moves onto the label entry itself, which does nothing and then advances.
      auto it = labels.find(LabelOf(e));
      if (it == labels.end()) {
        ADD_FAILURE() << "a jump to a label not placed";
        return;
      }
      pc = it->second;
    }
    // Only assigned symbols are copied by name; the tests' vars["R"] reads nullopt for a name that
    // is absent.
    for (auto& [s, v] : vars_) out.vars[SymbolName(rc_, s)] = v;
  }

 private:
  const RoutineCompile& rc_;
  std::map<int32_t, Value> vars_;
};

// Parses `text` without a recorder and runs what it made.
RunOutcome ParseAndRun(const std::string& text) {
  RunOutcome out;
  ParseOutcome p =
      ParseRoutine(text, false, nullptr, [&](const RoutineCompile& rc, const ParseOutcome& parsed) {
        if (parsed.status == 0 && parsed.diagnostics.empty()) {
          StatementModel(rc).Run(out);
        }
      });
  out.status = p.status;
  out.diagnostics = p.diagnostics;
  out.blocks_left = p.arena_blocks_left;
  return out;
}

// Formats the status and each diagnostic's error and text for failure messages.
std::string DescribeRun(const RunOutcome& r) {
  std::string s = "status " + std::to_string(r.status);
  for (const RoutineDiagnostic& d : r.diagnostics) {
    s += "; " + std::to_string(d.error) + " '" + d.text + "'";
  }
  return s;
}

// Renders a value as SQL literal text, so nullopt becomes NULL in both the routine and the SQLite
// query.
std::string ValueLiteral(Value v) {
  return v ? std::to_string(*v) : "NULL";
}

// Evaluates a reference expression in an in-memory SQLite database.
class SqliteCase {
 public:
  SqliteCase() { EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK); }
  ~SqliteCase() { sqlite3_close(db_); }
  Value Eval(const std::string& expression, Value a, Value b) {
    // For COALESCE(A, B, 7) with A null and B 2, the query is SELECT COALESCE(A, B, 7) FROM
    // (SELECT NULL AS A, 2 AS B), which yields 2.
    std::string sql = "SELECT " + expression + " FROM (SELECT " + ValueLiteral(a) + " AS A, " +
                      ValueLiteral(b) + " AS B)";
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
    Value v;
    // A null result or no row leaves v as nullopt, which matches how the model represents null.
    if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL) {
      v = sqlite3_column_int(st, 0);
    }
    sqlite3_finalize(st);
    return v;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Null, 0, 1 and 2 give 16 pairs of A and B for each case.
const Value kRunValues[] = {std::nullopt, 0, 1, 2};

// A branch statement and the CASE expression SQLite gives R by.
struct Branching {
  const char* statement;
  const char* sqlite;
};

TEST(StatementActions, BranchesTakeTheBranchSqliteTakes) {
  // R is set to 0 before each statement runs, so an IF without ELSE is compared with a CASE ending
  // in ELSE 0. The CASE expression with no ELSE can leave R null.
  const Branching kCases[] = {
      {"IF A = 1 THEN SET R = 10; END IF;", "CASE WHEN A = 1 THEN 10 ELSE 0 END"},
      {"IF A = 1 THEN SET R = 10; ELSE SET R = 20; END IF;", "CASE WHEN A = 1 THEN 10 ELSE 20 END"},
      {"IF A = 1 THEN SET R = 10; ELSEIF B = 2 THEN SET R = 20; ELSEIF A IS NULL THEN "
       "SET R = 30; ELSE SET R = 40; END IF;",
       "CASE WHEN A = 1 THEN 10 WHEN B = 2 THEN 20 WHEN A IS NULL THEN 30 ELSE 40 END"},
      {"IF A = 1 OR B = 2 THEN IF A = B THEN SET R = 1; ELSE SET R = 2; END IF; "
       "ELSEIF NOT (A < B) THEN SET R = 3; END IF;",
       "CASE WHEN A = 1 OR B = 2 THEN (CASE WHEN A = B THEN 1 ELSE 2 END) "
       "WHEN NOT (A < B) THEN 3 ELSE 0 END"},
      {"CASE A WHEN 0 THEN SET R = 10; WHEN 1 THEN SET R = 11; ELSE SET R = 12; END CASE;",
       "CASE A WHEN 0 THEN 10 WHEN 1 THEN 11 ELSE 12 END"},
      {"CASE A + 1 WHEN B THEN SET R = 5; ELSE CASE WHEN B > 0 THEN SET R = 6; "
       "ELSE SET R = 7; END CASE; END CASE;",
       "CASE A + 1 WHEN B THEN 5 ELSE (CASE WHEN B > 0 THEN 6 ELSE 7 END) END"},
      {"CASE WHEN A BETWEEN 1 AND 2 THEN SET R = 1; WHEN B IN (0, 2) THEN SET R = 2; "
       "ELSE SET R = 3; END CASE;",
       "CASE WHEN A BETWEEN 1 AND 2 THEN 1 WHEN B IN (0, 2) THEN 2 ELSE 3 END"},
      // A searched CASE inside an IF's branches, statements after it there.
      {"IF A IS NOT NULL THEN CASE WHEN A = 1 THEN SET R = 1; ELSE SET R = 2; END CASE; "
       "SET R = R + 10; ELSE SET R = 3; END IF;",
       "CASE WHEN A IS NOT NULL THEN (CASE WHEN A = 1 THEN 1 ELSE 2 END) + 10 ELSE 3 END"},
      {"IF A = 1 THEN SET R = 1; ELSEIF B IS NOT NULL THEN CASE WHEN B = 2 THEN SET R = 20; "
       "WHEN A = B THEN SET R = 30; ELSE SET R = 40; END CASE; ELSE SET R = 4; END IF;",
       "CASE WHEN A = 1 THEN 1 WHEN B IS NOT NULL THEN (CASE WHEN B = 2 THEN 20 WHEN A = B "
       "THEN 30 ELSE 40 END) ELSE 4 END"},
      // Values: CASE expressions, COALESCE and NULLIF.
      {"SET R = CASE A WHEN 1 THEN 10 WHEN B THEN 20 END;",
       "CASE A WHEN 1 THEN 10 WHEN B THEN 20 END"},
      {"SET R = CASE WHEN A > B THEN A - B WHEN A IS NULL THEN 5 ELSE B * 2 END;",
       "CASE WHEN A > B THEN A - B WHEN A IS NULL THEN 5 ELSE B * 2 END"},
      {"SET R = COALESCE(A, B, 7);", "COALESCE(A, B, 7)"},
      {"SET R = NULLIF(A, B);", "NULLIF(A, B)"},
      {"SET R = COALESCE(NULLIF(A, 1), B + 1) + 2;", "COALESCE(NULLIF(A, 1), B + 1) + 2"},
  };
  SqliteCase sqlite;
  for (const Branching& c : kCases) {
    for (Value a : kRunValues) {
      for (Value b : kRunValues) {
        // Declares A, B and R, assigns the literals, sets R to 0, then runs the statement under
        // test.
        std::string text = "BEGIN DECLARE A, B, R INT; SET A = " + ValueLiteral(a) +
                           "; SET B = " + ValueLiteral(b) + "; SET R = 0; " + c.statement + " END";
        RunOutcome r = ParseAndRun(text);
        ASSERT_EQ(r.status, 0) << text << ": " << DescribeRun(r);
        EXPECT_EQ(r.vars["R"], sqlite.Eval(c.sqlite, a, b)) << text;
        EXPECT_FALSE(r.signalled) << text;
        EXPECT_EQ(r.blocks_left, 0) << text;
      }
    }
  }
}

// SET R = 9 follows the CASE, so R is 9 only when execution went on past it.
TEST(StatementActions, ACaseStatementThatNoWhenMatchesSignals20000) {
  for (const char* statement : {"CASE A WHEN 1 THEN SET R = 1; WHEN 2 THEN SET R = 2; END CASE;",
                                "CASE WHEN A = 1 THEN SET R = 1; END CASE;"}) {
    for (Value a : kRunValues) {
      std::string text = "BEGIN DECLARE A, R INT; SET A = " + ValueLiteral(a) + "; SET R = 0; " +
                         statement + " SET R = 9; END";
      RunOutcome r = ParseAndRun(text);
      ASSERT_EQ(r.status, 0) << text << ": " << DescribeRun(r);
      // The first statement matches A = 1 or 2, the second only A = 1; a null A matches neither,
      // since a == 1 is false for nullopt.
      bool matched =
          a == 1 || (a == 2 && std::string(statement).find("WHEN 2") != std::string::npos);
      EXPECT_EQ(r.signalled, !matched) << text;
      if (!matched) {
        EXPECT_EQ(r.signal_state, "'20000'") << text;
      } else {
        EXPECT_EQ(r.vars["R"], Value(9)) << text;
      }
    }
  }
}

// Each body is run for N of 0, 1, 2 and 5 and its R is compared with a plain C++ loop.
TEST(StatementActions, LoopsCountAsTheirEquivalents) {
  struct Loop {
    const char* body;
    int (*expected)(int n);
  } kLoops[] = {
      {"WHILE I < N DO SET I = I + 1; SET R = R + I; END WHILE;",
       [](int n) {
         int r = 0;
         for (int i = 1; i <= n; ++i) r += i;
         return r;
       }},
      {"REPEAT SET I = I + 1; SET R = R + 2; UNTIL I >= N END REPEAT;",
       [](int n) { return 2 * (n < 1 ? 1 : n); }},
      {"l1: LOOP SET I = I + 1; IF I > N THEN LEAVE l1; END IF; SET R = R + 3; END LOOP l1;",
       [](int n) { return 3 * (n < 0 ? 0 : n); }},
      {"l2: WHILE I < N DO SET I = I + 1; IF I = 2 THEN ITERATE l2; END IF; SET R = R + I; "
       "END WHILE l2;",
       [](int n) {
         int r = 0;
         // ITERATE at I = 2 skips that addition: for N = 5, 1 + 3 + 4 + 5 = 13.
         for (int i = 1; i <= n; ++i) r += i == 2 ? 0 : i;
         return r;
       }},
      {"lo: LOOP SET I = I + 1; IF I > N THEN LEAVE lo; END IF; SET J = 0; "
       "li: WHILE J < I DO SET J = J + 1; IF J = 2 THEN ITERATE li; END IF; SET R = R + 1; "
       "END WHILE li; END LOOP lo;",
       [](int n) {
         int r = 0;
         for (int i = 1; i <= n; ++i) {
           // ITERATE li skips only J = 2 in the inner loop: for N = 2, row I = 1 adds 1 and row I
           // = 2 adds 1, giving 2.
           for (int j = 1; j <= i; ++j) r += j == 2 ? 0 : 1;
         }
         return r;
       }},
  };
  for (const Loop& l : kLoops) {
    for (int n : {0, 1, 2, 5}) {
      std::string text =
          "BEGIN DECLARE I, J, N, R INT; SET I = 0; SET R = 0; SET N = " + std::to_string(n) +
          "; " + l.body + " END";
      RunOutcome r = ParseAndRun(text);
      ASSERT_EQ(r.status, 0) << text << ": " << DescribeRun(r);
      EXPECT_EQ(r.vars["R"], Value(l.expected(n))) << text;
      EXPECT_EQ(r.blocks_left, 0) << text;
    }
  }
}

// Each body must yield exactly the one listed error code and no others; the model never runs
// because diagnostics are present.
TEST(StatementActions, LeaveAndIterateNeedALoopLabel) {
  struct Case {
    const char* body;
    int32_t error;
  } kCases[] = {
      {"b: BEGIN LOOP LEAVE b; END LOOP; END b;", -12857},
      {"l: LOOP ITERATE m; END LOOP l;", -12742},
  };
  for (const Case& c : kCases) {
    RunOutcome r = ParseAndRun(std::string("BEGIN ") + c.body + " END");
    std::vector<int32_t> errors;
    for (const RoutineDiagnostic& d : r.diagnostics) errors.push_back(d.error);
    EXPECT_EQ(errors, (std::vector<int32_t>{c.error})) << c.body << ": " << DescribeRun(r);
    EXPECT_EQ(r.blocks_left, 0);
  }
}

// A block with a CONTINUE handler begins and ends a block around each of
// its statements (where each ends is where the handler goes on), a block
// nested in it too: the markers pair up, whatever the nesting. An EXIT
// handler leaves its block and needs none.
TEST(StatementActions, StatementsOfABlockWithAContinueHandlerArePairedBlocks) {
  // In the first text the handler covers IF, CASE, WHILE and a nested block. In the second only
  // the inner block has a handler.
  const char* kTexts[] = {
      "BEGIN DECLARE A INT; DECLARE CONTINUE HANDLER FOR SQLEXCEPTION SET A = 2; SET A = 1; "
      "IF A = 1 THEN SET A = 3; END IF; CASE A WHEN 1 THEN SET A = 4; ELSE SET A = 5; "
      "END CASE; BEGIN DECLARE B INT; SET B = 1; END; WHILE A < 3 DO SET A = A + 1; "
      "END WHILE; END",
      "BEGIN DECLARE A INT; SET A = 1; BEGIN DECLARE CONTINUE HANDLER FOR NOT FOUND SET A = 0; "
      "SET A = 2; END; SET A = 3; END",
  };
  for (const char* t : kTexts) {
    RunOutcome r = ParseAndRun(t);
    ASSERT_EQ(r.status, 0) << t << ": " << DescribeRun(r);
    // A block-end must never outnumber the block-begins before it, the count must end at zero, and
    // at least one pair must exist.
    int depth = 0;
    int begins = 0;
    for (int32_t type : r.types) {
      if (type == kPteAtomicBegin) {
        ++depth;
        ++begins;
      }
      if (type == kPteAtomicEnd) {
        --depth;
        EXPECT_GE(depth, 0) << t;
      }
    }
    EXPECT_EQ(depth, 0) << t;
    EXPECT_GT(begins, 0) << t;
    EXPECT_EQ(r.blocks_left, 0) << t;
  }
  // Without a CONTINUE handler there are none.
  for (const char* t :
       {"BEGIN DECLARE A INT; SET A = 1; IF A = 1 THEN SET A = 2; END IF; END",
        "BEGIN DECLARE A INT; DECLARE EXIT HANDLER FOR SQLEXCEPTION SET A = 2; SET A = 1; "
        "BEGIN SET A = 3; END; END"}) {
    // Neither a block without a handler nor one with an EXIT handler may emit a block-begin entry.
    RunOutcome plain = ParseAndRun(t);
    ASSERT_EQ(plain.status, 0) << t;
    for (int32_t type : plain.types) EXPECT_NE(type, kPteAtomicBegin) << t;
  }
}

}  // namespace
