// The test and benchmark driver that stands for the statement walk while it
// is not built: the program of one expression of an analysed statement.
#include "sql/back/tests/expr_driver.h"

#include "sql/back/builder_stacks.h"
#include "sql/back/expr_code.h"
#include "sql/back/program_builder.h"
#include "sql/back/program_format.h"
#include "sql/back/program_prologue.h"
#include "sql/front/analysis/sem_walk.h"
#include "sql/front/analysis/trav_stack.h"
#include "sql/front/compile_diag.h"

std::vector<int32_t> BuildExpressionProgram(SqlCompileCtx* ctx, int32_t root, int32_t expr,
                                            QbeValue* place) {
  qbprginit(ctx);
  qbhdrinit(ctx);
  qbstoreset(ctx, ctx->typing.constant_bytes + WsWord(ctx, root, ROOT_SIZE));
  qbqinit(ctx);
  qbsinit(ctx);
  qbginit(ctx);
  qbinplist(ctx, ctx->parameter_list);
  qbprolog(ctx);
  QbeWorkArea* w = Qbe(ctx);
  w->query.level = 1;
  w->query.eval_mode = kEvalPlain;
  int32_t depth = ctx->trav.depth;
  TravPush(ctx, kTravEndOfWalk, 0, 0);
  TravPush(ctx, kQbeRoutineExpression, kResumeFirst, expr);
  for (;;) {
    TravFrame f = TravPopFrom(ctx->trav);
    if (f.routine == kTravEndOfWalk) break;
    // The statement walk is not built: a subquery cannot be run here.
    if (f.routine != kQbeRoutineExpression) qcinterr(ctx, "QBE: qbtrav", -19254);
    qbeexp(ctx, f.node, f.resume);
  }
  ctx->trav.depth = depth;
  *place = w->value;
  qbemit2(ctx, kOpEND, 1);
  qberrexits(ctx);
  int32_t block = qbprgend(ctx);
  int32_t* header = WsBlock(ctx, block);
  const int32_t* words =
      reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(header) + header[WSB_ROOT]);
  return std::vector<int32_t>(words, words + (header[WSB_USED] - header[WSB_ROOT]) / 4);
}
