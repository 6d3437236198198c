// A compile context with the builder's program started (block, descriptor,
// storage, BEG), helpers that finish it and show its instructions as the
// program disassembler writes them, and the check of a compiler exit.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "sql/back/builder_stacks.h"
#include "sql/back/expr_code.h"
#include "sql/back/program_builder.h"
#include "sql/back/program_format.h"
#include "sql/back/program_prologue.h"
#include "sql/back/table_ref_words.h"
#include "sql/front/analysis/expr_types.h"
#include "sql/front/analysis/sem_walk.h"
#include "sql/front/analysis/trav_stack.h"
#include "sql/front/compile_diag.h"
#include "sql/front/parse/stmt_tree.h"
#include "sql/front/tests/compile_test_support.h"
#include "tools/zasm/zasm.h"

class BuilderTest : public ::testing::Test {
 protected:
  SqlCompileCtx* ctx() { return &test_.ctx; }

  // The tree's block, the program block, the descriptor and a storage of
  // `constant_bytes` constants; with `prologue` the code begins with BEG.
  void Begin(int32_t constant_bytes = 0, bool prologue = true) {
    if (qqwscur(ctx()) == 0) qqwsnewblk(ctx());
    qbprginit(ctx());
    qbhdrinit(ctx());
    qbstoreset(ctx(), constant_bytes);
    qbqinit(ctx());
    qbsinit(ctx());
    qbginit(ctx());
    if (prologue) qbprolog(ctx());
  }

  // Records in the tree's block (made before Begin, while it is the newest).
  int32_t Record(int32_t words) {
    if (qqwscur(ctx()) == 0) qqwsnewblk(ctx());
    int32_t r = qqwsal(ctx(), words * 4);
    std::memset(qqwsadr(ctx(), r), 0, static_cast<size_t>(words) * 4);
    return r;
  }
  // A table reference read through access word `access` with key `key`,
  // index `index` (-1 none) and rows of `row` bytes (-1 none).
  int32_t TableRef(int32_t access, int32_t key, int32_t index, int32_t row) {
    int32_t r = Record(kTableRefWords);
    WsWord(ctx(), r, TRF_ACCESS) = access;
    WsWord(ctx(), r, TRF_IDENT) = key;
    WsWord(ctx(), r, TRF_PATH) = index;
    WsWord(ctx(), r, TRF_ROW_BYTES) = row;
    WsWord(ctx(), r, TRF_LAYOUT) = 33;
    return r;
  }
  // A list of cells holding `values` in order.
  int32_t List(const std::vector<int32_t>& values) {
    int32_t list = 0;
    if (qqwscur(ctx()) == 0) qqwsnewblk(ctx());
    for (size_t i = values.size(); i-- > 0;) list = qqlcons(ctx(), list, values[i]);
    return list;
  }

  // An expression node of `kind` and type (code, length, scale) over two
  // operands, its place unset.
  int32_t Node(int32_t kind, int32_t code, int32_t length, int32_t scale, int32_t op1 = 0,
               int32_t op2 = 0) {
    int32_t n = Record(kExprNodeWords);
    int32_t t = Record(4);
    WsWord(ctx(), t, TD_CODE) = code;
    WsWord(ctx(), t, TD_LENGTH) = length;
    WsWord(ctx(), t, TD_SCALE) = scale;
    WsWord(ctx(), n, EXN_KIND) = kind;
    WsWord(ctx(), n, EXN_TYPE) = t;
    WsWord(ctx(), n, EXN_TYPE_CLASS) = qmtypcls(code);
    WsWord(ctx(), n, EXN_OPERAND1) = op1;
    WsWord(ctx(), n, EXN_OPERAND2) = op2;
    WsWord(ctx(), n, EXN_PLACE) = -1;
    WsWord(ctx(), n, EXN_PLACE_FIELD) = -1;
    return n;
  }
  // A value that stands at a place of its own (kind 34 with its place set).
  int32_t Placed(int32_t code, int32_t length, int32_t scale, int32_t offset,
                 int32_t length_field = -1) {
    int32_t n = Node(kExprWrapper34, code, length, scale);
    WsWord(ctx(), n, EXN_PLACE) = offset;
    WsWord(ctx(), n, EXN_PLACE_FIELD) = length_field;
    WsWord(ctx(), n, EXN_PLACE_LENGTH) = length;
    return n;
  }
  static constexpr int32_t kExprWrapper34 = 34;
  // Runs the expression frames of `node` in evaluation mode `mode`.
  void Walk(int32_t node, int32_t mode) {
    Qbe(ctx())->query.eval_mode = mode;
    TravPush(ctx(), kTravEndOfWalk, 0, 0);
    TravPush(ctx(), kQbeRoutineExpression, kResumeFirst, node);
    for (;;) {
      TravFrame f = TravPop(ctx());
      if (f.routine == kTravEndOfWalk) break;
      qbeexp(ctx(), f.node, f.resume);
    }
  }

  // The finished program's words, from its descriptor on.
  std::vector<int32_t> Finish() {
    int32_t block = qbprgend(ctx());
    int32_t* header = WsBlock(ctx(), block);
    int32_t start = header[WSB_ROOT];
    int32_t used = header[WSB_USED];
    const int32_t* words =
        reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(header) + start);
    return std::vector<int32_t>(words, words + (used - start) / 4);
  }

  // The instruction lines of a program as the disassembler writes them, one
  // a line, without the leading blanks.
  static std::string Code(const std::vector<int32_t>& program) {
    std::string text, error;
    if (!zasm::Disassemble(program, &text, &error)) return "<" + error + ">";
    size_t from = text.find("code\n"), to = text.find("storage\n");
    std::istringstream lines(text.substr(from + 5, to - from - 5));
    std::string out, line;
    while (std::getline(lines, line)) {
      size_t at = line.find("  ");
      if (at != std::string::npos) line.erase(at, 2);
      out += line + "\n";
    }
    return out;
  }
  std::string FinishCode() { return Code(Finish()); }

  // Runs `body`, which must leave by the compiler's exit with `code`; the
  // condition's parameter text must hold `text` when given.
  void ExpectExit(const std::function<void()>& body, int32_t code, const char* text = nullptr) {
    size_t before = FakeKernel::conditions.size();
    bool left = false;
    try {
      body();
    } catch (const CompileJump&) {
      left = true;
    }
    ASSERT_TRUE(left) << "no exit, expected " << code;
    ASSERT_GT(FakeKernel::conditions.size(), before);
    EXPECT_EQ(FakeKernel::conditions.back().code, code);
    if (text != nullptr) {
      EXPECT_NE(FakeKernel::conditions.back().text.find(text), std::string::npos)
          << FakeKernel::conditions.back().text;
    }
  }

  FakeKernel kernel_;
  TestContext test_{1 << 20};
};
