// The rewrite of an embedded statement's text for the SQL compiler.
#include "routines/check/embedded_text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "routines/compile_diagnostics.h"
#include "routines/parse/type_rules.h"
#include "routines/symbol_table.h"
#include "routines/work_records.h"

namespace {

// Forms of word 14: a statement, an EXISTS condition, any other a search
// condition.
constexpr int32_t kFormStatement = 0;
constexpr int32_t kFormExists = 28;

// The APT word a parameter read through a marker sets.
constexpr int32_t kAptMarked = 4;

// A number right-aligned in `width` positions.
std::string Field(int32_t n, int width) {
  // The 24-character buffer holds any int32_t at the widths used here (2 and 5), and snprintf pads
  // on the left with spaces, so Field(7, 5) gives "    7". A number wider than `width` is written
  // whole.
  char text[24];
  std::snprintf(text, sizeof text, "%*d", width, n);
  return text;
}

// Writes name(n) with n right-aligned, so Paren("CHAR", 10, 5) gives "CHAR(   10)".
std::string Paren(const char* name, int32_t n, int width) {
  return std::string(name) + "(" + Field(n, width) + ")";
}

// The interval texts of codes 15 to 27: leading precision p, fraction f.
std::string IntervalText(int32_t code, int32_t p, int32_t f) {
  // The leading precision is always two positions wide: p = 3 gives "INTERVAL YEAR( 3)".
  const std::string lead = Field(p, 2);
  // The forms ending in TO SECOND write their fraction only when f is at least 1. Code 24 with p 2
  // and f 0 gives "INTERVAL DAY( 2)TO SECOND"; with f 6 it gives "INTERVAL DAY( 2)TO SECOND( 6)".
  auto seconds = [&](const char* start) {
    std::string s = std::string("INTERVAL ") + start + "(" + lead + ")TO SECOND";
    return f < 1 ? s : s + "(" + Field(f, 2) + ")";
  };
  switch (code) {
    case 15:
      return "INTERVAL YEAR(" + lead + ")";
    case 16:
      return "INTERVAL MONTH(" + lead + ")";
    case 17:
      return "INTERVAL DAY(" + lead + ")";
    case 18:
      return "INTERVAL HOUR(" + lead + ")";
    case 19:
      return "INTERVAL MINUTE(" + lead + ")";
    // A plain SECOND always writes its fraction, even 0, as in "INTERVAL SECOND( 2, 0)".
    case 20:
      return "INTERVAL SECOND(" + lead + "," + Field(f, 2) + ")";
    case 21:
      return "INTERVAL YEAR(" + lead + ")TO MONTH";
    case 22:
      return "INTERVAL DAY(" + lead + ")TO HOUR";
    case 23:
      return "INTERVAL DAY(" + lead + ")TO MINUTE";
    case 24:
      return seconds("DAY");
    case 25:
      return "INTERVAL HOUR(" + lead + ")TO MINUTE";
    case 26:
      return seconds("HOUR");
    // CastTypeTextOf calls this only for codes 15 to 27, so the only code reaching here is 27.
    default:
      return seconds("MINUTE");
  }
}

// A value reference to replace: reference kind 1 to a variable or
// parameter.
bool ValueReference(const RoutineCompile& rc, int32_t a) {
  // Two tests must both hold. The record must be a reference attribute, and its kind must be a
  // value reference. INTO targets and every other reference kind give false.
  if (Word(rc, a, attr::TYPE) != kAttrAsy || Word(rc, a, attr::ASY_KIND) != kRefValue) return false;
  int32_t s = Word(rc, a, attr::ASY_SYMBOL);
  // A reference whose symbol is 0 is never replaced by a marker.
  if (s == 0) return false;
  int32_t kind = Word(rc, s, sym::KIND);
  return kind == kSymParameter || kind == kSymVariable;
}

// The routine's text holds three bytes per character. The index is widened to 64 bits before
// multiplying, so i * 3 cannot overflow int32.
char At(const RoutineCompile& rc, int32_t i) {
  return static_cast<char>(NarrowChar(rc.text + int64_t{i} * 3));
}

// Only these four characters count as blanks here. TokensBefore also skips form feed, vertical tab
// and NUL on its own.
bool Blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

// Looks up the symbol's data type attribute. When the lookup yields 0, CastTypeTextOf answers
// "INT" and true.
bool CastTypeText(const RoutineCompile& rc, int32_t symbol, std::string* text) {
  return CastTypeTextOf(rc, FindSymbolAttribute(rc, symbol, kAttrAdt), text);
}

bool CastTypeTextOf(const RoutineCompile& rc, int32_t adt, std::string* text) {
  // A missing type record still counts as castable, with the text "INT".
  if (adt == 0) {
    *text = "INT";
    return true;
  }
  // Length and scale are read for every code, and each case uses only what its type takes. For
  // example, code 2 with n 10 and s 2 gives "DEC(10, 2)".
  const int32_t code = Word(rc, adt, attr::ADT_CODE);
  const int32_t n = Word(rc, adt, attr::ADT_LENGTH);
  const int32_t s = Word(rc, adt, attr::ADT_SCALE);
  switch (code) {
    case 1:
      *text = Paren("CHAR", n, 5);
      return true;
    case 2:
    case 11:
      *text = std::string(code == 2 ? "DEC(" : "NUMERIC(") + Field(n, 2) + "," + Field(s, 2) + ")";
      return true;
    case 3:
      *text = Paren("INT", n, 2);
      return true;
    case 4:
      *text = Paren("FLOAT", n, 2);
      return true;
    case 5:
      *text = Paren("VARCHAR", n, 5);
      return true;
    case 6:
      *text = "SMALLINT";
      return true;
    case 7:
      *text = "INT";
      return true;
    case 8:
      *text = "REAL";
      return true;
    case 9:
      *text = "FLOAT";
      return true;
    case 10:
      *text = "DOUBLE PRECISION";
      return true;
    case 12:
      *text = "DATE";
      return true;
    case 13:
      *text = s < 1 ? "TIME" : Paren("TIME", s, 2);
      return true;
    case 14:
      *text = Paren("TIMESTAMP", s, 2);
      return true;
    case 28:
      *text = "BIGINT";
      return true;
    case 29:
      *text = Paren("BINARY", n, 5);
      return true;
    case 30:
      *text = Paren("VARBINARY", n, 5);
      return true;
    case 34:
      *text = Paren("NCHAR", n, 5);
      return true;
    case 35:
      *text = Paren("NATIONAL CHAR VARYING", n, 5);
      return true;
    // Any code without a case outside 15 to 27 has no cast text. The output is cleared, so the
    // caller never sees an earlier value.
    default:
      if (code >= 15 && code <= 27) {
        *text = IntervalText(code, n, s);
        return true;
      }
      text->clear();
      return false;
  }
}

namespace {

// A token of the routine's text: a word (upper case), a quoted literal or
// name ("'" or '"'), or one other character.
struct TextToken {
  // The index in the routine's text of the token's first character.
  int32_t at;
  char kind;  // 'w' a word, 'q' a quoted piece, else the character
  // The upper-cased word for kind 'w'; empty for every other kind.
  std::string word;
};

// Bytes of 128 and above count as name characters, so a name with non-ASCII characters stays one
// word token.
bool WordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#' ||
         static_cast<unsigned char>(c) >= 128;
}

// The tokens of the text before `end`, outside comments.
std::vector<TextToken> TokensBefore(const RoutineCompile& rc, int32_t end) {
  std::vector<TextToken> tokens;
  // Tokenizing never reads past the text's length, whatever `end` is asked.
  end = std::min(end, rc.text_length);
  for (int32_t i = 0; i < end;) {
    const char c = At(rc, i);
    if (Blank(c) || c == '\f' || c == '\v' || c == 0) {
      ++i;
    } else if (c == '-' && i + 1 < end && At(rc, i + 1) == '-') {
      while (i < end && At(rc, i) != '\n') ++i;
    } else if (c == '\'' || c == '"') {
      // A quoted piece records only its start, and its contents are skipped. A doubled quote, as
      // in 'it''s', stays inside the piece. An unclosed quote runs to `end`.
      tokens.push_back({i, 'q', ""});
      for (++i; i < end; ++i) {
        if (At(rc, i) != c) continue;
        if (i + 1 < end && At(rc, i + 1) == c) {
          ++i;
          continue;
        }
        ++i;
        break;
      }
    } else if (WordChar(c)) {
      TextToken t{i, 'w', ""};
      for (; i < end && WordChar(At(rc, i)); ++i)
        t.word += static_cast<char>(std::toupper(static_cast<unsigned char>(At(rc, i))));
      tokens.push_back(std::move(t));
    } else {
      // Any other character, such as a parenthesis, operator or punctuation mark, becomes a token
      // whose kind is that character.
      tokens.push_back({i++, c, ""});
    }
  }
  return tokens;
}

// Whether a line's comment ("--" outside quotes) runs to the text's end:
// what is written after it goes on a line of its own.
bool EndsInLineComment(const std::string& text) {
  char quote = 0;
  bool comment = false;
  // Only a newline turns the comment state off. So the result is true when the last "--" outside
  // quotes has no newline after it: "select 1 -- x" gives true, "'a--b'" gives false. A doubled
  // quote closes and reopens the quote, leaving the state unchanged.
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (comment) {
      comment = c != '\n';
    } else if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
      comment = true;
    }
  }
  return comment;
}

