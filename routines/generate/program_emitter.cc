// The program and storage blocks of a routine program while it is
// generated, the growth of both, the emission of one instruction and the
// finished program's copy (program_emitter.h).
#include "routines/generate/program_emitter.h"

#include <algorithm>
#include <cstring>

#include "interp/opcode_table.h"
#include "interp/program_layout.h"
#include "platform/error_numbers.h"
#include "platform/packed_decimal.h"
#include "platform/sql_limits.h"
#include "routines/work_records.h"

namespace {

// Opcodes the routine generator never emits: the level-2 and builder-only
// instructions of the statement programs. The byte compares by length,
// CPT and CPF (149, 150), are emitted: two binary values compare by them.
constexpr int32_t kRefusedOpcodes[] = {56,  57,  58,  59,  60,  61,  65,  120, 127, 139, 140,
                                       151, 152, 155, 156, 157, 158, 163, 164, 165, 166, 167,
                                       168, 169, 170, 171, 172, 175, 176, 179, 180, 188, 195};

// Gives the growth a block needs for `bytes` more past `used`, in whole steps of kGrowthBytes and
// at least the shortfall. Used 1900, bytes 300, capacity 2000 leaves a shortfall of 200, so one
// step, 2000. Used 0, bytes 5000, capacity 100 leaves 4900, so (2 + 1) * 2000 = 6000. No shortfall
// gives 0.
int32_t BlockBytesNeeded(int32_t used, int32_t bytes, int32_t capacity) {
  const int32_t shortfall = used + bytes - capacity;
  if (shortfall <= 0) return 0;
  return shortfall >= kGrowthBytes ? (shortfall / kGrowthBytes + 1) * kGrowthBytes : kGrowthBytes;
}

// A block of `capacity + grow` bytes holding the old block's bytes.
int32_t Regrow(int32_t& status, const RoutineCompile& rc, int32_t block, int32_t capacity,
               int32_t grow) {
  // On a refused record the old block is kept and only status changes, so the caller still owns
  // `block`.
  const int32_t bigger = RecordAlloc(rc, capacity + grow);
  if (bigger == 0) {
    status = ERR_STORAGE_EXHAUSTED;
    return 0;
  }
  std::memcpy(RecordBytes(rc, bigger, 0), RecordBytes(rc, block, 0), static_cast<size_t>(capacity));
  RecordFree(rc, block);
  return bigger;
}

}  // namespace

// A temporary's first value is stored as given. From then on, once the held code is 0 it stays 0.
void CodeGen::GiveValueType(int32_t temporary, const std::array<int32_t, 3>& type) {
  const auto [at, fresh] = value_types.emplace(temporary, type);
  std::array<int32_t, 3>& held = at->second;
  if (fresh || held[0] == 0) return;
  // A value of no numeric type makes the whole entry untyped.
  if (type[0] == 0) {
    held = {0, 0, 0};
    return;
  }
  const auto floating = [](int32_t code) { return code == 4 || code == 9 || code == 10; };
  if (floating(held[0]) || floating(type[0])) {
    // A floating value among them: a floating number of the longer
    // precision, which from 8 to 16 digits is a DOUBLE PRECISION (shown
    // as a declared one is), as a query's CASE makes it.
    const int32_t digits = std::max(held[1], type[1]);
    // Floating with floating or exact: {4,7,-1} and {2,5,2} keep 7 digits, giving {4,7,-1}. A
    // precision from 8 to 16 digits becomes {10,16,-1}.
    held = digits >= 8 && digits <= 16 ? std::array<int32_t, 3>{10, 16, -1}
                                       : std::array<int32_t, 3>{4, digits, -1};
    return;
  }
  if (held == type) return;
  const auto integer = [](int32_t code) {
    return code == 3 || code == 6 || code == 7 || code == 28;
  };
  // Two integer codes make code 3 of the longer length, scale 0.
  if (integer(held[0]) && integer(type[0])) {
    held = {3, std::max(held[1], type[1]), 0};
    return;
  }
  // A negative scale counts as no fraction digits. {3,10,0} and {2,5,2} give scale 2 and whole
  // max(10, 3) = 10, so {2,12,2}.
  const int32_t scale = std::max({held[2], type[2], 0});
  const int32_t whole = std::max(held[1] - std::max(held[2], 0), type[1] - std::max(type[2], 0));
  held = {2, std::min(whole + scale, kSqlMaxDecimalDigits), scale};
}

