// Checked reading of the trees the definition toolkit walks: every reference
// is tested to lie inside the current workspace block, with room for the
// record read through it, before a word of it is read. A definition's tree
// may come from the catalog, and a damaged one must end the compilation
// with an internal error naming the walker, not read past the workspace.
// Also the visit marks of the walkers that must take a shared node once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error_numbers.h"
#include "sql/front/compile_context.h"
#include "sql/front/parse/stmt_tree.h"

namespace ddl {

class TreeReader {
 public:
  TreeReader(SqlCompileCtx* ctx, const char* routine) : ctx_(ctx), routine_(routine) {}

  SqlCompileCtx* ctx() const { return ctx_; }
  const char* routine() const { return routine_; }

  // The record of `words` words at `ref` (never 0): its first word.
  int32_t* Record(int32_t ref, int32_t words) const {
    int64_t end = static_cast<int64_t>(ref) + int64_t{4} * words;
    if (ref < WSB_HEADER_BYTES || (ref & 3) != 0 || end > Used()) Bad();
    return reinterpret_cast<int32_t*>(qqwsadr(ctx_, ref));
  }
  int32_t* Expr(int32_t ref) const { return Record(ref, kExprNodeWords); }
  int32_t Kind(int32_t ref) const { return Expr(ref)[EXN_KIND]; }

  // A zero-terminated text; empty for 0.
  std::string_view Text(int32_t ref) const;
  // A counted text (a length word, the bytes); empty for 0.
  std::string_view Counted(int32_t ref) const;

  // The cells of a list, checked and bounded: a list longer than the block
  // can hold does not end.
  template <typename F>
  void ForEach(int32_t list, F&& f) const {
    int64_t budget = Used() / 8 + 1;
    for (int32_t c = list; c != 0;) {
      if (--budget < 0) Bad();
      const int32_t* cell = Record(c, 2);
      int32_t next = cell[CELL_NEXT];
      f(cell[CELL_VALUE]);
      c = next;
    }
  }
  int32_t Length(int32_t list) const {
    int32_t n = 0;
    ForEach(list, [&](int32_t) { ++n; });
    return n;
  }

  // The internal error of a damaged tree: -19220 naming the walker.
  [[noreturn]] void Bad() const;

 private:
  int64_t Used() const { return ctx_->ws.block == 0 ? 0 : ctx_->ws.used; }

  SqlCompileCtx* ctx_;
  const char* routine_;
};

// A qualified-name node's names: the first part's name and qualifier, the
// second part's name (a schema before them); empty when absent. `qualified`
// is true when the node has more than the plain name.
struct NodeName {
  std::string_view name, qualifier, schema;
  bool qualified = false;
};
NodeName ReadName(const TreeReader& r, int32_t node);
// Checks every word the front end's name reading (qqnamget) takes from a
// qualified-name node, before a front end routine reads it unchecked.
void CheckName(const TreeReader& r, int32_t node);

// The name of a three-word constraint name record (position, name text);
// empty for 0.
std::string NameOfRecord(const TreeReader& r, int32_t record);
// The names of a list of name parts, each with its part (for its position).
struct NameRef {
  std::string name;
  int32_t part = 0;
};
std::vector<NameRef> NameParts(const TreeReader& r, int32_t list);
// A qualified-name node's name and schema (empty when none is written).
void QualifiedParts(SqlCompileCtx* ctx, int32_t node, std::string* schema, std::string* name);

// A column definition record as CREATE TABLE and ALTER TABLE ADD read it:
// its name (and name part, for its position), its type record or the
// domain naming its type, its default and NOT NULL; the record's words in
// *words for what the caller reads beyond these.
struct ColumnDefinition {
  std::string name;
  int32_t name_part = 0;  // position words 0 and 1
  int32_t type = 0;       // type record, 0 when a domain names the type
  std::string domain_schema, domain_name;
  int32_t default_expr = 0;
  bool not_null = false;
  std::string collation;  // the collation named for it as written (schema "." name), or ""
};
ColumnDefinition ReadColumnDefinition(SqlCompileCtx* ctx, const TreeReader& r, int32_t record,
                                      const int32_t** words);
// A column row keeps no collation (as an index's key rows keep none): a
// column definition that names one, there or not, is the user error
// -12632 "O\t" and its name, at the column, rather than a column that
// compares by its bytes. True when it was refused.
bool RefuseColumnCollation(SqlCompileCtx* ctx, const ColumnDefinition& column);

// Visit marks for one walk over the current block: Mark answers true the
// first time for a reference. The marks live in a bitmap reused by the
// thread's walks; a walk that starts while another's marks are in use
// takes a bitmap of its own.
class NodeMarks {
 public:
  explicit NodeMarks(const SqlCompileCtx* ctx);
  ~NodeMarks();
  NodeMarks(const NodeMarks&) = delete;
  NodeMarks& operator=(const NodeMarks&) = delete;

  bool Mark(int32_t ref);

 private:
  struct Bits {
    std::vector<uint64_t> words;
    std::vector<uint32_t> touched;
    bool busy = false;
  };
  Bits own_;
  Bits* bits_;
};

// Restores the traversal stack's depth when a walk ends, also when it
// leaves by an error jump: a caller that catches the jump finds the stack
// as it was.
class DepthGuard {
 public:
  explicit DepthGuard(SqlCompileCtx* ctx) : ctx_(ctx), depth_(ctx->trav.depth) {}
  ~DepthGuard() { ctx_->trav.depth = depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  SqlCompileCtx* ctx_;
  int32_t depth_;
};

// A parameter item: letter, tab, value.
std::string ParamItem(char letter, std::string_view value);
// A user error of tag "QRT", severity 3, at the node's position (an
// expression node's words 0 and 1).
void UserError(const TreeReader& r, int32_t node, int32_t code, const std::string& text = "");
// The same at the position record (line, position) at word `word` of a
// record of `words` words.
void UserErrorAt(const TreeReader& r, int32_t record, int32_t words, int32_t word, int32_t code,
                 const std::string& text = "");

}  // namespace ddl
