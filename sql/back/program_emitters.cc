// The program in its workspace block: the section descriptor, the data
// lists and the instructions, allocated in that order so that program words
// are consecutive; the emitters with their merges of null fills and byte
// moves and the shortening of typed moves; numbered labels and the fix-ups
// resolved when the program is finished, behind which the storage image is
// copied.
#include <algorithm>
#include <cstring>

#include "platform/error_numbers.h"
#include "sql/back/program_builder.h"
#include "sql/back/program_format.h"
#include "sql/front/compile_diag.h"

namespace {

// The block the program lives in, made current for one allocation; the
// statement tree's block is current again afterwards.
int32_t ProgramAllocate(SqlCompileCtx* ctx, int32_t bytes) {
  QbeWorkArea* w = Qbe(ctx);
  int32_t current = qqwscur(ctx);
  // The program block is the newest bottom block: while another block is
  // current, its header's used count is bumped in place (the workspace
  // allocator's room test, without two walks of the block chain).
  int32_t* header = WsBlock(ctx, w->program_block);
  if (current != w->program_block && header[WSB_LINK] == 0 && bytes >= 0) {
    int32_t reference = header[WSB_USED];
    int64_t used = (int64_t{reference} + bytes + 3) / 4 * 4;
    if (int64_t{w->program_block} + used - 1 < ctx->ws.top_limit) {
      header[WSB_USED] = static_cast<int32_t>(used);
      return reference;
    }
  }
  if (current != w->program_block) qqwswb(ctx, w->program_block);
  int32_t reference = qqwsal(ctx, (bytes + 3) / 4 * 4);
  if (current != w->program_block) qqwswb(ctx, current);
  return reference;
}

// The used bytes of the program block (its header, or the current-block
// cache when it is current).
int32_t ProgramUsed(SqlCompileCtx* ctx) {
  QbeWorkArea* w = Qbe(ctx);
  if (qqwscur(ctx) == w->program_block) return ctx->ws.used;
  return WsBlock(ctx, w->program_block)[WSB_USED];
}

int32_t* CodeWords(SqlCompileCtx* ctx, int32_t code_index) {
  QbeWorkArea* w = Qbe(ctx);
  return qbprgword(ctx, w->program_start + code_index);
}

int32_t Append(SqlCompileCtx* ctx, int32_t op, const int32_t* operands, int32_t count) {
  QbeWorkArea* w = Qbe(ctx);
  int32_t index = qbprgal(ctx, (count + 1) * 4);
  int32_t* p = qbprgword(ctx, index);
  p[0] = op;
  for (int32_t i = 0; i < count; ++i) p[i + 1] = operands[i];
  int32_t code = index - w->program_start;
  w->last_instruction = code;
  w->code_end = code + count + 1;
  return code;
}

// The last instruction when it has opcode `op` and nothing may stand
// behind it: a label bound at the end of code would be skipped by a fold
// (its jumps would land behind the folded work).
int32_t* Foldable(SqlCompileCtx* ctx, int32_t op) {
  QbeWorkArea* w = Qbe(ctx);
  if (w->last_instruction < 0 || w->label_high >= w->code_end) return nullptr;
  int32_t* last = CodeWords(ctx, w->last_instruction);
  return last[0] == op ? last : nullptr;
}

// Whether a move of `count` bytes from s to d copies no byte it has written.
bool Disjoint(int64_t d, int64_t s, int64_t count) {
  if (s > d) return d + count <= s;
  if (s < d) return s + count <= d;
  return false;
}

}  // namespace

QbeWorkArea* QbeEnsureWorkArea(SqlCompileCtx* ctx) {
  if (ctx->work_area == nullptr || ctx->work_area_bytes < kQbeWorkBytes) {
    ctx->work_area = ArenaAllocAligned(&ctx->arena, kQbeWorkBytes);
    ctx->work_area_bytes = kQbeWorkBytes;
  }
  return Qbe(ctx);
}

void qbprginit(SqlCompileCtx* ctx) {
  QbeWorkArea* w = QbeEnsureWorkArea(ctx);
  w->front_block = qqwscur(ctx);
  w->program_block = qqwsnewblk(ctx);
  qqwswb(ctx, w->front_block);
  w->descriptor_position = 0;
  w->program_start = 0;
  w->code_end = 0;
  w->last_instruction = -1;
  w->label_count = 0;
  w->label_high = -1;
  w->fixup_count = 0;
  w->registry_count = 0;
  w->work_word_count = 0;
  w->statement_kind = ctx->statement_kind;
  w->storage_word_offset = 0;
  w->storage = nullptr;
  w->capacity = 0;
  w->used = 0;
  w->cleared = 0;
  w->constant_used = kConstantAreaStart;
  w->constant_limit = kConstantAreaStart;
  w->final_size = 0;
  w->null_value = -1;
  w->timestamp_value = -1;
  w->drawn_sequence_count = 0;
  for (int32_t k = 0; k < 5; ++k) w->special_area[k] = w->special_field[k] = -1;
  w->imported_list[0] = w->imported_list[1] = 0;
  w->imported_area[0] = w->imported_area[1] = -1;
  w->input_list_start = 0;
  w->error_flag_10102 = w->error_label_10102 = 0;
  w->error_flag_10109 = w->error_label_10109 = 0;
  w->check_failure_label = 0;
  w->search_key = 0;
  w->key_check_count = 0;
  w->trigger_list = ctx->query.triggers;
  w->call_status_list = ctx->query.call_status;
}

