// The SQL text printer: an analysed statement tree back as SQL text that
// parses again, for the catalog to keep beside the stored tree (a view's
// query, a CHECK's or a domain constraint's condition). Output is in the
// compiler's three-byte characters. The expression form (CHECK and domain
// conditions) prints the condition as written: the grammar builds a CHECK
// under NOT, so its predicates are held complemented and print
// complemented again; it also records the columns, domains and routines
// the text names in the statement's dependency list. The query form
// (views) prints queries as they are.
#pragma once

#include <cstdint>
#include <string>

struct SqlCompileCtx;

// Start routines of qrprin.
constexpr int32_t kPrintExpression = 1;
constexpr int32_t kPrintQuery = 4;
// The buffer the executors print into: 30003 characters.
constexpr int32_t kPrintBufferBytes = 90009;

// qrprin: prints the tree at `root` in the start routine's form into `out`
// (at most `limit` bytes) and returns the bytes written. A piece that does
// not fit is left out and printing goes on; *lost (when given) says whether
// anything was left out, so that no definition is stored with a text cut
// short. Errors leave through the compile context's exit: a full traversal
// stack -11107, an unknown query-block kind -19244, table-reference kind
// -19245, expression kind -19207, walk routine or damaged tree -19220.
int32_t qrprin(SqlCompileCtx* ctx, int32_t root, int32_t start, uint8_t* out, int32_t limit,
               int32_t* lost = nullptr);

// The text the executors store beside a definition: qrprin into their
// buffer of kPrintBufferBytes; a text that does not fit whole is the
// capacity error -11107 ("QRT: qrprin", severity 4), so that no view or
// check is stored with its text cut short. Returns the bytes written.
int32_t QrPrintDefinition(SqlCompileCtx* ctx, int32_t root, int32_t start, uint8_t* out);

// qrappend: appends the single-byte piece as three-byte characters when the
// current length plus three bytes a character stays below the limit;
// returns the new length (the old one when the piece is left out).
int32_t qrappend(uint8_t* out, int32_t length, int32_t limit, const char* piece, int32_t n);

// qrlistpush: one traversal-stack entry (routine, phase 1) for each element
// of a list and a separator entry (routine 0, phase 1) between two of
// them, so that they print in list order; no separator before a WHEN arm
// (kind 37) of a list of value expressions (routine 1).
void qrlistpush(SqlCompileCtx* ctx, int32_t routine, int32_t list);

// The literal record of the formatter: a length and the text, single-byte
// (three bytes a character for a national literal). It holds the longest
// literal the grammar takes, every quote doubled.
constexpr int32_t kLiteralTextBytes = 30016;
struct QrLiteral {
  int32_t length = 0;
  char text[kLiteralTextBytes];
  bool cut = false;  // the text did not fit (a literal longer than any the grammar takes)
};
// qrlitfmt: the spelling of the literal or special value at `node`.
void qrlitfmt(SqlCompileCtx* ctx, int32_t node, QrLiteral* record);

// Data type and interval qualifier texts (type code, length word, scale
// word, name code); empty for a code without a spelling. A qualifier is
// written with or without a blank before TO.
std::string QrTypeText(const int32_t* type);
std::string QrIntervalQualifier(int32_t code, int32_t length, int32_t scale, bool blank_before_to);

// The printed text as single-byte characters (a character above 255 as
// "?"): for tests and the benchmark.
std::string QrNarrow(const uint8_t* out, int32_t length);
