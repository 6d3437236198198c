// The semantic actions of declarations: compound statements opened, blocks
// begun, declarations ended (SPHED3), data types made and completed
// (SPCNA3), and the routine's characteristics and lists. Internal to the
// routine parser.
#pragma once

#include <cstdint>
#include <string>

#include "routines/compile_records.h"

// Group 7: a compound statement opens; the first one of a text without a
// routine makes the anonymous block's procedure "_1".
void CompoundOpen(int32_t& status, const RoutineCompile& rc, int32_t reduction);
// After the parse of an anonymous block: its procedure's attribute, with
// the body's counters.
void SPAnonymousEnd(int32_t& status, const RoutineCompile& rc);
// Group 9: a block begins (its symbol, the saved statement entry, a new
// construct list starting with the block's extent).
void BlockBegin(int32_t& status, const RoutineCompile& rc, int32_t reduction);
// Group 10: the end of a declaration.
void SPHED3(int32_t& status, const RoutineCompile& rc, int32_t reduction);
// Group 13: the pending data type (descriptor word 4) made or refined.
void DataTypeAction(int32_t& status, const RoutineCompile& rc, int32_t reduction);
// Group 15: the pending data type completed and put on the construct list.
void SPCNA3(int32_t& status, const RoutineCompile& rc);
// A domain named as a data type (reduction 255, after its reference): the
// domain's base type becomes the completed data type on the construct list,
// and the routine references the domain (its usage row). A name that
// names no domain is -12561 naming it, with a type of no code in its place.
void DomainDataType(int32_t& status, const RoutineCompile& rc, const std::string& name);
// The defaults of a data type without a written length or scale.
void CompleteDataType(const RoutineCompile& rc, int32_t adt);
// Group 21: characteristics and lists.
void Characteristic(int32_t& status, const RoutineCompile& rc, int32_t reduction);
