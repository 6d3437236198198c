// The statement's storage while its program is built: a buffer from the
// compile arena that grows by 32 KiB steps beyond the bytes in use, the
// constant area at its start (after the 48 bytes of machine state) and
// everything else reserved upwards. Offsets stay valid across a growth;
// addresses from qbstoptr do not.
#include <algorithm>
#include <cstring>

#include "platform/error_numbers.h"
#include "platform/packed_decimal.h"
#include "sql/back/program_builder.h"
#include "sql/back/program_format.h"
#include "sql/front/compile_diag.h"
#include "sql/front/sql_types.h"

namespace {

constexpr int32_t kGrowthBytes = 32768;
bool g_force_growth = false;

// Makes room for storage used + n bytes and zeroes the new ones. Bytes that
// were never reserved are cleared only when they are first handed out, so a
// statement pays for the storage it uses, not for the buffer's size.
int32_t Reserve(SqlCompileCtx* ctx, int64_t from, int32_t n, const char* routine) {
  QbeWorkArea* w = Qbe(ctx);
  int64_t end = from + n;
  if (n < 0 || end > INT32_MAX - kGrowthBytes) qcinterr(ctx, routine, ERR_BUILDER_CONSTANT_AREA);
  if (end > w->capacity || (g_force_growth && n > 0)) {
    int32_t capacity = static_cast<int32_t>(end) + kGrowthBytes;
    if (g_force_growth && w->storage != nullptr) {
      // A new buffer at every reservation, the old one filled with a
      // pattern before it goes: an address kept across a growth reads the
      // pattern and writes where nothing is copied from.
      auto* grown = static_cast<uint8_t*>(ArenaAlloc(&ctx->arena, nullptr, capacity));
      std::memcpy(grown, w->storage, static_cast<size_t>(w->cleared));
      std::memset(w->storage, 0xDB, static_cast<size_t>(w->capacity));
      ArenaFree(&ctx->arena, w->storage);
      w->storage = grown;
    } else {
      w->storage = static_cast<uint8_t*>(ArenaAlloc(&ctx->arena, w->storage, capacity));
    }
    w->capacity = capacity;
  }
  if (end > w->cleared) {
    std::memset(w->storage + w->cleared, 0, static_cast<size_t>(end - w->cleared));
    w->cleared = static_cast<int32_t>(end);
  }
  w->used = static_cast<int32_t>(end);
  return static_cast<int32_t>(from);
}

}  // namespace

void QbeForceStorageGrowth(bool on) {
  g_force_growth = on;
}

void qbstoreset(SqlCompileCtx* ctx, int32_t constant_bytes) {
  QbeWorkArea* w = Qbe(ctx);
  w->used = 0;
  w->cleared = 0;
  w->constant_used = kConstantAreaStart;
  int64_t limit = (int64_t{std::max(constant_bytes, 0)} + kConstantAreaStart + 3) / 4 * 4;
  if (limit > INT32_MAX / 2) qcinterr(ctx, "QBE: qbcsal", ERR_BUILDER_CONSTANT_AREA);
  w->constant_limit = static_cast<int32_t>(limit);
  qbstoal4(ctx, w->constant_limit);
}

int32_t qbstoal(SqlCompileCtx* ctx, int32_t n) {
  return Reserve(ctx, Qbe(ctx)->used, n, "QBE: qbstoal");
}

int32_t qbstoal4(SqlCompileCtx* ctx, int32_t n) {
  int64_t from = (int64_t{Qbe(ctx)->used} + 3) / 4 * 4;
  return Reserve(ctx, from, n, "QBE: qbstoal4") / 4;
}

int32_t qbcsal(SqlCompileCtx* ctx, int32_t n) {
  QbeWorkArea* w = Qbe(ctx);
  int64_t next = int64_t{w->constant_used} + n;
  if (next < 0 || next > w->constant_limit) qcinterr(ctx, "QBE: qbcsal", ERR_BUILDER_CONSTANT_AREA);
  int32_t offset = w->constant_used;
  w->constant_used = static_cast<int32_t>(next);
  return offset;
}

int32_t qbintcon(SqlCompileCtx* ctx, int32_t value) {
  if (value < 0) qcinterr(ctx, "QBE: qbintcon", ERR_BUILDER_CONSTANT);
  int32_t digits = qcdigits(value);
  int32_t offset = qbstoal(ctx, digits / 2 + 2);
  QbeWorkArea* w = Qbe(ctx);
  value_descriptor d{offset, digits, 0, 0};
  if (int_to_decimal(ByteSpan(w->storage, static_cast<size_t>(w->used)), d, value) != 0) {
    qcinterr(ctx, "QBE: qbintcon", ERR_BUILDER_CONSTANT);
  }
  return offset;
}

uint8_t* qbstoptr(SqlCompileCtx* ctx, int32_t offset) {
  return Qbe(ctx)->storage + offset;
}