void GenFault(int32_t& status, const std::string& text) {
  SPInternalMessage(text.c_str());
  status = ERR_POSITIVE_ANSWER_ROUTINE_COMPILER;
}

bool GenEmits(int32_t opcode) {
  // Out-of-range numbers are refused before the table is searched.
  if (opcode < 1 || opcode > interp::kOpcodeCount) return false;
  return std::find(std::begin(kRefusedOpcodes), std::end(kRefusedOpcodes), opcode) ==
         std::end(kRefusedOpcodes);
}

void GenOpenBlocks(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t program_bytes,
                   int32_t storage_bytes) {
  // The program block holds at least the section descriptor, and the storage block at least the
  // machine state.
  program_bytes = std::max(program_bytes, 4 * interp::kDescriptorWords);
  storage_bytes = std::max(storage_bytes, kMachineStateBytes);
  gen.program = RecordAlloc(rc, program_bytes);
  // Storage is asked for only when the program record was given. On either failure the program
  // record is given back and zeroed.
  gen.storage = gen.program == 0 ? 0 : RecordAlloc(rc, storage_bytes);
  if (gen.storage == 0) {
    RecordFree(rc, gen.program);
    gen.program = 0;
    status = ERR_STORAGE_EXHAUSTED;
    return;
  }
  gen.program_capacity = program_bytes;
  gen.program_used = 0;
  gen.storage_capacity = storage_bytes;
  // Storage reservations start past the machine state. The program's used size is left to the
  // caller, which lays out its areas.
  gen.storage_used = kMachineStateBytes;
}

void GenCloseBlocks(const RoutineCompile& rc, CodeGen& gen) {
  RecordFree(rc, gen.program);
  RecordFree(rc, gen.storage);
  gen.program = gen.storage = 0;
  // Each generator-made statement record goes back through SPDAT3. The list is then emptied, so a
  // second close does not repeat them.
  for (int32_t& record : gen.value_records) SPDAT3(rc, record);
  gen.value_records.clear();
}

int32_t& ProgramWord(const RoutineCompile& rc, const CodeGen& gen, int32_t position) {
  return Word(rc, gen.program, position);
}

uint8_t* StorageBytes(const RoutineCompile& rc, const CodeGen& gen, int32_t offset) {
  return RecordBytes(rc, gen.storage, 0) + offset;
}

int32_t GenReserve(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t bytes,
                   int32_t block, int32_t alignment) {
  const bool storage = block == kStorageBlock;
  // The references pick one block's fields, so growth and use are written back into `gen`.
  int32_t& used = storage ? gen.storage_used : gen.program_used;
  int32_t& capacity = storage ? gen.storage_capacity : gen.program_capacity;
  int32_t& record = storage ? gen.storage : gen.program;
  // Word alignment rounds up, so used 13 becomes 16.
  if (alignment == kAlignWord) used = (used + 3) / 4 * 4;
  if (const int32_t grow = BlockBytesNeeded(used, bytes, capacity); grow > 0) {
    const int32_t bigger = Regrow(status, rc, record, capacity, grow);
    if (bigger == 0) return 0;
    record = bigger;
    capacity += grow;
    // The section descriptor names the storage while the program is made.
    if (storage && gen.program_used >= 4 * interp::kDescriptorWords) {
      ProgramWord(rc, gen, interp::kDescStorageOffset) = gen.storage;
      ProgramWord(rc, gen, interp::kDescStorageSize) = capacity;
    }
  }
  // Used 16 gives word position 4. A failed growth has already returned 0 with status set, so
  // callers test status, not the position.
  const int32_t at = alignment == kAlignWord ? used / 4 : used;
  used += bytes;
  return at;
}

