// EscTranslate: the escape lexer's tokens fed to the escape grammar's parser;
// each reduction's action writes (or drops) the tokens its production took
// since the last action, so the output follows the input. Scalar functions,
// calls and braces of no clause hold frames on the clause stack; the
// emitter puts one blank between a word and a word.
#include "request/escape/escape_translate.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/word_storage.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "request/escape/escape_functions.h"
#include "request/escape/escape_grammar.h"
#include "request/escape/escape_lexer.h"
#include "request/escape/escape_tokens.h"
#include "request/prepare/escape_callbacks.h"
#include "sql/front/compile_arena.h"
#include "sql/front/engine/gpr_parser.h"

namespace esc {
namespace {

enum Action : int32_t {
  kCopy = 1,
  kDrop = 2,
  kFunctionOpen = 3,
  kSeparator = 4,
  kFunctionClose = 5,
  kConvertType = 6,
  kPlainBraceOpen = 7,
  kPlainBraceClose = 8,
  kDateWord = 9,
  kEscapeWord = 10,
  kIntervalWord = 11,
  kGuidValue = 12,
  kCallOpen = 13,
  kSetCallOpen = 14,
  kCallEndBare = 15,
  kCallEnd = 16,
  kVendor = 17,
  kClauseOpen = 18,
  kClauseClose = 19,
};

// A frame of the clause stack: what opened it (a function's keyword, or
// one of the kinds below), where it began in the input and the output, the
// commas seen at its level and where its last argument's text began (-1:
// not yet written).
enum FrameKind : int32_t { kFrameBrace = -1, kFrameCall = -2, kFrameClause = -3 };
struct Frame {
  int32_t rule;
  int32_t input_start;
  int32_t output_start;
  int32_t separators;
  int32_t argument_start;
  int32_t unit;  // TIMESTAMPADD and TIMESTAMPDIFF: the SQL_TSI_ keyword
  // Where the first argument's text began and ended (TIMESTAMPDIFF).
  int32_t first_start;
  int32_t first_end;
};

struct Token {
  int32_t code;
  int32_t start;   // characters
  int32_t length;  // characters
};

struct Failure {
  int32_t status;
};

constexpr int32_t kGuidTextMost = 100;
constexpr int32_t kVendorNameMost = 100;
constexpr int32_t kMostTokens = 16;

bool OpensAfter(int32_t c) {
  return c == '(' || c == ',' || c == '.' || c == ':' || c == '{';
}
bool NoBlankBefore(int32_t c) {
  return c == '(' || c == ')' || c == ',' || c == '.' || c == '{' || c == '}';
}

void KernelChunks(int32_t* base, int32_t* index, int32_t bytes) {
  DSGetMemRaw(base, index, bytes);
}

// The arena's chunks go back on every way out of the translation.
struct ArenaHold {
  CompileArena arena;
  explicit ArenaHold(int32_t* base) {
    if (base != nullptr) {
      arena.word_provider = KernelChunks;
      arena.provider_base = base;
    } else {
      ArenaUseLocalStorage(&arena);
    }
    arena.minimum_chunk = (kEscArenaChunkBytes + 3) / 4;
  }
  ~ArenaHold() { ArenaRelease(&arena); }
};

class Translator {
 public:
  Translator(uint8_t* out, int32_t room, const uint8_t* in, int32_t in_length, int32_t width)
      : out_(out), room_(room), in_(in), in_length_(in_length), width_(width) {
    pending_.reserve(kMostTokens);
  }

  int32_t length() const { return length_; }

  // Runs the whole text; throws Failure.
  void Run(CompileArena* arena) {
    GlxScanner* scanner = GlxCreate(arena, &kEscapeLexer);
    GprParser* parser = GprCreate(arena, &kEscapeGrammar);
    if (width_ == 3) GlxSetWide(scanner);
    GlxSetInput(scanner, in_);
    GlxSetLength(scanner, in_length_);
    int32_t fed = 0;
    for (;;) {
      const int32_t code = GlxNext(scanner);
      const Token token{code, GlxTokStart(scanner), GlxTokLen(scanner)};
      if (code == kComment) {
        // Carried beside the tokens, written with the next action.
        pending_.push_back(token);
        continue;
      }
      int32_t r;
      while ((r = GprFeed(parser, code)) > 0) Act(r);
      if (r < 0) throw Failure{ParseFailure(code, fed)};
      if (code == kEnd) break;
      pending_.push_back(token);
      ++fed;
    }
    WriteComments();
  }

