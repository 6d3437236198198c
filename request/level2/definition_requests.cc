// Codes 25, 26 and 28 (definition_requests.h).
#include "request/level2/definition_requests.h"

#include <mutex>

#include "kernel/control_blocks.h"
#include "kernel/error_report.h"
#include "kernel/system_block.h"
#include "request/block_words.h"
#include "request/level2/error_codes.h"

namespace {

constexpr int32_t kDefinitionName = 18;
constexpr int32_t kDropNotFound = 1;
constexpr int32_t kDropNoTable = -12, kDropNoIndex = -13, kDropNoPrivilege = -32;
constexpr int32_t kDropBadRequest = -84, kDropMissing = -19040;

std::mutex g_definition_services_lock;
Level2DefinitionServices g_definition_services;

Level2DefinitionServices DefinitionServices() {
  std::lock_guard<std::mutex> lock(g_definition_services_lock);
  return g_definition_services;
}

void DropRequest(int32_t* base, int32_t* block, int32_t words, int32_t usr, int32_t kind) {
  const BlockWords w{block};
  if (words < 10) {
    w(3) = kDropBadRequest;
    return;
  }
  w(4) = 0;
  std::string name(reinterpret_cast<const char*>(w.Bytes(5)), kDefinitionName);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  const Level2DefinitionServices s = DefinitionServices();
  int32_t status = kDropMissing;
  if (s.drop_object == nullptr) {
    const char missing[] = "DSLv2Drop drop_object";
    DSErrRep(missing, static_cast<int32_t>(sizeof missing - 1), kDropMissing, SEV_ERROR);
  } else if (name.empty()) {
    status = kDropNotFound;
  } else {
    status = s.drop_object(base, usr, kind, name);
  }
  if (status == 0) {
    w(3) = 0;
  } else if (status == kDropNotFound) {
    w(3) = kind == L2_DROP_INDEX ? kDropNoIndex : kDropNoTable;
  } else if (status > 0) {
    w(3) = kDropNoPrivilege;
  } else {
    w(4) = status;
    w(3) = Level2ReplyCode(status);
    if (InStorage(base, usr, USR_WORDS)) Wd(base, usr, USR_RVEC_RCODE) = status;
  }
}

}  // namespace

Level2DefinitionServices RequestInstallLevel2Definitions(const Level2DefinitionServices* services) {
  std::lock_guard<std::mutex> lock(g_definition_services_lock);
  const Level2DefinitionServices old = g_definition_services;
  g_definition_services = services != nullptr ? *services : Level2DefinitionServices{};
  return old;
}

void DSLv2DropDatabank(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  DropRequest(base, block, words, usr, L2_DROP_DATABANK);
}

void DSLv2DropTable(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  DropRequest(base, block, words, usr, L2_DROP_TABLE);
}

void DSLv2DropIndex(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  DropRequest(base, block, words, usr, L2_DROP_INDEX);
}
