// The compiler's service tables and the calls through them. A missing entry
// writes a kernel error report naming the service and answers
// ERR_INVALID_SYSTEM_IDENTIFIER; a missing phase is an internal error of the compilation
// that names the phase, never a made-up success.
#include "sql/front/compile_services.h"

#include <cstring>

#include "kernel/error_report.h"
#include "platform/error_numbers.h"
#include "sql/front/compile_diag.h"

namespace {

// Namespace-scope tables, so their entries start zeroed; every call below tests its entry before
// calling through it, so an uninstalled entry lands in the missing-service branch.
SqlKernelServices g_kernel;
SqlDefinitionServices g_definition;
SqlPhaseServices g_phases;

// Writes the kernel error report with the service's name and length, then returns the code, so
// callers with a status word can store it in the same statement.
int32_t CompileServicesMissing(const char* name) {
  DSErrRep(name, static_cast<int32_t>(std::strlen(name)), ERR_INVALID_SYSTEM_IDENTIFIER, SEV_ERROR);
  return ERR_INVALID_SYSTEM_IDENTIFIER;
}

// Swaps tables and hands back the previous one, so a caller can later reinstall it; a null
// argument installs a value-initialized table in its place.
template <typename Table>
Table Install(Table* slot, const Table* services) {
  Table old = *slot;
  *slot = services != nullptr ? *services : Table{};
  return old;
}

}  // namespace

SqlKernelServices SqlInstallKernelServices(const SqlKernelServices* services) {
  return Install(&g_kernel, services);
}
SqlDefinitionServices SqlInstallDefinitionServices(const SqlDefinitionServices* services) {
  return Install(&g_definition, services);
}
SqlPhaseServices SqlInstallPhaseServices(const SqlPhaseServices* services) {
  return Install(&g_phases, services);
}
// Returns a reference to the live table, so it reflects any later install.
const SqlKernelServices& SqlKernel() {
  return g_kernel;
}
const SqlPhaseServices& SqlPhases() {
  return g_phases;
}

namespace sqlsvc {

// Without the entry the condition is only reported to the kernel, not kept in the session's
// diagnostics area, and the compilation goes on.
void DSAddDiag(int32_t session, int32_t position, int32_t code, int32_t severity, const char* text,
               int32_t length) {
  if (g_kernel.add_diag == nullptr) {
    CompileServicesMissing("DSAddDiag");
    return;
  }
  g_kernel.add_diag(session, position, code, severity, text, length);
}

int32_t DSCursorCreate(int32_t session, int32_t* shared_program, int32_t* second,
                       const uint8_t* key, int32_t key_length, const uint8_t* text,
                       int32_t text_bytes) {
  if (g_kernel.cursor_create == nullptr) return CompileServicesMissing("DSCursorCreate");
  return g_kernel.cursor_create(session, shared_program, second, key, key_length, text, text_bytes);
}

void DSRelShpProgram(int32_t shared_program) {
  if (g_kernel.release_shared_program == nullptr) {
    CompileServicesMissing("DSRelShpProgram");
    return;
  }
  g_kernel.release_shared_program(shared_program);
}

// A missing allocator leaves index 0, which the caller sees as no storage.
void ShellAllocWords(int32_t* index, int32_t words) {
  if (g_kernel.alloc_words == nullptr) {
    CompileServicesMissing("ShellAllocWords");
    *index = 0;
    return;
  }
  g_kernel.alloc_words(index, words);
}

void DSCallGuarded(uint8_t* out, const uint8_t* value, int32_t* status, int32_t conversion,
                   int32_t value_class, void (*current_time)(char text[16])) {
  if (g_kernel.call_guarded == nullptr) {
    *status = CompileServicesMissing("DSCallGuarded");
    return;
  }
  g_kernel.call_guarded(out, value, status, conversion, value_class, current_time);
}

// qcinterr ends in qcrestart, which throws CompileJump, so the call through the null entry below
// is never reached; the throw also rolls back an open dictionary transaction.
void qqrtex(SqlCompileCtx* ctx, int32_t builder_block) {
  if (g_definition.qqrtex == nullptr) {
    CompileServicesMissing("qqrtex");
    qcinterr(ctx, "QRT: qqrtex", ERR_INVALID_SYSTEM_IDENTIFIER);
  }
  g_definition.qqrtex(ctx, builder_block);
}

// A missing entry only sets the status and does not throw; qcrestart calls this during its
// roll-back, after clearing the transaction word, and then throws its own jump.
void qrdend(SqlCompileCtx* ctx, int32_t* status, int32_t mode) {
  if (g_definition.qrdend == nullptr) {
    *status = CompileServicesMissing("qrdend");
    return;
  }
  g_definition.qrdend(ctx, status, mode);
}

void qrdnop(SqlCompileCtx* ctx, int32_t* status) {
  if (g_definition.qrdnop == nullptr) {
    *status = CompileServicesMissing("qrdnop");
    return;
  }
  g_definition.qrdnop(ctx, status);
}

void qrduse(SqlCompileCtx* ctx, int32_t object_id, int32_t usage_kind, int32_t entry,
            int32_t* status) {
  if (g_definition.qrduse == nullptr) {
    *status = CompileServicesMissing("qrduse");
    return;
  }
  g_definition.qrduse(ctx, object_id, usage_kind, entry, status);
}

// The phase calls share one pattern: report the missing entry, then record an internal error whose
// parameter text names the phase, and throw before the call.
void Parse(SqlCompileCtx* ctx) {
  if (g_phases.parse == nullptr) {
    CompileServicesMissing("qsaprs");
    qcinterr(ctx, "QSA: qsaprs", ERR_INVALID_SYSTEM_IDENTIFIER);
  }
  g_phases.parse(ctx);
}

void Semantic(SqlCompileCtx* ctx, int32_t root) {
  if (g_phases.semantic == nullptr) {
    CompileServicesMissing("qmsema");
    qcinterr(ctx, "QME: qmsema", ERR_INVALID_SYSTEM_IDENTIFIER);
  }
  g_phases.semantic(ctx, root);
}

void Optimize(SqlCompileCtx* ctx, int32_t root) {
  if (g_phases.optimize == nullptr) {
    CompileServicesMissing("qotrav");
    qcinterr(ctx, "QOP: qotrav", ERR_INVALID_SYSTEM_IDENTIFIER);
  }
  g_phases.optimize(ctx, root);
}

// Either returns the builder's block or leaves by the jump, so a missing builder never yields a
// block number.
int32_t Build(SqlCompileCtx* ctx, int32_t root) {
  if (g_phases.build == nullptr) {
    CompileServicesMissing("qbtrav");
    qcinterr(ctx, "QBE: qbtrav", ERR_INVALID_SYSTEM_IDENTIFIER);
  }
  return g_phases.build(ctx, root);
}

}  // namespace sqlsvc
