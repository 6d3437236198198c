// DSLobChkPut and DSLobChkGet (see lob_checks.h).
#include "kernel/lob_checks.h"

#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "kernel/control_blocks.h"
#include "kernel/statement_columns.h"
#include "kernel/statements.h"
#include "kernel/system_block.h"
#include "kernel/table_use.h"
#include "platform/error_numbers.h"

namespace {

template <typename F>
int32_t FirstHandle(int32_t* base, int32_t stm, F matches) {
  if (KernelSys(base) == 0 || !InStorage(base, stm, STM_WORDS)) return ERR_INVALID_MOS_PARAMETER;
  const int32_t com = Wd(base, stm, STM_ACTIVE_COM);
  if (!InStorage(base, com, COM_DBGINF + 1)) return ERR_INVALID_MOS_PARAMETER;
  int32_t found = 0;
  ForEachTableHandle(base, com, [&](int32_t handle) {
    if (found == 0 && matches(handle)) found = handle;
  });
  return found != 0 ? found : ERR_INVALID_MOS_PARAMETER;
}

using Identifier = std::array<int32_t, 3>;

// One statement's delivered objects: the set to look them up, the order
// they came in to forget the oldest.
struct Delivered {
  std::set<Identifier> known;
  std::deque<Identifier> order;
};
using StatementKey = std::pair<const int32_t*, int32_t>;

std::mutex delivered_lock;
// The number of statements DeliveredObjects holds, stored under the lock
// after each change: the end of a run that delivered nothing (each call
// of a stored function from a query's row) takes no lock when no
// statement holds any.
std::atomic<size_t> delivered_statements{0};

std::map<StatementKey, Delivered>& DeliveredObjects() {
  static std::map<StatementKey, Delivered> objects;
  return objects;
}

void CountDelivered() {
  delivered_statements.store(DeliveredObjects().size(), std::memory_order_release);
}

// The sets of the runs a statement saved (STM PUSH), the last saved last.
std::map<StatementKey, std::vector<Delivered>>& SavedObjects() {
  static std::map<StatementKey, std::vector<Delivered>> saved;
  return saved;
}

Identifier IdentifierOf(const int32_t* words) {
  return {words[0], words[1], words[2]};
}

// Notes `id` in `d`, forgetting the oldest past the bound.
void Note(Delivered& d, const Identifier& id) {
  if (!d.known.insert(id).second) return;
  d.order.push_back(id);
  if (d.order.size() > static_cast<size_t>(LOB_MOST_DELIVERED)) {
    d.known.erase(d.order.front());
    d.order.pop_front();
  }
}

// The sessions' sets, by database and session block.
using SessionKey = std::pair<const int32_t*, int32_t>;
std::map<SessionKey, Delivered>& HandedObjects() {
  static std::map<SessionKey, Delivered> objects;
  return objects;
}

}  // namespace

void DSLobDelivered(const int32_t* base, int32_t stm, const int32_t* identifier) {
  const Identifier id = IdentifierOf(identifier);
  std::lock_guard<std::mutex> guard(delivered_lock);
  Note(DeliveredObjects()[{base, stm}], id);
  CountDelivered();
}

void DSLobHanded(const int32_t* base, int32_t usr, const int32_t* identifier) {
  const Identifier id = IdentifierOf(identifier);
  std::lock_guard<std::mutex> guard(delivered_lock);
  Note(HandedObjects()[{base, usr}], id);
}

bool DSLobWasHanded(const int32_t* base, int32_t usr, const int32_t* identifier) {
  std::lock_guard<std::mutex> guard(delivered_lock);
  const auto found = HandedObjects().find({base, usr});
  return found != HandedObjects().end() && found->second.known.count(IdentifierOf(identifier));
}

void DSLobForgetHanded(const int32_t* base, int32_t usr) {
  std::lock_guard<std::mutex> guard(delivered_lock);
  HandedObjects().erase({base, usr});
}

bool DSLobWasDelivered(const int32_t* base, int32_t stm, const int32_t* identifier) {
  std::lock_guard<std::mutex> guard(delivered_lock);
  const auto found = DeliveredObjects().find({base, stm});
  return found != DeliveredObjects().end() && found->second.known.count(IdentifierOf(identifier));
}

void DSLobForgetDelivered(const int32_t* base, int32_t stm) {
  std::lock_guard<std::mutex> guard(delivered_lock);
  DeliveredObjects().erase({base, stm});
  CountDelivered();
  SavedObjects().erase({base, stm});
}

void DSLobEndRun(const int32_t* base, int32_t stm) {
  // This statement's own entry was made by an earlier step of its session,
  // which the request that runs this one follows.
  if (delivered_statements.load(std::memory_order_acquire) == 0) return;
  std::lock_guard<std::mutex> guard(delivered_lock);
  DeliveredObjects().erase({base, stm});
  CountDelivered();
}

void DSLobSaveDelivered(const int32_t* base, int32_t stm) {
  std::lock_guard<std::mutex> guard(delivered_lock);
  const auto found = DeliveredObjects().find({base, stm});
  SavedObjects()[{base, stm}].push_back(found != DeliveredObjects().end() ? found->second
                                                                          : Delivered{});
}

void DSLobRestoreDelivered(const int32_t* base, int32_t stm) {
  std::lock_guard<std::mutex> guard(delivered_lock);
  const auto saved = SavedObjects().find({base, stm});
  if (saved == SavedObjects().end() || saved->second.empty()) {
    DeliveredObjects().erase({base, stm});
    CountDelivered();
    return;
  }
  DeliveredObjects()[{base, stm}] = std::move(saved->second.back());
  CountDelivered();
  saved->second.pop_back();
  if (saved->second.empty()) SavedObjects().erase(saved);
}

int32_t DSLobChkPut(int32_t* base, int32_t stm) {
  return FirstHandle(base, stm, [&](int32_t h) { return Wd(base, h, HANDLE_ACCESS) < 4; });
}

int32_t DSLobChkGet(int32_t* base, int32_t stm, int32_t table) {
  return FirstHandle(base, stm, [&](int32_t h) { return Wd(base, h, HANDLE_TNAME) == table; });
}

int32_t DSSetLevelPath(int32_t* base, int32_t usr, const uint8_t* path) {
  const int32_t lvl = InStorage(base, usr, USR_WORDS) ? Wd(base, usr, USR_LVL) : 0;
  if (!InStorage(base, lvl, LVL_WORDS) || path == nullptr) return ERR_INVALID_MOS_PARAMETER;
  // The field holds the whole path, three slots of 129 bytes: its last
  // byte is the third name's 128th character. Nothing after it is written,
  // the field ends the level's block.
  std::memcpy(&Wd(base, lvl, LVL_PATH), path, LVL_PATH_BYTES);
  return 0;
}
