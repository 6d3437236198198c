// The routine code generator: a checked routine becomes one program of the
// statement interpreter. SPGEN3 walks the routine's symbols, SPGCS3 lays the
// program out and generates the body (prologue, parameters, statements,
// epilogue), SPGCE3 generates one parse-tree entry, and the helpers give
// symbols and constants their storage, choose the instruction of an
// assignment by the two types, emit a numeric target's range check and
// jumps to labels. Every instruction goes through SPGCI3
// (program_emitter.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "interp/datetime_arithmetic.h"
#include "routines/compile_records.h"
#include "routines/generate/program_emitter.h"

// The instructions the generator writes by name.
namespace gop {
inline constexpr int32_t CCF = 18, CCT = 19, CNF = 20, CNT = 21, TVF = 24, TVT = 25, SNV = 28;
inline constexpr int32_t MVN = 32, ADD = 33, DIV = 36, TRN = 37, BEG = 41, JMP = 42, EXI = 43;
inline constexpr int32_t END = 44, MVB = 55, SRS = 62, MTC = 70, TRU = 90, IPR = 109, BCS = 110;
inline constexpr int32_t ECS = 111, SCA = 112, SEE = 119, LEA = 122, MTV = 131, MCW = 132;
inline constexpr int32_t MVW = 133, JMC = 134, SMK = 136, SDI = 142, SDC = 144, JCA = 113,
                         RMK = 137, CBF = 16, CBT = 17, CAL = 121, OPN = 114, CLO = 115, CIN = 124,
                         GDI = 141, GDC = 143, SZV = 29, SIV = 30, SDV = 123, CNI = 125, GUR = 5,
                         INS = 10, EXN = 74, ACV = 77, CUC = 173, CCU = 174, MTU = 183, MUV = 185,
                         CCW = 196, CUW = 197, CUF = 177, CUT = 178, AUV = 182, TVU = 194;
inline constexpr int32_t MPV = 153, MTP = 154, MPW = 161, MTW = 162, CPT = 149, CPF = 150;
inline constexpr int32_t SDT = 82, DTA = 97, DTC = 104, DTT = 106, CCN = 80, CNC = 81, TDC = 99,
                         TCD = 100, TDD = 103;
}  // namespace gop

// The result loop of a program compiled for a cursor: the loop head
// (after the prologue) and its end (after the body). A fetch asks for row
// P (null: the last row): a row the result table holds already is read
// from it; a later one runs the body on until its RETURN (or, in a
// client's block, its call of a result procedure) has stored it.
void GenResultLoopHead(int32_t& status, const RoutineCompile& rc, CodeGen& gen, bool anonymous);
void GenResultLoopEnd(int32_t& status, const RoutineCompile& rc, CodeGen& gen);
// A row of the result (in the result columns' places) stored as the
// result table's next row and handed out when it is the row asked for;
// the body goes on at `go_on` (a position; -1: right after this code),
// also at the next fetch that needs a later row.
void GenStoreResultRow(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t go_on);

// Generates the whole program of the routine the descriptor holds into
// `gen` (its blocks stay open for the caller to copy): 0, -19290 or -19301.
void SPGEN3(int32_t& status, const RoutineCompile& rc, CodeGen& gen);
// Lays out the program of `routine` and generates its body.
void SPGCS3(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t routine);
// Generates one parse-tree entry (its operands were given before it).
void SPGCE3(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t entry);

