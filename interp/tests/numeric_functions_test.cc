// The numeric function instructions: the rounding, float and counter steps'
// edge cases, and random cases of ROUND, TRUNC, CEILING, FLOOR, ABS, SIGN, MOD
// and the float functions against the results Python's decimal and math
// modules give (data/numeric_reference.txt, written by
// scripts/numeric_reference.py).
#include <cmath>
#include <fstream>
#include <sstream>

#include "interp/tests/interp_fixture.h"
#include "platform/decimal_text.h"
#include "platform/packed_decimal.h"
#include "platform/sql_limits.h"
#include "test_paths.h"

using namespace interp;

namespace {

class NumericFunctions : public InterpTest {
 protected:
  // Writes the number text into the decimal field of that precision.
  void Put(const std::string& field, int32_t precision, const std::string& text) {
    // The span covers the whole storage area in bytes, four per word, so the field's offset from
    // Off() is a byte offset into it; a conversion result below -1 fails the test with the text as
    // the message.
    ByteSpan area(reinterpret_cast<uint8_t*>(storage_.data()), storage_.size() * 4);
    const value_descriptor d{Off(field), precision};
    ASSERT_GE(
        text_to_decimal(area, d,
                        ConstByteSpan(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                        0, static_cast<int32_t>(text.size())),
        -1)
        << text;
  }
  // "null", or the value as exponent text.
  std::string Get(const std::string& field, int32_t precision) {
    ConstByteSpan area(reinterpret_cast<const uint8_t*>(storage_.data()), storage_.size() * 4);
    const value_descriptor d{Off(field), precision};
    // A null decimal has an unknown sign, so it is reported before any text conversion is tried.
    if (decimal_sign(area, d) == kTruthUnknown) return "null";
    uint8_t text[64];
    // The exponent text is written into precision + 8 characters, right aligned; for precision 20
    // that is 28 characters, and even precision 45 needs only 53 of the 64 bytes.
    decimal_to_text(ByteSpan(text, sizeof text), 0, precision + 8, kDecimalTextExponent, area, d);
    std::string s(reinterpret_cast<char*>(text), static_cast<size_t>(precision + 8));
    // Leading blanks are cut, so the result starts at the sign or first digit.
    return s.substr(s.find_first_not_of(' '));
  }
  // True when the field holds the value of the text.
  bool Holds(const std::string& field, int32_t precision, const std::string& text) {
    uint8_t want[kDecimalMaxBytes];
    // The wanted value is converted at the largest decimal precision into a local buffer at offset
    // 0, so any test text fits whatever the field's precision is.
    const value_descriptor w{0, kSqlMaxDecimalDigits};
    text_to_decimal(ByteSpan(want, sizeof want), w,
                    ConstByteSpan(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0,
                    static_cast<int32_t>(text.size()));
    ConstByteSpan area(reinterpret_cast<const uint8_t*>(storage_.data()), storage_.size() * 4);
    // The values are compared by value rather than by text, so a field holding "12345" matches the
    // text "12345" however the field stores its fraction digits.
    return decimal_compare(area, value_descriptor{Off(field), precision},
                           ConstByteSpan(want, sizeof want), w) == kTruthEqual;
  }
  double Double(const std::string& field, int32_t precision) {
    double x = 0;
    ConstByteSpan area(reinterpret_cast<const uint8_t*>(storage_.data()), storage_.size() * 4);
    // A field whose conversion writes nothing reads as 0.
    decimal_to_double(&x, area, value_descriptor{Off(field), precision});
    return x;
  }
};

struct EdgeCase {
  const char* name;
  const char* a;  // A decimal 20 ("null" for a null)
  const char* b;  // B decimal 20
  const char* body;
  // The return code expected in state word kStateReturnCode: 1 is the program's own END 1, and a
  // negative one is the failing step's error.
  int32_t code;
  const char* field;  // the field read back
  const char* want;   // its value, "null", or "" when not read
};

// Every case runs in the same program frame of EdgeCases: A and B decimal 20, R decimal 15, and S
// decimal 1 preset to 0.5, which the SIV case pushes past one digit.
const EdgeCase kEdges[] = {
    {"TRN losing digits succeeds", "12345.678", "0", "TRN A, 20, 5, 0", 1, "A", "12345"},
    {"TRN to fraction digits", "-3.14159", "0", "TRN A, 20, 6, 2", 1, "A", "-3.14"},
    {"TRN beyond the integer digits", "12345.678", "0", "TRN A, 20, 4, 0", -10312, "A", ""},
    {"TRN target precision out of range", "1", "0", "TRN A, 20, 46, 0", -10312, "A", "1"},
    {"TRN fraction above the precision", "1", "0", "TRN A, 20, 5, 6", -10312, "A", "1"},
    {"TRU rounds to fraction digits", "2.345", "2", "TRU 3, A, 20, 0, B, 20", 1, "A", "2.35"},
    {"TRU truncates to fraction digits", "-2.345", "2", "TRU 4, A, 20, 0, B, 20", 1, "A", "-2.34"},
    {"TRU rounds to significant digits", "98765", "2", "TRU 1, A, 20, 0, B, 20", 1, "A", "99000"},
    {"TRU to tens", "1234", "-1", "TRU 4, A, 20, 0, B, 20", 1, "A", "1230"},
    {"TRU with null places gives null", "2.345", "null", "TRU 3, A, 20, 0, B, 20", 1, "A", "null"},
    {"TRU with places beyond 32 bits", "2.345", "1E12", "TRU 3, A, 20, 0, B, 20", -10302, "A", ""},
    {"TRU unknown mode", "2.345", "1", "TRU 5, A, 20, 0, B, 20", -10305, "A", ""},
    {"TRG square root", "2.25", "0", "TRG 11, R, 15, A, 20", 1, "R", "1.5"},
    {"TRG square root of a negative", "-1", "0", "TRG 11, R, 15, A, 20", -10306, "R", ""},
    {"TRG cotangent of a zero tangent", "0", "0", "TRG 5, R, 15, A, 20", -10306, "R", ""},
    {"TRG of null is null", "null", "0", "TRG 10, R, 15, A, 20", 1, "R", "null"},
    {"TRG unknown code", "1", "0", "TRG 33, R, 15, A, 20", -10305, "R", ""},
    {"TRG overflow", "1000", "0", "TRG 13, R, 15, A, 20", -10302, "R", ""},
    {"TRT power", "2", "10", "TRT 32, R, 15, A, 20, B, 20", 1, "R", "1024"},
    {"TRT with a null second argument", "2", "null", "TRT 32, R, 15, A, 20, B, 20", 1, "R", "null"},
    {"SIV", "41", "0", "SIV A, 20", 1, "A", "42"},
    {"SDV", "0", "0", "SDV A, 20", 1, "A", "-1"},
    {"SIV keeps null", "null", "0", "SIV A, 20", 1, "A", "null"},
    {"SIV reports a cut digit", "0.5", "0", "SIV S, 1", -10301, "", ""},
    {"SZV", "17", "0", "SZV A, 20", 1, "A", "0"},
    {"SRS", "17.5", "0", "SRS A, 20", 1, "A", "-17.5"},
    {"SRS of a negative", "-0.25", "0", "SRS A, 20", 1, "A", "0.25"},
    {"SRS of null", "null", "0", "SRS A, 20", 1, "A", "null"},
    // The subtraction's status counts: a precision no value has fails.
    {"SRS of a bad precision", "1", "0", "SRS A, 46", -10305, "", ""},
// A debug build's program check refuses the operand before anything
// runs; a release build, which checks no program, fails the step.
#ifdef NDEBUG
    {"SRS outside the storage", "1", "0", "SRS 100000, 20", -10305, "", ""},
#else
    {"SRS outside the storage", "1", "0", "SRS 100000, 20", -19077, "", ""},
#endif
};

TEST_F(NumericFunctions, EdgeCases) {
  for (const EdgeCase& c : kEdges) {
    SCOPED_TRACE(c.name);
    // The program is assembled anew for each case, so the values written by the previous case do
    // not carry over.
    Load(std::string("field A decimal 20\nfield B decimal 20\nfield R decimal 15\n"
                     "field S decimal 1\ncode\n BEG\n ") +
         c.body + "\n END 1\n");
    Put("A", 20, c.a);
    Put("B", 20, c.b);
    // S is set in every case, although only the SIV cut-digit case reads it.
    Put("S", 1, "0.5");
    Run();
    // An unexpected code ends the whole loop, since the field read back would then mean nothing.
    ASSERT_EQ(rvec_[kStateReturnCode], c.code);
    if (*c.want == 0) continue;
    // Only R is decimal 15; every other field read back is decimal 20.
    const int32_t precision = std::string(c.field) == "R" ? 15 : 20;
    if (std::string(c.want) == "null")
      EXPECT_EQ(Get(c.field, precision), "null");
    else
      EXPECT_TRUE(Holds(c.field, precision, c.want)) << Get(c.field, precision);
  }
}

// The program of one reference case: the operand A (and B) set, the result
// in A (decimal functions) or R (float functions).
std::string ReferenceProgram(const std::string& op, int32_t p) {
  // The reference op name carries the instruction's code after its prefix: "TRU3" becomes "TRU 3,
  // A, p, 0, B, 9", and "TRG11" becomes "TRG 11, R, 15, A, 20", where p plays no part.
  const std::string ps = std::to_string(p);
  std::string body;
  if (op.rfind("TRU", 0) == 0)
    body = "TRU " + op.substr(3) + ", A, " + ps + ", 0, B, 9";
  else if (op == "CEIL" || op == "FLOOR" || op == "ABS" || op == "SIGN")
    body = std::string("NFC ") +
           (op == "CEIL"    ? "21"
            : op == "FLOOR" ? "22"
            : op == "ABS"   ? "23"
                            : "24") +
           ", A, " + ps;
  else if (op == "MOD")
    body = "MOD A, " + ps + ", B, " + ps;
  else if (op.rfind("TRG", 0) == 0)
    body = "TRG " + op.substr(3) + ", R, 15, A, 20";
  else
    body = "TRT " + op.substr(3) + ", R, 15, A, 20, B, 20";
  // A and B are declared decimal 45, so any p up to 45 fits; the precision operand within the
  // instruction decides how the field is read.
  return "field A decimal 45\nfield B decimal 45\nfield R decimal 15\ncode\n BEG\n " + body +
         "\n END 1\n";
}

TEST_F(NumericFunctions, AgreeWithPythonDecimalAndMath) {
  std::ifstream in(HARBOUND_TEST_DATA "/numeric_reference.txt");
  ASSERT_TRUE(in) << "numeric_reference.txt missing";
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string op, a, b, want;
    int32_t p = 0;
    // Each line holds op, p, a, b and want, separated by blanks; b is "-" when the function takes
    // a single argument.
    fields >> op >> p >> a >> b >> want;
    SCOPED_TRACE(line);
    Load(ReferenceProgram(op, p));
    // The float functions are the TRG and TRT ops; they read A and B as decimal 20 and write R.
    const bool floating = op[0] == 'T' && op[1] == 'R' && (op[2] == 'G' || op[2] == 'T');
    Put("A", floating ? 20 : p, a);
    // B is put at precision 20 for float functions, p for MOD and 9 for TRU, matching the operand
    // precisions that ReferenceProgram writes.
    if (b != "-") Put("B", floating ? 20 : op == "MOD" ? p : 9, b);
    Run();
    ++cases;
    // An expected error is written as E followed by the code, so "E-10302" expects the return code
    // -10302.
    if (want[0] == 'E') {
      EXPECT_EQ(rvec_[kStateReturnCode], std::stoi(want.substr(1)));
      continue;
    }
    ASSERT_EQ(rvec_[kStateReturnCode], 1);
    if (!floating) {
      EXPECT_TRUE(Holds("A", p, want)) << Get("A", p);
      continue;
    }
    // Fifteen significant digits: the result decimal's precision.
    const double expected = std::stod(want), got = Double("R", 15);
    // The bound is relative: for an expected 1024 the result may differ by about 6.1e-12.
    EXPECT_LE(std::fabs(got - expected), 6e-15 * std::fabs(expected)) << Get("R", 15);
  }
  // The count guards against a reference file that is cut short or holds few lines, which would
  // otherwise pass with almost nothing checked.
  EXPECT_GT(cases, 600);
}

}  // namespace
