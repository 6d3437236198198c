// Raising conditions: SQLSTATE of the condition, handler search along the
// compound-statement stack, savepoint rollbacks of the compounds left.
#include "interp/conditions.h"

#include <cstring>
#include <span>

#include "interp/program_layout.h"
#include "platform/error_numbers.h"
#include "platform/numeric_services.h"

namespace interp {

// Raises SQL conditions for a running program and finds the handler that takes them. Tables gives
// bounds-checked reads of the program's compound hierarchy (CSH rows) and handler (EHD) lists, and
// of the five-word stack in the run's storage. DSRaiseCondition works out the condition's packed
// value and five-character SQLSTATE, then walks the CSH rows outward from the compound on top of
// the stack, asking SelectHandler at each row. When a handler is found, the stack items of the
// compounds it leaves are popped, with savepoint rollbacks for an undo handler. An exception no
// handler takes goes through DSLeaveCompound and ends the program. DSCurCondition reads back, from
// that stack, the condition that a handler body is running for.
int32_t PackSqlState(const char* state, int32_t* out) {
  int32_t status = 0;
  code5_pack(&status, out, ConstByteSpan(reinterpret_cast<const uint8_t*>(state), 5), 0);
  return status;
}

int32_t UnpackSqlState(int32_t packed, char* state) {
  int32_t status = 0;
  code5_unpack(&status, ByteSpan(reinterpret_cast<uint8_t*>(state), 5), 0, packed);
  return status;
}

namespace {

constexpr char kUserState[] = "45000";
constexpr int32_t kSeverityError = 2;
constexpr char kCorruptHierarchy[] =
    "Did not find the compound statement hierarchy entry. It is probably corrupt.";

// Checked reads of the program's tables and the storage's stack.
class Tables {
 public:
  explicit Tables(const ConditionRun& run) : run_(run) {}
  bool Has(int64_t position, int64_t count) const {
    return position >= 0 && position + count <= run_.program_words;
  }
  // A read out of range answers -1, which every caller takes as no row, no handler or no stack.
  int32_t Word(int64_t position) const { return Has(position, 1) ? run_.program[position] : -1; }
  int32_t StackIndex() const { return Word(kDescCompoundStack); }
  std::span<int32_t> Storage() const {
    return std::span<int32_t>(run_.storage, static_cast<size_t>(run_.storage_words));
  }
  // The CSH row of compound `id`, -1 when the table has none.
  int32_t FindRow(int32_t id) const {
    // Rows of kCshWords words run from the descriptor's start to a row whose first word is -1; the
    // count n bounds the walk when that end mark is missing.
    int64_t row = Word(kDescCompoundHierarchy);
    for (int32_t n = 0; row > 0 && Has(row, kCshWords) && n < run_.program_words; ++n) {
      if (run_.program[row] == -1) return -1;
      if (run_.program[row + kCshId] == id) return static_cast<int32_t>(row);
      row += kCshWords;
    }
    return -1;
  }
  // The most rows a walk outward can pass: more means the surrounding
  // indexes run in a circle.
  int32_t MaxWalk() const { return run_.program_words / kCshWords + 1; }
  // A surrounding index that is not positive, or whose row would not fit, gives -1: the outermost
  // compound.
  int32_t Surrounding(int32_t row) const {
    const int32_t next = Word(int64_t{row} + kCshSurrounding);
    return next > 0 && Has(next, kCshWords) ? next : -1;
  }
  // Null when there is no savepoint word or it lies outside the storage; storage word 0 is never
  // returned.
  int32_t* SavepointWord(int32_t row) const {
    const int32_t w = Word(int64_t{row} + kCshSavepoint);
    return w > 0 && w < run_.storage_words ? &run_.storage[w] : nullptr;
  }

