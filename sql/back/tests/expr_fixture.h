// Expressions compiled the whole way: SELECT expr FROM T analysed by the
// compile driver in mode 5 over the dictionary's lookups, the analysed
// select item's expression built into a program by the test driver that
// stands for the walk (qbeexp frames between the prologue and END 1), the
// program checked by DACheckProgram and run by DAMAE2 on a copy of its
// storage image, and the value read back from the expression's place.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sql/back/qbe_work_area.h"
#include "sql/back/tests/expr_driver.h"
#include "sql/front/tests/semantic_fixture.h"

// What one expression gave.
struct ExprResult {
  bool built = false;             // the program was built
  std::vector<int32_t> program;   // descriptor on
  std::string code;               // its instructions as the disassembler writes them
  int32_t check = -1;             // DACheckProgram's answer
  int32_t status = 0;             // the run's return code (state word 0)
  std::vector<int32_t> warnings;  // warning stops the run went on from
  bool null = false;
  std::string text;  // the value as text (ExprValueText)
  int32_t type_code = 0, length = 0, scale = 0;
  std::vector<SemCondition> conditions;
  int32_t compile_status = 0;
  int32_t constant_used = 0, constant_limit = 0;  // the constant area after the build
};

class ExprTest : public SemanticTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // SELECT expr FROM T compiled, built, checked and run.
  ExprResult Evaluate(const std::string& expr);
  // The same, with a hook that runs on the analysed tree before the build
  // (for a test that changes or forces something).
  ExprResult Evaluate(const std::string& expr,
                      const std::function<void(SqlCompileCtx*, int32_t expr)>& before);

  SqlKernelServices kernel_before_;
};

// The value at `place` of a storage image as text: numbers in decimal
// (scale digits, or the exponent form for floats), characters without the
// trailing blanks of a fixed value, DATE 'YYYY-MM-DD', TIME 'HH:MM:SS[.f]'
// and TIMESTAMP without trailing fraction zeros, a year-month interval in
// months and a day-time interval in seconds.
std::string ExprValueText(const uint8_t* storage, size_t bytes, int32_t type_code, int32_t length,
                          int32_t scale, int32_t offset, int32_t length_field, bool* null);
