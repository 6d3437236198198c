// The builder's walk over optimised statements: SELECT, INSERT, UPDATE and
// DELETE compiled through the semantic fixture, planned by qodrive and
// built by qbtrav; each program passes the interpreter's program check,
// and its instructions (as the disassembler writes them) have the shape
// the walk gives a table level, a row exit and a data change.
#include "sql/back/builder_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "interp/machine.h"
#include "interp/opcode_table.h"
#include "interp/program_layout.h"
#include "sql/back/opt_driver.h"
#include "sql/back/tests/optimizer_fixture.h"
#include "sql/front/compile_diag.h"
#include "sql/front/compile_services.h"
#include "tools/zasm/zasm.h"

namespace {

struct Built {
  Compiled compiled;
  bool built = false;
  std::vector<int32_t> program;
  std::string code;
  int32_t check = -1;
  int32_t error = 0;  // the internal or capacity code a refused build left
};

class BuilderWalkTest : public OptimizerTest {
 protected:
  void SetUp() override {
    OptimizerTest::SetUp();
    if (HasFatalFailure()) return;
    MakeFixtureTables();
    GrantChanges(5001, {"A", "B", "C"});
  }

  // IX (5301): 100,000 rows keyed by K, with indexes on N, V and D.
  void MakeIndexedTableIX() {
    MakeTable(5301, "IX", {{"K", 3, 10, 0}, {"N", 3, 10, 0}, {"D", 2, 10, 2}, {"V", 5, 12, 0}});
    Index(5301, {1, 5301, {"K"}});
    Index(5301, {2, 7302, {"N"}});
    Index(5301, {2, 7303, {"V"}});
    Index(5301, {2, 7304, {"D"}});
    keyed_entry_indexes = {7302, 7303, 7304};
    Rows(5301, 100000);
  }

