// The common step of every reduction and the name-part action. A statement
// list opened pushes the bounds of the enclosing one and a scope marker; its
// close leaves the scope and restores the bounds. The record of an embedded
// SQL statement is opened here, by the reduction of the statement's first
// keyword (63), and closed by the actions of the statement's end.
#include "routines/parse/semantic_actions.h"

#include <algorithm>
#include <string>

#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "routines/compile_diagnostics.h"
#include "routines/parse/parse_tree.h"
#include "routines/parse/row_types.h"
#include "routines/parse/statement_actions.h"
#include "routines/symbol_table.h"
#include "routines/work_records.h"

namespace {

void OpenList(int32_t& status, const RoutineCompile& rc, int32_t reduction) {
  int32_t* bounds = DescStack(rc, rcd::LIST_BOUNDS_STACK);
  // A compound statement keeps the attribute of the one it is nested in
  // under its bounds; its END gives it back.
  if (reduction == 47) WordPush(status, rc, bounds, Desc(rc, rcd::COMPOUND_ATTRIBUTE));
  WordPush(status, rc, bounds, Desc(rc, rcd::LIST_START));
  WordPush(status, rc, bounds, Desc(rc, rcd::OUTER_LIST_START));
  WordPush(status, rc, DescStack(rc, rcd::SCOPE_STACK), 0);
  if (status < 0) return;
  if (reduction == 28) Desc(rc, rcd::LIST_START) = ++Desc(rc, rcd::LIST_COUNTER);
  if (reduction == 47) {
    int32_t depth = ++Desc(rc, rcd::NESTING);
    Desc(rc, rcd::GREATEST_NESTING) = std::max(Desc(rc, rcd::GREATEST_NESTING), depth);
    Desc(rc, rcd::NESTING_LEVELS) += 1;
  }
  if (reduction == 293) Desc(rc, rcd::KEEP_SCOPE) += 1;
  Desc(rc, rcd::OUTER_LIST_START) = ++Desc(rc, rcd::SCOPE_COUNTER);
  int32_t label = Desc(rc, rcd::CURRENT_LABEL);
  if ((reduction == 47 || reduction == 92 || reduction == 95) && label != 0 &&
      Word(rc, label, sym::Q2) == Desc(rc, rcd::OUTER_LIST_START)) {
    WordPush(status, rc, DescStack(rc, rcd::SCOPE_STACK), label);
    if (status < 0) return;
    Word(rc, label, sym::USE) += 1;
    if (reduction == 47) Word(rc, label, sym::KIND) = kSymBlockLabel;
  }
}

void CloseList(int32_t& status, const RoutineCompile& rc, int32_t reduction) {
  const int32_t scope = Desc(rc, rcd::OUTER_LIST_START);
  SPScopeExit(status, rc);
  int32_t* bounds = DescStack(rc, rcd::LIST_BOUNDS_STACK);
  Desc(rc, rcd::OUTER_LIST_START) = WordPop(rc, bounds);
  Desc(rc, rcd::LIST_START) = WordPop(rc, bounds);
  if (reduction == 46) {
    int32_t compound = WordPop(rc, bounds);
    Desc(rc, rcd::COMPOUND_ATTRIBUTE) = compound;
    Desc(rc, rcd::ATOMIC) =
        compound != 0 && (Word(rc, compound, 6) == 1 || Word(rc, compound, 7) == 1) ? 1 : 0;
    Desc(rc, rcd::NESTING) -= 1;
  }
  if (reduction == 3) Desc(rc, rcd::COMPOUND_ATTRIBUTE) = 0;
  if (reduction == 291) {
    int32_t adt = 0;
    BuildAppend(status, rc, Desc(rc, rcd::OFFSET), &Desc(rc, rcd::CONSTRUCT_LIST), kAttrAdt,
                kRowTypeCode, &adt);
    SPRowTypeFields(status, rc, adt, scope);
    Desc(rc, rcd::KEEP_SCOPE) -= 1;
  }
}

// The first keyword of an embedded statement (or of a nested query): the
// outermost one opens the statement's record, after the construct list it
// interrupts.
void OpenEmbedded(int32_t& status, const RoutineCompile& rc) {
  Desc(rc, rcd::QUERY_COUNTER) += 1;
  if (Desc(rc, rcd::OPEN_DEPTH) > 0) {
    Desc(rc, rcd::OPEN_DEPTH) += 1;
    return;
  }
  int32_t* open = DescStack(rc, rcd::OPEN_STATEMENT_STACK);
  int32_t ads = 0;
  SPBAT3(status, rc, Desc(rc, rcd::OFFSET), kAttrAds, ads, 0);
  if (ads == 0) return;
  WordPush(status, rc, open, Desc(rc, rcd::CONSTRUCT_LIST));
  WordPush(status, rc, open, ads);
  if (status < 0) {
    SPDAT3(rc, ads);
    return;
  }
  Word(rc, ads, attr::ADS_START) = Desc(rc, rcd::OFFSET);
  Desc(rc, rcd::CONSTRUCT_LIST) = 0;
  Desc(rc, rcd::OPEN_DEPTH) = 1;
}

}  // namespace