// Operators reach the tokenizer one character per token, so "<>" and ">=" are two tokens each.
bool ComparisonChar(char kind) {
  return kind == '<' || kind == '>' || kind == '=' || kind == '!';
}

}  // namespace

// Each loop steps back over one dotted part. For a.b.c with `at` on c, it moves to b, then to a,
// and returns a's index. It stops at the first part with no dot before it.
int32_t QualifiedNameStart(const RoutineCompile& rc, int32_t at) {
  while (at > 1 && At(rc, at - 1) == '.') {
    int32_t k = at - 2;
    // A part ending in a double quote is walked back to its opening quote, and a pair of quotes
    // inside counts as one escaped quote.
    if (At(rc, k) == '"') {
      // A quoted part: back to its opening quote (a doubled one inside).
      for (--k; k >= 0; --k) {
        if (At(rc, k) != '"') continue;
        if (k > 0 && At(rc, k - 1) == '"') {
          --k;
          continue;
        }
        break;
      }
      // With no opening quote found, the name starts at the part after the dot.
      if (k < 0) break;
    } else {
      // A dot preceded by anything other than a name character or a quote ends the name.
      if (!WordChar(At(rc, k))) break;
      while (k > 0 && WordChar(At(rc, k - 1))) --k;
    }
    at = k;
  }
  return at;
}

