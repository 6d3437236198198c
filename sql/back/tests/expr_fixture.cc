// The expression tests' driver (expr_fixture.h).
#include "sql/back/tests/expr_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "interp/machine.h"
#include "platform/datetime.h"
#include "platform/decimal_text.h"
#include "sql/back/builder_stacks.h"
#include "sql/back/expr_code.h"
#include "sql/back/program_builder.h"
#include "sql/back/program_format.h"
#include "sql/back/program_prologue.h"
#include "sql/back/tests/expr_driver.h"
#include "sql/front/compile_diag.h"
#include "tools/zasm/zasm.h"

namespace {

// Drops trailing blanks first, then leading ones; a string of only blanks becomes empty.
std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : s.substr(first);
}

// Encodes a code point in one, two or three bytes by its size; for example 0xE9 is below 0x800 and
// gives C3 A9.
std::string Utf8(uint32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// Turns nanoseconds into a fraction with trailing zeros dropped, so 500000000 gives ".500000000"
// and then ".5". Zero gives an empty string, so a whole second shows no point.
std::string Fraction(int32_t nanos) {
  if (nanos == 0) return std::string();
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, ".%09d", nanos);
  std::string f = buffer;
  while (f.back() == '0') f.pop_back();
  return f;
}

}  // namespace

// Stops if the base fixture failed fatally. It keeps the current kernel services and installs a
// copy whose guarded call is datetime_literal_check. Table T gets columns A and B of type code 3
// and C of type code 1.
void ExprTest::SetUp() {
  SemanticTest::SetUp();
  if (HasFatalFailure()) return;
  kernel_before_ = SqlKernel();
  SqlKernelServices k = kernel_before_;
  k.call_guarded = datetime_literal_check;
  SqlInstallKernelServices(&k);
  MakeTable(5001, "T", {{"A", 3, 10, 0}, {"B", 3, 10, 0}, {"C", 1, 10, 0}});
}

void ExprTest::TearDown() {
  SemanticTest::TearDown();
}

// The same run with no hook.
ExprResult ExprTest::Evaluate(const std::string& expr) {
  return Evaluate(expr, nullptr);
}

ExprResult ExprTest::Evaluate(const std::string& expr,
                              const std::function<void(SqlCompileCtx*, int32_t)>& before) {
  ExprResult out;
  QbeValue place;
  // Runs inside Compile on the analysed tree and is skipped once severity reaches 3. It goes from
  // the root to the first select cell's item, then to that value's first operand, which is the
  // expression node. The hook and the type words are read before the build.
  inspect = [&](SqlCompileCtx* ctx, int32_t root) {
    if (ctx->highest_severity >= 3) return;
    int32_t top = WsWord(ctx, root, STN_ROOT_TOP);
    int32_t query = WsWord(ctx, top, QST_QUERY);
    int32_t item = WsWord(ctx, WsWord(ctx, query, QSP_SELECT), CELL_VALUE);
    int32_t node = WsWord(ctx, WsWord(ctx, item, SLI_VALUE), EXN_OPERAND1);
    if (before) before(ctx, node);
    int32_t type = WsWord(ctx, node, EXN_TYPE);
    if (type != 0) {
      out.type_code = WsWord(ctx, type, TD_CODE);
      out.length = WsWord(ctx, type, TD_LENGTH);
      out.scale = WsWord(ctx, type, TD_SCALE);
    }
    // A build that leaves by the compiler's exits throws CompileJump, which leaves built false and
    // the rest of out as it was.
    try {
      out.program = BuildExpressionProgram(ctx, root, node, &place);
      out.built = true;
      out.constant_used = Qbe(ctx)->constant_used;
      out.constant_limit = Qbe(ctx)->constant_limit;
    } catch (const CompileJump&) {
      out.built = false;
    }
  };
  Compiled c = Compile("SELECT " + expr + " FROM T");
  // Clears the hook so a later compile cannot call a lambda that refers to this frame's locals.
  inspect = nullptr;
  out.conditions = c.conditions;
  out.compile_status = c.status;
  if (!out.built) return out;
  const std::vector<int32_t>& p = out.program;
  std::string error;
  if (!zasm::Disassemble(p, &out.code, &error)) out.code = "<" + error + ">";
  // The descriptor gives where the code starts and where the storage image starts. The code is the
  // words between them, and the storage image is every word after.
  int32_t start = p[interp::kDescProgramStart], at = p[interp::kDescStorageOffset];
  int32_t bad = 0;
  out.check =
      interp::DACheckProgram(p.data() + start, at - start, &bad, p[interp::kDescStorageSize]);
  if (out.check != 0) return out;
  // Runs on a copy so out.program keeps its storage image unchanged.
  std::vector<int32_t> storage(p.begin() + at, p.end());
  int32_t rvec[12] = {};
  int32_t position = 2;
  char name[128];
  std::memset(name, ' ', sizeof name);
  EXPECT_EQ(BegWork(), 0);
  // A warning (54, 58) stops the run with the position to go on from.
  for (int32_t runs = 0; runs < 100; ++runs) {
    interp::DAMAE2(base_, rvec, p.data() + start, at - start, storage.data(),
                   static_cast<int32_t>(storage.size()), &position, name, usr_);
    if (rvec[0] != 54 && rvec[0] != 58) break;
    out.warnings.push_back(rvec[0]);
  }
  EXPECT_EQ(EndWork(1), 0);
  out.status = rvec[0];
  // Reads the value from the run's storage copy, whose byte count is four times its word count.
  // The place gives the length, offset and length field, and the analysed type gives the code and
  // scale.
  out.text = ExprValueText(reinterpret_cast<const uint8_t*>(storage.data()), storage.size() * 4,
                           out.type_code, place.length, out.scale, place.offset, place.length_field,
                           &out.null);
  return out;
}

