// Expression code: the shapes of the instructions qbeexp writes (on nodes
// made by hand, compared as the disassembler writes them, or on statements
// compiled the whole way), its limits and internal errors, and the faults
// mended in it.
#include <algorithm>
#include <array>

#include "du/collation.h"
#include "sql/back/tests/builder_fixture.h"
#include "sql/back/tests/expr_fixture.h"
#include "sql/front/analysis/typing_support.h"
#include "sql/front/parse/sql_action_words.h"

namespace {

int32_t Count(const std::string& code, const std::string& what) {
  int32_t n = 0;
  for (size_t at = code.find(what); at != std::string::npos; at = code.find(what, at + 1)) ++n;
  return n;
}

class ExprShapeTest : public BuilderTest {
 protected:
  // A literal of type code `code` whose counted text is the first `counted`
  // of `bytes` (the others lie behind it in the record).
  int32_t LiteralNode(int32_t code, const std::string& bytes, int32_t counted) {
    Record(1);
    int32_t text = qqwsal(ctx(), 4 + static_cast<int32_t>(bytes.size()));
    WsWord(ctx(), text, 0) = counted;
    std::memcpy(qqwsadr(ctx(), text) + 4, bytes.data(), bytes.size());
    return Node(kExprLiteral, code, counted, -1, text);
  }
};

TEST_F(ExprShapeTest, DecimalAdditionIsAByteMoveAndAnAdd) {
  int32_t a = Placed(3, 7, 2, 100), b = Placed(3, 5, 2, 200);
  int32_t sum = Node(1, 3, 7, 2, a, b);
  int32_t a2 = Placed(3, 7, 2, 100), b2 = Placed(3, 5, 2, 200);
  int32_t quotient = Node(4, 3, 7, 2, a2, b2);
  Begin();
  Walk(sum, kEvalPlain);
  int32_t r = WsWord(ctx(), sum, EXN_PLACE);
  Walk(quotient, kEvalPlain);
  int32_t q = WsWord(ctx(), quotient, EXN_PLACE);
  std::string rs = std::to_string(r), qs = std::to_string(q);
  EXPECT_EQ(FinishCode(), "BEG\nMVB " + rs + ", 100, 5\nADD 2, " + rs + ", 7, 200, 5\nMVB " + qs +
                              ", 100, 5\nDIV 2, " + qs + ", 7, 200, 5\nTRN " + qs + ", 7, 7, 2\n");
}

TEST_F(ExprShapeTest, AConstantAgainstTheScannedColumnIsTurnedRound) {
  int32_t table = TableRef(7, 1, -1, 20);
  int32_t refs = List({table});
  int32_t column = Node(kExprColumnRef, 1, 5, 0);
  WsWord(ctx(), column, EXN_TABLE_REF) = table;
  WsWord(ctx(), column, EXN_ROW_OFFSET) = 4;
  int32_t constant = Placed(1, 5, 0, 300);
  int32_t less = Node(12, 1, 1, 0, constant, column);
  Begin(0, false);
  qbtablists(ctx(), refs, 0);
  qbprolog(ctx());
  Qbe(ctx())->table.table_ref = table;
  Walk(less, kEvalKeyMatch);
  EXPECT_EQ(WsWord(ctx(), less, EXN_KIND), 13);
  EXPECT_EQ(WsWord(ctx(), less, EXN_OPERAND1), column);
  EXPECT_EQ(WsWord(ctx(), less, EXN_OPERAND2), constant);
  // Positioning: the constant moved into the column's place.
  int32_t row = (qbgttd(ctx(), table) - 1) * 4 + 116 + 4;
  EXPECT_EQ(FinishCode(), "BEG\nMVB " + std::to_string(row) + ", 300, 4\n");
}

TEST_F(ExprShapeTest, AKeyColumnShorterThanItsValueIsCheckedAfterTheKeyIsUsed) {
  int32_t table = TableRef(7, 1, -1, 40);
  int32_t refs = List({table});
  auto column = [&](int32_t code, int32_t length, int32_t offset, int32_t field) {
    int32_t c = Node(kExprColumnRef, code, length, -1);
    WsWord(ctx(), c, EXN_TABLE_REF) = table;
    WsWord(ctx(), c, EXN_ROW_OFFSET) = offset;
    WsWord(ctx(), c, EXN_ROW_LENGTH_FIELD) = field;
    return c;
  };
  // CHAR(3) = CHAR(6), VARBINARY(2) = VARBINARY(5), CHAR(6) = CHAR(6).
  int32_t shorter = Node(10, 1, 1, 0, column(4, 3, 4, -1), Placed(4, 6, -1, 300));
  int32_t varying = Node(10, 1, 1, 0, column(30, 2, 10, 13), Placed(30, 5, -1, 320, 330));
  int32_t equal = Node(10, 1, 1, 0, column(4, 6, 20, -1), Placed(4, 6, -1, 350));
  Begin(0, false);
  qbtablists(ctx(), refs, 0);
  qbprolog(ctx());
  Qbe(ctx())->table.table_ref = table;
  for (int32_t c : {shorter, varying, equal}) Walk(c, kEvalKeyMatch);
  int32_t exit = qblabnew(ctx());
  QbeEmitKeyChecks(ctx(), exit);
  QbeEmitKeyChecks(ctx(), exit);  // each check once
  qblabset(ctx(), exit, qbemit2(ctx(), kOpEND, 100));
  int32_t row = (qbgttd(ctx(), table) - 1) * 4 + 116;
  auto at = [&](int32_t offset) { return std::to_string(row + offset); };
  std::vector<int32_t> p = Finish();
  std::string code = Code(p);
  // The disassembler names a label by its code index + 1.
  std::string exit_name = "L" + std::to_string(Qbe(ctx())->labels[exit] + 1);
  EXPECT_EQ(code, "BEG\nMVB " + at(4) + ", 300, 4\nMVB " + at(10) + ", 320, 3\nMVB " + at(13) +
                      ", 330, 2\nMVB " + at(20) + ", 350, 7\nCCF 1, " + at(4) + ", 3, 300, 6, " +
                      exit_name + "\nCPF 1, " + at(10) + ", 2, " + at(13) + ", 320, 5, 330, " +
                      exit_name + "\n" + exit_name + ":END 100\n");
  EXPECT_EQ(Qbe(ctx())->key_check_count, 0);
}

TEST_F(ExprShapeTest, KeyChecksAreWrittenByTheBlockWhoseKeyTheyAre) {
  int32_t table = TableRef(7, 1, -1, 40);
  int32_t refs = List({table});
  int32_t column = Node(kExprColumnRef, 4, 3, -1);
  WsWord(ctx(), column, EXN_TABLE_REF) = table;
  WsWord(ctx(), column, EXN_ROW_OFFSET) = 4;
  int32_t outer = Node(10, 1, 1, 0, column, Placed(4, 6, -1, 300));
  int32_t inner = Node(10, 1, 1, 0, column, Placed(4, 9, -1, 320));
  Begin(0, false);
  qbtablists(ctx(), refs, 0);
  qbprolog(ctx());
  QbeWorkArea* w = Qbe(ctx());
  w->query.level = 1;
  w->table.table_ref = table;
  Walk(outer, kEvalKeyMatch);
  // A subquery in a later value of the outer key builds and uses its own.
  qbqpush(ctx());
  Walk(inner, kEvalKeyMatch);
  int32_t inner_exit = qblabnew(ctx()), outer_exit = qblabnew(ctx());
  QbeEmitKeyChecks(ctx(), inner_exit);
  qbqpop(ctx());
  QbeEmitKeyChecks(ctx(), outer_exit);
  qblabset(ctx(), inner_exit, qbemit2(ctx(), kOpEND, 100));
  qblabset(ctx(), outer_exit, qbemit2(ctx(), kOpEND, 200));
  std::string code = FinishCode();
  std::string row = std::to_string((qbgttd(ctx(), table) - 1) * 4 + 116 + 4);
  std::string inner_name = "L" + std::to_string(w->labels[inner_exit] + 1);
  std::string outer_name = "L" + std::to_string(w->labels[outer_exit] + 1);
  size_t at_inner = code.find("CCF 1, " + row + ", 3, 320, 9, " + inner_name + "\n");
  size_t at_outer = code.find("CCF 1, " + row + ", 3, 300, 6, " + outer_name + "\n");
  EXPECT_NE(at_inner, std::string::npos) << code;
  EXPECT_NE(at_outer, std::string::npos) << code;
  EXPECT_LT(at_inner, at_outer) << code;
  EXPECT_EQ(Count(code, "CCF"), 2) << code;
}

TEST_F(ExprShapeTest, ALiteralIsPlacedOnceFromItsOwnBytes) {
  int32_t literal = LiteralNode(4, "hello\xAA\xBB\xCC", 5);
  int32_t twice = Node(5, 4, 10, -1, literal, literal);
  Begin(6);
  Walk(twice, kEvalPlain);
  EXPECT_EQ(Qbe(ctx())->constant_used, 48 + 6);
  std::vector<int32_t> p = Finish();
  const uint8_t* image = reinterpret_cast<const uint8_t*>(p.data() + p[interp::kDescStorageOffset]);
  EXPECT_EQ(image[48], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image + 49), 5), "hello");
  EXPECT_EQ(image[54], 0);  // nothing behind its own bytes
}

