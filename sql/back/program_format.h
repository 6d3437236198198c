// The statement program as the SQL program builder lays it down: the
// section descriptor's initial words, the storage layout (machine state,
// constant area, table descriptors), the table descriptor words the builder
// sets, the opcodes it names and the one move-by-type rule every part of the
// builder uses. The descriptor words themselves and the opcode table are the
// interpreter's (interp/program_layout.h, interp/opcode_table.h).
#pragma once

#include <cstdint>

#include "interp/opcode_table.h"
#include "interp/program_layout.h"
#include "platform/sql_limits.h"

struct SqlCompileCtx;

constexpr int32_t kSectionDescriptorBytes = interp::kDescriptorWords * 4;  // 84
// Storage bytes 0 to 47 are the interpreter's machine state; the constant
// area follows.
constexpr int32_t kConstantAreaStart = interp::kMachineStateBytes;
// A table descriptor: 116 bytes, then its row area.
constexpr int32_t kTableDescriptorBytes = interp::kRecordHeaderBytes;
// The row area of a table whose row length is not known: the longest row.
constexpr int32_t kDefaultRowBytes = kSqlMaxRecordBytes;
constexpr uint8_t kNullByte = 255;

// Table descriptor words the builder sets (the others stay 0 for the
// interpreter to fill).
constexpr int32_t TDS_INDEX_KEY = 0;  // a table's: its index's key; an index's: its table's
constexpr int32_t TDS_ACCESS = interp::kRecAccess;  // 4 read
constexpr int32_t TDS_PLAIN = 17;             // 3 when the reference needs no locking or index
constexpr int32_t TDS_LID = interp::kRecLid;  // copied from the table reference
constexpr int32_t TDS_KIND = interp::kRecKind;
constexpr int32_t TDS_KEY = interp::kRecTable;         // key of the table or index
constexpr int32_t TDS_LAYOUT = interp::kRecKeyLength;  // copied from the table reference
constexpr int32_t TDS_ROW_LENGTH = interp::kRecRowLength;

// Descriptor kinds (word 22).
constexpr int32_t kDescListedTable = 1;
constexpr int32_t kDescListedIndex = 2;
constexpr int32_t kDescOtherTable = 13;
constexpr int32_t kDescOtherIndex = 23;
// A temporary table's descriptor: a work table (its name -1, kind 13) of
// the work databank (logical id 4), opened exclusively (access 1).
constexpr int32_t kDescWorkTable = 13;
constexpr int32_t kWorkTableName = -1;
constexpr int32_t kWorkDatabankLid = 4;
constexpr int32_t kWorkTableAccess = 1;
// The kind word (TRF_TEMP_KIND) of the optimizer's temporary tables.
constexpr int32_t kTemporaryRef = 4;

// The opcodes the builder names, from the one table.
#define QBE_OPCODE(NAME) constexpr int32_t kOp##NAME = interp::OpcodeByName(#NAME)
QBE_OPCODE(INS);
QBE_OPCODE(DEL);
QBE_OPCODE(DRP);
QBE_OPCODE(CCF);
QBE_OPCODE(CCT);
QBE_OPCODE(CNF);
QBE_OPCODE(CNT);
QBE_OPCODE(TVF);
QBE_OPCODE(TVT);
QBE_OPCODE(SNV);
QBE_OPCODE(SZV);
QBE_OPCODE(SIV);
QBE_OPCODE(MVC);
QBE_OPCODE(MVN);
QBE_OPCODE(ADD);
QBE_OPCODE(SUB);
QBE_OPCODE(MUL);
QBE_OPCODE(DIV);
QBE_OPCODE(TRN);
QBE_OPCODE(SFB);
QBE_OPCODE(SFH);
QBE_OPCODE(SFE);
QBE_OPCODE(BEG);
QBE_OPCODE(JMP);
QBE_OPCODE(END);
QBE_OPCODE(MVB);
QBE_OPCODE(SRS);
QBE_OPCODE(TRL);
QBE_OPCODE(APC);
QBE_OPCODE(RSK);
QBE_OPCODE(MTC);
QBE_OPCODE(SUS);
QBE_OPCODE(ACV);
QBE_OPCODE(CNC);
QBE_OPCODE(SVB);
QBE_OPCODE(SVH);
QBE_OPCODE(SVE);
QBE_OPCODE(TRG);
QBE_OPCODE(TRT);
QBE_OPCODE(NFC);
QBE_OPCODE(MOD);
QBE_OPCODE(TRU);
QBE_OPCODE(ASC);
QBE_OPCODE(CHR);
QBE_OPCODE(CHL);
QBE_OPCODE(POS);
QBE_OPCODE(REP);
QBE_OPCODE(RPL);
QBE_OPCODE(DTA);
QBE_OPCODE(DTD);
QBE_OPCODE(TDC);
QBE_OPCODE(TCD);
QBE_OPCODE(TDN);
QBE_OPCODE(TND);
QBE_OPCODE(TDD);
QBE_OPCODE(DTC);
QBE_OPCODE(DTW);
QBE_OPCODE(DTT);
QBE_OPCODE(PST);
QBE_OPCODE(TAL);
QBE_OPCODE(CAL);
QBE_OPCODE(MTV);
QBE_OPCODE(MCW);
QBE_OPCODE(MVW);
QBE_OPCODE(SNX);
QBE_OPCODE(SEQ);
QBE_OPCODE(MVP);
QBE_OPCODE(CPT);
QBE_OPCODE(CPF);
QBE_OPCODE(REF);
QBE_OPCODE(MPV);
QBE_OPCODE(MTP);
QBE_OPCODE(RAS);
QBE_OPCODE(RAN);
QBE_OPCODE(MPW);
QBE_OPCODE(MTW);
QBE_OPCODE(MPR);
QBE_OPCODE(MLO);
QBE_OPCODE(COC);
QBE_OPCODE(COV);
QBE_OPCODE(SCH);
QBE_OPCODE(SOH);
QBE_OPCODE(ILB);
QBE_OPCODE(CUC);
QBE_OPCODE(CCU);
QBE_OPCODE(CUF);
QBE_OPCODE(CUT);
QBE_OPCODE(MUS);
QBE_OPCODE(AUV);
QBE_OPCODE(MTU);
QBE_OPCODE(MUW);
QBE_OPCODE(MUV);
QBE_OPCODE(TLU);
QBE_OPCODE(USU);
QBE_OPCODE(POU);
QBE_OPCODE(REU);
QBE_OPCODE(RPU);
QBE_OPCODE(PSU);
QBE_OPCODE(TAU);
QBE_OPCODE(MUC);
QBE_OPCODE(CCW);
QBE_OPCODE(CUW);
QBE_OPCODE(CCN);
QBE_OPCODE(SCF);
QBE_OPCODE(SCT);
QBE_OPCODE(SNF);
QBE_OPCODE(SNT);
QBE_OPCODE(SBF);
QBE_OPCODE(SBT);
QBE_OPCODE(SPF);
QBE_OPCODE(SPT);
QBE_OPCODE(SUF);
QBE_OPCODE(SUT);
QBE_OPCODE(IMC);
QBE_OPCODE(RMC);
QBE_OPCODE(IMV);
QBE_OPCODE(RMV);
QBE_OPCODE(IMU);
QBE_OPCODE(RMU);
QBE_OPCODE(MCF);
QBE_OPCODE(MCT);
QBE_OPCODE(MVF);
QBE_OPCODE(MVT);
QBE_OPCODE(MUF);
QBE_OPCODE(MUT);
QBE_OPCODE(UOP);
QBE_OPCODE(TRV);
QBE_OPCODE(TVU);
// The walk's table access, row exits and data changes.
QBE_OPCODE(EXI);
QBE_OPCODE(CBF);
QBE_OPCODE(CBT);
QBE_OPCODE(EXN);
QBE_OPCODE(GNR);
QBE_OPCODE(GPR);
QBE_OPCODE(GUR);
QBE_OPCODE(GNX);
QBE_OPCODE(GPX);
QBE_OPCODE(GUX);
QBE_OPCODE(FMS);
QBE_OPCODE(IGN);
QBE_OPCODE(IGP);
QBE_OPCODE(ISN);
QBE_OPCODE(ISP);
QBE_OPCODE(SKP);
QBE_OPCODE(UPD);
QBE_OPCODE(DLA);
QBE_OPCODE(PFU);
QBE_OPCODE(SIC);
QBE_OPCODE(SDI);
QBE_OPCODE(LSR);
QBE_OPCODE(LOA);
QBE_OPCODE(SRT);
QBE_OPCODE(MRG);
QBE_OPCODE(WFR);
QBE_OPCODE(SDT);
#undef QBE_OPCODE

