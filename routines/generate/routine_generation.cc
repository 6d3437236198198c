// SPGEN3 and SPGCS3: a checked routine's program laid out (section
// descriptor, lists, call status descriptors, compound statement hierarchy,
// handler descriptors), its prologue (BEG, IPR, the parameters, an OUT
// parameter set null, a trigger's transition tables), the body entry by
// entry and the epilogue.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "interp/program_layout.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "routines/compile_diagnostics.h"
#include "routines/generate/code_generator.h"
#include "routines/object_resolution.h"
#include "routines/symbol_table.h"
#include "routines/work_records.h"
#include "sql/front/engine/statement_prescan.h"

namespace {

constexpr int32_t kTransitionBytes = 116;
// The call parameter row of its own a cursor's program needs.
constexpr int32_t kCallParameterRowWords = 3;

bool DataSymbol(int32_t kind) {
  return kind == kSymParameter || kind == kSymAnonymousIn || kind == kSymAnonymousHost ||
         kind == kSymVariable20;
}

class RoutineLayout {
 public:
  RoutineLayout(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t routine)
      : status_(status), rc_(rc), gen_(gen), routine_(routine) {}

  void Run() {
    const int32_t aro = FindSymbolAttribute(rc_, routine_, kAttrAro);
    auto a = [&](int32_t w) { return aro == 0 ? 0 : Word(rc_, aro, w); };
    const int32_t kind = Word(rc_, routine_, sym::KIND);
    gen_.routine = routine_;
    gen_.routine_kind = kind;
    // Compiled for a cursor: one compound statement level more (the loop's
    // own), the row number as the first input, a call parameter row more.
    const bool cursor = Desc(rc_, rcd::PASS_FLAGS) != 0;
    gen_.result.on = cursor;
    // The sizes the check pass counted.
    const int32_t instructions = a(12) > 0 ? 4 * a(12) : 1000;
    const int32_t data = a(13) > 0 ? a(13) : 4000;
    const int32_t levels = a(17) + (cursor ? 1 : 0), compounds = a(16), dynamic = a(20);
    const int32_t csd_words = a(18) + (cursor && a(18) > 0 ? kCallParameterRowWords : 0);
    // A trigger's ARO counts its transition tables as its inputs.
    const int32_t trigger = Desc(rc_, rcd::TRIGGER_ATTRIBUTE);
    const bool is_trigger = kind == kSymTrigger && trigger != 0;
    const int32_t in_count = a(aro::IN_PARAMETERS) + (cursor ? 1 : 0);
    const int32_t out_count = a(aro::OUT_PARAMETERS) + a(aro::RESULTS);
    // A varying result column gives its length field in a row of its own.
    const int32_t out_rows = out_count + LengthFieldRows();
    const bool result_procedure = kind == kSymProcedure && a(aro::RESULTS) > 0;

    // Positions of the program block's areas.
    int32_t pos = interp::kDescriptorWords;
    const int32_t dynamic_at = pos;
    if (dynamic > 0) pos += dynamic + 1;
    // The temporary table list: the result table of a cursor's program.
    const int32_t temporary_at = pos;
    pos += cursor ? 2 : 1;
    const int32_t permanent_at = pos++;
    gen_.input_list = pos;
    pos += 2 * in_count + 1;
    gen_.output_list = pos;
    pos += 2 * out_rows + 1;
    gen_.csd_area = csd_words > 0 ? pos : -1;
    gen_.next_csd = pos;
    pos += std::max(csd_words, 0);
    gen_.csh_area = compounds > 0 ? pos : -1;
    gen_.next_csh = pos;
    gen_.csh_end = pos + 6 * compounds + 1;
    pos += 6 * compounds + 1;
    gen_.ehd_area = gen_.ehd_words > 0 ? pos : -1;
    gen_.next_ehd = pos;
    gen_.ehd_end = pos + gen_.ehd_words;
    pos += gen_.ehd_words;
    gen_.program_start = pos;

    const int32_t stack_bytes = 4 * (5 * levels + 1) + 8;
    GenOpenBlocks(status_, rc_, gen_, 4 * pos + instructions,
                  stack_bytes + data + a(14) + kMachineStateBytes);
    if (status_ < 0) return;
    gen_.program_used = 4 * pos;
    for (int32_t p = 0; p < pos; ++p) ProgramWord(rc_, gen_, p) = 0;
    if (dynamic > 0) ProgramWord(rc_, gen_, dynamic_at + dynamic) = -1;
    ProgramWord(rc_, gen_, temporary_at) = -1;
    ProgramWord(rc_, gen_, permanent_at) = -1;
    if (csd_words > 0) {
      // The rows, then -1, then their parameter lists.
      const int32_t rows = std::max(a(19), 0);
      const int32_t end = std::min(gen_.csd_area + interp::kCsdWords * rows, pos - 1);
      ProgramWord(rc_, gen_, gen_.csd_area) = -1;
      ProgramWord(rc_, gen_, end) = -1;
      gen_.csd_end = gen_.csd_area + csd_words;
      gen_.csd_rows_end = end;
      gen_.next_csd_parameter = end + 1;
    }
    ProgramWord(rc_, gen_, gen_.next_csh) = -1;
    int32_t* d = &ProgramWord(rc_, gen_, 0);
    d[interp::kDescSectionId] = Word(rc_, routine_, sym::Q1);
    d[interp::kDescType] = a(aro::RESULTS) == 0 ? interp::kProgCall
                           : cursor             ? interp::kProgCall85
                                                : interp::kProgCall84;
    d[interp::kDescProgramStart] = pos;
    d[interp::kDescStorageOffset] = gen_.storage;
    d[interp::kDescStorageSize] = gen_.storage_capacity;
    d[interp::kDescPermStart] = permanent_at;
    d[interp::kDescTempStart] = temporary_at;
    d[interp::kDescDynamicStart] = dynamic_at;
    d[interp::kDescDynamicSize] = dynamic;
    d[interp::kDescInputStart] = gen_.input_list;
    d[interp::kDescOutputStart] = gen_.output_list;
    d[interp::kDescCompoundHierarchy] = gen_.csh_area;
    d[interp::kDescCallStatus] = gen_.csd_area;
    d[interp::kDescCurrentUser] = -1;

    // The compound statement stack: IPR clears it even when the routine has
    // no compound statement (then descriptor word 17 says there is none).
    gen_.compound_stack = GenReserve(status_, rc_, gen_, stack_bytes, kStorageBlock, kAlignWord);
    gen_.compound_stack_items = levels > 0;
    ProgramWord(rc_, gen_, interp::kDescCompoundStack) = levels > 0 ? gen_.compound_stack : -1;
    if (status_ < 0) return;

    gen_.next = gen_.program_start;
    SPGCI3(status_, rc_, gen_, gop::BEG, {});
    SPGCI3(status_, rc_, gen_, gop::IPR, {gen_.compound_stack, gen_.csd_area, a(19)});
    if (cursor) {
      SPGCI3(status_, rc_, gen_, gop::BCS, {gen_.compound_stack, 0, 0});
      gen_.result.row_number =
          GenReserve(status_, rc_, gen_, kRowNumberBytes, kStorageBlock, kAlignByte);
      Input(gen_.result.row_number, kRowNumberBytes);
    }
    // A trigger's transition tables, old before new, come as its first
    // inputs.
    if (is_trigger) {
      for (int32_t w : {trg::OLD_TABLE, trg::NEW_TABLE}) {
        if (Word(rc_, trigger, w) == 0) continue;
        const int32_t at =
            GenReserve(status_, rc_, gen_, kTransitionBytes, kStorageBlock, kAlignWord);
        gen_.transition_area[w == trg::OLD_TABLE ? 0 : 1] = 4 * at;
        Input(4 * at, kTransitionBytes);
      }
    }
    Parameters();
    if (status_ < 0) return;
    ProgramWord(rc_, gen_, gen_.input_list + 2 * gen_.inputs) = -1;
    ProgramWord(rc_, gen_, gen_.output_list + 2 * gen_.outputs) = -1;
    ProgramWord(rc_, gen_, interp::kDescInputSize) = gen_.inputs;
    ProgramWord(rc_, gen_, interp::kDescOutputSize) = gen_.outputs;
    // The row number is no parameter of the routine's.
    if (gen_.inputs - (cursor ? 1 : 0) != a(aro::IN_PARAMETERS)) {
      return GenFault(status_,
                      "SPGCS3: Counted IPARNO=" + std::to_string(gen_.inputs - (cursor ? 1 : 0)) +
                          ", not equal to ARO_IN_PARAM=" + std::to_string(a(aro::IN_PARAMETERS)));
    }
    if (gen_.outputs - gen_.result.split_rows != out_count) {
      std::string text = "SPGCS3: Counted OPARNO=" + std::to_string(gen_.outputs) +
                         ", not equal to ARO_OUT_PARAM=" + std::to_string(a(aro::OUT_PARAMETERS));
      if (a(aro::RESULTS) != 0) text += " + ARO_RESULT_ITEMS =" + std::to_string(a(aro::RESULTS));
      return GenFault(status_, text);
    }

    if (cursor) {
      if (gen_.result.columns.empty())
        return GenFault(status_, "SPGCS3: a cursor's program without result columns");
      ProgramWord(rc_, gen_, temporary_at + 1) = -1;
      GenResultLoopHead(status_, rc_, gen_, Desc(rc_, rcd::ANONYMOUS) != 0);
      ProgramWord(rc_, gen_, temporary_at) = gen_.result.table;
      ProgramWord(rc_, gen_, interp::kDescTempSize) = 1;
      if (status_ < 0) return;
    }
    // The body: the routine's statement lists in order.
    for (int32_t at = Word(rc_, routine_, sym::ATTRIBUTES); at != 0 && status_ >= 0;
         at = Word(rc_, at, attr::NEXT)) {
      if (Word(rc_, at, attr::TYPE) != kAttrStatementList) continue;
      for (int32_t e = Word(rc_, at, attr::VALUE); e != 0 && status_ >= 0;
           e = Word(rc_, e, pte::NEXT)) {
        SPGCE3(status_, rc_, gen_, e);
      }
    }
    if (status_ < 0) return;
    if (cursor) {
      GenResultLoopEnd(status_, rc_, gen_);
    } else if (!result_procedure) {
      SPGCI3(status_, rc_, gen_, gop::END,
             {kind == kSymFunction ? ERR_FUNCTION_ENDED_WITHOUT_RETURN : 0});
    } else {
      SPGCI3(status_, rc_, gen_, gop::END, {1});
    }
  }

