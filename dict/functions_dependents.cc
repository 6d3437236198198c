// Statement functions of the objects that rest on an object.
#include "dict/column_reader.h"
#include "dict/kind_words.h"
#include "dict/statement_functions.h"
#include "dict/statement_params.h"
#include "dict/statement_prepare.h"
#include "dict/statement_run.h"
#include "platform/error_numbers.h"

namespace {

// The kinds a dependents cursor hands back; a usage row's CHECK is 21.
constexpr DDWordEntry kDependent[] = {
    {2, "DOMAIN"},     {6, "BASE TABLE"}, {7, "VIEW"},  {11, "PROCEDURE"},
    {12, "FUNCTION"},  {13, "TRIGGER"},   {21, "CHECK"}, {22, "STATEMENT"}};
// The count must equal the number of entries in kDependent, here 8.
constexpr DDWordTable kDependentWords = {kDependent, 8};

// The kinds the privilege dependents cursor hands back: a check's usage
// row says CHECK, its object row CONSTRAINT.
constexpr DDWordEntry kPrivDependent[] = {
    {2, "DOMAIN"},     {6, "BASE TABLE"}, {7, "VIEW"},        {11, "PROCEDURE"}, {12, "FUNCTION"},
    {13, "TRIGGER"},   {16, "CHECK"},     {16, "CONSTRAINT"}, {22, "STATEMENT"}};
// The count must equal the number of entries in kPrivDependent, here 9. CHECK and CONSTRAINT both
// map to 16, so the caller sees one kind for both.
constexpr DDWordTable kPrivDependentWords = {kPrivDependent, 9};

int32_t KindOr(const DDWordTable& table, std::string_view word) {
  const int32_t k = DDNumberOf(table, word);
  // When DDNumberOf yields 0 for the word, DD_NO_DEPENDENT_KIND is returned in its place, so the
  // caller never receives 0 as a kind.
  return k == 0 ? DD_NO_DEPENDENT_KIND : k;
}

}  // namespace

void DDCurDependents(int32_t* base, int32_t* pb, int32_t id, const char* name,
                     int32_t name_length, int32_t* dependent, int32_t* kind) {
  // A nonzero pb[0] on entry opens the cursor and binds its parameters; zero fetches the next row
  // with the earlier binding.
  const bool open = pb[0] != 0;
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDCurDependents, IMAGE_DDCurDependents);
  if (stm == 0) return;
  if (open) {
    DDParams p(base, stm);
    p.Int(1, id);
    // An empty or negative name length binds NULL for the name and its companion parameter, so
    // only the id filters.
    if (name_length < 1)
      p.Null(2).Null(3);
    else
      p.TextLength(2, name, name_length);
    if ((pb[0] = p.status()) != 0) return;
  }
  if (DDSelectRun(base, pb, stm, open) != 0) return;
  DDColumnReader c(base, stm);
  *dependent = c.Int(1, 0);
  *kind = KindOr(kDependentWords, c.Text(2));
  pb[0] = c.status();
}

void DDCurViewUses(int32_t* base, int32_t* pb, int32_t view, int32_t* used, int32_t* kind) {
  // Same open-or-fetch protocol as DDCurDependents, with the view id as the only parameter.
  const bool open = pb[0] != 0;
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDCurViewUses, IMAGE_DDCurViewUses);
  if (stm == 0) return;
  if (open) {
    DDParams p(base, stm);
    p.Int(1, view);
    if ((pb[0] = p.status()) != 0) return;
  }
  if (DDSelectRun(base, pb, stm, open) != 0) return;
  DDColumnReader c(base, stm);
  *used = c.Int(1, 0);
  *kind = KindOr(kDependentWords, c.Text(2));
  pb[0] = c.status();
}

void DDCurPrivDependents(int32_t* base, int32_t* pb, int32_t table_id, int32_t privilege,
                         const char* grantee, int32_t grantee_length, const char* column,
                         int32_t column_length, int32_t* dependent, int32_t* kind,
                         int32_t* from) {
  std::string_view word;
  // The privilege is translated only when opening; on a plain fetch word stays empty, and the
  // binding lambda is not expected to use it.
  if (pb[0] != 0 && DDWordOf(kDDTablePrivWords, privilege, &word) != 0) {
    pb[0] = ERR_NO_PRIVILEGE_KIND;
    return;
  }
  const int32_t stm = DDWalk(base, pb, SLOT_DDCurPrivDependents, IMAGE_DDCurPrivDependents,
                             [&](DDParams& p) {
                               p.Int(1, table_id).Text(2, word);
                               p.TextLength(3, grantee, grantee_length);
                               if (column_length < 1)
                                 p.Null(5).Null(6);
                               else
                                 p.TextLength(5, column, column_length);
                             });
  if (stm == 0) return;
  DDColumnReader c(base, stm);
  const int32_t id = c.Int(1, 0);
  const int32_t k = KindOr(kPrivDependentWords, c.Text(2));
  const int32_t source = c.Int(3, 0);
  // Unlike the other cursors, the outputs are assigned only after a successful read, so a failure
  // leaves the caller's values untouched.
  if ((pb[0] = c.status()) != 0) return;
  *dependent = id;
  *kind = k;
  *from = source;
}