 private:
  // Step 4 of the main loop: the number of a parse error at `code`.
  int32_t ParseFailure(int32_t code, int32_t fed) const {
    if (code == kUntermString || code == kUntermHbString) return ERR_ESCAPE_UNTERMINATED_STRING;
    if (code == kUntermQuoted) return ERR_ESCAPE_UNTERMINATED_NAME;
    if (fed == 0 && length_ == 0) return ERR_ESCAPE_BAD_START;
    if (code == kEnd) return ERR_ESCAPE_PREMATURE_END;
    return ERR_ESCAPE_SYNTAX;
  }

  int32_t Char(int32_t p) const {
    if (width_ == 1) return in_[p];
    const uint8_t* c = in_ + int64_t{p} * 3;
    return (c[0] << 16) | (c[1] << 8) | c[2];
  }

  void Room(int64_t n) const {
    if (length_ + n > room_) throw Failure{ERR_ESCAPE_NO_ROOM};
  }
  uint8_t* At(int32_t p) { return out_ + int64_t{p} * width_; }
  void PutChar(int32_t c) {
    Room(1);
    uint8_t* u = At(length_++);
    if (width_ == 1) {
      u[0] = static_cast<uint8_t>(c);
    } else {
      u[0] = static_cast<uint8_t>(c >> 16);
      u[1] = static_cast<uint8_t>(c >> 8);
      u[2] = static_cast<uint8_t>(c);
    }
  }
  int32_t OutChar(int32_t p) {
    const uint8_t* u = At(p);
    return width_ == 1 ? u[0] : (u[0] << 16) | (u[1] << 8) | u[2];
  }

  // The blank between pieces, and the start of the open frame's argument
  // (a clause without a function of its own, {oj} or {d}, begins its
  // enclosing frame's argument too).
  void BeginPiece(int32_t first) {
    if (state_ == 2 && !NoBlankBefore(first)) PutChar(' ');
    for (int32_t d = depth_ - 1; d >= 0; --d) {
      Frame& f = frames_[d];
      if (f.argument_start < 0) f.argument_start = length_;
      if (f.rule != kFrameClause) break;
    }
  }
  void EndPiece(int32_t last) { state_ = OpensAfter(last) ? 1 : 2; }

  // Writes a piece; answers where it begins (after its blank).
  int32_t Text(const char* text) {
    const auto n = static_cast<int32_t>(std::strlen(text));
    if (n == 0) return length_;
    BeginPiece(static_cast<uint8_t>(text[0]));
    const int32_t at = length_;
    Room(n);
    for (int32_t i = 0; i < n; ++i) PutChar(static_cast<uint8_t>(text[i]));
    EndPiece(static_cast<uint8_t>(text[n - 1]));
    return at;
  }

  void Copy(const Token& t) {
    if (t.length == 0) return;
    BeginPiece(Char(t.start));
    Room(t.length);
    std::memcpy(At(length_), in_ + int64_t{t.start} * width_, size_t(t.length) * width_);
    length_ += t.length;
    EndPiece(Char(t.start + t.length - 1));
  }

  // A comment runs to the end of its line: the line end goes with it.
  void WriteComments() {
    for (const Token& t : pending_) {
      if (t.code != kComment) continue;
      Copy(t);
      PutChar('\n');
      state_ = 1;
    }
    pending_.clear();
  }

  // The tokens of the action (the comments between them written after it).
  // No production takes more than kMostTokens.
  int32_t Take(Token* real) const {
    int32_t n = 0;
    for (const Token& t : pending_) {
      if (t.code == kComment) continue;
      if (n == kMostTokens) throw Failure{ERR_ESCAPE_SYNTAX};
      real[n++] = t;
    }
    return n;
  }

  void Push(int32_t rule, int32_t input_start, int32_t output_start, int32_t unit) {
    if (depth_ == kEscMaxFrames) throw Failure{ERR_ESCAPE_TOO_DEEP};
    frames_[depth_++] = Frame{rule, input_start, output_start, 0, -1, unit, -1, -1};
  }
  Frame& Top() { return frames_[depth_ - 1]; }
  // Where the frame's last argument begins; one that wrote nothing (an
  // empty {oj}) begins where the output stands.
  int32_t ArgumentStart(const Frame& f) const {
    return f.argument_start >= 0 ? f.argument_start : length_;
  }

