// The per-reduction tables of the parser's own action groups, and the
// groups themselves: declarations, references and literals (handed to the
// symbol table), new attributes, new parse-tree entries, value shaping, the
// trigger header and the end of an atomic block. Groups 5, 14, 17 and 20 do
// nothing while an embedded statement is open: its tokens build no routine
// records.
#include "routines/parse/parser_actions.h"

#include <cstdio>
#include <string>

#include "platform/error_numbers.h"
#include "routines/compile_diagnostics.h"
#include "routines/parse/builtin_actions.h"
#include "routines/parse/declaration_actions.h"
#include "routines/parse/expression_actions.h"
#include "routines/parse/semantic_actions.h"
#include "routines/parse/statement_actions.h"
#include "routines/symbol_table.h"
#include "routines/work_records.h"

namespace {

struct Declaration {
  int32_t reduction;
  int32_t kind;
  int32_t lookup_kind;
};

// Symbol kind and look-up kind of each declaring and referencing reduction.
constexpr Declaration kDeclarations[] = {
    {7, 26, 35},   {20, 40, 31},  {21, 41, 32},  {50, 36, 36},  {65, 34, 29},  {255, 31, 26},
    {258, 43, 34}, {307, 25, 36}, {308, 23, 8},  {326, 23, 8},  {309, 24, 9},  {327, 24, 9},
    {310, 21, 7},  {311, 27, 13}, {312, 27, 12}, {313, 16, 3},  {314, 15, 1},  {315, 46, 36},
    {316, 16, 2},  {317, 32, 27}, {318, 33, 25}, {319, 22, 36}, {320, 42, 30}, {322, 37, 36},
    {323, 37, 36}, {324, 35, 28}, {325, 21, 6},  {328, 29, 10}, {330, 29, 10}, {329, 28, 11},
    {335, 17, 36}, {336, 18, 36}, {337, 19, 36},
};

const Declaration* FindDeclaration(int32_t reduction) {
  for (const Declaration& d : kDeclarations) {
    if (d.reduction == reduction) return &d;
  }
  return nullptr;
}

// Literal kinds of the literal reductions (339 to 348 but 344).
int32_t LiteralKind(int32_t reduction) {
  switch (reduction) {
    case 339:
      return kSymNationalLiteral;
    case 340:
      return kSymHexLiteral;
    case 341:
      return kSymCharLiteral;
    case 342:
      return kSymDateLiteral;
    case 343:
      return kSymTimeLiteral;
    case 345:
      return kSymTimestampLiteral;
    case 346:
      return kSymIntLiteral;
    case 347:
      return kSymDecLiteral;
    case 348:
      return kSymFloatLiteral;
    default:
      return 0;
  }
}

struct NewAttribute {
  int32_t reduction;
  int32_t type;
  int32_t subkind;
};

constexpr NewAttribute kNewAttributes[] = {
    {9, kAttrTrigger, 1},
    {10, kAttrTrigger, 3},
    {11, kAttrTrigger, 2},
    {29, kAttrAro, 1},
    {30, kAttrAro, 3},
    {31, kAttrApt, 1},
    {32, kAttrApt, 2},
    {33, kAttrApt, 3},
    {51, kAttrAht, 2},
    {52, kAttrAht, 1},
    {53, kAttrAht, 3},
    {55, kAttrGeneralCondition, 2},
    {56, kAttrGeneralCondition, 3},
    {57, kAttrGeneralCondition, 4},
    {59, kAttrCursor, 0},
    {60, kAttrCursor, 1},
    {132, kAttrFetch, 1},
    {133, kAttrFetch, 2},
    {134, kAttrFetch, 3},
    {135, kAttrFetch, 4},
    {136, kAttrFetch, 5},
    {137, kAttrFetch, 6},
    {221, kAttrFlag, 2},
    {222, kAttrFlag, 3},
    {223, kAttrFlag, 1},
};

void Group14(int32_t& status, const RoutineCompile& rc, int32_t reduction,
             ReductionValues& values) {
  for (const NewAttribute& n : kNewAttributes) {
    if (n.reduction != reduction) continue;
    int32_t a = 0;
    BuildAppend(status, rc, Desc(rc, rcd::OFFSET), &Desc(rc, rcd::CONSTRUCT_LIST), n.type,
                n.subkind, &a);
    if (a == 0) return;
    Word(rc, a, attr::VALUE) = n.subkind;
    // ABSOLUTE and RELATIVE: the FETCH takes a value reference to the
    // position's symbol (a variable, a parameter or a literal), which the
    // check pass types. A position computed by an expression is computed
    // into a temporary first: its entries wait on the construct list, in
    // a statement list the FETCH's step places before the FETCH.
    if (reduction == 136 || reduction == 137) {
      const int32_t value = values.Peek(1);
      int32_t s =
          value != 0 && Word(rc, value, pte::TYPE) == kPteReference ? EntrySymbol(rc, value) : 0;
      const int32_t at = value == 0 ? 0 : Word(rc, value, pte::OFFSET);
      if (s == 0 && value != 0) {
        int32_t entries = 0;
        RewriteIntoTemporary(status, rc, values.Take(1), entries, s);
        if (entries != 0) {
          int32_t list = 0;
          BuildAppend(status, rc, at, &Desc(rc, rcd::CONSTRUCT_LIST), kAttrStatementList, entries,
                      &list);
          if (list == 0) FreeEntryTree(rc, entries);
        }
      }
      if (s != 0 && status >= 0) {
        int32_t ref = 0;
        BuildAppend(status, rc, at, &Desc(rc, rcd::CONSTRUCT_LIST), kAttrAsy, s, &ref);
      }
    }
    switch (n.type) {
      case kAttrAro:
        Word(rc, a, 21) = 2;
        Word(rc, a, 22) = 0;
        Desc(rc, rcd::ROUTINE_ATTRIBUTE) = a;
        break;
      case kAttrCursor:
        Word(rc, a, 6) = 2;
        Desc(rc, rcd::CURSOR_ATTRIBUTE) = a;
        break;
      case kAttrAht:
        Desc(rc, rcd::HANDLER_TYPE_ATTRIBUTE) = a;
        break;
      case kAttrTrigger:
        Desc(rc, rcd::TRIGGER_ATTRIBUTE) = a;
        break;
      default:
        break;
    }
    return;
  }
}

// The entry type each reduction of group 17 makes.
int32_t NewEntryType(int32_t reduction) {
  switch (reduction) {
    case 78:
      return kPtePair;
    case 191:
      return kPteOr;
    case 192:
      return kPteAnd;
    case 193:
      return kPteNot;
    case 194:
      return kPteQuantifiedAll;  // ALL
    case 195:
      return kPteQuantifiedAny;  // ANY, SOME
    case 196:                    // a predicate's placeholder when no NOT is written
    case 209:                    // DEFAULT as a value
      return 3;
    case 197:
      return kPteEqual;
    case 198:
      return kPteNotEqual;
    case 199:
      return kPteLess;
    case 200:
      return kPteGreater;
    case 201:
      return kPteLessEqual;
    case 202:
      return kPteGreaterEqual;
    case 203:
      return kPteOverlaps;
    case 208:
      return kPteNull;
    case 241:
      return kPteUnaryPlus;
    case 242:
      return kPteUnaryMinus;
    case 243:
      return kPteAdd;
    case 244:
      return kPteSubtract;
    case 245:
      return kPteOperator;
    case 246:
      return kPteMultiply;
    case 247:
      return kPteDivide;
    default:
      return 0;
  }
}

void Group20(int32_t& status, const RoutineCompile& rc, int32_t reduction,
             ReductionValues& values) {
  (void)status;
  int32_t result = 0;
  switch (reduction) {
    case 25:
      result = values.Take(1);
      break;
    case 178: {
      int32_t left = values.Take(0);
      result = values.Take(1);
      int32_t right = values.Take(2);
      if (result == 0) {
        FreeEntryTree(rc, left);
        FreeEntryTree(rc, right);
        break;
      }
      Word(rc, result, pte::OP1) = left;
      Word(rc, result, pte::OP2) = right;
      break;
    }
    case 179:
    case 210: {
      result = values.Take(0);
      int32_t operand = values.Take(1);
      if (result == 0) {
        FreeEntryTree(rc, operand);
        break;
      }
      Word(rc, result, pte::OP1) = operand;
      break;
    }
    case 188: {
      int32_t operand = values.Take(0);
      result = values.Take(2);
      if (result == 0) {
        FreeEntryTree(rc, operand);
        break;
      }
      int32_t& type = Word(rc, result, pte::TYPE);
      type = type == kPteNot ? kPteIsNotNull : kPteIsNull;
      Word(rc, result, pte::OP1) = operand;
      break;
    }
    default:
      break;
  }
  values.Set(0, result);
}

void Group26(const RoutineCompile& rc, int32_t reduction) {
  int32_t trigger = FindAttribute(rc, Desc(rc, rcd::CONSTRUCT_LIST), kAttrTrigger);
  if (trigger == 0) return;
  int32_t offset = Desc(rc, rcd::OFFSET);
  switch (reduction) {
    case 12:
    case 13:
    case 14:
      Word(rc, trigger, 4) = reduction - 11;
      break;
    case 15: {
      Word(rc, trigger, 15) = offset;
      // The table just read names what the transition tables stand for;
      // its refusals are reported at its name's first part.
      int32_t table = 0;
      SPGAT3(rc, &Desc(rc, rcd::CONSTRUCT_LIST), kAttrAsy, table, kGatFind, kGatLast);
      if (table != 0) Desc(rc, rcd::TRIGGER_TABLE) = Word(rc, table, attr::ASY_SYMBOL);
      Word(rc, trigger, trg::TABLE_AT) = Desc(rc, rcd::NAME_START);
      break;
    }
    case 16:
    case 17:
    case 18:
    case 19: {
      Word(rc, trigger, 7 + reduction - 16) = offset;
      // The name just declared is the list's last reference (the trigger's
      // table stands before it).
      int32_t ref = 0;
      SPGAT3(rc, &Desc(rc, rcd::CONSTRUCT_LIST), kAttrAsy, ref, kGatTake, kGatLast);
      if (ref == 0) break;
      Word(rc, trigger, 11 + reduction - 16) = Word(rc, ref, attr::ASY_SYMBOL);
      SPDAT3(rc, ref);
      break;
    }
    case 22:
    case 23:
      // FOR EACH ROW is refused where it stands.
      Word(rc, trigger, 5) = reduction - 21;
      Word(rc, trigger, 6) = offset;
      break;
    default:
      break;
  }
}

void Group22(int32_t& status, const RoutineCompile& rc, ReductionValues& values) {
  FreeEntryTree(rc, values.Take(0));
  // The statement's start pushed whether it began a block.
  if (WordPop(rc, DescStack(rc, rcd::VALUE_STACK)) > 0) {
    StatementStep step;
    step.kind = 23;
    step.reduction = 79;
    StatementConstruct(status, rc, step, values);
  }
}

void InternalNoGroup(int32_t& status, const RoutineCompile& rc, int32_t reduction) {
  char text[16];
  int n = std::snprintf(text, sizeof text, "%04d", reduction);
  SPAddDiag(rc, ERR_REDUCTION_WITHOUT_ACTION_GROUP, reinterpret_cast<const uint8_t*>(text), 0, n,
            kDiagBytes);
  status = kRcFailed;
}

}  // namespace