TEST_F(ExprShapeTest, CountOfRowsClearsAtTheGroupStartAndSteps) {
  int32_t count = Node(16, 1, 10, 0);
  int32_t fresh = Node(16, 1, 10, 0);
  Begin();
  Walk(count, kEvalKeyMatch);
  int32_t a = WsWord(ctx(), count, EXN_PLACE);
  Walk(count, kEvalGroupRow);
  Walk(count, kEvalGroupEnd);
  std::string as = std::to_string(a);
  // Past the group's end its value is its place: read, nothing emitted.
  Walk(count, kEvalPlain);
  EXPECT_EQ(Qbe(ctx())->value.offset, a);
  EXPECT_EQ(FinishCode(), "BEG\nSZV " + as + ", 10\nSIV " + as + ", 10\n");
  // A function never started has no value to read.
  ExpectExit([&] { Walk(fresh, kEvalPlain); }, ERR_BUILDER_SET_FUNCTION, "QBE: qbeexp");
}

TEST_F(ExprShapeTest, ADistinctSetFunctionSkipsToALabelBehindItsFeed) {
  int32_t value = Placed(3, 9, 2, 400);
  int32_t sum = Node(18, 3, 19, 2, 1, value);  // SUM(DISTINCT value)
  int32_t text = Placed(8, 12, -1, 500, 520);
  int32_t max = Node(19, 8, 12, -1, 1, text);  // MAX(DISTINCT a varying value)
  Begin();
  Walk(sum, kEvalGroupRow);
  qbemit2(ctx(), kOpEND, 0);
  Walk(max, kEvalGroupRow);
  qbemit2(ctx(), kOpEND, 0);
  std::string code = FinishCode();
  // Each compare with the value before jumps to the instruction after its
  // feed, whatever the feed's length (SFH 8 words, SVH 10, the length
  // field's move between).
  EXPECT_NE(code.find("CNT 1, 400, 9, "), std::string::npos) << code;
  EXPECT_NE(code.find("SFH 3, "), std::string::npos) << code;
  size_t sfh = code.find("SFH 3, ");
  size_t first_end = code.find("END 0", sfh);
  std::string label = code.substr(code.find(", L", code.find("CNT 1")) + 2);
  label = label.substr(0, label.find('\n'));
  EXPECT_EQ(code.substr(first_end - label.size() - 1, label.size()), label) << code;
  size_t svh = code.find("SVH 1, ");
  ASSERT_NE(svh, std::string::npos) << code;
  // A VARCHAR's compare counts its length (its trailing blanks are its own).
  ASSERT_NE(code.find("CPT 1, 500, 12, "), std::string::npos) << code;
  std::string cpt = code.substr(code.find("CPT 1, 500, 12, "));
  std::string target = cpt.substr(cpt.rfind(", L", cpt.find('\n')) + 2);
  target = target.substr(0, target.find('\n'));
  size_t second_end = code.find("END 0", svh);
  EXPECT_EQ(code.substr(second_end - target.size() - 1, target.size()), target) << code;
}

