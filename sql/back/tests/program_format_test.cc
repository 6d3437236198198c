// The program format as the builder lays it down: the descriptor of a
// program without lists, table descriptors with their null rows and index
// descriptors, the table, dynamic, input and call status lists.
#include <memory>

#include "sql/back/opt_rewrites.h"
#include "sql/back/tests/builder_fixture.h"

namespace {

int32_t StorageWord(const std::vector<int32_t>& program, int32_t index) {
  return program[program[interp::kDescStorageOffset] + index];
}
const uint8_t* StorageBytes(const std::vector<int32_t>& program) {
  return reinterpret_cast<const uint8_t*>(program.data() + program[interp::kDescStorageOffset]);
}

TEST_F(BuilderTest, AProgramWithoutListsHasNoListWords) {
  ctx()->statement_kind = 1;
  Begin(12, false);
  qbtablists(ctx(), 0, 0);
  qbdynlist(ctx(), 0);
  qbinplist(ctx(), 0);
  qbcsdlist(ctx(), 0);
  qbprolog(ctx());
  qbemit2(ctx(), kOpEND, 1);
  std::vector<int32_t> p = Finish();
  EXPECT_EQ(p[interp::kDescSectionId], 1);
  EXPECT_EQ(p[interp::kDescType], 1);
  EXPECT_EQ(p[interp::kDescProgramStart], interp::kDescriptorWords);
  for (int32_t k = interp::kDescPermStart; k <= interp::kDescOutputSize; ++k)
    EXPECT_EQ(p[k], 0) << k;
  EXPECT_EQ(p[interp::kDescReadSetIdOffset], 0);
  for (int32_t k = interp::kDescCompoundStack; k <= interp::kDescCurrentUser; ++k) {
    EXPECT_EQ(p[k], -1) << k;
  }
  EXPECT_EQ(p[interp::kDescConstantSize], 60 / 4);
  EXPECT_EQ(p[interp::kDescStorageSize], 60 / 4);
  EXPECT_EQ(p[interp::kDescStorageOffset], interp::kDescriptorWords + 3);
  EXPECT_EQ(static_cast<int32_t>(p.size()), interp::kDescriptorWords + 3 + 15);
  EXPECT_EQ(Code(p), "BEG\nEND 1\n");
}

TEST_F(BuilderTest, TableDescriptorsCarryNullRows) {
  int32_t t = TableRef(7, 1001, -1, 20);
  int32_t u = TableRef(8, 1002, 2002, -1);  // with an index of 12-byte rows
  WsWord(ctx(), u, TRF_INDEX_LENGTH) = 12;
  WsWord(ctx(), u, TRF_INDEX_ACCESS) = 9;
  WsWord(ctx(), u, TRF_INDEX_POSITIONING) = 1;
  int32_t hidden = TableRef(10, 1003, -1, 8);
  WsWord(ctx(), hidden, TRF_NOT_LISTED) = 1;
  int32_t unread = TableRef(-1, 1004, 2004, 8);
  int32_t temp = TableRef(11, -2, -1, 4);
  int32_t refs = List({t, u, hidden, unread});
  int32_t temps = List({temp});
  Begin(0, false);
  qbtablists(ctx(), refs, temps);
  qbprolog(ctx());
  qbemit2(ctx(), kOpEND, 1);
  int32_t td = qbgttd(ctx(), t), ud = qbgttd(ctx(), u), ui = qbidtd(ctx(), u, 2002);
  (void)ui;
  std::vector<int32_t> p = Finish();
  // Permanent list: t, u and u's index; then -1. Temporary: the temp.
  int32_t perm = p[interp::kDescPermStart];
  ASSERT_EQ(p[interp::kDescPermSize], 3);
  EXPECT_EQ(p[perm], td - 1);
  EXPECT_EQ(p[perm + 1], ud - 1);
  EXPECT_EQ(p[perm + 3], -1);
  int32_t index = p[perm + 2];
  EXPECT_EQ(p[interp::kDescTempSize], 1);
  EXPECT_EQ(p[p[interp::kDescTempStart] + 1], -1);
  EXPECT_EQ(p[interp::kDescProgramStart], p[interp::kDescTempStart] + 2);
  // t: key, access, kind, row length; its 20 row bytes null, nothing after.
  EXPECT_EQ(StorageWord(p, td - 1 + TDS_KEY), 1001);
  EXPECT_EQ(StorageWord(p, td - 1 + TDS_ACCESS), 4);
  EXPECT_EQ(StorageWord(p, td - 1 + TDS_LID), 7);
  EXPECT_EQ(StorageWord(p, td - 1 + TDS_LAYOUT), 33);
  EXPECT_EQ(StorageWord(p, td - 1 + TDS_KIND), kDescListedTable);
  EXPECT_EQ(StorageWord(p, td - 1 + TDS_ROW_LENGTH), 20);
  EXPECT_EQ(StorageWord(p, td - 1 + TDS_PLAIN), 3);
  const uint8_t* s = StorageBytes(p);
  int32_t row = (td - 1) * 4 + kTableDescriptorBytes;
  for (int32_t i = 0; i < 20; ++i) ASSERT_EQ(s[row + i], 255) << i;
  EXPECT_EQ(s[row + 20], 0);
  // u: 16000 null bytes for a row of unknown length; positioned by its
  // index, whose descriptor names the table's key.
  EXPECT_EQ(StorageWord(p, ud - 1 + TDS_INDEX_KEY), 2002);
  EXPECT_EQ(StorageWord(p, ud - 1 + TDS_ROW_LENGTH), -1);
  EXPECT_EQ(StorageWord(p, ud - 1 + TDS_PLAIN), 0);
  row = (ud - 1) * 4 + kTableDescriptorBytes;
  for (int32_t i = 0; i < kDefaultRowBytes; ++i) ASSERT_EQ(s[row + i], 255) << i;
  EXPECT_EQ(StorageWord(p, index + TDS_KEY), 2002);
  EXPECT_EQ(StorageWord(p, index + TDS_INDEX_KEY), 1002);
  EXPECT_EQ(StorageWord(p, index + TDS_KIND), kDescListedIndex);
  EXPECT_EQ(StorageWord(p, index + TDS_LID), 9);
  EXPECT_EQ(StorageWord(p, index + TDS_ROW_LENGTH), 12);
  // The unlisted reference has a descriptor of kind 13; the unread one
  // none, and its keys are -1.
  int32_t hd = 0;
  EXPECT_EQ(WsWord(ctx(), unread, TRF_IDENT), -1);
  EXPECT_EQ(WsWord(ctx(), unread, TRF_PATH), -1);
  EXPECT_EQ(WsWord(ctx(), unread, TRF_ACCESS), 4);
  hd = qbgttd(ctx(), hidden);
  EXPECT_EQ(StorageWord(p, hd - 1 + TDS_KIND), kDescOtherTable);
  EXPECT_EQ(StorageWord(p, qbgttd(ctx(), temp) - 1 + TDS_KIND), kDescOtherTable);
  ExpectExit([&] { qbgttd(ctx(), unread); }, ERR_BUILDER_NOT_REGISTERED, "QBE: qbgttd");
}

TEST_F(BuilderTest, IndexDescriptorsAreFoundBehindTheirTable) {
  int32_t u = TableRef(8, 1002, 2002, 10);
  int32_t v = TableRef(8, 1005, -1, 10);
  int32_t refs = List({u, v});
  Begin(0, false);
  qbtablists(ctx(), refs, 0);
  int32_t ud = qbgttd(ctx(), u);
  EXPECT_GT(qbidtd(ctx(), u, 2002), ud);
  ExpectExit([&] { qbidtd(ctx(), v, 2002); }, ERR_BUILDER_NOT_REGISTERED, "QBE: qbidtd");
  ExpectExit([&] { qbidtd(ctx(), u, 1005); }, ERR_BUILDER_NOT_REGISTERED, "QBE: qbidtd");
}

TEST_F(BuilderTest, TheTwoHundredFiftySeventhDescriptorIsACapacityError) {
  std::vector<int32_t> refs;
  for (int32_t i = 0; i < 257; ++i) refs.push_back(TableRef(1, 100 + i, -1, 4));
  int32_t list = List(refs);
  Begin(0, false);
  ExpectExit([&] { qbtablists(ctx(), list, 0); }, ERR_BUILDER_DESCRIPTORS_FULL);
  EXPECT_EQ(Qbe(ctx())->registry_count, 256);
  EXPECT_EQ(FakeKernel::conditions.back().severity, 4);
}

TEST_F(BuilderTest, InputAndDynamicLists) {
  auto host = [&](int32_t number, int32_t code, int32_t length) {
    int32_t node = Record(kExprNodeWords);
    int32_t type = Record(4);
    WsWord(ctx(), type, TD_CODE) = code;
    WsWord(ctx(), type, TD_LENGTH) = length;
    WsWord(ctx(), node, EXN_KIND) = kExprHostParameter;
    WsWord(ctx(), node, EXN_TYPE) = type;
    WsWord(ctx(), node, EXN_HOST_NUMBER) = number;
    return node;
  };
  int32_t a = host(1, 1, 10), b = host(2, 8, 20), again = host(2, 8, 20), c = host(3, 4, 5);
  int32_t hosts = List({a, b, again, c});
  int32_t d1 = Record(kExprNodeWords), d2 = Record(kExprNodeWords);
  int32_t dynamic = List({d1, d2});
  ctx()->statement_kind = 58;
  Begin(0, false);
  Qbe(ctx())->imported_list[1] = dynamic;  // any non-empty list
  qbinplist(ctx(), hosts);
  qbdynlist(ctx(), dynamic);
  Qbe(ctx())->imported_list[1] = 0;
  qbprolog(ctx());
  std::vector<int32_t> p = Finish();
  // A 7-byte counter, the second imported area, then the three variables:
  // INT(10) 7 bytes, VARCHAR(20) 21 and a 3-byte length field, CHAR(5) 6.
  int32_t in = p[interp::kDescInputStart];
  ASSERT_EQ(p[interp::kDescInputSize], 5);
  const int32_t bytes[] = {7, 116, 7, 24, 6};
  int32_t offset = 48;
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(p[in + 2 * i], offset) << i;
    EXPECT_EQ(p[in + 2 * i + 1], bytes[i]) << i;
    offset += bytes[i];
  }
  EXPECT_EQ(p[in + 10], -1);
  EXPECT_EQ(Qbe(ctx())->imported_area[1], 55);
  EXPECT_EQ(Qbe(ctx())->imported_area[0], -1);
  int32_t dyn = p[interp::kDescDynamicStart];
  ASSERT_EQ(p[interp::kDescDynamicSize], 2);
  EXPECT_EQ(p[dyn + 2], -1);
  EXPECT_EQ(p[dyn] * 4, (offset + 3) / 4 * 4);
  EXPECT_EQ(p[dyn + 1], p[dyn] + 1);
  EXPECT_EQ(WsWord(ctx(), d1, EXN_DYNAMIC_A), p[dyn] + 1);
  EXPECT_EQ(WsWord(ctx(), d2, EXN_DYNAMIC_B), p[dyn + 1] + 1);
}

