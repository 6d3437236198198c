// The semantic actions of a routine's declarations: a compound statement
// opened (and an anonymous block's implicit procedure), a block begun, the
// end of a declaration (the declared symbols take their attributes, the
// routine attribute its counts), data types and their completion, and the
// routine's characteristics and lists.
#include "routines/parse/declaration_actions.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/error_numbers.h"
#include "routines/check/embedded_text.h"
#include "routines/compile_diagnostics.h"
#include "routines/object_resolution.h"
#include "routines/parse/parse_tree.h"
#include "routines/parse/semantic_actions.h"
#include "routines/parse/statement_actions.h"
#include "routines/parse/type_rules.h"
#include "routines/symbol_table.h"
#include "routines/work_records.h"

namespace {

// Descriptor counters the body's statements keep and the end of a routine's
// declaration moves into its routine attribute.
constexpr int32_t kTriggerBody = 118;
constexpr int32_t kHandlerSize = 133;
constexpr int32_t kNoTypeCode = 43;

// The last token of the reduction, folded, as single bytes.
std::string TokenText(const RoutineCompile& rc) {
  int32_t offset = Desc(rc, rcd::OFFSET);
  int32_t length = Desc(rc, rcd::LENGTH);
  std::string s;
  if (offset < 0 || length < 0 || int64_t{offset} + length > rc.text_length) return s;
  for (int32_t i = 0; i < length; ++i) {
    s += static_cast<char>(std::toupper(NarrowChar(rc.text + 3 * (int64_t{offset} + i))));
  }
  return s;
}

// The digits of the last token as a number; an overlong one is the
// largest word, which every limit refuses.
int64_t TokenNumber(const RoutineCompile& rc) {
  int64_t n = 0;
  for (char c : TokenText(rc)) {
    if (c < '0' || c > '9') continue;
    n = std::min<int64_t>(n * 10 + (c - '0'), INT32_MAX);
  }
  return n;
}

void Mismatch(int32_t& status, const char* text) {
  SPInternalMessage(text);
  status = ERR_POSITIVE_ANSWER_ROUTINE_COMPILER;
}

// Gives back a hold on a symbol; one that no table or list holds any more
// goes with it.
void ReleaseHold(const RoutineCompile& rc, int32_t symbol) {
  if (symbol == 0) return;
  Word(rc, symbol, sym::USE) -= 1;
  int32_t st = 0;
  SPFreeTree(st, rc, symbol, kWalkSymbol, kReleaseUnused, 0);
}

// --- Group 7: a compound statement opened ----------------------------------
void AnonymousRoutine(int32_t& status, const RoutineCompile& rc) {
  Desc(rc, rcd::ANONYMOUS) = 1;
  Desc(rc, rcd::GENERATE) = 1;
  static const char kName[] = "_1";
  int32_t s = 0;
  SPCrtSym3(status, rc, s, reinterpret_cast<const uint8_t*>(kName), 0, 2, 0, 0, kSymProcedure, 1);
  if (s == 0) return;
  SPInsSym3(rc, s);
  Word(rc, s, sym::USE) += 2;  // the routine word and the root
  Desc(rc, rcd::ROUTINE_SYMBOL) = s;
  Desc(rc, rcd::SYMBOL_ROOT) = s;
}

// --- Group 13: data types ------------------------------------------------------
int32_t TypeNameCode(int32_t reduction, const std::string& keyword) {
  switch (reduction) {
    case 269:
      return 29;
    case 270:
      return 30;
    case 271:
      return 31;
    case 272:
      return 1;
    case 273:
      return 32;
    case 274:
      return 34;
    case 275:
      return 35;
    case 276:
      return 12;
    case 277:
      return 5;
    case 278:
      return 3;
    case 279:
      return 2;
    case 280:
      return 11;
    case 282:
      return 4;
    case 283:
      return 13;
    case 284:
      return 14;
    case 285:
    case 286:
    case 287:
      return 10;
    case 288:
      return 6;
    case 289:
      return 28;
    case 295:
      return 15;
    case 297:
      return 17;
    case 281:  // MONTH, HOUR, MINUTE or SECOND: the keyword says which
      if (keyword == "MONTH") return 16;
      if (keyword == "HOUR") return 18;
      if (keyword == "MINUTE") return 19;
      return 20;
    default:
      return 0;
  }
}

// The end of an interval qualifier: the code follows from its start.
int32_t IntervalEndCode(int32_t start, int32_t reduction) {
  switch (start * 1000 + reduction) {
    case 15296:
      return 21;
    case 17298:
      return 22;
    case 17299:
      return 23;
    case 17300:
      return 24;
    case 18299:
      return 25;
    case 18300:
      return 26;
    case 19300:
      return 27;
    default:
      return 0;
  }
}

void DataType(int32_t& status, const RoutineCompile& rc, int32_t reduction) {
  int32_t& current = Desc(rc, rcd::CURRENT_ADT);
  switch (reduction) {
    case 344: {
      // The text of an interval literal: its qualifier types it.
      int32_t adt = 0;
      SPBAT3(status, rc, Desc(rc, rcd::OFFSET), kAttrAdt, adt, 0);
      if (adt == 0) return;
      Word(rc, adt, 3) = Desc(rc, rcd::LENGTH);
      Word(rc, adt, attr::ADT_SCALE) = -1;
      if (current != 0) SPALE3(rc, &Desc(rc, rcd::CONSTRUCT_LIST), current);
      current = adt;
      return;
    }
    case 296:
    case 298:
    case 299:
    case 300: {
      if (current == 0) return Mismatch(status, "ADT mismatch interval");
      int32_t code = IntervalEndCode(Word(rc, current, attr::ADT_CODE), reduction);
      // A qualifier whose end does not follow its start (YEAR TO HOUR) is
      // no interval type.
      Word(rc, current, attr::ADT_CODE) = code != 0 ? code : kNoTypeCode;
      if (code == 0) {
        std::string end = TokenText(rc);
        SPAddDiag(rc, ERR_SYNTAX_ERROR_ROUTINE, reinterpret_cast<const uint8_t*>(end.data()), 0,
                  static_cast<int32_t>(end.size()), kDiagBytes);
      }
      return;
    }
    case 301:
      if (current != 0) Word(rc, current, attr::ADT_LENGTH) = -1;
      return;
    case 302:
    case 333:
      // A precision without a type name (CURRENT_TIME(3)) waits in a type
      // of no code for the form that reads it.
      if (current == 0) {
        SPBAT3(status, rc, Desc(rc, rcd::OFFSET), kAttrAdt, current, 0);
        if (current == 0) return;
        Word(rc, current, attr::ADT_SCALE) = -1;
      }
      Word(rc, current, attr::ADT_LENGTH) = static_cast<int32_t>(TokenNumber(rc));
      return;
    case 303:
    case 334:
      if (current != 0) Word(rc, current, attr::ADT_SCALE) = static_cast<int32_t>(TokenNumber(rc));
      return;
    case 304:
    case 305:
    case 306: {
      if (current == 0) return;
      int64_t n = Word(rc, current, attr::ADT_LENGTH);
      n <<= 10 * (reduction - 303);
      Word(rc, current, attr::ADT_LENGTH) = static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
      return;
    }
    default:
      break;
  }
  int32_t code = TypeNameCode(reduction, TokenText(rc));
  if (code == 0) return;
  if (current != 0 && Word(rc, current, attr::ADT_CODE) == 0) {
    // The qualifier of an interval literal.
    Word(rc, current, attr::ADT_CODE) = code;
    return;
  }
  int32_t adt = 0;
  SPBAT3(status, rc, Desc(rc, rcd::OFFSET), kAttrAdt, adt, code);
  if (adt == 0) return;
  Word(rc, adt, attr::ADT_SCALE) = -1;  // not written
  if (reduction == 287) Word(rc, adt, attr::ADT_REAL) = 1;
  // A type pending still belongs to the construct around this one (the
  // field of an EXTRACT whose value holds a CAST): it waits on the
  // construct list for its form.
  if (current != 0) SPALE3(rc, &Desc(rc, rcd::CONSTRUCT_LIST), current);
  current = adt;
}

}  // namespace

