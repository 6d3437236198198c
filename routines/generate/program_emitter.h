// The routine code generator's program layout and instruction emitter: the
// two blocks a routine program is generated in (the program block: section
// descriptor, lists, call status descriptors, compound statement hierarchy,
// handler descriptors, the current user's name, then the instructions; the
// storage block: machine state, variables, constants, work areas), the room
// reservation that grows them, the emission of one instruction with its
// debug entry, and the copy of both blocks back to back as one program.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "routines/compile_records.h"

// Where a symbol's value lives in the storage block.
struct StorageSlot {
  int32_t offset = -1;  // byte offset, -1 before its first use
  int32_t bytes = 0;    // storage bytes
  int32_t length = 0;   // the length word its instructions take (digits, characters)
};

// The generator's running state. The program and storage blocks are
// records of the compile arena; the lists the generation keeps on the side
// (labels, pending jumps, the compound statements open, work areas, the
// value stack) are the generating thread's own.
struct CodeGen {
  // Program block: a record, its capacity and used size in bytes.
  int32_t program = 0;
  int32_t program_capacity = 0;
  int32_t program_used = 0;
  // Storage block likewise.
  int32_t storage = 0;
  int32_t storage_capacity = 0;
  int32_t storage_used = 0;

  int32_t program_start = 0;  // word position of BEG
  int32_t next = 0;           // the next free program position
  // Areas of the program block (word positions) and their next free places.
  // The call status rows end at csd_rows_end (the -1 after the rows
  // counted); their parameter lists follow, up to csd_end.
  int32_t csd_area = -1, csd_end = 0, next_csd = 0, next_csd_parameter = 0, csd_count = 0;
  int32_t csd_rows_end = 0;
  int32_t csh_area = -1, next_csh = 0, csh_end = 0;
  int32_t ehd_area = -1, next_ehd = 0, ehd_end = 0, ehd_words = 0;
  int32_t input_list = 0, output_list = 0;  // positions of the parameter lists
  int32_t inputs = 0, outputs = 0;          // their entries so far
  int32_t compound_stack = -1;              // storage word offset of the stack IPR clears
  bool compound_stack_items = false;        // the routine has compound statements
  std::map<int32_t, int32_t> csh_of;        // a compound statement's id to its CSH entry

  // The debug table (3 words an instruction) when debug information is on.
  bool debug = false;
  std::vector<int32_t> debug_table;
  int32_t line = 0;
  // With debug information on, the compound statement debug table's
  // source: the compound statements in the order their code begins, and a
  // record of each parameter and variable given storage (a parameter under
  // compound statement 0, a variable under the one open at its first use,
  // which is its declaration's: a declared variable is nulled or given its
  // default where its block begins).
  struct DebugVariable {
    int32_t compound = 0, code = 0, length = 0, scale = 0, offset = 0, bytes = 0;
    std::string name;
  };
  std::vector<int32_t> debug_compounds;
  std::vector<DebugVariable> debug_variables;

  // The pending operation of the operator entries (opcode, sub-code and the
  // operand symbols with their count); cleared after every instruction while
  // `clear_pending` is set.
  bool clear_pending = true;
  int32_t pending_opcode = 0;
  int32_t pending_subcode = 0;
  int32_t pending_operand[2] = {0, 0};
  int32_t pending_count = 0;