TEST_F(ExprShapeTest, CollationOfANumberAndUnknownKindsAreInternalErrors) {
  int32_t number = Placed(1, 5, 0, 300);
  int32_t collated = Node(kExprConversion, 1, 5, 0, number);
  int32_t strange = Node(101, 1, 5, 0);
  int32_t forbidden = Node(24, 1, 5, 0);
  Begin();
  ExpectExit([&] { Walk(collated, kEvalPlain); }, -12636, "QBE: collate");
  EXPECT_EQ(FakeKernel::conditions.back().severity, 5);
  ExpectExit([&] { Walk(strange, kEvalPlain); }, ERR_BUILDER_LABEL_UNSET, "QBE: qbeexp");
  ExpectExit([&] { Walk(forbidden, kEvalPlain); }, ERR_BUILDER_LABEL_UNSET, "QBE: qbeexp");
}

TEST_F(ExprShapeTest, ACollationConversionPlantsItsMissingTableExit) {
  int32_t text = Placed(4, 6, -1, 300);
  int32_t collated = Node(kExprConversion, 4, 6, -1, text);
  WsWord(ctx(), collated, EXN_COLLATION) = 901;
  Begin();
  Walk(collated, kEvalPlain);
  int32_t r = WsWord(ctx(), collated, EXN_PLACE);
  qbemit2(ctx(), kOpEND, 1);
  std::vector<int32_t> p = Finish();
  EXPECT_EQ(Code(p), "BEG\nCOC 901, 0, " + std::to_string(r) +
                         ", 6, 300, 6, L12\nJMP L14\nL12:END -19114\nL14:END 1\n");
}

