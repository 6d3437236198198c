// The grammar actions' shared services: value entries, user errors, the NOT
// stack with operator mirroring, the LIKE key range, literal joining, numeric
// conversion, length suffixes, signed literal texts and function-name nodes.
#include "sql/front/parse/sql_action_helpers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/error_numbers.h"
#include "sql/front/compile_diag.h"
#include "sql/front/parse/stmt_tree.h"

const char* EntryText(SqlCompileCtx* ctx, const int32_t* entry) {
  // Indexes count from the arena's first chunk; a later chunk of the kernel
  // word storage may lie below it, so an index is negative as often as not.
  // Only 0 means no text.
  if (entry[VW_TEXT] == 0 || entry[VW_TEXT_LENGTH] <= 0) return "";
  // The stored index is one more than the word offset from the first chunk, so subtracting 1 gives
  // the word where the text starts.
  return reinterpret_cast<const char*>(ctx->arena.chunks + (entry[VW_TEXT] - 1));
}

int32_t ArenaTextCopy(SqlCompileCtx* ctx, const char* text, int32_t n) {
  if (n <= 0) return 0;
  auto* copy = static_cast<char*>(ArenaAlloc(&ctx->arena, nullptr, n + 1));
  std::memcpy(copy, text, static_cast<size_t>(n));
  copy[n] = 0;
  // Returns the word offset plus 1, so that 0 keeps meaning no text for EntryText; an empty text
  // gives 0 without allocating. The copy ends in a zero byte.
  return static_cast<int32_t>(reinterpret_cast<int32_t*>(copy) - ctx->arena.chunks) + 1;
}

void ActionError(SqlCompileCtx* ctx, const int32_t* entry, int32_t code, const char* item) {
  char text[kParamTextBytes];
  BuildParamText(text, item);
  qcerrec(ctx, entry, "QSA", code, kSevSqlError, text);
}

void ActionErrorItem(SqlCompileCtx* ctx, const int32_t* entry, int32_t code, char letter,
                     const std::string& item) {
  // The item is cut to kParamTextBytes - 3 characters, leaving room for the letter, the tab and
  // the closing zero.
  std::string text = std::string(1, letter) + '\t' + item.substr(0, kParamTextBytes - 3);
  qcerrec(ctx, entry, "QSA", code, kSevSqlError, text.c_str());
}

// ---- NOT stack ---------------------------------------------------------------

void qfnpsh(SqlCompileCtx* ctx, int32_t flag) {
  SqlActionState* s = ActionState(ctx);
  // The stack takes at most kNotStackDepth - 1 flags; a negative depth is also treated as internal
  // corruption.
  if (s->not_depth < 0 || s->not_depth + 1 >= kNotStackDepth)
    qcinterr(ctx, "QSA: qfnpsh", ERR_INTERNAL_ERROR_QFNPSH);
  s->not_stack[s->not_depth++] = flag;
}

int32_t qfnpop(SqlCompileCtx* ctx) {
  SqlActionState* s = ActionState(ctx);
  if (s->not_depth < 1 || s->not_depth > kNotStackDepth)
    qcinterr(ctx, "QSA: qfnpop", ERR_INTERNAL_ERROR_QFNPOP);
  return s->not_stack[--s->not_depth];
}

int32_t qfntop(SqlCompileCtx* ctx) {
  SqlActionState* s = ActionState(ctx);
  if (s->not_depth < 1 || s->not_depth > kNotStackDepth)
    qcinterr(ctx, "QSA: qfntop", ERR_INTERNAL_ERROR_QFNPOP);
  return s->not_stack[s->not_depth - 1];
}

// Under a nonzero top flag the operator is mirrored so the NOT can be dropped: AND and OR swap, =
// and <> swap, < becomes >= and > becomes <=. For example, NOT (a < b) becomes a >= b. Any other
// operator is an internal error.
int32_t qfnope(SqlCompileCtx* ctx, int32_t op) {
  if (qfntop(ctx) == 0) return op;
  switch (op) {
    case kExprAnd:
      return kExprOr;
    case kExprOr:
      return kExprAnd;
    case kExprEq:
      return kExprNe;
    case kExprNe:
      return kExprEq;
    case kExprLt:
      return kExprGe;
    case kExprGe:
      return kExprLt;
    case kExprGt:
      return kExprLe;
    case kExprLe:
      return kExprGt;
    default:
      qcinterr(ctx, "QSA: qfnope", ERR_INTERNAL_ERROR_QFNOPE);
  }
}

