// Stored definition trees and texts, the writer's side: a view, a default
// or a check is kept as the text the user wrote (definition number 0) and
// as its analysed tree, a self-contained workspace block image whose header
// word 2 is the root (number 59), which later compilations copy back in
// instead of parsing the text again.
#pragma once

#include <cstdint>
#include <string>

#include "sql/front/compile_context.h"

inline constexpr int32_t kStoredTreeFormat = 59;
// The PATH text of a definition made while the work block's path word is
// set: the current schema, blank padded.
inline constexpr int32_t kPathTextBytes = 388;

// The sizes DDStoreDefinition takes beside the object.
struct DDDefinitionParts {
  int32_t format = kStoredTreeFormat;  // the tree's definition number
  int32_t text_length = 0;             // bytes of the text (three-byte characters)
  int32_t tree_length = 0;             // bytes of the tree image
};

// DDStoreDefinition: stores the text (number 0), the PATH text when the
// work block's path word is set, and the tree, each when it has bytes, for
// object `id` of table `table_id` (0 none). 1 when a definition of the
// object is there already; -19075 without work block; other statuses of
// the dictionary as they are.
void DDStoreDefinition(int32_t* base, int32_t* pb, int32_t id, int32_t table_id,
                       const DDDefinitionParts& parts, const uint8_t* text, const uint8_t* tree);

// qrdsrc: the adapter of DDStoreDefinition.
void qrdsrc(SqlCompileCtx* ctx, int32_t* status, int32_t id, int32_t table_id, int32_t format,
            const uint8_t* text, int32_t text_length, const uint8_t* tree, int32_t tree_length);

// The image of the tree at `root` (reference kind `kind`, as tree_copy.h
// names them) of the current block: copied into a new block, the root in
// its header. The current block stays current; the new block is given
// back.
std::string StoredTreeImage(SqlCompileCtx* ctx, int32_t kind, int32_t root);

// qrsdef: stores the tree at `root` (0 none) of object `id` and, unless
// `tree_only` or the compilation recompiles a stored definition (mode 6),
// the statement's text. 0 done; 1 (with `tree_only` clear) a definition
// is there, for the caller to map; a negative status leaves through
// qcfatal, another positive one through qrlilo.
int32_t qrsdef(SqlCompileCtx* ctx, int32_t id, int32_t table_id, bool tree_only, int32_t kind,
               int32_t root);
