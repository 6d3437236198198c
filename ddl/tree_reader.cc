// Checked reads of workspace records, the names of qualified-name nodes,
// the visit marks and the user errors the toolkit's walkers share.
#include "ddl/tree_reader.h"

#include <cstring>
#include <string>

#include "ddl/definition_nodes.h"
#include "platform/error_numbers.h"
#include "sql/front/compile_diag.h"

namespace ddl {

// The terminator is searched for only up to the end of the used block, so a text that runs to the
// block's end without a zero byte is reported through Bad rather than read past the workspace.
std::string_view TreeReader::Text(int32_t ref) const {
  if (ref == 0) return {};
  if (ref < WSB_HEADER_BYTES || ref >= Used()) Bad();
  const char* p = qqwsadr(ctx_, ref);
  const void* end = std::memchr(p, 0, static_cast<size_t>(Used() - ref));
  if (end == nullptr) Bad();
  return {p, static_cast<size_t>(static_cast<const char*>(end) - p)};
}

// The length word is read through Record, which checks alignment and bounds. The sum is taken in
// 64 bits so a huge count cannot wrap; for example, ref 100 with n 10 needs at least 114 used
// bytes.
std::string_view TreeReader::Counted(int32_t ref) const {
  if (ref == 0) return {};
  const int32_t n = Record(ref, 1)[0];
  if (n < 0 || static_cast<int64_t>(ref) + 4 + n > Used()) Bad();
  return {qqwsadr(ctx_, ref) + 4, static_cast<size_t>(n)};
}

// Reports the damaged tree under the routine name given at construction.
void TreeReader::Bad() const {
  qcinterr(ctx_, routine_, ERR_WALK_ROUTINE_NOT_DEFINED);
}

// Words 2 and 3 of the node are its two parts. The first part's words 2 and 3 hold the name and
// qualifier, and the second part's word 2 holds the schema.
NodeName ReadName(const TreeReader& r, int32_t node) {
  NodeName out;
  if (node == 0) return out;
  const int32_t* n = r.Record(node, 4);
  const int32_t first = n[2];
  const int32_t second = n[3];
  if (first != 0) {
    const int32_t* p = r.Record(first, 4);
    out.name = r.Text(p[2]);
    out.qualifier = r.Text(p[3]);
  }
  if (second != 0) out.schema = r.Text(r.Record(second, 4)[2]);
  out.qualified = !out.qualifier.empty() || second != 0;
  return out;
}

// Reads the same words as ReadName and discards them, so that any bad reference stops at Bad
// first.
void CheckName(const TreeReader& r, int32_t node) {
  if (node == 0) return;
  const int32_t* n = r.Record(node, 4);
  for (int32_t part : {n[2], n[3]}) {
    if (part == 0) continue;
    const int32_t* p = r.Record(part, 4);
    r.Text(p[2]);
    r.Text(p[3]);
  }
}

// A nested walk finds the thread's shared bitmap busy and uses its own. Sizing gives one bit per
// four-byte word: a 1000-byte workspace needs 250 bits, so 3 + 1 = 4 words.
NodeMarks::NodeMarks(const SqlCompileCtx* ctx) {
  static thread_local Bits shared;
  bits_ = shared.busy ? &own_ : &shared;
  bits_->busy = true;
  const size_t words = static_cast<size_t>(ctx->workspace_size) / 4 / 64 + 1;
  if (bits_->words.size() < words) bits_->words.resize(words, 0);
}

// Only the words recorded as touched are zeroed, so reuse costs as much as the marks set, not the
// bitmap's size.
NodeMarks::~NodeMarks() {
  for (uint32_t w : bits_->touched) bits_->words[w] = 0;
  bits_->touched.clear();
  bits_->busy = false;
}

// Ref 520 is bit 130, which is word 2, bit 2. A reference beyond the bitmap answers true every
// time, with no mark kept.
bool NodeMarks::Mark(int32_t ref) {
  const uint32_t bit = static_cast<uint32_t>(ref) / 4;
  const uint32_t word = bit / 64;
  if (word >= bits_->words.size()) return true;
  const uint64_t mask = uint64_t{1} << (bit % 64);
  uint64_t& w = bits_->words[word];
  if ((w & mask) != 0) return false;
  // A word is listed once, when it first becomes nonzero.
  if (w == 0) bits_->touched.push_back(word);
  w |= mask;
  return true;
}

std::string ParamItem(char letter, std::string_view value) {
  std::string item(1, letter);
  item += '\t';
  item.append(value.data(), value.size());
  return item;
}

// The position is the node's first two words. An empty text passes no parameters.
void UserError(const TreeReader& r, int32_t node, int32_t code, const std::string& text) {
  const int32_t* at = node != 0 ? r.Record(node, 2) : nullptr;
  qcerrec(r.ctx(), at, "QRT", code, kSevSqlError, text.empty() ? nullptr : text.c_str());
}

void UserErrorAt(const TreeReader& r, int32_t record, int32_t words, int32_t word, int32_t code,
                 const std::string& text) {
  const int32_t* at = r.Record(record, words) + word;
  qcerrec(r.ctx(), at, "QRT", code, kSevSqlError, text.empty() ? nullptr : text.c_str());
}

std::string NameOfRecord(const TreeReader& r, int32_t record) {
  if (record == 0) return "";
  return std::string(r.Text(r.Record(record, 3)[2]));
}

std::vector<NameRef> NameParts(const TreeReader& r, int32_t list) {
  std::vector<NameRef> out;
  r.ForEach(list, [&](int32_t part) {
    out.push_back({std::string(r.Text(r.Record(part, 4)[NPT_NAME])), part});
  });
  return out;
}

// The name comes from the first entry of the front end's result and the schema from the second.
void QualifiedParts(SqlCompileCtx* ctx, int32_t node, std::string* schema, std::string* name) {
  QualifiedName q;
  qqnamget(ctx, node, &q);
  *name = q.name[0];
  *schema = q.name[1];
}

// The domain name is read only when there is no type record. A collation is kept as schema.name,
// or as the bare name when no schema is written.
ColumnDefinition ReadColumnDefinition(SqlCompileCtx* ctx, const TreeReader& r, int32_t record,
                                      const int32_t** words) {
  const int32_t* c = r.Record(record, kColumnRecordWords);
  ColumnDefinition d;
  d.name_part = c[CDR_NAME];
  d.name = r.Text(r.Record(c[CDR_NAME], 4)[NPT_NAME]);
  d.type = c[CDR_TYPE];
  if (d.type != 0) r.Record(d.type, 4);
  if (d.type == 0 && c[CDR_TYPE_NAME] != 0) {
    r.Record(c[CDR_TYPE_NAME], 4);
    QualifiedParts(ctx, c[CDR_TYPE_NAME], &d.domain_schema, &d.domain_name);
  }
  d.default_expr = c[CDR_DEFAULT];
  d.not_null = c[CDR_NOT_NULL] != 0;
  if (c[CDR_COLLATE] != 0) {
    std::string schema, name;
    r.Record(c[CDR_COLLATE], 4);
    QualifiedParts(ctx, c[CDR_COLLATE], &schema, &name);
    d.collation = schema.empty() ? name : schema + "." + name;
  }
  *words = c;
  return d;
}

bool RefuseColumnCollation(SqlCompileCtx* ctx, const ColumnDefinition& column) {
  if (column.collation.empty()) return false;
  const std::string params = "O\t" + column.collation;
  // The error is placed at word 0 of the column's name part.
  qcerrec(ctx, &WsWord(ctx, column.name_part, 0), "QRT", ERR_COLLATION_DOES_NOT_EXIST, kSevSqlError,
          params.c_str());
  return true;
}

}  // namespace ddl