int32_t ConditionLeftStart(const RoutineCompile& rc, int32_t query) {
  // Only the text before the query is tokenized, and the walk reads those tokens backwards from
  // the last.
  const std::vector<TextToken> tokens = TokensBefore(rc, query);
  auto i = static_cast<int32_t>(tokens.size()) - 1;
  auto word = [&](const char* w) { return i >= 0 && tokens[i].kind == 'w' && tokens[i].word == w; };
  while (i >= 0 && tokens[i].kind == '(') --i;
  // The predicate's own words: [NOT] IN, or a comparison and its quantifier.
  if (word("IN")) {
    // Skips IN and an optional NOT before it, as in x NOT IN (SELECT ...).
    --i;
    if (word("NOT")) --i;
  } else {
    // For a comparison, a quantifier ANY, SOME or ALL is skipped first. With no comparison
    // character directly before the query, there is no condition to find, and the result is -1.
    if (word("ANY") || word("SOME") || word("ALL")) --i;
    if (i < 0 || !ComparisonChar(tokens[i].kind)) return -1;
    while (i >= 0 && ComparisonChar(tokens[i].kind)) --i;
  }
  // Words that open a condition, or an operand of AND, OR or NOT. Meeting one at depth 0 outside a
  // CASE ends the left side.
  static const char* const kOpening[] = {"IF",   "ELSEIF", "WHILE", "UNTIL", "WHEN", "THEN",
                                         "ELSE", "DO",     "AND",   "OR",    "NOT",  "CASE"};
  int32_t start = -1;
  // `depth` counts the ')' met going backwards, so a parenthesised operand such as (a + b) is
  // taken whole. `cases` counts END words whose CASE has not yet been passed.
  int32_t depth = 0, cases = 0;
  for (; i >= 0; --i) {
    const TextToken& t = tokens[i];
    if (t.kind == ')') {
      ++depth;
    } else if (t.kind == '(') {
      // An unmatched '(' belongs to the parentheses enclosing the condition, so the left side
      // starts after it.
      if (depth == 0) break;
      --depth;
    } else if (depth == 0 && (t.kind == ';' || t.kind == ',')) {
      break;
    } else if (depth == 0 && t.kind == 'w') {
      // A CASE expression of the left side, read backwards from its END.
      if (t.word == "END") {
        ++cases;
      } else if (t.word == "CASE" && cases > 0) {
        --cases;
      } else if (cases == 0 &&
                 std::find_if(std::begin(kOpening), std::end(kOpening),
                              [&](const char* w) { return t.word == w; }) != std::end(kOpening)) {
        break;
      }
    }
    // `start` follows each accepted token, so it ends on the leftmost one. For "IF x + 1 =
    // (SELECT", the walk skips "(" and "=", accepts 1, + and x, then stops at IF, returning x's
    // index. If the first token examined already stops the walk, the result stays -1.
    start = t.at;
  }
  return start;
}