  // `planned` sees the tree between the optimizer and the builder.
  Built Build(const std::string& sql, std::pair<int32_t, int32_t> options = {},
              const std::function<void(SqlCompileCtx*, int32_t)>& planned = nullptr) {
    Built out;
    inspect = [&](SqlCompileCtx* ctx, int32_t root) {
      if (ctx->highest_severity > 2) return;
      try {
        qodrive(ctx, root);
        if (planned) planned(ctx, root);
        int32_t block = qbtrav(ctx, root);
        int32_t* header = WsBlock(ctx, block);
        const int32_t* words = reinterpret_cast<const int32_t*>(
            reinterpret_cast<const char*>(header) + header[WSB_ROOT]);
        out.program.assign(words, words + (header[WSB_USED] - header[WSB_ROOT]) / 4);
        out.built = true;
      } catch (const CompileJump&) {
        out.built = false;
      }
    };
    out.compiled = Compile(sql, 5, options);
    inspect = nullptr;
    if (!out.built) {
      for (const SemCondition& c : out.compiled.conditions) out.error = c.code;
      return out;
    }
    const std::vector<int32_t>& p = out.program;
    std::string error;
    if (!zasm::Disassemble(p, &out.code, &error)) out.code = "<" + error + ">";
    int32_t start = p[interp::kDescProgramStart], at = p[interp::kDescStorageOffset];
    int32_t bad = 0;
    out.check =
        interp::DACheckProgram(p.data() + start, at - start, &bad, p[interp::kDescStorageSize]);
    return out;
  }
};

// The opcode names of a program's instructions, in order.
std::vector<std::string> Opcodes(const Built& b) {
  std::vector<std::string> out;
  const std::vector<int32_t>& p = b.program;
  int32_t at = p[interp::kDescProgramStart], end = p[interp::kDescStorageOffset];
  while (at < end) {
    const int32_t op = p[at];
    if (op < 1 || op > interp::kOpcodeCount) break;
    out.push_back(interp::kOpcodes[op].name);
    at += interp::kOpcodes[op].length;
  }
  return out;
}

int32_t Count(const std::vector<std::string>& ops, const std::string& name) {
  int32_t n = 0;
  for (const std::string& o : ops) n += o == name ? 1 : 0;
  return n;
}

TEST_F(BuilderWalkTest, ScanWithConditionEndsEachRowWithARowExit) {
  Built b = Build("SELECT A, C FROM T WHERE B > 3");
  ASSERT_TRUE(b.built) << b.error;
  EXPECT_EQ(b.check, 0) << b.code;
  std::vector<std::string> ops = Opcodes(b);
  ASSERT_GE(ops.size(), 5u) << b.code;
  EXPECT_EQ(ops.front(), "BEG") << b.code;
  EXPECT_EQ(Count(ops, "IGN"), 1) << b.code;
  EXPECT_EQ(Count(ops, "GNR"), 1) << b.code;
  EXPECT_EQ(Count(ops, "EXI"), 1) << b.code;
  EXPECT_EQ(ops.back(), "END") << b.code;
  EXPECT_EQ(b.program[interp::kDescOutputSize], 2);
}

TEST_F(BuilderWalkTest, ThreeTablesGiveThreeNestedLoops) {
  Built b = Build("SELECT T.A, S.D, Q.I FROM T, S, Q WHERE T.A = S.A");
  ASSERT_TRUE(b.built) << b.error;
  EXPECT_EQ(b.check, 0) << b.code;
  std::vector<std::string> ops = Opcodes(b);
  EXPECT_EQ(Count(ops, "IGN") + Count(ops, "IGP"), 3) << b.code;
  EXPECT_EQ(Count(ops, "GNR") + Count(ops, "GNX") + Count(ops, "GPR"), 3) << b.code;
  EXPECT_EQ(Count(ops, "EXI"), 1) << b.code;
}

TEST_F(BuilderWalkTest, InsertValuesIsPrologueValuesInsAndTwoEnds) {
  Built b = Build("INSERT INTO T (A, B, C) VALUES (1, 2, 'x')");
  ASSERT_TRUE(b.built) << b.error;
  EXPECT_EQ(b.check, 0) << b.code;
  std::vector<std::string> ops = Opcodes(b);
  ASSERT_GE(ops.size(), 6u) << b.code;
  EXPECT_EQ(ops[0], "BEG");
  EXPECT_EQ(ops[1], "SDI");
  EXPECT_EQ(Count(ops, "INS"), 1) << b.code;
  EXPECT_EQ(ops[ops.size() - 3], "SIC") << b.code;
  EXPECT_EQ(ops[ops.size() - 2], "END") << b.code;
  EXPECT_EQ(ops.back(), "END") << b.code;
  const int32_t last = b.program[interp::kDescStorageOffset] - 2;
  EXPECT_EQ(b.program[last + 1], -10101) << b.code;
}

TEST_F(BuilderWalkTest, SearchedUpdateAndDeleteLoopOverTheTarget) {
  Built u = Build("UPDATE T SET B = B + 100 WHERE B > 0");
  ASSERT_TRUE(u.built) << u.error;
  EXPECT_EQ(u.check, 0) << u.code;
  std::vector<std::string> ops = Opcodes(u);
  EXPECT_EQ(Count(ops, "UPD"), 1) << u.code;
  EXPECT_EQ(Count(ops, "PFU"), 1) << u.code;
  EXPECT_EQ(Count(ops, "GNR") + Count(ops, "GNX"), 1) << u.code;

  Built d = Build("DELETE FROM T WHERE A = 5");
  ASSERT_TRUE(d.built) << d.error;
  EXPECT_EQ(d.check, 0) << d.code;
  ops = Opcodes(d);
  EXPECT_EQ(Count(ops, "DEL"), 1) << d.code;
  EXPECT_EQ(Count(ops, "SIC"), 1) << d.code;
}

TEST_F(BuilderWalkTest, PositionedChangesWorkOnTheRowTheyAreGiven) {
  // No table level: the cursor's row is put into the record block before
  // the run, and locked (LSR) before it is changed.
  Built d = Build("DELETE FROM T WHERE CURRENT OF C1");
  ASSERT_TRUE(d.built) << d.error;
  EXPECT_EQ(d.check, 0) << d.code;
  EXPECT_EQ(d.program[interp::kDescType], 8);
  EXPECT_EQ(Opcodes(d), (std::vector<std::string>{"BEG", "SDI", "LSR", "DEL", "SIC", "END", "END"}))
      << d.code;
  const int32_t end = d.program[interp::kDescStorageOffset];
  EXPECT_EQ(d.program[end - 1], -14042) << d.code;
  EXPECT_EQ(d.program[end - 3], 0) << d.code;

  Built u = Build("UPDATE T SET B = B + 1, C = 'z' WHERE CURRENT OF C1");
  ASSERT_TRUE(u.built) << u.error;
  EXPECT_EQ(u.check, 0) << u.code;
  EXPECT_EQ(u.program[interp::kDescType], 5);
  const std::vector<std::string> ops = Opcodes(u);
  EXPECT_EQ(Count(ops, "PFU"), 1) << u.code;
  EXPECT_EQ(Count(ops, "LSR"), 1) << u.code;
  EXPECT_EQ(std::find(ops.begin(), ops.end(), "LSR") + 1, std::find(ops.begin(), ops.end(), "PFU"))
      << u.code;
  EXPECT_EQ(Count(ops, "UPD"), 1) << u.code;
  for (const char* get : {"IGN", "IGP", "GNR", "GUR", "GNX", "EXI"})
    EXPECT_EQ(Count(ops, get), 0) << get << u.code;
  EXPECT_EQ(u.program[u.program[interp::kDescStorageOffset] - 1], -14041) << u.code;
}

TEST_F(BuilderWalkTest, AScrollableResultReadsItsNumberedRowsByTheirNumber) {
  // The second option word asks for a scrollable result (kinds 57, 58).
  // Over its one stored table (58) the rows are numbered at the start
  // (LOA, SRT); over a sorted source (57) one fetch at a time: each row
  // inserted under its number, the numbering going on (CNF) until the
  // number asked for is there, and the read by number going back to it
  // while the source has rows (a second CNF).
  struct Case {
    const char* sql;
    bool lazy;
  };
  for (const Case& c :
       {Case{"SELECT A, C FROM T", false}, Case{"SELECT A, B FROM T ORDER BY B DESC", true}}) {
    SCOPED_TRACE(c.sql);
    Built b = Build(c.sql, {0, 1});
    ASSERT_TRUE(b.built) << b.error;
    EXPECT_EQ(b.check, 0) << b.code;
    const int32_t kind = b.program[interp::kDescType];
    EXPECT_EQ(kind, c.lazy ? 57 : 58);
    // The row number asked for is the first input item, seven bytes.
    ASSERT_GE(b.program[interp::kDescInputSize], 1);
    EXPECT_EQ(b.program[b.program[interp::kDescInputStart] + 1], 7);
    const std::vector<std::string> ops = Opcodes(b);
    // The numbered table's rows are read by their number only (method 6):
    // one GUR, no positioning on it; the no-row exit is EXN.
    EXPECT_EQ(Count(ops, "GUR"), 1) << b.code;
    EXPECT_EQ(Count(ops, "EXN"), 1) << b.code;
    EXPECT_EQ(Count(ops, "EXI"), 1) << b.code;
    EXPECT_EQ(Count(ops, "CNF"), c.lazy ? 2 : 0) << b.code;
    EXPECT_EQ(Count(ops, "INS"), c.lazy ? 1 : 0) << b.code;
    // The rows loaded: the sorted source's, or the numbered table's.
    EXPECT_EQ(Count(ops, "LOA"), 1) << b.code;
    // The null number (the last row) and, numbering as asked, the flag of
    // a source exhausted: tested where the number is and for the last row.
    EXPECT_EQ(Count(ops, "TVT"), c.lazy ? 2 : 1) << b.code;
    EXPECT_EQ(Count(ops, "TVF"), c.lazy ? 1 : 0) << b.code;
    const auto gur = std::find(ops.begin(), ops.end(), "GUR");
    ASSERT_NE(gur, ops.begin());
    // The number moved into the key (a move of equal precisions is MVB).
    EXPECT_TRUE(*(gur - 1) == "MVN" || *(gur - 1) == "MVB") << b.code;
    EXPECT_EQ(*(gur - 2), c.lazy ? "CNF" : "TVT") << b.code;
    // A number met twice ends the run.
    const int32_t end = b.program[interp::kDescStorageOffset];
    EXPECT_EQ(b.program[end - 1] == -19269, c.lazy) << b.code;
  }
}

TEST_F(BuilderWalkTest, DeleteOfEveryRowEmptiesTheTableAtOnce) {
  Built d = Build("DELETE FROM T");
  ASSERT_TRUE(d.built) << d.error;
  EXPECT_EQ(d.check, 0) << d.code;
  std::vector<std::string> ops = Opcodes(d);
  EXPECT_EQ(Count(ops, "DLA") + Count(ops, "DRP"), 1) << d.code;
  EXPECT_EQ(Count(ops, "GNR"), 0) << d.code;
}

TEST_F(BuilderWalkTest, ExistsSubqueryRunsItsOwnLoopInsideTheCondition) {
  Built b = Build("SELECT A FROM T WHERE EXISTS (SELECT D FROM S WHERE S.A = T.A)");
  ASSERT_TRUE(b.built) << b.error;
  EXPECT_EQ(b.check, 0) << b.code;
  std::vector<std::string> ops = Opcodes(b);
  EXPECT_EQ(Count(ops, "IGN"), 2) << b.code;
}

TEST_F(BuilderWalkTest, NotBuiltFormsAreRefusedWithTheInternalError) {
  for (const char* sql :
       {"SELECT A, B FROM T ORDER BY B DESC", "SELECT A, COUNT(*) FROM T GROUP BY A",
        "SELECT A FROM T UNION SELECT A FROM S"}) {
    Built b = Build(sql);
    if (b.built) {
      EXPECT_EQ(b.check, 0) << sql << "\n" << b.code;
    } else {
      EXPECT_TRUE(b.error == -19215 || b.error == 0) << sql << " " << b.error;
    }
  }
}

// A key column shorter than its value holds only the value's leading part:
// the whole value is compared again right behind the get that used it.
TEST_F(BuilderWalkTest, AValueLongerThanItsUniqueKeyIsComparedAfterTheGet) {
  Index(5001, {1, 7001, {"C"}});
  Rows(5001, 1000);
  auto compares = [&](const char* sql) {
    Built b = Build(sql);
    EXPECT_TRUE(b.built) << sql << " " << b.error;
    EXPECT_EQ(b.check, 0) << b.code;
    std::vector<std::string> ops = Opcodes(b);
    EXPECT_EQ(Count(ops, "GUR"), 1) << b.code;
    return Count(ops, "CCF");
  };
  const int32_t fitting = compares("SELECT A FROM T WHERE C = 'ABC'");
  EXPECT_EQ(compares("SELECT A FROM T WHERE C = 'ABCDEFGHIJKL'"), fitting + 1);
}

TEST_F(BuilderWalkTest, AUniqueKeyIsReadByGurWithoutPositioning) {
  Index(5001, {1, 7001, {"A"}});
  Index(5001, {2, 7002, {"B", "C"}});
  Rows(5001, 1000);
  Built b = Build("SELECT B, C FROM T WHERE A = 5");
  ASSERT_TRUE(b.built) << b.error;
  EXPECT_EQ(b.check, 0) << b.code;
  std::vector<std::string> ops = Opcodes(b);
  EXPECT_EQ(Count(ops, "GUR"), 1) << b.code;
  EXPECT_EQ(Count(ops, "IGN") + Count(ops, "IGP") + Count(ops, "ISN"), 0) << b.code;
  // No loop to come back to: the row ends the program (END 0), no row END 1.
  EXPECT_EQ(Count(ops, "EXI"), 0) << b.code;
  EXPECT_EQ(Count(ops, "END"), 2) << b.code;

  // An index path: positioned on the index, read through it.
  Built ix = Build("SELECT A FROM T WHERE B = 5");
  ASSERT_TRUE(ix.built) << ix.error;
  EXPECT_EQ(ix.check, 0) << ix.code;
  ops = Opcodes(ix);
  EXPECT_EQ(Count(ops, "GNX"), 1) << ix.code;
  EXPECT_EQ(Count(ops, "IGN"), 1) << ix.code;
}

TEST_F(BuilderWalkTest, ADefinitionStatementReachingTheBuilderIsAnInternalError) {
  int32_t code = 0;
  inspect = [&](SqlCompileCtx* ctx, int32_t root) {
    try {
      qbtrav(ctx, root);
    } catch (const CompileJump&) {
    }
    code = ctx->highest_severity;
  };
  Compiled c = Compile("CREATE TABLE NEWT (X INTEGER)", 5);
  inspect = nullptr;
  bool found = false;
  for (const SemCondition& k : c.conditions) found = found || k.code == ERR_BUILDER_DEFINITION;
  EXPECT_TRUE(found) << CodesText(c.Codes());
  EXPECT_EQ(code, 5);
}

TEST_F(BuilderWalkTest, InsertFromAQueryBuildsItsValuesInsideTheQuerysLoop) {
  Built b = Build("INSERT INTO T (A, B, C) SELECT A, D, 'x' FROM S WHERE D > 0");
  ASSERT_TRUE(b.built) << b.error << " " << CodesText(b.compiled.Codes());
  EXPECT_EQ(b.check, 0) << b.code;
  std::vector<std::string> ops = Opcodes(b);
  EXPECT_EQ(Count(ops, "GNR") + Count(ops, "GNX"), 1) << b.code;
  EXPECT_EQ(Count(ops, "INS"), 1) << b.code;
  EXPECT_EQ(Count(ops, "JMP"), 1) << b.code;  // back to the get for the next row

  // Reading the target while writing it goes through a temporary table:
  // the target's rows are all loaded and merged (MRG) before the first
  // INS, whose loop reads the table (FMS), never the target's new rows.
  Built self = Build("INSERT INTO T (A, B, C) SELECT A + 1, B, C FROM T");
  ASSERT_TRUE(self.built) << self.error;
  EXPECT_EQ(self.check, 0) << self.code;
  ops = Opcodes(self);
  EXPECT_EQ(Count(ops, "LOA"), 1) << self.code;
  EXPECT_EQ(Count(ops, "MRG"), 1) << self.code;
  EXPECT_EQ(Count(ops, "INS"), 1) << self.code;
  EXPECT_EQ(Count(ops, "GNR"), 1) << self.code;
  EXPECT_EQ(Count(ops, "FMS"), 1) << self.code;
  EXPECT_LT(std::find(ops.begin(), ops.end(), "MRG"), std::find(ops.begin(), ops.end(), "INS"))
      << self.code;
}

TEST_F(BuilderWalkTest, AnUpdateOfAnIndexedColumnReadsItsTableInStoredOrder) {
  Index(5001, {1, 7001, {"A"}});
  Index(5001, {2, 7002, {"B", "C"}});
  Rows(5001, 1000);
  Stats(5001, "B", {50, 10, 110});
  // Read along the index on B, each changed row would come back ahead.
  Built u = Build("UPDATE T SET B = B + 100 WHERE B > 100");
  ASSERT_TRUE(u.built) << u.error;
  EXPECT_EQ(u.check, 0) << u.code;
  std::vector<std::string> ops = Opcodes(u);
  EXPECT_EQ(Count(ops, "GNX") + Count(ops, "GPX"), 0) << u.code;
  EXPECT_EQ(Count(ops, "GNR"), 1) << u.code;
  // A change of another column keeps the index (S has no key of its own).
  GrantChanges(5002, {"A", "D"});
  Index(5002, {2, 7003, {"D"}});
  Rows(5002, 1000);
  Stats(5002, "D", {500, 0, 1000});
  Built c = Build("UPDATE S SET A = A + 1 WHERE D = 5");
  ASSERT_TRUE(c.built) << c.error;
  EXPECT_EQ(c.check, 0) << c.code;
  EXPECT_EQ(Count(Opcodes(c), "GNX"), 1) << c.code;
  // The table's own key orders its stored rows and every index's entries
  // of equal values: a change of it would meet its moved rows again
  // whatever the path, unless a unique access reads one row. Its rows are
  // copied first (LOA, SRT) and each found again by its key (GUR).
  for (const char* sql : {"UPDATE T SET A = A + 1 WHERE B = 5", "UPDATE T SET A = A + 1"}) {
    Built k = Build(sql);
    ASSERT_TRUE(k.built) << sql << " " << k.error;
    EXPECT_EQ(k.check, 0) << k.code;
    std::vector<std::string> kops = Opcodes(k);
    EXPECT_EQ(Count(kops, "LOA"), 1) << k.code;
    EXPECT_EQ(Count(kops, "SRT"), 1) << k.code;
    EXPECT_EQ(Count(kops, "GUR"), 1) << k.code;
    EXPECT_EQ(Count(kops, "UPD"), 1) << k.code;
    EXPECT_LT(std::find(kops.begin(), kops.end(), "SRT"),
              std::find(kops.begin(), kops.end(), "UPD"))
        << k.code;
  }
  Built one = Build("UPDATE T SET A = 7 WHERE A = 5");
  ASSERT_TRUE(one.built) << one.error;
  EXPECT_EQ(one.check, 0) << one.code;
  EXPECT_EQ(Count(Opcodes(one), "GUR"), 1) << one.code;
}

}  // namespace