void qbhdrinit(SqlCompileCtx* ctx) {
  QbeWorkArea* w = Qbe(ctx);
  w->descriptor_position = ProgramAllocate(ctx, kSectionDescriptorBytes);
  WsBlock(ctx, w->program_block)[WSB_ROOT] = w->descriptor_position;
  int32_t* d = qbhdrptr(ctx);
  std::memset(d, 0, kSectionDescriptorBytes);
  d[interp::kDescSectionId] = 1;
  for (int32_t k = interp::kDescCompoundStack; k <= interp::kDescCurrentUser; ++k) d[k] = -1;
}

void qbcodebeg(SqlCompileCtx* ctx) {
  QbeWorkArea* w = Qbe(ctx);
  w->program_start = (ProgramUsed(ctx) - w->descriptor_position) / 4;
  w->code_end = 0;
  w->last_instruction = -1;
}

int32_t qbprgal(SqlCompileCtx* ctx, int32_t bytes) {
  QbeWorkArea* w = Qbe(ctx);
  if (bytes < 0) qcinterr(ctx, "QBE: qbprgal", ERR_BUILDER_LABEL_UNSET);
  return (ProgramAllocate(ctx, bytes) - w->descriptor_position) / 4;
}

int32_t* qbprgword(SqlCompileCtx* ctx, int32_t index) {
  QbeWorkArea* w = Qbe(ctx);
  char* block = ctx->ws.base + w->program_block - 1;
  return reinterpret_cast<int32_t*>(block + w->descriptor_position) + index;
}

int32_t* qbhdrptr(SqlCompileCtx* ctx) {
  return qbprgword(ctx, 0);
}

int32_t qbemit1(SqlCompileCtx* ctx, int32_t op) {
  return Append(ctx, op, nullptr, 0);
}

int32_t qbemit2(SqlCompileCtx* ctx, int32_t op, int32_t a) {
  return Append(ctx, op, &a, 1);
}

int32_t qbemit3(SqlCompileCtx* ctx, int32_t op, int32_t a, int32_t b) {
  QbeWorkArea* w = Qbe(ctx);
  if (op == kOpFreshFill) {
    const int32_t operands[] = {a, b};
    return Append(ctx, kOpSNV, operands, 2);
  }
  if (op == kOpSNV) {
    if (int32_t* last = Foldable(ctx, kOpSNV)) {
      int64_t p = last[1], q = last[2];
      if (p == int64_t{a} + b && q + b <= INT32_MAX) {  // the new fill ends where the last begins
        last[1] = a;
        last[2] = static_cast<int32_t>(q + b);
        return w->last_instruction;
      }
      if (p + q == a && q + b <= INT32_MAX) {  // it begins where the last ends
        last[2] = static_cast<int32_t>(q + b);
        return w->last_instruction;
      }
    }
  }
  const int32_t operands[] = {a, b};
  return Append(ctx, op, operands, 2);
}

int32_t qbemit4(SqlCompileCtx* ctx, int32_t op, int32_t a, int32_t b, int32_t c) {
  QbeWorkArea* w = Qbe(ctx);
  if (op == kOpMVB) {
    if (int32_t* last = Foldable(ctx, kOpMVB)) {
      int64_t D = last[1], S = last[2], N = last[3];
      int64_t d = a, s = b, n = c, L = N + n;
      if (D == d + n && S == s + n) {  // the new move lies just below the last one
        if (L <= INT32_MAX && Disjoint(d, s, L)) {
          last[1] = a;
          last[2] = b;
          last[3] = static_cast<int32_t>(L);
          return w->last_instruction;
        }
      } else if (D + N == d && S + N == s && L <= INT32_MAX && Disjoint(D, S, L)) {
        last[3] = static_cast<int32_t>(L);
        return w->last_instruction;
      }
    }
  }
  const int32_t operands[] = {a, b, c};
  return Append(ctx, op, operands, 3);
}

