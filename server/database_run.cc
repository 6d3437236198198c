// Starting and stopping a database in this process.
#include "server/database_run.h"

#include <cstring>

#include "dk/background_threads.h"
#include "dk/control_area.h"
#include "kernel/control_blocks.h"
#include "kernel/sessions.h"
#include "kernel/system_block.h"
#include "kernel/word_storage.h"
#include "platform/enqdeq.h"
#include "platform/error_numbers.h"
#include "platform/host_services.h"
#include "server/kernel_glue.h"
#include "server/server_start.h"
#include "server/start_services.h"

namespace {

constexpr int32_t kEnqdeqThreads = 32;

// The shape of a database run in a program of its own: 500 transactions
// (the fewest a server's registry takes: a committed transaction keeps its
// entry until the background threads have secured it and no older view
// needs it, and 64 clients at once on a slow run used up 200 of them,
// -16224), 16 databanks, 2000 tables, 2048 pages of 2 KiB and 256 of 16
// KiB, two request and two background threads, a word storage of 1M words
// growing to 16M, databank checks of index pages only.
ServerParameters RunParameters() {
  ServerParameters b;
  b[PRM_ACTTRANS] = 500;
  b[PRM_DATABANKS] = 16;
  b[PRM_TABLES] = 2000;
  b[PRM_PAGES_2K] = 2048;
  b[PRM_PAGES_16K] = 256;
  b[PRM_PAGES_64K] = 0;
  b[PRM_REQUEST_THREADS] = 2;
  b[PRM_BACKGROUND_THREADS] = 2;
  b[PRM_USERS] = 10;
  b[PRM_SQLPOOL] = 1 << 20;
  b[PRM_MAX_SQLPOOL] = (16 << 20) / 256;
  b[PRM_DBCHECK] = 0;
  return b;
}

void StopBackground(ServerDatabase* db) {
  if (db->background.empty()) return;
  int32_t rc = 0;
  DKStopBackground(&rc);
  for (std::thread& t : db->background) t.join();
  db->background.clear();
}

// What the start set up taken down again; the databank kernel's status.
int32_t TakeDown(ServerDatabase* db) {
  int32_t first = 0, rc = 0;
  if (db->base != nullptr && KernelSys(db->base) != 0) {
    KernelStopXA(db->base, &first);
    KernelFreeThread(db->base, &rc);
    if (first == 0) first = rc;
  }
  StopBackground(db);
  KernelStop(db->base, &rc);
  if (first == 0) first = rc;
  ServerRemoveServices();
  if (db->base != nullptr) SqlPoolDestroy(db->base);
  db->base = nullptr;
  db->kernel_started = false;
  std::error_code ec;
  if (!db->previous_directory.empty()) std::filesystem::current_path(db->previous_directory, ec);
  db->previous_directory.clear();
  return first;
}

void StartBackground(ServerDatabase* db, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const int32_t index = kEnqdeqThreads - i;
    db->background.emplace_back([index, area = db->enqdeq_area.data()] {
      enqdeq_attach(area, index);
      try {
        DKSSD1();
      } catch (const ServerException&) {
        // An internal error ends its thread; the log names it.
      }
    });
  }
}

}  // namespace

int32_t ServerStartDatabase(const std::string& home, const std::string& database, int32_t mode,
                            ServerDatabase* db) {
  db->enqdeq_area.assign(static_cast<size_t>(enqdeq_size(kEnqdeqThreads) / 4 + 1), 0);
  if (enqdeq_init(db->enqdeq_area.data(), kEnqdeqThreads, nullptr, nullptr, 0) != 0 ||
      enqdeq_attach(db->enqdeq_area.data(), 1) != 0)
    return ERR_SQLPOOL_EXHAUSTED;
  ServerParameters block = RunParameters();
  int32_t sizes[2] = {};
  if (const int32_t rc = CheckParameterBlock(&block, sizes); rc != 0) return rc;
  db->base = CreateWordStorage(block, sizes);
  if (db->base == nullptr) return ERR_SQLPOOL_EXHAUSTED;
  ServerInstallServices(db->base);
  std::error_code ec;
  db->previous_directory = std::filesystem::current_path(ec);
  if (!ec) std::filesystem::current_path(home, ec);
  if (ec) {
    TakeDown(db);
    return ERR_DATABANK_BLOCK_NOT_FOUND;
  }
  KernelStart start = KernelStartFor(block, sizes, db->base, home, database);
  start.mode = mode;
  int32_t status = 0;
  KernelOpenDatabase(&status, start);
  if (status == 0) {
    StartBackground(db, block[PRM_BACKGROUND_THREADS]);
    KernelAttachThread(db->base, &status);
  }
  if (status == 0) {
    int32_t result = 0;
    KernelBegin(db->base, &result);
    // A database that runs but is unavailable is started; its state tells.
    if (result != 0 && result != -1) {
      const int32_t sys = KernelSys(db->base);
      status = sys != 0 && Wd(db->base, sys, SYS_RVEC) != 0 ? Wd(db->base, sys, SYS_RVEC) : result;
    }
  }
  db->kernel_started = KernelSys(db->base) != 0;
  if (status != 0) TakeDown(db);
  return status;
}

int32_t ServerStopDatabase(ServerDatabase* db) {
  return TakeDown(db);
}

int32_t ServerNewChannel(ServerDatabase* db, int32_t number) {
  int32_t status = 0, cha = 0;
  DSNewCha(db->base, &status, number, 3, &cha);
  return status == 0 ? cha : 0;
}

int32_t ServerLogin(ServerDatabase* db, int32_t cha, const std::string& ident,
                    const std::string& password, int32_t* usr) {
  const std::string text = ident + password;
  std::vector<int32_t> b(CNB_TEXT + (text.size() + 3) / 4 + 1, 0);
  b[CNB_SIZE] = static_cast<int32_t>(b.size());
  b[CNB_MODE] = 1;
  b[CNB_IDENT_LENGTH] = static_cast<int32_t>(ident.size());
  b[CNB_PASSWORD_LENGTH] = static_cast<int32_t>(password.size());
  std::memcpy(b.data() + CNB_TEXT, text.data(), text.size());
  int32_t params[SES_PRM_WORDS] = {0, cha, 0, 0};
  DSConnect(db->base, params, b.data(), static_cast<int32_t>(b.size()));
  std::memset(b.data() + CNB_TEXT, 0, text.size());
  *usr = params[SES_PRM_USR];
  return params[SES_PRM_STATUS];
}

int32_t ServerLogout(ServerDatabase* db, int32_t usr) {
  int32_t params[SES_PRM_WORDS] = {0, 0, usr, 0};
  DSLogout(db->base, params);
  return params[SES_PRM_STATUS];
}

int32_t ServerAttachThread(ServerDatabase* db, int32_t slot) {
  if (db->base == nullptr || slot < 2 || slot > kEnqdeqThreads - 8) return ERR_SQLPOOL_EXHAUSTED;
  if (enqdeq_attach(db->enqdeq_area.data(), slot) != 0) return ERR_SQLPOOL_EXHAUSTED;
  int32_t status = 0;
  KernelAttachThread(db->base, &status);
  return status;
}

int32_t ServerDetachThread(ServerDatabase* db) {
  int32_t status = 0;
  if (db->base != nullptr) KernelFreeThread(db->base, &status);
  return status;
}