std::pair<int32_t, int32_t> StatementTextRange(const RoutineCompile& rc, int32_t record) {
  int32_t start = Word(rc, record, attr::ADS_START);
  int32_t end = start + Word(rc, record, attr::ADS_LENGTH);
  const int32_t form = Word(rc, record, attr::ADS_FORM);
  // Statements, EXISTS conditions, and stored ranges lying outside the text are returned exactly
  // as stored.
  if (form == kFormStatement || form == kFormExists || start < 0 || end > rc.text_length ||
      end < start) {
    return {start, end};
  }
  // A search condition begins with its left side, before the query; the
  // parentheses the condition opens or closes round its parts are its own.
  start = std::max(0, start - Word(rc, record, attr::ADS_CONDITION_LEAD));
  int32_t depth = 0, lowest = 0;
  // `lowest` is how far the depth falls below zero, which is the number of ')' in the range
  // without a '(' inside it. Each of these needs a '(' before `start`. The value depth - lowest
  // counts the '(' left open, each needing a ')' after `end`.
  WalkStatementText(rc, start, end, [&](int32_t, char c, int32_t) {
    if (c == '(') ++depth;
    if (c == ')') lowest = std::min(lowest, --depth);
    return true;
  });
  // Takes in up to that many '(' directly before `start`, passing over blanks, and stops at any
  // other character. `start` only moves at a '(', so blanks passed without one are not taken in.
  for (int32_t missing = -lowest, at = start; missing > 0 && at > 0;) {
    const char c = At(rc, at - 1);
    if (!Blank(c) && c != '(') break;
    --at;
    if (c == '(') {
      start = at;
      --missing;
    }
  }
  // The same for the ')' after `end`.
  for (int32_t open = depth - lowest, at = end; open > 0 && at < rc.text_length;) {
    const char c = At(rc, at);
    if (!Blank(c) && c != ')') break;
    ++at;
    if (c == ')') {
      end = at;
      --open;
    }
  }
  // A pair of parentheses round the whole condition is its own too.
  for (;;) {
    int32_t before = start, after = end;
    while (before > 0 && Blank(At(rc, before - 1))) --before;
    while (after < rc.text_length && Blank(At(rc, after))) ++after;
    // Reaching the text's start or end ends the growing.
    if (before == 0 || after == rc.text_length || At(rc, before - 1) != '(' || At(rc, after) != ')')
      break;
    start = before - 1;
    end = after + 1;
  }
  return {start, end};
}