 private:
  void Input(int32_t offset, int32_t length) {
    ProgramWord(rc_, gen_, gen_.input_list + 2 * gen_.inputs) = offset;
    ProgramWord(rc_, gen_, gen_.input_list + 2 * gen_.inputs + 1) = length;
    ++gen_.inputs;
  }
  void Output(int32_t offset, int32_t length) {
    ProgramWord(rc_, gen_, gen_.output_list + 2 * gen_.outputs) = offset;
    ProgramWord(rc_, gen_, gen_.output_list + 2 * gen_.outputs + 1) = length;
    ++gen_.outputs;
  }

  // The rows of the varying result columns' length fields among the
  // program's outputs (a procedure's result columns only; the output list
  // is laid out with room for them, which the result count alone left
  // out: the rows behind it overwrote the areas after the list).
  int32_t LengthFieldRows() const {
    if (Word(rc_, routine_, sym::KIND) != kSymProcedure) return 0;
    int32_t rows = 0;
    for (int32_t at = Word(rc_, routine_, sym::ATTRIBUTES); at != 0;
         at = Word(rc_, at, attr::NEXT)) {
      if (Word(rc_, at, attr::TYPE) != kAttrAdt) continue;
      const int32_t bytes = SPGSD2(rc_, at);
      if (bytes >
          ValueRowBytes(Word(rc_, at, attr::ADT_CODE), Word(rc_, at, attr::ADT_LENGTH), bytes))
        ++rows;
    }
    return rows;
  }

