// The test schema written once into the started database (written_schema.h).
#include "sql/front/tests/started/written_schema.h"

#include "dict/new_ids.h"
#include "sql/front/tests/sql_grammar_support.h"

namespace {

// Appends the status to the message, so Failed("DDNewIds", 5) gives "DDNewIds (status 5)".
std::string Failed(const std::string& what, int32_t status) {
  return what + " (status " + std::to_string(status) + ")";
}

// Parses the text, records its printed form under the id, then stores the tree image through the
// sink. The printed entry is made before the store, so it stays even when the store fails. Returns
// an empty string on success.
std::string StoreParsed(const fixture::Sink& sink, WrittenSchema* w, int32_t id,
                        const std::string& sql, bool condition) {
  const std::string image = ParsedTreeImage(sql, condition, &w->printed[id]);
  const int32_t rc = fixture::StoreTree(sink, id, image);
  return rc == 0 ? "" : Failed("the tree of " + std::to_string(id), rc);
}

// Every catalog write happens inside one piece of dictionary work. Later steps run only while no
// failure has been recorded, so the first failure is the one returned.
std::string Write(const StartedDatabase& db, WrittenSchema* w) {
  int32_t ids[2] = {0, db.admin_usr};
  int32_t first = 0;
  // On failure the status reported is the first word of ids, not the call's return value.
  if (DDNewIds(db.base, ids, fixture::kSchemaIds, &first) != 0) return Failed("DDNewIds", ids[0]);
  w->schema = fixture::MakeSchema(kStartedAdmin, kStartedUser, first);
  // The last id of the block holds the long tree; for example, first 1000 with 50 ids gives 1049.
  w->long_tree = first + fixture::kSchemaIds - 1;
  int32_t pb[2] = {0, db.admin_usr};
  DDBegWork(db.base, pb);
  if (pb[0] != 0) return Failed("DDBegWork", pb[0]);
  std::string failure;
  {
    // This inner scope ends before DDEndWork, so the CatalogRows destructor closes every table it
    // opened while the work is still open.
    CatalogRows rows(db.base, db.admin_usr);
    const fixture::Sink sink{db.base, db.admin_usr,
                             [&rows](int32_t table, const std::vector<uint8_t>& row) {
                               return rows.Insert(table, row);
                             }};
    if (const int32_t rc = fixture::WriteSchema(w->schema, sink, &failure); rc != 0)
      failure = Failed(failure, rc);
    for (const auto& [name, d] : w->schema.domains)
      for (const fixture::Check& k : d.checks)
        if (failure.empty())
          failure = StoreParsed(sink, w, k.id, "SELECT a FROM t WHERE " + k.text, true);
    for (const auto& [name, t] : w->schema.tables) {
      for (const fixture::Check& k : t.checks)
        if (failure.empty())
          failure = StoreParsed(sink, w, k.id, "SELECT a FROM t WHERE " + k.text, true);
      if (t.IsView() && failure.empty()) failure = StoreParsed(sink, w, t.id, t.view_query, false);
    }
    // Builds 300 values: 0, then 7, 14, and so on up to 299 × 7 = 2093.
    std::string long_list = "QTY IN (0";
    for (int32_t i = 1; i < 300; ++i) long_list += ", " + std::to_string(i * 7);
    long_list += ")";
    if (failure.empty())
      failure = StoreParsed(sink, w, w->long_tree, "SELECT a FROM t WHERE " + long_list, true);
  }
  // Passes 1 in the first word when any step failed, 0 otherwise.
  int32_t end[2] = {failure.empty() ? 0 : 1, db.admin_usr};
  DDEndWork(db.base, end);
  // A DDEndWork status is reported only when nothing failed earlier.
  if (failure.empty() && end[0] != 0) failure = Failed("DDEndWork", end[0]);
  return failure;
}

}  // namespace

// The flag is set before Write runs, so a failed write is never retried. Every later call returns
// the same object and failure, and ignores its db argument.
const WrittenSchema& TheWrittenSchema(const StartedDatabase& db) {
  static WrittenSchema written;
  static bool made = false;
  if (!made) {
    made = true;
    written.failure = Write(db, &written);
  }
  return written;
}
