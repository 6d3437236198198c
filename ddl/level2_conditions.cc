// The level-2 condition rows: the adapter from the emitter's codes to the
// row's, and DDLv2Cond over the dictionary's insert (DDInsLv2Cond). The
// work block keeps which object is being recorded and the last condition
// number; rows are numbered from 1.
#include "ddl/level2_conditions.h"

#include <memory>
#include <string>
#include <vector>

#include "ddl/tree_reader.h"
#include "dict/compiler_lookups.h"
#include "dict/level2.h"
#include "dict/work_block.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"
#include "sql/front/compile_context.h"
#include "sql/front/compile_services.h"
#include "sql/front/parse/sql_action_words.h"

namespace {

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
    pb[0] = ERR_USER_NO_DICTIONARY_WORK;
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
    pb[0] = ERR_USER_NO_DICTIONARY_WORK;
    return;
  }
  Word(base, ucom, DDUCOM_LV2_RECORDING) = 0;
  pb[0] = 0;
}

void DDLv2Cond(int32_t* base, int32_t* pb, int32_t id, int32_t connective, int32_t op,
               int32_t length, const char* value) {
  const int32_t ucom = WorkBlock(base, pb[1]);
  if (ucom == 0) {
    pb[0] = ERR_USER_NO_DICTIONARY_WORK;
    return;
  }
  // Conditions offered while nothing is recorded are taken silently, for
  // whatever object: the object word may be left from an earlier recording.
  if (Word(base, ucom, DDUCOM_LV2_RECORDING) == 0) {
    pb[0] = kLv2NotRecording;
    return;
  }
  if (id != Word(base, ucom, DDUCOM_LV2_OBJECT)) {
    pb[0] = ERR_NO_PRIVILEGE_KIND;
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

int32_t QrComplementedOperator(int32_t negated, int32_t kind, int32_t argument) {
  switch (kind) {
    case kExprEq:
      return 2;
    case kExprNe:
      return 1;
    case kExprLt:
      return 5;
    case kExprGt:
      return 4;
    case kExprLe:
      return 6;
    case kExprGe:
      return 3;
    case kExprLike:
      // The LIKE's NOT flag is turned back the same way.
      return negated != 0 ? (argument != 0 ? 7 : 9) : (argument != 0 ? 8 : 10);
    default:
      return argument;
  }
}

void qrlv2cond(SqlCompileCtx* ctx, int32_t* status, int32_t id, int32_t position, int32_t negated,
               int32_t kind, int32_t argument, int32_t length, const char* value) {
  const int32_t connective = position == 8 ? 1 : position == 9 ? 2 : position;
  const int32_t op = QrComplementedOperator(negated, kind, argument);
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

int32_t QrLevel2Operator(const QrPredicate& p) {
  switch (p.op) {
    case kExprEq:
      return p.length == -1 ? 11 : 1;
    case kExprNe:
      return p.length == -1 ? 12 : 2;
    case kExprLt:
      return 3;
    case kExprLe:
      return 4;
    case kExprGe:
      return 5;
    case kExprGt:
      return 6;
    case kExprLike:
      return p.argument != 0 ? (p.negated != 0 ? 8 : 7) : (p.negated != 0 ? 10 : 9);
  }
  return 0;
}

namespace {

// One table check's rows: a first pass tests that every predicate fits a
// row (and finds its column's number), the second writes them.
struct CheckRowsOfTable {
  int32_t check_id = 0, table_id = 0;
  std::vector<int32_t> columns;  // each predicate's column number, in order
  int32_t written = 0;
  bool counting = true;
  bool fits = true;
};

// The number of the column a predicate's reference names; 0 for none.
int32_t TableCheckColumn(SqlCompileCtx* ctx, int32_t table_id, int32_t node) {
  const ddl::TreeReader r(ctx, "QRT: table check rows");
  if (node == 0 || r.Kind(node) != kExprColumnRef) return 0;
  const ddl::NodeName name = ddl::ReadName(r, r.Expr(node)[EXN_OPERAND1]);
  if (name.name.empty()) return 0;
  int32_t pb[2] = {0, ctx->session};
  DDColumnDesc desc{};
  DDCmpColumns(SqlKernel().pool, pb, table_id, 0, name.name.data(),
               static_cast<int32_t>(name.name.size()), &desc, nullptr, 0);
  return pb[0] == 0 ? desc.column_id : 0;
}

int32_t TableCheckWriter(SqlCompileCtx* ctx, void* arguments, const QrPredicate& p) {
  CheckRowsOfTable& rows = *static_cast<CheckRowsOfTable*>(arguments);
  // The check is held as the condition a row breaking it meets: each
  // test is turned back (a null test by its comparison's code: 1 NU).
  int32_t op = QrComplementedOperator(p.negated, p.op, p.argument);
  if (p.length == -1) op = op == 1 ? 11 : 12;
  const int32_t length = p.length == -1 ? 0 : p.length;
  if (rows.counting) {
    const int32_t column = TableCheckColumn(ctx, rows.table_id, p.column_node);
    rows.columns.push_back(column);
    // USER would be the writing session's name, which a row cannot hold.
    rows.fits = rows.fits && op >= 1 && op <= 12 && column > 0 && length >= 0 &&
                length <= DD_LV2_VALUE && rows.written < 999;
    ++rows.written;
    return 0;
  }
  const int32_t column = rows.columns[size_t(rows.written)];
  int32_t pb[2] = {0, ctx->session};
  DDInsLv2Cond2(SqlKernel().pool, pb, rows.check_id, ++rows.written, p.position == 9 ? 2 : 1,
                column, 0, op, p.value, length);
  return pb[0];
}

}  // namespace

int32_t DDTableCheckLevel2Rows(SqlCompileCtx* ctx, int32_t check_id, int32_t table_id,
                               int32_t condition) {
  auto pool = std::make_unique<QrtCellPool>();
  int32_t head = -1;
  if (qrcel2(ctx, pool.get(), &head, condition, kFormDisjunctionOfConjunctions) != 1) return 0;
  CheckRowsOfTable rows;
  rows.check_id = check_id;
  rows.table_id = table_id;
  int32_t status = 0;
  qrvwpred(ctx, &status, &rows, pool.get(), head, TableCheckWriter);
  if (status == 0 && rows.fits) {
    rows.counting = false;
    rows.written = 0;
    qrvwpred(ctx, &status, &rows, pool.get(), head, TableCheckWriter);
  }
  qrcfree(pool.get(), head);
  return status;
}