namespace {

// An ORDER BY the plan cannot give is a sort through a temporary table:
// the table emptied (DRP), the rows loaded (LOA) with the descending key
// complemented (TRL), merged (MRG) and read back in the key's order (FMS), the
// key complemented back for the row's values and again for the next get.
TEST_F(BuilderWalkTest, OneDescendingKeyIsComplementedIntoTheSortAndBack) {
  Built b = Build("SELECT A, B FROM T ORDER BY B DESC");
  ASSERT_TRUE(b.built) << b.error;
  EXPECT_EQ(b.check, 0) << b.code;
  std::vector<std::string> ops = Opcodes(b);
  EXPECT_EQ(Count(ops, "DRP"), 1) << b.code;
  EXPECT_EQ(Count(ops, "LOA"), 1) << b.code;
  EXPECT_EQ(Count(ops, "MRG"), 1) << b.code;
  EXPECT_EQ(Count(ops, "TRL"), 3) << b.code;
  EXPECT_EQ(Count(ops, "GNR"), 1) << b.code;
  EXPECT_EQ(Count(ops, "FMS"), 1) << b.code;
  EXPECT_EQ(Count(ops, "EXI"), 1) << b.code;
  EXPECT_GT(b.program[interp::kDescTempSize], 0) << b.code;
  Built up = Build("SELECT A, B FROM T ORDER BY B");
  ASSERT_TRUE(up.built) << up.error;
  EXPECT_EQ(Count(Opcodes(up), "TRL"), 0) << up.code;
}

}  // namespace