  // The result columns of a procedure (a result procedure's, or a
  // client's block's that reads one), back to back, the program's first
  // outputs: a varying value as two rows, its data and its length field,
  // as a query's program gives them.
  void ResultColumns() {
    std::vector<int32_t> types;
    int32_t total = 0;
    for (int32_t at = Word(rc_, routine_, sym::ATTRIBUTES); at != 0;
         at = Word(rc_, at, attr::NEXT)) {
      if (Word(rc_, at, attr::TYPE) != kAttrAdt) continue;
      types.push_back(at);
      total += SPGSD2(rc_, at);
    }
    if (types.empty()) return;
    int32_t offset = GenReserve(status_, rc_, gen_, total, kStorageBlock, kAlignByte);
    if (status_ < 0) return;
    gen_.result.first_output = offset;
    gen_.result.row_bytes = total;
    for (int32_t adt : types) {
      StorageSlot s;
      s.offset = offset;
      s.bytes = SPGSD2(rc_, adt);
      s.length = Word(rc_, adt, attr::ADT_LENGTH);
      offset += s.bytes;
      gen_.result.columns.emplace_back(adt, s);
      const int32_t value = ValueRowBytes(Word(rc_, adt, attr::ADT_CODE), s.length, s.bytes);
      Output(s.offset, value);
      if (s.bytes > value) {
        Output(s.offset + value, s.bytes - value);
        ++gen_.result.split_rows;
      }
    }
  }

  // The routine's result and its parameters in the order of its list.
  void Parameters() {
    if (Word(rc_, routine_, sym::KIND) == kSymProcedure) ResultColumns();
    for (int32_t at = Word(rc_, routine_, sym::ATTRIBUTES); at != 0 && status_ >= 0;
         at = Word(rc_, at, attr::NEXT)) {
      const int32_t type = Word(rc_, at, attr::TYPE);
      if (type == kAttrAdt) {
        if (Word(rc_, routine_, sym::KIND) == kSymProcedure) continue;
        const StorageSlot s = GenSymbolSlot(status_, rc_, gen_, routine_);
        Output(s.offset, s.bytes);
        continue;
      }
      if (type != kAttrAsy) continue;
      const int32_t p = Word(rc_, at, attr::ASY_SYMBOL);
      if (p == 0 || !DataSymbol(Word(rc_, p, sym::KIND))) continue;
      const int32_t apt = FindSymbolAttribute(rc_, p, kAttrApt);
      const int32_t mode = apt == 0 ? 1 : Word(rc_, apt, attr::VALUE);
      const StorageSlot s = GenSymbolSlot(status_, rc_, gen_, p);
      if (status_ < 0) return;
      if (mode == 1 || mode == 2) {
        Input(s.offset, s.bytes);
        GenInputToItsType(status_, rc_, gen_, SymbolType(rc_, p), s);
        // A parameter whose type a domain names takes only what its checks hold.
        GenDomainCheck(status_, rc_, gen_, SymbolType(rc_, p), s);
      }
      if (mode == 2 || mode == 3) Output(s.offset, s.bytes);
      if (mode == 3) {
        // Null from the start: its indicator and data (a varying value's
        // length field stays), a number's whole storage.
        const int32_t adt = SymbolType(rc_, p);
        const int32_t code = Word(rc_, adt, attr::ADT_CODE);
        const bool character = code == 1 || code == 5 || code == 29 || code == 30;
        SPGCI3(status_, rc_, gen_, gop::SNV, {s.offset, character ? s.length + 1 : s.bytes});
      }
    }
  }

