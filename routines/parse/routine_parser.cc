// The parse loop: tokens from the routine language's scanner (line ends
// skipped and counted) are fed to the generic parser; every reduction it
// reports runs the common step and its group's action before the same token
// is fed again. A syntax error frees the values still on the parser's stack
// and reports every error the repair driver finds as -12740.
#include "routines/parse/routine_parser.h"

#include <array>
#include <cctype>
#include <cstring>
#include <string>

#include "platform/error_numbers.h"
#include "routines/compile_diagnostics.h"
#include "routines/parse/parse_tree.h"
#include "routines/parse/parser_actions.h"
#include "routines/parse/semantic_actions.h"
#include "routines/work_records.h"
#include "sql/front/compile_services.h"
#include "sql/front/engine/statement_prescan.h"

namespace {

constexpr int32_t kHighestReduction = 348;
constexpr int32_t kResultText = 80;

struct GroupRange {
  int32_t group;
  int32_t first;
  int32_t last;
};

// Reduction number -> action group; every number not listed belongs to
// group 1.
constexpr GroupRange kGroupRanges[] = {
    {2, 28, 28},    {2, 48, 48},    {2, 54, 54},    {2, 63, 63},    {2, 139, 140},  {2, 291, 291},
    {2, 293, 293},  {3, 20, 21},    {3, 50, 50},    {3, 307, 311},  {3, 313, 315},  {3, 319, 319},
    {3, 323, 323},  {3, 328, 328},  {4, 331, 331},  {4, 338, 338},  {5, 339, 343},  {5, 345, 348},
    {7, 40, 40},    {7, 45, 45},    {7, 66, 66},    {7, 81, 81},    {7, 125, 125},  {7, 143, 143},
    {8, 5, 5},      {8, 38, 38},    {9, 8, 8},      {9, 27, 27},    {10, 2, 4},     {10, 6, 6},
    {10, 49, 49},   {10, 58, 58},   {10, 71, 72},   {11, 7, 7},     {11, 65, 65},   {11, 255, 255},
    {11, 258, 258}, {11, 312, 312}, {11, 316, 318}, {11, 320, 320}, {11, 322, 322}, {11, 324, 327},
    {11, 329, 330}, {11, 335, 337}, {13, 269, 289}, {13, 295, 306}, {13, 333, 334}, {13, 344, 344},
    {14, 9, 11},    {14, 29, 33},   {14, 51, 53},   {14, 55, 57},   {14, 59, 60},   {14, 132, 137},
    {14, 221, 223}, {15, 267, 267}, {16, 321, 321}, {17, 78, 78},   {17, 191, 203}, {17, 208, 209},
    {17, 241, 247}, {18, 76, 77},   {18, 211, 212}, {18, 256, 257}, {18, 260, 260}, {19, 24, 24},
    {19, 39, 39},   {19, 44, 44},   {19, 46, 47},   {19, 62, 62},   {19, 73, 75},   {19, 80, 80},
    {19, 82, 124},  {19, 127, 131}, {19, 141, 142}, {19, 144, 144}, {20, 25, 25},   {20, 178, 179},
    {20, 188, 188}, {20, 210, 210}, {20, 259, 259}, {21, 26, 26},   {21, 34, 37},   {21, 61, 61},
    {21, 64, 64},   {21, 67, 70},   {21, 126, 126}, {21, 138, 138}, {21, 290, 290}, {21, 292, 292},
    {21, 294, 294}, {21, 332, 332}, {22, 79, 79},   {23, 145, 177}, {23, 213, 220}, {23, 224, 225},
    {23, 229, 239}, {23, 261, 266}, {23, 268, 268}, {24, 41, 43},   {24, 180, 187}, {24, 189, 189},
    {24, 204, 207}, {24, 226, 228}, {24, 240, 240}, {24, 248, 254}, {25, 190, 190}, {26, 12, 19},
    {26, 22, 23},
};

constexpr std::array<uint8_t, kHighestReduction + 1> MakeGroupMap() {
  std::array<uint8_t, kHighestReduction + 1> map{};
  for (uint8_t& g : map) g = 1;
  for (const GroupRange& r : kGroupRanges) {
    for (int32_t n = r.first; n <= r.last; ++n) map[n] = static_cast<uint8_t>(r.group);
  }
  return map;
}

constexpr std::array<uint8_t, kHighestReduction + 1> kGroupMap = MakeGroupMap();

// What each group not built yet is called in its internal error.
const char* UnbuiltGroupName(int32_t group) {
  switch (group) {
    default:
      return nullptr;
  }
}

class ParserValues : public ReductionValues {
 public:
  explicit ParserValues(GprParser* p) : p_(p) {}
  int32_t Take(int32_t position) override { return GprTakeValue(p_, position); }
  void Set(int32_t position, int32_t value) override { GprSetValue(p_, position, value); }
  int32_t Peek(int32_t position) override {
    int32_t i = GprValueBase(p_) + position;
    return i < 0 || i >= p_->capacity ? 0 : p_->values[i];
  }