void SPRSR3(int32_t& status, const RoutineCompile& rc, int32_t record) {
  // A zero record, or a record of another type, is an internal error, and nothing is written.
  if (record == 0 || Word(rc, record, attr::TYPE) != kAttrAds) {
    SPInternalMessage("ADS mismatch SPRSR3");
    status = ERR_POSITIVE_ANSWER_ROUTINE_COMPILER;
    return;
  }
  // The record is marked done and its prefix cleared before any check that can fail. A failed
  // rewrite therefore leaves prefix 0.
  Word(rc, record, attr::ADS_DONE) = 1;
  Word(rc, record, attr::ADS_PREFIX) = 0;
  const auto [start, end] = StatementTextRange(rc, record);
  // A range beyond the text stops here, and the record's old text block stays in place.
  if (start < 0 || end > rc.text_length || end < start) {
    status = ERR_POSITIVE_ANSWER_ROUTINE_COMPILER;
    return;
  }
  const int32_t form = Word(rc, record, attr::ADS_FORM);
  // A condition is always rewritten, since it needs the one-row query around it. A statement is
  // rewritten only when it has value references or an INTO clause.
  bool rewrite = form != kFormStatement;
  int64_t estimate = end - start;
  // `estimate` counts characters. kConditionRoom is added for the text a condition's wrapper
  // writes.
  if (form != kFormStatement) estimate += kConditionRoom;
  // The references in source order, and the INTO clause: from its keyword
  // to the end of the last target.
  std::vector<int32_t> values;
  int32_t into_start = 0, into_end = 0, first_target = 0;
  // References follow the record on its NEXT chain. Those not wholly inside [start, end) are
  // ignored, and the end test is done in 64 bits.
  for (int32_t a = Word(rc, record, attr::NEXT); a != 0; a = Word(rc, a, attr::NEXT)) {
    if (Word(rc, a, attr::TYPE) != kAttrAsy) continue;
    const int32_t at = Word(rc, a, attr::OWNER);
    const int32_t length = Word(rc, a, attr::ASY_LENGTH);
    if (at < start || int64_t{at} + length > end) continue;
    // Targets only set the INTO clause's extent: the earliest target start and the latest target
    // end.
    if (Word(rc, a, attr::ASY_KIND) == kRefTarget) {
      // A condition's result is no name of its text: it has no INTO.
      if (form != kFormStatement) continue;
      first_target = first_target == 0 ? at : std::min(first_target, at);
      into_end = std::max(into_end, at + length);
      continue;
    }
    if (!ValueReference(rc, a)) continue;
    values.push_back(a);
  }
  // The INTO keyword is the last one standing alone before the first
  // target, outside quotes and comments (a target may begin "into", a
  // comment may hold the word).
  if (first_target != 0) {
    // When no INTO keyword is found before the first target, the clause is taken to begin at the
    // statement's start.
    into_start = start;
    WalkStatementText(rc, start, first_target, [&](int32_t i, char, int32_t) {
      if (KeywordAt(rc, i, first_target, "INTO")) into_start = i;
      return true;
    });
  }
  // Sorting by position puts the markers in source order, whatever order the chain holds.
  std::sort(values.begin(), values.end(), [&](int32_t x, int32_t y) {
    return Word(rc, x, attr::OWNER) < Word(rc, y, attr::OWNER);
  });
  Word(rc, record, attr::ADS_INTO_START) = into_start;
  // The clause runs from the keyword to the end of the last target. For example, INTO at 20 with
  // targets ending at 31 gives length 11.
  Word(rc, record, attr::ADS_INTO_LENGTH) = into_start != 0 ? into_end - into_start : 0;
  const int32_t into_length = Word(rc, record, attr::ADS_INTO_LENGTH);
  // The references the text writes as casts: one the text has already
  // passed (inside the blanked INTO clause, or a second record of one
  // place) keeps its own characters, and takes no room of a cast.
  std::vector<bool> written(values.size(), false);
  {
    // This first pass follows the same steps as the writing loop below, with `point` marking how
    // far the output has got. A reference starting before `point` is not written as a cast.
    int32_t point = start;
    bool into_pending = into_start != 0;
    for (size_t i = 0; i < values.size(); ++i) {
      const int32_t at = Word(rc, values[i], attr::OWNER);
      // Once a reference lies past the INTO keyword, `point` jumps over the blanked clause.
      if (into_pending && into_start < at) {
        point = into_start + into_length;
        into_pending = false;
      }
      if (at < point) continue;
      written[i] = true;
      point = at + Word(rc, values[i], attr::ASY_LENGTH);
    }
  }
  std::vector<std::string> casts(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    const int32_t s = Word(rc, values[i], attr::ASY_SYMBOL);
    // A symbol whose type no cast names is reported at the reference's position, with the symbol's
    // name as text. The status becomes kRcFailed, but the rewrite goes on with "INT" in its place.
    if (!CastTypeText(rc, s, &casts[i])) {
      Desc(rc, rcd::OFFSET) = Word(rc, values[i], attr::OWNER);
      const std::string name = SymbolName(rc, s);
      SPAddDiag(rc, ERR_ROW_TYPE_WHERE_NOT_ALLOWED, reinterpret_cast<const uint8_t*>(name.data()),
                0, static_cast<int32_t>(name.size()), kDiagBytes);
      status = kRcFailed;
      casts[i] = "INT";
    }
    // Each written cast adds its type text plus 10, the characters of "cast(?as " and ")", less
    // the characters it replaces. An INT cast over a 3-character name adds 3 + 10 - 3 = 10.
    if (written[i])
      estimate +=
          static_cast<int64_t>(casts[i].size()) + 10 - Word(rc, values[i], attr::ASY_LENGTH);
    // Any value reference sets `rewrite`, including one that is not written as a cast.
    rewrite = true;
  }
  if (into_start != 0) rewrite = true;
  // An empty range still gets a block of one character.
  if (estimate < 1) estimate = 1;
  // The block takes 4 bytes per estimated character. An estimate above INT32_MAX / 4 could not be
  // sized in int32_t and is refused.
  if (estimate > INT32_MAX / 4) {
    status = ERR_STORAGE_EXHAUSTED;
    return;
  }
  const int32_t block = RecordAlloc(rc, static_cast<int32_t>(estimate * 4));
  if (block == 0) {
    status = ERR_STORAGE_EXHAUSTED;
    return;
  }
  // The previous text block is freed only after the new one is had, so a failed allocation keeps
  // it.
  RecordFree(rc, Word(rc, record, attr::ADS_TEXT_BLOCK));
  Word(rc, record, attr::ADS_TEXT_BLOCK) = block;
  uint8_t* out = RecordBytes(rc, block, 0);
  // Without a rewrite, the range's three-byte characters are copied unchanged.
  if (!rewrite) {
    std::memcpy(out, rc.text + int64_t{start} * 3, size_t{3} * (end - start));
    Word(rc, record, attr::ADS_TEXT_LENGTH) = end - start;
    return;
  }
  std::string text;
  if (form != kFormStatement) {
    // A condition becomes the one-row query followed by an optional "not ", then "exists(" for an
    // EXISTS form, then its text. The prefix's length is recorded in ADS_PREFIX.
    text = kOneRowQuery;
    if (Word(rc, record, attr::ADS_NEGATED) != 0) text += "not ";
    if (form == kFormExists) text += "exists(";
  }
  Word(rc, record, attr::ADS_PREFIX) = static_cast<int32_t>(text.size());
  bool into_pending = into_start != 0;
  int32_t point = start;
  // Appends the source characters from `point` up to `to`, narrowed to one byte each, and leaves
  // `point` at `to`. It does nothing when `point` is already at or past `to`.
  auto copy_to = [&](int32_t to) {
    for (; point < to; ++point) text += At(rc, point);
  };
  // Replaces the INTO clause with as many blanks as it has characters and moves `point` past it.
  auto blank_into = [&] {
    copy_to(into_start);
    text.append(static_cast<size_t>(into_length), ' ');
    point = into_start + into_length;
    into_pending = false;
  };
  for (size_t i = 0; i < values.size(); ++i) {
    const int32_t at = Word(rc, values[i], attr::OWNER);
    // The INTO clause is blanked at the first reference past its keyword. This is the same place
    // where the first pass jumped, so `written` agrees with what is copied here.
    if (into_pending && into_start < at) blank_into();
    if (!written[i]) continue;
    copy_to(at);
    // A reference v of type code 1 with length 10 becomes "cast(?as CHAR(   10))".
    text += "cast(?as " + casts[i] + ")";
    point = at + Word(rc, values[i], attr::ASY_LENGTH);
    const int32_t s = Word(rc, values[i], attr::ASY_SYMBOL);
    // For a parameter, word kAptMarked of its APT record is set to 1, when it has such a record.
    if (Word(rc, s, sym::KIND) == kSymParameter) {
      if (int32_t apt = FindSymbolAttribute(rc, s, kAttrApt); apt != 0)
        Word(rc, apt, kAptMarked) = 1;
    }
  }
  // An INTO clause after the last reference, or in a statement with no references, is blanked
  // here.
  if (into_pending) blank_into();
  copy_to(end);
  // The parenthesis closing "exists(" goes on a new line when the text ends inside a "--" comment,
  // which would otherwise hold it.
  if (form == kFormExists) text += EndsInLineComment(text) ? "\n)" : ")";
  // The text never passes its block.
  const int64_t room = estimate * 4 / 3;
  if (static_cast<int64_t>(text.size()) > room) text.resize(static_cast<size_t>(room));
  Word(rc, record, attr::ADS_TEXT_LENGTH) = static_cast<int32_t>(text.size());
  // Each character is stored as three bytes: two zero bytes, then the one-byte character.
  for (size_t i = 0; i < text.size(); ++i) {
    out[3 * i] = 0;
    out[3 * i + 1] = 0;
    out[3 * i + 2] = static_cast<uint8_t>(text[i]);
  }
}

