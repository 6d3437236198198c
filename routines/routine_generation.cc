// SPGEN3 and SPGCS3: a checked routine's program laid out (section
// descriptor, lists, call status descriptors, compound statement hierarchy,
// handler descriptors), its prologue (BEG, IPR, the parameters, an OUT
// parameter set null, a trigger's transition tables), the body entry by
// entry and the epilogue.
#include <algorithm>
#include <vector>

#include "interp/program_layout.h"
#include "routines/code_generator.h"
#include "routines/symbol_table.h"
#include "routines/work_records.h"

namespace {

// Each transition table the trigger declares gets a storage slot of this many bytes, and that slot
// becomes one entry of the input list.
constexpr int32_t kTransitionBytes = 116;
// A function that runs past its end without RETURN.
constexpr int32_t kFunctionWithoutReturn = -14700;

// Only attributes that point at symbols of these kinds become input or output list entries in
// Parameters. Every other symbol the routine's attributes refer to is skipped.
bool DataSymbol(int32_t kind) {
  return kind == kSymParameter || kind == kSymAnonymousIn || kind == kSymAnonymousHost ||
         kind == kSymVariable20;
}

// Shares the caller's status with every step. A negative value ends the work, so each step checks
// status_ before going on. The layout also writes its area addresses and counters into gen_, and
// the handler code that SPGEN3 generates after Run reads them there.
class RoutineLayout {
 public:
  RoutineLayout(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t routine)
      : status_(status), rc_(rc), gen_(gen), routine_(routine) {}