 private:
  GprParser* p_;
};

// Frees the entries left in the parser's value slots. After an acceptance
// slot 0 holds the start symbol's value, which the slot it came from still
// names: that one is not freed twice.
void FreeValues(const RoutineCompile& rc, GprParser* p) {
  int32_t kept = p->values[0];
  for (int32_t i = 0; i < p->capacity; ++i) {
    int32_t v = p->values[i];
    p->values[i] = 0;
    if (v == 0 || (i > 0 && v == kept)) continue;
    FreeEntryTree(rc, v);
  }
}

// The line ends inside a token (a literal or a delimited identifier written
// over several lines, the only tokens that can hold one: they begin with a
// quote, or with N or X and a quote): they count as the line ends between
// tokens do.
int32_t LineEndsWithin(const RoutineCompile& rc, int32_t start, int32_t length) {
  const uint8_t* c = rc.text + 3 * int64_t{start};
  auto quote = [](const uint8_t* q) {
    return q[0] == 0 && q[1] == 0 && (q[2] == '\'' || q[2] == '"');
  };
  if (length < 3 || !(quote(c) || quote(c + 3))) return 0;
  int32_t n = 0;
  for (int32_t i = 0; i < length; ++i, c += 3) {
    if (c[0] != 0) continue;
    if ((c[1] == 0 && c[2] == '\n') || (c[1] == 0x20 && (c[2] == 0x28 || c[2] == 0x29))) ++n;
  }
  return n;
}

// Routine token codes around literals.
constexpr int32_t kTokHexLiteral = 26;
constexpr int32_t kTokNationalLiteral = 30;
constexpr int32_t kTokStringLiteral = 31;
constexpr int32_t kTokDate = 118;
constexpr int32_t kTokInterval = 202;
constexpr int32_t kTokSqlstate = 350;
constexpr int32_t kTokTime = 365;
constexpr int32_t kTokTimestamp = 366;
constexpr int32_t kTokValue = 392;

// Whether the text from character `at` on, past blanks, line ends and
// comments, goes on with a quote: the next piece of a literal.
bool PieceFollows(const RoutineCompile& rc, int32_t at) {
  auto ch = [&](int32_t i) -> int32_t {
    if (i >= rc.text_length) return -1;
    const uint8_t* c = rc.text + 3 * int64_t{i};
    return c[0] == 0 && c[1] == 0 ? c[2] : 256;
  };
  for (int32_t i = at;; ++i) {
    const int32_t c = ch(i);
    if (c == '\'') return true;
    if (c == '-' && ch(i + 1) == '-') {
      while (ch(i + 1) >= 0 && ch(i + 1) != '\n') ++i;
    } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f' &&
               c != 0) {
      return false;
    }
  }
}