// --- Group 15: a data type completed ------------------------------------------
void SPCNA3(int32_t& status, const RoutineCompile& rc) {
  int32_t adt = Desc(rc, rcd::CURRENT_ADT);
  if (adt == 0) return Mismatch(status, "ADT mismatch SPCNA3");
  CompleteDataType(rc, adt);
  Desc(rc, rcd::DATA_ESTIMATE) += SPGSD2(rc, adt);
  if (Word(rc, adt, 3) == 0) {
    Word(rc, adt, 3) = Desc(rc, rcd::OFFSET) + Desc(rc, rcd::LENGTH) - Word(rc, adt, attr::OWNER);
  }
  Desc(rc, rcd::CURRENT_ADT) = 0;
  SPALE3(rc, &Desc(rc, rcd::CONSTRUCT_LIST), adt);
}

void DomainDataType(int32_t& status, const RoutineCompile& rc, const std::string& name) {
  // The domain's symbol: the reference just appended to the construct list.
  int32_t domain = 0;
  for (int32_t a = Desc(rc, rcd::CONSTRUCT_LIST); a != 0; a = Word(rc, a, attr::NEXT)) {
    if (Word(rc, a, attr::TYPE) != kAttrAsy) continue;
    const int32_t s = Word(rc, a, attr::ASY_SYMBOL);
    if (s != 0 && Word(rc, s, sym::KIND) == kSymDomain) domain = s;
  }
  if (domain == 0) return Mismatch(status, "ASY mismatch domain");
  CalledParameter base;
  const int32_t found = SPDescribeDomain(rc, domain, &base);
  if (found < 0) {
    status = found;
    return;
  }
  int32_t adt = 0;
  SPBAT3(status, rc, Desc(rc, rcd::OFFSET), kAttrAdt, adt, found == 0 ? base.code : kNoTypeCode);
  if (adt == 0) return;
  Word(rc, adt, attr::ADT_ORIGIN) = kOriginCatalog;
  if (found == 0) {
    Word(rc, adt, attr::ADT_LENGTH) = base.length;
    Word(rc, adt, attr::ADT_SCALE) = base.scale;
    Word(rc, adt, attr::ADT_DOMAIN) = domain;
    Desc(rc, rcd::DATA_ESTIMATE) += SPGSD2(rc, adt);
    // A value given to the type is checked by a query of its own (the
    // domain's checks as a CAST to it tests them): a call row reading a
    // check area of the type and writing it back, of two rows when
    // varying; the area and the call's storage.
    if (!rc.recording) {
      Desc(rc, rcd::CALL_COUNT) += 1;
      Desc(rc, rcd::CALL_SIZE) += 3 * (1 + 2) + 9;
      Desc(rc, rcd::DATA_ESTIMATE) += SPGSD2(rc, adt) + 32;
    }
    const int32_t routine = Desc(rc, rcd::ROUTINE_SYMBOL);
    if (routine != 0) ReferenceToSymbol(status, rc, &Word(rc, routine, sym::ATTRIBUTES), domain);
  } else {
    SPAddDiag(rc, ERR_OBJECT_NOT_EXIST, reinterpret_cast<const uint8_t*>(name.data()), 0,
              static_cast<int32_t>(name.size()), kDiagBytes);
  }
  Word(rc, adt, 3) = Desc(rc, rcd::OFFSET) + Desc(rc, rcd::LENGTH) - Word(rc, adt, attr::OWNER);
  SPALE3(rc, &Desc(rc, rcd::CONSTRUCT_LIST), adt);
}