// --- Helpers --------------------------------------------------------------
// Single-byte varying values (VARCHAR, VARBINARY) and the binary ones
// (BINARY, VARBINARY), by type code.
bool VaryingCode(int32_t code);
bool BinaryCode(int32_t code);
// The bytes of a value's first row among a program's or a call's outputs
// (the value of `bytes` bytes of storage): a varying value gives its data
// (behind its null indicator) in one row and its length field in a second
// one, any other value all its bytes in one.
int32_t ValueRowBytes(int32_t code, int32_t length, int32_t bytes);
// The qualifier of a DATE, TIME or TIMESTAMP (1 to 3) or of an interval
// (4 to 16), by type code in the type codes' order; 0 for any other type.
int32_t DatetimeQualifier(int32_t code);
// A symbol's data type attribute (0 none).
int32_t SymbolType(const RoutineCompile& rc, int32_t symbol);
// True for a compiler temporary whose type the check pass settled from all
// the values it is given (origin 6): the generator keeps that type.
bool SettledTemporary(const RoutineCompile& rc, int32_t symbol);
// The storage bytes and the length word of a value of type `adt` (an
// interval's digits from its qualifier and leading precision); offset -1.
StorageSlot GenValueShape(const RoutineCompile& rc, int32_t adt);
// The storage of a symbol's value, reserved on first use; a literal gets
// its value there.
StorageSlot GenSymbolSlot(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t symbol);
// A constant of the generator's own: the text as a number of its digits
// (kind kConstNumber), a 4-byte integer word (kConstWord, word aligned) or a
// packed SQLSTATE word (kConstState, word aligned); made once per text.
inline constexpr int32_t kConstNumber = 3;
inline constexpr int32_t kConstWord = 12;
inline constexpr int32_t kConstState = 13;
StorageSlot GenConstant(int32_t& status, const RoutineCompile& rc, CodeGen& gen,
                        const std::string& text, int32_t kind);
// The machine-state byte of how the last called program ended (1 END, 2
// END 1: no row, 3 EXI: it handed a row back).
inline constexpr int32_t kEndKindByte = 44;
// A scrollable query's row number, its program's first input: a decimal of
// 10 digits in 7 bytes.
inline constexpr int32_t kRowNumberBytes = 7;
// A CSDSTG's word whose 3 makes its OPN begin a transaction where none runs.
inline constexpr int32_t kOpenModeWord = 6;
inline constexpr int32_t kOpenModeBegins = 3;
// The packed form of a five-character SQLSTATE (0 when it cannot be packed).
bool PackSqlstate(const std::string& state, int32_t* packed);
// SPGIS3: a handler's condition (an SQLSTATE literal or a declared
// condition) as its two handler-descriptor words.
void SPGIS3(int32_t& status, const RoutineCompile& rc, int32_t condition, int32_t* first,
            int32_t* second);
// Emits `opcode` whose operand `index` (1-based) jumps to the label the
// entry's label attribute names: resolved now, or patched at the end.
int32_t SPGPG3(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t entry,
               int32_t opcode, std::vector<int32_t> operands, int32_t index);
// Emits the assignment of `source` (a symbol; 0 for NULL) to `target`: the
// move by the two types, with the range check of a numeric target that is
// not a compiler temporary.
void GenAssign(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t target,
               int32_t source);
// The scalar values a symbol stands for, in order: a row's fields (nested
// rows by their fields, a row value's NULL item, which names no symbol,
// as 0), else the symbol alone.
std::vector<int32_t> GenRowValues(const RoutineCompile& rc, int32_t symbol);
// The same for a value of type `source_adt` (0 for NULL) in `from`; a
// compiler temporary that takes it notes `held` as the type of the value
// it holds (`CodeGen::value_types`) where one is given, else `source_adt`.
void GenAssignValue(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t target,
                    int32_t source_adt, const StorageSlot& from,
                    const std::array<int32_t, 3>* held = nullptr);
// The same into an area `to` of type `target_adt` that no symbol owns (a
// called routine's parameter), its range checked when `checked`.
void GenAssignArea(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t target_adt,
                   const StorageSlot& to, bool checked, int32_t source_adt,
                   const StorageSlot& from);
// A value of type `adt` in `slot` checked against the domain that names
// the type (nothing for another type): the query "select cast(cast(? as
// <type>) as <domain>) from <the one-row table>" over a check area holding
// the value, which ends the statement with -10102 naming the check the
// value breaks, as the cast in a query does. A null value passes.
void GenDomainCheck(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t adt,
                    const StorageSlot& slot);
// The check area of that query (its call made when not yet), of the
// shape of `adt`; an area of offset -1 for a type no domain names.
StorageSlot GenDomainCheckArea(int32_t& status, const RoutineCompile& rc, CodeGen& gen,
                               int32_t adt);
// The type of a value of a built-in function or a CAST, from the function's
// own entry `item` (its form; CAST's and EXTRACT's own data type) and its
// arguments' types (code 0 for one of no known type), as the SQL compiler
// types the same function, so that a routine computes what a query
// computes. False for a form not generated.
struct ValueType {
  int32_t code = 0, length = 0, scale = 0;
};
bool BuiltinValueType(const RoutineCompile& rc, int32_t item,
                      const std::vector<ValueType>& arguments, ValueType* t);