void RunActionGroup(int32_t& status, const RoutineCompile& rc, int32_t group, int32_t reduction,
                    ReductionValues& values) {
  bool embedded = Desc(rc, rcd::OPEN_DEPTH) != 0;
  switch (group) {
    case 1:
      InternalNoGroup(status, rc, reduction);
      break;
    case 2:
      break;
    case 3:
    case 11: {
      const Declaration* d = FindDeclaration(reduction);
      if (d == nullptr) {
        InternalNoGroup(status, rc, reduction);
        break;
      }
      if (group == 3) {
        SymbolDeclare(status, rc, d->kind, d->lookup_kind);
      } else {
        // A domain as a data type gives its name to the diagnostic of
        // one that names nothing.
        const std::string domain =
            reduction == 255 && !embedded ? PendingNameText(rc) : std::string();
        SymbolReference(status, rc, d->kind, d->lookup_kind);
        if (reduction == 255 && !embedded && status >= 0) DomainDataType(status, rc, domain);
      }
      NamePartsRelease(rc);
      break;
    }
    case 4:
      SPNamePart(status, rc, reduction);
      break;
    case 5:
      if (!embedded) {
        LiteralFromToken(status, rc, rc.text, Desc(rc, rcd::OFFSET), Desc(rc, rcd::LENGTH),
                         LiteralKind(reduction));
      }
      break;
    case 7:
      CompoundOpen(status, rc, reduction);
      break;
    case 8:
      StatementEnd(status, rc, reduction);
      break;
    case 9:
      BlockBegin(status, rc, reduction);
      break;
    case 10:
      SPHED3(status, rc, reduction);
      break;
    case 13:
      DataTypeAction(status, rc, reduction);
      break;
    case 14:
      if (!embedded) Group14(status, rc, reduction, values);
      break;
    case 15:
      SPCNA3(status, rc);
      break;
    case 18:
      SPCNN3(status, rc, reduction, values);
      break;
    case 19:
      SPCNT3(status, rc, reduction, values);
      break;
    case 21:
      Characteristic(status, rc, reduction);
      break;
    case 23:
      SPCNB3(status, rc, reduction, values);
      break;
    case 24:
      ExpressionAction(status, rc, reduction, values);
      break;
    case 25:
      QueryEnd(status, rc, values);
      break;
    case 16:
      NamePartsRelease(rc);
      break;
    case 17:
      if (!embedded) {
        int32_t e = 0;
        SPNewPte3(status, rc, Desc(rc, rcd::OFFSET), e, NewEntryType(reduction), 0, 0, 0, 0);
        values.Set(0, e);
      }
      break;
    case 20:
      if (!embedded) Group20(status, rc, reduction, values);
      break;
    case 22:
      Group22(status, rc, values);
      break;
    case 26:
      Group26(rc, reduction);
      break;
    default:
      InternalNoGroup(status, rc, reduction);
      break;
  }
}