TEST_F(ExprShapeTest, ALikeOverACollatedValueTranslatesItsPattern) {
  int32_t pattern = LiteralNode(8, "Ab%", 3);
  int32_t collated = Node(kExprConversion, 4, 6, -1, Placed(4, 6, -1, 300));
  WsWord(ctx(), collated, EXN_COLLATION) = 901;
  int32_t translated = Node(kExprLike, 1, 1, 0, collated);
  WsWord(ctx(), translated, 25) = pattern;
  int32_t plain = Node(kExprLike, 1, 1, 0, Placed(4, 6, -1, 300));
  WsWord(ctx(), plain, 25) = pattern;
  Begin(4);
  QueryBlockFrame& f = Qbe(ctx())->query;
  f.sense = 1;
  f.true_label = qblabnew(ctx());
  f.false_label = qblabnew(ctx());
  Walk(translated, kEvalBranch);
  Walk(plain, kEvalBranch);
  qblabset(ctx(), f.true_label, qbcodepos(ctx()));
  qblabset(ctx(), f.false_label, qbcodepos(ctx()));
  std::string code = FinishCode();
  // The pattern's literal is compiled with the value's collation (the
  // third operand), the value read from the conversion's place; without
  // a conversion, untranslated from the value's own place.
  std::vector<std::string> compiles, tests;
  std::istringstream lines(code);
  for (std::string line; std::getline(lines, line);) {
    if (line[0] == 'L') line = line.substr(line.find(':') + 1);  // a label bound to it
    if (line.rfind("IMV ", 0) == 0) compiles.push_back(line);
    if (line.rfind("MVT ", 0) == 0) tests.push_back(line);
  }
  ASSERT_EQ(compiles.size(), 2u) << code;
  ASSERT_EQ(tests.size(), 2u) << code;
  auto operand = [](const std::string& line, int32_t i) {
    std::string rest = line.substr(4) + ",";
    for (; i > 1; --i) rest = rest.substr(rest.find(',') + 2);
    return rest.substr(0, rest.find(','));
  };
  EXPECT_EQ(operand(compiles[0], 3), "901") << code;
  EXPECT_EQ(operand(compiles[0], 4), "48") << code;
  EXPECT_EQ(operand(compiles[1], 3), "0") << code;
  EXPECT_EQ(operand(tests[0], 2), std::to_string(WsWord(ctx(), collated, EXN_PLACE))) << code;
  EXPECT_EQ(operand(tests[1], 2), "300") << code;
  EXPECT_NE(code.find("COC 901, 0, "), std::string::npos) << code;
}