void CompleteDataType(const RoutineCompile& rc, int32_t adt) {
  int32_t& code = Word(rc, adt, attr::ADT_CODE);
  int32_t& length = Word(rc, adt, attr::ADT_LENGTH);
  int32_t& scale = Word(rc, adt, attr::ADT_SCALE);
  bool written = length >= 0;
  bool scale_written = scale >= 0;
  if (!scale_written) scale = 0;
  if (code == 13 || code == 14) {
    // A time's written length is its fraction's digits.
    int32_t whole = code == 13 ? 6 : 14;
    if (written) {
      scale = length;
      length = length + whole;
    } else {
      length = code == 13 ? 6 : 20;
      scale = code == 13 ? 0 : 6;
    }
    return;
  }
  if (!written) {
    switch (code) {
      case 1:
      case 34:
        length = 1;
        break;
      case 2:
        length = 15;
        break;
      case 3:
        code = 7;
        length = 10;
        break;
      case 4:
        code = 10;
        length = 16;
        break;
      case 6:
        length = 5;
        break;
      case 10:
        length = 16;
        break;
      case 12:
        length = 8;
        break;
      case 28:
        length = 19;
        break;
      default:
        length = 2;
        break;
    }
  }
  if ((code == 20 || code == 24 || code == 26 || code == 27) && !scale_written) scale = 6;
}

// --- Group 9: a block begins -----------------------------------------------
void BlockBegin(int32_t& status, const RoutineCompile& rc, int32_t reduction) {
  int32_t block = 0;
  SPCrtSym3(status, rc, block, nullptr, 0, 0, 0, 0, kSymBlock, 1);
  if (block == 0) return;
  WordPush(status, rc, DescStack(rc, rcd::OPEN_BLOCK_STACK), block);
  if (status < 0) {
    RecordFree(rc, block);
    return;
  }
  Word(rc, block, sym::USE) = 1;
  WordPush(status, rc, DescStack(rc, rcd::SAVED_ENTRY_STACK), Desc(rc, rcd::CURRENT_ENTRY));
  WordPush(status, rc, DescStack(rc, rcd::OPEN_STATEMENT_STACK), Desc(rc, rcd::CONSTRUCT_LIST));
  if (status < 0) return;
  Desc(rc, rcd::CURRENT_ENTRY) = 0;
  Desc(rc, rcd::CURRENT_IS_LIST) = 0;
  Desc(rc, rcd::CONSTRUCT_LIST) = 0;
  int32_t extent = 0;
  BuildAppend(status, rc, Desc(rc, rcd::OFFSET), &Desc(rc, rcd::CONSTRUCT_LIST), kAttrExtent, 0,
              &extent);
  if (extent != 0 && reduction == 27) {
    Word(rc, extent, 2) = Desc(rc, rcd::OFFSET) + Desc(rc, rcd::LENGTH);
  }
}

