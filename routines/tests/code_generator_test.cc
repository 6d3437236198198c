// The routine code generator: the emitter's blocks and instructions, and
// real routines parsed, checked and generated, each program held to the
// interpreter's program check and run by the interpreter itself (the
// compound-statement actions answered as the statement runtime answers
// them), its OUT values and errors read back.
#include "routines/generate/code_generator.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <set>

#include "interp/machine.h"
#include "interp/opcode_table.h"
#include "interp/program_layout.h"
#include "kernel/tests/core_fixture.h"
#include "platform/packed_decimal.h"
#include "routines/check/check_pass.h"
#include "routines/tests/parse_support.h"

namespace {

class EmitterTest : public RoutineTest {
 protected:
  void SetUp() override {
    RoutineTest::SetUp();
    int32_t status = 0;
    // The second size, 200, is the storage block's starting capacity; the reservation test reads
    // it back from storage_capacity before anything grows. ASSERT_EQ here only ends SetUp, and
    // GoogleTest then skips the test body.
    GenOpenBlocks(status, rc_, gen_, 400, 200);
    ASSERT_EQ(status, 0);
  }
  void TearDown() override {
    // Runs after every test, including those that made the blocks grow and move, so the blocks are
    // released wherever they ended up.
    GenCloseBlocks(rc_, gen_);
    RoutineTest::TearDown();
  }
  // Emitter state shared by SetUp, the test body and TearDown. Tests set its fields, such as
  // debug, program_used, next and line, directly before emitting.
  CodeGen gen_;
};

// Tracks the used byte count through each call. 52 + 148 = 200 fits with no growth. 200 + 4500 =
// 4700 is 4500 short and grows the block by 6000. 4700 + 1 byte = 4701, then word alignment moves
// to 4704 and adds 4 to reach 4708. Finally 4708 + 1500 = 6208 is only 8 short of 6200 and grows
// by 2000.
TEST_F(EmitterTest, AReservationGrowsOnlyWhenShortAndBySteps) {
  int32_t status = 0;
  // 52 bytes of machine state are used: 148 more fit exactly.
  EXPECT_EQ(GenReserve(status, rc_, gen_, 148, kStorageBlock, kAlignByte), 52);
  EXPECT_EQ(gen_.storage_capacity, 200) << "an exact fit does not grow the block";
  const int32_t block = gen_.storage;
  // Filling the old block with 7s makes it visible whether the contents were copied when the block
  // moved.
  std::memset(StorageBytes(rc_, gen_, 0), 7, 200);
  EXPECT_EQ(GenReserve(status, rc_, gen_, 4500, kStorageBlock, kAlignByte), 200);
  EXPECT_EQ(gen_.storage_capacity, 6200) << "4500 bytes short grow by 6000";
  EXPECT_NE(gen_.storage, block);
  EXPECT_EQ(StorageBytes(rc_, gen_, 0)[199], 7) << "the bytes move with the block";
  // Returns the byte offset where the reservation starts, which equals the previous used count.
  EXPECT_EQ(GenReserve(status, rc_, gen_, 1, kStorageBlock, kAlignByte), 4700);
  // A word-aligned reservation rounds 4701 up to 4704 and returns a word index rather than a byte
  // offset: 4704 / 4 = 1176.
  EXPECT_EQ(GenReserve(status, rc_, gen_, 4, kStorageBlock, kAlignWord), 4704 / 4);
  EXPECT_EQ(gen_.storage_capacity, 6200);
  EXPECT_EQ(GenReserve(status, rc_, gen_, 1500, kStorageBlock, kAlignByte), 4708);
  EXPECT_EQ(gen_.storage_capacity, 8200) << "a small shortfall grows by 2000";
  EXPECT_EQ(status, 0);
}

// With debug on, each emitted instruction appends three words to debug_table: its address counted
// from 1 at program_start, then the current line (for opcodes 55 and 21 only, 0 for the others),
// then a word this test does not check.
TEST_F(EmitterTest, InstructionsAndTheirDebugEntries) {
  int32_t status = 0;
  gen_.debug = true;
  // program_used counts bytes and next counts words, so emission begins at word 30 of the program
  // block.
  gen_.program_used = 4 * 30;
  gen_.program_start = gen_.next = 30;
  gen_.line = 7;
  const int32_t opcodes[] = {41, 109, 55, 110, 21, 111, 113, 134, 44};
  // 40 rounds of the nine opcodes give 360 instructions, so the table must reach 3 × 9 × 40 = 1080
  // words.
  for (int k = 0; k < 40; ++k) {
    for (int32_t op : opcodes) SPGCI3(status, rc_, gen_, op, {1, 2, 3});
  }
  ASSERT_EQ(status, 0);
  ASSERT_EQ(gen_.debug_table.size(), 3u * 9 * 40);
  int32_t expected_address = 1;
  // Steps three table words at a time. The expected address advances by each opcode's length from
  // interp::kOpcodes, the same table the interpreter's instruction walk uses.
  for (size_t e = 0; e < gen_.debug_table.size(); e += 3) {
    const int32_t op = opcodes[(e / 3) % 9];
    EXPECT_EQ(gen_.debug_table[e], expected_address);
    // Addresses are 1-based, so the instruction at address A sits at program word 30 + A − 1.
    EXPECT_EQ(ProgramWord(rc_, gen_, 30 + expected_address - 1), op);
    const bool carries_line = op == 55 || op == 21;
    EXPECT_EQ(gen_.debug_table[e + 1], carries_line ? 7 : 0) << "opcode " << op;
    expected_address += interp::kOpcodes[op].length;
  }
  // These checks are on the first instruction, opcode 41 at word 30. Operand 1 is expected two
  // words past the opcode and operand 3 four words past it.
  EXPECT_EQ(ProgramWord(rc_, gen_, 30 + 2), 1) << "operands follow the opcode";
  EXPECT_EQ(ProgramWord(rc_, gen_, 30 + 4), 3);
}

// An opcode the emitter does not emit must set ERR_POSITIVE_ANSWER_ROUTINE_COMPILER, log its
// number, and leave program_used as it was.
TEST_F(EmitterTest, ARefusedOpcodeWritesNothing) {
  int32_t status = 0;
  gen_.program_used = 4 * 21;
  gen_.next = 21;
  SPGCI3(status, rc_, gen_, 139, {1});  // CAC
  EXPECT_EQ(status, ERR_POSITIVE_ANSWER_ROUTINE_COMPILER);
  EXPECT_EQ(gen_.program_used, 4 * 21);
  EXPECT_TRUE(log_.Contains("SPGCI3: Unexpected ZEZ routine =139"));
  status = 0;
  SPGCI3(status, rc_, gen_, 202, {});
  EXPECT_EQ(status, ERR_POSITIVE_ANSWER_ROUTINE_COMPILER);
  // GenEmits is checked on both sides: the first list must be refused and the second accepted.
  for (int32_t op : {56, 60, 61, 65, 151, 152, 163, 188, 195}) EXPECT_FALSE(GenEmits(op)) << op;
  for (int32_t op : {20, 21, 28, 32, 41, 42, 44, 55, 109, 110, 119, 121, 134, 149, 150}) {
    EXPECT_TRUE(GenEmits(op)) << op;
  }
}

// PackSqlstate puts six bits per character, with the first character lowest: '4' reads 4, '5'
// reads 5, 'F' reads 15. Five characters fill bits 0–29, and for "45000" the top two bits read 2.
// A '-' or a four-character string is refused.
TEST(SqlstateWords, PackedFirstCharacterLowest) {
  int32_t w = 0;
  ASSERT_TRUE(PackSqlstate("45000", &w));
  EXPECT_EQ(w & 63, 4);
  EXPECT_EQ((w >> 6) & 63, 5);
  EXPECT_EQ(static_cast<uint32_t>(w) >> 30, 2u);
  ASSERT_TRUE(PackSqlstate("2F005", &w));
  EXPECT_EQ((w >> 6) & 63, 15);
  EXPECT_FALSE(PackSqlstate("4500-", &w));
  EXPECT_FALSE(PackSqlstate("4500", &w));
}

// --- GeneratedCode routines ------------------------------------------------------

struct GeneratedCode {
  // Zero when the check and generation both succeeded. Otherwise it is the status they left, and
  // area then stays empty.
  int32_t status = 0;
  // Descriptor words such as interp::kDescProgramStart index directly into this vector, as do
  // handler and compound-hierarchy blocks, by the word offsets stored in the descriptor.
  std::vector<int32_t> area;  // program block and storage back to back
  std::vector<std::string> log;
  // Word(k) is an unchecked read, so k must lie inside area.
  int32_t Word(int32_t k) const { return area[static_cast<size_t>(k)]; }
  int32_t Start() const { return area[interp::kDescProgramStart]; }
  int32_t StorageAt() const { return area[interp::kDescStorageOffset]; }
  // Instruction words from BEG up to the -1 after the last.
  std::vector<int32_t> Code() const {
    // Stops one short of StorageAt, which leaves the terminating −1 out. That is the form
    // DACheckProgram gets first in ExpectCheckedProgram.
    return std::vector<int32_t>(area.begin() + Start(), area.begin() + StorageAt() - 1);
  }
  // The program as the server loads and runs it: up to the storage, the
  // -1 after the last instruction included.
  std::vector<int32_t> Loaded() const {
    return std::vector<int32_t>(area.begin() + Start(), area.begin() + StorageAt());
  }
  // Walks the instructions by the opcode table's lengths, so one wrong length would misread every
  // later word as an opcode.
  std::vector<int32_t> Opcodes() const {
    std::vector<int32_t> ops;
    const std::vector<int32_t> code = Code();
    for (size_t p = 0; p < code.size();) {
      ops.push_back(code[p]);
      p += static_cast<size_t>(interp::kOpcodes[code[p]].length);
    }
    return ops;
  }
  // The instruction of the k-th occurrence of `opcode` (its words).
  std::vector<int32_t> Instruction(int32_t opcode, int k = 0) const {
    const std::vector<int32_t> code = Code();
    for (size_t p = 0; p < code.size();) {
      const size_t n = static_cast<size_t>(interp::kOpcodes[code[p]].length);
      // The post-decrement lets the k-th match win: k = 1 skips the first occurrence and returns
      // the second.
      if (code[p] == opcode && k-- == 0) return {code.begin() + p, code.begin() + p + n};
      p += n;
    }
    // An empty vector means no such occurrence. Several tests check size 0 to assert that an
    // opcode was not emitted again.
    return {};
  }
  // Each parameter list is a run of (offset, length) word pairs, and entry k sits at list + 2k.
  // The output list is used for OUT and INOUT parameters, the input list for IN and INOUT
  // parameters.
  std::pair<int32_t, int32_t> Parameter(bool output, int k) const {
    const int32_t list = area[output ? interp::kDescOutputStart : interp::kDescInputStart];
    return {area[static_cast<size_t>(list + 2 * k)], area[static_cast<size_t>(list + 2 * k + 1)]};
  }
};

// Parses the text, checks it with SPChkRtn3, generates it with SPGEN3, and keeps the program area,
// all inside the parser's callback while the compile state is alive. Log lines are captured for
// the whole run.
GeneratedCode GenerateRoutine(const std::string& text) {
  GeneratedCode out;
  CapturedLog log;
  HostServices* old = InstallHostServices(&log);
  ParseOutcome p = ParseWideRoutine(Wide(text), true, nullptr,
                                    [&](const RoutineCompile& rc, const ParseOutcome& parsed) {
                                      EXPECT_TRUE(parsed.diagnostics.empty()) << text;
                                      SPChkRtn3(out.status, rc);
                                      EXPECT_TRUE(SPReadDiagnostics(rc).empty()) << text;
                                      // A negative check status skips generation. area stays
                                      // empty, and ExpectCheckedProgram's status assert reports
                                      // the failure with the last log line.
                                      if (out.status < 0) return;
                                      CodeGen gen;
                                      SPGEN3(out.status, rc, gen);
                                      if (out.status == 0) out.area = GenProgramArea(rc, gen);
                                      // Releases the generator's blocks on success and failure
                                      // alike. This matters for the arena count checked after
                                      // parsing.
                                      GenCloseBlocks(rc, gen);
                                    });
  // Restores the previous host services before any EXPECT can return from the function, so later
  // tests log where they did before.
  InstallHostServices(old);
  out.log = log.lines;
  EXPECT_EQ(p.status, 0) << text;
  // Every arena block must be given back once the callback has finished, so generation and
  // GenCloseBlocks may leave nothing behind.
  EXPECT_EQ(p.arena_blocks_left, 0) << text;
  return out;
}

// A run of the program by the interpreter; the statement runtime's
// answers to the compound-statement actions are to go on.
struct ProgramRun {
  // 0 or the interpreter's return code when it stops with end or error, −1000 × action for any
  // other action it stops on, and −1 if the step limit runs out.
  int32_t code = 0;
  std::vector<int32_t> storage;
};
// The word storage the runs take their thread block from.
int32_t* g_run_base = nullptr;

// Works on a copy of the storage, so one GeneratedCode can be run again with other inputs. Each
// call to DAMAE2 runs until the interpreter hands back an action in rvec.
ProgramRun RunProgram(const GeneratedCode& g, const std::vector<std::optional<int64_t>>& inputs) {
  ProgramRun out;
  out.storage.assign(g.area.begin() + g.StorageAt(), g.area.end());
  auto bytes = [&] {
    return ByteSpan(reinterpret_cast<uint8_t*>(out.storage.data()), 4 * out.storage.size());
  };
  for (size_t k = 0; k < inputs.size(); ++k) {
    const auto [offset, length] = g.Parameter(false, static_cast<int>(k));
    // The same descriptor derivation OutValue uses, so a value written here and read there agree
    // on digits.
    const value_descriptor v{offset, 2 * length - 4, 0};
    if (inputs[k]) {
      // The input is narrowed to 32 bits. Every input in these tests fits, with 1100000000 the
      // largest.
      int_to_decimal(bytes(), v, static_cast<int32_t>(*inputs[k]));
    } else {
      decimal_set_null(bytes(), v);
    }
  }
  const std::vector<int32_t> code = g.Loaded();
  int32_t position = 2;  // behind BEG, as the runtime starts a program
  char name[128] = {};
  // A cap on resumptions, so a program that keeps returning compound actions cannot hang the test.
  for (int step = 0; step < 100000; ++step) {
    int32_t rvec[12] = {};
    interp::DAMAE2(g_run_base, rvec, code.data(), static_cast<int32_t>(code.size()),
                   out.storage.data(), static_cast<int32_t>(out.storage.size()), &position, name,
                   0);
    const int32_t action = rvec[interp::kStateAction];
    // Beginning and ending a compound statement are answered by simply going on. position keeps
    // its value, so the next DAMAE2 call resumes behind that instruction.
    if (action == interp::kActionInitCompound || action == interp::kActionEndCompound) continue;
    out.code = rvec[interp::kStateReturnCode];
    // Any other action is encoded as −1000 × action, which keeps it distinct from the return codes
    // tests expect, such as 0, −10312 or a packed SQLSTATE.
    if (action != interp::kActionEnd && action != interp::kActionError) out.code = -action * 1000;
    return out;
  }
  out.code = -1;
  return out;
}

// An OUT or INOUT number (null: nullopt).
std::optional<int64_t> OutValue(const GeneratedCode& g, const ProgramRun& r, int k) {
  // k indexes the output list, which holds OUT and INOUT parameters in declaration order and skips
  // IN parameters.
  const auto [offset, length] = g.Parameter(true, k);
  ConstByteSpan area(reinterpret_cast<const uint8_t*>(r.storage.data()), 4 * r.storage.size());
  int32_t v = 0;
  // kDecimalNull means the null indicator is set; the test sees that as nullopt.
  if (decimal_to_int(&v, area, value_descriptor{offset, 2 * length - 4, 0}) == kDecimalNull)
    return std::nullopt;
  return v;
}

// A kernel word storage with a thread block, as the runtime runs
// programs on a request thread.
class RoutineRunTest : public CoreTest {
 protected:
  // Allocates a thread block, publishes it in TLS_SLOT_THR and points g_run_base at the kernel
  // word storage, which is what DAMAE2 is handed in RunProgram.
  void SetUp() override {
    CoreTest::SetUp();
    int32_t thr = Alloc(THR_BYTES);
    // A failed allocation ends SetUp, and GoogleTest then skips the test body.
    ASSERT_NE(thr, 0);
    SetSlot(TLS_SLOT_THR, thr);
    g_run_base = base_;
  }
  void TearDown() override {
    g_run_base = nullptr;
    CoreTest::TearDown();
  }
};

// Checks the program twice: without the final −1, and as loaded with it. Each check uses the
// storage size from the descriptor, and bad reports the failing position.
void ExpectCheckedProgram(const GeneratedCode& g) {
  // An ASSERT here leaves only this helper. Callers that go on to read area guard on g.status
  // themselves.
  ASSERT_EQ(g.status, 0) << (g.log.empty() ? "" : g.log.back());
  int32_t bad = 0;
  const std::vector<int32_t> code = g.Code();
  EXPECT_EQ(interp::DACheckProgram(code.data(), static_cast<int32_t>(code.size()), &bad,
                                   g.Word(interp::kDescStorageSize)),
            0)
      << "at " << bad;
  EXPECT_EQ(g.area[static_cast<size_t>(g.StorageAt() - 1)], -1) << "the code ends with -1";
  const std::vector<int32_t> loaded = g.Loaded();
  EXPECT_EQ(interp::DACheckProgram(loaded.data(), static_cast<int32_t>(loaded.size()), &bad,
                                   g.Word(interp::kDescStorageSize)),
            0)
      << "as loaded, at " << bad;
}

// The function's END carries −14700, the plain procedure's 0, and the result-set procedure's 1.
// The descriptor type also tells a function (kProgCall84) from a procedure (kProgCall).
TEST_F(RoutineRunTest, EndsByRoutineKind) {
  const GeneratedCode f =
      GenerateRoutine("CREATE FUNCTION f (a INT) RETURNS INT BEGIN SET a = 1; END");
  ExpectCheckedProgram(f);
  EXPECT_EQ(f.Opcodes().back(), 44);
  EXPECT_EQ(f.Instruction(44).at(1), -14700) << "a function past its end";
  const GeneratedCode p = GenerateRoutine("CREATE PROCEDURE p (IN a INT) BEGIN SET a = 1; END");
  ExpectCheckedProgram(p);
  EXPECT_EQ(p.Opcodes().front(), 41);
  EXPECT_EQ(p.Opcodes()[1], 109) << "IPR after BEG";
  EXPECT_EQ(p.Instruction(44).at(1), 0);
  EXPECT_EQ(p.Word(interp::kDescType), interp::kProgCall);
  EXPECT_EQ(f.Word(interp::kDescType), interp::kProgCall84) << "a function has a result";
  const GeneratedCode r =
      GenerateRoutine("CREATE PROCEDURE r () RETURNS (k INT) READS SQL DATA BEGIN RETURN 1; END");
  ExpectCheckedProgram(r);
  EXPECT_EQ(r.Opcodes().back(), 44);
  EXPECT_EQ(r.Instruction(44).at(1), 1) << "a result procedure";
}

// The INOUT parameter b is both input entry 1 and output entry 0 with identical words. The OUT
// VARCHAR(10) is nulled by opcode 28 over 11 bytes, its indicator and 10 data bytes.
TEST_F(RoutineRunTest, ParametersAndTheirLists) {
  const GeneratedCode g = GenerateRoutine(
      "CREATE PROCEDURE p (IN a INT, INOUT b SMALLINT, OUT c VARCHAR(10)) BEGIN SET b = a; END");
  ExpectCheckedProgram(g);
  EXPECT_EQ(g.Word(interp::kDescInputSize), 2);
  EXPECT_EQ(g.Word(interp::kDescOutputSize), 2);
  EXPECT_EQ(g.Parameter(false, 1), g.Parameter(true, 0)) << "INOUT is in and out";
  const auto [c_offset, c_bytes] = g.Parameter(true, 1);
  const std::vector<int32_t> snv = g.Instruction(28);
  ASSERT_EQ(snv.size(), 3u);
  EXPECT_EQ(snv[1], c_offset);
  EXPECT_EQ(snv[2], 11) << "an OUT VARCHAR(10) is nulled over indicator and data";
  EXPECT_GT(c_bytes, 11) << "its length field lies behind them";
  // Machine state takes 52 bytes, which is 13 words, so the compound stack word cannot start
  // before word 13.
  EXPECT_GE(g.Word(interp::kDescCompoundStack), 13) << "behind the machine state";
  EXPECT_GE(g.Word(interp::kDescCompoundHierarchy), 21) << "one compound statement";
}

// A function whose body is a single RETURN has no compound statement, so both compound descriptors
// are −1. It still runs, doubling a, and a null input gives a null result.
TEST_F(RoutineRunTest, NoCompoundStatementNoStackWords) {
  const GeneratedCode g = GenerateRoutine("CREATE FUNCTION f (a INT) RETURNS INT RETURN a * 2");
  ExpectCheckedProgram(g);
  EXPECT_EQ(g.Word(interp::kDescCompoundStack), -1);
  EXPECT_EQ(g.Word(interp::kDescCompoundHierarchy), -1);
  for (int32_t a : {4, -3, 0}) {
    const ProgramRun r = RunProgram(g, {a});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(OutValue(g, r, 0), 2 * a);
  }
  EXPECT_EQ(OutValue(g, RunProgram(g, {std::nullopt}), 0), std::nullopt);
}

// s is a SMALLINT, so a must lie in −32768..32767. 32767 passes through s and becomes 32768 only
// in the INTEGER b. 32768, 40000 and −32769 stop with −10312 before b is set. A null a runs with
// code 0 and leaves b null.
TEST_F(RoutineRunTest, AssignmentsKeepTheTargetsRange) {
  const GeneratedCode g = GenerateRoutine(
      "CREATE PROCEDURE p (IN a INT, OUT b INT) BEGIN DECLARE s SMALLINT; SET s = a; "
      "SET b = s + 1; END");
  ExpectCheckedProgram(g);
  struct Case {
    std::optional<int64_t> a;
    int32_t code;
    std::optional<int64_t> b;
  } cases[] = {
      {7, 0, 8},           {32767, 0, 32768},    {-32768, 0, -32767},   {32768, -10312, {}},
      {40000, -10312, {}}, {-32769, -10312, {}}, {std::nullopt, 0, {}},
  };
  for (const Case& c : cases) {
    const ProgramRun r = RunProgram(g, {c.a});
    // −1 in the message stands for a null input.
    EXPECT_EQ(r.code, c.code) << (c.a ? *c.a : -1);
    if (c.code == 0) {
      EXPECT_EQ(OutValue(g, r, 0), c.b) << (c.a ? *c.a : -1);
    }
  }
  // An INTEGER target from a sum past its range.
  const GeneratedCode i =
      GenerateRoutine("CREATE PROCEDURE p (IN a INT, OUT b INT) BEGIN SET b = a + a; END");
  ExpectCheckedProgram(i);
  EXPECT_EQ(RunProgram(i, {1000000000}).code, 0);
  EXPECT_EQ(OutValue(i, RunProgram(i, {1000000000}), 0), 2000000000);
  EXPECT_EQ(RunProgram(i, {1100000000}).code, -10312);
}

// a = 2 makes the rows differ, a = 3 makes them equal, and a null a makes both comparisons
// unknown, which takes ELSE in both programs.
TEST_F(RoutineRunTest, RowComparisonsByTheirOperator) {
  const GeneratedCode unequal = GenerateRoutine(
      "CREATE PROCEDURE p (IN a INT, OUT r INT) BEGIN IF (1, a) <> (1, 3) THEN SET r = 1; "
      "ELSE SET r = 0; END IF; END");
  ExpectCheckedProgram(unequal);
  const GeneratedCode equal = GenerateRoutine(
      "CREATE PROCEDURE p (IN a INT, OUT r INT) BEGIN IF (1, a) = (1, 3) THEN SET r = 1; "
      "ELSE SET r = 0; END IF; END");
  ExpectCheckedProgram(equal);
  struct Case {
    std::optional<int64_t> a;
    int64_t unequal, equal;  // 1 THEN, 0 ELSE
  } cases[] = {{2, 1, 0}, {3, 0, 1}, {std::nullopt, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(OutValue(unequal, RunProgram(unequal, {c.a}), 0), c.unequal) << (c.a ? *c.a : -1);
    EXPECT_EQ(OutValue(equal, RunProgram(equal, {c.a}), 0), c.equal) << (c.a ? *c.a : -1);
  }
  // A difference in the first field decides "<>" whatever the second.
  const GeneratedCode first = GenerateRoutine(
      "CREATE PROCEDURE p (IN a INT, OUT r INT) BEGIN DECLARE z INT; IF (a, 1) <> (2, z) THEN "
      "SET r = 1; "
      "ELSE SET r = 0; END IF; END");
  ExpectCheckedProgram(first);
  EXPECT_EQ(OutValue(first, RunProgram(first, {1}), 0), 1);
  EXPECT_EQ(OutValue(first, RunProgram(first, {2}), 0), 0);
}

TEST_F(RoutineRunTest, AJumpWhenRowsAreEqualPassesTheEarlierFieldsOver) {
  // UNTIL goes round again unless its condition is true: the jump back is
  // taken when the rows are equal only after every field compared equal.
  const GeneratedCode g = GenerateRoutine(
      "CREATE PROCEDURE p (IN a INT, OUT n INT) BEGIN DECLARE i INT; SET i = 0; SET n = 0; "
      "REPEAT SET i = i + 1; SET n = n + 1; UNTIL (i, a, 1) = (3, a, 1) OR i > 9 END REPEAT; "
      "END");
  // i counts 1, 2, 3, and at i = 3 the rows match whatever a is, so n ends at 3 for a = 5 and for
  // a = −1. The i > 9 leaf is never the one that ends the loop.
  ExpectCheckedProgram(g);
  const std::vector<int32_t> ops = g.Opcodes();
  const std::vector<int32_t> rows = {gop::CNF, gop::CNF, gop::CNT};
  EXPECT_NE(std::search(ops.begin(), ops.end(), rows.begin(), rows.end()), ops.end())
      << "rows of three numeric fields: CNF, CNF, CNT";
  for (int32_t a : {5, -1}) EXPECT_EQ(OutValue(g, RunProgram(g, {a}), 0), 3);
}

// (s1, e1) OVERLAPS (s2, e2) of DATE pairs, as PostgreSQL answers it
// (each pair ordered first, a start equal to the other's end no overlap),
// for a jump 128 (IF) and a jump 129 (the first leaf of an OR): work areas
// of 6 bytes (length 8), two ordering blocks, nine comparisons, and for
// 128 the jump distances 21, 56, 49, 21, 35, 28, 14 of the comparisons
// that do not go to the label.
TEST_F(RoutineRunTest, OverlapsOfDatePairs) {
  const std::string head =
      "CREATE PROCEDURE p (IN s1 DATE, IN e1 DATE, IN s2 DATE, IN e2 DATE, OUT r INT) BEGIN ";
  const GeneratedCode when_false = GenerateRoutine(
      head + "IF (s1, e1) OVERLAPS (s2, e2) THEN SET r = 1; ELSE SET r = 0; END IF; END");
  ExpectCheckedProgram(when_false);
  const GeneratedCode when_true = GenerateRoutine(
      head +
      "IF (s1, e1) OVERLAPS (s2, e2) OR s1 IS NULL THEN SET r = 1; ELSE SET r = 0; END IF; END");
  ExpectCheckedProgram(when_true);
  // PostgreSQL 15: SELECT (DATE 's1', DATE 'e1') OVERLAPS (DATE 's2', DATE 'e2'),
  // the dates as YYYYMMDD.
  struct Case {
    int64_t s1, e1, s2, e2, overlaps;
  } cases[] = {{20200101, 20200110, 20200105, 20200120, 1},
               {20200101, 20200110, 20200110, 20200120, 0},  // touching ends
               {20200110, 20200101, 20200102, 20200103, 1},  // the first pair reversed
               {20200101, 20200103, 20200105, 20200120, 0},
               {20200105, 20200105, 20200105, 20200105, 1},  // one instant
               {20200101, 20200110, 20200120, 20200105, 1},  // the second pair reversed
               {20200110, 20200105, 20200101, 20200103, 0},
               {20200110, 20200101, 20200120, 20200105, 1}};  // both reversed
  for (const Case& c : cases) {
    const std::vector<std::optional<int64_t>> in = {c.s1, c.e1, c.s2, c.e2};
    const std::string pairs = std::to_string(c.s1) + " " + std::to_string(c.e1) + " " +
                              std::to_string(c.s2) + " " + std::to_string(c.e2);
    EXPECT_EQ(OutValue(when_false, RunProgram(when_false, in), 0), c.overlaps) << "IF " << pairs;
    EXPECT_EQ(OutValue(when_true, RunProgram(when_true, in), 0), c.overlaps) << "OR " << pairs;
  }
  // The shape of the 128 form: the two ends, the two ordering blocks
  // (TVF, CNF, MVN, MVN, JMC, MVN each), then the nine comparisons.
  std::vector<std::vector<int32_t>> code;
  const std::vector<int32_t> words = when_false.Code();
  for (size_t p = 0; p < words.size();) {
    const size_t n = static_cast<size_t>(interp::kOpcodes[words[p]].length);
    code.emplace_back(words.begin() + p, words.begin() + p + n);
    p += n;
  }
  // 2 MVN + 2 × 6 ordering instructions + 9 comparisons = 23 instructions. The comparisons
  // therefore start 2 + 12 = 14 instructions after the match.
  std::vector<int32_t> expansion = {gop::MVN, gop::MVN};
  for (int n = 0; n < 2; ++n)
    for (int32_t op : {gop::TVF, gop::CNF, gop::MVN, gop::MVN, gop::JMC, gop::MVN})
      expansion.push_back(op);
  for (int32_t op :
       {gop::CNF, gop::CNT, gop::CNT, gop::CNF, gop::CNT, gop::CNT, gop::CNF, gop::CNT, gop::CNF})
    expansion.push_back(op);
  // The predicate compares each instruction's opcode word with the next wanted opcode.
  const auto at =
      std::search(code.begin(), code.end(), expansion.begin(), expansion.end(),
                  [](const std::vector<int32_t>& ins, int32_t op) { return ins[0] == op; });
  ASSERT_NE(at, code.end());
  // Points at the first of the nine comparisons, which sit contiguously in the code vector.
  const std::vector<int32_t>* rows = &*(at + 14);
  for (int k = 0; k < 9; ++k) {
    ASSERT_EQ(rows[k].size(), 7u);
    EXPECT_EQ(rows[k][3], 8) << "the work areas' length, row " << k + 1;
    EXPECT_EQ(rows[k][5], 8);
  }
  // Operands 2 and 4 are the two compared work areas. 12 is two areas of 6 bytes each.
  EXPECT_EQ(rows[0][4] - rows[0][2], 12) << "A2 two areas of 6 bytes behind A0";
  // Rows 7 and 9, indexes 6 and 8, are absent because those are the comparisons that jump to the
  // label; their distances are left unchecked.
  const int32_t label_free[][2] = {{0, 21}, {1, 56}, {2, 49}, {3, 21}, {4, 35}, {5, 28}, {7, 14}};
  for (const auto& [row, distance] : label_free)
    EXPECT_EQ(rows[row][6], distance) << "row " << row + 1;
}

// Builds the routine inline instead of with GenerateRoutine, so the generator can run with debug
// on and its table can be copied out before GenCloseBlocks.
TEST_F(RoutineRunTest, ADebugEntryForEachInstruction) {
  GeneratedCode g;
  std::vector<int32_t> table;
  const std::string text =
      "CREATE PROCEDURE p (IN a INT, OUT b INT)\nBEGIN\nSET b = a;\nIF a > 1 THEN\nSET b = 2;\n"
      "END IF;\nEND";
  ParseOutcome p = ParseWideRoutine(Wide(text), true, nullptr,
                                    [&](const RoutineCompile& rc, const ParseOutcome&) {
                                      SPChkRtn3(g.status, rc);
                                      CodeGen gen;
                                      gen.debug = true;
                                      SPGEN3(g.status, rc, gen);
                                      if (g.status == 0) g.area = GenProgramArea(rc, gen);
                                      table = gen.debug_table;
                                      GenCloseBlocks(rc, gen);
                                    });
  ASSERT_EQ(p.status, 0);
  ExpectCheckedProgram(g);
  const std::vector<int32_t> ops = g.Opcodes();
  // Three words for each instruction, plus one final −1 that closes the table.
  ASSERT_EQ(table.size(), 3 * ops.size() + 1);
  EXPECT_EQ(table.back(), -1);
  std::set<int32_t> lines;
  int32_t address = 1;
  for (size_t k = 0; k < ops.size(); ++k) {
    EXPECT_EQ(table[3 * k], address);
    const bool no_line = ops[k] == gop::BEG || ops[k] == gop::END || ops[k] == gop::IPR ||
                         ops[k] == gop::BCS || ops[k] == gop::ECS || ops[k] == gop::JCA ||
                         ops[k] == gop::JMC;
    if (no_line) {
      EXPECT_EQ(table[3 * k + 1], 0) << "opcode " << ops[k];
    } else {
      lines.insert(table[3 * k + 1]);
    }
    address += interp::kOpcodes[ops[k]].length;
  }
  EXPECT_TRUE(lines.count(3) == 1 && lines.count(5) == 1) << "the statements' own lines";
}

// For n = 5: WHILE sums 1..5 = 15, and REPEAT adds 2 five times = 10. LOOP sums 1..5 but ITERATE
// skips i = 2, giving 15 − 2 = 13. For n = 0, REPEAT still runs once, giving r = 2.
TEST_F(RoutineRunTest, LoopsRunAsTheirStatementsSay) {
  const GeneratedCode g = GenerateRoutine(
      "CREATE PROCEDURE p (IN n INT, OUT w INT, OUT r INT, OUT l INT) BEGIN DECLARE i INT; "
      "SET i = 0; SET w = 0; WHILE i < n DO SET i = i + 1; SET w = w + i; END WHILE; "
      "SET i = 0; SET r = 0; REPEAT SET i = i + 1; SET r = r + 2; UNTIL i >= n END REPEAT; "
      "SET i = 0; SET l = 0; lp: LOOP SET i = i + 1; IF i > n THEN LEAVE lp; END IF; "
      "IF i = 2 THEN ITERATE lp; END IF; SET l = l + i; END LOOP lp; END");
  ExpectCheckedProgram(g);
  for (int32_t n : {0, 1, 2, 5}) {
    const ProgramRun r = RunProgram(g, {n});
    ASSERT_EQ(r.code, 0) << n;
    EXPECT_EQ(OutValue(g, r, 0), n * (n + 1) / 2) << "WHILE " << n;
    EXPECT_EQ(OutValue(g, r, 1), 2 * std::max(n, 1)) << "REPEAT runs once at least, " << n;
    EXPECT_EQ(OutValue(g, r, 2), n * (n + 1) / 2 - (n >= 2 ? 2 : 0)) << "LOOP " << n;
  }
}

// The fraction is cut toward zero: 7 / 2 = 3 and −7 / 2 = −3.
TEST_F(RoutineRunTest, DivisionOfIntegersCutsTheFraction) {
  const GeneratedCode g =
      GenerateRoutine("CREATE PROCEDURE p (IN a INT, OUT q INT) BEGIN SET q = a / 2; END");
  ExpectCheckedProgram(g);
  EXPECT_EQ(OutValue(g, RunProgram(g, {7}), 0), 3);
  EXPECT_EQ(OutValue(g, RunProgram(g, {-7}), 0), -3);
}

// Both handlers hang off the outermost compound's hierarchy block. The first is reached through
// kCshFirstHandler, the second through the first one's kEhdNext word, and the chain ends with −1.
TEST_F(RoutineRunTest, HandlersAreChainedFromTheirCompoundStatement) {
  const GeneratedCode g = GenerateRoutine(
      "CREATE PROCEDURE p (OUT r INT) BEGIN DECLARE CONTINUE HANDLER FOR SQLSTATE '23000', "
      "SQLSTATE '22012' BEGIN SET r = 1; END; DECLARE EXIT HANDLER FOR SQLEXCEPTION, NOT FOUND "
      "BEGIN SET r = 2; END; SET r = 0; END");
  ExpectCheckedProgram(g);
  const int32_t csh = g.Word(interp::kDescCompoundHierarchy);
  ASSERT_GT(csh, 0);
  EXPECT_EQ(g.Word(csh + interp::kCshSurrounding), -1) << "the outermost compound";
  const int32_t first = g.Word(csh + interp::kCshFirstHandler);
  ASSERT_GT(first, 0);
  const int32_t second = g.Word(first + interp::kEhdNext);
  ASSERT_GT(second, 0) << "the second handler in the first one's next word";
  EXPECT_EQ(g.Word(second + interp::kEhdNext), -1);
  int32_t w23000 = 0, w22012 = 0;
  ASSERT_TRUE(PackSqlstate("23000", &w23000));
  ASSERT_TRUE(PackSqlstate("22012", &w22012));
  EXPECT_EQ(g.Word(first + interp::kEhdClass), interp::kEhdClassEntries);
  EXPECT_EQ(g.Word(first + interp::kEhdType), 2) << "CONTINUE as the interpreter reads it";
  EXPECT_EQ(g.Word(first + interp::kEhdCount), 2);
  // Each condition entry takes two words, a kind and then the packed SQLSTATE, so the second
  // SQLSTATE sits at kEhdEntries + 3.
  EXPECT_EQ(g.Word(first + interp::kEhdEntries), interp::kEhdEntrySqlstate);
  EXPECT_EQ(g.Word(first + interp::kEhdEntries + 1), w23000);
  EXPECT_EQ(g.Word(first + interp::kEhdEntries + 3), w22012);
  EXPECT_EQ(g.Word(second + interp::kEhdClass),
            interp::kEhdClassAnyException | interp::kEhdClassNoData);
  EXPECT_EQ(g.Word(second + interp::kEhdType), 3) << "EXIT";
  // SQLEXCEPTION and NOT FOUND are given as class bits, so this handler has no entries.
  EXPECT_EQ(g.Word(second + interp::kEhdCount), 0);
  // Each handler's code begins its own compound statement and ends by
  // going on (CONTINUE: JCA) or leaving the declaring compound (EXIT: a
  // jump to its end).
  const std::vector<int32_t> code = g.Code();
  for (int32_t h : {first, second}) {
    // Handler addresses are 1-based like the debug addresses, so the instruction at address A is
    // code[A − 1].
    const int32_t address = g.Word(h + interp::kEhdAddress);
    ASSERT_GT(address, 1);
    EXPECT_EQ(code[static_cast<size_t>(address - 1)], gop::BCS);
  }
  const std::vector<int32_t> jca = g.Instruction(gop::JCA);
  ASSERT_EQ(jca.size(), 2u);
  // The CONTINUE handler's JCA names the compound stack word from the descriptor.
  EXPECT_EQ(jca[1], g.Word(interp::kDescCompoundStack));
  // The EXIT handler's last jump lands on the declaring compound's end.
  size_t p = 0, last_jump = 0;
  // Walks all the instructions and keeps the offset of the last JMP, which the test takes to be
  // the EXIT handler's leaving jump.
  while (p < code.size()) {
    if (code[p] == gop::JMP) last_jump = p;
    p += static_cast<size_t>(interp::kOpcodes[code[p]].length);
  }
  // The distance is counted from the JMP's own opcode word: code[offset + distance] must be the
  // ECS that ends the declaring compound.
  EXPECT_EQ(code[last_jump + static_cast<size_t>(code[last_jump + 1])], gop::ECS);
}

// What follows a handler's declaration is the routine's, not the
// handler's: each form of handler (a statement, a compound body, one in an
// inner block, two in a row) leaves the statements after it to run in the
// routine, and its own body runs only on its condition (none is raised
// here). They all went into the handler's body, so the routine left its
// OUT value null.
TEST_F(RoutineRunTest, StatementsAfterAHandlerRunInTheRoutine) {
  // Each body must leave r = a + 1 for a = 0 and a = 6 with no condition raised. The fourth body
  // counts r up from 0 in a WHILE loop that stops at a + 1.
  const char* const bodies[] = {
      "BEGIN DECLARE CONTINUE HANDLER FOR SQLSTATE '45000' SET r = 100; SET r = a; "
      "SET r = r + 1; END",
      "BEGIN DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN SET r = 100; END; SET r = a + 1; END",
      "BEGIN DECLARE x INT DEFAULT 1; BEGIN DECLARE CONTINUE HANDLER FOR NOT FOUND SET x = 100; "
      "SET x = x + a; END; SET r = x; END",
      "BEGIN DECLARE c1 CONDITION FOR SQLSTATE '45001'; "
      "DECLARE CONTINUE HANDLER FOR c1 SET r = 100; "
      "DECLARE EXIT HANDLER FOR SQLWARNING, NOT FOUND BEGIN SET r = 200; END; "
      "SET r = 0; WHILE r < a + 1 DO SET r = r + 1; END WHILE; END",
  };
  for (const char* body : bodies) {
    const std::string text = std::string("CREATE PROCEDURE p (IN a INT, OUT r INT) ") + body;
    const GeneratedCode g = GenerateRoutine(text);
    ExpectCheckedProgram(g);
    // ExpectCheckedProgram's ASSERT only leaves that helper, so a failed generation is skipped
    // here before anything reads its empty area.
    if (g.status != 0) continue;
    for (int32_t a : {0, 6}) {
      const ProgramRun run = RunProgram(g, {a});
      EXPECT_EQ(run.code, 0) << text;
      EXPECT_EQ(OutValue(g, run, 0), a + 1) << text;
    }
  }
}

// SMK and RMK of the ATOMIC block name the same storage word. That word is recorded as the
// hierarchy block's savepoint, and it lies past the 13 words of machine state (indexes 0 to 12).
TEST_F(RoutineRunTest, AnUndoHandlerRollsBackToItsBlocksSavepoint) {
  const GeneratedCode g = GenerateRoutine(
      "CREATE PROCEDURE p () BEGIN ATOMIC DECLARE UNDO HANDLER FOR SQLEXCEPTION BEGIN END; "
      "END");
  ExpectCheckedProgram(g);
  const std::vector<int32_t> smk = g.Instruction(gop::SMK);
  const std::vector<int32_t> rmk = g.Instruction(gop::RMK);
  ASSERT_EQ(smk.size(), 2u);
  ASSERT_EQ(rmk.size(), 2u);
  EXPECT_GT(smk[1], 12) << "a storage word behind the machine state";
  EXPECT_EQ(rmk[1], smk[1]);
  const int32_t csh = g.Word(interp::kDescCompoundHierarchy);
  EXPECT_EQ(g.Word(csh + interp::kCshSavepoint), smk[1]);
  // The handler's type word reads 1 for UNDO, next to 2 for CONTINUE and 3 for EXIT above.
  EXPECT_EQ(g.Word(g.Word(csh + interp::kCshFirstHandler) + interp::kEhdType), 1) << "UNDO";
}

TEST_F(RoutineRunTest, SignalRaisesItsSqlstate) {
  const GeneratedCode g = GenerateRoutine(
      "CREATE PROCEDURE p (IN a INT) BEGIN DECLARE oops CONDITION FOR SQLSTATE '45001'; "
      "IF a = 1 THEN SIGNAL SQLSTATE '45000'; END IF; IF a = 2 THEN SIGNAL oops; END IF; END");
  ExpectCheckedProgram(g);
  int32_t w45000 = 0, w45001 = 0;
  ASSERT_TRUE(PackSqlstate("45000", &w45000));
  ASSERT_TRUE(PackSqlstate("45001", &w45001));
  // The run's return code is the SQLSTATE packed by PackSqlstate. A named condition raises the
  // SQLSTATE it was declared for, and a = 3 raises nothing.
  EXPECT_EQ(RunProgram(g, {1}).code, w45000);
  EXPECT_EQ(RunProgram(g, {2}).code, w45001);
  EXPECT_EQ(RunProgram(g, {3}).code, 0);
  // Index 1 picks the second SDC, the one emitted for SIGNAL oops.
  EXPECT_EQ(g.Instruction(gop::SDC, 1).at(3), 4) << "the condition's name goes with it";
}

// GET DIAGNOSTICS' condition items: each the interpreter's item its
// keyword names, a number through GDI into an INTEGER work area, a text by
// GDC straight into its target, reading the condition the EXCEPTION
// number names (the number's storage, operands 2 and 3) or, without one,
// the first (0, 0). Any condition item made the routine lose its counts
// ("More compound statements than counted").
TEST_F(RoutineRunTest, DiagnosticsConditionItems) {
  const GeneratedCode g = GenerateRoutine(
      "CREATE PROCEDURE p (IN k INT, OUT n INT, OUT s CHAR(5), OUT m VARCHAR(200), OUT l INT) "
      "BEGIN DECLARE c VARCHAR(128); GET DIAGNOSTICS EXCEPTION k n = NATIVE_ERROR, "
      "s = RETURNED_SQLSTATE, m = MESSAGE_TEXT, l = MESSAGE_OCTET_LENGTH; "
      "GET DIAGNOSTICS EXCEPTION 2 c = CLASS_ORIGIN; GET DIAGNOSTICS c = TABLE_NAME, "
      "l = MESSAGE_LENGTH; BEGIN SET n = n + 1; END; END");
  ExpectCheckedProgram(g);
  // Instruction reads area, which is empty when generation failed.
  if (g.status != 0) return;
  // k is the first input parameter. EXCEPTION k must name k's own storage.
  const int32_t k_offset = g.Parameter(false, 0).first;
  enum Number { kFirst, kByK, kByLiteral };
  struct Expected {
    int32_t opcode, item;
    Number number;
  } const expected[] = {
      {gop::GDI, 33, kByK},   {gop::GDC, 38, kByK},       {gop::GDC, 36, kByK},
      {gop::GDI, 37, kByK},   {gop::GDC, 34, kByLiteral}, {gop::GDC, 13, kFirst},
      {gop::GDI, 37, kFirst},
  };
  // Separate counters give the occurrence index per opcode, because Instruction counts GDI and GDC
  // apart.
  int gdi = 0, gdc = 0;
  for (const Expected& x : expected) {
    // The expected list is in emission order: the four items of the first statement, then
    // CLASS_ORIGIN, then the two items without a number.
    const std::vector<int32_t> i = g.Instruction(x.opcode, x.opcode == gop::GDI ? gdi++ : gdc++);
    ASSERT_GE(i.size(), 6u) << "item " << x.item;
    EXPECT_EQ(i[1], x.item);
    switch (x.number) {
      case kFirst:
        EXPECT_EQ(i[2], 0) << "item " << x.item << ": the first condition";
        EXPECT_EQ(i[3], 0);
        break;
      case kByK:
        EXPECT_EQ(i[2], k_offset) << "item " << x.item << ": EXCEPTION k reads k";
        EXPECT_EQ(i[3], 10) << "an INTEGER's digits";
        break;
      case kByLiteral:
        EXPECT_GT(i[2], 0) << "item " << x.item << ": the literal's storage";
        EXPECT_NE(i[2], k_offset);
        EXPECT_EQ(i[3], 1) << "the literal's digits";
        break;
    }
  }
  // Seven items were expected, and an eighth occurrence of either opcode would mean an item was
  // emitted twice.
  EXPECT_EQ(g.Instruction(gop::GDI, gdi).size(), 0u) << "no more items";
  EXPECT_EQ(g.Instruction(gop::GDC, gdc).size(), 0u);
}

// ROW_COUNT reads what the last call left in the machine state (its row
// count, 0 when the routine has called nothing).
TEST_F(RoutineRunTest, RowCountIsWhatTheLastCallLeft) {
  const GeneratedCode g = GenerateRoutine(
      "CREATE PROCEDURE p (OUT n SMALLINT) BEGIN SET n = 5; GET DIAGNOSTICS n = ROW_COUNT; END");
  ExpectCheckedProgram(g);
  // Opcode 124 reads ROW_COUNT. Operand 3 is a word index: byte 40 of the machine state divided by
  // 4 gives 10.
  const std::vector<int32_t> cin = g.Instruction(124);
  ASSERT_EQ(cin.size(), 4u);
  EXPECT_EQ(cin[2], 10) << "an INTEGER's digits";
  EXPECT_EQ(cin[3], 10) << "machine-state byte 40";
  // No inputs are written. The program calls nothing, so n ends at 0 and not at the 5 it was first
  // set to.
  const ProgramRun r = RunProgram(g, {});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(OutValue(g, r, 0), 0);
}

// Built-in functions and CAST computed by the interpreter, in every place
// a routine reads a value: SET, IF, RETURN, a CASE, an argument of another
// function; a NULL argument makes the value null.
TEST_F(RoutineRunTest, BuiltinFunctionsAndCastsGiveTheirValues) {
  using V = std::optional<int64_t>;
  struct Case {
    std::string body;
    V a, b, out;
  } const cases[] = {
      {"SET r = MOD(a, b);", 7, 3, 1},
      {"SET r = MOD(a, b);", -7, 3, -1},
      {"SET r = MOD(a, b);", 7, std::nullopt, std::nullopt},
      {"SET r = MOD(a, NULL);", 7, 3, std::nullopt},
      {"DECLARE x INT; SET x = ABS(a) + ABS(b); SET r = x;", -5, 4, 9},
      {"SET r = SIGN(a) * 10 + SIGN(b);", -5, 0, -10},
      {"DECLARE s VARCHAR(20) DEFAULT 'Hello'; SET r = CHAR_LENGTH(s) + a;", 1, 0, 6},
      {"DECLARE s CHAR(8) DEFAULT 'ab'; SET r = OCTET_LENGTH(s) * 100 + BIT_LENGTH(s);", 0, 0, 864},
      {"DECLARE s VARCHAR(20) DEFAULT 'abc'; IF UPPER(s) = 'ABC' AND LOWER('XyZ') = 'xyz' "
       "THEN SET r = 1; ELSE SET r = 0; END IF;",
       0, 0, 1},
      {"DECLARE s VARCHAR(20) DEFAULT 'abcdef'; "
       "IF SUBSTRING(s FROM a FOR b) = 'bcd' THEN SET r = 1; ELSE SET r = 0; END IF;",
       2, 3, 1},
      {"DECLARE s VARCHAR(20) DEFAULT 'abcdef'; "
       "SET r = CHAR_LENGTH(SUBSTRING(s FROM a));",
       3, 0, 4},
      {"DECLARE s VARCHAR(20) DEFAULT 'abcdef'; SET r = POSITION('cd' IN s);", 0, 0, 3},
      {"DECLARE s VARCHAR(20) DEFAULT '  ab  '; SET r = CHAR_LENGTH(TRIM(s)) * 100 + "
       "CHAR_LENGTH(TRIM(LEADING FROM s)) * 10 + CHAR_LENGTH(TRIM(TRAILING FROM s));",
       0, 0, 244},
      {"DECLARE s VARCHAR(20) DEFAULT 'xxabxx'; SET r = CHAR_LENGTH(TRIM('x' FROM s));", 0, 0, 2},
      {"SET r = CHAR_LENGTH(REPEAT('ab', a)) + CHAR_LENGTH(TAIL('abcdef', b));", 3, 2, 8},
      {"SET r = POSITION('z' IN REPLACE('abcabc', 'b', 'z'));", 0, 0, 2},
      {"SET r = CHAR_LENGTH(PASTE('abcdef', 2, 3, 'XY'));", 0, 0, 5},
      {"SET r = ASCII_CODE('A') + CHAR_LENGTH(ASCII_CHAR(a));", 66, 0, 66},
      {"SET r = CEILING(2.1) * 10 + FLOOR(-2.1);", 0, 0, 27},
      {"SET r = ROUND(2.56, 1) * 10 + TRUNCATE(2.56, 1) * 100;", 0, 0, 276},
      {"SET r = CASE WHEN MOD(a, 2) = 0 THEN ABS(a) ELSE -ABS(a) END;", 4, 0, 4},
      {"SET r = CASE WHEN MOD(a, 2) = 0 THEN ABS(a) ELSE -ABS(a) END;", 5, 0, -5},
      {"SET r = CAST(CAST(a AS VARCHAR(10)) AS INT) + 1;", 41, 0, 42},
      {"SET r = CHAR_LENGTH(CAST(a AS VARCHAR(10)));", 123, 0, 3},
      {"SET r = CAST('  17 ' AS SMALLINT) + a;", 1, 0, 18},
      {"SET r = CAST(a AS SMALLINT);", 40000, 0, std::nullopt},
      {"DECLARE d DATE DEFAULT DATE '2024-03-15'; "
       "SET r = EXTRACT(MONTH FROM d) * 100 + DAYOFWEEK(d);",
       0, 0, 306},
      {"SET r = EXTRACT(MONTH FROM DATE '2024-03-15') * 100 + DAYOFWEEK(DATE '2024-03-15');", 0, 0,
       306},
      {"SET r = DSQRT(a);", 16, 0, 4},
      // National values take the wide instructions.
      {"DECLARE s VARCHAR(10) DEFAULT 'aBc'; DECLARE u NCHAR VARYING(10); DECLARE w NCHAR(4); "
       "SET u = s; SET w = s; SET r = CHAR_LENGTH(SUBSTRING(UPPER(u) FROM 2)) * 1000 + "
       "OCTET_LENGTH(u) * 10 + CHAR_LENGTH(LOWER(w));",
       0, 0, 2124},
      // Intervals assigned to intervals of other fields and precisions.
      {"DECLARE i INTERVAL DAY(3) DEFAULT INTERVAL '5' DAY; DECLARE j INTERVAL HOUR(4); "
       "SET j = i; SET r = EXTRACT(HOUR FROM j);",
       0, 0, 120},
      {"DECLARE y INTERVAL YEAR(2) TO MONTH DEFAULT INTERVAL '1-6' YEAR TO MONTH; "
       "DECLARE m INTERVAL MONTH(3); SET m = y; SET r = EXTRACT(MONTH FROM m);",
       0, 0, 18},
      {"DECLARE i INTERVAL DAY(3); DECLARE j INTERVAL HOUR(4) DEFAULT INTERVAL '7' HOUR; "
       "SET j = i; IF j IS NULL THEN SET r = 1; ELSE SET r = 0; END IF;",
       0, 0, 1},
  };
  for (const Case& c : cases) {
    const std::string text =
        "CREATE PROCEDURE p (IN a INT, IN b INT, OUT r INT) BEGIN " + c.body + " END";
    const GeneratedCode g = GenerateRoutine(text);
    ExpectCheckedProgram(g);
    // A failed generation is recorded as its own failure, and the run is skipped because area is
    // empty.
    if (g.status != 0) {
      ADD_FAILURE() << text;
      continue;
    }
    const ProgramRun r = RunProgram(g, {c.a, c.b});
    // 40000 cannot be cast to SMALLINT. That case expects the run to stop with −10312, so its out
    // value is not read.
    if (c.body == "SET r = CAST(a AS SMALLINT);") {
      EXPECT_EQ(r.code, -10312) << text;
      continue;
    }
    EXPECT_EQ(r.code, 0) << text;
    EXPECT_EQ(OutValue(g, r, 0), c.out) << text;
  }
}

}  // namespace

#include <map>
// OVERLAPS of DATE pairs over every combination of four dates and null,
// against SQL's rule in three-valued logic (which PostgreSQL 15 answers
// alike for all 625): under IF, as an OR's first leaf and under NOT, where
// an unknown OVERLAPS must leave NOT unknown (the ELSE taken), as NOT of
// an unknown comparison does.
namespace overlaps_probe {
using T = std::optional<bool>;
// Kleene three-valued logic over optional<bool>, with nullopt meaning unknown. NOT of unknown
// stays unknown.
T Not(T a) {
  return a ? T(!*a) : std::nullopt;
}
T And(T a, T b) {
  // A false operand decides AND even when the other operand is unknown, and a true operand decides
  // OR the same way.
  if ((a && !*a) || (b && !*b)) return false;
  if (!a || !b) return std::nullopt;
  return true;
}
T Or(T a, T b) {
  if ((a && *a) || (b && *b)) return true;
  if (!a || !b) return std::nullopt;
  return false;
}
using V = std::optional<int64_t>;
// Any null operand makes a comparison unknown.
T Gt(V a, V b) {
  return a && b ? T(*a > *b) : std::nullopt;
}
T Ge(V a, V b) {
  return a && b ? T(*a >= *b) : std::nullopt;
}
T Eq(V a, V b) {
  return a && b ? T(*a == *b) : std::nullopt;
}
T Ne(V a, V b) {
  return a && b ? T(*a != *b) : std::nullopt;
}
// Orders each pair first: a null start, or a start later than its end, swaps the two values. Then
// it applies the rule: whichever pair starts later must start before the other pair's end, and
// equal starts overlap unless the Ne/Eq leaf is unknown because an end is null.
T Model(V d1, V e1, V d2, V e2) {
  V s1 = d1, t1 = e1, s2 = d2, t2 = e2;
  // A null start always swaps, which moves a known end into the start position. An unknown Gt
  // counts as no swap through value_or(false).
  if (!d1 || Gt(d1, e1).value_or(false)) s1 = e1, t1 = d1;
  if (!d2 || Gt(d2, e2).value_or(false)) s2 = e2, t2 = d2;
  return Or(Or(And(Gt(s1, s2), Not(And(Ge(s1, t2), Ge(t1, t2)))),
               And(Gt(s2, s1), Not(And(Ge(s2, t1), Ge(t2, t1))))),
            And(Eq(s1, s2), Or(Ne(t1, t2), Eq(t1, t2))));
}
}  // namespace overlaps_probe

// 5⁴ = 625 combinations, each run under three programs. IF and OR (with z = 0, so the other leaf
// is false) take THEN only when the model is true. The NOT form takes THEN only when the model is
// false, because unknown stays unknown under NOT.
TEST_F(RoutineRunTest, OverlapsOfDatePairsFollowsSqlsRuleWithNulls) {
  using namespace overlaps_probe;
  const std::string head =
      "CREATE PROCEDURE p (IN s1 DATE, IN e1 DATE, IN s2 DATE, IN e2 DATE, IN z INT, OUT r INT) "
      "BEGIN ";
  const GeneratedCode yes = GenerateRoutine(
      head + "IF (s1, e1) OVERLAPS (s2, e2) THEN SET r = 1; ELSE SET r = 0; END IF; END");
  const GeneratedCode no = GenerateRoutine(
      head + "IF NOT ((s1, e1) OVERLAPS (s2, e2)) THEN SET r = 1; ELSE SET r = 0; END IF; END");
  const GeneratedCode either = GenerateRoutine(
      head + "IF (s1, e1) OVERLAPS (s2, e2) OR z = 1 THEN SET r = 1; ELSE SET r = 0; END IF; END");
  ExpectCheckedProgram(yes);
  ExpectCheckedProgram(no);
  ExpectCheckedProgram(either);
  const V values[] = {20200101, 20200105, 20200110, 20200120, std::nullopt};
  int bad = 0;
  // Failures are grouped by model value and the three outputs. Only the first four of each group
  // are reported in detail, and the totals per group follow after the loops.
  std::map<std::string, int> seen;
  for (V a : values)
    for (V b : values)
      for (V c : values)
        for (V d : values) {
          const T m = Model(a, b, c, d);
          const std::vector<V> in = {a, b, c, d, 0};
          // Prints only the day of the month, since all four dates lie in January 2020.
          auto s = [](V v) { return v ? std::to_string(*v % 100) : std::string("N"); };
          const std::string text =
              "(" + s(a) + "," + s(b) + ") OVERLAPS (" + s(c) + "," + s(d) + ")";
          const V y = OutValue(yes, RunProgram(yes, in), 0);
          const V n = OutValue(no, RunProgram(no, in), 0);
          const V o = OutValue(either, RunProgram(either, in), 0);
          const int64_t wy = m.value_or(false) ? 1 : 0, wn = (m && !*m) ? 1 : 0;
          if (y != wy || n != wn || o != wy) {
            ++bad;
            const std::string key = std::string("model ") + (m ? (*m ? "T" : "F") : "U") + " IF " +
                                    std::to_string(y.value_or(-1)) + " NOT " +
                                    std::to_string(n.value_or(-1)) + " OR " +
                                    std::to_string(o.value_or(-1));
            if (seen[key]++ < 4) ADD_FAILURE() << text << " " << key;
          }
        }
  for (const auto& [key, count] : seen) ADD_FAILURE() << count << " x " << key;
  // NOT (null < 5) is unknown and takes ELSE. This shows that the interpreter keeps NOT of an
  // unknown comparison unknown, which the OVERLAPS forms are held to.
  const GeneratedCode control =
      GenerateRoutine(head + "IF NOT (s1 < s2) THEN SET r = 1; ELSE SET r = 0; END IF; END");
  EXPECT_EQ(OutValue(control, RunProgram(control, {std::nullopt, 1, 5, 1, 0}), 0), 0)
      << "NOT of an unknown comparison";
  EXPECT_EQ(bad, 0);
}

// The same rule for TIME and TIMESTAMP pairs, and under the loops' two
// truths: UNTIL ends on a true condition only, WHILE goes on only while
// its condition is true, so NOT of an unknown OVERLAPS neither ends the
// REPEAT nor keeps the WHILE going.
TEST_F(RoutineRunTest, NotOverlapsOfTimesAndTimestampsUnderIfUntilAndWhile) {
  using namespace overlaps_probe;
  // The values are read as hhmmss numbers for TIME and TIMESTAMP alike. Their numeric order is the
  // time order, so the same model applies.
  const V values[] = {101500, 103000, 110000, 120000, std::nullopt};
  for (const std::string type : {"TIME", "TIMESTAMP"}) {
    const std::string head = "CREATE PROCEDURE p (IN s1 " + type + ", IN e1 " + type + ", IN s2 " +
                             type + ", IN e2 " + type + ", IN z INT, OUT r INT) BEGIN ";
    const std::string ov = "((s1, e1) OVERLAPS (s2, e2))";
    // Each program sets r to 1 where its condition is true, else to 0.
    struct Form {
      std::string body;
      bool negated;
    };
    // In the REPEAT forms, r goes −1 → 0 and the UNTIL stops the loop at 0 when the condition is
    // true; otherwise a second pass reaches r = 1, which ends the loop, and 1 − r maps this to 1
    // or 0. In the WHILE form, r reaches 1 only when the condition is true on the first test.
    const Form forms[] = {
        {"IF " + ov + " THEN SET r = 1; ELSE SET r = 0; END IF; END", false},
        {"IF NOT " + ov + " THEN SET r = 1; ELSE SET r = 0; END IF; END", true},
        {"IF NOT (NOT " + ov + ") THEN SET r = 1; ELSE SET r = 0; END IF; END", false},
        {"SET r = -1; REPEAT SET r = r + 1; UNTIL NOT " + ov +
             " OR r >= 1 END REPEAT; "
             "SET r = 1 - r; END",
         true},
        {"SET r = -1; REPEAT SET r = r + 1; UNTIL " + ov +
             " OR r >= 1 END REPEAT; "
             "SET r = 1 - r; END",
         false},
        {"SET r = 0; WHILE NOT " + ov + " AND r < 1 DO SET r = r + 1; END WHILE; END", true},
    };
    for (const Form& f : forms) {
      const GeneratedCode g = GenerateRoutine(head + f.body);
      ExpectCheckedProgram(g);
      int bad = 0;
      for (V a : values)
        for (V b : values)
          for (V c : values)
            for (V d : values) {
              // negated marks the forms whose THEN branch, or whose r = 1 result, follows NOT of
              // the overlap rather than the overlap itself.
              const T m = f.negated ? Not(Model(a, b, c, d)) : Model(a, b, c, d);
              const V got = OutValue(g, RunProgram(g, {a, b, c, d, 0}), 0);
              // Counts every mismatch but reports at most four per form, so a systematic fault
              // does not flood the output.
              if (got != (m.value_or(false) ? 1 : 0) && bad++ < 4) {
                auto s = [](V v) { return v ? std::to_string(*v) : std::string("N"); };
                ADD_FAILURE() << type << " " << f.body << " (" << s(a) << "," << s(b) << ") ("
                              << s(c) << "," << s(d) << ") gave " << got.value_or(-1);
              }
            }
      EXPECT_EQ(bad, 0) << type << " " << f.body;
    }
  }
}

// OVERLAPS of pairs whose second value is a length: each end is its start
// plus the interval (DTA; a negative length ends before its start, and the
// pair is ordered as two ends are), then SQL's rule, for every combination
// of three dates, four lengths in days and null, under IF and NOT.
TEST_F(RoutineRunTest, OverlapsOfStartsAndIntervals) {
  using namespace overlaps_probe;
  const std::string head =
      "CREATE PROCEDURE p (IN s1 DATE, IN i1 INTERVAL DAY(3), IN s2 DATE, IN i2 INTERVAL DAY(3), "
      "OUT r INT) BEGIN ";
  const GeneratedCode yes = GenerateRoutine(
      head + "IF (s1, i1) OVERLAPS (s2, i2) THEN SET r = 1; ELSE SET r = 0; END IF; END");
  const GeneratedCode no = GenerateRoutine(
      head + "IF NOT ((s1, i1) OVERLAPS (s2, i2)) THEN SET r = 1; ELSE SET r = 0; END IF; END");
  ExpectCheckedProgram(yes);
  ExpectCheckedProgram(no);
  const std::vector<int32_t> ops = yes.Opcodes();
  EXPECT_EQ(std::count(ops.begin(), ops.end(), gop::DTA), 2) << "each end added by DTA";
  // Dates within one month, so that a day's arithmetic is the number's.
  const V dates[] = {20200110, 20200114, 20200120, std::nullopt};
  const V days[] = {-9, 0, 4, 9, std::nullopt};
  // The interval parameters receive whole days as seconds, for example 4 days → 4 × 86400 =
  // 345600.
  constexpr int64_t kDay = 86400;  // a day-time interval holds seconds
  // Within January 2020 a day is 1 in the YYYYMMDD number: 20200110 + 9 gives 20200119 and
  // 20200110 − 9 gives 20200101. So the model can add day counts directly.
  const auto end = [](V s, V d) { return s && d ? V(*s + *d) : std::nullopt; };
  int bad = 0;
  for (V a : dates)
    for (V da : days)
      for (V c : dates)
        for (V dc : days) {
          // A negative length gives an end before the start, and Model's ordering swaps that pair
          // just as it would two given ends.
          const T m = Model(a, end(a, da), c, end(c, dc));
          const std::vector<V> in = {a, da ? V(*da * kDay) : std::nullopt, c,
                                     dc ? V(*dc * kDay) : std::nullopt};
          const V y = OutValue(yes, RunProgram(yes, in), 0);
          const V n = OutValue(no, RunProgram(no, in), 0);
          if ((y != (m.value_or(false) ? 1 : 0) || n != ((m && !*m) ? 1 : 0)) && bad++ < 4) {
            auto s = [](V v) { return v ? std::to_string(*v) : std::string("N"); };
            ADD_FAILURE() << "(" << s(a) << ", " << s(da) << ") OVERLAPS (" << s(c) << ", " << s(dc)
                          << "): IF " << y.value_or(-1) << " NOT " << n.value_or(-1);
          }
        }
  EXPECT_EQ(bad, 0);
}

// NOT of an OVERLAPS among other conditions: under AND and OR (De Morgan
// turns the OVERLAPS inside round), NOT twice round a disjunction, a
// searched CASE's WHEN and an ELSEIF, each against the three-valued model
// over every combination of four dates and null, with the other operand
// true, false and unknown.
TEST_F(RoutineRunTest, NotOverlapsAmongOtherConditions) {
  using namespace overlaps_probe;
  const std::string head =
      "CREATE PROCEDURE p (IN s1 DATE, IN e1 DATE, IN s2 DATE, IN e2 DATE, IN z INT, OUT r INT) "
      "BEGIN ";
  const std::string ov = "((s1, e1) OVERLAPS (s2, e2))";
  auto is_one = [](V z) { return z ? T(*z == 1) : std::nullopt; };
  struct Form {
    std::string condition;
    T (*model)(T ov, T z1);
  };
  const Form forms[] = {
      {"NOT " + ov + " AND z = 1", [](T o, T z1) { return And(Not(o), z1); }},
      {"NOT " + ov + " OR z = 1", [](T o, T z1) { return Or(Not(o), z1); }},
      {"z = 1 OR NOT " + ov, [](T o, T z1) { return Or(z1, Not(o)); }},
      {"NOT (" + ov + " AND z = 1)", [](T o, T z1) { return Not(And(o, z1)); }},
      {"NOT (" + ov + " OR z = 1)", [](T o, T z1) { return Not(Or(o, z1)); }},
      {"NOT (NOT (" + ov + " OR z = 1))", [](T o, T z1) { return Or(o, z1); }},
      {"NOT (z = 1 AND NOT " + ov + ")", [](T o, T z1) { return Not(And(z1, Not(o))); }},
  };
  const V values[] = {20200101, 20200105, 20200110, 20200120, std::nullopt};
  const V zs[] = {1, 0, std::nullopt};
  auto s = [](V v) { return v ? std::to_string(*v % 100) : std::string("N"); };
  for (const Form& f : forms) {
    // The ELSEIF body first tests z = 7, which none of the z values makes true, so its ELSEIF
    // always decides.
    const std::string bodies[] = {
        "IF " + f.condition + " THEN SET r = 1; ELSE SET r = 0; END IF; END",
        "CASE WHEN " + f.condition + " THEN SET r = 1; ELSE SET r = 0; END CASE; END",
        "IF z = 7 THEN SET r = 7; ELSEIF " + f.condition +
            " THEN SET r = 1; ELSE SET r = 0; END IF; END",
    };
    for (const std::string& body : bodies) {
      const GeneratedCode g = GenerateRoutine(head + body);
      ExpectCheckedProgram(g);
      int bad = 0;
      for (V a : values)
        for (V b : values)
          for (V c : values)
            for (V d : values)
              for (V z : zs) {
                // The model gets the three-valued overlap result and z = 1. THEN must be taken
                // exactly when the combined model is true.
                const T m = f.model(Model(a, b, c, d), is_one(z));
                const V got = OutValue(g, RunProgram(g, {a, b, c, d, z}), 0);
                if (got != (m.value_or(false) ? 1 : 0) && bad++ < 4)
                  ADD_FAILURE() << body << " (" << s(a) << "," << s(b) << ") (" << s(c) << ","
                                << s(d) << ") z " << s(z) << " gave " << got.value_or(-1);
              }
      EXPECT_EQ(bad, 0) << body;
    }
  }
}

// DATE, TIME and TIMESTAMP assignments: the digits moved when the two
// types agree (MVN), a fraction cut to the target's digits by a cast in a
// work area (MVN, DTT, MVN); DATE literals stored as their values, NULL
// defaults; the statement's date and time taken once (SDT), which
// CURRENT_DATE reads (DTC), as a default and assigned.
TEST_F(RoutineRunTest, DatesAndTimesMovedByTheirTypes) {
  // today is built as a YYYYMMDD number from the local date, the same form the DATE parameters
  // use.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const int64_t today =
      (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + int64_t{local.tm_mday};
  struct Case {
    const char* body;
    std::optional<int64_t> out;
  } const cases[] = {
      {"SET r = a;", 20240131},
      {"DECLARE d DATE; DECLARE e DATE; SET d = a; SET e = d; SET r = e;", 20240131},
      {"DECLARE d DATE DEFAULT DATE '2024-02-29'; SET r = d;", 20240229},
      {"DECLARE d DATE DEFAULT NULL; SET r = d;", std::nullopt},
      {"SET r = a; SET r = NULL;", std::nullopt},
      {"DECLARE d DATE DEFAULT CURRENT_DATE; SET r = d;", today},
      {"DECLARE d DATE; SET d = CURRENT_DATE; SET r = d;", today},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const GeneratedCode g = GenerateRoutine(
        std::string("CREATE PROCEDURE p (IN a DATE, OUT r DATE) BEGIN ") + c.body + " END");
    ExpectCheckedProgram(g);
    // Every case gets a = 20240131, so the cases that copy a must return that date.
    EXPECT_EQ(OutValue(g, RunProgram(g, {20240131}), 0), c.out);
    const std::vector<int32_t> ops = g.Opcodes();
    // In the CURRENT_DATE cases, DTC must read the date through the storage operands of the SDT
    // that took the statement's time.
    if (std::string(c.body).find("CURRENT_DATE") != std::string::npos) {
      const std::vector<int32_t> clock = g.Instruction(gop::SDT);
      const std::vector<int32_t> read = g.Instruction(gop::DTC);
      ASSERT_EQ(clock.size(), 3u);
      ASSERT_EQ(read.size(), 6u);
      EXPECT_EQ(read[1], 1) << "DTC of a DATE";
      EXPECT_EQ(read[4], clock[1]) << "DTC reads the date SDT took";
      EXPECT_EQ(read[5], clock[2]);
    }
    // Every case moves DATE to DATE at the same precision, so no DTT cast may be emitted.
    EXPECT_EQ(std::count(ops.begin(), ops.end(), gop::DTT), 0) << "DATEs agree in precision";
  }
  // A TIME(3) into a TIME(0): cast in a work area of the longer, then moved.
  const GeneratedCode g =
      GenerateRoutine("CREATE PROCEDURE p (IN a TIME(3), OUT r TIME(0)) BEGIN SET r = a; END");
  ExpectCheckedProgram(g);
  const std::vector<int32_t> ops = g.Opcodes();
  // The cut from TIME(3) to TIME(0) needs a move into a work area, then a DTT cast, then a move
  // into r.
  const std::vector<int32_t> cut = {gop::MVN, gop::DTT, gop::MVN};
  EXPECT_NE(std::search(ops.begin(), ops.end(), cut.begin(), cut.end()), ops.end());
  const std::vector<int32_t> dtt = g.Instruction(gop::DTT);
  ASSERT_EQ(dtt.size(), 6u);
  EXPECT_EQ(dtt[2], 9) << "from TIME(3)'s digits";
  EXPECT_EQ(dtt[3], 6) << "to TIME(0)'s";
  EXPECT_EQ(dtt[4], 0);
  EXPECT_EQ(dtt[5], 2) << "of a TIME";
  // 12:30:45 has no fraction to lose, so r reads back 123045 unchanged, and a null input stays
  // null through the cast.
  EXPECT_EQ(OutValue(g, RunProgram(g, {123045}), 0), 123045);
  EXPECT_EQ(OutValue(g, RunProgram(g, {std::nullopt}), 0), std::nullopt);
}