TEST_F(ExprShapeTest, StoresMoveByTheTargetsType) {
  int32_t table = TableRef(7, 1, -1, 40);
  int32_t refs = List({table});
  auto column = [&](int32_t code, int32_t length, int32_t scale, int32_t offset, int32_t field) {
    int32_t c = Node(kExprColumnRef, code, length, scale);
    WsWord(ctx(), c, EXN_TABLE_REF) = table;
    WsWord(ctx(), c, EXN_ROW_OFFSET) = offset;
    WsWord(ctx(), c, EXN_ROW_LENGTH_FIELD) = field;
    return c;
  };
  int32_t number = Node(0, 1, 5, 0, column(1, 5, 0, 0, -1), Placed(3, 9, 2, 300));
  int32_t text = Node(0, 8, 10, -1, column(8, 10, -1, 4, 15), Placed(4, 3, -1, 310));
  int32_t none = Node(0, 8, 10, -1, column(8, 10, -1, 4, 15), Node(32, 0, 0, 0));
  Begin(0, false);
  qbtablists(ctx(), refs, 0);
  qbprolog(ctx());
  Walk(number, kEvalStore);
  Walk(text, kEvalStore);
  Walk(none, kEvalStore);
  int32_t row = (qbgttd(ctx(), table) - 1) * 4 + 116;
  std::string code = FinishCode();
  auto at = [&](int32_t k) { return std::to_string(row + k); };
  // The number brought to the column's precision and scale in a work
  // value, then moved; the text moved with its length (a constant of the
  // literal's length); NULL fills the value and its length field.
  EXPECT_NE(code.find("TRN "), std::string::npos) << code;
  EXPECT_NE(code.find("MVB " + at(0) + ", "), std::string::npos) << code;
  EXPECT_NE(code.find("MTV " + at(4) + ", 10, " + at(15) + ", 310, 3, "), std::string::npos)
      << code;
  // (the two fills touch: one instruction)
  EXPECT_NE(code.find("SNV " + at(4) + ", 14\n"), std::string::npos) << code;
}

TEST_F(ExprShapeTest, ARoutineCallHandsItsPlacesThroughTheChains) {
  int32_t element = Record(kCallStatusElementWords);
  WsWord(ctx(), element, CSE_PARAMETERS) = 2;
  int32_t elements = List({element});
  int32_t a = Placed(1, 5, 0, 300), b = Placed(8, 6, -1, 320, 330);
  int32_t call = Node(98, 8, 12, -1, 0, List({a, b}));
  WsWord(ctx(), call, 26) = element;
  Begin(0, false);
  qbcsdlist(ctx(), elements);
  qbprolog(ctx());
  Walk(call, kEvalPlain);
  int32_t r = WsWord(ctx(), call, EXN_PLACE);
  int32_t entry = WsWord(ctx(), element, CSE_ENTRY);
  std::vector<int32_t> p = Finish();
  EXPECT_EQ(Code(p), "BEG\nCAL " + std::to_string(entry) + "\n");
  // Output: the result and its length field right behind it (13 + 3
  // bytes); inputs: each argument's place and bytes (a VARCHAR(6): 7 + 2),
  // in order.
  const int32_t* out = &p[p[entry + interp::kCsdOutput]];
  EXPECT_EQ(out[1], r);
  EXPECT_EQ(out[2], 13 + 3);
  const int32_t* in = &p[p[entry + interp::kCsdInput]];
  EXPECT_EQ(in[1], 300);
  EXPECT_EQ(in[2], 4);
  in = &p[in[0]];
  EXPECT_EQ(in[1], 320);
  EXPECT_EQ(in[2], 7 + 2);
  EXPECT_EQ(in[0], -1);
}

class ExprCodeTest : public ExprTest {};

TEST_F(ExprCodeTest, ACaseOfThreeBranchesAndADefaultJumpsThreeTimes) {
  ExprResult r =
      Evaluate("CASE WHEN 1 > 2 THEN 10 WHEN 2 > 3 THEN 20 WHEN 3 > 2 THEN 30 ELSE 40 END");
  ASSERT_TRUE(r.built);
  EXPECT_EQ(Count(r.code, "JMP"), 3) << r.code;
  EXPECT_EQ(Count(r.code, "CNF 4"), 3) << r.code;
  EXPECT_EQ(r.text, "30");
}

TEST_F(ExprCodeTest, SubstringWithoutItsLengthPassesNone) {
  ExprResult r = Evaluate("SUBSTRING('hello' FROM 3)");
  ASSERT_TRUE(r.built);
  // The length's place is -1; its precision 0, as the instruction's
  // operand kinds take no negative length.
  EXPECT_NE(r.code.find(", -1, 0\n"), std::string::npos) << r.code;
  EXPECT_EQ(r.text, "llo");
}

