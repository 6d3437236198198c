// The recording compiler over the started database (started_compiler.h).
#include "server/testing/started_compiler.h"

#include "kernel/word_storage.h"
#include "sql/front/compile_driver.h"
#include "sql/front/parse/sql_tree_print.h"

namespace {

// The installed services are plain function pointers with no context argument, so the callbacks
// below reach the word storage, the current compilation and the replaced semantic phase through
// these three globals.
int32_t* g_base = nullptr;
StartedCompilation* g_out = nullptr;
void (*g_semantic)(SqlCompileCtx*, int32_t) = nullptr;

// Only the condition's code is kept. Outside a Compile call g_out is null, so a condition raised
// then is dropped.
void RecordDiag(int32_t, int32_t, int32_t code, int32_t, const char*, int32_t) {
  if (g_out != nullptr) g_out->codes.push_back(code);
}
// The request is in four-byte words and DSGetMem is given bytes, so 16 words ask for 64 bytes.
void AllocWords(int32_t* index, int32_t words) {
  DSGetMem(g_base, index, words * 4);
}
// The installed semantic phase runs first, so the printed text is the tree after analysis, not as
// parsed.
void PrintedSemantics(SqlCompileCtx* ctx, int32_t root) {
  g_semantic(ctx, root);
  if (g_out != nullptr) g_out->printed = SqlPrintStatement(ctx, root);
}

}  // namespace

// The kernel and phase services are copied and only then overridden; kernel_ and phases_ keep what
// the start installed so that the destructor can put it back. The semantic phase is wrapped only
// when one is installed; otherwise `printed` stays empty.
StartedCompiler::StartedCompiler(int32_t* base) {
  g_base = base;
  kernel_ = SqlKernel();
  SqlKernelServices k = kernel_;
  k.pool = base;
  k.add_diag = RecordDiag;
  k.alloc_words = AllocWords;
  SqlInstallKernelServices(&k);
  phases_ = SqlPhases();
  g_semantic = phases_.semantic;
  if (g_semantic != nullptr) {
    SqlPhaseServices p = phases_;
    p.semantic = PrintedSemantics;
    SqlInstallPhaseServices(&p);
  }
}

StartedCompiler::~StartedCompiler() {
  SqlInstallKernelServices(&kernel_);
  SqlInstallPhaseServices(&phases_);
  g_base = nullptr;
  g_semantic = nullptr;
}

StartedCompilation StartedCompiler::Compile(int32_t session, const std::string& sql) {
  StartedCompilation out;
  g_out = &out;
  std::vector<uint8_t> text;
  // Each character becomes three bytes, two zeros and then the character, so "AB" becomes
  // 0,0,'A',0,0,'B'. The length passed to qmcpsn is still the character count, 2.
  for (unsigned char c : sql) text.insert(text.end(), {0, 0, c});
  int32_t result[kResultWords] = {};
  int32_t request[kRequestWords] = {};
  request[REQ_MODE] = kModeStopAfterSemantics;
  request[REQ_SESSION] = session;
  int32_t start = 0;
  const int32_t hosts[3] = {0, 0, 0};
  qmcpsn(result, text.data(), &start, static_cast<int32_t>(sql.size()), hosts, request, nullptr,
         nullptr, 0);
  // Cleared before `out` goes out of scope, so a later condition cannot write into it.
  g_out = nullptr;
  out.status = result[RES_STATUS];
  out.kind = result[RES_KIND];
  return out;
}
