// The fixture of the semantic analysis tests (semantic_fixture.h).
#include "sql/front/tests/semantic_fixture.h"

#include <algorithm>
#include <cstring>

#include "sql/front/analysis/stored_trees.h"
#include "sql/front/analysis/view_definition.h"
#include "sql/front/analysis/view_merge.h"
#include "sql/front/parse/stmt_tree.h"
#include "sql/front/parse/tree_copy.h"
#ifdef HB_WITH_SQL_BACK
#include "du/record_operations.h"
#include "sql/back/opt_driver.h"
#include "sql/front/engine/statement_prescan.h"
#endif

// The compile driver's entry and its request and result words (its header
// names words the kernel's headers name too).
void qmcpsn(int32_t* result, const uint8_t* text, int32_t* start, int32_t text_length,
            const int32_t* host_variables, int32_t* request, const int32_t* name_pairs,
            const char* name_area, int32_t name_area_bytes);

namespace {

// Indices into the driver's result and request word arrays; Compile reads status and kind back
// from the result words and the version from the request words after the call.
constexpr int32_t kResultWordCount = 8, kResultStatus = 0, kResultKind = 4;
constexpr int32_t kRequestWordCount = 13, kRequestMode = 0, kRequestSession = 1;
constexpr int32_t kRequestFirstOption = 6, kRequestSecondOption = 7;
constexpr int32_t kRequestVersion = 2;

// File-level state shared with the callbacks, which get no fixture argument: g_pool is the pool
// AllocWords draws from, and g_out is the Compiled that Diag and the semantic phase write into,
// set only around the driver call in Compile.
int32_t* g_pool = nullptr;
Compiled* g_out = nullptr;
int32_t g_session = 0;

// The first two arguments are ignored; the text is copied by the given length, so it need not be
// NUL-terminated, and a null text gives an empty string. Conditions arriving while g_out is null
// are dropped.
void Diag(int32_t, int32_t, int32_t code, int32_t severity, const char* text, int32_t length) {
  if (g_out == nullptr) return;
  g_out->conditions.push_back(SemCondition{
      code, severity,
      text != nullptr ? std::string(text, static_cast<size_t>(length)) : std::string()});
}

// Sizes are in 32-bit words, so the byte count is four times the request: 10 words take 40 bytes
// from the fixture's pool.
void AllocWords(int32_t* index, int32_t words) {
  DSGetMem(g_pool, index, words * 4);
}

// Reads a counted string record whose word 0 holds its byte count and whose text starts 4 bytes
// into the record. A record index of zero or less gives "", and a negative count is clamped to
// zero.
std::string Counted(SqlCompileCtx* ctx, int32_t record) {
  if (record <= 0) return std::string();
  int32_t n = WsWord(ctx, record, 0);
  return std::string(qqwsadr(ctx, record) + 4, static_cast<size_t>(n < 0 ? 0 : n));
}

// The semantic phase, with a look at the tree before the driver lets it go.
void InspectedSemantics(SqlCompileCtx* ctx, int32_t root) {
  // Runs before qmdrive, so the hook sees the tree as parsed, not yet analysed.
  if (SemanticTest::before_analysis) SemanticTest::before_analysis(ctx, root);
  qmdrive(ctx, root);
  // There is no null check here; this relies on Compile having set g_out before calling the
  // driver.
  Compiled& out = *g_out;
  // Set only once qmdrive returns, so a compilation that never reaches or never leaves this phase
  // keeps analysed false.
  out.analysed = true;
  out.depth_after = ctx->trav.depth;
  out.lookups = ctx->catalog.lookups;
  out.printed = SqlPrintStatement(ctx, root);
  // Each table reference gives one binding string. Inserting names at the front reverses the
  // column list's order, and columns that are no longer column references are skipped.
  for (int32_t c = ctx->query.table_refs; c != 0; c = WsWord(ctx, c, CELL_NEXT)) {
    int32_t ref = WsWord(ctx, c, CELL_VALUE);
    std::string b = std::string(qqwsadr(ctx, WsWord(ctx, ref, TRF_EXPOSED))) + "@" +
                    std::to_string(WsWord(ctx, ref, TRF_LEVEL)) + ":";
    std::vector<std::string> names;
    for (int32_t k = WsWord(ctx, ref, TRF_COLUMNS); k != 0; k = WsWord(ctx, k, CELL_NEXT)) {
      int32_t column = WsWord(ctx, k, CELL_VALUE);
      // A view's column that became its defining expression names none.
      if (WsWord(ctx, column, EXN_KIND) != kExprColumnRef) continue;
      names.insert(names.begin(), SemColumnName(ctx, column));
    }
    // Commas go between names only, so a reference with no bound columns ends at the colon, as in
    // "R@1:".
    for (size_t i = 0; i < names.size(); ++i) b += (i == 0 ? "" : ",") + names[i];
    out.bindings.push_back(b);
  }
  // Words 0, 1 and 2 of a result column's type record print as "code(length,scale)". A type record
  // index of zero or less prints "none".
  for (int32_t c = ctx->query.result_columns; c != 0; c = WsWord(ctx, c, CELL_NEXT)) {
    int32_t type = WsWord(ctx, WsWord(ctx, c, CELL_VALUE), RSC_TYPE);
    out.result_types.push_back(type <= 0 ? std::string("none")
                                         : std::to_string(WsWord(ctx, type, 0)) + "(" +
                                               std::to_string(WsWord(ctx, type, 1)) + "," +
                                               std::to_string(WsWord(ctx, type, 2)) + ")");
  }
  // Runs after bindings and result types are recorded but before the early returns below, so it
  // sees every statement kind.
  if (SemanticTest::inspect) SemanticTest::inspect(ctx, root);
  int32_t top = WsWord(ctx, root, STN_ROOT_TOP);
  // Only a top node of kind 21 goes on. For any other kind, sort_positions stays empty, from_items
  // stays -1 and items stays empty.
  if (top <= 0 || WsWord(ctx, top, STN_KIND) != 21) return;
  for (int32_t c = WsWord(ctx, top, QST_ORDER_BY); c != 0; c = WsWord(ctx, c, CELL_NEXT)) {
    out.sort_positions.push_back(WsWord(ctx, WsWord(ctx, c, CELL_VALUE), SRT_POSITION));
  }
  int32_t query = WsWord(ctx, top, QST_QUERY);
  // Only a query node of kind 28 gives a FROM count and select items; otherwise from_items keeps
  // its default of -1.
  if (query <= 0 || WsWord(ctx, query, STN_KIND) != 28) return;
  out.from_items = qqllen(ctx, WsWord(ctx, query, QSP_FROM));
  for (int32_t c = WsWord(ctx, query, QSP_SELECT); c != 0; c = WsWord(ctx, c, CELL_NEXT)) {
    int32_t item = WsWord(ctx, c, CELL_VALUE);
    // A form-2 item prints the first operand of its value expression, and every other form prints
    // "*". A non-empty name appends " AS name", giving for example "T.B AS B".
    std::string text =
        WsWord(ctx, item, SLI_FORM) == 2
            ? SqlPrintExpression(ctx, WsWord(ctx, WsWord(ctx, item, SLI_VALUE), EXN_OPERAND1))
            : std::string("*");
    std::string name = Counted(ctx, WsWord(ctx, item, SLI_NAME));
    out.items.push_back(name.empty() ? text : text + " AS " + name);
  }
}

}  // namespace