// --- Group 10: the end of a declaration (SPHED3) ---------------------------------
namespace {

// The routine attribute's counts from the routine symbol's list.
void FillRoutineAttribute(const RoutineCompile& rc, int32_t routine, int32_t aro) {
  int32_t params = 0, in = 0, out = 0, names = 0, types = 0, results = 0;
  for (int32_t a = Word(rc, routine, sym::ATTRIBUTES); a != 0; a = Word(rc, a, attr::NEXT)) {
    int32_t type = Word(rc, a, attr::TYPE);
    if (type == kAttrAdt) {
      ++types;
      continue;
    }
    if (type != kAttrAsy) continue;
    int32_t s = Word(rc, a, attr::ASY_SYMBOL);
    if (s == 0) continue;
    int32_t kind = Word(rc, s, sym::KIND);
    if (kind == kSymPlaceholder) ++results;
    if (kind != kSymParameter) continue;
    ++params;
    int32_t apt = FindSymbolAttribute(rc, s, kAttrApt);
    int32_t mode = apt == 0 ? 1 : Word(rc, apt, attr::VALUE);
    if (mode == 1 || mode == 2) ++in;
    if (mode == 2 || mode == 3) ++out;
    names += Word(rc, s, sym::NAME_LENGTH);
  }
  Word(rc, aro, aro::PARAMETERS) = params;
  Word(rc, aro, aro::IN_PARAMETERS) = in;
  Word(rc, aro, aro::OUT_PARAMETERS) = out;
  Word(rc, aro, aro::NAME_TOTAL) = names;
  Word(rc, aro, aro::RESULTS) = types;
  Word(rc, aro, aro::RESULT_NAMES) = results;
  if (Word(rc, aro, aro::SORT) == 1 && types >= 1) Word(rc, aro, aro::SORT) = 2;
}

// The body's counters move into a routine attribute and start again.
void MoveCounters(const RoutineCompile& rc, int32_t aro, int32_t self_call_words) {
  int32_t call_size = Desc(rc, rcd::CALL_SIZE);
  Word(rc, aro, 12) = Desc(rc, rcd::LIST_SIZE) + 13;
  Word(rc, aro, 13) = Desc(rc, rcd::DATA_ESTIMATE);
  Word(rc, aro, 14) = Desc(rc, rcd::LITERAL_SIZE);
  Word(rc, aro, 15) = Desc(rc, rcd::HANDLER_COUNT);
  Word(rc, aro, 16) = Desc(rc, rcd::NESTING_LEVELS);
  Word(rc, aro, 17) = Desc(rc, rcd::NESTING_LEVELS);
  Word(rc, aro, 18) = call_size > 0 ? call_size + self_call_words + 1 : call_size;
  Word(rc, aro, 19) = Desc(rc, rcd::CALL_COUNT);
  Word(rc, aro, 20) = Desc(rc, kHandlerSize);
  Word(rc, aro, 23) = Desc(rc, rcd::CONDITION_COUNT);
  for (int32_t w : {rcd::DATA_ESTIMATE, rcd::LIST_SIZE, rcd::LITERAL_SIZE, rcd::HANDLER_COUNT,
                    rcd::GREATEST_NESTING, rcd::NESTING, rcd::CONDITION_COUNT, rcd::NESTING_LEVELS,
                    rcd::CALL_COUNT, rcd::CALL_SIZE, kHandlerSize}) {
    Desc(rc, w) = 0;
  }
}

void RoutineEnd(const RoutineCompile& rc, int32_t routine) {
  int32_t aro = FindSymbolAttribute(rc, routine, kAttrAro);
  if (aro == 0) return;
  FillRoutineAttribute(rc, routine, aro);
  int32_t self = 0;
  if (Desc(rc, rcd::CALL_SIZE) > 0) {
    self = 3 *
           (Word(rc, aro, aro::RESULTS) + Word(rc, aro, aro::IN_PARAMETERS) +
            Word(rc, aro, aro::OUT_PARAMETERS)) *
           Desc(rc, rcd::SELF_CALLS);
  }
  MoveCounters(rc, aro, self);
}

// An anonymous block is a procedure of no parameters that may do anything
// its statements do (its caller has no characteristics to give it): its
// attribute takes the body's counters once the whole text is parsed, as a
// declared routine's does at its end.
void AnonymousEnd(int32_t& status, const RoutineCompile& rc, int32_t routine) {
  int32_t aro = FindSymbolAttribute(rc, routine, kAttrAro);
  if (aro == 0) {
    SPBAT3(status, rc, Desc(rc, rcd::OFFSET), kAttrAro, aro, 0);
    if (aro == 0) return;
    Word(rc, aro, aro::SORT) = 1;
    Word(rc, aro, aro::ACCESS) = 4;
    SPALE3(rc, &Word(rc, routine, sym::ATTRIBUTES), aro);
  }
  FillRoutineAttribute(rc, routine, aro);
  // A block that gives a result procedure's rows to a cursor is one
  // itself: it reads SQL data, no more (a result procedure changes none).
  if (Word(rc, aro, aro::RESULTS) > 0) Word(rc, aro, aro::ACCESS) = 3;
  // Its markers are its input parameters.
  int32_t markers = 0, names = 0;
  for (int32_t a = Desc(rc, rcd::MARKER_SYMBOLS); a != 0; a = Word(rc, a, attr::NEXT)) {
    const int32_t s = Word(rc, a, attr::TYPE) == kAttrAsy ? Word(rc, a, attr::ASY_SYMBOL) : 0;
    if (s == 0) continue;
    ++markers;
    names += Word(rc, s, sym::NAME_LENGTH);
  }
  Word(rc, aro, aro::PARAMETERS) += markers;
  Word(rc, aro, aro::IN_PARAMETERS) += markers;
  Word(rc, aro, aro::NAME_TOTAL) += names;
  MoveCounters(rc, aro, 0);
}

void TriggerEnd(int32_t& status, const RoutineCompile& rc, int32_t trigger) {
  int32_t aro = 0;
  SPBAT3(status, rc, Desc(rc, rcd::OFFSET), kAttrAro, aro, 0);
  if (aro == 0) return;
  int32_t t = Desc(rc, rcd::TRIGGER_ATTRIBUTE);
  int32_t tables = 0;
  if (t != 0) tables = (Word(rc, t, 9) != 0 ? 1 : 0) + (Word(rc, t, 10) != 0 ? 1 : 0);
  Word(rc, aro, aro::ACCESS) = 4;
  Word(rc, aro, aro::IN_PARAMETERS) = tables;
  Word(rc, aro, aro::PARAMETERS) = tables;
  Word(rc, aro, aro::SORT) = 4;
  MoveCounters(rc, aro, 0);
  SPALE3(rc, &Word(rc, trigger, sym::ATTRIBUTES), aro);
}

void HandlerEnd(int32_t& status, const RoutineCompile& rc, int32_t handler) {
  int32_t aht = 0;
  SPGAT3(rc, &Word(rc, handler, sym::ATTRIBUTES), kAttrAht, aht, kGatFind, kGatFirst);
  if (aht == 0) return Mismatch(status, "AHT mismatch");
  Desc(rc, kHandlerSize) += 2 * Word(rc, aht, 4) + 5;
  if (Desc(rc, rcd::COMPOUND_ATTRIBUTE) != 0) Word(rc, Desc(rc, rcd::COMPOUND_ATTRIBUTE), 5) = 1;
  SPCommonStep(status, rc, 46);
  NoReductionValues none;
  SPCNT3(status, rc, 46, none);
  if (status < 0) return;
  int32_t compound = Desc(rc, rcd::COMPOUND_ATTRIBUTE);
  if (compound == 0) return Mismatch(status, "1: ACH mismatch SPHED3");
  // A CONTINUE handler (kind 1) goes on where the statement that raised
  // its condition ends: the block's statements each mark their end (the
  // compound's word 6 and the block marker), which the handler's JCA
  // reads. An EXIT handler (kind 2) leaves the block and needs no mark.
  // (The marks went with EXIT handlers, so that a CONTINUE handler jumped
  // to position 0, -19018, or to where an earlier statement ended.)
  int32_t kind = Word(rc, aht, attr::VALUE);
  if (kind == 1) {
    Word(rc, compound, 6) = 1;
    Desc(rc, rcd::ATOMIC) = 1;
  } else if (kind == 2) {
    Word(rc, compound, 8) = 1;
  }
  Desc(rc, rcd::ACTIVE_HANDLERS) -= 1;
  Word(rc, aht, 5) = Word(rc, compound, 11);
}

bool BeginsBlock(int32_t reduction) {
  return reduction == 3 || reduction == 4 || reduction == 49 || reduction == 58 ||
         reduction == 71 || reduction == 72;
}

}  // namespace