// A byte move stated in the typed form (destination, byte count, source,
// byte count): the emitter turns it into MVB.
constexpr int32_t kOpByteMove = 10001;
// Opcode 0 given to the three-word emitter: a null fill that must start an
// instruction of its own.
constexpr int32_t kOpFreshFill = 0;

// The move of a value of SQL type code t (the one rule of the builder):
// MVC for 4 and 8, MVP for 29 and 30 (binary values are padded with zero
// bytes, not blanks), MUC for 34 and 35, the byte move for the large-object
// codes 31 to 33, MVN for every other (packed decimal) value.
int32_t QbeMoveOpcode(int32_t type_code);
// Whether a type code has a separate length field (8, 30, 35).
constexpr bool QbeVarying(int32_t type_code) {
  return type_code == 8 || type_code == 30 || type_code == 35;
}
// A large-object value (codes 31 to 33) is the object's 12-byte identifier,
// then its length, whose first byte is 255 when the value is null; the
// identifier's own first byte may be 255 too.
inline constexpr int32_t kQbeLobIdentifierBytes = 12;
constexpr bool QbeLargeObject(int32_t type_code) {
  return type_code >= 31 && type_code <= 33;
}
// The byte that tells whether a value of the type at `offset` is null.
constexpr int32_t QbeNullIndicator(int32_t type_code, int32_t offset) {
  return QbeLargeObject(type_code) ? offset + kQbeLobIdentifierBytes : offset;
}
// Storage bytes of a value of the type. A large object's maximum is 64
// bits: `length` its low word and `high` its high word (the type
// descriptor's scale word), whose exact digits size its length field; other
// types have no high word.
int32_t QbeStorageLength(int32_t type_code, int32_t length, int32_t high = 0);
// The high word of a large object's maximum from a type's scale word; 0 for
// every other type.
constexpr int32_t QbeLobHigh(int32_t type_code, int32_t scale) {
  return QbeLargeObject(type_code) ? scale : 0;
}
// Bytes of the packed-decimal length field of a varying value of maximum
// length n (as many digits as n has).
int32_t QbeLengthFieldBytes(int32_t n);
// Digits of the length field of a varying value of maximum length n.
int32_t QbeLengthFieldDigits(int32_t n);

// Emits the move of a value of type t from (src, src_length, src_field) to
// (dst, dst_length, dst_field) by the rule above; a varying value's length
// field follows with MVN (digit counts of the two maxima). A source without
// a length field gives its declared length as an integer constant. `high`:
// a large object's high word of its maximum (QbeStorageLength).
void QbeMoveByType(SqlCompileCtx* ctx, int32_t type_code, int32_t dst, int32_t dst_length,
                   int32_t dst_field, int32_t src, int32_t src_length, int32_t src_field,
                   int32_t high = 0);