// Tests assign these hooks, and TearDown resets both to null so no hook carries over into the next
// test.
std::function<void(SqlCompileCtx*, int32_t root)> SemanticTest::inspect;
std::function<void(SqlCompileCtx*, int32_t root)> SemanticTest::before_analysis;

// Every code is followed by a space, so {-12200, -12202} gives "-12200 -12202 " and an empty
// vector gives "".
std::string CodesText(const std::vector<int32_t>& codes) {
  std::string s;
  for (int32_t c : codes) s += std::to_string(c) + " ";
  return s;
}

// The base fixture must succeed first. Each service table replaced below is saved so TearDown can
// put it back.
void SemanticTest::SetUp() {
  LookupTest::SetUp();
  if (HasFatalFailure()) return;
  old_dict_ = SqlInstallDictionaryServices(nullptr);
  DDInstallCompilerServices(base_);
  // Publishing the pool in g_pool is what lets AllocWords, which has no fixture pointer, draw from
  // it.
  pool_ = SqlPoolCreate(int64_t{1} << 26, 1 << 20);
  g_pool = pool_;
  int32_t w = 1 << 20;
  DSPoolMem(pool_, &w, -1, 0);
  SqlKernelServices k;
  k.pool = pool_;
  k.add_diag = Diag;
  k.alloc_words = AllocWords;
  old_kernel_ = SqlInstallKernelServices(&k);
  // The saved phase services are kept for TearDown. The parse phase is installed before
  // SqlPhases() is read, so the copy below keeps it and only its semantic entry is replaced.
  old_phases_ = SqlInstallPhaseServices(nullptr);
  SqlInstallParsePhase();
  SqlPhaseServices phases = SqlPhases();
  phases.semantic = InspectedSemantics;
  SqlInstallPhaseServices(&phases);
  g_session = usr_;
  // Unqualified names follow the user's path: the schema ADAM alone.
  SetPathTo("ADAM");
}