  void Act(int32_t action) {
    if (action >= 100) throw Failure{-action};
    Token tokens[kMostTokens];
    const int32_t count = Take(tokens);
    switch (action) {
      case kCopy:
        for (int32_t i = 0; i < count; ++i) {
          const Token& t = tokens[i];
          // Keywords the clauses give a meaning are written as such.
          if (t.code == kIn)
            Text("IN");
          else if (t.code == kIndex)
            Text("INDEX");
          else if (t.code == kOrder)
            Text("ORDER");
          else
            Copy(t);
        }
        break;
      case kDrop:
        break;
      case kFunctionOpen:
        OpenFunction(tokens);
        break;
      case kSeparator:
        Separator();
        break;
      case kFunctionClose:
        CloseFunction();
        break;
      case kConvertType:
        Text("AS");
        Text(ConvertTypeText(tokens[1].code));
        Text(")");
        --depth_;
        break;
      case kPlainBraceOpen:
        Push(kFrameBrace, tokens[0].start, Text("{"), 0);
        break;
      case kPlainBraceClose:
        --depth_;
        Text("}");
        break;
      case kDateWord:
        Push(kFrameClause, tokens[0].start,
             Text(tokens[0].code == kD   ? "DATE"
                  : tokens[0].code == kT ? "TIME"
                                         : "TIMESTAMP"),
             0);
        break;
      case kEscapeWord:
        Push(kFrameClause, tokens[0].start, Text("ESCAPE"), 0);
        break;
      case kIntervalWord:
        Push(kFrameClause, tokens[0].start, Text("INTERVAL"), 0);
        break;
      case kClauseOpen:
        Push(kFrameClause, tokens[0].start, length_, 0);
        break;
      case kClauseClose:
        --depth_;
        break;
      case kGuidValue:
        Guid(tokens[0]);
        break;
      case kCallOpen:
      case kSetCallOpen:
        for (int32_t i = 0; i < depth_; ++i)
          if (frames_[i].rule == kFrameCall) throw Failure{ERR_ESCAPE_SYNTAX};
        Push(kFrameCall, tokens[0].start, Text(action == kCallOpen ? "CALL" : "SET ? ="), 0);
        break;
      case kCallEndBare:
        Text("()");
        --depth_;
        break;
      case kCallEnd:
        --depth_;
        break;
      case kVendor:
        if (!NameIs(tokens[2], "Microsoft") && !NameIs(tokens[2], "MICROSOFT"))
          throw Failure{ERR_ESCAPE_OTHER_VENDOR};
        if (!NameIs(tokens[7], "ODBC")) throw Failure{ERR_ESCAPE_OTHER_VENDOR};
        break;
      default:
        throw Failure{ERR_ESCAPE_SYNTAX};
    }
    WriteComments();
  }

  void OpenFunction(const Token* tokens) {
    const Token& name = tokens[0];
    const FunctionText* f = FunctionFor(name.code);
    const int32_t at = name.code == kDatabase ? DatabaseName() : Text(f->open);
    const int32_t unit =
        name.code == kTimestampadd || name.code == kTimestampdiff ? tokens[2].code : 0;
    Push(name.code, name.start, at, unit);
  }

  void Separator() {
    Frame& f = Top();
    const FunctionText* text = FunctionFor(f.rule);
    const int32_t n = f.separators++;
    if (n == 0) {
      f.first_start = ArgumentStart(f);
      f.first_end = length_;
    }
    if (f.rule == kLocate && n == 1) {
      LocateStart(f);
    } else if (text->sep[n] == nullptr) {
      Text(TimestampAddUnit(f.unit));
    } else {
      Text(text->sep[n]);
    }
    f.argument_start = -1;
  }

  void CloseFunction() {
    Frame f = Top();
    const FunctionText* text = FunctionFor(f.rule);
    if (f.rule == kLocate && f.separators == 2) {
      // The position found in the part from the start counts in the whole
      // text; none found stays 0. The start is copied in its own units.
      const int32_t from = ArgumentStart(f);
      if (HoldsMarker(from, length_)) throw Failure{ERR_ESCAPE_NOT_LITERAL};
      const std::vector<uint8_t> start(At(from), At(length_));
      Text(")),0)+(");
      Room(length_ - from);
      std::copy(start.begin(), start.end(), At(length_));
      length_ += static_cast<int32_t>(start.size()) / width_;
      state_ = 2;
      Text(")-1,0)");
    } else if (text->close == nullptr) {
      // By how much the second timestamp is greater than the first: the
      // second is the minuend.
      SwapArguments(f.first_start, f.first_end, ArgumentStart(f), length_);
      Text(TimestampDiffUnit(f.unit));
    } else {
      Text(text->close);
    }
    --depth_;
  }