  void Run() {
    // a(w) reads word w of the routine's ARO attribute, or 0 when the routine has none. With no
    // ARO, every size below falls back to its default or to zero.
    const int32_t aro = FindSymbolAttribute(rc_, routine_, kAttrAro);
    auto a = [&](int32_t w) { return aro == 0 ? 0 : Word(rc_, aro, w); };
    const int32_t kind = Word(rc_, routine_, sym::KIND);
    gen_.routine = routine_;
    gen_.routine_kind = kind;
    if (Desc(rc_, 160) != 0)
      return GenFault(status_, "SPGCS3: the cursor over a call is not built");
    // The sizes the check pass counted.
    const int32_t instructions = a(12) > 0 ? 4 * a(12) : 1000;
    // The instruction count is in words and is turned into bytes: a(12)=50 gives 200. When the
    // count is zero or negative, 1000 bytes are used. The data size defaults to 4000 the same way.
    const int32_t data = a(13) > 0 ? a(13) : 4000;
    const int32_t levels = a(17), compounds = a(16), csd_words = a(18), dynamic = a(20);
    // A trigger's ARO counts its transition tables as its inputs.
    const int32_t trigger = Desc(rc_, rcd::TRIGGER_ATTRIBUTE);
    // A trigger counts as one only when the compile also holds its trigger attribute. Without it,
    // no transition tables are added as inputs.
    const bool is_trigger = kind == kSymTrigger && trigger != 0;
    const int32_t in_count = a(aro::IN_PARAMETERS);
    const int32_t out_count = a(aro::OUT_PARAMETERS) + a(aro::RESULTS);
    // The END instruction at the bottom checks this to choose its operand.
    const bool result_procedure = kind == kSymProcedure && a(aro::RESULTS) > 0;

    // Positions of the program block's areas.
    int32_t pos = interp::kDescriptorWords;
    // The areas follow the descriptor words in a fixed order. For example, with dynamic=3, two
    // inputs, one output, no call status words, one compound and no handlers: dynamic starts at D,
    // temporary at D+4, permanent at D+5, input list at D+6, output list at D+11, hierarchy at
    // D+14 and program at D+21.
    const int32_t dynamic_at = pos;
    // The extra word holds the -1 terminator written below.
    if (dynamic > 0) pos += dynamic + 1;
    const int32_t temporary_at = pos++;
    const int32_t permanent_at = pos++;
    gen_.input_list = pos;
    // Each input takes two words, its byte offset and its length, plus one word for the terminator
    // set once Parameters has filled the list.
    pos += 2 * in_count + 1;
    gen_.output_list = pos;
    pos += 2 * out_count + 1;
    // An area a routine does not have is recorded as -1, and the descriptor passes that -1 on to
    // the interpreter.
    gen_.csd_area = csd_words > 0 ? pos : -1;
    gen_.next_csd = pos;
    pos += std::max(csd_words, 0);
    gen_.csh_area = compounds > 0 ? pos : -1;
    gen_.next_csh = pos;
    // Each compound statement takes 6 words, and one more word holds the -1 that starts the chain
    // empty.
    gen_.csh_end = pos + 6 * compounds + 1;
    pos += 6 * compounds + 1;
    // ehd_words was summed by SPGEN3 before this layout runs, so the handler area is sized before
    // any handler is generated.
    gen_.ehd_area = gen_.ehd_words > 0 ? pos : -1;
    gen_.next_ehd = pos;
    gen_.ehd_end = pos + gen_.ehd_words;
    pos += gen_.ehd_words;
    gen_.program_start = pos;

    // The stack takes 5 words per nesting level, plus one word and 8 bytes. With two levels that
    // is 4*11+8 = 52 bytes.
    const int32_t stack_bytes = 4 * (5 * levels + 1) + 8;
    // The program block must hold the area words (as bytes) and the instructions. The storage
    // block must hold the stack, data, ARO word 14 and the machine state.
    GenOpenBlocks(status_, rc_, gen_, 4 * pos + instructions,
                  stack_bytes + data + a(14) + kMachineStateBytes);
    if (status_ < 0) return;
    gen_.program_used = 4 * pos;
    // Every area word starts at zero, so list slots not yet written read as 0 rather than leftover
    // contents.
    for (int32_t p = 0; p < pos; ++p) ProgramWord(rc_, gen_, p) = 0;
    if (dynamic > 0) ProgramWord(rc_, gen_, dynamic_at + dynamic) = -1;
    ProgramWord(rc_, gen_, temporary_at) = -1;
    ProgramWord(rc_, gen_, permanent_at) = -1;
    if (csd_words > 0) {
      // The rows, then -1, then their parameter lists.
      const int32_t rows = std::max(a(19), 0);
      // The end of the rows is clamped to the area's last word. A row count larger than the area
      // can hold never places the -1 outside it.
      const int32_t end = std::min(gen_.csd_area + interp::kCsdWords * rows, pos - 1);
      // A -1 at the first row position marks the row table as empty until rows are generated.
      ProgramWord(rc_, gen_, gen_.csd_area) = -1;
      ProgramWord(rc_, gen_, end) = -1;
      gen_.csd_end = gen_.csd_area + csd_words;
      gen_.next_csd_parameter = end + 1;
    }
    ProgramWord(rc_, gen_, gen_.next_csh) = -1;
    int32_t* d = &ProgramWord(rc_, gen_, 0);
    d[interp::kDescSectionId] = Word(rc_, routine_, sym::Q1);
    // A routine with result items gets the other call type.
    d[interp::kDescType] = a(aro::RESULTS) == 0 ? interp::kProgCall : interp::kProgCall84;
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
    // The stack is reserved even with zero levels because IPR clears it. The descriptor's stack
    // word still records -1 then.
    gen_.compound_stack_items = levels > 0;
    ProgramWord(rc_, gen_, interp::kDescCompoundStack) = levels > 0 ? gen_.compound_stack : -1;
    if (status_ < 0) return;

    gen_.next = gen_.program_start;
    // BEG and IPR are always the first two instructions. IPR receives the stack, the call status
    // area and the row count.
    SPGCI3(status_, rc_, gen_, gop::BEG, {});
    SPGCI3(status_, rc_, gen_, gop::IPR, {gen_.compound_stack, gen_.csd_area, a(19)});
    // A trigger's transition tables, old before new, come as its first
    // inputs.
    if (is_trigger) {
      // Old is handled before new, so the old table takes the first input pair when both exist. A
      // table whose word is 0 is skipped. Offsets are kept in bytes (4*at).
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
    // The terminators go right after the last pair actually written, which may come before the end
    // of the space sized from the ARO counts.
    ProgramWord(rc_, gen_, gen_.input_list + 2 * gen_.inputs) = -1;
    ProgramWord(rc_, gen_, gen_.output_list + 2 * gen_.outputs) = -1;
    ProgramWord(rc_, gen_, interp::kDescInputSize) = gen_.inputs;
    ProgramWord(rc_, gen_, interp::kDescOutputSize) = gen_.outputs;
    // The list space was sized from the ARO counts, so any difference in the counts means the
    // lists and the check pass disagree.
    if (gen_.inputs != a(aro::IN_PARAMETERS)) {
      return GenFault(status_,
                      "SPGCS3: Counted IPARNO=" + std::to_string(gen_.inputs) +
                          ", not equal to ARO_IN_PARAM=" + std::to_string(a(aro::IN_PARAMETERS)));
    }
    if (gen_.outputs != out_count) {
      std::string text = "SPGCS3: Counted OPARNO=" + std::to_string(gen_.outputs) +
                         ", not equal to ARO_OUT_PARAM=" + std::to_string(a(aro::OUT_PARAMETERS));
      if (a(aro::RESULTS) != 0) text += " + ARO_RESULT_ITEMS =" + std::to_string(a(aro::RESULTS));
      return GenFault(status_, text);
    }

    // The body: the routine's statement lists in order.
    for (int32_t at = Word(rc_, routine_, sym::ATTRIBUTES); at != 0 && status_ >= 0;
         at = Word(rc_, at, attr::NEXT)) {
      // Only statement-list attributes hold body entries. Each chain is generated in order, and
      // the first failure stops both loops.
      if (Word(rc_, at, attr::TYPE) != kAttrStatementList) continue;
      for (int32_t e = Word(rc_, at, attr::VALUE); e != 0 && status_ >= 0;
           e = Word(rc_, e, pte::NEXT)) {
        SPGCE3(status_, rc_, gen_, e);
      }
    }
    if (status_ < 0) return;
    // A function reaching its END without RETURN raises -14700. A procedure with results ends with
    // operand 1, any other procedure with 0.
    if (!result_procedure) {
      SPGCI3(status_, rc_, gen_, gop::END, {kind == kSymFunction ? kFunctionWithoutReturn : 0});
    } else {
      SPGCI3(status_, rc_, gen_, gop::END, {1});
    }
  }

 private:
  // Appends an (offset, length) pair at the slot the running count points to. The count is
  // compared with the ARO's at the end of Run.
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

  // The routine's result and its parameters in the order of its list.
  void Parameters() {
    // Attributes are taken in list order, so the input and output lists follow the declaration
    // order. An ADT attribute is the routine's own result and is added as an output only.
    for (int32_t at = Word(rc_, routine_, sym::ATTRIBUTES); at != 0 && status_ >= 0;
         at = Word(rc_, at, attr::NEXT)) {
      const int32_t type = Word(rc_, at, attr::TYPE);
      if (type == kAttrAdt) {
        const StorageSlot s = GenSymbolSlot(status_, rc_, gen_, routine_);
        Output(s.offset, s.bytes);
        continue;
      }
      if (type != kAttrAsy) continue;
      const int32_t p = Word(rc_, at, attr::ASY_SYMBOL);
      if (p == 0 || !DataSymbol(Word(rc_, p, sym::KIND))) continue;
      const int32_t apt = FindSymbolAttribute(rc_, p, kAttrApt);
      // A parameter without an APT counts as mode 1. Mode 1 is input only, 2 is both input and
      // output, and 3 is output only.
      const int32_t mode = apt == 0 ? 1 : Word(rc_, apt, attr::VALUE);
      const StorageSlot s = GenSymbolSlot(status_, rc_, gen_, p);
      if (status_ < 0) return;
      if (mode == 1 || mode == 2) {
        Input(s.offset, s.bytes);
        GenInputToItsType(status_, rc_, gen_, SymbolType(rc_, p), s);
      }
      if (mode == 2 || mode == 3) Output(s.offset, s.bytes);
      if (mode == 3) {
        // Null from the start: its indicator and data (a varying value's
        // length field stays), a number's whole storage.
        const int32_t adt = SymbolType(rc_, p);
        // These type codes count as character values. Their null reaches one byte past the value's
        // length (length 10 gives 11 bytes), while any other type is cleared over all its bytes.
        const int32_t code = Word(rc_, adt, attr::ADT_CODE);
        const bool character = code == 1 || code == 5 || code == 29 || code == 30;
        SPGCI3(status_, rc_, gen_, gop::SNV, {s.offset, character ? s.length + 1 : s.bytes});
      }
    }
  }

  // This is the caller's status variable, so a failure here is seen by SPGEN3 directly.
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
  // Any other general condition adds no class bit.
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
  // Only the first statement-list attribute counts as the body. The handler's code is placed
  // wherever generation stands at that moment, which in SPGEN3 is after the routine's END.
  int32_t body = 0;
  for (int32_t a = Word(rc, handler, sym::ATTRIBUTES); a != 0; a = Word(rc, a, attr::NEXT)) {
    if (Word(rc, a, attr::TYPE) == kAttrStatementList && body == 0) body = Word(rc, a, attr::VALUE);
  }
  // The body is a compound statement of its own inside the declaring one.
  const int32_t ach_attr =
      body != 0 && Word(rc, body, pte::TYPE) == 170 ? FindEntryAttribute(rc, body, kAttrAch) : 0;
  // The compound statement that owns the body must already have its hierarchy entry in csh_of.
  // Otherwise there is nowhere to chain the descriptor, and the handler fails.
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
  // Only character literals and declared conditions take a pair. The AHT's word 4 bounds them, so
  // there may be fewer pairs but never more.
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
  // A descriptor is 5 words plus two per pair, and it must end within the area SPGEN3 sized.
  if (e + 5 + 2 * count > gen.ehd_end) return GenFault(status, "SPGEN3: EHD area too small");
  // The walk follows each descriptor's next link to the -1, so a new handler is appended after
  // those already chained from the same compound statement.
  int32_t* link = &ProgramWord(rc, gen, csh->second + interp::kCshFirstHandler);
  while (*link != -1) link = &ProgramWord(rc, gen, *link + interp::kEhdNext);
  *link = e;
  // The entries flag is set only when the descriptor holds pairs. General conditions OR in their
  // class bits during the walk.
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
  // The address is 1-based and relative to the program start. If generation stands 10 words past
  // program_start, the address is 11.
  ProgramWord(rc, gen, e + interp::kEhdAddress) = gen.next - gen.program_start + 1;
  ProgramWord(rc, gen, e + interp::kEhdCount) = count;
  // The area pointer moves on only after the descriptor is complete, so a failure above leaves no
  // partial descriptor counted.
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
  // Word 0 receives 4 zero bytes and SDI runs with the same zero, both before the handler leaves.
  SPGCI3(status, rc, gen, gop::MVB, {0, zero.offset, 4});
  SPGCI3(status, rc, gen, gop::SDI, {1, zero.offset});
  // CONTINUE goes back through the compound stack. EXIT and UNDO jump to the end the compound
  // statement's spare word holds.
  if (kind == kHandlerContinue) {
    SPGCI3(status, rc, gen, gop::JCA, {gen.compound_stack});
    return;
  }
  const int32_t end = ProgramWord(rc, gen, csh->second + interp::kCshSpare);
  const int32_t p = SPGCI3(status, rc, gen, gop::JMP, {0});
  // The jump's operand is relative to the JMP: an end of 200 with the JMP at 150 gives 50.
  if (status >= 0) ProgramWord(rc, gen, p + 1) = end - p;
}

}  // namespace

void SPGCS3(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t routine) {
  RoutineLayout(status, rc, gen, routine).Run();
}

// Resets all generation state except the debug flag, collects the symbols in walk order, sizes the
// handler area, then lays out and generates the routine and its handlers.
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
    // The space needed for all handlers is reserved up front. Three SQLSTATEs take 11 words, and a
    // negative AHT count counts as none.
    if (Word(rc, s, sym::KIND) != kSymHandler) continue;
    const int32_t aht = FindSymbolAttribute(rc, s, kAttrAht);
    gen.ehd_words += 5 + 2 * (aht == 0 ? 0 : std::max(Word(rc, aht, 4), 0));
  }
  bool generated = false;
  // Only the first trigger, procedure or function found is generated. Handlers are taken only
  // after it, because they need its hierarchy and handler areas.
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
    // Each pending jump gets its label's position minus its own. If a label id occurs more than
    // once, the last one wins. A jump with no matching label keeps the operand it was given.
    for (const auto& [id, position] : gen.labels) {
      if (id == j.label) ProgramWord(rc, gen, j.operand) = position - j.at;
    }
  }
  gen.jumps.clear();
  // The program ends with a -1 word placed after the last instruction.
  const int32_t end = GenReserve(status, rc, gen, 4, kProgramBlock, kAlignWord);
  if (status < 0) return;
  ProgramWord(rc, gen, end) = -1;
  // Storage size is rounded up to whole words: 10 bytes used gives (9)/4+1 = 3.
  ProgramWord(rc, gen, interp::kDescStorageSize) = (gen.storage_used - 1) / 4 + 1;
  // The debug table ends with -1 in the same way.
  if (gen.debug) gen.debug_table.push_back(-1);
}
