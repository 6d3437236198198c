// The check of a program before it runs (debug builds, and any loader that
// asks): the code decodes into whole instructions of the opcode table (a
// last word -1 ends the code), it starts with BEG, every displacement
// lands on an instruction, and no offset,
// length or storage word operand is out of its range; given the storage's
// size, every value, length field and record block lies inside it.
#include <vector>

#include "interp/machine.h"
#include "interp/opcode_table.h"
#include "interp/program_layout.h"

namespace interp {

namespace {

// Whether an operand that names storage lies inside `storage_words` words
// (-1: the size is not known, nothing to hold it to).
bool InsideStorage(char kind, int32_t value, int32_t code, int64_t storage_words) {
  if (storage_words < 0) return true;
  const int64_t bytes = storage_words * 4;
  switch (kind) {
    case 'v':
      return value < bytes;
    case 'f':
      return value == -1 || value < bytes;
    case 't':
      return value <= storage_words;
    case 'p':
      return IsLevel2Like(code) ? value < storage_words : value < bytes;
    default:
      return true;
  }
}

}  // namespace

int32_t DACheckProgram(const int32_t* program, int32_t program_words, int32_t* bad_position,
                       int32_t storage_words) {
  *bad_position = 0;
  if (program_words < 1 || program[0] != kOpBEG) return ERR_NOT_MEASURED;
  std::vector<bool> start(static_cast<size_t>(program_words) + 1, false);
  std::vector<int32_t> positions;
  for (int32_t p = 1; p <= program_words;) {
    // A routine program's code ends with one word -1 behind its last
    // instruction: no instruction, and no displacement may land on it.
    if (p == program_words && program[p - 1] == kEndOfCode) break;
    const int64_t length = InstructionLength(program + (p - 1), int64_t{program_words} - p + 1);
    if (length == 0) {
      *bad_position = p;
      return ERR_BAD_OPCODE;
    }
    start[static_cast<size_t>(p)] = true;
    positions.push_back(p);
    p += static_cast<int32_t>(length);
  }
  for (const int32_t p : positions) {
    const OpcodeInfo& info = kOpcodes[program[p - 1]];
    for (int k = 1; k < info.length; ++k) {
      if (!OperandFits(info.operands[k - 1], program[p - 1 + k]) ||
          !InsideStorage(info.operands[k - 1], program[p - 1 + k], program[p], storage_words)) {
        *bad_position = p;
        return ERR_INDEX_OR_IMAGE_MISSING;
      }
      if (info.operands[k - 1] != 'd') continue;
      const int64_t target = int64_t{p} + program[p - 1 + k];
      if (target < 1 || target > program_words || !start[static_cast<size_t>(target)]) {
        *bad_position = p;
        return ERR_BAD_OPCODE;
      }
    }
  }
  return 0;
}

}  // namespace interp
