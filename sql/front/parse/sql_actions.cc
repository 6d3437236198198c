// The grammar action routine: clears the entry of an empty production, then
// hands the production to its family; and the parse phase over the generated
// SQL grammar tables.
#include "sql/front/parse/sql_actions.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "platform/error_numbers.h"
#include "sql/front/compile_services.h"
#include "sql/front/parse/sql_action_helpers.h"
#include "sql/front/parse/sql_action_words.h"
#include "sql_grammar_tables_gen.h"

// A table definition's IN databank (a number above the second spellings).
constexpr int32_t kRuleTableDatabank = 1005;
// A column definition whose DEFAULT follows its constraints.
constexpr int32_t kRuleLateDefault = 1015;
// GRANT and REVOKE of PROGRAM, TABLE on a databank and EXECUTE on a stored
// statement, with their object phrases.
constexpr int32_t kRuleFirstObjectPrivilege = 1006, kRuleLastObjectPrivilege = 1013;
// The phrases over a qualified name that report its cut with their own code.
constexpr int32_t kRuleStatementName = 769, kRuleViewName = 772;

int32_t SqlRuleLength(int32_t rule) {
  if (rule < 0 || rule >= kSqlGrammarTables.rule_count) return 0;
  return kSqlGrammarTables.rule_length[rule];
}

namespace {

// Productions of one symbol or more whose action is none (the first
// right-hand value is the result): most are the unit chains through the
// layered nonterminals a value or condition reduces by (term to value,
// factor to term, predicate to condition ...) and the keywords reduced to
// names. Their dispatch through the families is skipped.
struct NoActionRules {
  bool none[kSqlGrammarRuleLimit] = {};
  constexpr NoActionRules() {
    for (int32_t rule :
         {5,   6,   7,   8,   9,   10,  12,  381, 382, 383, 404, 413, 415, 418, 434,
          452, 462, 463, 465, 471, 500, 501, 502, 504, 539, 540, 694, 726, 995, 996}) {
      none[rule] = true;
    }
    for (int32_t rule = 848; rule <= 991; ++rule) none[rule] = true;
  }
};
constexpr NoActionRules kNoAction;

// Helper productions that spell a phrase of a production again: a query
// that begins with a parenthesised query (997, 998), the varying types
// without a length (999 to 1001) and an index's columns as sort items (1002
// to 1004). Theirs is that production's action.
int32_t SharedAction(int32_t rule) {
  switch (rule) {
    case 997:
      return 408;
    case 998:
      return 405;
    case 999:
      return 596;
    case 1000:
      return 598;
    case 1001:
      return 619;
    case 1002:
      return 392;
    case 1003:
      return 389;
    case 1004:
      return 390;
    default:
      return rule;
  }
}

}  // namespace

void SqlActionOf(SqlCompileCtx* ctx, int32_t rule) {
  SqlActionState* s = ActionState(ctx);
  if (s->cut_name_pending != 0) {
    // A qualified name cut to 128 characters: the phrase that takes it is
    // reduced now; one with a code of its own reports it with that.
    s->cut_name_pending = 0;
    if (rule != kRuleStatementName && rule != kRuleViewName)
      ActionError(ctx, s->cut_name_position, ERR_NAME_LONGER_128_CHARACTERS);
  }
  if (rule >= 0 && rule < kSqlGrammarRuleLimit && kNoAction.none[rule]) return;
  auto* a = static_cast<SqlParseArea*>(ctx->work_area);
  // The result entry lies above the stack; at depth 255 the driver's push
  // stops the parse, so there is nothing to write.
  if (a->depth < 0 || a->depth + 1 >= kSqlParseDepth) return;
  if (SqlRuleLength(rule) == 0) {
    // An empty production has no right-hand entry whose values it keeps: its
    // entry starts cleared, so an absent phrase reads as 0 and empty. (Copied
    // from a cleared record: the compiler makes plain stores of the copy,
    // where the clear became a string instruction slow to start.)
    static constexpr int32_t kCleared[kSqlSemanticWords] = {};
    std::memcpy(a->semantic[a->depth + 1], kCleared, sizeof kCleared);
  }
  rule = SharedAction(rule);
  if (rule <= 221 || rule == kRuleTableDatabank || rule == kRuleLateDefault) {
    SqlActionsStatement(ctx, rule);
  } else if (rule <= 400 || rule == kRuleRestoreFromLog) {
    SqlActionsControl(ctx, rule);
  } else if (rule >= kRuleFirstObjectPrivilege && rule <= kRuleLastObjectPrivilege) {
    SqlActionsAccess(ctx, rule);
  } else if (rule <= 499) {
    SqlActionsQuery(ctx, rule);
  } else if (rule <= 620 || rule == 993 || rule == 994) {
    SqlActionsValue(ctx, rule);
  } else {
    SqlActionsNames(ctx, rule);
  }
}

void SqlParseStatement(SqlCompileCtx* ctx) {
  if (ctx->work_area == nullptr || ctx->work_area_bytes < kSqlParseWorkBytes) {
    ctx->work_area = ArenaAllocAligned(&ctx->arena, kSqlParseWorkBytes);
    ctx->work_area_bytes = kSqlParseWorkBytes;
  }
  if (qqwscur(ctx) == 0) qqwsnewblk(ctx);
  SqlActionState* s = ActionState(ctx);
  // Every word but the NOT stack's entries, which are written as they are
  // pushed (the statement start resets the depth).
  std::memset(s, 0, offsetof(SqlActionState, not_stack));
  std::memset(&s->zero_position, 0, sizeof *s - offsetof(SqlActionState, zero_position));
  s->collection = -1;
  s->column_list = -1;
  ctx->parse_root = -1;
  // The rules without an action are not even called.
  const bool* skip =
      kSqlGrammarTables.rule_count <= kSqlGrammarRuleLimit ? kNoAction.none : nullptr;
  SqlParse(ctx, kSqlGrammarTables, SqlActionOf, skip);
}

void SqlInstallParsePhase() {
  SqlPhaseServices phases = SqlPhases();
  phases.parse = SqlParseStatement;
  phases.parse_work_bytes = kSqlParseWorkBytes;
  SqlInstallPhaseServices(&phases);
}