int32_t qfnqnt(SqlCompileCtx* ctx, int32_t quantifier) {
  if (qfntop(ctx) == 0) return quantifier;
  // Quantifiers mirror the same way, so NOT (x = ALL ...) becomes x <> ANY ....
  if (quantifier == kExprAll) return kExprAny;
  if (quantifier == kExprAny) return kExprAll;
  qcinterr(ctx, "QSA: qfnqnt", ERR_INTERNAL_ERROR_QFNOPE);
}

int32_t EffectiveNot(SqlCompileCtx* ctx, int32_t written) {
  int32_t own = written != 0 ? 1 : 0;
  // A written NOT inside an enclosing NOT cancels it: top 1 with written 1 gives 0, and top 1 with
  // written 0 gives 1.
  return qfntop(ctx) != 0 ? 1 - own : own;
}

// ---- Literals ------------------------------------------------------------------

const char* LiteralBytes(SqlCompileCtx* ctx, int32_t node, int32_t* length) {
  *length = 0;
  if (node == 0) return "";
  int32_t record = WsWord(ctx, node, EXN_OPERAND1);
  if (record == 0) return "";
  int32_t n = WsWord(ctx, record, 0);
  *length = n < 0 ? 0 : n;
  // The literal's record starts with a 4-byte length word, so its bytes begin 4 bytes in. A
  // negative length is reported as 0.
  return qqwsadr(ctx, record) + 4;
}

namespace {

bool IsCharacterLiteral(SqlCompileCtx* ctx, int32_t node) {
  return node != 0 && WsWord(ctx, node, EXN_KIND) == kExprLiteral &&
         WsWord(ctx, node, EXN_LITERAL_TYPE) == 4;
}

enum LikeState { kLiteral, kEscaped, kAfterPercent, kAfterUnderscore };

}  // namespace

int32_t LikeKeyRecord(SqlCompileCtx* ctx, const std::string& prefix, char pad) {
  int32_t n = kSqlMaxCharacterBytes;
  size_t kept = std::min<size_t>(prefix.size(), static_cast<size_t>(n));
  // n + 5 bytes: the 4-byte length, n bytes of key and a closing zero. The prefix is cut to n
  // bytes and the rest is filled with `pad`; for example, "AB" gives "AB" followed by n - 2 pad
  // bytes.
  int32_t r = qqwsal(ctx, n + 5);
  char* p = qqwsadr(ctx, r);
  std::memcpy(p, &n, 4);
  std::memcpy(p + 4, prefix.data(), kept);
  std::memset(p + 4 + kept, pad, static_cast<size_t>(n) - kept);
  p[4 + n] = 0;
  return r;
}

// Succeeds only for a literal pattern that is a fixed prefix followed by nothing but %. 'AB%' and
// 'AB%%' give prefix AB, while 'AB', 'A%B' and 'A_%' fail. `characters` counts the pattern bytes
// read before the walk ends or returns early.
bool LikeKeyRange(SqlCompileCtx* ctx, int32_t pattern, int32_t escape, LikeKeys* keys,
                  int32_t* characters) {
  keys->prefix.clear();
  *characters = 0;
  if (!IsCharacterLiteral(ctx, pattern)) return false;
  int32_t escape_char = -1;
  if (escape != 0) {
    // An escape that is no literal (a host variable, an expression) is
    // known only when the statement runs.
    if (!IsCharacterLiteral(ctx, escape)) return false;
    int32_t n = 0;
    const char* e = LiteralBytes(ctx, escape, &n);
    // The escape must be exactly one byte long; any other length gives no range.
    if (n != 1) return false;
    escape_char = static_cast<unsigned char>(e[0]);
  }
  int32_t n = 0;
  const char* p = LiteralBytes(ctx, pattern, &n);
  LikeState state = kLiteral;
  bool exact = true;
  std::string prefix;
  for (int32_t i = 0; i < n; ++i) {
    int32_t c = static_cast<unsigned char>(p[i]);
    ++*characters;
    switch (state) {
      case kLiteral:
        if (c == escape_char) {
          state = kEscaped;
        } else if (c == '%') {
          state = kAfterPercent;
        } else if (c == '_') {
          exact = false;
          state = kAfterUnderscore;
        } else {
          prefix += static_cast<char>(c);
        }
        break;
      case kEscaped:
        // After the escape only the escape itself, _ or % may follow, and it joins the prefix as
        // an ordinary character.
        if (c != escape_char && c != '_' && c != '%') return false;
        prefix += static_cast<char>(c);
        state = kLiteral;
        break;
      case kAfterPercent:
        // Any character other than % after a % means the pattern goes on past the prefix, so exact
        // is cleared.
        if (c != '%') exact = false;
        if (c == escape_char) state = kEscaped;
        break;
      case kAfterUnderscore:
        if (c == escape_char) {
          exact = false;
          state = kEscaped;
        }
        break;
    }
  }
  // A pattern that ends on a lone escape gives no range.
  if (state == kEscaped) return false;
  if (state != kAfterPercent || !exact) return false;
  if (!prefix.empty() && prefix.back() == ' ') return false;
  // The prefix cannot pass 15000 bytes: the pattern literal is cut there.
  prefix.resize(std::min<size_t>(prefix.size(), kSqlMaxCharacterBytes));
  keys->prefix = std::move(prefix);
  return true;
}