// Hooks are cleared unconditionally. Services are restored and the pool destroyed only when SetUp
// got as far as creating the pool.
void SemanticTest::TearDown() {
#ifdef HB_WITH_SQL_BACK
  SqlInstallKernelSetting(nullptr);
#endif
  inspect = nullptr;
  before_analysis = nullptr;
  if (pool_ != nullptr) {
    SqlInstallKernelServices(&old_kernel_);
    SqlInstallPhaseServices(&old_phases_);
    SqlInstallDictionaryServices(&old_dict_);
    SqlPoolDestroy(pool_);
    pool_ = nullptr;
  }
  LookupTest::TearDown();
}

// One unit of work holds the table insert and the optional grant. pb carries the status in word 0
// and the session in word 1, and the status must come back as zero.
void SemanticTest::MakeTable(int32_t id, const std::string& name, std::vector<TestColumn> columns,
                             bool grant, const std::string& schema) {
  ASSERT_EQ(BegWork(), 0);
  std::vector<ColumnRow> rows;
  for (const TestColumn& c : columns) rows.push_back({c.name, c.type, c.length, c.scale});
  ASSERT_EQ(InsBaseTable(id, schema, name, rows), 0) << name;
  int32_t pb[2] = {0, usr_};
  if (grant) {
    DDInsTablePriv(base_, pb, id, 1, "ADAM", 4, "EVE", 3, false, false);
    ASSERT_EQ(pb[0], 0) << name;
  }
  ASSERT_EQ(EndWork(0), 0);
}

// Privileges 2, 3 and 4 are granted on the table, each in its own status block. Only 2 and 4 are
// also granted on each listed column.
void SemanticTest::GrantChanges(int32_t id, const std::vector<const char*>& columns) {
  ASSERT_EQ(BegWork(), 0);
  for (int32_t privilege : {2, 3, 4}) {
    int32_t pb[2] = {0, usr_};
    DDInsTablePriv(base_, pb, id, privilege, "ADAM", 4, "EVE", 3, false, false);
    ASSERT_EQ(pb[0], 0);
    if (privilege == 3) continue;
    for (const char* column : columns) {
      DDInsColumnPriv(base_, pb, id, privilege, column, static_cast<int32_t>(std::strlen(column)),
                      "ADAM", 4, "EVE", 3, false);
      ASSERT_EQ(pb[0], 0);
    }
  }
  ASSERT_EQ(EndWork(0), 0);
}

// When HB_WITH_SQL_BACK is defined, this returns after installing the real optimizer and the
// kernel setting, which TearDown clears under the same condition. Otherwise it falls through to
// the planless one.
void SemanticTest::InstallLayingOptimizer() {
#ifdef HB_WITH_SQL_BACK
  // The real optimizer serves where it is linked, over the kernel's own
  // row-length limit.
  SqlInstallOptimizer();
  SqlInstallKernelSetting(DSGetKernelSetting);
  return;
#endif
  InstallPlanlessOptimizer();
}

// qodrive does nothing, and qoarof zeroes its key and row outputs and returns 8000 on every call.
void SemanticTest::InstallPlanlessOptimizer() {
  SqlOptimizerServices fake;
  fake.qodrive = [](SqlCompileCtx*, int32_t) {};
  fake.qoarof = [](SqlCompileCtx*, int32_t, int32_t, int32_t* key, int32_t* row, int32_t*, int32_t,
                   int32_t) {
    *key = 0;
    *row = 0;
    return 8000;
  };
  SqlInstallOptimizerServices(&fake);
}

// The hook installed below captures these locals by reference, so the outer hook must be restored
// before returning. When no image was produced, updatable and check_option stay zero.
std::string SemanticTest::MakeView(int32_t id, const std::string& name, const std::string& query,
                                   std::vector<TestColumn> columns) {
  std::string image;
  int32_t updatable = 0;
  int32_t check_option = 0;
  auto outer_inspect = inspect;
  inspect = [&](SqlCompileCtx* ctx, int32_t root) {
    image = qmviewimage(ctx, root);
    if (image.empty()) return;
    updatable = WsWord(ctx, WsWord(ctx, root, STN_ROOT_TOP), VDF_UPDATABLE);
    check_option = WsWord(ctx, WsWord(ctx, root, STN_ROOT_TOP), VDF_CHECK_OPTION);
  };
  Compiled c = Compile("CREATE VIEW " + name + " AS " + query, 2);
  inspect = outer_inspect;
  EXPECT_TRUE(c.conditions.empty()) << name << ": " << CodesText(c.Codes());
  // A failed compilation returns the empty image without writing any catalog rows.
  if (image.empty()) return image;
  EXPECT_EQ(BegWork(), 0);
  std::vector<ColumnRow> rows;
  for (const TestColumn& c : columns) rows.push_back({c.name, c.type, c.length, c.scale});
  // The status of InsView seeds pb[0], so the grant runs only after a successful insert and a
  // failure reaches the EXPECT unchanged.
  int32_t status = InsView(id, "ADAM", name, query, updatable == 1, rows, image, check_option != 0);
  int32_t pb[2] = {status, usr_};
  if (pb[0] == 0) DDInsTablePriv(base_, pb, id, 1, "ADAM", 4, "EVE", 3, false, false);
  EXPECT_EQ(pb[0], 0) << name;
  EXPECT_EQ(EndWork(0), 0);
  return image;
}

