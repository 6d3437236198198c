// The prologue, trigger calls, transition-table copies and error exits.
#include "sql/back/tests/builder_fixture.h"
#include "sql/front/analysis/trigger_binding.h"

namespace {

// calls_ keeps the triggers' call status elements in creation order, which Entry(k) and the
// call_status list both follow.
class PrologueTest : public BuilderTest {
 protected:
  // The trigger's call status element copies its id and transition tables (0 for none). It joins
  // calls_, so every trigger must be made before BeginWith reads that list.
  int32_t Trigger(int32_t id, int32_t timing, int32_t row_level, int32_t old_table,
                  int32_t new_table) {
    int32_t t = Record(kTriggerWords);
    WsWord(ctx(), t, TRG_ID) = id;
    WsWord(ctx(), t, TRG_TIMING) = timing;
    WsWord(ctx(), t, TRG_LEVEL) = row_level;
    WsWord(ctx(), t, TRG_OLD_TABLE) = old_table;
    WsWord(ctx(), t, TRG_NEW_TABLE) = new_table;
    // Its call status element, as the binding of the target makes it.
    int32_t call = Record(kCallStatusElementWords);
    WsWord(ctx(), call, CSE_KIND) = kCallStatusTrigger;
    WsWord(ctx(), call, CSE_SYSID) = id;
    WsWord(ctx(), call, CSE_TABLE1) = old_table;
    WsWord(ctx(), call, CSE_TABLE2) = new_table;
    WsWord(ctx(), t, TRG_CALL) = call;
    calls_.push_back(call);
    return t;
  }
  // Starts the program over `triggers` with the target and the
  // transition tables' descriptors laid out, and the triggers' call
  // descriptor entries.
  void BeginWith(int32_t triggers, int32_t tables, int32_t temps) {
    ctx()->query.triggers = triggers;
    ctx()->query.call_status = List(calls_);
    Begin(0, false);
    qbtablists(ctx(), tables, temps);
    qbcsdlist(ctx(), Qbe(ctx())->call_status_list);
    qbprolog(ctx());
  }
  // The call descriptor entry of the k-th trigger made.
  int32_t Entry(size_t k) { return WsWord(ctx(), calls_[k], CSE_ENTRY); }
  std::vector<int32_t> calls_;
};

// With no triggers and no error exits asked for, neither the prologue nor qberrexits adds code.
TEST_F(PrologueTest, WithoutTriggersOrImportsTheProgramOpensWithBegAlone) {
  Begin();
  qberrexits(ctx());
  EXPECT_EQ(FinishCode(), "BEG\n");
}

// The prologue empties each transition table once, new before old; trigger 62 has none and adds
// nothing.
TEST_F(PrologueTest, TransitionTablesAreEmptiedNewFirst) {
  int32_t target = TableRef(7, 1, -1, 12);
  int32_t old_table = TableRef(8, -2, -1, -1);
  int32_t new_table = TableRef(9, -2, -1, -1);
  int32_t triggers = List({Trigger(61, 3, 1, old_table, new_table), Trigger(62, 1, 0, 0, 0)});
  BeginWith(triggers, List({target}), List({old_table, new_table}));
  int32_t o = qbgttd(ctx(), old_table), n = qbgttd(ctx(), new_table);
  EXPECT_EQ(FinishCode(), "BEG\nDRP " + std::to_string(n) + "\nDRP " + std::to_string(o) + "\n");
}

// Each table of imported list 0, then of list 1, gets its 116-byte descriptor copied from that
// list's area to the descriptor's byte offset (d - 1) * 4. b is in both lists and is copied twice.
TEST_F(PrologueTest, ImportedDescriptorsAreCopiedIn) {
  int32_t a = TableRef(7, 1, -1, 4), b = TableRef(7, 2, -1, 4);
  int32_t first = List({a, b}), second = List({b});
  int32_t tables = List({a, b});
  Begin(0, false);
  Qbe(ctx())->imported_list[0] = first;
  Qbe(ctx())->imported_list[1] = second;
  qbinplist(ctx(), 0);
  qbtablists(ctx(), tables, 0);
  qbprolog(ctx());
  int32_t ad = qbgttd(ctx(), a), bd = qbgttd(ctx(), b);
  int32_t area0 = Qbe(ctx())->imported_area[0], area1 = Qbe(ctx())->imported_area[1];
  auto mvb = [](int32_t d, int32_t area) {
    return "MVB " + std::to_string((d - 1) * 4) + ", " + std::to_string(area) + ", 116\n";
  };
  EXPECT_EQ(FinishCode(), "BEG\n" + mvb(ad, area0) + mvb(bd, area0) + mvb(bd, area1));
}

// Timing 1 matches kTriggerBefore, 3 kTriggerAfter, and level 1 the row level. Within one call the
// triggers come in list order, so before-row gives triggers 1 and 4. With no timing-2 trigger the
// instead call adds nothing and qbhasinst answers 0.
TEST_F(PrologueTest, TriggerCallsFollowTimingAndLevel) {
  int32_t triggers = List({Trigger(1, 1, 1, 0, 0), Trigger(2, 1, 0, 0, 0), Trigger(3, 3, 1, 0, 0),
                           Trigger(4, 1, 1, 0, 0)});
  BeginWith(triggers, 0, 0);
  EXPECT_EQ(qbhasinst(ctx()), 0);
  qbtrgcal(ctx(), kTriggerBefore, kTriggerRowLevel);
  qbtrgcal(ctx(), kTriggerBefore, kTriggerStatementLevel);
  qbtrgcal(ctx(), kTriggerAfter, kTriggerRowLevel);
  qbtrgcal(ctx(), kTriggerInstead, kTriggerRowLevel);
  // CAL names each trigger's call descriptor entry, which names the
  // trigger; none passes a table.
  auto cal = [&](size_t k) { return "CAL " + std::to_string(Entry(k)) + "\n"; };
  std::vector<int32_t> p = Finish();
  EXPECT_EQ(Code(p), "BEG\n" + cal(0) + cal(3) + cal(1) + cal(2));
  // The call status word points at the first entry. Entries follow one another, and the word after
  // the last one is -1.
  ASSERT_EQ(p[interp::kDescCallStatus], Entry(0));
  for (size_t k = 0; k < 4; ++k) {
    const int32_t* row = &p[static_cast<size_t>(Entry(k))];
    EXPECT_EQ(row[interp::kCsdType], interp::kCsdTrigger) << k;
    // Each entry carries its trigger's id, and no chains, since no trigger here has tables.
    EXPECT_EQ(row[interp::kCsdSysId], static_cast<int32_t>(k) + 1) << k;
    EXPECT_EQ(row[interp::kCsdInput], -1) << k;
    EXPECT_EQ(row[interp::kCsdOutput], -1) << k;
  }
  EXPECT_EQ(p[static_cast<size_t>(Entry(3)) + interp::kCsdWords], -1);
}

// A trigger's transition tables go to it as its inputs: the old table's
// descriptor before the new one's, 116 bytes each.
TEST_F(PrologueTest, ATriggerIsPassedItsTransitionTablesOldFirst) {
  int32_t target = TableRef(7, 1, -1, 12);
  int32_t old_table = TableRef(8, -2, -1, -1);
  int32_t new_table = TableRef(9, -2, -1, -1);
  int32_t triggers =
      List({Trigger(71, 3, 0, old_table, new_table), Trigger(72, 3, 0, 0, new_table)});
  BeginWith(triggers, List({target}), List({old_table, new_table}));
  int32_t o = qbgttd(ctx(), old_table), n = qbgttd(ctx(), new_table);
  qbtrgcal(ctx(), kTriggerAfter, kTriggerStatementLevel);
  std::vector<int32_t> p = Finish();
  // A chain node is three words: the next node's index (-1 at the end), a byte offset and a
  // length.
  const int32_t* node =
      &p[static_cast<size_t>(p[static_cast<size_t>(Entry(0)) + interp::kCsdInput])];
  EXPECT_EQ(node[1], (o - 1) * 4);
  EXPECT_EQ(node[2], 116);
  node = &p[static_cast<size_t>(node[0])];
  EXPECT_EQ(node[1], (n - 1) * 4);
  EXPECT_EQ(node[2], 116);
  EXPECT_EQ(node[0], -1);
  // Trigger 72 names only the new table, so its chain has that node alone.
  node = &p[static_cast<size_t>(p[static_cast<size_t>(Entry(1)) + interp::kCsdInput])];
  EXPECT_EQ(node[1], (n - 1) * 4);
  EXPECT_EQ(node[0], -1);
}

TEST_F(PrologueTest, ChangedRowsGoIntoTheTransitionTables) {
  int32_t target = TableRef(7, 1, -1, 12);
  int32_t old_table = TableRef(8, -2, -1, -1);
  int32_t new_table = TableRef(9, -2, -1, -1);
  WsWord(ctx(), old_table, TRF_LAYOUT) = -1;
  WsWord(ctx(), new_table, TRF_LAYOUT) = -1;
  int32_t triggers = List({Trigger(5, 1, 1, 0, 0), Trigger(6, 3, 1, old_table, new_table)});
  BeginWith(triggers, List({target}), List({old_table, new_table}));
  int32_t t = qbgttd(ctx(), target), o = qbgttd(ctx(), old_table), n = qbgttd(ctx(), new_table);
  // A descriptor's row area starts 116 bytes past the descriptor.
  auto row = [](int32_t d) { return std::to_string((d - 1) * 4 + 116); };
  std::string prologue = "BEG\nDRP " + std::to_string(n) + "\nDRP " + std::to_string(o) + "\n";
  // The delete copy emits REF of the target, moves its 12-byte row into the old table's row area
  // and inserts it. The update copy emits MPR then INS. qbtrgnew moves the row into the new table
  // and inserts with 3 in place of a label.
  qbtrgold(ctx(), t, kCopyForDelete);
  qbemit2(ctx(), kOpEND, 0);
  qbtrgold(ctx(), t, kCopyForUpdate);  // no instead trigger, compile mode 0
  qbemit2(ctx(), kOpEND, 0);
  qbtrgnew(ctx(), t);
  std::string ts = std::to_string(t), os = std::to_string(o), ns = std::to_string(n);
  // The inserts go on with the next instruction whatever they answer.
  EXPECT_EQ(FinishCode(), prologue + "REF " + ts + "\nMVB " + row(o) + ", " + row(t) +
                              ", 12\nINS " + os + ", L15\nL15:END 0\nMPR " + os + "\nINS " + os +
                              ", L22\nL22:END 0\nMVB " + row(n) + ", " + row(t) + ", 12\nINS " +
                              ns + ", 3\n");
  // The transition tables took the target's row layout.
  EXPECT_EQ(WsWord(ctx(), old_table, TRF_ROW_BYTES), 12);
  EXPECT_EQ(WsWord(ctx(), new_table, TRF_LAYOUT), 33);
}

// A timing-2 trigger makes qbhasinst answer 1, and the update copy then takes the REF, MVB, INS
// form with 3. qbtrgnew emits nothing, since the trigger has no new table.
TEST_F(PrologueTest, AnInsteadTriggerCopiesTheOldRowOnUpdateToo) {
  int32_t target = TableRef(7, 1, -1, 12);
  int32_t old_table = TableRef(8, -2, -1, -1);
  WsWord(ctx(), old_table, TRF_LAYOUT) = -1;
  int32_t triggers = List({Trigger(6, 2, 1, old_table, 0)});
  BeginWith(triggers, List({target}), List({old_table}));
  EXPECT_EQ(qbhasinst(ctx()), 1);
  int32_t t = qbgttd(ctx(), target), o = qbgttd(ctx(), old_table);
  qbtrgold(ctx(), t, kCopyForUpdate);
  qbtrgnew(ctx(), t);  // no new table: nothing
  std::string code = FinishCode();
  EXPECT_EQ(code, "BEG\nDRP " + std::to_string(o) + "\nREF " + std::to_string(t) + "\nMVB " +
                      std::to_string((o - 1) * 4 + 116) + ", " + std::to_string((t - 1) * 4 + 116) +
                      ", 12\nINS " + std::to_string(o) + ", 3\n");
}

// QbeErrorExitLabel gives one label per error code and returns it again when asked twice.
// qberrexits puts each exit as an END after the code, the domain-check exit first even though it
// was asked for second.
TEST_F(PrologueTest, ErrorExitsComeCheckFirst) {
  Begin();
  int32_t range = QbeErrorExitLabel(ctx(), ERR_VALUE_LIES_OUTSIDE_RANGE);
  int32_t check = QbeErrorExitLabel(ctx(), ERR_VALUE_BREAKS_DOMAIN_CHECK);
  EXPECT_EQ(QbeErrorExitLabel(ctx(), ERR_VALUE_BREAKS_DOMAIN_CHECK), check);
  qbfixup(ctx(), range, qbemit2(ctx(), kOpJMP, 0), 1);
  qbfixup(ctx(), check, qbemit2(ctx(), kOpJMP, 0), 1);
  qbemit2(ctx(), kOpEND, 0);
  qberrexits(ctx());
  EXPECT_EQ(FinishCode(), "BEG\nJMP L10\nJMP L8\nEND 0\nL8:END -10102\nL10:END -10109\n");
}

}  // namespace