int32_t qbemit5(SqlCompileCtx* ctx, int32_t op, int32_t a, int32_t b, int32_t c, int32_t d) {
  if ((op == kOpMVC || op == kOpMVP) && b <= d) return qbemit4(ctx, kOpMVB, a, c, b + 1);
  if (op == kOpMUC && b <= d) return qbemit4(ctx, kOpMVB, a, c, 3 * b + 1);
  if (op == kOpMVN && b == d) return qbemit4(ctx, kOpMVB, a, c, b / 2 + 2);
  if (op == kOpByteMove) return qbemit4(ctx, kOpMVB, a, c, b);
  const int32_t operands[] = {a, b, c, d};
  return Append(ctx, op, operands, 4);
}

int32_t qbemitn(SqlCompileCtx* ctx, int32_t op, const int32_t* operands, int32_t count) {
  switch (count) {
    case 0:
      return qbemit1(ctx, op);
    case 1:
      return qbemit2(ctx, op, operands[0]);
    case 2:
      return qbemit3(ctx, op, operands[0], operands[1]);
    case 3:
      return qbemit4(ctx, op, operands[0], operands[1], operands[2]);
    case 4:
      return qbemit5(ctx, op, operands[0], operands[1], operands[2], operands[3]);
    default:
      return Append(ctx, op, operands, count);
  }
}

int32_t qblabnew(SqlCompileCtx* ctx) {
  QbeWorkArea* w = Qbe(ctx);
  if (w->label_count >= kQbeLabels) qclimerr(ctx, ERR_BUILDER_LABELS_FULL, "");
  int32_t label = ++w->label_count;
  w->labels[label] = -1;
  return label;
}

int32_t qblabset(SqlCompileCtx* ctx, int32_t label, int32_t code_index) {
  QbeWorkArea* w = Qbe(ctx);
  if (label < 1 || label > w->label_count || code_index < 0) {
    qcinterr(ctx, "QBE: qblabset", ERR_BUILDER_LABEL_UNSET);
  }
  w->labels[label] = code_index;
  w->label_high = std::max(w->label_high, code_index);
  return label;
}

int32_t qbfixup(SqlCompileCtx* ctx, int32_t label, int32_t code_index, int32_t operand) {
  QbeWorkArea* w = Qbe(ctx);
  if (w->fixup_count >= kQbeFixups) qclimerr(ctx, ERR_BUILDER_FIXUPS_FULL, "");
  w->fixups[w->fixup_count] = QbeFixup{code_index, operand, label};
  return ++w->fixup_count;
}

int32_t qbcodepos(SqlCompileCtx* ctx) {
  return Qbe(ctx)->code_end;
}

int32_t qbreldisp(SqlCompileCtx* ctx, int32_t code_index) {
  return code_index - Qbe(ctx)->code_end;
}

int32_t* qbcodeword(SqlCompileCtx* ctx, int32_t code_index) {
  return CodeWords(ctx, code_index);
}

int32_t qbprgend(SqlCompileCtx* ctx) {
  QbeWorkArea* w = Qbe(ctx);
  // Every fix-up is checked before anything is written: a label handed out
  // but never bound in this compilation would give a jump into whatever
  // position its word held.
  for (int32_t i = 0; i < w->fixup_count; ++i) {
    const QbeFixup& f = w->fixups[i];
    if (f.label < 1 || f.label > w->label_count || w->labels[f.label] < 0 || f.position < 0 ||
        f.operand < 1 || f.position + f.operand >= w->code_end) {
      qcinterr(ctx, "QBE: qbprgend", ERR_BUILDER_LABEL_UNSET);
    }
  }
  w->final_size = w->used;
  int32_t at = qbprgal(ctx, w->final_size);
  if (w->final_size > 0) {
    // The last word's bytes past the storage are the image's too.
    qbprgword(ctx, at)[(w->final_size - 1) / 4] = 0;
    std::memcpy(qbprgword(ctx, at), w->storage, static_cast<size_t>(w->final_size));
  }
  w->storage_word_offset = at;
  // Behind the storage image: the code ends where the storage starts.
  qbworklist(ctx);
  int32_t* d = qbhdrptr(ctx);
  d[interp::kDescStorageOffset] = at;
  d[interp::kDescStorageSize] = static_cast<int32_t>((int64_t{w->used} + 3) / 4);
  d[interp::kDescConstantSize] = w->constant_limit / 4;
  d[interp::kDescType] = w->statement_kind;
  d[interp::kDescProgramStart] = w->program_start;
  for (int32_t i = 0; i < w->fixup_count; ++i) {
    const QbeFixup& f = w->fixups[i];
    CodeWords(ctx, f.position)[f.operand] = w->labels[f.label] - f.position;
  }
  return w->program_block;
}
