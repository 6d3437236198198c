// qmcpcl, the phases of one compile attempt in order (parse, semantic
// analysis, statement cache, optimizer, program builder), each under a guard
// that turns the phase jump into severity 5; and the cache key, host-variable
// and text services around them.
#include <cstdint>
#include <cstring>

#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "sql/front/compile_context.h"
#include "sql/front/compile_diag.h"
#include "sql/front/compile_driver.h"
#include "sql/front/compile_services.h"
#include "sql/front/sql_types.h"

namespace {

bool CompilePhasesInRange(int32_t kind, int32_t low, int32_t high) {
  return kind >= low && kind <= high;
}

int32_t KindCode(int32_t kind) {
  switch (kind) {
    case 1:
      return 82;
    case 2:
      return 87;
    case 57:
      return 83;
    case 58:
      return 88;
    default:
      return 0;  // kinds 3 to 10: fixed bytes, so equal statements match
  }
}

// Runs one phase; false when it left by the jump.
template <typename F>
bool Guarded(SqlCompileCtx* ctx, F phase) {
  ctx->trav.depth = 0;  // every step starts from an empty traversal stack
  try {
    phase();
  } catch (const CompileJump&) {
    return false;
  }
  return true;
}

// Appends one item of text (no item of a number begins with a letter)
// and a 0 byte.
bool AppendKeyText(SqlCompileCtx* ctx, const char* text) {
  const int32_t n = static_cast<int32_t>(std::strlen(text)) + 1;
  if (ctx->cache_key_length + n > kCacheKeyBytes) return false;
  std::memcpy(ctx->cache_key + ctx->cache_key_length, text, static_cast<size_t>(n));
  ctx->cache_key_length += n;
  ++ctx->cache_key_items;
  return true;
}

// Appends one item: the value as qqcois writes it, leading blanks removed,
// and a 0 byte.
bool AppendItem(SqlCompileCtx* ctx, int32_t value) {
  // The 11-character integer text refuses the lowest value, whose
  // magnitude has no 32-bit form; a large object's maximum of 2^31 bytes
  // has it as its low word, so it is keyed by its own text.
  if (value == INT32_MIN) return AppendKeyText(ctx, "-2147483648");
  char text[12];
  qqcois(ctx, text, value);
  const char* p = text;
  while (*p == ' ') ++p;
  return AppendKeyText(ctx, p);
}

// Step 3: the statement cache. Returns false when the attempt stops here.
bool LookUpCache(SqlCompileCtx* ctx, int32_t* severity, int32_t* shared_program,
                 int32_t* cache_second) {
  if (ctx->cache_key_length + 2 > kCacheKeyBytes) return true;
  int16_t code = static_cast<int16_t>(KindCode(ctx->statement_kind));
  std::memcpy(ctx->cache_key + ctx->cache_key_length, &code, 2);
  ctx->cache_key_length += 2;
  // A key that does not fit cannot be compared: the statement is compiled
  // without the cache, as compile mode 6 does.
  if (!qmcachekey(ctx)) return true;
  int32_t rc = sqlsvc::DSCursorCreate(ctx->session, shared_program, cache_second, ctx->cache_key,
                                      ctx->cache_key_length, ctx->text, 3 * ctx->text_length);
  if (rc == 0) {
    ctx->result_marker = kMarkerCachedProgram;
    return false;
  }
  if (rc < 0) {
    qcerrec(ctx, ctx->position, "QMN", rc, kSevInternal, "");
    *severity = kSevInternal;
    return false;
  }
  return true;
}

}  // namespace

int32_t qmcpcl(SqlCompileCtx* ctx, int32_t* shared_program, int32_t* cache_second, int32_t* root,
               int32_t* builder_block, int32_t workspace_size) {
  if (!Guarded(ctx, [&] {
        sqlsvc::Parse(ctx);
        *root = ctx->parse_root;
        WsBlock(ctx, qqwscur(ctx))[WSB_ROOT] = *root;
      })) {
    return kSevInternal;
  }
  int32_t severity = ctx->highest_severity;
  if (KindStopsAfterParse(ctx->statement_kind) || ctx->statement_kind == 103 ||
      ctx->statement_kind == 104 || severity > 2 || ctx->workspace_size != workspace_size ||
      ctx->result_marker == kMarkerStopAfterParse) {
    return severity;
  }
  ctx->semantic_phase = 1;
  bool analysed = Guarded(ctx, [&] { sqlsvc::Semantic(ctx, *root); });
  ctx->semantic_phase = 0;
  if (!analysed) return kSevInternal;
  severity = ctx->highest_severity;
  int32_t kind = ctx->statement_kind;
  if (severity > 2 || ctx->workspace_size != workspace_size ||
      ctx->result_marker == kMarkerStopAfterSemantics ||
      ctx->compile_mode == kModeStopAfterSemantics ||
      ctx->compile_mode == kModeStopAfterSemantics8 || kind < 1 || kind > 58) {
    return severity;
  }
  if (!KindIsCached(kind)) return severity;
  if (ctx->compile_mode != kModeNoCache) {
    bool go_on = true;
    if (!Guarded(ctx, [&] { go_on = LookUpCache(ctx, &severity, shared_program, cache_second); })) {
      return kSevInternal;
    }
    if (!go_on) return severity;
  }
  if (!Guarded(ctx, [&] { sqlsvc::Optimize(ctx, *root); })) return kSevInternal;
  severity = ctx->highest_severity;
  if (severity > 2 || ctx->workspace_size != workspace_size) return severity;
  if (!Guarded(ctx, [&] { *builder_block = sqlsvc::Build(ctx, *root); })) return kSevInternal;
  return ctx->highest_severity;
}