void SemanticTest::MakeFixtureTables() {
  MakeTable(5001, "T", {{"A", 3, 10, 0}, {"B", 3, 10, 0}, {"C", 1, 10, 0}});
  MakeTable(5002, "S", {{"A", 3, 10, 0}, {"D", 3, 10, 0}});
  MakeTable(5003, "R", {{"E", 3, 10, 0}, {"F", 2, 10, 2}, {"G", 32, 1000, 0}});
  MakeTable(5004, "P", {{"X", 3, 10, 0}, {"Y", 3, 10, 0}}, false);
  MakeTable(5100, "Q", {{"H", 34, 5, 0}, {"I", 5, 30, 0}});
}

Compiled SemanticTest::Compile(const std::string& sql, int32_t mode,
                               std::pair<int32_t, int32_t> options) {
  Compiled out;
  g_out = &out;
  std::vector<uint8_t> text;
  // Each character is widened to three bytes, two zeros then the character, so "AB" becomes
  // 0,0,'A',0,0,'B'. The length passed to the driver is still the character count.
  for (unsigned char c : sql) text.insert(text.end(), {0, 0, c});
  // Filling with 99 makes any result word the driver leaves unwritten visible.
  std::vector<int32_t> result(kResultWordCount, 99);
  int32_t request[kRequestWordCount] = {};
  request[kRequestMode] = mode;
  request[kRequestSession] = usr_;
  request[kRequestFirstOption] = options.first;
  request[kRequestSecondOption] = options.second;
  int32_t start = 0;
  static const int32_t kNoHosts[3] = {0, 0, 0};
  EXPECT_EQ(BegWork(), 0);
  std::string area;
  int32_t pairs[8] = {};
  // Up to four names are packed into one area, with pairs holding an offset and a length for each.
  // {"ADAM","T","OLDROWS","NEWROWS"} gives pairs 0,4,4,1,5,7,12,7 and an area of 19 bytes.
  for (size_t i = 0; i < caller_names_.size() && i < 4; ++i) {
    pairs[2 * i] = static_cast<int32_t>(area.size());
    pairs[2 * i + 1] = static_cast<int32_t>(caller_names_[i].size());
    area += caller_names_[i];
  }
  // The pairs and the area are passed only when exactly four names are set; otherwise both
  // pointers are null.
  bool named = caller_names_.size() == 4;
  qmcpsn(result.data(), text.data(), &start, static_cast<int32_t>(sql.size()), kNoHosts, request,
         named ? pairs : nullptr, named ? area.data() : nullptr, static_cast<int32_t>(area.size()));
  EXPECT_EQ(EndWork(1), 0);
  // Clearing g_out makes Diag drop any condition reported after this compilation.
  g_out = nullptr;
  out.status = result[kResultStatus];
  out.kind = result[kResultKind];
  // Request word 2 is read back after the call, so it holds whatever the driver left there.
  out.version = request[kRequestVersion];
  return out;
}

// The state is static because Info and Read are plain function entries. One override can live at a
// time, since a second would overwrite under_, id_ and image_. Every service except source_info
// and source_read stays as installed.
StoredTreeOverride::StoredTreeOverride(int32_t id, const std::string* image) {
  id_ = id;
  image_ = image;
  under_ = SqlInstallDictionaryServices(nullptr);
  SqlDictionaryServices mine = under_;
  mine.source_info = Info;
  mine.source_read = Read;
  SqlInstallDictionaryServices(&mine);
}

StoredTreeOverride::~StoredTreeOverride() {
  SqlInstallDictionaryServices(&under_);
}

// Any other id goes to the services captured at construction. For id_, the total is the image's
// size.
int32_t StoredTreeOverride::Info(int32_t session, int32_t id, int32_t item, int32_t* total) {
  if (id != id_) return under_.source_info(session, id, item, total);
  *total = static_cast<int32_t>(image_->size());
  return 0;
}

int32_t StoredTreeOverride::Read(int32_t session, int32_t id, int32_t item, uint8_t* buffer,
                                 int32_t capacity, int32_t* length) {
  if (id != id_) return under_.source_read(session, id, item, buffer, capacity, length);
  // At most capacity bytes are copied and success is still returned, so a 100-byte image read into
  // 64 bytes gives length 64.
  int32_t n = std::min(capacity, static_cast<int32_t>(image_->size()));
  std::memcpy(buffer, image_->data(), static_cast<size_t>(n));
  *length = n;
  return 0;
}