  int32_t& status_;
  const RoutineCompile& rc_;
  CodeGen& gen_;
  int32_t routine_;
};

// Handler kinds as the parser writes them (EXIT 2, CONTINUE 1, UNDO 3)
// and the handler types the interpreter reads (UNDO 1, CONTINUE 2, EXIT 3).
constexpr int32_t kHandlerContinue = 1;
constexpr int32_t kInterpreterHandlerType[4] = {0, 2, 3, 1};

// The interpreter's class bit of a handler's general condition (2
// SQLEXCEPTION, 3 SQLWARNING, 4 NOT FOUND).
int32_t ClassBit(int32_t general) {
  switch (general) {
    case 2:
      return interp::kEhdClassAnyException;
    case 3:
      return interp::kEhdClassWarning;
    case 4:
      return interp::kEhdClassNoData;
    default:
      return 0;
  }
}

// One handler: its descriptor chained from the compound statement that
// declares it, its body, and its end (back to the compound's end for EXIT
// and UNDO, to the continuation for CONTINUE).
void GenHandler(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t handler) {
  int32_t body = 0;
  for (int32_t a = Word(rc, handler, sym::ATTRIBUTES); a != 0; a = Word(rc, a, attr::NEXT)) {
    if (Word(rc, a, attr::TYPE) == kAttrStatementList && body == 0) body = Word(rc, a, attr::VALUE);
  }
  // The body is a compound statement of its own inside the declaring one.
  const int32_t ach_attr = body != 0 && Word(rc, body, pte::TYPE) == kPteBlockBegin
                               ? FindEntryAttribute(rc, body, kAttrAch)
                               : 0;
  const int32_t owner = ach_attr == 0 ? 0 : Word(rc, ach_attr, ach::OWNER);
  auto csh = gen.csh_of.find(owner);
  if (gen.csh_area < 0 || csh == gen.csh_of.end()) {
    return GenFault(status, "SPGEN3: No EHD/CSH connection");
  }
  const int32_t aht = FindSymbolAttribute(rc, handler, kAttrAht);
  if (aht == 0) return GenFault(status, "SPGEN3: No AHT for EHD");
  // The AHT counts every condition the handler names; the descriptor's
  // pairs are its SQLSTATEs and declared conditions.
  int32_t count = 0;
  for (int32_t a = Word(rc, handler, sym::ATTRIBUTES); a != 0; a = Word(rc, a, attr::NEXT)) {
    if (Word(rc, a, attr::TYPE) != kAttrAsy) continue;
    const int32_t c = Word(rc, a, attr::ASY_SYMBOL);
    const int32_t k = c == 0 ? 0 : Word(rc, c, sym::KIND);
    if (k == kSymCharLiteral || k == kSymCondition) ++count;
  }
  if (count > Word(rc, aht, 4)) return GenFault(status, "SPGEN3: SQLSTATE mismatch");
  const int32_t kind = Word(rc, aht, attr::VALUE);
  if (kind < 1 || kind > 3) return GenFault(status, "SPGEN3: Unexpected handler type");
  const int32_t e = gen.next_ehd;
  if (e + 5 + 2 * count > gen.ehd_end) return GenFault(status, "SPGEN3: EHD area too small");
  int32_t* link = &ProgramWord(rc, gen, csh->second + interp::kCshFirstHandler);
  while (*link != -1) link = &ProgramWord(rc, gen, *link + interp::kEhdNext);
  *link = e;
  int32_t classes = count > 0 ? interp::kEhdClassEntries : 0;
  int32_t pairs = 0;
  for (int32_t a = Word(rc, handler, sym::ATTRIBUTES); a != 0 && status >= 0;
       a = Word(rc, a, attr::NEXT)) {
    if (Word(rc, a, attr::TYPE) == kAttrGeneralCondition)
      classes |= ClassBit(Word(rc, a, attr::VALUE));
    if (Word(rc, a, attr::TYPE) != kAttrAsy) continue;
    const int32_t condition = Word(rc, a, attr::ASY_SYMBOL);
    const int32_t ckind = condition == 0 ? 0 : Word(rc, condition, sym::KIND);
    if (ckind != kSymCharLiteral && ckind != kSymCondition) continue;
    if (pairs >= count) return GenFault(status, "SPGEN3: SQLSTATE mismatch");
    int32_t first = 0, second = 0;
    SPGIS3(status, rc, condition, &first, &second);
    ProgramWord(rc, gen, e + interp::kEhdEntries + 2 * pairs) = first;
    ProgramWord(rc, gen, e + interp::kEhdEntries + 2 * pairs + 1) = second;
    ++pairs;
  }
  if (status < 0) return;
  if (pairs != count) return GenFault(status, "SPGEN3: SQLSTATE mismatch");
  ProgramWord(rc, gen, e + interp::kEhdNext) = -1;
  ProgramWord(rc, gen, e + interp::kEhdClass) = classes;
  ProgramWord(rc, gen, e + interp::kEhdType) = kInterpreterHandlerType[kind];
  ProgramWord(rc, gen, e + interp::kEhdAddress) = gen.next - gen.program_start + 1;
  ProgramWord(rc, gen, e + interp::kEhdCount) = count;
  gen.next_ehd = e + 5 + 2 * count;
  for (int32_t a = Word(rc, handler, sym::ATTRIBUTES); a != 0 && status >= 0;
       a = Word(rc, a, attr::NEXT)) {
    if (Word(rc, a, attr::TYPE) != kAttrStatementList) continue;
    for (int32_t x = Word(rc, a, attr::VALUE); x != 0 && status >= 0; x = Word(rc, x, pte::NEXT)) {
      SPGCE3(status, rc, gen, x);
    }
  }
  if (status < 0) return;
  // The condition is handled: the return code and the diagnostics cleared.
  const StorageSlot zero = GenConstant(status, rc, gen, "0", kConstWord);
  SPGCI3(status, rc, gen, gop::MVB, {0, zero.offset, 4});
  SPGCI3(status, rc, gen, gop::SDI, {1, zero.offset});
  if (kind == kHandlerContinue) {
    SPGCI3(status, rc, gen, gop::JCA, {gen.compound_stack});
    return;
  }
  const int32_t end = ProgramWord(rc, gen, csh->second + interp::kCshSpare);
  const int32_t p = SPGCI3(status, rc, gen, gop::JMP, {0});
  if (status >= 0) ProgramWord(rc, gen, p + 1) = end - p;
}

}  // namespace