void SPAnonymousEnd(int32_t& status, const RoutineCompile& rc) {
  const int32_t routine = Desc(rc, rcd::ROUTINE_SYMBOL);
  if (Desc(rc, rcd::ANONYMOUS) == 0 || routine == 0) return;
  AnonymousEnd(status, rc, routine);
}

void SPHED3(int32_t& status, const RoutineCompile& rc, int32_t reduction) {
  int32_t& construct = Desc(rc, rcd::CONSTRUCT_LIST);
  // Every routine of the module is declared now: a call still waiting for
  // one names none.
  if (reduction == 49) ReportMissingModuleRoutines(rc);
  if (reduction != 2) {
    int32_t extent = FindAttribute(rc, construct, kAttrExtent);
    if (extent != 0) {
      Word(rc, extent, 3) =
          Desc(rc, rcd::OFFSET) + Desc(rc, rcd::LENGTH) - Word(rc, extent, attr::OWNER);
    }
  }
  int32_t* blocks = DescStack(rc, rcd::OPEN_BLOCK_STACK);
  // A block begun inside the declaration (a condition's, a cursor's or a
  // handler's) ends with it; the declared symbols stand under it.
  while (WordCount(rc, blocks) > 0 && Word(rc, WordPeek(rc, blocks, 0), sym::KIND) == kSymBlock) {
    ReleaseHold(rc, WordPop(rc, blocks));
  }
  int32_t chain = 0;
  int32_t root = 0;
  int32_t given = 0;  // the list the first symbol took
  while (WordCount(rc, blocks) > 0 && status >= 0) {
    int32_t s = WordPop(rc, blocks);
    // The stack's hold passes to the root word.
    int32_t old_root = Desc(rc, rcd::SYMBOL_ROOT);
    Desc(rc, rcd::SYMBOL_ROOT) = s;
    root = s;
    if (old_root != 0) ReleaseHold(rc, old_root);
    if (construct != 0) {
      given = construct;
      SPALE3(rc, &Word(rc, s, sym::ATTRIBUTES), construct);
      construct = 0;
    } else if (given != 0) {
      int32_t copy = 0;
      CopyAttributeList(status, rc, given, copy);
      if (copy != 0) SPALE3(rc, &Word(rc, s, sym::ATTRIBUTES), copy);
    }
    BuildAppend(status, rc, Desc(rc, rcd::OFFSET), &chain, kAttrAsy, s);
    if (Desc(rc, rcd::KEEP_SCOPE) > 0) break;
    if (--Desc(rc, rcd::DECLARED_DEPTH) < 1) break;
  }
  if (Desc(rc, rcd::KEEP_SCOPE) == 0) Desc(rc, rcd::DECLARED_DEPTH) = 0;
  // A definition's own block (CREATE, DECLARE of a module's routine) ends
  // with the definition.
  if ((reduction == 3 || reduction == 4 || reduction == 49) && WordCount(rc, blocks) > 0 &&
      Word(rc, WordPeek(rc, blocks, 0), sym::KIND) == kSymBlock) {
    ReleaseHold(rc, WordPop(rc, blocks));
  }
  if (chain != 0) {
    // The declared symbols go to the symbol whose declaration encloses
    // theirs: the routine, or the handler in whose body they stand, never
    // the block that handler's declaration began (released at the
    // handler's end, and what hung on it with it: a handler declared in a
    // block of another's body, and its statements, were freed while their
    // compilation still waited). The walk of the generator reaches them
    // after the enclosing handler, whose body has made their block.
    int32_t top = 0;
    for (int32_t k = 0; - k < WordCount(rc, blocks); --k) {
      const int32_t s = WordPeek(rc, blocks, k);
      if (s != 0 && Word(rc, s, sym::KIND) == kSymBlock) continue;
      top = s;
      break;
    }
    // An anonymous block's routine stands on no stack: what its body
    // declares (a handler, a condition, a cursor) goes to it all the same,
    // so that the check pass and the generator reach it (the handlers of a
    // block were neither checked nor generated).
    if (top == 0 && Desc(rc, rcd::ANONYMOUS) != 0) top = Desc(rc, rcd::ROUTINE_SYMBOL);
    if (top != 0) {
      SPALE3(rc, &Word(rc, top, sym::ATTRIBUTES), chain);
    } else {
      int32_t st = 0;
      SPFreeTree(st, rc, chain, kWalkAttributes, kReleaseAttributes, 0);
    }
  }
  int32_t* open = DescStack(rc, rcd::OPEN_STATEMENT_STACK);
  if (construct != 0) {
    int32_t st = 0;
    SPFreeTree(st, rc, construct, kWalkAttributes, kReleaseAttributes, 0);
    construct = 0;
  }
  if (WordCount(rc, open) > 0) construct = WordPop(rc, open);
  // A declaration that began a block (a definition, a condition, a cursor,
  // a handler) had pushed its own construct list before the block's: the
  // attributes it gathered there (the handler's type and conditions, the
  // routine's extent) go to the declared symbol, and the list of the
  // construct around the declaration comes back.
  if (root != 0 && BeginsBlock(reduction)) {
    int32_t extent = FindAttribute(rc, construct, kAttrExtent);
    if (extent != 0 && Word(rc, extent, 3) == 0) {
      Word(rc, extent, 3) =
          Desc(rc, rcd::OFFSET) + Desc(rc, rcd::LENGTH) - Word(rc, extent, attr::OWNER);
    }
    if (construct != 0) SPALE3(rc, &Word(rc, root, sym::ATTRIBUTES), construct);
    construct = WordCount(rc, open) > 0 ? WordPop(rc, open) : 0;
  }
  if (status < 0 || root == 0) {
    Desc(rc, rcd::STATEMENT_MARKER) = 0;
    return;
  }
  switch (Word(rc, root, sym::KIND)) {
    case kSymProcedure:
    case kSymFunction:
      RoutineEnd(rc, root);
      break;
    case kSymTrigger:
      TriggerEnd(status, rc, root);
      break;
    case kSymHandler:
      HandlerEnd(status, rc, root);
      break;
    case kSymCursor: {
      int32_t cursor = Desc(rc, rcd::CURSOR_ATTRIBUTE);
      if (cursor != 0 && Word(rc, cursor, 3) == 1) Word(rc, cursor, 7) += 1;
      Desc(rc, rcd::CURSOR_ATTRIBUTE) = 0;
      break;
    }
    default:
      break;
  }
  if (BeginsBlock(reduction)) {
    Desc(rc, rcd::CURRENT_ENTRY) = WordPop(rc, DescStack(rc, rcd::SAVED_ENTRY_STACK));
    Desc(rc, rcd::CURRENT_IS_LIST) = 0;
  }
  Desc(rc, rcd::STATEMENT_MARKER) = 0;
}