TEST_F(ExprCodeTest, ALiteralUsedTwiceTakesTheConstantAreaOnce) {
  // COALESCE(x, y) reads x twice: in its test and as its value.
  ExprResult r = Evaluate("COALESCE(1.5, 2)");
  ASSERT_TRUE(r.built);
  EXPECT_EQ(r.text, "1.5");
  EXPECT_EQ(r.constant_used, 48 + 3 + 2);
  EXPECT_EQ(r.constant_limit, 56);
}

TEST_F(ExprCodeTest, LikeKeyRangesTakeTheColumnsLength) {
  std::vector<int32_t> sizes;
  std::vector<int32_t> lengths;
  inspect = [&](SqlCompileCtx* ctx, int32_t root) {
    sizes.push_back(WsWord(ctx, root, ROOT_SIZE));
    sizes.push_back(ctx->typing.constant_bytes);
    int32_t query = WsWord(ctx, WsWord(ctx, root, STN_ROOT_TOP), QST_QUERY);
    int32_t range = WsWord(ctx, query, QSP_WHERE);
    for (int32_t side : {EXN_OPERAND1, EXN_OPERAND2}) {
      int32_t literal = WsWord(ctx, WsWord(ctx, range, side), EXN_OPERAND2);
      // The column's collation wraps the literal in a conversion.
      if (WsWord(ctx, literal, EXN_KIND) == kExprConversion) {
        literal = WsWord(ctx, literal, EXN_OPERAND1);
      }
      lengths.push_back(WsWord(ctx, WsWord(ctx, literal, EXN_TYPE), TD_LENGTH));
      lengths.push_back(WsWord(ctx, WsWord(ctx, literal, EXN_OPERAND1), 0));
    }
  };
  Compiled c = Compile("SELECT A FROM T WHERE C LIKE 'ab%'");
  inspect = nullptr;
  EXPECT_TRUE(c.conditions.empty());
  ASSERT_EQ(sizes.size(), 2u);
  // Two literals of 15000 bytes cut to CHAR(10): 2 x (11 - 15001) bytes.
  EXPECT_EQ(sizes[0], 2 * (10 - 15000));
  EXPECT_EQ(sizes[0] + sizes[1], 22 + 4);  // and the LIKE's own pattern
  EXPECT_EQ(lengths, (std::vector<int32_t>{10, 10, 10, 10}));
}

TEST_F(ExprCodeTest, NumericLiteralsPastTheDecimalRangeAreTheLiteralsError) {
  // Digits past 45 integer digits, or an exponent past the range, are the
  // client's literal error (-12230), never the builder's internal one.
  for (const std::string& out : std::vector<std::string>{
           std::string(46, '9'), "-" + std::string(46, '9'), std::string(47, '9') + ".5", "1E1000",
           "-1E1000", "1E-1000", "CAST(" + std::string(46, '9') + " AS DOUBLE PRECISION)"}) {
    ExprResult r = Evaluate(out);
    EXPECT_FALSE(r.built) << out;
    ASSERT_EQ(r.conditions.size(), 1u) << out;
    EXPECT_EQ(r.conditions[0].code, -12230) << out;
  }
  // Digits past the 45 that typing keeps are cut from the fraction, after
  // the zeros that lead the whole part: "0." keeps 45 fraction digits as
  // "." does.
  struct Case {
    std::string expr, value;
  };
  const Case kept[] = {
      {std::string(45, '9'), std::string(45, '9')},
      {"0." + std::string(50, '1'), "0." + std::string(45, '1')},
      {"." + std::string(50, '1'), "0." + std::string(45, '1')},
      {"0." + std::string(50, '0') + "7", "0." + std::string(45, '0')},
      {"00." + std::string(44, '0') + "7", "0." + std::string(44, '0') + "7"},
      {std::string(44, '9') + "." + std::string(10, '9'), std::string(44, '9') + ".9"},
      {"1." + std::string(49, '2') + "E2", "1." + std::string(44, '2') + "E+002"},
      {std::string(60, '1') + "E-30", "1." + std::string(44, '1') + "E+029"},
      {"1E-130", "1.E-130"},
  };
  for (const Case& c : kept) {
    ExprResult r = Evaluate(c.expr);
    ASSERT_TRUE(r.built) << c.expr << " " << (r.conditions.empty() ? 0 : r.conditions[0].code);
    EXPECT_EQ(r.status, 1) << c.expr;
    EXPECT_EQ(r.text, c.value) << c.expr;
  }
}