void SPGCS3(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t routine) {
  RoutineLayout(status, rc, gen, routine).Run();
}

void SPGEN3(int32_t& status, const RoutineCompile& rc, CodeGen& gen) {
  const bool debug = gen.debug;
  gen = CodeGen{};
  gen.debug = debug;
  const int32_t root = Desc(rc, rcd::ROUTINE_SYMBOL);
  if (root == 0) return GenFault(status, "SPGEN3: No routine symbol");
  std::vector<int32_t> symbols;
  int32_t record = root, action = kWalkSymbol, mark = 0;
  for (;;) {
    SPWalkNext(status, rc, record, action, 3, mark);
    if (record == 0 || status < 0) break;
    if (action == kWalkSymbol) symbols.push_back(record);
  }
  if (status < 0) return;
  // The handler descriptors' room: 5 words and a pair per SQLSTATE each.
  for (int32_t s : symbols) {
    if (Word(rc, s, sym::KIND) != kSymHandler) continue;
    const int32_t aht = FindSymbolAttribute(rc, s, kAttrAht);
    gen.ehd_words += 5 + 2 * (aht == 0 ? 0 : std::max(Word(rc, aht, 4), 0));
  }
  bool generated = false;
  for (int32_t s : symbols) {
    const int32_t kind = Word(rc, s, sym::KIND);
    if ((kind == kSymTrigger || kind == kSymProcedure || kind == kSymFunction) && !generated) {
      generated = true;
      SPGCS3(status, rc, gen, s);
    } else if (kind == kSymHandler && generated) {
      GenHandler(status, rc, gen, s);
    }
    if (status < 0) return;
  }
  if (!generated) return GenFault(status, "SPGEN3: No routine to generate");
  // Forward jumps to their labels.
  for (const CodeGen::PendingJump& j : gen.jumps) {
    for (const auto& [id, position] : gen.labels) {
      if (id == j.label) ProgramWord(rc, gen, j.operand) = position - j.at;
    }
  }
  gen.jumps.clear();
  const int32_t end = GenReserve(status, rc, gen, 4, kProgramBlock, kAlignWord);
  if (status < 0) return;
  ProgramWord(rc, gen, end) = interp::kEndOfCode;
  ProgramWord(rc, gen, interp::kDescStorageSize) = (gen.storage_used - 1) / 4 + 1;
  if (gen.debug) gen.debug_table.push_back(-1);
}