// Matching folds only a to z to upper case. The characters just before and after must not be
// letters, digits or '_', so INTO is not found inside "intox" or "p_into".
bool KeywordAt(const RoutineCompile& rc, int32_t i, int32_t end, const char* word) {
  auto at = [&](int32_t k) {
    const char c = static_cast<char>(NarrowChar(rc.text + int64_t{k} * 3));
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  };
  auto name_char = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  end = std::min(end, rc.text_length);
  const int32_t n = static_cast<int32_t>(std::strlen(word));
  // A keyword that would run past `end` is no match.
  if (i < 0 || i + n > end || (i > 0 && name_char(at(i - 1)))) return false;
  for (int32_t k = 0; k < n; ++k) {
    if (at(i + k) != word[k]) return false;
  }
  return i + n == end || !name_char(at(i + n));
}

// Uses the same range test and position sort as SPRSR3.
std::vector<int32_t> MarkedReferences(const RoutineCompile& rc, int32_t record) {
  const auto [start, end] = StatementTextRange(rc, record);
  std::vector<int32_t> values;
  for (int32_t a = Word(rc, record, attr::NEXT); a != 0; a = Word(rc, a, attr::NEXT)) {
    if (Word(rc, a, attr::TYPE) != kAttrAsy || !ValueReference(rc, a)) continue;
    const int32_t at = Word(rc, a, attr::OWNER);
    if (at < start || int64_t{at} + Word(rc, a, attr::ASY_LENGTH) > end) continue;
    values.push_back(a);
  }
  std::sort(values.begin(), values.end(), [&](int32_t x, int32_t y) {
    return Word(rc, x, attr::OWNER) < Word(rc, y, attr::OWNER);
  });
  // As the rewrite does: a reference inside one already replaced makes no
  // marker of its own.
  std::vector<int32_t> marked;
  int32_t point = start;
  for (int32_t a : values) {
    // With references at 10 (length 5) and at 12, only the one at 10 is kept.
    if (Word(rc, a, attr::OWNER) < point) continue;
    marked.push_back(a);
    point = Word(rc, a, attr::OWNER) + Word(rc, a, attr::ASY_LENGTH);
  }
  return marked;
}

