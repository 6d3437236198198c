// The diagnostic table of a routine compilation: every rule violation the
// passes find is one entry (error number, source position, substitution
// text), kept in the order of the positions; the compilation goes on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "routines/compile_records.h"

// Text modes of SPAddDiag.
inline constexpr int32_t kDiagBytes = 1;  // the text is single bytes
inline constexpr int32_t kDiagWide = 3;   // 3 bytes a character, converted while copied
// A deferred text is at most this long.
inline constexpr int32_t kDiagDeferredMax = 18;

// Words of the diagnostic table.
namespace diag {
inline constexpr int32_t SIZE = 0;       // bytes
inline constexpr int32_t TEXT_AREA = 1;  // word where the text area begins
inline constexpr int32_t SIZE_COPY = 2;
inline constexpr int32_t FIRST_ENTRY = 3;
inline constexpr int32_t ENTRY_WORDS = 4;
inline constexpr int32_t kFlag = 4;  // the descriptor's word after the table's
}  // namespace diag

// Records one diagnostic at the descriptor's current position (word 113 + 1).
// length > 0 copies the text now (characters in mode 3), 0 records none, a
// negative length defers -length bytes (at most 18) to the expansion.
// A table that cannot grow drops the diagnostic silently.
void SPAddDiag(const RoutineCompile& rc, int32_t error, const uint8_t* text, int32_t offset,
               int32_t length, int32_t mode);
// Takes the deferred texts from the routine's source (rc.text), never past
// its end.
void SPExpandDiagTexts(const RoutineCompile& rc);
// Records `error` with the qualified name of the current block (the nested
// block list, outermost first, at most 384 characters) at that block's
// position.
void SPDiagBlockName(const RoutineCompile& rc, int32_t error);
// Records `error` with the qualified name of a symbol (its qualifiers through
// their kind-14 references, at most 386 characters).
void SPDiagObjectName(const RoutineCompile& rc, int32_t error, int32_t symbol);

// One diagnostic read back from the table.
struct RoutineDiagnostic {
  int32_t error = 0;
  int32_t position = 0;
  std::string text;
  bool deferred = false;
};
std::vector<RoutineDiagnostic> SPReadDiagnostics(const RoutineCompile& rc);