TEST_F(BuilderTest, CallStatusDescriptorsAndTheirChains) {
  int32_t t = TableRef(7, 1001, -1, 20);
  int32_t trigger = Record(kCallStatusElementWords);
  WsWord(ctx(), trigger, CSE_KIND) = 2;
  WsWord(ctx(), trigger, CSE_SYSID) = 4711;
  WsWord(ctx(), trigger, CSE_TABLE1) = t;
  WsWord(ctx(), trigger, CSE_TABLE2) = t;
  WsWord(ctx(), trigger, CSE_ROWS) = 2;  // the second passes its row
  int32_t call = Record(kCallStatusElementWords);
  WsWord(ctx(), call, CSE_ATOMIC) = 1;
  WsWord(ctx(), call, CSE_PARAMETERS) = 2;
  int32_t elements = List({trigger, call});
  int32_t refs = List({t});
  ctx()->statement_kind = 6;
  Begin(0, false);
  Qbe(ctx())->call_status_list = elements;
  qbtablists(ctx(), refs, 0);
  qbcsdlist(ctx(), elements);
  qbprolog(ctx());
  int32_t td = qbgttd(ctx(), t);
  std::vector<int32_t> p = Finish();
  int32_t first = p[interp::kDescCallStatus];
  ASSERT_GT(first, 0);
  const int32_t* r = &p[first];
  EXPECT_EQ(r[interp::kCsdType], interp::kCsdTrigger);
  EXPECT_EQ(r[interp::kCsdSysId], 4711);
  EXPECT_EQ(r[interp::kCsdWhereCurrent], -1);
  EXPECT_EQ(r[interp::kCsdOutput], -1);
  const int32_t* second = r + interp::kCsdWords;
  EXPECT_EQ(second[interp::kCsdType], interp::kCsdAtomic);
  EXPECT_EQ(second[interp::kCsdWords], -1);
  // The trigger's chain: t's descriptor, then t's row area, which lies a
  // row further since the update keeps its old row beside the new.
  const int32_t* node = &p[r[interp::kCsdInput]];
  EXPECT_EQ(node[1], (td - 1) * 4);
  EXPECT_EQ(node[2], 116);
  node = &p[node[0]];
  EXPECT_EQ(node[1], (td - 1) * 4 + 116 + 20);
  EXPECT_EQ(node[2], 20);
  EXPECT_EQ(node[0], -1);
  // The call's: one output node and a node per parameter.
  node = &p[second[interp::kCsdOutput]];
  EXPECT_EQ(node[0], -1);
  node = &p[second[interp::kCsdInput]];
  ASSERT_NE(node[0], -1);
  EXPECT_EQ(p[node[0]], -1);
  // The old row doubles t's row area: 40 bytes, the first 20 null.
  const uint8_t* s = StorageBytes(p);
  EXPECT_EQ(s[(td - 1) * 4 + 116 + 19], 255);
  EXPECT_EQ(s[(td - 1) * 4 + 116 + 20], 0);
}