// --- Group 7 -------------------------------------------------------------------
void CompoundOpen(int32_t& status, const RoutineCompile& rc, int32_t reduction) {
  if (reduction == 81) {
    Desc(rc, kTriggerBody) = 1;
    return;
  }
  if (Desc(rc, rcd::ROUTINE_SYMBOL) == 0) {
    AnonymousRoutine(status, rc);
  } else if (reduction == 40 || reduction == 45) {
    // A compound statement among statements.
    CompoundStatementStart(status, rc);
  }
}

// --- Group 13 ------------------------------------------------------------------
void DataTypeAction(int32_t& status, const RoutineCompile& rc, int32_t reduction) {
  DataType(status, rc, reduction);
}

// --- Group 21: characteristics and lists -----------------------------------------
namespace {

// The routine attribute the characteristics set: the construct's, or the
// routine's own once its result moved the construct's list to it.
int32_t CharacteristicsTarget(const RoutineCompile& rc) {
  int32_t aro = FindAttribute(rc, Desc(rc, rcd::CONSTRUCT_LIST), kAttrAro);
  return aro != 0 ? aro : Desc(rc, rcd::ROUTINE_ATTRIBUTE);
}

// The columns of an UPDATE trigger's UPDATE OF list, read before its ON
// table: each must be a column of the table (-12593) and named once
// (-12782, at the later one). A table the dictionary does not have is the
// check pass's -12200; its list is not looked at.
void UpdateOfColumns(int32_t& status, const RoutineCompile& rc) {
  std::vector<int32_t> columns;
  int32_t table = 0;
  for (int32_t a = Desc(rc, rcd::CONSTRUCT_LIST); a != 0; a = Word(rc, a, attr::NEXT)) {
    if (Word(rc, a, attr::TYPE) != kAttrAsy) continue;
    const int32_t s = Word(rc, a, attr::ASY_SYMBOL);
    const int32_t kind = s == 0 ? 0 : Word(rc, s, sym::KIND);
    if (kind == kSymColumn) columns.push_back(a);
    if (kind == kSymTable) table = s;
  }
  if (table == 0 || columns.empty()) return;
  if (Word(rc, table, sym::Q1) == 0) {
    const int32_t found = SPResolveObj(rc, table, 0);
    if (found < 0) {
      status = found;
      return;
    }
    if (found == 1) Word(rc, table, sym::Q1) = -1;
  }
  // Over a table the dictionary does not have (the check pass reports it)
  // the columns cannot be looked up; a column named twice is still
  // refused, with the code that says the table was not known (-12806).
  const int32_t id = Word(rc, table, sym::Q1);
  const int32_t twice_code = id > 0 ? ERR_COLUMN_NAMED_TWICE_UPDATE : ERR_TRIGGER_COLUMN_TWICE;
  const int32_t saved = Desc(rc, rcd::OFFSET);
  for (size_t i = 0; i < columns.size(); ++i) {
    const int32_t ref = columns[i];
    const int32_t s = Word(rc, ref, attr::ASY_SYMBOL);
    const std::string name = SymbolName(rc, s);
    Desc(rc, rcd::OFFSET) = Word(rc, ref, attr::OWNER);
    bool twice = false;
    for (size_t j = 0; j < i && !twice; ++j) {
      twice = SymbolName(rc, Word(rc, columns[j], attr::ASY_SYMBOL)) == name;
    }
    if (twice) {
      // -12806 names nothing.
      SPAddDiag(rc, twice_code, reinterpret_cast<const uint8_t*>(name.data()), 0,
                id > 0 ? static_cast<int32_t>(name.size()) : 0, kDiagBytes);
      continue;
    }
    if (id <= 0) continue;
    const int32_t found = SPResolveObj(rc, s, id);
    if (found < 0) {
      status = found;
      break;
    }
    if (found == 1) {
      SPAddDiag(rc, ERR_COLUMN_UPDATE_LIST_NOT_COLUMN,
                reinterpret_cast<const uint8_t*>(name.data()), 0, static_cast<int32_t>(name.size()),
                kDiagBytes);
    }
  }
  Desc(rc, rcd::OFFSET) = saved;
}

// The leading collected names of reference kind 1 take `kind`.
// The names of an ORDER BY or GROUP BY list (`keyword` its first word),
// marked as its own: only those written after the keyword, so that a
// variable the WHERE before it reads stays a value (a cursor over
// "WHERE K = v ORDER BY K" sent "v" to the SQL compiler as a column).
void MarkLeadingNames(const RoutineCompile& rc, int32_t kind, const char* keyword) {
  const int32_t end = Desc(rc, rcd::OFFSET) + Desc(rc, rcd::LENGTH);
  int32_t* open = DescStack(rc, rcd::OPEN_STATEMENT_STACK);
  const int32_t ads =
      Desc(rc, rcd::OPEN_DEPTH) != 0 && WordCount(rc, open) != 0 ? WordPeek(rc, open, 0) : 0;
  int32_t clause = 0;
  WalkStatementText(rc, ads != 0 ? Word(rc, ads, attr::ADS_START) : 0, end,
                    [&](int32_t i, char, int32_t) {
                      if (KeywordAt(rc, i, end, keyword)) clause = i;
                      return true;
                    });
  for (int32_t a = Desc(rc, rcd::COLLECTED_NAMES); a != 0; a = Word(rc, a, attr::NEXT)) {
    if (Word(rc, a, attr::TYPE) != kAttrAsy || Word(rc, a, attr::ASY_KIND) != kRefValue) break;
    if (Word(rc, a, attr::OWNER) < clause) continue;
    Word(rc, a, attr::ASY_KIND) = kind;
  }
}

// An interval literal: its text, typed by the qualifier just read.
void IntervalLiteral(int32_t& status, const RoutineCompile& rc) {
  int32_t& current = Desc(rc, rcd::CURRENT_ADT);
  if (current == 0) return Mismatch(status, "ADT mismatch interval literal");
  int32_t adt = current;
  current = 0;
  // A literal's qualifier ending in TO SECOND keeps the fraction digits it
  // writes, none when it writes none, as a statement reads the literal
  // (INTERVAL '1 02:03:04.5' DAY TO SECOND is 1 02:03:04 there); SECOND
  // alone keeps six. A declared type's TO SECOND keeps six.
  const int32_t code = Word(rc, adt, attr::ADT_CODE);
  if ((code == 24 || code == 26 || code == 27) && Word(rc, adt, attr::ADT_SCALE) < 0)
    Word(rc, adt, attr::ADT_SCALE) = 0;
  CompleteDataType(rc, adt);
  SPALE3(rc, &Desc(rc, rcd::CONSTRUCT_LIST), adt);
  int32_t offset = Desc(rc, rcd::OFFSET);
  int32_t length = Desc(rc, rcd::LENGTH);
  Desc(rc, rcd::OFFSET) = Word(rc, adt, attr::OWNER);
  Desc(rc, rcd::LENGTH) = Word(rc, adt, 3);
  LiteralFromToken(status, rc, rc.text, Word(rc, adt, attr::OWNER), Word(rc, adt, 3),
                   kSymTypedLiteral);
  Desc(rc, rcd::OFFSET) = offset;
  Desc(rc, rcd::LENGTH) = length;
}

}  // namespace

