// The routine symbol table: every name a routine compilation knows (schema
// names, the routine, its parameters, variables, labels, cursors, conditions
// and handlers, referenced tables, columns and routines, the body's
// literals), in a hash table of 1000 chains with block scoping.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sql_limits.h"
#include "routines/compile_records.h"

inline constexpr int32_t kSymbolChains = 1000;

// Name part records of the pending qualified name (descriptor word 52).
namespace npart {
inline constexpr int32_t NEXT = 0;
inline constexpr int32_t LENGTH = 1;
inline constexpr int32_t DELIMITED = 2;  // 1: written between double quotes, kept as written
inline constexpr int32_t OFFSET = 3;
inline constexpr int32_t NAME = 4;          // as written (at most 128 bytes)
inline constexpr int32_t FOLDED_NAME = 36;  // folded to upper case
inline constexpr int32_t kBytes = 792;
}  // namespace npart

// Makes the table (descriptor word 2; word 3 set to 1).
void SPCrtHsh3(int32_t& status, const RoutineCompile& rc);
// Makes an entry, not yet in a chain: the name is `length` characters of
// `width` bytes from character `offset` of `text`.
void SPCrtSym3(int32_t& status, const RoutineCompile& rc, int32_t& out, const uint8_t* text,
               int32_t offset, int32_t length, int32_t q1, int32_t q2, int32_t kind, int32_t width);
// Puts the entry at the head of its chain and counts the table's hold.
void SPInsSym3(const RoutineCompile& rc, int32_t entry);
// The first entry of the name's chain that the look-up kind accepts; the
// name is single bytes.
int32_t SymbolLookup(const RoutineCompile& rc, const uint8_t* name, int32_t length, int32_t q1,
                     int32_t q2, int32_t lookup_kind);
// Looks up the pending name parts as one qualified name.
int32_t QualifiedLookup(const RoutineCompile& rc, int32_t lookup_kind);
// The field of the row type of `symbol` (a variable or parameter of a row
// type, or a field that is a row itself) named `name`; 0 for none.
int32_t RowFieldNamed(const RoutineCompile& rc, int32_t symbol, const uint8_t* name,
                      int32_t length);
// Makes the symbol of the pending name parts (with its qualifier symbols)
// and, for most kinds, inserts it.
void NewSymbol(int32_t& status, const RoutineCompile& rc, int32_t kind, int32_t& out);
// Declares the pending name (reductions of the declaring group).
void SymbolDeclare(int32_t& status, const RoutineCompile& rc, int32_t kind, int32_t lookup_kind);
// Looks up a name used in the body and references it in the construct list
// (inside an embedded statement, in the statement's collected names).
void SymbolReference(int32_t& status, const RoutineCompile& rc, int32_t kind, int32_t lookup_kind);
// Declares a literal of `length` characters of the 3-bytes-a-character text
// from character `offset` (a literal of kind 7 keeps that width).
void LiteralDeclare(int32_t& status, const RoutineCompile& rc, const uint8_t* text, int32_t offset,
                    int32_t length, int32_t literal_kind, int32_t& out);
// A literal as written, read as the SQL lexer reads a statement's: the
// texts between the quotes of its pieces joined ('ab' 'cd', N'ab' 'cd',
// X'0A' '0B', over lines and comments), a doubled quote once; a national
// literal's characters three bytes each, a binary one's bytes. `width`
// bytes a character of `text` (3: the routine's own text, from which a
// national literal takes its characters). The statement's faults in the
// order it reports them (-12109, -12121, -12124, -12128 for joined pieces
// past the bytes a literal holds); the whole text when it has no quote.
struct LiteralValue {
  std::string value;
  std::vector<int32_t> errors;
};
LiteralValue ReadLiteral(const std::string& text, int32_t width = 1);
// Its value alone.
std::string LiteralValueText(const std::string& text, int32_t width = 1);
// The lexical type a statement gives a numeric literal of a symbol kind (1
// integer, 2 float, 3 exact), by which the SQL compiler's readers take it.
int32_t LiteralNumberType(int32_t kind);
// A binary literal's text (X'...', its pieces joined) as its bytes: false
// when its digits make no whole bytes.
bool HexLiteralBytes(const std::string& literal, std::string* bytes);
// Declares the literal and appends a reference to it (at the current token's
// offset and length) to the construct list. Without `report` its faults are
// not reported: a sign folded into a number declares it again, and the
// number's own reading reported them already, once, at the number.
void LiteralFromToken(int32_t& status, const RoutineCompile& rc, const uint8_t* text,
                      int32_t offset, int32_t length, int32_t literal_kind, bool report = true);
// Leaves the innermost scope: the symbols pushed since its 0 marker leave
// their chains.
void SPScopeExit(int32_t& status, const RoutineCompile& rc);
// Frees every entry of the table and then the table.
void SPFreeSymbolTable(const RoutineCompile& rc, int32_t& table);

// The pending name parts.
void NamePartAppend(int32_t& status, const RoutineCompile& rc, const uint8_t* name, int32_t length,
                    int32_t offset, bool delimited);
void NamePartsRelease(const RoutineCompile& rc);
// The pending name parts as names are compared: single bytes, folded to
// upper case unless delimited or while an embedded statement is closed. The
// views name the parts' records; a name of more parts than the views hold
// keeps its first parts and its last.
struct NamePartView {
  const uint8_t* bytes;
  int32_t length;
};
struct PreparedName {
  static constexpr int32_t kMaxParts = 16;
  int32_t count = 0;
  NamePartView part[kMaxParts];
};
PreparedName PreparedNameParts(const RoutineCompile& rc);
void FoldUpper(std::string& name);
// The pending name as written, its parts joined by ".".
std::string PendingNameText(const RoutineCompile& rc);
// A symbol's name.
std::string SymbolName(const RoutineCompile& rc, int32_t symbol);
// The schema symbol a symbol is qualified by (its first kind-14 reference).
int32_t SchemaQualifier(const RoutineCompile& rc, int32_t symbol);
// Every symbol the table holds, chain by chain.
std::vector<int32_t> TableSymbols(const RoutineCompile& rc);

// The look-up kind under which literals of a kind are shared.
int32_t LiteralLookupKind(int32_t literal_kind);