void JoinLiteralTexts(SqlCompileCtx* ctx, int32_t* left, const int32_t* right) {
  int32_t ln = std::max(left[VW_TEXT_LENGTH], 0);
  int32_t rn = std::max(right[VW_TEXT_LENGTH], 0);
  // The sum is taken in 64 bits so it cannot overflow. Past the limit the error is reported and
  // the right side is cut so the joined length is exactly kSqlMaxCharacterBytes; for example,
  // 14000 plus 2000 keeps 1000 of the right side.
  if (static_cast<int64_t>(ln) + rn > kSqlMaxCharacterBytes) {
    ActionError(ctx, right, ERR_JOINED_LITERAL_TOO_LONG);
    rn = kSqlMaxCharacterBytes - std::min(ln, kSqlMaxCharacterBytes);
    ln = std::min(ln, kSqlMaxCharacterBytes);
  }
  std::string joined(EntryText(ctx, left), static_cast<size_t>(ln));
  joined.append(EntryText(ctx, right), static_cast<size_t>(rn));
  left[VW_TEXT_LENGTH] = static_cast<int32_t>(joined.size());
  // The joined text is a fresh arena copy; the left entry is repointed to it.
  left[VW_TEXT] = ArenaTextCopy(ctx, joined.data(), left[VW_TEXT_LENGTH]);
}

int32_t NumericValue(SqlCompileCtx* ctx, const int32_t* entry, const char* text, int32_t n) {
  // The whole text, however long: leading zeros do not make a value too
  // large.
  std::string buffer(text, static_cast<size_t>(std::max(n, 0)));
  bool ok = n > 0;
  double v = 0;
  if (ok) {
    char* end = nullptr;
    v = std::strtod(buffer.c_str(), &end);
    // strtod must consume all n characters, so a trailing letter or a second point fails, and the
    // value must fit in int32_t.
    ok = end == buffer.c_str() + n && v >= -2147483648.0 && v <= 2147483647.0;
  }
  if (!ok) {
    ActionError(ctx, entry, ERR_LITERAL_RANGE);
    return 0;
  }
  // Rounds half away from zero: 2.5 gives 3 and -2.5 gives -3.
  return static_cast<int32_t>(v < 0 ? v - 0.5 : v + 0.5);
}

int32_t LengthWithSuffix(int64_t* result, const char* text, int32_t suffix) {
  static const int64_t kFactor[] = {1, 1024, 1048576, 1073741824};
  // Returns -1 for a suffix outside 0 .. 3, and 1 for an empty text, a non-digit or overflow; only
  // a 0 return sets *result.
  if (suffix < 0 || suffix > 3) return -1;
  int64_t v = 0;
  int32_t n = static_cast<int32_t>(std::strlen(text));
  if (n == 0) return 1;
  for (int32_t i = 0; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9') return 1;
    if (v > (INT64_MAX - 9) / 10) return 1;
    v = v * 10 + (text[i] - '0');
  }
  // The suffix scales by a power of 1024: "4" with suffix 2 gives 4 * 1048576 = 4194304.
  if (v > INT64_MAX / kFactor[suffix]) return 1;
  *result = v * kFactor[suffix];
  return 0;
}

int32_t SignedLiteralRecord(SqlCompileCtx* ctx, const char* text, int32_t n) {
  SqlActionState* s = ActionState(ctx);
  std::string t;
  if (s->pending_sign == '+' || s->pending_sign == '-') t += static_cast<char>(s->pending_sign);
  // The pending sign applies to this literal only and is cleared, so the next literal starts
  // unsigned.
  s->pending_sign = 0;
  t.append(text, static_cast<size_t>(std::max(n, 0)));
  return TreeCountedCopy(ctx, t.data(), static_cast<int32_t>(t.size()));
}

int32_t FunctionNameNode(SqlCompileCtx* ctx, const int32_t* position, const char* name) {
  int32_t text = TreeTextCopy(ctx, name, static_cast<int32_t>(std::strlen(name)));
  return QualifiedNameNode(ctx, position, NamePart(ctx, position, text, 0), 0);
}

bool LiteralKindTest(SqlCompileCtx* ctx, int32_t node) {
  // True when there is no node, or for any node that is not a routine call.
  return node == 0 || WsWord(ctx, node, EXN_KIND) != kExprRoutineCall;
}
