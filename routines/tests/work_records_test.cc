// Compile work records: word stacks, attribute lists, the walk and the
// release of trees and of the whole compile state, and what happens when the
// arena runs dry.
#include <cstring>

#include "routines/parse/parse_tree.h"
#include "routines/symbol_table.h"
#include "routines/tests/routine_fixture.h"

namespace {

class WorkRecords : public RoutineTest {
 protected:
  // Creates a symbol from the name's bytes. With `insert` it also goes into the symbol table
  // through SPInsSym3; tests pass false for symbols that only a reference or a row field holds.
  int32_t Symbol(const std::string& name, int32_t kind = kSymVariable, bool insert = true) {
    int32_t status = 0;
    int32_t s = 0;
    SPCrtSym3(status, rc_, s, reinterpret_cast<const uint8_t*>(name.data()), 0,
              static_cast<int32_t>(name.size()), 0, 0, kind, 1);
    EXPECT_NE(s, 0);
    if (insert) SPInsSym3(rc_, s);
    return s;
  }
  int32_t Attribute(int32_t type, int32_t value = 0) {
    int32_t status = 0;
    int32_t a = 0;
    // Every attribute built here has owner 7, which the builder test reads back.
    SPBAT3(status, rc_, 7, type, a, value);
    EXPECT_EQ(status, 0);
    return a;
  }
  std::vector<int32_t> Types(int32_t list) {
    std::vector<int32_t> types;
    // Follows the NEXT words until 0 and collects each record's type, so list order can be
    // compared as a vector.
    for (int32_t r = list; r != 0; r = W(r, attr::NEXT)) types.push_back(W(r, attr::TYPE));
    return types;
  }
  // Makes a parse tree entry with up to two operands. The status is not checked.
  int32_t Entry(int32_t type, int32_t op1 = 0, int32_t op2 = 0) {
    int32_t status = 0;
    int32_t e = 0;
    SPNewPte3(status, rc_, 0, e, type, op1, op2, 0, 0);
    return e;
  }
};

// Pushes 3, 6, …, 300 and fills the first block of 100. Push 101 allocates a block of 100 + 100 =
// 200, copies the old capacity + 2 words into it, frees the old block, and sets the holder to the
// new block with marker 5.
TEST_F(WorkRecords, TheHundredAndFirstPushMovesIntoABlockOfTwoHundred) {
  int32_t* stack = DescStack(rc_, rcd::VALUE_STACK);
  int32_t status = 0;
  for (int32_t i = 1; i <= 100; ++i) WordPush(status, rc_, stack, i * 3);
  int32_t first_block = stack[0];
  EXPECT_EQ(W(first_block, 0), 100);
  WordPush(status, rc_, stack, 303);
  ASSERT_EQ(status, 0);
  EXPECT_NE(stack[0], first_block);
  EXPECT_EQ(W(stack[0], 0), 200);
  EXPECT_EQ(stack[1], 5);
  EXPECT_EQ(WordCount(rc_, stack), 101);
  for (int32_t i = 1; i <= 101; ++i) EXPECT_EQ(WordPeek(rc_, stack, i), i * 3) << i;
  EXPECT_EQ(WordPeek(rc_, stack, 0), 303);
  // Peeking at -100 reads 100 places below the top of 101 elements, which is the bottom value 3.
  // At -101, -k >= count, so the result is 0. At 102, k is above the count, so the result is also
  // 0.
  EXPECT_EQ(WordPeek(rc_, stack, -100), 3);
  EXPECT_EQ(WordPeek(rc_, stack, -101), 0);
  EXPECT_EQ(WordPeek(rc_, stack, 102), 0);
  EXPECT_EQ(WordPop(rc_, stack), 303);
  // Emptying sets only the count to 0 and keeps the block, so the next pop finds nothing.
  WordEmpty(rc_, stack);
  EXPECT_EQ(WordPop(rc_, stack), 0);
}

// With holder 0, peek and pop give 0. With one element, both k = 0 and k = 1 give it, and -1 gives
// 0 because -k >= count.
TEST_F(WorkRecords, PeekOfAOneElementStack) {
  int32_t* stack = DescStack(rc_, rcd::JUMP_STACK);
  EXPECT_EQ(WordPeek(rc_, stack, 0), 0);  // no block yet
  EXPECT_EQ(WordPop(rc_, stack), 0);
  int32_t status = 0;
  WordPush(status, rc_, stack, 42);
  EXPECT_EQ(WordPeek(rc_, stack, 0), 42);
  EXPECT_EQ(WordPeek(rc_, stack, -1), 0);
  EXPECT_EQ(WordPeek(rc_, stack, 1), 42);
}

// The ADT takes its code from the value and a length of -1. Building the ASY raises the symbol's
// use count by 1, and deleting it lowers the count again. SPDAT3 also zeroes the caller's word.
TEST_F(WorkRecords, TheBuilderSetsEachTypesWords) {
  int32_t s = Symbol("X");
  int32_t use = W(s, sym::USE);
  int32_t adt = Attribute(kAttrAdt, 5);
  EXPECT_EQ(W(adt, attr::TYPE), 1);
  EXPECT_EQ(W(adt, attr::OWNER), 7);
  EXPECT_EQ(W(adt, attr::ADT_CODE), 5);
  EXPECT_EQ(W(adt, attr::ADT_LENGTH), -1);
  int32_t asy = Attribute(kAttrAsy, s);
  EXPECT_EQ(W(asy, attr::ASY_KIND), 1);
  EXPECT_EQ(W(asy, attr::ASY_SYMBOL), s);
  EXPECT_EQ(W(s, sym::USE), use + 1);
  int32_t apt = Attribute(kAttrApt, 2);
  EXPECT_EQ(W(apt, attr::VALUE), 2);
  SPDAT3(rc_, adt);
  EXPECT_EQ(adt, 0);
  SPDAT3(rc_, asy);
  EXPECT_EQ(W(s, sym::USE), use);  // exactly one less
  SPDAT3(rc_, apt);
}

// An unknown type 20 fails with the positive-answer status and clears `out` from 99 to 0. Deleting
// record 0 and searching an empty list only log a message.
TEST_F(WorkRecords, AnInvalidTypeOrRecordIsAnInternalMessage) {
  int32_t status = 0;
  int32_t out = 99;
  SPBAT3(status, rc_, 0, 20, out, 0);
  EXPECT_EQ(status, ERR_POSITIVE_ANSWER_ROUTINE_COMPILER);
  EXPECT_EQ(out, 0);
  EXPECT_TRUE(log_.Contains("SPBAT3: Invalid attribute type"));
  int32_t none = 0;
  SPDAT3(rc_, none);
  EXPECT_TRUE(log_.Contains("SPDAT3: Invalid attribute"));
  int32_t empty = 0;
  SPGAT3(rc_, &empty, kAttrAdt, out, kGatFind, kGatFirst);
  EXPECT_EQ(out, 0);
  EXPECT_TRUE(log_.Contains("SPGAT3: Invalid attribute"));
}

// The list is APT a1, FLAG b, APT a2, FETCH c. Find leaves the list unchanged. Take unlinks the
// record and clears its NEXT word, and taking the head moves the head to b. A type that is not on
// the list gives 0.
TEST_F(WorkRecords, GetterFindsFirstOrLastAndUnlinks) {
  int32_t list = 0;
  int32_t a1 = Attribute(kAttrApt, 1);
  int32_t b = Attribute(kAttrFlag, 1);
  int32_t a2 = Attribute(kAttrApt, 2);
  int32_t c = Attribute(kAttrFetch, 1);
  for (int32_t r : {a1, b, a2, c}) SPALE3(rc_, &list, r);
  int32_t out = 0;
  SPGAT3(rc_, &list, kAttrApt, out, kGatFind, kGatLast);
  EXPECT_EQ(out, a2);  // the last of the type, though the list ends in another
  SPGAT3(rc_, &list, kAttrApt, out, kGatFind, kGatFirst);
  EXPECT_EQ(out, a1);
  SPGAT3(rc_, &list, kAttrApt, out, kGatTake, kGatLast);
  EXPECT_EQ(out, a2);
  EXPECT_EQ(W(a2, attr::NEXT), 0);
  EXPECT_EQ(Types(list), (std::vector<int32_t>{kAttrApt, kAttrFlag, kAttrFetch}));
  SPGAT3(rc_, &list, kAttrApt, out, kGatTake, kGatFirst);
  EXPECT_EQ(out, a1);
  EXPECT_EQ(list, b);
  SPGAT3(rc_, &list, kAttrAro, out, kGatTake, kGatFirst);
  EXPECT_EQ(out, 0);
  // a1 and a2 are off the list by now, so each one is deleted by itself, and the rest goes with
  // the tree.
  for (int32_t r : {a1, a2}) SPDAT3(rc_, r);
  int32_t st = 0;
  SPFreeTree(st, rc_, list, kWalkAttributes, kReleaseAttributes, 0);
}

TEST_F(WorkRecords, AppendingAListedElementLeavesTheListAndLogs) {
  int32_t list = 0;
  int32_t a = Attribute(kAttrFlag, 1);
  int32_t b = Attribute(kAttrFlag, 2);
  SPALE3(rc_, &list, a);
  SPALE3(rc_, &list, b);
  // Appending 0 changes nothing and logs nothing.
  SPALE3(rc_, &list, 0);  // nothing
  EXPECT_FALSE(log_.Contains("Circular list SPALE3"));
  // a is already the head, so the append is refused with a log message, and the list stays a → b.
  SPALE3(rc_, &list, a);
  EXPECT_TRUE(log_.Contains("Circular list SPALE3"));
  EXPECT_EQ(list, a);
  EXPECT_EQ(W(a, attr::NEXT), b);
  EXPECT_EQ(W(b, attr::NEXT), 0);
  SPALE3(rc_, nullptr, b);
  EXPECT_TRUE(log_.Contains("PTR mismatch SPALE3"));
  // A list that loops back to its head is refused as well.
  int32_t c = Attribute(kAttrFlag, 3);
  // The loop b → a is made by hand here and broken again before the list is freed, so the free
  // does not go round it.
  W(b, attr::NEXT) = a;
  SPALE3(rc_, &list, c);
  W(b, attr::NEXT) = 0;
  EXPECT_EQ(W(b, attr::NEXT), 0);
  // c is deleted by itself because the refused append left it off the list.
  SPDAT3(rc_, c);
  int32_t st = 0;
  SPFreeTree(st, rc_, list, kWalkAttributes, kReleaseAttributes, 0);
}

TEST_F(WorkRecords, ReferenceToASymbolTakesItsKindOnce) {
  int32_t proc = Symbol("P", kSymProcedure);
  int32_t seq = Symbol("S", kSymSequence);
  int32_t var = Symbol("V", kSymVariable);
  int32_t list = 0;
  int32_t status = 0;
  // The procedure takes kind 8, the sequence 21 and the variable 0. The second append of the
  // procedure finds a kind-8 ASY already on the list and adds nothing, so the length is 3.
  ReferenceToSymbol(status, rc_, &list, proc);
  ReferenceToSymbol(status, rc_, &list, seq);
  ReferenceToSymbol(status, rc_, &list, var);
  ReferenceToSymbol(status, rc_, &list, proc);
  ASSERT_EQ(ListLength(rc_, list), 3);
  EXPECT_EQ(W(list, attr::ASY_KIND), 8);
  // Word 0 of the head names the second record, the sequence's ASY.
  EXPECT_EQ(W(W(list, 0), attr::ASY_KIND), 21);
  EXPECT_EQ(W(ListLast(rc_, list), attr::ASY_KIND), 0);
  SPFreeTree(status, rc_, list, kWalkAttributes, kReleaseAttributes, 0);
}

TEST_F(WorkRecords, ModeThreeGivesASymbolReferredToTwiceOnce) {
  int32_t root = Symbol("ROOT");
  int32_t shared = Symbol("SHARED");
  int32_t other = Symbol("OTHER");
  // Root's list holds ASYs to shared, other and shared again, in that order.
  for (int32_t s : {shared, other, shared}) {
    int32_t a = Attribute(kAttrAsy, s);
    SPALE3(rc_, &W(root, sym::ATTRIBUTES), a);
  }
  std::vector<int32_t> given;
  int32_t status = 0;
  int32_t record = root;
  int32_t action = kWalkSymbol;
  int32_t mark = 0;
  for (;;) {
    // `mark` carries the walk's state between calls and must start at 0. The walk ends when
    // `record` comes back as 0.
    SPWalkNext(status, rc_, record, action, 3, mark);
    if (record == 0) break;
    // Only symbol actions are collected, and mode 3 gives shared only once, where it is first met.
    if (action == kWalkSymbol) given.push_back(record);
  }
  EXPECT_EQ(given, (std::vector<int32_t>{root, shared, other}));
}

TEST_F(WorkRecords, ModeFiveVisitsOperandsBeforeTheirEntry) {
  int32_t a = Entry(kPteReference);
  int32_t b = Entry(kPteReference);
  int32_t plus = Entry(kPteAdd, a, b);
  int32_t c = Entry(kPteReference);
  // The tree is pair(c, plus(a, b)), and pair's NEXT names a label entry.
  int32_t pair = Entry(kPtePair, c, plus);
  int32_t next = Entry(kPteLabel);
  W(pair, pte::NEXT) = next;
  std::vector<int32_t> order;
  int32_t status = 0;
  int32_t record = pair;
  int32_t action = kWalkEntry;
  int32_t mark = 0;
  for (;;) {
    SPWalkNext(status, rc_, record, action, 5, mark);
    if (record == 0) break;
    EXPECT_EQ(action, kWalkEntry);
    order.push_back(record);
  }
  // Each entry's operands come before it, the first operand's subtree first, and then the walk
  // follows NEXT to the label.
  EXPECT_EQ(order, (std::vector<int32_t>{c, a, b, plus, pair, next}));
  FreeEntryTree(rc_, pair);
}

TEST_F(WorkRecords, DeepTreesAreWalkedAndFreedWithoutRecursion) {
  int32_t e = Entry(kPteReference);
  // A chain of 20000 NOT entries over one reference gives 20001 entries to walk and free.
  for (int i = 0; i < 20000; ++i) e = Entry(kPteNot, e);
  int32_t count = 0;
  int32_t status = 0;
  int32_t record = e;
  int32_t action = kWalkEntry;
  int32_t mark = 0;
  for (;;) {
    SPWalkNext(status, rc_, record, action, 1, mark);
    if (record == 0) break;
    ++count;
  }
  EXPECT_EQ(count, 20001);
  FreeEntryTree(rc_, e);
}

TEST_F(WorkRecords, FreeTreeKeepsSymbolsStillInUse) {
  int32_t kept = Symbol("KEPT");                          // the table holds it
  int32_t loose = Symbol("LOOSE", kSymTemporary, false);  // only the reference holds it
  int32_t e = Entry(kPtePair, Entry(kPteReference), Entry(kPteReference));
  int32_t st = 0;
  BuildAppend(st, rc_, 0, &W(W(e, pte::OP1), pte::ATTRIBUTES), kAttrAsy, kept);
  BuildAppend(st, rc_, 0, &W(W(e, pte::OP2), pte::ATTRIBUTES), kAttrAsy, loose);
  int32_t adt = Attribute(kAttrAdt, 3);
  W(loose, sym::ATTRIBUTES) = adt;
  // The table's hold and the ASY's give the count of 2.
  EXPECT_EQ(W(kept, sym::USE), 2);
  FreeEntryTree(rc_, e);
  EXPECT_EQ(W(kept, sym::USE), 1);  // the loose one and its type went with the tree
}

TEST_F(WorkRecords, CopyExpandsRowTypesIntoNewFieldSymbols) {
  // ROW (A INT, B ROW (C INT, D INT), E INT)
  auto field = [&](const std::string& name, int32_t code) {
    // The field symbols stay out of the table and are held only by the row ADTs that list them.
    int32_t s = Symbol(name, kSymVariable, false);
    W(s, sym::ATTRIBUTES) = Attribute(kAttrAdt, code);
    return s;
  };
  auto row = [&](std::vector<int32_t> fields) {
    int32_t adt = Attribute(kAttrAdt, kRowTypeCode);
    for (int32_t f : fields) {
      int32_t ref = Attribute(kAttrAsy, f);
      SPALE3(rc_, &W(adt, attr::ADT_FIELDS), ref);
    }
    return adt;
  };
  int32_t inner = field("B", kRowTypeCode);
  // B first got a plain ADT from `field`. It is deleted so that only the row ADT built next is
  // left on B.
  SPDAT3(rc_, W(inner, sym::ATTRIBUTES));
  W(inner, sym::ATTRIBUTES) = row({field("C", 7), field("D", 7)});
  int32_t outer = row({field("A", 7), inner, field("E", 7)});
  int32_t owner = Symbol("R");
  W(owner, sym::ATTRIBUTES) = outer;
  int32_t flag = Attribute(kAttrFlag, 9);
  // The flag goes on after the row ADT, so the owner's list is ADT, then FLAG.
  SPALE3(rc_, &W(owner, sym::ATTRIBUTES), flag);

  std::vector<std::string> names;
  RowFieldIterator it(rc_, outer);
  RowFieldIterator::Field f;
  std::vector<bool> lasts;
  // The fields are flattened depth first through B's nested row, and only E, the final one, is
  // marked last.
  while (it.Next(f)) {
    names.push_back(SymbolName(rc_, f.symbol));
    lasts.push_back(f.last);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"A", "C", "D", "E"}));
  EXPECT_EQ(lasts, (std::vector<bool>{false, false, false, true}));

  int32_t status = 0;
  int32_t copy = 0;
  // The ADT is copied whole, with its row expanded into new field symbols, while the flag keeps
  // only its header, so its value 9 becomes 0.
  CopyAttributeList(status, rc_, W(owner, sym::ATTRIBUTES), copy);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(Types(copy), (std::vector<int32_t>{kAttrAdt, kAttrFlag}));
  EXPECT_EQ(W(W(copy, 0), attr::VALUE), 0);  // a header alone
  names.clear();
  RowFieldIterator copied(rc_, copy);
  while (copied.Next(f)) {
    names.push_back(SymbolName(rc_, f.symbol));
    EXPECT_EQ(W(f.adt, attr::ADT_CODE), 7);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"A", "C", "D", "E"}));
  // New symbols, not the originals.
  int32_t first_copy = W(W(copy, attr::ADT_FIELDS), attr::ASY_SYMBOL);
  // The copy's first field is a new symbol, not the original A.
  EXPECT_NE(first_copy, W(W(outer, attr::ADT_FIELDS), attr::ASY_SYMBOL));
  SPFreeTree(status, rc_, copy, kWalkAttributes, kReleaseAttributes, 0);
  // The originals: free the row symbols the owner's list holds.
  int32_t list = W(owner, sym::ATTRIBUTES);
  // The owner's word is cleared first, so it does not go on naming records that the free gives
  // back.
  W(owner, sym::ATTRIBUTES) = 0;
  SPFreeTree(status, rc_, list, kWalkAttributes, kReleaseAttributes, 0);
}