  // [a, b) and [c, d) of the output change places, the text between them
  // staying between them.
  void SwapArguments(int32_t a, int32_t b, int32_t c, int32_t d) {
    const auto w = static_cast<size_t>(width_);
    std::string first(reinterpret_cast<const char*>(At(a)), (b - a) * w);
    std::string between(reinterpret_cast<const char*>(At(b)), (c - b) * w);
    std::string second(reinterpret_cast<const char*>(At(c)), (d - c) * w);
    const std::string swapped = second + between + first;
    std::memcpy(At(a), swapped.data(), swapped.size());
  }

  // LOCATE's second comma: a start position follows. Before the first
  // argument goes what makes the position count in the whole text, before
  // the second "SUBSTRING(".
  void LocateStart(Frame& f) {
    // The start is written twice: a parameter marker in it would take two
    // values. The close, which sees the start whole, refuses one.
    Insert(ArgumentStart(f), "SUBSTRING(");
    Insert(f.output_start, "COALESCE(NULLIF(");
    Text("FROM");
  }

  // Whether output [from, to) holds a "?" outside literals, delimited
  // names and comments.
  bool HoldsMarker(int32_t from, int32_t to) {
    int32_t quote = 0;
    for (int32_t p = from; p < to; ++p) {
      const int32_t c = OutChar(p);
      if (quote == '\n') {
        if (c == '\n') quote = 0;
      } else if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '\'' || c == '"') {
        quote = c;
      } else if (c == '-' && p + 1 < to && OutChar(p + 1) == '-') {
        quote = '\n';
      } else if (c == '?') {
        return true;
      }
    }
    return false;
  }

  void Insert(int32_t at, const char* text) {
    const auto n = static_cast<int32_t>(std::strlen(text));
    Room(n);
    std::memmove(At(at + n), At(at), size_t(length_ - at) * width_);
    for (int32_t i = 0; i < n; ++i) {
      uint8_t* u = At(at + i);
      if (width_ == 1) {
        u[0] = static_cast<uint8_t>(text[i]);
      } else {
        u[0] = 0;
        u[1] = 0;
        u[2] = static_cast<uint8_t>(text[i]);
      }
    }
    length_ += n;
  }

  int32_t DatabaseName() {
    const auto provider = EscapeTranslatorCallbacks().database_name;
    if (provider == nullptr) throw Failure{ESC_NO_DATABASE};
    const int32_t at = Text("CAST('");
    uint8_t name[kSqlMaxNameBytes * 3];
    int32_t position = 0;
    int32_t status = 0;
    int32_t full = 0;
    provider(&status, name, &position, kSqlMaxNameBytes * width_, &full, width_);
    if (status != 0) throw Failure{status};
    const int32_t n = position / width_;
    Room(n);
    std::memcpy(At(length_), name, size_t(n) * width_);
    length_ += n;
    state_ = 1;
    static const std::string kAsName = "'AS VARCHAR(" + std::to_string(kSqlMaxNameBytes) + "))";
    Text(kAsName.c_str());
    return at;
  }

  // Compares an identifier's text (a delimited one without its quotes) with
  // `name`.
  bool NameIs(const Token& t, const char* name) const {
    std::string text;
    int32_t from = t.start;
    int32_t n = t.length;
    if (t.code == kQIdentifier) {
      ++from;
      n -= 2;
    }
    for (int32_t i = 0; i < n && i < kVendorNameMost; ++i) {
      const int32_t c = Char(from + i);
      text.push_back(c < 256 ? static_cast<char>(c) : '\xbf');
      if (t.code == kQIdentifier && c == '"') ++i;
    }
    return text == name;
  }