// --- The result loop of a program compiled for a cursor ---------------------
namespace {

constexpr int32_t kRowDigits = 10;
constexpr int32_t kRowCounterBytes = 7;
// The result cursor area: a CSDSTG (in a client's block, the cursor over
// the procedure it reads). Word 2 the row handed out last, word 3 1 once
// the body has run to its end, word 4 the rows stored, word 5 what a
// client's block waits for (1 a row counted from the end, 2 the last row).
constexpr int32_t kResultAreaBytes = 32;
// The result table: a work table of the run (the record block before its
// row, then the row counter as its key and the row).
constexpr int32_t kRecordHeaderBytes = 116;
constexpr int32_t kRecAccessWord = 3, kRecLidWord = 21, kRecKindWord = 22, kRecNameWord = 24,
                  kRecKeyWord = 25, kRecLengthWord = 26;
constexpr int32_t kResultTableAccess = 3;  // W
constexpr int32_t kWorkDatabank = 4, kWorkTableKind = 13, kWorkTableName = -1;
// The kernel setting of the longest record of a work table, and the error
// of a row past it.
constexpr int32_t kLongestWorkRecord = 2;
// What the longest record leaves a row: record access's request carries
// the record behind a length word within the kernel's longest record, and
// the kernel makes no table of records past kSqlMaxRecordBytes (DKCRT1).
constexpr int32_t kRecordLengthWordBytes = 4;

// The result table's record (the row counter and the row) within what the
// databank kernel really holds of a work table's record (its largest page
// size's longest record less the request's length word, at most
// kSqlMaxRecordBytes): a longer one is this compile's error, as the optimizer gives it
// for a temporary table of its own, with the record's length and the
// limit; the kernel would refuse the table (-16216, its page size not
// there) or its rows' reads (-19077) only at the run.
bool ResultRowFits(int32_t& status, const RoutineCompile& rc, int32_t record) {
  if (status < 0) return false;
  const int32_t limit =
      std::min(qmrunkernel(kLongestWorkRecord) - kRecordLengthWordBytes, kSqlMaxRecordBytes);
  if (record <= limit) return true;
  const std::string text = "L\t" + std::to_string(record) + '\xff' + "M\t" + std::to_string(limit);
  SPAddDiag(rc, ERR_TEMPORARY_ROW_LONGER_SERVER, reinterpret_cast<const uint8_t*>(text.data()), 0,
            static_cast<int32_t>(text.size()), kDiagBytes);
  status = ERR_TEMPORARY_ROW_LONGER_SERVER;
  return false;
}

struct LoopConstants {
  StorageSlot k0, k1, k2, k3, zero;
};
LoopConstants Constants(int32_t& status, const RoutineCompile& rc, CodeGen& gen) {
  LoopConstants k;
  k.k0 = GenConstant(status, rc, gen, "0", kConstWord);
  k.k1 = GenConstant(status, rc, gen, "1", kConstWord);
  k.k2 = GenConstant(status, rc, gen, "2", kConstWord);
  k.k3 = GenConstant(status, rc, gen, "3", kConstWord);
  k.zero = GenConstant(status, rc, gen, "0", kConstNumber);
  return k;
}

void SetRecordWord(const RoutineCompile& rc, CodeGen& gen, int32_t record, int32_t k,
                   int32_t value) {
  std::memcpy(StorageBytes(rc, gen, 4 * (record + k)), &value, 4);
}

// A jump backward to `target` (through the opcode's branch operand; EXI's
// and EXN's resume position is their first operand).
void JumpBack(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t opcode,
              std::vector<int32_t> operands, int32_t target) {
  if (opcode == gop::EXI || opcode == gop::EXN) {
    const int32_t p = SPGCI3(status, rc, gen, opcode, operands);
    if (status >= 0) ProgramWord(rc, gen, p + 1) = target - p;
    return;
  }
  const ForwardJump j = GenJumpAhead(status, rc, gen, opcode, std::move(operands));
  if (status >= 0) ProgramWord(rc, gen, j.operand) = target - j.at;
}

}  // namespace