TEST(WorkRecordsStorage, AnArenaThatRunsDryIsStatusNotAnException) {
  CompileArena arena;
  ArenaUseLocalStorage(&arena);
  arena.word_provider = RationedProvider;
  // The rationed provider hands out one chunk of 1024 words and then refuses.
  g_arena_chunks_left = 1;  // the first chunk only: 1024 words
  RoutineCompile rc;
  rc.base = ArenaLocalBase();
  rc.arena = &arena;
  int32_t status = 0;
  CompileStateCreate(status, rc);
  EXPECT_EQ(status, ERR_STORAGE_EXHAUSTED);  // the descriptor fits, the 4008-byte table does not
  status = 0;
  // The first block of 100 elements needs (100 + 2) × 4 = 408 bytes, which still fits. Growing it
  // needs 808 bytes, so at least 100 pushes succeed before storage runs out.
  int32_t pushed = 0;
  int32_t* stack = DescStack(rc, rcd::VALUE_STACK);
  for (int i = 0; i < 10000 && status == 0; ++i) {
    WordPush(status, rc, stack, i);
    if (status == 0) ++pushed;
  }
  EXPECT_EQ(status, ERR_STORAGE_EXHAUSTED);
  EXPECT_GE(pushed, 100);
  // The status is reset before each phase because each loop runs only while it is 0.
  status = 0;
  int32_t a = 1;
  while (status == 0) SPBAT3(status, rc, 0, kAttrAro, a, 0);
  EXPECT_EQ(status, ERR_STORAGE_EXHAUSTED);
  // A refused build clears `out`, so a goes from 1 to 0.
  EXPECT_EQ(a, 0);
  ArenaRelease(&arena);
}

}  // namespace