void SPCommonStep(int32_t& status, const RoutineCompile& rc, int32_t reduction) {
  switch (reduction) {
    case 28:
    case 47:
    case 92:
    case 95:
    case 293:
      OpenList(status, rc, reduction);
      break;
    case 3:
    case 46:
    case 94:
    case 96:
    case 98:
    case 291:
      CloseList(status, rc, reduction);
      break;
    case 29:
    case 30:
    case 31:
    case 32:
    case 33:
    case 51:
    case 52:
    case 53:
      WordPush(status, rc, DescStack(rc, rcd::OPEN_STATEMENT_STACK), Desc(rc, rcd::CONSTRUCT_LIST));
      if (status < 0) return;
      Desc(rc, rcd::CONSTRUCT_LIST) = 0;
      Desc(rc, rcd::CURRENT_ENTRY) = 0;
      Desc(rc, rcd::CURRENT_IS_LIST) = 0;
      if (reduction >= 51) {
        Desc(rc, rcd::HANDLER_COUNT) += 1;
        Desc(rc, rcd::ACTIVE_HANDLERS) += 1;
      }
      break;
    case 48:
      // ATOMIC is read before the block's attribute is made (by the
      // statement action of 47), which takes it.
      Desc(rc, rcd::PENDING_ATOMIC) = 1;
      break;
    case 54:
      if (Desc(rc, rcd::HANDLER_TYPE_ATTRIBUTE) != 0) {
        Word(rc, Desc(rc, rcd::HANDLER_TYPE_ATTRIBUTE), 4) += 1;
      }
      break;
    case 63:
      OpenEmbedded(status, rc);
      break;
    case 139:
      Desc(rc, rcd::CONDITION_FLAG) = 0;
      break;
    case 140:
      Desc(rc, rcd::CONDITION_START) = Desc(rc, rcd::OFFSET);
      Desc(rc, rcd::CONDITION_FLAG) = 1;
      break;
    default:
      break;
  }
}

void SPNamePart(int32_t& status, const RoutineCompile& rc, int32_t reduction) {
  int32_t offset = Desc(rc, rcd::OFFSET);
  int32_t length = Desc(rc, rcd::LENGTH);
  if (offset < 0 || length < 0 || int64_t{offset} + length > rc.text_length) {
    SPInternalMessage("SPNamePart: token outside the text");
    status = ERR_POSITIVE_ANSWER_ROUTINE_COMPILER;
    return;
  }
  std::string name;
  const uint8_t* text = rc.text + 3 * int64_t{offset};
  bool delimited = reduction == 338;
  if (delimited) {
    // Between the double quotes, a doubled quote standing for one. Names are
    // kept one byte a character: a character outside that range, or a zero,
    // is reported as the statements' scanner reports it.
    bool wide = false;
    bool zero = false;
    for (int32_t i = 1; i + 1 < length; ++i) {
      const uint8_t* at = text + 3 * i;
      wide = wide || at[0] != 0 || at[1] != 0;
      char c = static_cast<char>(NarrowChar(at));
      zero = zero || c == 0;
      name += c;
      if (c == '"' && i + 2 < length && NarrowChar(text + 3 * (i + 1)) == '"') ++i;
    }
    if (wide) SPAddDiag(rc, ERR_NATIONAL_CHARACTER_NAME, nullptr, 0, 0, kDiagBytes);
    if (zero) SPAddDiag(rc, ERR_ZERO_LENGTH_DELIMITED_NAME, nullptr, 0, 0, kDiagBytes);
  } else {
    for (int32_t i = 0; i < length; ++i) name += static_cast<char>(NarrowChar(text + 3 * i));
  }
  if (name.size() > static_cast<size_t>(kSqlMaxNameBytes)) {
    SPAddDiag(rc, delimited ? ERR_DELIMITED_NAME_LONGER_128 : ERR_IDENTIFIER_LONGER_128_CHARACTERS,
              reinterpret_cast<const uint8_t*>(name.data()), 0, static_cast<int32_t>(name.size()),
              kDiagBytes);
    name.resize(kSqlMaxNameBytes);
  }
  if (Desc(rc, rcd::PENDING_NAMES) == 0) Desc(rc, rcd::NAME_START) = offset;
  NamePartAppend(status, rc, reinterpret_cast<const uint8_t*>(name.data()),
                 static_cast<int32_t>(name.size()), offset, delimited);
  Desc(rc, rcd::NAME_END) = offset + length;
}

void HandlerBodyStart(int32_t& status, const RoutineCompile& rc) {
  // The handler's body is a statement list one nesting level deeper, a
  // compound statement of its own; an UNDO handler's begins with its marker.
  // Those entries go to the handler's own list; the current entry of the
  // construct around the declaration comes back, so that the block the
  // declaration begins saves it and its end restores it. (Left at the
  // body's first entry, every statement after the declaration went into
  // the handler's body.)
  const int32_t entry = Desc(rc, rcd::CURRENT_ENTRY);
  const int32_t is_list = Desc(rc, rcd::CURRENT_IS_LIST);
  SPCommonStep(status, rc, 47);
  HandlerCompoundBegin(status, rc);
  int32_t aht = Desc(rc, rcd::HANDLER_TYPE_ATTRIBUTE);
  if (status >= 0 && aht != 0 && Word(rc, aht, attr::VALUE) == 3) {
    NoReductionValues none;
    StatementStep step;
    step.kind = 25;
    step.marker = kPteUndoMarker;
    StatementConstruct(status, rc, step, none);
  }
  Desc(rc, rcd::CURRENT_ENTRY) = entry;
  Desc(rc, rcd::CURRENT_IS_LIST) = is_list;
}

void SPNotBuilt(int32_t& status, const RoutineCompile& rc, const char* what) {
  std::string text = std::string(what) + " is not built";
  SPInternalMessage(text.c_str());
  SPAddDiag(rc, ERR_POSITIVE_ANSWER_ROUTINE_COMPILER, reinterpret_cast<const uint8_t*>(text.data()),
            0, static_cast<int32_t>(text.size()), kDiagBytes);
  status = kRcFailed;
}
