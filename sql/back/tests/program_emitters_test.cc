// The emitters' merges and move shortening, labels, fix-ups and branches,
// and the limits of labels, fix-ups and the constant area, on programs
// compared as the disassembler writes them.
#include "interp/machine.h"
#include "platform/packed_decimal.h"
#include "sql/back/tests/builder_fixture.h"

namespace {

// Fills at 100 (4 bytes) and 104 (6) touch, giving 100..110; the fill at 96 ends where that run
// starts, so all three become SNV 96, 14. The fresh fill prints as SNV but starts its own run even
// though it touches 110.
TEST_F(BuilderTest, NullFillsFoldIntoTheFillBefore) {
  Begin();
  qbemit3(ctx(), kOpSNV, 100, 4);
  qbemit3(ctx(), kOpSNV, 104, 6);
  qbemit3(ctx(), kOpSNV, 96, 4);
  qbemit3(ctx(), kOpFreshFill, 110, 2);
  qbemit3(ctx(), kOpSNV, 200, 2);  // not adjacent
  EXPECT_EQ(FinishCode(),
            "BEG\n"
            "SNV 96, 14\n"
            "SNV 110, 2\n"
            "SNV 200, 2\n");
}

TEST_F(BuilderTest, ByteMovesFoldOnlyWhenTheRangesStayApart) {
  Begin();
  qbemit4(ctx(), kOpMVB, 200, 300, 4);
  qbemit4(ctx(), kOpMVB, 204, 304, 4);  // above the last: one move of 8
  qbemit4(ctx(), kOpMVB, 196, 296, 4);  // below it: one move of 12
  qbemit2(ctx(), kOpEND, 0);
  qbemit4(ctx(), kOpMVB, 200, 204, 4);
  qbemit4(ctx(), kOpMVB, 204, 208, 4);  // would overlap: two moves
  qbemit2(ctx(), kOpEND, 0);
  qbemit4(ctx(), kOpMVB, 304, 200, 4);
  qbemit4(ctx(), kOpMVB, 300, 196, 4);  // below, destination above the source
  qbemit2(ctx(), kOpEND, 0);
  qbemit4(ctx(), kOpMVB, 50, 50, 4);
  qbemit4(ctx(), kOpMVB, 54, 54, 4);  // onto itself: never folded
  EXPECT_EQ(FinishCode(),
            "BEG\n"
            "MVB 196, 296, 12\n"
            "END 0\n"
            "MVB 200, 204, 4\n"
            "MVB 204, 208, 4\n"
            "END 0\n"
            "MVB 300, 196, 8\n"
            "END 0\n"
            "MVB 50, 50, 4\n"
            "MVB 54, 54, 4\n");
}

// Each case is one typed move and the one instruction it should become. Whether it turns into MVB
// depends on the two lengths: MVC 10 from 20 does, 20 from 10 does not, and MVN does only at equal
// lengths here.
TEST_F(BuilderTest, TypedMovesOfWholeValuesBecomeByteMoves) {
  struct Case {
    int32_t op, dst, dst_length, src, src_length;
    const char* code;
  };
  const Case cases[] = {
      {kOpMVC, 400, 10, 500, 20, "MVB 400, 500, 11\n"},
      {kOpMVC, 400, 20, 500, 10, "MVC 400, 20, 500, 10\n"},
      {kOpMVP, 400, 6, 500, 6, "MVB 400, 500, 7\n"},
      {kOpMUC, 400, 5, 500, 8, "MVB 400, 500, 16\n"},
      {kOpMUC, 400, 9, 500, 8, "MUC 400, 9, 500, 8\n"},
      {kOpMVN, 400, 7, 500, 7, "MVB 400, 500, 5\n"},
      {kOpMVN, 400, 8, 500, 7, "MVN 400, 8, 500, 7\n"},
      {kOpByteMove, 400, 13, 500, 13, "MVB 400, 500, 13\n"},
  };
  Begin();
  std::string expected = "BEG\n";
  for (const Case& c : cases) {
    qbemit5(ctx(), c.op, c.dst, c.dst_length, c.src, c.src_length);
    qbemit2(ctx(), kOpEND, 0);  // nothing folds across it
    expected += std::string(c.code) + "END 0\n";
  }
  EXPECT_EQ(FinishCode(), expected);
}

// The label is set where the second fill begins, so that fill must stay an instruction of its own
// for the jump to land on, though it would otherwise fold as above.
TEST_F(BuilderTest, ALabelAtTheEndOfCodeStopsAFold) {
  Begin();
  qbemit3(ctx(), kOpSNV, 100, 4);
  int32_t label = qblabnew(ctx());
  qblabset(ctx(), label, qbcodepos(ctx()));
  qbemit3(ctx(), kOpSNV, 104, 4);
  int32_t jump = qbemit2(ctx(), kOpJMP, 0);
  qbfixup(ctx(), label, jump, 1);
  EXPECT_EQ(FinishCode(),
            "BEG\n"
            "SNV 100, 4\n"
            "L5:SNV 104, 4\n"
            "JMP L5\n");
}

// Distances count words from the jump's own index to its target. The forward jump at 12 gets 40 -
// 12 = 28 once the fix-up resolves the label at 40, and qbreldisp(12) asked at 40 answers -28. The
// operand is the word after the opcode.
TEST_F(BuilderTest, BranchesCarryWordDistances) {
  Begin();
  // BEG is code index 0; fill up to index 12 with two-word instructions.
  while (qbcodepos(ctx()) < 11) qbemit2(ctx(), kOpEND, 0);
  qbemit1(ctx(), kOpBEG);
  ASSERT_EQ(qbcodepos(ctx()), 12);
  int32_t label = qblabnew(ctx());
  int32_t forward = qbemit2(ctx(), kOpJMP, 0);
  qbfixup(ctx(), label, forward, 1);
  while (qbcodepos(ctx()) < 40) qbemit2(ctx(), kOpEND, 0);
  qblabset(ctx(), label, qbcodepos(ctx()));
  int32_t back = qbreldisp(ctx(), 12);
  int32_t at = qbemit2(ctx(), kOpJMP, back);
  EXPECT_EQ(at, 40);
  EXPECT_EQ(back, -28);
  std::vector<int32_t> program = Finish();
  int32_t start = program[interp::kDescProgramStart];
  EXPECT_EQ(program[start + 12 + 1], 28);
  EXPECT_EQ(program[start + 40 + 1], -28);
  // The finished code, from the program start up to the storage offset, must pass DACheckProgram;
  // on failure `bad` is printed.
  int32_t bad = 0;
  EXPECT_EQ(interp::DACheckProgram(program.data() + start,
                                   program[interp::kDescStorageOffset] - start, &bad),
            0)
      << bad;
}

// Labels are numbered 1 to kQbeLabels; one more exits with severity 4 and leaves the count
// unchanged. Fix-ups are only recorded until the end, so kQbeFixups of them on label 1 pass and
// the next exits the same way.
TEST_F(BuilderTest, LabelsAndFixupsHaveTheirLimits) {
  Begin();
  for (int32_t i = 1; i <= kQbeLabels; ++i) ASSERT_EQ(qblabnew(ctx()), i);
  ExpectExit([&] { qblabnew(ctx()); }, ERR_BUILDER_LABELS_FULL);
  EXPECT_EQ(FakeKernel::conditions.back().severity, 4);
  EXPECT_EQ(Qbe(ctx())->label_count, kQbeLabels);
  for (int32_t i = 0; i < kQbeFixups; ++i) qbfixup(ctx(), 1, 0, 1);
  ExpectExit([&] { qbfixup(ctx(), 1, 0, 1); }, ERR_BUILDER_FIXUPS_FULL);
  EXPECT_EQ(Qbe(ctx())->fixup_count, kQbeFixups);
}

// Only qblabset binds a label. Whatever word sits in the unset one's slot, its fix-up makes
// qbprgend exit with severity 5, above the capacity errors' 4.
TEST_F(BuilderTest, AFixupOfALabelNeverSetIsAnInternalError) {
  Begin();
  int32_t set = qblabnew(ctx());
  int32_t unset = qblabnew(ctx());
  qbfixup(ctx(), set, qbemit2(ctx(), kOpJMP, 0), 1);
  qbfixup(ctx(), unset, qbemit2(ctx(), kOpJMP, 0), 1);
  qblabset(ctx(), set, qbemit2(ctx(), kOpEND, 0));
  // The word a label held in an earlier compilation is no position.
  Qbe(ctx())->labels[unset] = 1;
  Qbe(ctx())->labels[unset] = -1;
  ExpectExit([&] { qbprgend(ctx()); }, ERR_BUILDER_LABEL_UNSET, "QBE: qbprgend");
  EXPECT_EQ(FakeKernel::conditions.back().severity, 5);
}

TEST_F(BuilderTest, LabelsOfAnEarlierCompilationAreNoPositions) {
  // The first compilation binds labels 1 and 2; the second hands out label
  // 1 again and names 2 without handing it out: neither is a position.
  Begin();
  int32_t one = qblabnew(ctx()), two = qblabnew(ctx());
  qblabset(ctx(), one, qbemit2(ctx(), kOpEND, 0));
  qblabset(ctx(), two, qbemit2(ctx(), kOpEND, 0));
  qbfixup(ctx(), two, qbemit2(ctx(), kOpJMP, 0), 1);
  Finish();
  // Begin restarts label numbering, so qblabnew hands out 1 again. In neither round does the label
  // have a position in this compilation.
  for (bool handed_out : {true, false}) {
    Begin();
    int32_t label = handed_out ? qblabnew(ctx()) : two;
    EXPECT_EQ(label, handed_out ? one : two);
    qbfixup(ctx(), label, qbemit2(ctx(), kOpJMP, 0), 1);
    qbemit2(ctx(), kOpEND, 1);
    ExpectExit([&] { qbprgend(ctx()); }, ERR_BUILDER_LABEL_UNSET, "QBE: qbprgend");
    EXPECT_EQ(FakeKernel::conditions.back().severity, 5);
  }
}

// Constant offsets start at byte 48 and the area holds 60, so two 6-byte constants at 48 and 54
// fill it; one more byte, or a negative size, exits.
TEST_F(BuilderTest, TheConstantAreaIsSizedBeforeTheCode) {
  Begin(10);  // 48 + 10, rounded to 60
  EXPECT_EQ(qbcsal(ctx(), 6), 48);
  EXPECT_EQ(qbcsal(ctx(), 6), 54);
  ExpectExit([&] { qbcsal(ctx(), 1); }, ERR_BUILDER_CONSTANT_AREA, "QBE: qbcsal");
  ExpectExit([&] { qbcsal(ctx(), -100); }, ERR_BUILDER_CONSTANT_AREA, "QBE: qbcsal");
}

// qbstoal answers byte offsets from 48 without alignment (3 bytes at 48, then 51). qbstoal4
// answers a word index: 51 + 40000 = 40051, rounded up to 40052, is word 10013. Growing keeps
// earlier bytes and zeroes new ones.
TEST_F(BuilderTest, StorageGrowsWithOffsetsKept) {
  Begin();
  int32_t a = qbstoal(ctx(), 3);
  *qbstoptr(ctx(), a) = 7;
  int32_t big = qbstoal(ctx(), 40000);  // past the first buffer
  int32_t w = qbstoal4(ctx(), 4);
  EXPECT_EQ(a, 48);
  EXPECT_EQ(big, 51);
  EXPECT_EQ(w * 4, (51 + 40000 + 3) / 4 * 4);
  EXPECT_EQ(*qbstoptr(ctx(), a), 7);
  EXPECT_EQ(*qbstoptr(ctx(), big + 39999), 0);
  int32_t c = qbintcon(ctx(), 12345);
  std::vector<int32_t> program = Finish();
  const uint8_t* image =
      reinterpret_cast<const uint8_t*>(program.data() + program[interp::kDescStorageOffset]);
  // The integer constant is allocated last, so the storage size is the end of its 4 bytes rounded
  // up to words.
  EXPECT_EQ(program[interp::kDescStorageSize], (c + 4 + 3) / 4);
  EXPECT_EQ(image[a], 7);
  value_descriptor d{c, 5, 0, 0};
  int32_t v = 0;
  ASSERT_EQ(decimal_to_int(&v, ConstByteSpan(image, static_cast<size_t>(c + 4)), d), 0);
  EXPECT_EQ(v, 12345);
}

}  // namespace