// A character, national or binary literal followed by string pieces
// ('ab' 'cd', N'ab' 'cd', X'0A' '0B', over lines) is one literal, as a
// statement reads it: the pieces are taken from the scanner and the
// literal's length runs to the end of the last one. A typed literal's
// text (DATE '...') and a SQLSTATE value are one piece, as in a
// statement. The line ends between the pieces are counted with the
// literal's own (LineEndsWithin).
void JoinPieces(const RoutineCompile& rc, GlxScanner* s, int32_t code, int32_t before,
                int32_t start, int32_t* length) {
  if (code != kTokStringLiteral && code != kTokNationalLiteral && code != kTokHexLiteral) return;
  for (const int32_t t : {kTokDate, kTokTime, kTokTimestamp, kTokInterval, kTokSqlstate, kTokValue})
    if (before == t) return;
  while (PieceFollows(rc, start + *length)) {
    int32_t next = GlxNext(s);
    while (next < 0) next = GlxNext(s);
    if (next != kTokStringLiteral) {
      GlxUnget(s);
      return;
    }
    *length = GlxTokStart(s) + GlxTokLen(s) - start;
  }
}

// Whether the text at `start` is a parenthesised query: SELECT right after
// "(", or "(" followed by SELECT. A routine's values (its own and those of
// its embedded statements) take no query; a predicate and a cursor do.
bool QueryAsValue(const RoutineCompile& rc, int32_t start) {
  auto at = [&rc](int32_t i) {
    return i >= 0 && i < rc.text_length ? static_cast<char>(NarrowChar(rc.text + int64_t{i} * 3))
                                        : '\0';
  };
  auto select_at = [&at](int32_t i) {
    const char* word = "SELECT";
    for (int32_t k = 0; k < 6; ++k)
      if (std::toupper(static_cast<unsigned char>(at(i + k))) != word[k]) return false;
    return !std::isalnum(static_cast<unsigned char>(at(i + 6))) && at(i + 6) != '_';
  };
  auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  int32_t before = start - 1;
  while (before >= 0 && blank(at(before))) --before;
  if (select_at(start) && at(before) == '(') return true;
  if (at(start) != '(') return false;
  int32_t after = start + 1;
  while (after < rc.text_length && blank(at(after))) ++after;
  return select_at(after);
}

void ReportSyntaxErrors(const RoutineCompile& rc, GprParser* p, GlxScanner* s) {
  GprRepair* list = nullptr;
  GprParseRef(p, s, list);
  GprRepair* r = list;
  for (;;) {
    int32_t status = 0;
    GprResStatusRef(r, status);
    if (status == 0) break;
    int32_t start = 0;
    int32_t length = 0;
    GprResPosRef(r, start, length);
    Desc(rc, rcd::OFFSET) = start;
    Desc(rc, rcd::LENGTH) = length;
    char first[kResultText];
    char second[kResultText];
    int32_t n1 = GprResText1Ref(r, first);
    int32_t n2 = GprResText2Ref(r, second);
    std::string text(first, static_cast<size_t>(n1));
    text += ' ';
    text.append(second, static_cast<size_t>(n2));
    if (QueryAsValue(rc, start))
      text +=
          " (a query in parentheses is no value in a routine: SELECT ... INTO a variable "
          "first)";
    SPAddDiag(rc, ERR_SYNTAX_ERROR_ROUTINE, reinterpret_cast<const uint8_t*>(text.data()), 0,
              static_cast<int32_t>(text.size()), kDiagBytes);
    GprRepair* next = nullptr;
    GprResNextRef(r, next);
    r = next;
  }
  GprResFreeRef(list);
}

}  // namespace

void RoutinesInstall() {
  SqlInstallRoutineGrammar(&kRoutineGrammar);
}

int32_t RoutineActionGroup(int32_t reduction) {
  if (reduction < 0 || reduction > kHighestReduction) return 1;
  return kGroupMap[reduction];
}

bool RoutineGroupBuilt(int32_t group) {
  return UnbuiltGroupName(group) == nullptr;
}