// Narrows each stored three-byte character back to one byte, up to the count in ADS_TEXT_LENGTH. A
// record without a block gives "".
std::string RewrittenText(const RoutineCompile& rc, int32_t record) {
  const int32_t block = Word(rc, record, attr::ADS_TEXT_BLOCK);
  if (block == 0) return "";
  const uint8_t* in = RecordBytes(rc, block, 0);
  std::string text;
  for (int32_t i = 0; i < Word(rc, record, attr::ADS_TEXT_LENGTH); ++i)
    text += static_cast<char>(NarrowChar(in + 3 * i));
  return text;
}

std::vector<int32_t> SPCallReferences(const RoutineCompile& rc, int32_t ads) {
  std::vector<int32_t> refs;
  for (int32_t a = Word(rc, ads, attr::NEXT); a != 0; a = Word(rc, a, attr::NEXT)) {
    if (Word(rc, a, attr::TYPE) != kAttrAsy) continue;
    const int32_t s = Word(rc, a, attr::ASY_SYMBOL);
    // A reference with symbol 0 is given kind 0, which matches none of the five kinds, so it is
    // left out.
    const int32_t kind = s == 0 ? 0 : Word(rc, s, sym::KIND);
    if (kind == kSymParameter || kind == kSymVariable || kind == kSymVariable20 ||
        kind == kSymAnonymousIn || kind == kSymAnonymousHost)
      refs.push_back(a);
  }
  // A marker leaves no reference on the statement: the block's list of
  // markers holds each at its place.
  const int32_t start = Word(rc, ads, attr::ADS_START);
  const int32_t end = start + Word(rc, ads, attr::ADS_LENGTH);
  // The compile's marker references inside [start, end) are appended after the chain's references,
  // so the result is not sorted by position.
  for (int32_t a = Desc(rc, rcd::MARKER_SYMBOLS); a != 0; a = Word(rc, a, attr::NEXT)) {
    const int32_t at = Word(rc, a, attr::OWNER);
    if (Word(rc, a, attr::TYPE) == kAttrAsy && Word(rc, a, attr::ASY_SYMBOL) != 0 && at >= start &&
        at < end)
      refs.push_back(a);
  }
  return refs;
}