namespace {

// Set functions without GROUP BY: started before the loop (SFB, SZV for
// COUNT(*)), fed at each row (SFH, SIV), ended behind it (SFE), then the
// one row's values and END 0; a failed HAVING ends with END 1 and no row.
TEST_F(BuilderWalkTest, SetFunctionsOfAllRowsLeaveOneRow) {
  Built b = Build("SELECT SUM(B) + COUNT(*) * 2, MIN(A) FROM T WHERE C > 'a' HAVING MAX(B) > 1");
  ASSERT_TRUE(b.built) << b.error;
  EXPECT_EQ(b.check, 0) << b.code;
  std::vector<std::string> ops = Opcodes(b);
  const auto at = [&](const char* name) {
    return std::find(ops.begin(), ops.end(), name) - ops.begin();
  };
  EXPECT_EQ(Count(ops, "SFB"), 3) << b.code;
  EXPECT_EQ(Count(ops, "SFH"), 3) << b.code;
  EXPECT_EQ(Count(ops, "SFE"), 3) << b.code;
  EXPECT_EQ(Count(ops, "SZV"), 1) << b.code;
  EXPECT_EQ(Count(ops, "SIV"), 1) << b.code;
  EXPECT_EQ(Count(ops, "EXI"), 0) << b.code;
  EXPECT_LT(at("SFB"), at("IGN")) << b.code;
  EXPECT_LT(at("GNR"), at("SFH")) << b.code;
  EXPECT_LT(at("SFH"), at("SFE")) << b.code;
  ASSERT_GE(ops.size(), 2u);
  EXPECT_EQ(ops[ops.size() - 2], "END") << b.code;
  EXPECT_EQ(ops.back(), "END") << b.code;
}

}  // namespace

