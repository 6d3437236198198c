// Objects selected by schema, name and kind: each kind among objects of
// one name, the own rows a kind needs, and the kinds and names refused
// before anything runs.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dict/dictionary_services.h"
#include "dict/kind_words.h"
#include "dict/tests/lookup_fixture.h"

namespace {

// Fixture over LookupTest that adds Sel, so each case of the tests below can select an object in
// one call and compare the status and id it gets back.
class SelectsTest : public LookupTest {
 protected:
  // The status comes back in pb[0] while pb[1] carries usr_. The id is set to -1 before the call,
  // so a refused or failed selection shows up as -1, which the cases expect whenever their status
  // is not 0.
  int32_t Sel(const std::string& schema, const std::string& name, int32_t kind, int32_t* id) {
    int32_t pb[2] = {0, usr_};
    *id = -1;
    DDSelObject(base_, pb, schema.data(), static_cast<int32_t>(schema.size()), name.data(),
                static_cast<int32_t>(name.size()), kind, id);
    return pb[0];
  }
};

TEST_F(SelectsTest, EachKindAmongObjectsOfOneName) {
  ASSERT_EQ(BegWork(), 0);
  // One pb is reused for every insert, and pb[0] is checked after each call because that is where
  // the status is written.
  int32_t pb[2] = {0, usr_};
  // "K" in schema S as an index, a sequence, a table, a constraint (only
  // its referential row) and a procedure; "V" a view without its row of 16;
  // "F" a function without its row of 29; "Q" a constraint with neither
  // row; "ADM" a schema outside every schema.
  ASSERT_EQ(InsObject(901, 4, "S", "K"), 0);
  ASSERT_EQ(InsObject(902, 14, "S", "K"), 0);
  ASSERT_EQ(InsObject(903, 6, "S", "K"), 0);
  ASSERT_EQ(InsObject(904, 16, "S", "K"), 0);
  ASSERT_EQ(InsObject(905, 11, "S", "K"), 0);
  ASSERT_EQ(InsObject(906, 7, "S", "V"), 0);
  ASSERT_EQ(InsObject(907, 12, "S", "F"), 0);
  ASSERT_EQ(InsObject(908, 16, "S", "Q"), 0);
  ASSERT_EQ(InsObject(909, 15, "", "ADM"), 0);
  ASSERT_EQ(InsObject(910, 18, "S2", "K"), 0);
  // These rows back the objects that the cases expect to find: 901's constraint row on table 903,
  // 903's table row, 904's referential row, and 905's routine row in table 29. V, F and Q get none
  // of their rows.
  DDInsConstraint(base_, pb, 901, 2, 903, 14, 1, 14, 0, 0);
  ASSERT_EQ(pb[0], 0);
  DDInsTable(base_, pb, 903, 1, 5, 7, true, 1);
  ASSERT_EQ(pb[0], 0);
  DDInsRefConstraint(base_, pb, 904, 903, 901, 903, 1, 1, 1);
  ASSERT_EQ(pb[0], 0);
  const CatalogValue routine[] = {{ROUTINES_ROUTINE_ID, 0, 905, nullptr}};
  ASSERT_EQ(InsertValues(29, routine), 0);
  // Status 0 means found, 1 means no object of that schema, name and kind, and -19007 means the
  // object exists without its own row. For example, S.K of kind 12 gives 1 even though kind 12
  // exists as S.F, and S.K of kind 18 gives 1 because 910 lives in S2.
  struct Case {
    const char* schema;
    const char* name;
    int32_t kind, status, id;
  } cases[] = {
      {"SYSTEM", "TABLES", 6, 0, 16}, {"SYSTEM", "OBJECTS", 6, 0, 11},
      {"SYSTEM", "TABLES", 7, 1, -1}, {"SYSTEM", "NOTHING", 6, 1, -1},
      {"S", "K", 4, 0, 901},          {"S", "K", 14, 0, 902},
      {"S", "K", 6, 0, 903},          {"S", "K", 16, 0, 904},
      {"S", "K", 11, 0, 905},         {"S", "K", 12, 1, -1},
      {"S", "K", 18, 1, -1},          {"S2", "K", 18, 0, 910},
      {"S2", "K", 4, 1, -1},          {"", "ADM", 15, 0, 909},
      {"S", "ADM", 15, 1, -1},        {"", "K", 4, 1, -1},
      {"S", "V", 7, -19007, -1},      {"S", "F", 12, -19007, -1},
      {"S", "Q", 16, -19007, -1},
  };
  // The failure message names schema, name and kind, since several cases share a name and differ
  // only in kind.
  for (const Case& c : cases) {
    int32_t id = 0;
    EXPECT_EQ(Sel(c.schema, c.name, c.kind, &id), c.status)
        << c.schema << "." << c.name << " " << c.kind;
    EXPECT_EQ(id, c.id) << c.schema << "." << c.name << " " << c.kind;
  }
  ASSERT_EQ(EndWork(1), 0);
}

TEST_F(SelectsTest, KindsAndNamesRefusedBeforeAnythingRuns) {
  ASSERT_EQ(BegWork(), 0);
  // A column object is inserted, never selected.
  ASSERT_EQ(InsObject(920, 8, "S", "C"), 0);
  // Kind 8 is refused even though object 920 has that kind, so the refusal depends on the kind
  // alone and comes before any search. The id is left at -1 every time.
  const int32_t refused[] = {8, 20, 0, -1, 17, 19, 21, 23, 1000};
  for (int32_t kind : refused) {
    int32_t id = 0;
    EXPECT_EQ(Sel("S", "C", kind, &id), ERR_NO_PRIVILEGE_KIND) << kind;
    EXPECT_EQ(id, -1) << kind;
  }
  int32_t id = 0;
  // A 129-character name or schema, or an empty name, is refused as an invalid parameter. The
  // single id is checked after all three calls to show none of them wrote it.
  EXPECT_EQ(Sel("S", std::string(129, 'N'), 6, &id), ERR_INVALID_PARAMETER_VALUE);
  EXPECT_EQ(Sel(std::string(129, 'S'), "T", 6, &id), ERR_INVALID_PARAMETER_VALUE);
  EXPECT_EQ(Sel("S", "", 6, &id), ERR_INVALID_PARAMETER_VALUE);
  EXPECT_EQ(id, -1);
  // A name of 128 characters is one.
  const std::string longest(128, 'L');
  // At 128 characters both schema and name are accepted, one short of the 129 refused above.
  ASSERT_EQ(InsObject(921, 14, longest, longest), 0);
  EXPECT_EQ(Sel(longest, longest, 14, &id), 0);
  EXPECT_EQ(id, 921);
  ASSERT_EQ(EndWork(1), 0);
}

// The foreign keys resting on a table from the tables of a schema, by
// the referenced key's columns.
TEST_F(SelectsTest, ForeignKeysRestingOnATable) {
  ASSERT_EQ(BegWork(), 0);
  int32_t pb[2] = {0, usr_};
  // Adds column `column` at `position` of key `id` on `table`. It uses EXPECT so a failed insert
  // is reported without ending the test.
  auto key = [&](int32_t id, int32_t table, int32_t position, const std::string& column) {
    DDInsKey(base_, pb, id, table, position, column.data(), static_cast<int32_t>(column.size()), 5,
             1, position);
    EXPECT_EQ(pb[0], 0);
  };
  // Records foreign key `id` of `table` as referencing unique key `unique` of table `referenced`.
  auto ref = [&](int32_t id, int32_t table, int32_t unique, int32_t referenced) {
    DDInsRefConstraint(base_, pb, id, table, unique, referenced, 1, 1, 1);
    EXPECT_EQ(pb[0], 0);
  };
  // Unique keys 750 (A, B) and 751 (C) of table 700, 752 (A) of 701.
  key(750, 700, 1, "A");
  key(750, 700, 2, "B");
  key(751, 700, 1, "C");
  key(752, 701, 1, "A");
  ASSERT_EQ(InsObject(710, 6, "EVE", "T1"), 0);
  ASSERT_EQ(InsObject(711, 6, "BOB", "T2"), 0);
  // 760 and 763 come from EVE.T1 to keys 750 and 751 of table 700, 761 comes from BOB.T2 to 750,
  // and 762 comes from T1 to 752 of table 701.
  ref(760, 710, 750, 700);
  ref(761, 711, 750, 700);
  ref(762, 710, 752, 701);
  ref(763, 710, 751, 700);
  // Each case's keys in the order of table 19, with their own tables.
  struct Case {
    // An empty column means a key on any column. For example, 700 with EVE and C gives only 763,
    // because 751 alone holds C. 700 with BOB and C gives nothing, because 761's key 750 holds A
    // and B.
    int32_t table;
    const char *schema, *column;
    std::vector<std::pair<int32_t, int32_t>> keys;
  } cases[] = {
      {700, "EVE", "", {{760, 710}, {763, 710}}},
      {700, "EVE", "C", {{763, 710}}},
      {700, "EVE", "B", {{760, 710}}},
      {700, "BOB", "", {{761, 711}}},
      {700, "BOB", "C", {}},
      {701, "EVE", "", {{762, 710}}},
      {701, "EVE", "B", {}},
      {702, "EVE", "", {}},
      {700, "ZED", "", {}},
      {700, "EVE", "D", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<int32_t, int32_t>> got;
    // The first call goes in with 1 in q[0], and each later call with 0. Every call that returns 0
    // yields one (id, own) pair, and the loop stops at the first nonzero status.
    int32_t q[2] = {1, usr_};
    for (;;) {
      int32_t id = -1, own = -1;
      DDGetKeyId(base_, q, c.table, c.schema, static_cast<int32_t>(std::strlen(c.schema)), c.column,
                 static_cast<int32_t>(std::strlen(c.column)), &id, &own);
      if (q[0] != 0) break;
      got.emplace_back(id, own);
      q[0] = 0;
    }
    // A finished scan ends with status 1, not an error, including for cases whose list is empty
    // from the start.
    EXPECT_EQ(q[0], 1) << c.table << c.schema << c.column;
    EXPECT_EQ(got, c.keys) << c.table << c.schema << c.column;
  }
  const std::string long_name(129, 'N');
  for (auto [schema, column] :
       {std::pair<std::string, std::string>{"", ""}, {long_name, ""}, {"EVE", long_name}}) {
    int32_t id = -1;
    int32_t q[2] = {1, usr_};
    DDGetKeyId(base_, q, 700, schema.data(), static_cast<int32_t>(schema.size()), column.data(),
               static_cast<int32_t>(column.size()), &id);
    EXPECT_EQ(q[0], ERR_INVALID_PARAMETER_VALUE);
    EXPECT_EQ(id, -1);
  }
  ASSERT_EQ(EndWork(1), 0);
}

// A column is used by a foreign key of another table referencing a key
// that has it, or by an object using a privilege on it; not by the
// table's own keys.
TEST_F(SelectsTest, AColumnUsedByAnotherObject) {
  ASSERT_EQ(BegWork(), 0);
  int32_t pb[2] = {0, usr_};
  const char* names[] = {"A", "B", "C", "D"};
  // Columns A to D are numbered 1 to 4 on table 700, so each case can name a column either way.
  for (int32_t k = 0; k < 4; ++k) {
    DDColumnDef c;
    c.name = names[k];
    c.name_length = 1;
    c.number = k + 1;
    c.type = 1;
    c.length = 10;
    DDInsColumn(base_, pb, 700, c, nullptr, 0);
    ASSERT_EQ(pb[0], 0);
  }
  // Table 700 gets two keys of its own: 750 (kind 1) holding A and 751 (kind 5) holding B. Only
  // 750 is referenced from another table, by 760 of table 710.
  DDInsConstraint(base_, pb, 750, 1, 700, 11, 1, 11, 0, 0);
  ASSERT_EQ(pb[0], 0);
  DDInsConstraint(base_, pb, 751, 5, 700, 11, 1, 11, 0, 0);
  ASSERT_EQ(pb[0], 0);
  DDInsKey(base_, pb, 750, 700, 1, "A", 1, 1, 1, 1);
  ASSERT_EQ(pb[0], 0);
  DDInsKey(base_, pb, 751, 700, 1, "B", 1, 5, 1, 2);
  ASSERT_EQ(pb[0], 0);
  DDInsRefConstraint(base_, pb, 760, 710, 750, 700, 1, 1, 1);
  ASSERT_EQ(pb[0], 0);
  // A row of table 39 says object 900 uses a SELECT privilege on column C of table 700. This is
  // the second way a column counts as used.
  const CatalogValue usage[] = {{PRIVILEGE_USAGE_OBJECT_ID, 0, 900, nullptr},
                                {PRIVILEGE_USAGE_OBJECT_NAME, 1, 0, "C"},
                                {PRIVILEGE_USAGE_TABLE_ID, 0, 700, nullptr},
                                {PRIVILEGE_USAGE_OBJECT_TYPE, 1, 0, "VIEW"},
                                {PRIVILEGE_USAGE_PRIVILEGE_TYPE, 1, 0, "SELECT"}};
  ASSERT_EQ(InsertValues(39, usage), 0);
  // The column is looked up by name, or by number when the name is empty. Status 3 means used by a
  // foreign key, 5 by a privilege, 0 unused and 1 no such column. B gives 0 because only 700's own
  // key 751 holds it. An empty name with number 0 is invalid.
  struct Case {
    int32_t table;
    const char* name;
    int32_t number, status;
  } cases[] = {
      {700, "A", 0, 3},
      {700, "", 1, 3},
      {700, "B", 0, 0},
      {700, "", 2, 0},
      {700, "C", 0, 5},
      {700, "", 3, 5},
      {700, "D", 0, 0},
      {700, "E", 0, 1},
      {700, "", 9, 1},
      {701, "A", 0, 1},
      {700, "", 0, ERR_INVALID_PARAMETER_VALUE},
  };
  for (const Case& c : cases) {
    int32_t q[2] = {0, usr_};
    DDChkColumnUse(base_, q, c.table, c.name, static_cast<int32_t>(std::strlen(c.name)), c.number);
    EXPECT_EQ(q[0], c.status) << c.table << " " << c.name << " " << c.number;
  }
  const std::string long_name(129, 'A');
  int32_t q[2] = {0, usr_};
  // A 129-character column name is refused before any lookup.
  DDChkColumnUse(base_, q, 700, long_name.data(), 129, 0);
  EXPECT_EQ(q[0], ERR_INVALID_PARAMETER_VALUE);
  ASSERT_EQ(EndWork(1), 0);
}

// Tables and views by name, directly or through a synonym.
TEST_F(SelectsTest, ATableOrViewDirectlyOrThroughASynonym) {
  ASSERT_EQ(BegWork(), 0);
  int32_t pb[2] = {0, usr_};
  ASSERT_EQ(InsObject(929, 14, "S", "T"), 0);  // a sequence of the table's name, met first
  ASSERT_EQ(InsObject(930, 6, "S", "T"), 0);
  ASSERT_EQ(InsObject(931, 7, "S", "V"), 0);
  ASSERT_EQ(InsObject(932, 5, "S", "SYN"), 0);
  ASSERT_EQ(InsObject(933, 5, "S", "BAD"), 0);
  ASSERT_EQ(InsObject(934, 14, "S", "SEQ"), 0);
  ASSERT_EQ(InsObject(935, 5, "S", "SSEQ"), 0);
  // Synonym 932 links to view 931, 935 to sequence 934 and, below, 937 to table 930. BAD is a
  // synonym with no link.
  DDInsBaseLink(base_, pb, 932, 931);
  ASSERT_EQ(pb[0], 0);
  DDInsBaseLink(base_, pb, 935, 934);
  ASSERT_EQ(pb[0], 0);
  ASSERT_EQ(InsObject(937, 5, "S", "TSYN"), 0);
  DDInsBaseLink(base_, pb, 937, 930);
  ASSERT_EQ(pb[0], 0);
  // Kind comes back as 1 for a table named directly, 3 for a view, 4 for a synonym of a view and 2
  // for a synonym of a table. BAD gives -19007, and a sequence, directly or through SSEQ, is not
  // found (1).
  struct Case {
    const char *schema, *name;
    int32_t status, id, kind;
    const char *base_name, *synonym;
    int32_t synonym_id;
  } cases[] = {
      {"SYSTEM", "TABLES", 0, 16, 1, "TABLES", "", 0},
      {"S", "T", 0, 930, 1, "T", "", 0},
      {"S", "V", 0, 931, 3, "V", "", 0},
      {"S", "SYN", 0, 931, 4, "V", "SYN", 932},
      {"S", "TSYN", 0, 930, 2, "T", "TSYN", 937},
      {"S", "BAD", -19007, -1, -1, "", "", -1},
      {"S", "SEQ", 1, -1, -1, "", "", -1},
      {"S", "SSEQ", 1, -1, -1, "", "", -1},
      {"S2", "T", 1, -1, -1, "", "", -1},
  };
  for (const Case& c : cases) {
    DDViewCheck v{};
    // v{} zeroes the whole record, then the three integers are set to -1 so each failing case can
    // show they were left alone.
    v.id = v.kind = v.synonym_id = -1;
    int32_t q[2] = {0, usr_};
    DDChkView(base_, q, c.schema, static_cast<int32_t>(std::strlen(c.schema)), c.name,
              static_cast<int32_t>(std::strlen(c.name)), &v);
    EXPECT_EQ(q[0], c.status) << c.schema << "." << c.name;
    EXPECT_EQ(v.id, c.id) << c.name;
    EXPECT_EQ(v.kind, c.kind) << c.name;
    EXPECT_EQ(v.synonym_id, c.synonym_id) << c.name;
    // Names are compared only on success. The schema reported equals the one asked for, even
    // through a synonym, because every object here is in S.
    if (q[0] != 0) continue;
    EXPECT_EQ(std::string(v.name, v.name_length), c.base_name);
    EXPECT_EQ(std::string(v.schema, v.schema_length), c.schema);
    EXPECT_EQ(std::string(v.synonym, v.synonym_length), c.synonym);
  }
  const std::string long_name(129, 'N');
  // One record serves all four refused calls, and its id must still be -1 after the last.
  DDViewCheck v{};
  v.id = -1;
  for (auto [schema, name] : {std::pair<std::string, std::string>{"", "T"},
                              {"S", ""},
                              {long_name, "T"},
                              {"S", long_name}}) {
    int32_t q[2] = {0, usr_};
    DDChkView(base_, q, schema.data(), static_cast<int32_t>(schema.size()), name.data(),
              static_cast<int32_t>(name.size()), &v);
    EXPECT_EQ(q[0], ERR_INVALID_PARAMETER_VALUE);
  }
  EXPECT_EQ(v.id, -1);
  ASSERT_EQ(EndWork(1), 0);
}

// The integers of every system table as its definition gives them, and
// of an index and a constraint by their rows of 18.
TEST_F(SelectsTest, TheIntegersOfTablesAndKeys) {
  ASSERT_EQ(BegWork(), 0);
  auto ids = [&](int32_t kind, const std::string& schema, const std::string& name,
                 std::vector<int32_t>* v) {
    // Seven slots are filled with -9, so after a failed call any slot the call wrote would show.
    v->assign(7, -9);
    int32_t q[2] = {0, usr_};
    DDGetObjectIds(base_, q, kind, schema.data(), static_cast<int32_t>(schema.size()), name.data(),
                   static_cast<int32_t>(name.size()), v->data());
    return q[0];
  };
  std::vector<int32_t> v;
  for (int32_t k = 0; k < kCatalogTableCount; ++k) {
    const CatalogTable& t = kCatalogTables[k];
    ASSERT_EQ(ids(6, t.schema, t.name, &v), 0) << t.name;
    // For a system table the slots hold number, key length, record length, trailing start and
    // column count, then 1 and the catalog schema id.
    const std::vector<int32_t> want = {t.number,         t.key_length,   t.record_length,
                                       t.trailing_start, t.column_count, 1,
                                       CATALOG_SCHEMA_ID};
    EXPECT_EQ(v, want) << t.name;
  }
  int32_t pb[2] = {0, usr_};
  ASSERT_EQ(InsObject(751, 4, "S", "IX"), 0);
  ASSERT_EQ(InsObject(752, 16, "S", "PK"), 0);
  ASSERT_EQ(InsObject(753, 16, "S", "LOST"), 0);
  ASSERT_EQ(InsObject(754, 7, "S", "IX"), 0);
  DDInsConstraint(base_, pb, 751, 2, 700, 14, 1, 15, 9, 1);
  ASSERT_EQ(pb[0], 0);
  DDInsConstraint(base_, pb, 752, 1, 700, 21, 3, 22, 0, 0);
  ASSERT_EQ(pb[0], 0);
  EXPECT_EQ(ids(4, "S", "IX", &v), 0);
  // Traced from 751's constraint row: 14 lands in slot 1, 15 in slot 2, 1 in slot 3, table 700 in
  // slot 4 and 9 in slot 6.
  EXPECT_EQ(v, (std::vector<int32_t>{751, 14, 15, 1, 700, 1, 9}));
  EXPECT_EQ(ids(16, "S", "PK", &v), 0);
  EXPECT_EQ(v[0], 752);
  EXPECT_EQ(v[1], 21);
  EXPECT_EQ(v[3], 3);
  // LOST has an object row but no row of 18, so it gives -19007. S.IX exists only as kinds 4 and
  // 7, so kind 6 gives 1.
  EXPECT_EQ(ids(16, "S", "LOST", &v), -19007);
  EXPECT_EQ(ids(7, "S", "IX", &v), -19007) << "a view without its row of 16";
  EXPECT_EQ(ids(6, "S", "IX", &v), 1);
  EXPECT_EQ(ids(6, "S", "NONE", &v), 1);
  // Neither the not-found calls nor the refused ones below touch the slots.
  EXPECT_EQ(v, std::vector<int32_t>(7, -9));
  // Kinds 5 and 14 are refused here although objects of those kinds are selectable in other tests.
  for (int32_t kind : {0, 1, 5, 8, 14, 17, 23})
    EXPECT_EQ(ids(kind, "S", "IX", &v), ERR_NO_PRIVILEGE_KIND) << kind;
  EXPECT_EQ(ids(4, "", "IX", &v), ERR_INVALID_PARAMETER_VALUE);
  EXPECT_EQ(ids(4, "S", std::string(129, 'I'), &v), ERR_INVALID_PARAMETER_VALUE);
  EXPECT_EQ(v, std::vector<int32_t>(7, -9));
  // A key's integers changed, the row found by id, kind and table.
  auto upd = [&](int32_t id, int32_t kind, int32_t table) {
    int32_t q[2] = {0, usr_};
    // The new integers 20, 2, 21 and 5 show up in slots 1, 3, 2 and 6.
    DDUpdConstraint(base_, q, id, kind, table, 20, 2, 21, 5);
    return q[0];
  };
  EXPECT_EQ(upd(751, 2, 700), 0);
  EXPECT_EQ(ids(4, "S", "IX", &v), 0);
  EXPECT_EQ(v, (std::vector<int32_t>{751, 20, 21, 2, 700, 1, 5}));
  // The row must match id, kind and table together; a mismatch in any one gives 1. Kinds 8 and 0
  // are refused outright, and the following read shows none of these calls changed the row.
  EXPECT_EQ(upd(751, 5, 700), 1) << "another kind";
  EXPECT_EQ(upd(751, 2, 701), 1) << "another table";
  EXPECT_EQ(upd(759, 2, 700), 1);
  EXPECT_EQ(upd(751, 8, 700), ERR_NO_PRIVILEGE_KIND);
  EXPECT_EQ(upd(751, 0, 700), ERR_NO_PRIVILEGE_KIND);
  EXPECT_EQ(ids(4, "S", "IX", &v), 0);
  EXPECT_EQ(v, (std::vector<int32_t>{751, 20, 21, 2, 700, 1, 5}));
  ASSERT_EQ(EndWork(1), 0);
}

// Synonyms dropped by name, or every synonym of an object by its id; a
// shadow's link and objects of other kinds stay.
TEST_F(SelectsTest, SynonymsDroppedByNameOrByTheirObject) {
  ASSERT_EQ(BegWork(), 0);
  int32_t pb[2] = {0, usr_};
  ASSERT_EQ(InsObject(930, 6, "S", "T"), 0);
  ASSERT_EQ(InsObject(931, 6, "S", "U"), 0);
  ASSERT_EQ(InsObject(944, 14, "S", "S1"), 0);
  struct Link {
    int32_t id, kind;
    const char* name;
    int32_t base;
  } links[] = {{940, 5, "S1", 930}, {941, 5, "S2", 930}, {942, 5, "S3", 931}, {943, 9, "SH", 930}};
  for (const Link& l : links) {
    ASSERT_EQ(InsObject(l.id, l.kind, "S", l.name), 0);
    DDInsBaseLink(base_, pb, l.id, l.base);
    ASSERT_EQ(pb[0], 0);
  }
  // Which of the objects 940-944 have their object row (O) and link (L).
  auto there = [&]() {
    std::string s;
    std::vector<uint8_t> row;
    for (int32_t id = 940; id <= 944; ++id) {
      const CatalogValue key[] = {{OBJECTS_OBJECT_ID, 0, id, nullptr}};
      s += ReadRow(11, key, &row) == 0 ? "O" : "-";
      const CatalogValue link[] = {{OBJECT_LINKS_OBJECT_ID, 0, id, nullptr}};
      s += ReadRow(12, link, &row) == 0 ? "L" : "-";
      s += " ";
    }
    return s;
  };
  auto drop = [&](int32_t id, const std::string& schema, const std::string& name) {
    int32_t q[2] = {0, usr_};
    DDDelSynonyms(base_, q, id, schema.data(), static_cast<int32_t>(schema.size()), name.data(),
                  static_cast<int32_t>(name.size()));
    return q[0];
  };
  ASSERT_EQ(there(), "OL OL OL OL O- ");
  // With id 0 the drop goes by schema and name and removes both 940's object row and its link.
  EXPECT_EQ(drop(0, "S", "S1"), 0);
  EXPECT_EQ(there(), "-- OL OL OL O- ");
  // A second drop of S.S1 meets only sequence 944, and S.T is a table, so both give 1.
  EXPECT_EQ(drop(0, "S", "S1"), 1) << "the sequence of that name is no synonym";
  EXPECT_EQ(drop(0, "S", "T"), 1);
  // Dropping by id 930 removes synonym 941 but leaves shadow 943 and synonym 942 of table 931.
  EXPECT_EQ(drop(930, "", ""), 0);
  EXPECT_EQ(there(), "-- -- OL OL O- ");
  EXPECT_EQ(drop(930, "", ""), 1);
  // An empty schema or a 129-character name is refused, and the state string shows nothing was
  // dropped.
  EXPECT_EQ(drop(0, "", "S3"), ERR_INVALID_PARAMETER_VALUE);
  EXPECT_EQ(drop(0, "S", std::string(129, 'S')), ERR_INVALID_PARAMETER_VALUE);
  EXPECT_EQ(there(), "-- -- OL OL O- ");
  ASSERT_EQ(EndWork(1), 0);
}

// No BegWork is called, so the selection fails with -19075 and leaves id at -1.
TEST_F(SelectsTest, NoWorkNoSelection) {
  int32_t id = 0;
  EXPECT_EQ(Sel("SYSTEM", "TABLES", 6, &id), -19075);
  EXPECT_EQ(id, -1);
}

}  // namespace