void SPRunAction(int32_t& status, RoutineCompile& rc, GprParser* parser, int32_t reduction,
                 const RoutineParseOptions* options) {
  Desc(rc, rcd::REDUCTION) = reduction;
  rc.rule_length = parser->rule_length;
  int32_t group = RoutineActionGroup(reduction);
  SPCommonStep(status, rc, reduction);
  if (status < 0) return;
  bool recording = options != nullptr && options->record != nullptr;
  ParserValues values(parser);
  const char* unbuilt = UnbuiltGroupName(group);
  if (unbuilt != nullptr) {
    if (!recording) SPNotBuilt(status, rc, unbuilt);
  } else {
    RunActionGroup(status, rc, group, reduction, values);
  }
  if (recording && status >= 0) options->record(options->user, rc, reduction, group, values);
  // Values the action left at the positions after the first belong to no
  // one any more: the slots are reused by the symbols that follow.
  for (int32_t k = 1; k < parser->rule_length; ++k) FreeEntryTree(rc, values.Take(k));
}

void SPParse(int32_t& status, RoutineCompile& rc, const RoutineParseOptions* options) {
  status = 0;
  rc.recording = options != nullptr && options->record != nullptr;
  GprParser* p = nullptr;
  GlxScanner* s = nullptr;
  if (qmnewprs(&p, rc.arena) == nullptr) {
    SPAddDiag(rc, ERR_INVALID_SYSTEM_IDENTIFIER, nullptr, 0, 0, kDiagBytes);
    status = kRcFailed;
    return;
  }
  qmnewlex(&s, rc.arena);
  qmsettok(s, 0);
  GlxSetInput(s, rc.text);
  GlxSetWide(s);
  GlxSetLength(s, rc.text_length);
  Desc(rc, rcd::CURRENT_ENTRY) = 0;
  Desc(rc, rcd::CURRENT_IS_LIST) = 0;
  Desc(rc, rcd::LINE) = 1;
  int32_t previous_start = 0;
  int32_t previous_length = 0;
  int32_t result = 0;
  int32_t code = 0;
  bool failed = false;
  int32_t inner_lines = 0;  // the line ends inside the previous token
  int32_t before = 0;       // the code of the token before the current one
  while (!failed) {
    int32_t lines = inner_lines;
    code = GlxNext(s);
    while (code < 0) {
      ++lines;
      code = GlxNext(s);
    }
    Desc(rc, rcd::OFFSET) = previous_start;
    Desc(rc, rcd::LENGTH) = previous_length;
    GprFeedRef(p, code, result);
    while (result > 1) {
      int32_t action_status = 0;
      SPRunAction(action_status, rc, p, result, options);
      if (action_status < 0) {
        if (action_status != kRcFailed) {
          SPAddDiag(rc, action_status, nullptr, 0, 0, kDiagBytes);
        }
        failed = true;
        break;
      }
      GprFeedRef(p, code, result);
    }
    Desc(rc, rcd::LINE) += lines;
    if (failed || result != 0 || code == kGlxEndToken) break;
    previous_start = GlxTokStart(s);
    previous_length = code == kGlxEndToken ? 0 : GlxTokLen(s);
    JoinPieces(rc, s, code, before, previous_start, &previous_length);
    before = code;
    inner_lines = LineEndsWithin(rc, previous_start, previous_length);
  }
  Desc(rc, rcd::LINE) = 0;
  if (failed) {
    FreeValues(rc, p);
    status = kRcFailed;
  } else if (result < 0) {
    FreeValues(rc, p);
    ReportSyntaxErrors(rc, p, s);
    status = kRcFailed;
  } else {
    // Accepted: before the end of the text, word 114 is where the routine
    // ends (the end of the last token it took).
    Desc(rc, rcd::LENGTH) = code != kGlxEndToken ? previous_start + previous_length : 0;
    FreeValues(rc, p);
  }
  GprFreeRef(p);
  GlxFreeRef(s);
  rc.recording = false;
}