namespace {

// A UNION of three blocks with equal ALL flags: the blocks fill one table,
// emptied once before the first and sorted once behind the last.
TEST_F(BuilderWalkTest, AUnionOfThreeIsSortedOnce) {
  for (const char* sql : {"SELECT A FROM T UNION SELECT A FROM S UNION SELECT D FROM S",
                          "SELECT A, B FROM T UNION ALL SELECT A, D FROM S UNION ALL "
                          "SELECT D, A FROM S ORDER BY 2 DESC"}) {
    Built b = Build(sql);
    ASSERT_TRUE(b.built) << sql << " " << b.error;
    EXPECT_EQ(b.check, 0) << b.code;
    std::vector<std::string> ops = Opcodes(b);
    EXPECT_EQ(Count(ops, "DRP"), 1) << b.code;
    EXPECT_EQ(Count(ops, "SRT"), 1) << b.code;
    EXPECT_EQ(Count(ops, "LOA"), 3) << b.code;
    EXPECT_EQ(Count(ops, "EXI"), 1) << b.code;
  }
}

}  // namespace

namespace {

// GROUP BY: the rows sorted by their group first (LOA, SRT), then read in
// order; a row of another key ends the open group (its key compared with
// CBT), and the last group ends behind the rows: each end (two copies)
// ends the set function, tests the HAVING and inserts the grouped row.
TEST_F(BuilderWalkTest, AGroupingReadsItsRowsSortedAndInsertsAGroupAtItsEnd) {
  Built b = Build("SELECT C, COUNT(*), SUM(B) FROM T WHERE A > 0 GROUP BY C HAVING COUNT(*) > 1");
  ASSERT_TRUE(b.built) << b.error;
  EXPECT_EQ(b.check, 0) << b.code;
  std::vector<std::string> ops = Opcodes(b);
  EXPECT_EQ(Count(ops, "LOA"), 1) << b.code;
  EXPECT_EQ(Count(ops, "MRG"), 1) << b.code;
  EXPECT_EQ(Count(ops, "FMS"), 1) << b.code;
  // The group instructions write the groups: no INS of the builder's own.
  EXPECT_EQ(Count(ops, "AGB"), 1) << b.code;
  EXPECT_EQ(Count(ops, "AGH"), 1) << b.code;
  EXPECT_EQ(Count(ops, "AGE"), 1) << b.code;
  EXPECT_EQ(Count(ops, "INS"), 0) << b.code;
  EXPECT_EQ(Count(ops, "SFB"), 1) << b.code;
  EXPECT_EQ(Count(ops, "SFE"), 1) << b.code;
  EXPECT_EQ(Count(ops, "DRP"), 2) << b.code;
  EXPECT_EQ(Count(ops, "EXI"), 1) << b.code;
  // AGB before the rows; at each row AGH, a new group's start, the feed
  // and the row's end; AGE behind the rows, before the reading block.
  auto at = [&](const char* op) { return std::find(ops.begin(), ops.end(), op) - ops.begin(); };
  EXPECT_LT(at("AGB"), at("AGH")) << b.code;
  EXPECT_LT(at("AGH"), at("SFB")) << b.code;
  EXPECT_LT(at("SFB"), at("SFH")) << b.code;
  EXPECT_LT(at("SFH"), at("SFE")) << b.code;
  EXPECT_LT(at("SFE"), at("AGE")) << b.code;
  EXPECT_LT(at("AGE"), at("EXI")) << b.code;
}

}  // namespace