int32_t qqrhva(SqlCompileCtx* ctx, int32_t* description, int32_t n) {
  const int32_t* entry = ctx->host_variables;
  if (entry == nullptr || n < 1) return 0;
  for (int32_t i = 1; entry[0] >= 1; ++i, entry += 3) {
    if (i < n) continue;
    int32_t code = HostKindTypeCode(entry[0]);
    if (code == 0) qcinterr(ctx, "QMN: qqrhva", ERR_INTERNAL_ERROR_QQRHVA);
    description[0] = code;
    description[1] = entry[1];
    // A NUMERIC or INT entry without a scale (-1) is read as DECIMAL(p) or
    // INT(p) written in SQL is: no digits after the point.
    description[2] = ReadScale(code, entry[2]);
    description[3] = 0;
    return 1;
  }
  return 0;
}

int32_t HostListRefusal(const int32_t* list) {
  // The limits a type written in SQL keeps (a character length of 1 to
  // 15000, a precision of 1 to 45, a scale within the precision): past
  // them the program builder lays out storage of no size or of a negative
  // one, and the row sent back no longer matches its description.
  for (const int32_t* entry = list; entry != nullptr && entry[0] >= 1; entry += 3) {
    const int32_t length = entry[1], second = entry[2];
    bool described = false;
    switch (HostKindTypeCode(entry[0])) {
      case kSqlTypeChar:
      case kSqlTypeVarchar:
        described = length >= 1 && length <= kSqlMaxCharacterBytes;
        break;
      case kSqlTypeDecimal:
        // A scale within the precision, or -1 as DECIMAL(p) written without
        // one leaves it (read as 0).
        described =
            length >= 1 && length <= kSqlMaxDecimalDigits && second >= -1 && second <= length;
        break;
      case kSqlTypeInt:
      case kSqlTypeFloat:
        // No digits after the point: the scale word is 0, or -1 as a
        // spelled type leaves it.
        described = length >= 1 && length <= kSqlMaxDecimalDigits && (second == 0 || second == -1);
        break;
      case kSqlTypeBlob:
      case kSqlTypeClob:
        // The 64-bit maximum, its high word second: positive.
        described = second >= 0 && (second > 0 || length != 0);
        break;
      default:
        break;  // a kind without a type
    }
    if (!described) return ERR_INVALID_DATA_TYPE;
  }
  return 0;
}

bool qmcachekey(SqlCompileCtx* ctx) {
  int32_t description[4];
  for (int32_t n = 1; qqrhva(ctx, description, n) == 1; ++n) {
    for (int32_t i = 0; i < 3; ++i) {
      if (!AppendItem(ctx, description[i])) return false;
    }
  }
  // A routine's statement (mode 9) shares its program only with the same
  // statement of a routine, and under the same names: a transition table's
  // name stands for the trigger's own table, so one text read in triggers
  // of two tables makes two programs.
  if (ctx->compile_mode == 9) {
    if (!AppendKeyText(ctx, "R")) return false;
    for (int32_t i = 0; i < 4 && ctx->caller_names_set != 0; ++i) {
      if (!AppendKeyText(ctx, "N") || !AppendKeyText(ctx, ctx->caller_names[i])) return false;
    }
  }
  return true;
}

void qmcacheobject(SqlCompileCtx* ctx, char kind, int32_t id) {
  const char letter[2] = {kind, 0};
  if (!AppendKeyText(ctx, letter) || !AppendItem(ctx, id)) ctx->cache_key_length = kCacheKeyBytes;
}

void qmgettxt(SqlCompileCtx* ctx, const uint8_t** text, int32_t* length) {
  *text = ctx->text;
  *length = ctx->text_length;
}

int32_t qmisdefk(int32_t kind) {
  bool definition = kind == 11 || CompilePhasesInRange(kind, 17, 41) ||
                    CompilePhasesInRange(kind, 44, 46) || CompilePhasesInRange(kind, 49, 51) ||
                    kind == 56 || CompilePhasesInRange(kind, 60, 72) || kind == 75 || kind == 76 ||
                    CompilePhasesInRange(kind, 94, 99) || CompilePhasesInRange(kind, 107, 110) ||
                    CompilePhasesInRange(kind, 112, 114);
  return definition ? 1 : 0;
}

bool KindStopsAfterParse(int32_t kind) {
  return kind == 47 || kind == 48 || CompilePhasesInRange(kind, 52, 55) ||
         CompilePhasesInRange(kind, 78, 83) || CompilePhasesInRange(kind, 86, 91);
}

bool KindIsCached(int32_t kind) {
  return CompilePhasesInRange(kind, 1, 10) || kind == 57 || kind == 58;
}