TEST_F(ExprCodeTest, ALikeReadThroughACollationMatchesTheTranslatedPattern) {
  // Collation 900 turns lower case into upper case; the LIKE's value is
  // read through it as the analysis wraps a collated value.
  std::array<uint8_t, 256> upper;
  for (int32_t i = 0; i < 256; ++i) {
    upper[static_cast<size_t>(i)] = static_cast<uint8_t>(i >= 'a' && i <= 'z' ? i - 32 : i);
  }
  int32_t status = 0;
  XLInstallTable(base_, &status, XL_INSTALL, 900, ConstByteSpan(upper.data(), upper.size()));
  ASSERT_EQ(status, 0);
  // The LIKE of the CASE's first branch (NOT LIKE: under its negation).
  auto collated = [](SqlCompileCtx* ctx, int32_t expr) {
    int32_t like =
        WsWord(ctx, WsWord(ctx, WsWord(ctx, expr, EXN_OPERAND1), CELL_VALUE), EXN_OPERAND1);
    while (WsWord(ctx, like, EXN_KIND) != kExprLike) like = WsWord(ctx, like, EXN_OPERAND1);
    WsWord(ctx, like, EXN_OPERAND1) =
        typing::CollationNode(ctx, WsWord(ctx, like, EXN_OPERAND1), 2, 900);
  };
  struct Case {
    std::string expr, value;
  };
  // Patterns without a leading literal: no key range of the pattern goes
  // with the LIKE, which alone reads the value through the collation.
  const Case cases[] = {
      {"CASE WHEN 'abc' LIKE '%b%' THEN 1 ELSE 0 END", "1"},
      {"CASE WHEN 'abc' LIKE '_B_' THEN 1 ELSE 0 END", "1"},
      {"CASE WHEN 'abc' LIKE '_b_' THEN 1 ELSE 0 END", "1"},
      {"CASE WHEN 'abc' LIKE '%x%' THEN 1 ELSE 0 END", "0"},
      {"CASE WHEN 'a%c' LIKE '_!%c' ESCAPE '!' THEN 1 ELSE 0 END", "1"},
      {"CASE WHEN 'abc' LIKE '_!%%' ESCAPE '!' THEN 1 ELSE 0 END", "0"},
      {"CASE WHEN 'abc' NOT LIKE '%b%' THEN 1 ELSE 0 END", "0"},
  };
  for (const Case& c : cases) {
    ExprResult r = Evaluate(c.expr, collated);
    ASSERT_TRUE(r.built) << c.expr << " " << (r.conditions.empty() ? 0 : r.conditions[0].code)
                         << (r.conditions.empty() ? "" : r.conditions[0].text);
    EXPECT_NE(r.code.find("COC 900"), std::string::npos) << c.expr << "\n" << r.code;
    EXPECT_EQ(r.status, 1) << c.expr << "\n" << r.code;
    EXPECT_EQ(r.text, c.value) << c.expr << "\n" << r.code;
  }
  XLInstallTable(base_, &status, XL_REMOVE, 900, ConstByteSpan());
}

TEST_F(ExprCodeTest, ADivisionByZeroEndsTheRun) {
  ExprResult r = Evaluate("1 / 0");
  ASSERT_TRUE(r.built);
  EXPECT_EQ(r.status, -10304);
}

TEST_F(ExprCodeTest, ACastOutOfItsVariantsRangeEndsAtTheRangeExit) {
  ExprResult r = Evaluate("CAST(70000 AS SMALLINT)");
  ASSERT_TRUE(r.built);
  EXPECT_EQ(r.status, -10109);
  EXPECT_NE(r.code.find("END -10109"), std::string::npos);
  ExprResult n = Evaluate("CAST(CAST(NULL AS INTEGER) AS SMALLINT)");
  ASSERT_TRUE(n.built);
  EXPECT_EQ(n.status, 1);
  EXPECT_TRUE(n.null);
}

}  // namespace