namespace {

// A scan in the table's own key order under a range of that key narrows
// itself: each failed bound recorded by a key-range compare in the level's
// key descriptor, SKP moving the scan before the next get; the other
// conditions test the row as before. An inner level is positioned with its
// key descriptor (ISN); a query's first level by IGN, as its fetch expects.
TEST_F(BuilderWalkTest, ARangeOfTheOwnKeyNarrowsTheScanBySkp) {
  Index(5001, {1, 7001, {"A"}});
  Rows(5001, 1000);
  Built b = Build("SELECT B FROM T WHERE A > 5 AND A < 20 AND B = 3");
  ASSERT_TRUE(b.built) << b.error;
  EXPECT_EQ(b.check, 0) << b.code;
  std::vector<std::string> ops = Opcodes(b);
  ASSERT_GE(ops.size(), 2u);
  EXPECT_EQ(ops[1], "IGN") << b.code;
  EXPECT_EQ(Count(ops, "ISN"), 0) << b.code;
  EXPECT_EQ(Count(ops, "SKP"), 1) << b.code;
  EXPECT_EQ(Count(ops, "SNF"), 4) << b.code;  // at the entry and on each row
  EXPECT_EQ(Count(ops, "CNF"), 1) << b.code;

  Built inner = Build("SELECT T.B FROM S, T WHERE T.A > S.D AND T.A < 20");
  ASSERT_TRUE(inner.built) << inner.error;
  EXPECT_EQ(inner.check, 0) << inner.code;
  ops = Opcodes(inner);
  EXPECT_EQ(Count(ops, "ISN"), 1) << inner.code;
  EXPECT_EQ(Count(ops, "SKP"), 1) << inner.code;

  // Backwards along the key for a descending order.
  Built back = Build("SELECT A, B FROM T WHERE A < 20 ORDER BY A DESC");
  ASSERT_TRUE(back.built) << back.error;
  EXPECT_EQ(back.check, 0) << back.code;
  ops = Opcodes(back);
  EXPECT_EQ(Count(ops, "IGP"), 1) << back.code;
  EXPECT_EQ(Count(ops, "SKP"), 1) << back.code;
  EXPECT_EQ(Count(ops, "GPR"), 1) << back.code;

  Built plain = Build("SELECT B FROM T WHERE B = 3");
  ASSERT_TRUE(plain.built) << plain.error;
  ops = Opcodes(plain);
  EXPECT_EQ(Count(ops, "SKP") + Count(ops, "ISN"), 0) << plain.code;
}

}  // namespace