int32_t SPGCI3(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t opcode,
               const std::vector<int32_t>& operands) {
  if (!GenEmits(opcode)) {
    GenFault(status, "SPGCI3: Unexpected ZEZ routine =" + std::to_string(opcode));
    return 0;
  }
  // The length counts the opcode's own word: length 3 reserves 12 bytes, for the opcode and two
  // operands.
  const int32_t length = interp::kOpcodes[opcode].length;
  const int32_t p = GenReserve(status, rc, gen, 4 * length, kProgramBlock, kAlignWord);
  if (status < 0) return 0;
  ProgramWord(rc, gen, p) = opcode;
  for (int32_t k = 1; k < length; ++k) {
    // Operands beyond length - 1 are dropped; missing ones are 0.
    ProgramWord(rc, gen, p + k) =
        static_cast<size_t>(k - 1) < operands.size() ? operands[static_cast<size_t>(k - 1)] : 0;
  }
  if (gen.debug) {
    static constexpr int32_t kNoLine[] = {41, 44, 109, 110, 111, 113, 134};
    const bool no_line =
        std::find(std::begin(kNoLine), std::end(kNoLine), opcode) != std::end(kNoLine);
    // Each debug entry is three words. The position counts from BEG, starting at 1. The line is 0
    // for the kNoLine opcodes. The compound is the open one's word 3, or 0 with none open.
    const int32_t compound = gen.current_compound == 0 ? 0 : Word(rc, gen.current_compound, 3);
    gen.debug_table.insert(gen.debug_table.end(),
                           {p - gen.program_start + 1, no_line ? 0 : gen.line, compound});
  }
  gen.next = p + length;
  // The pending operation belongs to one instruction only while clear_pending is set.
  if (gen.clear_pending) {
    gen.pending_opcode = gen.pending_subcode = gen.pending_count = 0;
    gen.pending_operand[0] = gen.pending_operand[1] = 0;
  }
  return p;
}

int32_t SPGCI3(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t opcode,
               std::initializer_list<int32_t> operands) {
  return SPGCI3(status, rc, gen, opcode, std::vector<int32_t>(operands));
}

int32_t IntegerDigits(int32_t value) {
  int32_t digits = 1;
  // 0 to 9 give 1, and 12345 gives 5. A negative value gives 1. The 64-bit counter keeps the loop
  // within range.
  for (int64_t v = value; v >= 10; v /= 10) ++digits;
  return digits;
}

int32_t GenIntegerConstant(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t value) {
  const int32_t digits = IntegerDigits(value);
  // Digits 5 take (5 + 4) / 2 = 4 bytes; digits 1 take 2 bytes.
  const int32_t bytes = (digits + 4) / 2;
  const int32_t at = GenReserve(status, rc, gen, bytes, kStorageBlock, kAlignByte);
  if (status < 0) return 0;
  // The span covers the whole storage block, so the descriptor's offset `at` addresses the
  // reserved bytes.
  ByteSpan area(StorageBytes(rc, gen, 0), static_cast<size_t>(gen.storage_capacity));
  int_to_decimal(area, value_descriptor{at, digits, 0}, value);
  return at;
}

std::vector<int32_t> GenProgramArea(const RoutineCompile& rc, const CodeGen& gen) {
  const int32_t program_words = gen.program_used / 4;
  // Storage rounds up to whole words: used 53 gives 14 words. The copy fills only `storage_used`
  // bytes, and the vector's zeros pad the rest.
  const int32_t storage_words = (gen.storage_used - 1) / 4 + 1;
  std::vector<int32_t> area(static_cast<size_t>(program_words + storage_words), 0);
  std::memcpy(area.data(), RecordBytes(rc, gen.program, 0), 4 * static_cast<size_t>(program_words));
  std::memcpy(area.data() + program_words, RecordBytes(rc, gen.storage, 0),
              static_cast<size_t>(gen.storage_used));
  // While generating, these words hold the storage record and its capacity. The copy replaces them
  // with the storage's word offset in this area and its word count.
  area[interp::kDescStorageOffset] = program_words;
  area[interp::kDescStorageSize] = storage_words;
  return area;
}
