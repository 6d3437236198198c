// The analysis of the value expressions of definitions: CHECK conditions of
// tables and domains and default values are typed by the definition
// statements themselves, not by the semantic walk. qreana gives every node
// its type class (word 8), resolves column references by the analysis mode
// and records each violation as a user error of tag "QRT", severity 3; the
// walk goes on after a user error, and the caller tests the context's
// highest severity afterwards. A damaged tree, a kind the analysis does not
// know and a full traversal stack leave the compilation.
#pragma once

#include <cstdint>

struct SqlCompileCtx;

// Analysis modes (the third argument of qreana) and what the fourth is.
constexpr int32_t kAnalyseDefault = 0;        // a default value; no fourth
constexpr int32_t kAnalyseNewTable = 1;       // a CHECK of a new table: its column records list
constexpr int32_t kAnalyseDomain = 2;         // a domain's CHECK: the domain definition node
constexpr int32_t kAnalyseExistingTable = 3;  // a CHECK added to a table: its qualified name node

// Type classes (node word 8).
constexpr int32_t kClsNone = 0;
constexpr int32_t kClsInteger = 1;  // numeric literals and results: 1, 2, 3
constexpr int32_t kClsFloat = 2;
constexpr int32_t kClsDecimal = 3;
constexpr int32_t kClsCharacter = 4;
constexpr int32_t kClsNumeric = 5;
constexpr int32_t kClsTruth = 6;
constexpr int32_t kClsDate = 10;
constexpr int32_t kClsTime = 11;
constexpr int32_t kClsTimestamp = 12;
constexpr int32_t kClsYearMonth = 26;
constexpr int32_t kClsDayTime = 27;
constexpr int32_t kClsBinary = 29;
constexpr int32_t kClsNational = 34;

// qreana: analyses the expression tree at `root`.
void qreana(SqlCompileCtx* ctx, int32_t root, int32_t mode, int32_t target);

// qrtypcls: the class of a type code (0 for a code without one).
int32_t qrtypcls(int32_t code);
// qrclscmp: 1 when values of the two classes are compatible: 1, 2 and 3
// count as 5, 34 as 4, and class 0 is compatible with everything.
int32_t qrclscmp(int32_t a, int32_t b);

// EXTRACT field codes.
constexpr int32_t kFieldYear = 13;
constexpr int32_t kFieldSecond = 18;
// qrextfld: 1 when EXTRACT may take field `field` (13 YEAR .. 18 SECOND)
// from a value of type `code`; the result's precision and scale replace
// *precision and *scale (which hold the source's). 0 refuses the pair.
int32_t qrextfld(int32_t code, int32_t field, int32_t* precision, int32_t* scale);

// qrcolfind: the column record of the name in a list of column records; 0
// when there is none.
int32_t qrcolfind(SqlCompileCtx* ctx, const char* name, int32_t columns);