 private:
  const ConditionRun& run_;
};

// A runtime raise is taken by an entry of any kind. A re-raise of a state is also taken by a
// SQLSTATE entry, and a re-raise of a name by a condition-name entry.
bool Matches(int32_t entry_kind, int32_t raise_kind) {
  return entry_kind == raise_kind || raise_kind == kRaiseRuntime ||
         (raise_kind == kRaiseStateAgain && entry_kind == kEhdEntrySqlstate) ||
         (raise_kind == kRaiseNameAgain && entry_kind == kEhdEntryCondition);
}

// The EHD of `row` that takes the condition: a matching entry beats a class,
// a later matching entry an earlier one. -1 when none.
int32_t SelectHandler(const Tables& t, int32_t row, int32_t value, int32_t kind, int32_t class_bit) {
  int32_t selected = -1;
  bool specific = false;
  int32_t ehd = t.Word(int64_t{row} + kCshFirstHandler);
  for (int32_t guard = 0; ehd > 0 && t.Has(ehd, kEhdEntries) && guard < 100000; ++guard) {
    const int32_t bits = t.Word(int64_t{ehd} + kEhdClass);
    const int32_t count = t.Word(int64_t{ehd} + kEhdCount);
    bool match = false;
    // Entries are (kind, value) pairs behind the header. A list whose pairs would not all fit can
    // still act as a class handler.
    if ((bits & kEhdClassEntries) != 0 && count > 0 && t.Has(ehd, kEhdEntries + 2 * int64_t{count})) {
      for (int32_t i = 0; i < count && !match; ++i) {
        const int64_t e = int64_t{ehd} + kEhdEntries + 2 * i;
        match = t.Word(e + 1) == value && Matches(t.Word(e), kind);
      }
    }
    if (match) {
      selected = ehd;
      specific = true;
    } else if (selected == -1 && !specific && (bits & class_bit) != 0) {
      selected = ehd;
    }
    ehd = t.Word(int64_t{ehd} + kEhdNext);
  }
  return selected;
}

void RollBackMark(ConditionSite& site, ConditionRun& run, int32_t* word) {
  // Only a run at depth 0 rolls back to its mark. The mark is then cleared, so a later call does
  // nothing.
  if (run.mark_id == 0 || run.recursive_depth != 0) return;
  const int32_t trv = site.RollbackToMark(run.mark_id);
  run.mark_id = 0;
  if (trv < 0) run.rvec_rcode = *word = trv;
}

int32_t TopFirst(const Tables& t, int32_t* id) {
  int32_t status = 0;
  stack5_top_first(&status, t.Storage(), t.StackIndex(), id);
  return status;
}

}  // namespace

// Pops the stack item of every compound whose id is target or greater. Example: with ids 3, 2, 1
// from the top and target 2, it pops 3 and 2, then pops 1, finds it below target and pushes it
// back.
void DSLeaveCompound(ConditionSite& site, ConditionRun& run, int32_t target, int32_t* word) {
  const Tables t(run);
  if (t.StackIndex() < 0) return;
  int32_t row = -1;
  bool first = true;
  for (;;) {
    int32_t item[5] = {}, status = 0;
    stack5_pop(&status, t.Storage(), t.StackIndex(), item);
    if (status != 0) return;
    if (item[0] < target) {
      stack5_push(&status, t.Storage(), t.StackIndex(), item);
      return;
    }
    int32_t atomic = 0;
    status = 0;
    stack5_top_fourth(&status, t.Storage(), t.StackIndex(), &atomic);
    site.EndCompound(item[0], status == 0 ? atomic : 0);
    // The first popped compound's row is found by its id. Each later one is taken as the row
    // surrounding the one before, so the stack must follow the hierarchy outward.
    row = first ? t.FindRow(item[0]) : (row > 0 ? t.Surrounding(row) : -1);
    first = false;
    int32_t* save = row > 0 ? t.SavepointWord(row) : nullptr;
    // A savepoint is used only while *word is negative. Its word is cleared even when the
    // transaction state is not 1 and no rollback is made.
    if (save != nullptr && *word < 0) {
      if (site.TransactionState() == 1 && *save != 0) {
        const int32_t trv = site.RollbackToMark(*save);
        if (trv < 0) run.rvec_rcode = *word = trv;
      }
      *save = 0;
    }
  }
}

int32_t DSCurCondition(ConditionSite& site, const ConditionRun& run, int32_t mode, int32_t* value,
                       char* state, int32_t* kind) {
  const Tables t(run);
  bool found = false;
  int32_t id = 0;
  if (t.StackIndex() >= 0 && TopFirst(t, &id) == 0) {
    int32_t row = t.FindRow(id);
    // Walks outward from the top compound to the nearest handler body, whose id keys the stack
    // item holding the condition's value and kind. MaxWalk ends a walk that runs in a circle.
    for (int32_t n = 0; row > 0 && t.Word(int64_t{row} + kCshType) != kCshHandlerBody; ++n)
      row = n < t.MaxWalk() ? t.Surrounding(row) : -1;
    if (row > 0) {
      int32_t status = 0;
      stack5_find(&status, t.Storage(), t.StackIndex(), t.Word(int64_t{row} + kCshId), value, kind);
      found = status == 0;
    }
  }
  if (!found) {
    // With mode 0 a missing condition reads as the state area's return code with kind 0; with mode
    // 1 the call answers -1 instead.
    if (mode != 0) return -1;
    *value = run.storage_words > 0 ? run.storage[kStateReturnCode] : 0;
    *kind = 0;
  }
  // The end kind of the program that ended last in this storage (its own,
  // or a called one's, which the call copies back): END 1 and EXN end with
  // no data.
  const int32_t ended = run.storage_words > kStateEndKind ? run.storage[kStateEndKind] : 0;
  const bool ended_empty = ended == kEndNoData || ended == kEndExitNotFound;
  if (state != nullptr) {
    // A nonzero kind gives five blanks, and value 0 after a no-data end gives 02000. Otherwise a
    // packed state is unpacked; any other value, or a failed unpack, asks the site for its
    // SQLSTATE.
    if (*kind != 0) {
      std::memcpy(state, "     ", 5);
    } else if (*value == 0 && ended_empty) {
      std::memcpy(state, "02000", 5);
    } else if (!IsPackedState(*value) || UnpackSqlState(*value, state) != 0) {
      site.SqlState(*value, state);
    }
  }
  return 0;
}

// Answers 1 when the program must end: an unhandled exception, a logged corrupt hierarchy,
// SQLSTATE 00000 or a failed undo rollback. Answers 0 otherwise, and on that path *word is
// cleared.
int32_t DSRaiseCondition(ConditionSite& site, ConditionRun& run, int32_t* word, int32_t kind) {
  const Tables t(run);
  int32_t v = *word;
  char s[6] = "     ";
  // A handled raise signals the current condition again. When there is none (mode 1 answers -1),
  // the incoming word counts as a failure.
  if (kind == kRaiseHandled) {
    int32_t handled_kind = 0;
    if (DSCurCondition(site, run, 1, &v, s, &handled_kind) != 0) {
      v = *word;
      handled_kind = kRaiseFailure;
      site.SqlState(v, s);
    }
    kind = handled_kind;
    if (kind == kRaiseConditionName) {
      std::memcpy(s, kUserState, 5);
      *word = ERR_UNHANDLED_USER_DEFINED_CONDITION;
    } else {
      *word = v;
    }
  } else if (kind == kRaiseConditionName || kind == kRaiseNameAgain) {
    std::memcpy(s, kUserState, 5);
    *word = ERR_UNHANDLED_USER_DEFINED_CONDITION;
  } else if (!IsPackedState(v)) {
    site.SqlState(v, s);
    if (PackSqlState(s, &v) != 0) v = *word;
  } else if (UnpackSqlState(v, s) != 0) {
    site.SqlState(v, s);
  }

  // Answers 1 without touching the stack or *word.
  if (std::memcmp(s, "00000", 5) == 0) {
    site.Log(kSeverityError,
             "The SQLSTATE 00000 was sent to the exception handler. This is not expected.");
    return 1;
  }
  const bool warning = std::memcmp(s, "01", 2) == 0;
  const bool no_data = std::memcmp(s, "02", 2) == 0;
  const bool exception = !warning && !no_data;
  if (exception) run.pc = 0;

  int32_t exit = 0;
  bool handled = false;
  // With no compound stack (index -1), an exception ends the program at once, and a warning or
  // no-data condition is dropped.
  if (t.StackIndex() == -1) {
    if (exception) {
      run.rvec_rcode = *word;
      exit = 1;
      RollBackMark(site, run, word);
    }
  } else {
    int32_t id = 0, row = -1;
    // A cancelled statement searches no handler, so as an exception it leaves every compound.
    const bool stacked = TopFirst(t, &id) == 0 && id != 0 && *word != ERR_STATEMENT_CANCELLED;
    if (stacked) {
      row = t.FindRow(id);
      if (row < 0) {
        site.Log(kSeverityError, kCorruptHierarchy);
        return 1;
      }
    }
    const int32_t class_bit =
        no_data ? kEhdClassNoData : (warning ? kEhdClassWarning : kEhdClassAnyException);
    int32_t levels = 0, ehd = -1;
    const int32_t first_row = row;
    while (row > 0) {
      if (levels > t.MaxWalk()) {
        site.Log(kSeverityError, kCorruptHierarchy);
        return 1;
      }
      ehd = SelectHandler(t, row, v, kind, class_bit);
      if (ehd > 0) break;
      // After a handler body's row, the row right outside it is passed over as well. levels counts
      // both rows.
      const bool body = t.Word(int64_t{row} + kCshType) == kCshHandlerBody;
      row = t.Surrounding(row);
      ++levels;
      if (body && row > 0) {
        row = t.Surrounding(row);
        ++levels;
      }
    }
    if (ehd > 0) {
      handled = true;
      run.pc = run.handler = t.Word(int64_t{ehd} + kEhdAddress);
      const int32_t type = t.Word(int64_t{ehd} + kEhdType);
      int32_t continuation = 0;
      // Undo and exit handlers pop one stack item per level passed, walking the rows in step; the
      // last popped item's fifth word becomes the continuation. An undo handler rolls each popped
      // compound whose fourth word is positive back to its savepoint and clears it. A failed
      // rollback ends the raise with 1.
      if ((type == kHandlerUndo || type == kHandlerExit) && levels > 0) {
        int32_t walk = first_row;
        for (int32_t i = 0; i < levels; ++i) {
          int32_t item[5] = {}, status = 0;
          stack5_pop(&status, t.Storage(), t.StackIndex(), item);
          if (status != 0) break;
          continuation = item[4];
          int32_t* save = walk > 0 ? t.SavepointWord(walk) : nullptr;
          if (type == kHandlerUndo && item[3] > 0 && save != nullptr && *save != 0) {
            const int32_t trv = site.RollbackToMark(*save);
            *save = 0;
            if (trv < 0) {
              run.rvec_rcode = *word = trv;
              return 1;
            }
          }
          walk = walk > 0 ? t.Surrounding(walk) : -1;
        }
      }
      // The pushed item, with first word -1, carries the continuation, value and kind into the
      // handler.
      const int32_t item[5] = {-1, continuation, v, 0, kind};
      int32_t status = 0;
      stack5_push(&status, t.Storage(), t.StackIndex(), item);
    } else if (exception) {
      // Target 0 pops every compound item on the stack before the program ends.
      DSLeaveCompound(site, run, 0, word);
      run.rvec_rcode = *word;
      exit = 1;
      RollBackMark(site, run, word);
    }
  }

  // Diagnostics are recorded for a handled condition or an exception, unless the transaction scope
  // is 3 or a runtime raise finds diagnostics already there. Re-raises record in mode 1.
  if (site.TransactionScope() != 3 && (handled || exception) &&
      !(kind == kRaiseRuntime && site.HasDiagnostics())) {
    const int32_t mode = kind == kRaiseStateAgain || kind == kRaiseNameAgain ? 1 : 0;
    site.Record(*word, v, s, kind, mode);
  }
  if (exit == 0) *word = 0;
  return exit;
}

}  // namespace interp
