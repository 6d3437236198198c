// DROP (statement kind 9): a table or view with what rests on it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sql/front/compile_context.h"

void ExecuteDrop(SqlCompileCtx* ctx, int32_t node);

// Drops the objects given (id, object kind) and everything that rests on
// them, as DROP ... CASCADE does, inside the caller's dictionary work: the
// views, checks and stored statements that rested on a revoked privilege.
// 0, kRefused's 3 for a table another table's foreign key refers to,
// -12752 for a routine a statement of any session runs (its name as
// schema.name in `busy_routine`, unless nullptr), or a negative error.
int32_t DropRestingObjects(int32_t usr, const std::vector<std::pair<int32_t, int32_t>>& objects,
                           std::string* busy_routine = nullptr);

// Installs the record interface's drop of a databank, base table or index
// by name (RESTRICT, in dictionary work of its own).
void DdlInstallLevel2Definitions();
