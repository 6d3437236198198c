// The walk over the graph of parse-tree entries, attribute records and
// symbols, with its own stack of (record, action) pairs in the descriptor's
// walk stack, so that deep nesting never deepens the C++ stack; and the
// release of every record a walk gives.
#include <vector>

#include "routines/work_records.h"

namespace {

// A release walk must not fail for want of the storage it is giving back:
// while one runs, what its stack cannot take waits in memory of its own,
// above the stack (and everything pushed after it too, so that the two
// stay one stack).
thread_local std::vector<int32_t>* g_overflow = nullptr;

void PushWord(int32_t& status, const RoutineCompile& rc, int32_t value) {
  if (g_overflow != nullptr && !g_overflow->empty()) {
    g_overflow->push_back(value);
    return;
  }
  int32_t pushed = 0;
  WordPush(pushed, rc, DescStack(rc, rcd::WALK_STACK), value);
  if (pushed >= 0) return;
  if (g_overflow == nullptr) {
    status = pushed;
    return;
  }
  g_overflow->push_back(value);
}

int32_t PopWord(const RoutineCompile& rc) {
  if (g_overflow != nullptr && !g_overflow->empty()) {
    int32_t v = g_overflow->back();
    g_overflow->pop_back();
    return v;
  }
  return WordPop(rc, DescStack(rc, rcd::WALK_STACK));
}

void Push2(int32_t& status, const RoutineCompile& rc, int32_t record, int32_t action) {
  PushWord(status, rc, record);
  PushWord(status, rc, action);
}

// One record of the walk: pushes what it leads to and says whether the
// caller is given it (and with which action).
bool Visit(int32_t& status, const RoutineCompile& rc, int32_t record, int32_t& action, int32_t mode,
           int32_t mark) {
  switch (action) {
    case kWalkSymbol: {
      int32_t& list = Word(rc, record, sym::ATTRIBUTES);
      bool seen = Word(rc, record, sym::MARK) == mark;
      if ((mode == 2 || mode == 3) && seen) return false;
      if (list != 0) {
        if (mode == 1 || mode == 2 || mode == 3) {
          if (!seen) Push2(status, rc, list, kWalkAttributes);
        } else if (mode == 4) {
          Push2(status, rc, list, kWalkAttributes);
          list = 0;
        } else if (mode == 6 && Word(rc, record, sym::USE) == 0) {
          Push2(status, rc, list, kWalkAttributes);
        }
      }
      Word(rc, record, sym::MARK) = mark;
      return true;
    }
    case kWalkAttributes: {
      int32_t next = Word(rc, record, attr::NEXT);
      if (next != 0) Push2(status, rc, next, kWalkAttributes);
      int32_t type = Word(rc, record, attr::TYPE);
      if (type == kAttrAsy) {
        if (mode == 3 && Word(rc, record, attr::ASY_KIND) != kRefValue) return true;
        int32_t s = Word(rc, record, attr::ASY_SYMBOL);
        if (s != 0) Push2(status, rc, s, kWalkSymbol);
        return mode != 2;
      }
      // A row type owns its field list: the releasing walks take it along.
      if (type == kAttrAdt && (mode == 4 || mode == 6) &&
          Word(rc, record, attr::ADT_CODE) == kRowTypeCode &&
          Word(rc, record, attr::ADT_FIELDS) != 0) {
        Push2(status, rc, Word(rc, record, attr::ADT_FIELDS), kWalkAttributes);
      }
      if (type == kAttrStatementList && Word(rc, record, attr::VALUE) != 0) {
        Push2(status, rc, Word(rc, record, attr::VALUE), kWalkEntry);
      }
      return mode != 2 && mode != 3;
    }
    case kWalkEntry: {
      if (mode != 1 && mode != 4 && mode != 5 && mode != 6) return false;
      if (Word(rc, record, pte::NEXT) != 0)
        Push2(status, rc, Word(rc, record, pte::NEXT), kWalkEntry);
      if (mode == 5) Push2(status, rc, record, kWalkEntryAfter);
      if (Word(rc, record, pte::OP2) != 0)
        Push2(status, rc, Word(rc, record, pte::OP2), kWalkEntry);
      if (Word(rc, record, pte::OP1) != 0)
        Push2(status, rc, Word(rc, record, pte::OP1), kWalkEntry);
      if (mode != 5 && Word(rc, record, pte::ATTRIBUTES) != 0) {
        Push2(status, rc, Word(rc, record, pte::ATTRIBUTES), kWalkAttributes);
      }
      return mode != 5;
    }
    case kWalkEntryAfter:
      action = kWalkEntry;
      return true;
    default:
      return false;
  }
}

}  // namespace

void SPWalkNext(int32_t& status, const RoutineCompile& rc, int32_t& record, int32_t& action,
                int32_t mode, int32_t& mark) {
  if (record == 0 && mark == 0) return;
  if (mark == 0) {
    mark = ++Desc(rc, rcd::WALK_COUNTER);
    PushWord(status, rc, 0);
    PushWord(status, rc, 0);
    if (status < 0) return;
  } else {
    action = PopWord(rc);
    record = PopWord(rc);
  }
  for (;;) {
    if (record == 0) return;
    if (Visit(status, rc, record, action, mode, mark)) return;
    if (status < 0) {
      record = 0;
      return;
    }
    action = PopWord(rc);
    record = PopWord(rc);
  }
}

void SPFreeTree(int32_t& status, const RoutineCompile& rc, int32_t root, int32_t root_action,
                int32_t release, int32_t walk_flag) {
  if (root == 0) return;
  int32_t mode = walk_flag == 1 ? 4 : 6;
  int32_t record = root;
  int32_t action = root_action;
  int32_t mark = 0;
  int32_t* stack = DescStack(rc, rcd::WALK_STACK);
  int32_t bottom = WordCount(rc, stack);
  std::vector<int32_t> overflow;
  std::vector<int32_t>* outer = g_overflow;
  g_overflow = &overflow;
  struct Restore {
    std::vector<int32_t>*& slot;
    std::vector<int32_t>* value;
    ~Restore() { slot = value; }
  } restore{g_overflow, outer};
  for (;;) {
    SPWalkNext(status, rc, record, action, mode, mark);
    if (record == 0) break;
    if (status < 0) {
      // The walk could not go on: drop what it still had to visit.
      while (WordCount(rc, stack) > bottom) WordPop(rc, stack);
      return;
    }
    switch (action) {
      case kWalkSymbol:
        if (release == kReleaseAll || Word(rc, record, sym::USE) < 1) RecordFree(rc, record);
        break;
      case kWalkAttributes: {
        int32_t r = record;
        // The walk has taken a row type's fields already.
        if (Word(rc, r, attr::TYPE) == kAttrAdt) Word(rc, r, attr::ADT_FIELDS) = 0;
        if (release == kReleaseAll) {
          RecordFree(rc, r);
        } else {
          SPDAT3(rc, r);
        }
        break;
      }
      default:
        RecordFree(rc, record);
        break;
    }
  }
}
