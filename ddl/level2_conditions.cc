// The level-2 condition rows: the adapter from the emitter's codes to the
// row's, and DDLv2Cond over the dictionary's insert (DDInsLv2Cond). The
// work block keeps which object is being recorded and the last condition
// number; rows are numbered from 1.
#include "ddl/level2_conditions.h"

#include "dict/level2.h"
#include "dict/work_block.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "sql/front/compile_context.h"
#include "sql/front/compile_services.h"

namespace {

constexpr int32_t kWrongObject = -19089;

int32_t& Word(int32_t* base, int32_t block, int32_t word) {
  return Wd(base, block, word);
}

// The user's work block, 0 when none.
int32_t WorkBlock(int32_t* base, int32_t usr) {
  return usr == 0 ? 0 : Word(base, usr, USR_DDUCOM);
}

}  // namespace

void DDLv2CondBegin(int32_t* base, int32_t* pb, int32_t id) {
  const int32_t ucom = WorkBlock(base, pb[1]);
  if (ucom == 0) {
    pb[0] = DD_NO_WORK_BLOCK;
    return;
  }
  Word(base, ucom, DDUCOM_LV2_OBJECT) = id;
  Word(base, ucom, DDUCOM_LV2_RECORDING) = 1;
  Word(base, ucom, DDUCOM_LV2_COUNTER) = 0;
  pb[0] = 0;
}

void DDLv2CondEnd(int32_t* base, int32_t* pb) {
  const int32_t ucom = WorkBlock(base, pb[1]);
  if (ucom == 0) {
    pb[0] = DD_NO_WORK_BLOCK;
    return;
  }
  Word(base, ucom, DDUCOM_LV2_RECORDING) = 0;
  pb[0] = 0;
}

void DDLv2Cond(int32_t* base, int32_t* pb, int32_t id, int32_t connective, int32_t op,
               int32_t length, const char* value) {
  const int32_t ucom = WorkBlock(base, pb[1]);
  if (ucom == 0) {
    pb[0] = DD_NO_WORK_BLOCK;
    return;
  }
  // Conditions offered while nothing is recorded are taken silently, for
  // whatever object: the object word may be left from an earlier recording.
  if (Word(base, ucom, DDUCOM_LV2_RECORDING) == 0) {
    pb[0] = kLv2NotRecording;
    return;
  }
  if (id != Word(base, ucom, DDUCOM_LV2_OBJECT)) {
    pb[0] = kWrongObject;
    return;
  }
  if (connective < 1 || connective > 2 || op < 1 || op > 10) {
    pb[0] = kLv2BadCode;
    return;
  }
  if (length < -2 || length > DD_LV2_VALUE) {
    pb[0] = kLv2BadLength;
    return;
  }
  if (length == -1) {  // a null test
    op = op == 1 ? 11 : 12;
    length = 0;
  }
  const int32_t number = ++Word(base, ucom, DDUCOM_LV2_COUNTER);
  DDInsLv2Cond(base, pb, id, number, connective, op, value == nullptr ? "" : value, length);
  if (pb[0] < 1) {
    // A refused insert keeps its status; a written row is 0.
    pb[0] = pb[0] < 0 ? pb[0] : 0;
  } else if (pb[0] == 2) {
    pb[0] = kLv2Exists;
  }
}

void qrlv2cond(SqlCompileCtx* ctx, int32_t* status, int32_t id, int32_t position, int32_t negated,
               int32_t kind, int32_t argument, int32_t length, const char* value) {
  const int32_t connective = position == 8 ? 1 : position == 9 ? 2 : position;
  int32_t op = argument;
  switch (kind) {
    case 10:
      op = 2;
      break;
    case 11:
      op = 1;
      break;
    case 12:
      op = 5;
      break;
    case 13:
      op = 4;
      break;
    case 14:
      op = 6;
      break;
    case 15:
      op = 3;
      break;
    case 21:
      // The domain's CHECK is held complemented (built under NOT): the
      // comparison codes above turn each test back to the one written (10,
      // held for a written <>, is NE), and the LIKE's NOT flag is turned
      // back the same way, so that every row is the predicate as written.
      op = negated != 0 ? (argument != 0 ? 7 : 9) : (argument != 0 ? 8 : 10);
      break;
    default:
      break;
  }
  int32_t pb[2] = {0, ctx->session};
  DDLv2Cond(SqlKernel().pool, pb, id, connective, op, length, value);
  *status = pb[0] == kLv2NotRecording ? 0 : pb[0];
}

int32_t QrLevel2Writer(SqlCompileCtx* ctx, void* arguments, const QrPredicate& p) {
  int32_t status = 0;
  qrlv2cond(ctx, &status, *static_cast<const int32_t*>(arguments), p.position, p.negated, p.op,
            p.argument, p.length, p.value);
  return status;
}
