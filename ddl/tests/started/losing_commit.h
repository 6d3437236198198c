// A definition's commit that loses a conflict, the stand-in the tests give
// DdlSetDefinitionCommit: the first `losing_commit::losses` commits lose
// (the work rolled back, as a lost commit leaves it), the rest commit;
// `losing_commit::commits` counts them.
#pragma once

#include <cstdint>

#include "ddl/definition_executor.h"
#include "dict/work_block.h"

namespace losing_commit {

inline int32_t losses = 0;
inline int32_t commits = 0;

inline void LosingCommit(int32_t* base, int32_t* pb) {
  ++commits;
  if (commits <= losses) {
    pb[0] = 1;
    DDEndWork(base, pb);
    pb[0] = ERR_TRANSACTION_CONFLICT;
    return;
  }
  DDEndWork(base, pb);
}

}  // namespace losing_commit