void Characteristic(int32_t& status, const RoutineCompile& rc, int32_t reduction) {
  int32_t end = Desc(rc, rcd::OFFSET) + Desc(rc, rcd::LENGTH);
  switch (reduction) {
    case 26: {
      int32_t* open = DescStack(rc, rcd::OPEN_STATEMENT_STACK);
      if (Desc(rc, rcd::OPEN_DEPTH) == 0 || WordCount(rc, open) == 0) return;
      int32_t ads = WordPeek(rc, open, 0);
      int32_t start = Word(rc, ads, attr::ADS_START);
      Word(rc, ads, attr::ADS_LENGTH) = end - start;
      int32_t trigger = Desc(rc, rcd::TRIGGER_ATTRIBUTE);
      if (trigger != 0) {
        Word(rc, trigger, 19) = start;
        Word(rc, trigger, 20) = end - start;
      }
      return;
    }
    case 34:
    case 35:
    case 36:
    case 37: {
      int32_t aro = CharacteristicsTarget(rc);
      if (aro == 0) return;
      if (reduction <= 35) {
        Word(rc, aro, aro::DETERMINISTIC) = reduction == 34 ? 1 : 0;
      } else {
        Word(rc, aro, aro::ACCESS) = reduction == 36 ? 3 : 4;
      }
      return;
    }
    case 61:
      Desc(rc, rcd::CURSOR_TEXT_START) = end + 1;
      return;
    case 64:
      MarkLeadingNames(rc, 11, "ORDER");
      return;
    case 67:
      // The FOR UPDATE OF names are told apart when the query closes.
      return;
    case 126:
      MarkLeadingNames(rc, 10, "GROUP");
      return;
    case 68:
    case 69:
    case 70:
      if (Desc(rc, rcd::CURSOR_ATTRIBUTE) != 0) {
        Word(rc, Desc(rc, rcd::CURSOR_ATTRIBUTE), 6) = reduction - 67;
      }
      return;
    case 138: {
      int32_t first = Desc(rc, rcd::CONSTRUCT_LIST);
      if (first != 0 && Word(rc, first, attr::TYPE) == kAttrAsy) {
        Word(rc, first, attr::ASY_KIND) = 17;
      }
      return;
    }
    case 290:
      return;
    case 292: {
      int32_t top = WordPeek(rc, DescStack(rc, rcd::OPEN_BLOCK_STACK), 0);
      int32_t& construct = Desc(rc, rcd::CONSTRUCT_LIST);
      if (top == 0 || construct == 0) return;
      SPALE3(rc, &Word(rc, top, sym::ATTRIBUTES), construct);
      construct = 0;
      return;
    }
    case 332:
      if (Desc(rc, rcd::OPEN_DEPTH) == 0) IntervalLiteral(status, rc);
      return;
    case 294:
      if (!rc.recording) UpdateOfColumns(status, rc);
      return;
    default:
      return;
  }
}