void GenResultLoopHead(int32_t& status, const RoutineCompile& rc, CodeGen& gen, bool anonymous) {
  CodeGen::ResultLoop& r = gen.result;
  if (!ResultRowFits(status, rc, r.row_bytes + kRowCounterBytes)) return;
  const LoopConstants k = Constants(status, rc, gen);
  r.area = GenReserve(status, rc, gen, kResultAreaBytes, kStorageBlock, kAlignWord);
  r.table = GenReserve(status, rc, gen, kRecordHeaderBytes + kRowCounterBytes + r.row_bytes,
                       kStorageBlock, kAlignWord);
  if (status < 0) return;
  const int32_t C = r.area, D = r.table, P = r.row_number, stack = gen.compound_stack;
  if (anonymous) {
    // A client's block opens its cursor over the procedure it reads.
    SetRecordWord(rc, gen, C, kOpenModeWord, kOpenModeBegins);
    SPGCI3(status, rc, gen, gop::OPN, {C});
  }
  SetRecordWord(rc, gen, D, kRecAccessWord, kResultTableAccess);
  SetRecordWord(rc, gen, D, kRecLidWord, kWorkDatabank);
  SetRecordWord(rc, gen, D, kRecKindWord, kWorkTableKind);
  SetRecordWord(rc, gen, D, kRecNameWord, kWorkTableName);
  SetRecordWord(rc, gen, D, kRecKeyWord, kRowCounterBytes);
  SetRecordWord(rc, gen, D, kRecLengthWord, r.row_bytes + kRowCounterBytes);
  const int32_t counter = 4 * D + kRecordHeaderBytes;
  SPGCI3(status, rc, gen, gop::SZV, {counter, kRowDigits});
  if (!anonymous) {
    for (int32_t w : {12, 8, 16, 20})
      SPGCI3(status, rc, gen, gop::MVB, {4 * C + w, k.k0.offset, 4});
  }
  // The body's start is the first continuation.
  const ForwardJump body = GenJumpAhead(status, rc, gen, gop::SCA, {stack, 0});
  r.head = gen.next;
  std::vector<ForwardJump> to_run, to_none;
  ForwardJump to_read{}, to_table{};
  if (!anonymous) {
    to_run.push_back(GenJumpAhead(status, rc, gen, gop::TVT, {1, P, 0}));
    to_none.push_back(GenJumpAhead(status, rc, gen, gop::CNT,
                                   {3, P, kRowDigits, k.zero.offset, k.zero.length, 0}));
  } else {
    // The last row (P null): the body runs to its end.
    const ForwardJump given = GenJumpAhead(status, rc, gen, gop::TVF, {1, P, 0});
    SPGCI3(status, rc, gen, gop::MVB, {4 * C + 20, k.k2.offset, 4});
    to_run.push_back(GenJumpAhead(status, rc, gen, gop::JMP, {0}));
    GenPatchHere(rc, gen, given);
    to_table = GenJumpAhead(status, rc, gen, gop::CNT,
                            {4, P, kRowDigits, k.zero.offset, k.zero.length, 0});
    to_none.push_back(GenJumpAhead(status, rc, gen, gop::CNT,
                                   {1, P, kRowDigits, k.zero.offset, k.zero.length, 0}));
    // A row counted from the end: once the body has stored every row,
    // P becomes the count + 1 + P.
    SPGCI3(status, rc, gen, gop::MVB, {4 * C + 20, k.k1.offset, 4});
    r.inner = gen.next;
    const ForwardJump last =
        GenJumpAhead(status, rc, gen, gop::CBT, {1, 4 * C + 20, k.k2.offset, 4, 0});
    to_run.push_back(GenJumpAhead(status, rc, gen, gop::CBT, {1, 4 * C + 12, k.k0.offset, 4, 0}));
    const int32_t t = GenReserve(status, rc, gen, kRowCounterBytes, kStorageBlock, kAlignByte);
    SPGCI3(status, rc, gen, gop::MVN, {t, kRowDigits, P, kRowDigits});
    SPGCI3(status, rc, gen, gop::CIN, {P, kRowDigits, C + 4});
    SPGCI3(status, rc, gen, gop::ADD, {2, P, kRowDigits, t, kRowDigits});
    SPGCI3(status, rc, gen, gop::SIV, {P, kRowDigits});
    const ForwardJump inside = GenJumpAhead(status, rc, gen, gop::CNT,
                                            {4, P, kRowDigits, k.zero.offset, k.zero.length, 0});
    SPGCI3(status, rc, gen, gop::MVB, {4 * C + 8, k.k0.offset, 4});
    to_none.push_back(GenJumpAhead(status, rc, gen, gop::JMP, {0}));
    GenPatchHere(rc, gen, last);
    GenPatchHere(rc, gen, inside);
    SPGCI3(status, rc, gen, gop::MVB, {4 * C + 20, k.k0.offset, 4});
    to_read = GenJumpAhead(status, rc, gen, gop::JMP, {0});
    GenPatchHere(rc, gen, to_table);
  }
  // A row the table holds already is read from it.
  const int32_t stored = GenReserve(status, rc, gen, kRowCounterBytes, kStorageBlock, kAlignByte);
  SPGCI3(status, rc, gen, gop::CIN, {stored, kRowDigits, C + 4});
  const ForwardJump later =
      GenJumpAhead(status, rc, gen, gop::CNT, {4, P, kRowDigits, stored, kRowDigits, 0});
  GenPatchHere(rc, gen, to_read);
  r.read = gen.next;
  SPGCI3(status, rc, gen, gop::MVN, {counter, kRowDigits, P, kRowDigits});
  to_none.push_back(GenJumpAhead(status, rc, gen, gop::GUR, {D + 1, 0}));
  SPGCI3(status, rc, gen, gop::MVB, {r.first_output, counter + kRowCounterBytes, r.row_bytes});
  SPGCI3(status, rc, gen, gop::CNI, {C + 2, P, kRowDigits});
  JumpBack(status, rc, gen, gop::EXI, {0}, r.head);
  // A later row: the body goes on, unless it has ended (no such row).
  GenPatchHere(rc, gen, later);
  to_run.push_back(GenJumpAhead(status, rc, gen, gop::CBT, {6, 4 * C + 12, k.k1.offset, 4, 0}));
  r.no_row = gen.next;
  for (const ForwardJump& j : to_none) GenPatchHere(rc, gen, j);
  JumpBack(status, rc, gen, gop::EXN, {0}, r.head);
  for (const ForwardJump& j : to_run) GenPatchHere(rc, gen, j);
  SPGCI3(status, rc, gen, gop::JCA, {stack});
  GenPatchHere(rc, gen, body);
}