namespace {

// The record instructions of a program in order, each with its first
// operand (the descriptor it positions or reads): how each level of the
// loops is positioned and read.
std::vector<std::pair<std::string, int32_t>> Access(const Built& b) {
  static const std::set<std::string> kAccess = {"IGN", "IGP", "ISN", "ISP", "SKP", "GNR", "GPR",
                                                "GUR", "GNX", "GPX", "GUX", "FMS", "SRT", "MRG"};
  std::vector<std::pair<std::string, int32_t>> out;
  const std::vector<int32_t>& p = b.program;
  int32_t at = p[interp::kDescProgramStart], end = p[interp::kDescStorageOffset];
  while (at < end) {
    const int32_t op = p[at];
    if (op < 1 || op > interp::kOpcodeCount) break;
    const std::string name = interp::kOpcodes[op].name;
    if (kAccess.count(name) != 0) out.emplace_back(name, p[at + 1]);
    at += interp::kOpcodes[op].length;
  }
  return out;
}

std::string Names(const std::vector<std::pair<std::string, int32_t>>& access) {
  std::string s;
  for (const auto& [name, descriptor] : access) s += (s.empty() ? "" : " ") + name;
  return s;
}

// Each level of the loops read the way its plan says: an equality or a
// range on an indexed INTEGER, DECIMAL or VARCHAR column positions the
// index by its key (its key-range compares record where the scan goes
// on, SKP moves the index there); a join reaches its inner table by its
// primary key (GUR) or positions the index per outer row (ISN, SKP), a
// LEFT JOIN its inner table along its key (ISN, SKP, GNR); MIN
// and MAX of a key column stop at the first row with a value; ORDER BY
// along an index reads it without a sort.
TEST_F(BuilderWalkTest, EachLevelReadsItsTableTheWayItsPlanSays) {
  MakeIndexedTableIX();
  Rows(5002, 1000);
  struct Case {
    const char* sql;
    const char* access;   // the record instructions in order
    const char* compare;  // a key-range compare the level records its bound with
    bool skp_on_index;    // SKP names the descriptor GNX reads the index by
  } cases[] = {
      {"SELECT K FROM IX WHERE N = 5", "IGN SKP GNX", "SNF", true},
      {"SELECT K FROM IX WHERE N > 5 AND N <= 9", "IGN SKP GNX", "SNF", true},
      {"SELECT K FROM IX WHERE D = 2.5", "IGN SKP GNX", "SNF", true},
      {"SELECT K FROM IX WHERE V = 'abc'", "IGN SKP GNX", "SCF", true},
      {"SELECT K FROM IX WHERE V >= 'ab' AND V < 'b'", "IGN SKP GNX", "SCF", true},
      {"SELECT S.A, X.K FROM S, IX X WHERE X.K = S.D", "IGN GNR GUR", "", false},
      {"SELECT S.A, X.K FROM S, IX X WHERE X.N = S.D", "IGN GNR ISN SKP GNX", "SNF", true},
      {"SELECT S.A, X.K FROM S LEFT JOIN IX X ON X.K = S.D", "IGN GNR ISN SKP GNR", "SNF", false},
      {"SELECT S.A, X.K FROM S LEFT JOIN IX X ON X.K > S.D AND X.K < S.D + 3",
       "IGN GNR ISN SKP GNR", "SNF", false},
      {"SELECT S.A, X.K FROM S LEFT JOIN IX X ON X.N = S.D", "IGN GNR ISN SKP GNX", "SNF", true},
      {"SELECT MIN(K) FROM IX", "IGN GNR", "", false},
      {"SELECT MAX(N) FROM IX", "IGP GPX", "", false},
      {"SELECT MAX(V) FROM IX", "IGP GPX", "", false},
      {"SELECT N FROM IX ORDER BY N", "IGN GNX", "", false},
      // A sort the plan cannot give: the rows loaded, merged into the
      // temporary table (MRG) and read back whole in its key order (FMS).
      {"SELECT S.A, S.D FROM S ORDER BY S.D", "IGN GNR MRG IGN FMS", "", false},
  };
  for (const Case& c : cases) {
    Built b = Build(c.sql);
    ASSERT_TRUE(b.built) << c.sql << ": " << b.error;
    EXPECT_EQ(b.check, 0) << c.sql << "\n" << b.code;
    const auto access = Access(b);
    EXPECT_EQ(Names(access), c.access) << c.sql << "\n" << b.code;
    const std::vector<std::string> ops = Opcodes(b);
    if (*c.compare != 0) {
      EXPECT_GE(Count(ops, c.compare), 1) << c.sql << "\n" << b.code;
    }
    if (*c.compare != 0) {
      // The level's compares run once before its first get, on the cleared
      // key: the SKP at the restart enters the scan at the bounds.
      const auto skp = std::find(ops.begin(), ops.end(), "SKP");
      ASSERT_NE(skp, ops.end()) << c.sql << "\n" << b.code;
      EXPECT_NE(std::find(ops.begin(), skp, c.compare), skp) << c.sql << "\n" << b.code;
    }
    if (c.skp_on_index) {
      int32_t skp = -1, gnx = -2;
      for (const auto& [name, descriptor] : access) {
        if (name == "SKP") skp = descriptor;
        if (name == "GNX") gnx = descriptor;
      }
      EXPECT_EQ(skp, gnx) << c.sql << "\n" << b.code;
    }
  }
  // An index whose entries carry a trailing part behind their key (as some
  // catalog tables' do) is read from its start, its bounds tested on each
  // entry.
  keyed_entry_indexes.erase(7302);
  Built trailing = Build("SELECT K FROM IX WHERE N = 5");
  EXPECT_EQ(Names(Access(trailing)), "IGN GNX") << trailing.code;
  keyed_entry_indexes.insert(7302);
  // MIN and MAX of a key column: the first row fed with a value ends the
  // rows (a jump to the functions' end behind the test of the function's
  // count of values, which goes back for the next row while it is 0).
  for (const char* sql :
       {"SELECT MIN(K) FROM IX", "SELECT MAX(N) FROM IX", "SELECT MAX(V) FROM IX"}) {
    Built b = Build(sql);
    const std::vector<std::string> ops = Opcodes(b);
    auto feed = std::find_if(ops.begin(), ops.end(),
                             [](const std::string& o) { return o == "SFH" || o == "SVH"; });
    ASSERT_NE(feed, ops.end()) << sql << "\n" << b.code;
    ASSERT_GE(ops.end() - feed, 3) << sql << "\n" << b.code;
    EXPECT_EQ(*(feed + 1), "CNT") << sql << "\n" << b.code;
    EXPECT_EQ(*(feed + 2), "JMP") << sql << "\n" << b.code;
  }
}

}  // namespace