  void Guid(const Token& t) {
    // The literal's own kind: its prefix (N) and its quotes stay.
    int32_t quote = t.start;
    while (Char(quote) != '\'') ++quote;
    const int32_t inner = t.start + t.length - 1 - (quote + 1);
    char text[kGuidTextMost];
    const int32_t n = inner < kGuidTextMost ? inner : kGuidTextMost;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t c = Char(quote + 1 + i);
      if (c > 255) throw Failure{ERR_ESCAPE_SYNTAX};
      text[i] = static_cast<char>(c);
    }
    char guid[32];
    const int32_t m = EscGuidText(guid, text, n);
    if (m < 0) throw Failure{m};
    std::string piece;
    for (int32_t p = t.start; p < quote; ++p) piece.push_back(static_cast<char>(Char(p)));
    piece += '\'';
    piece.append(guid, static_cast<size_t>(m));
    piece += '\'';
    Text(piece.c_str());
  }

  uint8_t* out_;
  int32_t room_;
  int32_t length_ = 0;
  int32_t state_ = 1;
  const uint8_t* in_;
  int32_t in_length_;
  int32_t width_;
  std::vector<Token> pending_;
  Frame frames_[kEscMaxFrames] = {};
  int32_t depth_ = 0;
};

// The long form of a clause, "--(*vendor(Microsoft),product(ODBC) ...*)--",
// is the clause in braces written so that a product that knows no escape
// clauses reads a comment. Its text lies in a comment token of the lexer:
// the clause's head and its end are written over with "{" and "}" and
// blanks (the characters keep their places), and the text is scanned
// again. A long form of another vendor or product, or one whose end is
// not on its line, stays the comment it is.
class LongForms {
 public:
  LongForms(std::vector<uint8_t>* text, int32_t length, int32_t width)
      : text_(*text), length_(length), width_(width) {}

  // Opens the first long form the text holds; whether there was one.
  bool OpenFirst(CompileArena* arena) {
    GlxScanner* scanner = GlxCreate(arena, &kEscapeLexer);
    if (width_ == 3) GlxSetWide(scanner);
    GlxSetInput(scanner, text_.data());
    GlxSetLength(scanner, length_);
    for (int32_t code = GlxNext(scanner); code != kEnd; code = GlxNext(scanner)) {
      if (code != kComment) continue;
      const int32_t start = GlxTokStart(scanner), end = start + GlxTokLen(scanner);
      const int32_t close = Closing(start, end);
      if (close < 0) continue;
      Put(start, '{');
      for (int32_t i = 1; i < 4; ++i) Put(start + i, ' ');
      for (int32_t i = 0; i < 3; ++i) Put(close + i, ' ');
      Put(close + 3, '}');
      return true;
    }
    return false;
  }

 private:
  int32_t Char(int32_t p) const {
    if (width_ == 1) return text_[p];
    const uint8_t* c = text_.data() + int64_t{p} * 3;
    return (c[0] << 16) | (c[1] << 8) | c[2];
  }
  void Put(int32_t p, char c) {
    uint8_t* u = text_.data() + int64_t{p} * width_;
    if (width_ == 3) {
      u[0] = u[1] = 0;
      u += 2;
    }
    *u = static_cast<uint8_t>(c);
  }
  bool Is(int32_t p, int32_t end, const char* word) const {
    for (; *word != 0; ++word, ++p)
      if (p >= end || std::toupper(Char(p) < 128 ? Char(p) : 0) != *word) return false;
    return true;
  }
  void Blanks(int32_t* p, int32_t end) const {
    while (*p < end && (Char(*p) == ' ' || Char(*p) == '\t')) ++*p;
  }
  // `word` "(" name ")" from *p: the name (a delimited one without its
  // quotes), or nothing.
  bool Named(int32_t* p, int32_t end, const char* word, std::string* name) const {
    Blanks(p, end);
    if (!Is(*p, end, word)) return false;
    *p += static_cast<int32_t>(std::strlen(word));
    Blanks(p, end);
    if (*p >= end || Char(*p) != '(') return false;
    for (++*p; *p < end && Char(*p) != ')'; ++*p)
      if (Char(*p) != '"') name->push_back(Char(*p) < 256 ? static_cast<char>(Char(*p)) : '?');
    if (*p >= end) return false;
    ++*p;
    return true;
  }
  // Where the "*)--" of the long form the comment [start, end) opens
  // begins; -1 when the comment opens none of Microsoft's ODBC.
  int32_t Closing(int32_t start, int32_t end) const {
    if (!Is(start, end, "--(*")) return -1;
    int32_t p = start + 4;
    std::string vendor, product;
    if (!Named(&p, end, "VENDOR", &vendor)) return -1;
    Blanks(&p, end);
    if (p >= end || Char(p) != ',') return -1;
    ++p;
    if (!Named(&p, end, "PRODUCT", &product)) return -1;
    if ((vendor != "Microsoft" && vendor != "MICROSOFT") || product != "ODBC") return -1;
    for (; p + 4 <= end; ++p)
      if (Is(p, end, "*)--")) return p;
    return -1;
  }

