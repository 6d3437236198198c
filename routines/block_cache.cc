// The statement cache of anonymous blocks (see block_cache.h): the key,
// the look-up through the SQL front end's statement cache service, and the
// pairing of a ready program's call rows with this parse's statements.
#include "routines/block_cache.h"

#include <algorithm>
#include <utility>

#include "interp/program_layout.h"
#include "kernel/control_blocks.h"
#include "kernel/shared_programs.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"
#include "routines/routine_driver.h"
#include "routines/work_records.h"
#include "sql/front/compile_services.h"

namespace {

// The statement cache compares no longer key.
constexpr size_t kCacheKeyMax = 512;

// The block's kind ("S" under a cursor, else "N"), then the id of each
// routine it calls as this session's names resolved it: a routine made
// again has another id, so a program calling the one it replaced is not
// found. The text is compared beside the key; the block's own checks ran
// before the look-up, for this session.
std::vector<uint8_t> CacheKey(const RoutineCompile& rc, const int32_t* control) {
  std::vector<uint8_t> key{static_cast<uint8_t>(control[ctl::CURSOR] != 0 ? 'S' : 'N')};
  const int32_t routine = Desc(rc, rcd::ROUTINE_SYMBOL);
  for (int32_t a = routine == 0 ? 0 : Word(rc, routine, sym::ATTRIBUTES); a != 0;
       a = Word(rc, a, attr::NEXT)) {
    if (Word(rc, a, attr::TYPE) != kAttrAsy) continue;
    const int32_t s = Word(rc, a, attr::ASY_SYMBOL);
    const int32_t kind = s == 0 ? 0 : Word(rc, s, sym::KIND);
    if (s == routine || (kind != kSymProcedure && kind != kSymFunction)) continue;
    const int32_t id = Word(rc, s, sym::Q1);
    for (int32_t shift = 0; shift < 32; shift += 8)
      key.push_back(static_cast<uint8_t>(id >> shift));
  }
  return key;
}

// A routine's call rows are linked from its source at the tree's set-up;
// the others run an embedded statement linked with the block.
bool RoutineCallRow(int32_t* base, int32_t e) {
  const int32_t type = sqlpool_word(base, e + interp::kCsdType);
  const int32_t id = sqlpool_word(base, e + interp::kCsdSysId);
  return type == interp::kCsdTrigger ||
         ((type == interp::kCsdProcedure || type == interp::kCsdAtomic) && id > 0);
}

// Each call row of ready program `sd` that names a statement's shared
// program takes a statement of this parse that the SQL compiler found as
// that program (ADS words 24 and 26); every embedded statement row's slot
// must be served so (the rows of one cursor's FETCHes share the first
// one's). False when one is not: a statement compiled anew, or one only
// the generator makes (a computed argument's value).
bool PairStatements(const RoutineCompile& rc, int32_t sd,
                    std::vector<RoutineStatementProgram>* out) {
  std::vector<int32_t> ready;
  for (int32_t ads : *rc.embedded) {
    if (Word(rc, ads, attr::ADS_SHARED_PROGRAM) != 0 &&
        Word(rc, ads, attr::ADS_CACHED_STORAGE) != 0)
      ready.push_back(ads);
  }
  std::vector<std::pair<int32_t, int32_t>> pairs;  // (row, record)
  std::vector<int32_t> served, needed;
  bool paired = true;
  ForEachCall(rc.base, sd, [&](int32_t e) {
    if (!paired || RoutineCallRow(rc.base, e)) return;
    const int32_t slot = sqlpool_word(rc.base, e + CALL_SLOT);
    needed.push_back(slot);
    const int32_t shp = sqlpool_word(rc.base, e + CALL_SHP);
    if (shp == 0) return;
    const auto match = std::find_if(ready.begin(), ready.end(), [&](int32_t ads) {
      return ads != 0 && Word(rc, ads, attr::ADS_SHARED_PROGRAM) == shp;
    });
    if (match == ready.end()) {
      paired = false;
      return;
    }
    pairs.emplace_back(e - sd, *match);
    *match = 0;
    served.push_back(slot);
  });
  for (int32_t slot : needed) {
    if (std::find(served.begin(), served.end(), slot) == served.end()) paired = false;
  }
  if (!paired) return false;
  for (const auto& [row, ads] : pairs) out->push_back(SPTakeStatementProgram(rc, row, ads));
  return true;
}

}  // namespace

RoutineStatementProgram SPTakeStatementProgram(const RoutineCompile& rc, int32_t row, int32_t ads) {
  RoutineStatementProgram p;
  p.csd = row;
  std::swap(p.program, Word(rc, ads, attr::ADS_PROGRAM));
  std::swap(p.shared_program, Word(rc, ads, attr::ADS_SHARED_PROGRAM));
  std::swap(p.cursors, Word(rc, ads, attr::ADS_CURSORS));
  std::swap(p.shared_storage, Word(rc, ads, attr::ADS_CACHED_STORAGE));
  // A program compiled now takes its description along: the cache keeps it
  // with the program, for the next routine that finds the statement ready
  // there (a cached one's is the shared program's).
  if (p.shared_storage == 0) std::swap(p.description, Word(rc, ads, attr::ADS_DESCRIPTION));
  return p;
}

void SPBlockCacheLookUp(int32_t& status, const RoutineCompile& rc, const int32_t* control,
                        BlockCacheEntry* entry) {
  *entry = {};
  if (Desc(rc, rcd::ANONYMOUS) == 0 || control[ctl::DEBUG] != 0 || rc.statements == nullptr ||
      rc.embedded == nullptr || SqlKernel().cursor_create == nullptr)
    return;
  const std::vector<uint8_t> key = CacheKey(rc, control);
  if (key.size() > kCacheKeyMax) return;
  // The block's own text: a statement may follow it.
  const int32_t end = Desc(rc, rcd::LENGTH);
  const int32_t length = end > 0 ? end : rc.text_length;
  int32_t shp = 0, storage = 0;
  const int32_t found =
      sqlsvc::DSCursorCreate(control[ctl::USER], &shp, &storage, key.data(),
                             static_cast<int32_t>(key.size()), rc.text, 3 * length);
  if (found == ERR_NO_CACHE) return;
  if (found < 0) {
    status = found;
    return;
  }
  entry->shp = shp;
  if (found > 0) return;
  entry->storage = storage;
  std::vector<RoutineStatementProgram> taken;
  if (!PairStatements(rc, Wd(rc.base, shp, SHP_SD), &taken)) {
    SPBlockCacheRelease(rc, entry);
    return;
  }
  entry->ready = true;
  rc.statements->insert(rc.statements->end(), taken.begin(), taken.end());
}

void SPBlockCacheRelease(const RoutineCompile& rc, BlockCacheEntry* entry) {
  if (entry->shp == 0) return;
  // A ready program given back by its last holder takes its statements'
  // programs with it (DSRSH3); a reserved one was never published.
  int32_t shp = entry->shp, storage = entry->storage;
  DSRSH3(rc.base, Desc(rc, rcd::USER_BLOCK), &shp, &storage);
  *entry = {};
}
