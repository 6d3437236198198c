// DDRegUsage (usage_records.h) over the dictionary's privilege tests and
// object usage rows.
#include "ddl/usage_records.h"

#include <algorithm>
#include <string>

#include "ddl/idents.h"
#include "dict/compiler_lookups.h"
#include "dict/dictionary_services.h"
#include "dict/statement_functions.h"
#include "dict/work_block.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"

namespace {

constexpr int32_t kSelect = 1;
constexpr int32_t kNameBytes = 128;

// The object privilege kind a used object needs (0 none, -1 no usage).
int32_t PrivilegeOf(int32_t used_kind) {
  switch (used_kind) {
    case kUsageDomain:
      return 6;
    case kUsageProcedure:
      return 7;
    case kUsageFunction:
      return 8;
    case kUsageSequence:
      return 9;
    case kUsageCollation:
    case kUsageTable:
    case kUsageView:
      return 0;
  }
  return -1;
}

}  // namespace

void DDRegUsage(int32_t* base, int32_t* pb, const DDUsage& u) {
  const int32_t usr = pb[1];
  if (Wd(base, usr, USR_DDUCOM) == 0) {
    pb[0] = DD_NO_WORK_BLOCK;
    return;
  }
  const int32_t privilege = PrivilegeOf(u.used_kind);
  if (privilege < 0) {
    pb[0] = -19089;
    return;
  }
  char ident[kNameBytes + 1] = {};
  int32_t length = 0;
  int32_t c[2] = {0, usr};
  DDCurrentSchema(base, c, ident, &length);
  length = std::clamp(length, 0, kNameBytes);
  c[0] = 0;
  if ((u.used_kind == kUsageTable || u.used_kind == kUsageView) && u.column_number >= 1) {
    // SELECT of the table covers its every column; without it, the
    // column's own privilege.
    int32_t held = 0;
    DDChkTablePriv(base, c, u.used_id, kSelect, ident, length, &held);
    if (c[0] > 0 && u.column != nullptr && u.column_length > 0) {
      c[0] = 0;
      DDChkColumnPriv(base, c, u.used_id, kSelect, u.column, u.column_length, ident, length, &held);
    }
    if (c[0] < 0) {
      pb[0] = c[0];
      return;
    }
    if (c[0] > 0) {
      pb[0] = 2;
      return;
    }
  } else if (privilege > 0) {
    // Held by the definer, through PUBLIC or through a group of his.
    const int32_t held = DDHoldsPrivilege(base, usr, privilege, u.used_id, ident, length);
    if (held <= 0) {
      pb[0] = held < 0 ? held : 2;
      return;
    }
  }
  c[0] = 0;
  DDInsObjUsage(base, c, u.user_id, u.user_kind, u.used_id, u.used_kind);
  pb[0] = c[0] == 2 ? 0 : c[0];
}