void GenResultLoopEnd(int32_t& status, const RoutineCompile& rc, CodeGen& gen) {
  const CodeGen::ResultLoop& r = gen.result;
  if (r.read < 0 || r.no_row < 0) return GenFault(status, "SPGCS3: Label mismatch");
  const LoopConstants k = Constants(status, rc, gen);
  const int32_t C = r.area, P = r.row_number;
  // Every row is stored: a row counted from the end (a client's block)
  // is found from the count, the last one, when it was asked for, read.
  SPGCI3(status, rc, gen, gop::MVB, {4 * C + 12, k.k1.offset, 4});
  if (r.inner >= 0)
    JumpBack(status, rc, gen, gop::CBT, {1, 4 * C + 20, k.k1.offset, 4, 0}, r.inner);
  JumpBack(status, rc, gen, gop::TVT, {2, P, 0}, r.no_row);
  SPGCI3(status, rc, gen, gop::CIN, {P, kRowDigits, C + 2});
  JumpBack(status, rc, gen, gop::JMP, {0}, r.read);
}

void GenStoreResultRow(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t go_on) {
  const CodeGen::ResultLoop& r = gen.result;
  if (!r.on || r.area < 0 || r.table < 0)
    return GenFault(status, "SPGCE3: No CSDSTG at PTE_RETURN");
  const LoopConstants k = Constants(status, rc, gen);
  const StorageSlot refused =
      GenConstant(status, rc, gen, std::to_string(ERR_RESULT_ROW_REFUSED), kConstWord);
  const int32_t count = GenReserve(status, rc, gen, kRowCounterBytes, kStorageBlock, kAlignByte);
  if (status < 0) return;
  const int32_t C = r.area, D = r.table, P = r.row_number, stack = gen.compound_stack;
  const int32_t counter = 4 * D + kRecordHeaderBytes;
  SPGCI3(status, rc, gen, gop::CIN, {count, kRowDigits, C + 4});
  SPGCI3(status, rc, gen, gop::SIV, {count, kRowDigits});
  SPGCI3(status, rc, gen, gop::CNI, {C + 4, count, kRowDigits});
  SPGCI3(status, rc, gen, gop::MVB, {4 * C + 8, 4 * C + 16, 4});
  SPGCI3(status, rc, gen, gop::CIN, {counter, kRowDigits, C + 2});
  SPGCI3(status, rc, gen, gop::MVB, {counter + kRowCounterBytes, r.first_output, r.row_bytes});
  const ForwardJump see = GenJumpAhead(status, rc, gen, gop::INS, {D + 1, 0});
  // The body goes on here at the next fetch that needs a later row.
  ForwardJump on{}, sca{};
  if (go_on >= 0) {
    JumpBack(status, rc, gen, gop::SCA, {stack, 0}, go_on);
  } else {
    sca = GenJumpAhead(status, rc, gen, gop::SCA, {stack, 0});
  }
  // A client's block waiting for a row counted from the end goes on to
  // the end of the rows.
  if (r.inner >= 0)
    JumpBack(status, rc, gen, gop::CBT, {1, 4 * C + 20, k.k1.offset, 4, 0}, r.inner);
  // A later row asked for (or the last): the body goes on at once.
  const std::vector<int32_t> cnf = {3, P, kRowDigits, counter, kRowDigits, 0};
  if (go_on >= 0) {
    JumpBack(status, rc, gen, gop::CNF, cnf, go_on);
  } else {
    on = GenJumpAhead(status, rc, gen, gop::CNF, cnf);
  }
  JumpBack(status, rc, gen, gop::EXI, {0}, r.head);
  GenPatchHere(rc, gen, see);
  SPGCI3(status, rc, gen, gop::SEE, {0, refused.offset / 4});
  GenPatchHere(rc, gen, on);
  GenPatchHere(rc, gen, sca);
}