std::vector<CallArgument> SPCallArguments(const RoutineCompile& rc, int32_t ads,
                                          const std::vector<int32_t>& refs) {
  const int32_t start = Word(rc, ads, attr::ADS_START);
  const int32_t end = std::min(start + Word(rc, ads, attr::ADS_LENGTH), rc.text_length);
  auto at = [&](int32_t i) { return static_cast<char>(NarrowChar(rc.text + int64_t{i} * 3)); };
  std::vector<std::pair<int32_t, int32_t>> ranges;
  int32_t from = 0;
  // The walk splits the call at the '(' and ')' of depth 0 and the ',' of depth 1, skipping those
  // inside quotes. "CALL p(a, b+1)" gives the ranges of "a" and " b+1".
  WalkStatementText(rc, start, end, [&](int32_t i, char c, int32_t depth) {
    if (c == '(' && depth == 0) {
      from = i + 1;
    } else if ((c == ')' && depth == 0) || (c == ',' && depth == 1)) {
      ranges.emplace_back(from, i);
      from = i + 1;
      // Answering false at the closing ')' ends the walk, so text after the argument list is never
      // read.
      return c != ')';
    }
    return true;
  });
  // Any control character or space counts as blank when trimming.
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  std::vector<CallArgument> out;
  for (auto [b, e] : ranges) {
    while (b < e && blank(at(b))) ++b;
    while (e > b && blank(at(e - 1))) --e;
    // Empty parentheses alone mean no arguments. An empty argument among others, as in p(a,,b), is
    // kept with at == end.
    if (b == e && ranges.size() == 1) break;  // "()"
    CallArgument a;
    a.at = b;
    a.end = e;
    // A name alone (name characters, dots and quotes only; or a marker)
    // holding one variable reference.
    bool name = b < e;
    // The argument is a name when every character is a letter, digit, '_', '.', '"', '$' or a byte
    // of 128 or more, or when it is a single '?'.
    for (int32_t i = b; i < e && name; ++i) {
      const unsigned char c = static_cast<unsigned char>(at(i));
      name = std::isalnum(c) || c == '_' || c == '.' || c == '"' || c == '$' || c >= 128 ||
             (c == '?' && e == b + 1);
    }
    // Counts the references placed inside the argument. The variable is set only for a name
    // holding exactly one reference, so "a + b" leaves it 0.
    int32_t found = 0, count = 0;
    for (int32_t r : refs) {
      const int32_t place = Word(rc, r, attr::OWNER);
      if (place < b || place >= e) continue;
      found = Word(rc, r, attr::ASY_SYMBOL);
      ++count;
    }
    if (name && count == 1) a.variable = found;
    out.push_back(a);
  }
  return out;
}

namespace {

// Narrows the argument's characters, stopping at the text's length.
std::string ArgumentText(const RoutineCompile& rc, const CallArgument& a) {
  std::string text;
  for (int32_t i = a.at; i < a.end && i < rc.text_length; ++i)
    text += static_cast<char>(NarrowChar(rc.text + int64_t{i} * 3));
  return text;
}
}  // namespace

bool SPArgumentLiteral(const RoutineCompile& rc, const CallArgument& a, ArgumentLiteral* out) {
  // An argument that names a variable, or that is empty, is never a literal. This is also what
  // makes reading text[0] below valid.
  if (a.variable != 0 || a.end <= a.at) return false;
  const std::string text = ArgumentText(rc, a);
  ArgumentLiteral literal;
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
    // Inside the quotes, a doubled quote adds one quote to the value. A lone quote means the text
    // is not one literal, so 'a'||'b' gives false.
    for (size_t i = 1; i + 1 < text.size(); ++i) {
      if (text[i] == '\'') {
        // The test i + 2 >= size refuses a doubled quote that would use the closing quote, as in
        // "'''".
        if (text[i + 1] != '\'' || i + 2 >= text.size()) return false;
        ++i;
      }
      literal.value += text[i];
    }
    // '' is the empty value (of no character: one blank was a value
    // of its own, which a VARCHAR parameter kept).
    literal.code = tcode::CHAR;
    literal.length = static_cast<int32_t>(literal.value.size());
    *out = std::move(literal);
    return true;
  }
  // A number is an optional sign, then digits with at most one point. Anything else, a second
  // point or an exponent included, is not a literal.
  size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
  int32_t digits = 0, point = -1;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      ++digits;
    } else if (text[i] == '.' && point < 0) {
      point = digits;
    } else {
      return false;
    }
  }
  // No digits at all, as with a lone sign or point, or more than kSqlMaxDecimalDigits digits, is
  // refused.
  if (digits == 0 || digits > kSqlMaxDecimalDigits) return false;
  literal.code = tcode::DEC;
  literal.length = digits;
  // The scale counts the digits after the point. "-12.345" gives length 5 and scale 3; "12." gives
  // scale 0; ".5" gives length 1 and scale 1.
  literal.scale = point < 0 ? 0 : digits - point;
  // The value keeps the text as written, sign and point included.
  literal.value = text;
  *out = std::move(literal);
  return true;
}

bool SPArgumentNull(const RoutineCompile& rc, const CallArgument& a) {
  // Only a four-character argument is compared, case-insensitively, with NULL.
  if (a.variable != 0 || a.end - a.at != 4) return false;
  std::string word = ArgumentText(rc, a);
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return word == "NULL";
}

// An empty argument is not computed, and neither is a lone variable, NULL or a literal.
bool SPComputedArgument(const RoutineCompile& rc, const CallArgument& a) {
  ArgumentLiteral literal;
  return a.variable == 0 && a.end > a.at && !SPArgumentNull(rc, a) &&
         !SPArgumentLiteral(rc, a, &literal);
}