// The value of a built-in function or a CAST (the value form `form_entry`
// over the function's own entry `item`, its arguments on the value stack)
// assigned to `target`; a function not built fails -19301 naming its entry
// type.
void GenFunctionValue(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t target,
                      int32_t form_entry, int32_t item);
// The difference of two datetimes: the temporary `target` (of the
// difference's type) keeps both operands, `type` (a platform datetime type)
// each, as time stamps; the interval's form around it computes the
// difference into `to`, a value of its qualifier's type `adt`, as a query
// does (DTD, DTT). A temporary holding a difference given to another
// temporary copies its operands (`GenDifferenceCopy`: false when `source`
// holds no difference).
void GenDifferenceOperands(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t target,
                           int32_t type, int32_t left, int32_t right);
bool GenDifferenceCopy(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t target,
                       int32_t source);
void GenDifferenceValue(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t difference,
                        int32_t adt, const StorageSlot& to);
// Emits the instructions of a datetime or interval operator
// (interp::DatetimeArithmeticSteps); none is -19301 naming DTA.
void GenDatetimeSteps(int32_t& status, const RoutineCompile& rc, CodeGen& gen,
                      const interp::DatetimeSteps& steps);
// The digits of a datetime work area of a type's longest value (DATE 8,
// TIME and TIMESTAMP with nine fraction digits 15 and 23), by type code;
// 0 for any other type.
int32_t DatetimeWorkDigits(int32_t code);
// A character value (of type `adt`, in `from`) as national characters, for
// a national compare or append: a national value as it is (its end word
// -1 when fixed, its length field when varying); a CHAR or VARCHAR value
// converted (CCU) into a work area of national characters, which `area`
// returns for the caller to give back once the instruction reading it is
// emitted (no area otherwise). Another type fails -19301.
struct WideValue {
  int32_t offset = 0, length = 0, end = -1;
};
WideValue GenNationalValue(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t adt,
                           const StorageSlot& from, StorageSlot* area);
// A work area (`area`, for the caller to give back) for a national varying
// value of `length` characters.
WideValue GenNationalArea(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t length,
                          StorageSlot* area);
// One blank as a fixed value of one character (national when `wide`), in
// storage of its own.
StorageSlot GenBlank(int32_t& status, const RoutineCompile& rc, CodeGen& gen, bool wide);
// An exact number a caller handed in (`slot`, of type `adt`) brought to its
// type: its range checked (-10312) and its fraction cut to the type's
// scale. The caller's bytes are the caller's: a client's marker value
// may carry more fraction digits than its parameter's scale, and a
// packed decimal of the parameter's precision holds them (a query hands a
// marker in so too). A REAL's range is checked too (-10109); no code for
// other types.
void GenInputToItsType(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t adt,
                       const StorageSlot& slot);
// An exact argument (`from`, of type `source_adt`) with more fraction digits
// than its parameter's type holds, rounded to them (half away from zero) in
// a work area (`area`, for the caller to give back), as a query rounds the
// arguments of a function it calls; else `from` itself, `area` empty. The
// assignment to the parameter that follows has nothing to cut.
StorageSlot GenRoundedArgument(int32_t& status, const RoutineCompile& rc, CodeGen& gen,
                               int32_t parameter_adt, int32_t source_adt, const StorageSlot& from,
                               StorageSlot* area);
// Work areas for intermediate values: the first free one of at least
// `bytes` bytes, else new storage; given back for later values.
// REAL, FLOAT and DOUBLE: approximate numbers, no scale to cut to.
bool FloatingCode(int32_t code);
StorageSlot TakeWorkArea(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t bytes,
                         int32_t length);
void GiveWorkArea(CodeGen& gen, const StorageSlot& area);
// Jumps placed now whose target comes later: the jump's operand word and
// the jump's own position, patched by GenPatchHere.
struct ForwardJump {
  int32_t operand = 0, at = 0;
};
ForwardJump GenJumpAhead(int32_t& status, const RoutineCompile& rc, CodeGen& gen, int32_t opcode,
                         std::vector<int32_t> operands);
void GenPatchHere(const RoutineCompile& rc, CodeGen& gen, const ForwardJump& jump);