std::string ExprValueText(const uint8_t* storage, size_t bytes, int32_t type_code, int32_t length,
                          int32_t scale, int32_t offset, int32_t length_field, bool* null) {
  ConstByteSpan area(storage, bytes);
  *null = offset >= 0 && static_cast<size_t>(offset) < bytes && storage[offset] == 255;
  if (*null) return "null";
  if (offset < 0 || static_cast<size_t>(offset) >= bytes) return "<no place>";
  // Formats into a 120-byte blank buffer and trims it. The format is either a fraction digit count
  // or one of the kDecimalText forms. A code below -1 gives "<bad number>".
  auto decimal_text = [&](int32_t precision, int32_t format) {
    std::vector<uint8_t> out(120, ' ');
    value_descriptor d{offset, precision, -1, 0};
    int32_t rc = decimal_to_text(ByteSpan(out.data(), out.size()), 0, 120, format, area, d);
    if (rc < -1) return std::string("<bad number>");
    return Trimmed(std::string(out.begin(), out.end()));
  };
  // With no length field the maximum is used. Otherwise the field is read as a decimal with as
  // many digits as the maximum has, so 15000 gives 5 digits. A failed read falls back to the
  // maximum, and the result is clamped to 0..maximum.
  auto varying_length = [&](int32_t maximum) {
    if (length_field < 0) return maximum;
    int32_t n = 0;
    value_descriptor d{length_field,
                       std::max(1, static_cast<int32_t>(std::to_string(maximum).size())), 0, 0};
    if (decimal_to_int(&n, area, d) != 0) return maximum;
    return std::clamp(n, 0, maximum);
  };
  switch (type_code) {
    case 1:
      return decimal_text(length, kDecimalTextInteger);
    case 2:
      return decimal_text(length, kDecimalTextExponent);
    case 3:
      // A positive scale is passed as the fraction digit count; zero or less prints an integer.
      return decimal_text(length, scale > 0 ? scale : kDecimalTextInteger);
    case 4:
    case 8: {
      int32_t n = type_code == 8 ? varying_length(length) : length;
      // The value's bytes start one byte past the place's indicator byte.
      std::string s(reinterpret_cast<const char*>(storage + offset + 1), static_cast<size_t>(n));
      // A fixed value loses its blanks on both sides, because Trimmed also strips leading blanks.
      return type_code == 4 ? Trimmed(s) + "" : s;
    }
    case 34:
    case 35: {
      int32_t n = type_code == 35 ? varying_length(length) : length;
      std::string s;
      for (int32_t i = 0; i < n; ++i) {
        // Each character is three bytes, high byte first, joined into one code point.
        const uint8_t* c = storage + offset + 1 + 3 * i;
        s += Utf8((uint32_t{c[0]} << 16) | (uint32_t{c[1]} << 8) | c[2]);
      }
      if (type_code == 34) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
      }
      return s;
    }
    case 29:
    case 30: {
      int32_t n = type_code == 30 ? varying_length(length) : length;
      // Prints each byte as two lower-case hex digits after \x, so bytes 0A FF give \x0aff.
      std::string s = "\\x";
      char hex[4];
      for (int32_t i = 0; i < n; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", storage[offset + 1 + i]);
        s += hex;
      }
      return s;
    }
    case 10:
    case 11:
    case 12: {
      DateTimeFields f{};
      // Type codes 10, 11 and 12 become subtypes 1, 2 and 3. A date is decoded with scale 0.
      value_descriptor d{offset, length, type_code == 10 ? 0 : scale, type_code - 9};
      if (datetime_decode_fields(&f, area, d) != 0) return "<bad datetime>";
      char buffer[64];
      if (type_code == 10) {
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", f.year, f.month, f.day);
        return buffer;
      }
      std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", f.hour, f.minute, f.second);
      std::string time = buffer + Fraction(f.nanos);
      if (type_code == 11) return time;
      std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d ", f.year, f.month, f.day);
      return buffer + time;
    }
    default:
      // Codes 13, 14 and 19 always print as integers. The others in 13..25 use the scale when it
      // is positive.
      if (type_code >= 13 && type_code <= 25) {
        bool months = type_code == 13 || type_code == 14 || type_code == 19;
        return decimal_text(length, months || scale <= 0 ? kDecimalTextInteger : scale);
      }
      return "<type " + std::to_string(type_code) + ">";
  }
}