namespace {

// The statement's table references whose table is `table_id`.
std::vector<int32_t> RefsOf(SqlCompileCtx* ctx, int32_t root, int32_t table_id) {
  std::vector<int32_t> out;
  for (int32_t c = WsWord(ctx, root, ROOT_TABLE_REFS); c != 0; c = WsWord(ctx, c, CELL_NEXT)) {
    const int32_t ref = WsWord(ctx, c, CELL_VALUE);
    if (WsWord(ctx, ref, TRF_TABLE_ID) == table_id) out.push_back(ref);
  }
  return out;
}

// A table whose descriptor's word 21 is 1 has every row the block passes
// locked (LSR) at the innermost level, behind all the block's conditions
// and before the row is used; the levels around it lock theirs there too,
// a reference read without row locks (mode word 1) does not, nor does a
// table of another word 21.
TEST_F(BuilderWalkTest, ATableOfLockedRowsLocksEachRowTheBlockPasses) {
  struct Case {
    const char* sql;
    std::vector<int32_t> locked;  // tables whose word 21 is set to 1
    int32_t no_lock_table;        // a table whose mode word is 1 (0 none)
    int32_t locks;
  } cases[] = {
      {"SELECT A, C FROM T WHERE B > 3", {5001}, 0, 1},
      {"SELECT T.A, S.D FROM T, S WHERE T.A = S.A", {5001, 5002}, 0, 2},
      {"SELECT T.A, S.D FROM T, S WHERE T.A = S.A", {5002}, 0, 1},
      {"SELECT T.A, S.D FROM T, S WHERE T.A = S.A", {5001, 5002}, 5002, 1},
      {"SELECT A, C FROM T WHERE B > 3", {}, 0, 0},
  };
  for (const Case& c : cases) {
    Built b = Build(c.sql, {}, [&](SqlCompileCtx* ctx, int32_t root) {
      for (int32_t id : c.locked) {
        for (int32_t ref : RefsOf(ctx, root, id)) WsWord(ctx, ref, TRF_ACCESS) = 1;
      }
      for (int32_t ref : RefsOf(ctx, root, c.no_lock_table)) WsWord(ctx, ref, TRF_TEMP_USE) = 1;
    });
    ASSERT_TRUE(b.built) << c.sql << ": " << b.error;
    EXPECT_EQ(b.check, 0) << c.sql << "\n" << b.code;
    const std::vector<std::string> ops = Opcodes(b);
    EXPECT_EQ(Count(ops, "LSR"), c.locks) << c.sql << "\n" << b.code;
    if (c.locks == 0) continue;
    // The locks stand after the last get and before the row leaves.
    const auto last_get = std::find_if(ops.rbegin(), ops.rend(), [](const std::string& o) {
      return o == "GNR" || o == "GNX" || o == "GUR" || o == "GPR";
    });
    const auto first_lock = std::find(ops.begin(), ops.end(), "LSR");
    const auto exit = std::find(ops.begin(), ops.end(), "EXI");
    EXPECT_LT(ops.rend() - last_get - 1, first_lock - ops.begin()) << c.sql << "\n" << b.code;
    EXPECT_LT(first_lock - ops.begin(), exit - ops.begin()) << c.sql << "\n" << b.code;
  }
}

}  // namespace

namespace {

// A DISTINCT query whose one table is read along a key or index leading
// with its select items (numbers) gets no sorted table: each row's output
// is compared with the row before (SBF), an equal one goes back for the
// next row, another clears the compare's hint (RSK) and is kept (MVB).
// A path read backwards for a descending ORDER BY keeps equal rows
// together too. Where the rows do not come so (a VARCHAR item, a column the path does
// not lead with, a join), the rows are kept
// in a sorted table whose key is the whole row.
TEST_F(BuilderWalkTest, ADistinctQueryAlongItsKeyPassesOverEqualRows) {
  MakeIndexedTableIX();
  struct Case {
    const char* sql;
    bool in_order;
  } cases[] = {
      {"SELECT DISTINCT K FROM IX", true},
      {"SELECT DISTINCT N FROM IX WHERE N > 5 AND N < 9", true},
      {"SELECT DISTINCT N FROM IX ORDER BY N", true},
      {"SELECT DISTINCT N, N FROM IX WHERE N = 7", true},
      {"SELECT DISTINCT D FROM IX WHERE D > 2.5 AND D < 3", true},
      {"SELECT DISTINCT V FROM IX WHERE V > 'a' AND V < 'b'", false},
      {"SELECT DISTINCT N FROM IX WHERE K > 5 AND K < 9", false},
      {"SELECT DISTINCT N, K FROM IX WHERE N > 5 AND N < 9", false},
      {"SELECT DISTINCT N FROM IX WHERE N > 5 AND N < 9 ORDER BY N DESC", true},
      {"SELECT DISTINCT IX.N FROM IX, S WHERE IX.N = S.D", false},
  };
  for (const Case& c : cases) {
    Built b = Build(c.sql);
    ASSERT_TRUE(b.built) << c.sql << ": " << b.error;
    EXPECT_EQ(b.check, 0) << c.sql << "\n" << b.code;
    const std::vector<std::string> ops = Opcodes(b);
    EXPECT_EQ(Count(ops, "SRT") + Count(ops, "MRG"), c.in_order ? 0 : 1) << c.sql << "\n" << b.code;
    EXPECT_EQ(Count(ops, "SBF"), c.in_order ? 1 : 0) << c.sql << "\n" << b.code;
    if (!c.in_order) continue;
    // TVT (flag known), SZV, JMP; SBF, RSK; MVB; then the row's exit.
    const auto sbf = std::find(ops.begin(), ops.end(), "SBF");
    ASSERT_GE(sbf - ops.begin(), 3) << c.sql << "\n" << b.code;
    ASSERT_GE(ops.end() - sbf, 4) << c.sql << "\n" << b.code;
    EXPECT_EQ(*(sbf - 3), "TVT") << c.sql << "\n" << b.code;
    EXPECT_EQ(*(sbf - 2), "SZV") << c.sql << "\n" << b.code;
    EXPECT_EQ(*(sbf - 1), "JMP") << c.sql << "\n" << b.code;
    EXPECT_EQ(*(sbf + 1), "RSK") << c.sql << "\n" << b.code;
    EXPECT_EQ(*(sbf + 2), "MVB") << c.sql << "\n" << b.code;
    EXPECT_EQ(*(sbf + 3), "EXI") << c.sql << "\n" << b.code;
  }
}

}  // namespace