  std::vector<uint8_t>& text_;
  int32_t length_;
  int32_t width_;
};

// Whether the text holds "--(*" anywhere (the long forms' opening).
bool MayHoldLongForm(const uint8_t* in, int32_t length, int32_t width) {
  const auto at = [&](int32_t p) {
    const uint8_t* c = in + int64_t{p} * width;
    return width == 1 ? c[0] : (c[0] << 16) | (c[1] << 8) | c[2];
  };
  for (int32_t p = 0; p + 4 <= length; ++p)
    if (at(p) == '-' && at(p + 1) == '-' && at(p + 2) == '(' && at(p + 3) == '*') return true;
  return false;
}

int32_t HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace
}  // namespace esc

int32_t EscGuidText(char* output, const char* input, int32_t length) {
  constexpr int32_t kDigits = 32;
  char digits[kDigits];
  int32_t n = 0;
  const int32_t most = length < 100 ? length : 100;
  for (int32_t i = 0; i < most; ++i) {
    if (input[i] == '-') continue;
    if (esc::HexValue(input[i]) < 0 || n == kDigits) return ERR_ESCAPE_SYNTAX;
    digits[n++] = input[i];
  }
  if (n != kDigits) return ERR_ESCAPE_SYNTAX;
  // Byte pairs of the first group of eight, then of the two groups of four,
  // in reversed order; the rest as it stands.
  struct Group {
    int32_t from, pairs;
  };
  constexpr Group kGroups[] = {{0, 4}, {8, 2}, {12, 2}};
  int32_t w = 0;
  for (const Group& g : kGroups) {
    for (int32_t k = g.pairs - 1; k >= 0; --k) {
      output[w++] = digits[g.from + 2 * k];
      output[w++] = digits[g.from + 2 * k + 1];
    }
  }
  for (int32_t i = 16; i < kDigits; ++i) output[w++] = digits[i];
  return w;
}

void EscTranslate(int32_t* status, uint8_t* output, int32_t output_offset, int32_t capacity,
                  int32_t* length, const uint8_t* input, int32_t input_offset, int32_t input_length,
                  int32_t flags, int32_t* base) {
  const int32_t width = (flags & ESC_FLAG_WIDE) != 0 ? 3 : 1;
  *length = 0;
  if (output_offset < 0 || capacity < 0 || input_offset < 0 || input_length < 0) {
    *status = ERR_ESCAPE_SYNTAX;
    return;
  }
  const uint8_t* in = input + int64_t{input_offset} * width;
  esc::ArenaHold hold(base);
  std::vector<uint8_t> opened;
  *status = 0;
  try {
    if (esc::MayHoldLongForm(in, input_length, width)) {
      opened.assign(in, in + int64_t{input_length} * width);
      esc::LongForms forms(&opened, input_length, width);
      while (forms.OpenFirst(&hold.arena)) {
      }
      in = opened.data();
    }
  } catch (const ArenaExit&) {
    *status = ERR_SQLPOOL_EXHAUSTED;
    return;
  }
  esc::Translator t(output + int64_t{output_offset} * width, capacity, in, input_length, width);
  try {
    t.Run(&hold.arena);
  } catch (const esc::Failure& f) {
    *status = f.status;
  } catch (const ArenaExit&) {
    *status = ERR_SQLPOOL_EXHAUSTED;
  }
  *length = t.length();
}

int32_t EscTranslateService(int32_t* base, int32_t*, uint8_t* text, int32_t start, int32_t capacity,
                            int32_t* length, const uint8_t* work, int32_t count, int32_t highest) {
  const int32_t width = (highest & ESC_FLAG_WIDE) != 0 ? 3 : 1;
  const int32_t offset = start / width;
  int32_t status = 0;
  EscTranslate(&status, text, offset, capacity - offset, length, work, 0, count, highest, base);
  return status;
}