// The optimizer's temporary table and a stored table whose flags ask for
// locking: the words the optimizer writes are the ones the descriptor is
// laid out from (one set of table-reference words for both).
TEST_F(BuilderTest, ATemporaryTableOfTheOptimizerIsDescribedFromItsWords) {
  if (qqwscur(ctx()) == 0) qqwsnewblk(ctx());
  auto wa = std::make_unique<OptWorkArea>();
  wa->temporary_tables = 0;
  int32_t temp = OptTemporaryTable(ctx(), *wa, 24, 3, 7, 0);
  int32_t locked = TableRef(7, 1001, -1, 20);
  WsWord(ctx(), locked, TRF_PLAIN_FLAGS + 2) = 1;
  int32_t plain = TableRef(7, 1002, -1, 20);
  int32_t refs = List({locked, plain});
  Begin(0, false);
  qbtablists(ctx(), refs, wa->temporary_tables);
  qbprolog(ctx());
  EXPECT_EQ(qbworkarea(ctx(), temp, 0), 0);
  qbemit2(ctx(), kOpEND, 1);
  const int32_t td = qbgttd(ctx(), temp), ld = qbgttd(ctx(), locked), pd = qbgttd(ctx(), plain);
  std::vector<int32_t> p = Finish();
  EXPECT_EQ(StorageWord(p, td - 1 + TDS_KEY), -1);
  EXPECT_EQ(StorageWord(p, td - 1 + TDS_KIND), kDescOtherTable);
  EXPECT_EQ(StorageWord(p, td - 1 + TDS_ROW_LENGTH), 24);
  EXPECT_EQ(StorageWord(p, td - 1 + TDS_PLAIN), 0);
  EXPECT_EQ(StorageWord(p, td - 1 + TDS_INDEX_KEY), 0);
  const uint8_t* s = StorageBytes(p);
  for (int32_t i = 0; i < 24; ++i) ASSERT_EQ(s[(td - 1) * 4 + kTableDescriptorBytes + i], 255);
  EXPECT_EQ(StorageWord(p, ld - 1 + TDS_PLAIN), 0);
  EXPECT_EQ(StorageWord(p, pd - 1 + TDS_PLAIN), 3);
}

}  // namespace
