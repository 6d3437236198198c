// The type rules of the routine language: the classes of the compiler's
// data type codes, the class checks of operands and arguments, the result
// type of every operator, the limits on declared types and the datetime
// fields a value can give. A rule that is broken records a diagnostic and
// leaves code 43 (no type) where a type failed, which silences further
// diagnostics on that value; a rule never stops a compilation.
#pragma once

#include <cstdint>

#include "routines/compile_records.h"

// Data type codes with a name of their own.
namespace tcode {
inline constexpr int32_t CHAR = 1;
inline constexpr int32_t DEC = 2;
inline constexpr int32_t INT_P = 3;
inline constexpr int32_t FLOAT_P = 4;
inline constexpr int32_t VARCHAR = 5;
inline constexpr int32_t SMALLINT = 6;
inline constexpr int32_t INTEGER = 7;
inline constexpr int32_t DOUBLE = 10;
inline constexpr int32_t NUMERIC = 11;
inline constexpr int32_t DATE = 12;
inline constexpr int32_t TIME = 13;
inline constexpr int32_t TIMESTAMP = 14;
inline constexpr int32_t BIGINT = 28;
inline constexpr int32_t BINARY = 29;
inline constexpr int32_t VARBINARY = 30;
inline constexpr int32_t NCHAR = 34;
inline constexpr int32_t NVARCHAR = 35;
inline constexpr int32_t DATE_DIFFERENCE = 36;
inline constexpr int32_t TIME_DIFFERENCE = 37;
inline constexpr int32_t ROW = 38;
inline constexpr int32_t UNDECIDED = 39;
inline constexpr int32_t FROM_CONTEXT = 40;
inline constexpr int32_t NONE = 43;
}  // namespace tcode

// Origins of a type (ADT word 4).
inline constexpr int32_t kOriginLiteral = 2;
inline constexpr int32_t kOriginCatalog = 3;
inline constexpr int32_t kOriginTemporary = 6;

// The class of a code: 1 none, 3 character, 4 binary, 6 numeric, 13 date,
// 14 time, 15 timestamp, 16 day-time interval, 17 year-month interval,
// 26 and 27 the differences, 29 context, 31 record.
int32_t TypeClass(int32_t code);

// Records -12736, -12277 or -12215 when the type's class does not fit the
// required class (none for a missing type, a type of class 29 or 1, a
// required class 29 or outside 1 to 31).
void SPClassCheck(const RoutineCompile& rc, int32_t required, int32_t adt);

// The result type of `left op right` written into `result` (code, length,
// scale), or a failure code in `out_code` (-12748, -12781); an operator type
// outside 4 to 178 or outside the groups leaves the result as it is.
// `result` may be 0 to ask only whether the pair is allowed.
void SPOperatorResult(const RoutineCompile& rc, int32_t& out_code, int32_t result, int32_t left,
                      int32_t op_type, int32_t right);

// Checks the operands of an operator entry (rows field by field, OVERLAPS
// pairs) and records what fails.
void SPOperatorCheck(const RoutineCompile& rc, int32_t op_type, int32_t left, int32_t right,
                     int32_t result);

// A value typed by its context (code 40) as an operand of `op_type` (an
// assignment, 132, or the operators 19, 121, 123, 125 and 126) beside
// `other`, or alone under 122 and 124: the type it takes written into
// `value` (code, length, scale); false, `value` untouched, when the
// context leaves it untyped (-12756 for the caller to record).
bool SPContextType(const RoutineCompile& rc, int32_t value, int32_t op_type, int32_t other);

// The limits on a declared type (a variable's, a parameter's, a result's;
// `literal` for a literal's own type): status 1 when one is broken. A type
// the catalog keeps (`catalog`: a parameter's, a result's) is held to the
// catalog's limits as well: a national length above 5000 characters
// -12717 with "5000", as a column of that length is refused.
void SPDeclaredTypeCheck(int32_t& status, const RoutineCompile& rc, int32_t adt, bool literal,
                         bool catalog = false);

// Whether a datetime field (15 to 20) can be taken from a value of `code`;
// -12278 recorded when not.
bool SPFieldCheck(const RoutineCompile& rc, int32_t field, int32_t code);