  int32_t current_type = 0;  // the type of the entry being generated
  int32_t routine = 0;       // the routine symbol
  int32_t routine_kind = 0;
  int32_t current_compound = 0;  // the innermost open compound statement's ACH
  std::vector<int32_t> enclosing_compounds;
  std::vector<int32_t> block_markers;               // positions of SCA operands to patch
  std::vector<std::pair<int32_t, int32_t>> labels;  // (label id, position)
  struct PendingJump {
    int32_t label, at, operand;
  };
  std::vector<PendingJump> jumps;
  std::map<int32_t, StorageSlot> slots;  // by symbol
  // The temporaries that hold a difference of two datetimes, and the
  // platform type of the two operands they keep.
  std::map<int32_t, int32_t> differences;
  // The numeric type (code, length, scale) of the values a compiler
  // temporary is given, by temporary: an operator over it types its result
  // from that value, as a query types each operator from its own operands,
  // not from the temporary's type settled over all its values (which takes
  // in the results of the operators over it too). An operator's result
  // replaces the entry; values of two exact types given one after the
  // other (a CASE's or a COALESCE's arms, which only the run decides
  // between) make their common type (`GiveValueType`); a value of no
  // numeric type leaves code 0 there, and the temporary is read at its own
  // type. A floating value's code tells a declared one (10, shown in 15
  // digits) from a result of arithmetic (4, shown in the digits of its
  // type), which the temporary's settled type merges.
  std::map<int32_t, std::array<int32_t, 3>> value_types;
  // The SNV instructions (program positions) that null a compiler
  // temporary given NULL before any typed value (a CASE whose first branch
  // is NULL): their operands are written when the temporary's storage is.
  std::map<int32_t, std::vector<int32_t>> untyped_nulls;
  // A value of the numeric `type` (code 0: of none) given to `temporary`.
  // With a value before it, the entry becomes the common type of both, as
  // a query types a CASE over them: two integers the longer integer; with
  // a floating one a floating number of the longer precision (a DOUBLE
  // PRECISION from 8 to 16 digits); otherwise a decimal of the larger
  // scale and the most integer digits of either, at most 45 digits.
  void GiveValueType(int32_t temporary, const std::array<int32_t, 3>& type);
  std::map<std::string, int32_t> constants;  // a constant's text and kind to its symbol's slot
  std::vector<StorageSlot> free_areas;
  // The statement's one date and time (27 bytes) that entry 36 stored, -1 none.
  int32_t clock = -1;
  std::vector<int32_t> value_stack;
  // A trigger's transition areas (storage byte offsets; -1 none): OLD
  // TABLE's, NEW TABLE's.
  int32_t transition_area[2] = {-1, -1};
  // The embedded statements the program calls: (the position of their call
  // status descriptor row, their statement record), in program order.
  std::vector<std::pair<int32_t, int32_t>> statements;
  // Cursors: a cursor symbol's CSDSTG (storage word offset; its name
  // follows the 32 bytes), and whether its query went out with a call row.
  std::map<int32_t, int32_t> cursor_storage;
  std::vector<int32_t> cursors_linked;
  // A cursor's input values as its OPEN found them: for each of its
  // query's variables, (the variable's storage, its copy's), bytes.
  struct CursorInput {
    int32_t from, to, bytes;
  };
  std::map<int32_t, std::vector<CursorInput>> cursor_inputs;
  // The FETCH whose query is being generated (0 none).
  int32_t fetch_entry = 0;
  // The statement records of the queries computing a CALL's arguments
  // (made by the generator; given back with the blocks, after the
  // finished program took their compiled blocks).
  std::vector<int32_t> value_records;
  // The check of a domain's values (by its symbol): the call row of the
  // query casting the check area's value to the domain, its CSDSTG, the
  // area.
  struct DomainCheck {
    int32_t row = -1, storage = -1;
    StorageSlot area;
  };
  std::map<int32_t, DomainCheck> domain_checks;
  // A program compiled for a cursor (the pass flag): its rows go out one a
  // fetch through the result loop (program type 85).
  struct ResultLoop {
    bool on = false;
    int32_t row_number = -1;  // P: the 7-byte first input, the row asked for (byte offset)
    int32_t area = -1;        // C: the result cursor area (storage word offset)
    int32_t table = -1;       // D: the result table's record block (storage word offset)
    int32_t row_bytes = 0;    // r: the row's bytes, the result columns' storage
    int32_t head = -1;        // the loop head's position
    int32_t inner = -1;       // an anonymous block's inner loop point
    int32_t read = -1;        // the position that reads row P from the table (MVN)
    int32_t no_row = -1;      // the position of the EXN that answers "no row"
    // The result columns' types and their places, back to back (the
    // program's first outputs); the first one's byte offset.
    std::vector<std::pair<int32_t, StorageSlot>> columns;
    int32_t first_output = -1;
    int32_t split_rows = 0;  // the varying columns' length rows
    int32_t calls = 0;       // a client's block's calls of result procedures so far
  } result;
};

// Blocks of a room reservation, and its alignments.
inline constexpr int32_t kStorageBlock = 1;
inline constexpr int32_t kProgramBlock = 2;
inline constexpr int32_t kAlignByte = 1;
inline constexpr int32_t kAlignWord = 2;
// Bytes of the interpreter's machine state at the start of the storage.
inline constexpr int32_t kMachineStateBytes = 52;
// The step a block grows by.
inline constexpr int32_t kGrowthBytes = 2000;

// Makes both blocks: `program_bytes` and `storage_bytes` of capacity, the
// storage's used size past the machine state. Status -19290 when refused.
void GenOpenBlocks(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t program_bytes,
                   int32_t storage_bytes);
// Gives both blocks back (a finished program has been copied out first),
// and the generator's statement records.
void GenCloseBlocks(const RoutineCompile& rc, CodeGen& gen);

// Reserves `bytes` in `block`, growing it when short; the position where
// the room starts (a word position for kAlignWord, else a byte position).
int32_t GenReserve(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t bytes,
                   int32_t block, int32_t alignment);

// A program word and a storage byte while generating.
int32_t& ProgramWord(const RoutineCompile& rc, const CodeGen& gen, int32_t position);
uint8_t* StorageBytes(const RoutineCompile& rc, const CodeGen& gen, int32_t offset);

// SPGCI3: appends one instruction (its operands as the opcode's length
// asks, missing ones 0) at the next free position and gives that position;
// an opcode the generator never emits logs its number and is -19301.
int32_t SPGCI3(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t opcode,
               std::initializer_list<int32_t> operands);
int32_t SPGCI3(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t opcode,
               const std::vector<int32_t>& operands);
// Whether the generator may emit `opcode`.
bool GenEmits(int32_t opcode);

// A non-negative integer as a packed decimal of its digits in new storage;
// its byte offset (the precision is IntegerDigits(value)).
int32_t GenIntegerConstant(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t value);
int32_t IntegerDigits(int32_t value);

// Logs an internal fault of the generator and sets -19301.
void GenFault(int32_t& status, const std::string& text);

// The finished program: the program block's used words and the storage
// block's used words back to back, section descriptor word 3 the storage's
// word offset and word 4 its words.
std::vector<int32_t> GenProgramArea(const RoutineCompile& rc, const CodeGen& gen);
