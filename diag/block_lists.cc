// LIST: one line per control block of a kind, walked from the SYS block's
// hash tables and chains, and the raw walks LIST HASHTABLE and LIST
// INDEXLIST. Every walk keeps the indexes it printed: meeting one again
// ends it with "Circular list. Index=", so a looping chain cannot hold the
// console. On the live server a hash table entry's chain is walked under
// the table's semaphore, taken and given back entry by entry.
#include <algorithm>
#include <climits>
#include <set>
#include <string>
#include <vector>

#include "diag/console_internal.h"
#include "kernel/control_blocks.h"
#include "platform/enqdeq.h"

namespace console {
namespace {

// Message prefixes used in pairs: the Table pair for reads within hash tables and their chains,
// the plain pair for other walks.
constexpr char kRange[] = "Index out of range (";
constexpr char kError[] = "Read error at index=";
constexpr char kTableRange[] = "Table index out of range (";
constexpr char kTableError[] = "Read error at table index=";

// Holds a live semaphore for a scope (nullptr: none to hold).
class HeldSemaphore {
 public:
  // Takes the semaphore in the constructor and gives it in the destructor, so every return and
  // every loop pass releases it. Copying is deleted so the semaphore cannot be given twice.
  explicit HeldSemaphore(int32_t* s) : s_(s) {
    if (s_ != nullptr) enqdeq_take(s_);
  }
  ~HeldSemaphore() {
    if (s_ != nullptr) enqdeq_give(s_);
  }
  HeldSemaphore(const HeldSemaphore&) = delete;
  HeldSemaphore& operator=(const HeldSemaphore&) = delete;

 private:
  int32_t* s_;
};

// Shared state for one command. `visited_` spans every chain the walk follows, nested ones
// included, so a block reached twice anywhere ends the walk. `ended_` stays set once set, and
// output failures end the walk as well.
class Walk {
 public:
  Walk(Output& out, const ConsoleSource& source) : out_(out), source_(source) {}
  Output& out() { return out_; }
  const ConsoleSource& source() { return source_; }
  bool ended() const { return ended_ || out_.status() != 0; }

  // The block's words; on a failure its message line and the walk ends.
  bool Read(int64_t index, int32_t words, std::vector<int32_t>* w, const char* range = kRange,
            const char* error = kError) {
    // The buffer is resized to `words` on every call, even when the read fails.
    w->assign(words, 0);
    int32_t last = 0;
    if (DMPReadWords(source_, index, words, w->data(), &last) == 0) return true;
    out_.Line("");
    PutIndexMessage(out_, range, error, static_cast<int32_t>(index), ReadFailure::kRange);
    ended_ = true;
    return false;
  }
  // False (and the walk ends) when the index was printed before.
  bool Visit(int32_t index) {
    if (visited_.insert(index).second) return true;
    out_.Line("Circular list. Index=" + Number(index));
    ended_ = true;
    return false;
  }
  // Walks the blocks chained from `first` through their NEXT words.
  template <typename Row>
  void Chain(int32_t first, int32_t words, const char* range, const char* error, Row row) {
    std::vector<int32_t> w;
    // Marks a block visited before reading it, so a chain that loops back stops before printing a
    // block twice. Index 0 ends the chain, and each row is printed before its NEXT word in word 0
    // is followed.
    for (int32_t b = first; b != 0 && !ended();) {
      if (!Visit(b) || !Read(b, words, &w, range, error)) return;
      row(b, w);
      b = w[0];
    }
  }

  // The chain heads of the hash table at `table`, each handed to `entry`
  // with the entry's semaphore held on the live server. False when the
  // table's header cannot be read.
  template <typename Entry>
  bool HashTable(int32_t table, Entry entry, bool lock = true) {
    // The header holds the size, the entry size and the semaphore distance; its fourth word is not
    // used here.
    int32_t h[4] = {}, last = 0;
    if (DMPReadWords(source_, table, 4, h, &last) != 0) {
      out_.Line("");
      PutIndexMessage(out_, kTableRange, kTableError, table, ReadFailure::kRange);
      ended_ = true;
      return false;
    }
    const int64_t size = h[0], entry_size = h[1], distance = h[2];
    // A header with a nonpositive size or entry size, or a negative distance, walks nothing and
    // still returns true.
    if (size < 1 || entry_size < 1 || distance < 0) return true;
    for (int64_t k = 0; k < size && !ended(); ++k) {
      // With distance 0, one semaphore at table+4 serves every entry, and head k sits at
      // table+7+entry_size*k, so entry size 1 puts the heads at +7, +8, +9.
      int64_t semaphore = table + 4, head = table + 7 + entry_size * k;
      if (distance != 0) {
        // With a distance, each entry owns a stride that starts with its semaphore and ends with
        // its head. Distance 3 puts entry 0's semaphore at +4 and its head at +6, and entry 1's at
        // +7 and +9.
        semaphore = table + 4 + distance * k;
        head = table + 4 + distance * (k + 1) - 1;
      }
      // Held for the whole of this entry's walk and released before the next entry; lock false
      // passes nullptr, so nothing is taken.
      HeldSemaphore held(lock ? LiveSemaphore(source_, semaphore) : nullptr);
      int32_t first = 0;
      if (DMPReadWords(source_, head, 1, &first, &last) != 0) {
        out_.Line("");
        PutIndexMessage(out_, kTableRange, kTableError, static_cast<int32_t>(head),
                        ReadFailure::kRange);
        ended_ = true;
        return true;
      }
      entry(first);
    }
    return true;
  }

 private:
  Output& out_;
  const ConsoleSource& source_;
  std::set<int32_t> visited_;
  bool ended_ = false;
};

// The sessions of every channel of the channel list.
template <typename Row>
void ChannelUsers(Walk& walk, int32_t cha_list, Row row) {
  // Walks each channel's USR chain from the channel's CHA_USR word. `row` gets the USR index, the
  // channel's words and the user's words; both kinds of block share the walk's visited set.
  walk.HashTable(cha_list, [&](int32_t head) {
    walk.Chain(head, CHA_WORDS, "CHA index out of range (",
               "Read error at CHA index=", [&](int32_t, const std::vector<int32_t>& cha) {
                 walk.Chain(cha[CHA_USR], USR_WORDS, kRange, kError,
                            [&](int32_t b, const std::vector<int32_t>& w) { row(b, cha, w); });
               });
  });
}

void ListDcb(Walk& walk, const std::vector<int32_t>& sys) {
  // A DNAME of up to 18 bytes is padded into its column. A longer one is printed at the end of its
  // own line, and the remaining columns go on the next line after 42 blanks. A DNAME length the
  // layout cannot give prints a marker.
  const int32_t length = LayoutCount("DCB", "DNAME");
  walk.HashTable(sys[SYS_DCB_LIST], [&](int32_t head) {
    walk.Chain(head, DCB_WORDS, kTableRange, kTableError,
               [&](int32_t b, const std::vector<int32_t>& w) {
                 std::string line = Column(b) + Column(w[DCB_LID]);
                 if (length < 0) {
                   line += "(Unknown DNAME length)";
                 } else {
                   std::string name = BlockText(w, DCB_DNAME, length);
                   if (name.size() <= 18) {
                     name.resize(18, ' ');
                     line += name;
                   } else {
                     walk.out().Line(line + name);
                     line = std::string(42, ' ');
                   }
                 }
                 walk.out().Line(line + Column(w[DCB_MASTER_SEQNO]) + Column(w[DCB_ACCESS_MODE]) +
                                 Column(w[DCB_REFCOUNT]));
               });
  });
}

// The ICB or FICB chains of every TCB of the table list.
template <typename Row>
void ListTableChains(Walk& walk, const std::vector<int32_t>& sys, int32_t tcb_field, int32_t words,
                     Row row) {
  // `tcb_field` picks which chain of each TCB is walked, TCB_ICB or TCB_FICB, and `words` is the
  // size of its blocks.
  walk.HashTable(sys[SYS_TCB_LIST], [&](int32_t head) {
    walk.Chain(head, TCB_WORDS, kTableRange, kTableError,
               [&](int32_t, const std::vector<int32_t>& tcb) {
                 walk.Chain(tcb[tcb_field], words, "TCB index out of range (",
                            "Read error at TCB index=", row);
               });
  });
}

std::string StateWord(int32_t state) {
  static const char* const kStates[] = {"   Enlisted ", "     Active ", "  Suspended ",
                                        "       Idle ", "   Prepared ", " PrepareEnl ",
                                        "Heur Commit ", " Heur Rollb ", " Pend Deall "};
  // States 50 to 58 print as fixed 12-character words, so 54 prints "   Prepared ". Any other
  // state prints as a number.
  return state >= 50 && state <= 58 ? kStates[state - 50] : Column(state);
}

void ListObject(Walk& walk, int32_t object, const std::vector<int32_t>& sys) {
  Output& out = walk.out();
  auto line = [&out](std::string s) { out.Line(s); };
  switch (object) {
    case kCha:
      PutHeading(out, "        CHA   CHANNELNO         USR");
      walk.HashTable(sys[SYS_CHA_LIST], [&](int32_t head) {
        walk.Chain(head, CHA_WORDS, kTableRange, kTableError, [&](int32_t b, const auto& w) {
          line(Column(b) + Column(w[CHA_CHANNELNO]) + Column(w[CHA_USR]));
        });
      });
      return;
    case kDcb:
      PutHeading(out,
                 "        DCB         LID DNAME             MASTER_SEQN ACCESS_MODE    REFCOUNT");
      return ListDcb(walk, sys);
    case kIcb:
      PutHeading(out, "        ICB         TCB      IXTYPE    FK_XNAME         LID       TNAME");
      return ListTableChains(walk, sys, TCB_ICB, ICB_WORDS, [&](int32_t b, const auto& w) {
        line(Column(b) + Column(w[ICB_TCB]) + Column(w[ICB_IXTYPE]) + Column(w[ICB_FK_XNAME]) +
             Column(w[ICB_LID]) + Column(w[ICB_TNAME]));
      });
    case kFicb:
      PutHeading(out, "       FICB         ICB       REFCB FK_OPEN_STA    FK_TNAME    FK_XNAME");
      return ListTableChains(walk, sys, TCB_FICB, FICB_WORDS, [&](int32_t b, const auto& w) {
        line(Column(b) + Column(w[FICB_ICB]) + Column(w[FICB_REFCB]) +
             Column(w[FICB_FK_OPEN_STATUS]) + Column(w[FICB_FK_TNAME]) + Column(w[FICB_FK_XNAME]));
      });
    case kTcb:
      PutHeading(out, "        TCB       TNAME    USECOUNT         LID OUTER_ACCESS_MODE");
      walk.HashTable(sys[SYS_TCB_LIST], [&](int32_t head) {
        walk.Chain(head, TCB_WORDS, kTableRange, kTableError, [&](int32_t b, const auto& w) {
          line(Column(b) + Column(w[TCB_TNAME]) + Column(w[TCB_USECOUNT]) + Column(w[TCB_LID]) +
               "      " + Column(w[TCB_OUTER_ACCESS_MODE]));
        });
      });
      return;
    case kShpPsm:
      PutHeading(out, "       NEXT   PSM_PGMID    USECOUNT   TIMESTAMP STG_USECOUNT          SD");
      walk.HashTable(sys[SYS_SHP_PSM_LIST], [&](int32_t head) {
        walk.Chain(head, SHP_WORDS, kTableRange, kTableError, [&](int32_t b, const auto& w) {
          line(Column(b) + Column(w[SHP_CBKEY]) + Column(w[SHP_USECOUNT]) +
               Column(w[SHP_TIMESTAMP]) + Column(w[SHP_STG_USECOUNT]) + Column(w[SHP_SD]));
        });
      });
      return;
    case kShpSql:
      PutHeading(out, "    SHP_SQL    USECOUNT          SD SQLSTRING");
      walk.HashTable(sys[SYS_SHP_SQL_LIST], [&](int32_t head) {
        walk.Chain(head, SHP_WORDS, kTableRange, kTableError, [&](int32_t b, const auto& w) {
          // The statement's text follows the block's first 20 words.
          const int32_t bytes = std::max(w[SHP_SQL_SQLLEN], 0);
          std::vector<int32_t> text;
          if (!walk.Read(int64_t{b} + 20, (bytes + 3) / 4, &text, kTableRange, kTableError)) return;
          line(Column(b) + Column(w[SHP_USECOUNT]) + Column(w[SHP_SD]) +
               std::string(reinterpret_cast<const char*>(text.data()), bytes));
        });
      });
      return;
    case kThr:
      PutHeading(out, "        THR");
      walk.Chain(sys[SYS_THR], THR_WORDS, kRange, kError,
                 [&](int32_t b, const auto&) { line(Column(b)); });
      return;
    case kUsr: {
      PutHeading(out, "        USR         LVL         TRS      USERID NAME");
      const int32_t length = LayoutCount("USR", "NAME");
      ChannelUsers(walk, sys[SYS_CHA_LIST], [&](int32_t b, const auto&, const auto& w) {
        line(Column(b) + Column(w[USR_LVL]) + Column(w[USR_TRS]) + Column(w[USR_USERID]) +
             (length < 0 ? std::string("(Unknown NAME length)") : BlockText(w, USR_NAME, length)));
      });
      return;
    }
    case kDbs:
      PutHeading(out, "        DBS    USECOUNT    DEBUGGEE    DEBUGGER      STATUS");
      walk.Chain(sys[SYS_DBS], DBS_WORDS, kRange, kError, [&](int32_t b, const auto& w) {
        line(Column(b) + Column(w[DBS_USECOUNT]) + Column(w[DBS_USR_DEBUGGEE]) +
             Column(w[DBS_USR_DEBUGGER]) + Column(w[DBS_STATUS]));
      });
      return;
    case kXaent:
      PutHeading(out, "      XAENT   USE-COUNT       STATE         USR          TP      LENGTH");
      walk.Chain(sys[SYS_FIRST_XAENT], XAENT_WORDS, kRange, kError, [&](int32_t b, const auto& w) {
        line(Column(b) + Column(w[XAENT_USECOUNT]) + StateWord(w[XAENT_STATE]) +
             Column(w[XAENT_USR]) + Column(w[XAENT_TP]) +
             Column(w[XAENT_GTRID_LENGTH] + w[XAENT_BQUAL_LENGTH]));
      });
      return;
    default:
      return;
  }
}

// Whether `table` is one of the hash tables the SYS block names. Only
// those have semaphores in their words: a typed index may name any words,
// and taking a "semaphore" there could wait for ever or wake threads the
// words merely happen to name, so such a table is read without locking.
bool SystemHashTable(const ConsoleSource& source, int32_t table) {
  std::vector<int32_t> sys(SYS_WORDS);
  int32_t last = 0;
  // An unreadable SYS block counts as not a system table, so the table is read without locking.
  if (DMPReadWords(source, SysIndex(source), SYS_WORDS, sys.data(), &last) != 0) return false;
  for (const int32_t field :
       {SYS_CHA_LIST, SYS_DCB_LIST, SYS_TCB_LIST, SYS_SHP_PSM_LIST, SYS_SHP_SQL_LIST})
    if (sys[field] == table) return true;
  return false;
}

void ListHashTable(Walk& walk, int32_t table) {
  Output& out = walk.out();
  int32_t h[4] = {}, last = 0;
  if (DMPReadWords(walk.source(), table, 4, h, &last) != 0) {
    out.Line("");
    PutIndexMessage(out, kRange, kError, table, ReadFailure::kRange);
    return;
  }
  // Computes the table's extent from its header. A size of 0 gives 4 words, which is reported as
  // absurd before any other field is checked; the value is clamped to int32 only for printing.
  const int64_t words = int64_t{h[0]} * h[1] + 4;
  if (words < 7) {
    out.Line("The SIZE and the ENTRY SIZE values in the table header gives an absurd size of ");
    out.Line("the table (" +
             Number(static_cast<int32_t>(std::clamp<int64_t>(words, INT32_MIN, INT32_MAX))) +
             " words)");
    return;
  }
  out.Line("SEMAPHORE HEADER");
  out.Line("================");
  bool broken = false;
  PutLabelInt(out, "SIZE:               ", h[0]);
  if (h[0] <= 0) out.Line("The value of SIZE must be greater than zero"), broken = true;
  PutLabelInt(out, "ENTRY SIZE:         ", h[1]);
  if (h[1] <= 0) out.Line("The value of ENTRY SIZE must be greater than zero"), broken = true;
  PutLabelInt(out, "SEMAPHORE DISTANCE: ", h[2]);
  if (h[2] < 0)
    out.Line("The value of SEMAPHORE DISTANCE must be greater than or equal to zero"),
        broken = true;
  PutLabelInt(out, "COUNT:              ", h[3]);
  out.Line("");
  // Any header error found above stops the listing after the header.
  if (broken) return;
  const bool lock = SystemHashTable(walk.source(), table);
  // A chain as items: the head as a column, then "-> " and each further
  // block; a line ends before every fifth item.
  int32_t items = 0;
  std::string pending;
  auto item = [&](const std::string& s) {
    // Items are not reset between heads in the single-semaphore form, so heads and their links run
    // on together five to a line.
    if (items % 5 == 0 && items > 0) {
      out.Line(pending);
      pending.clear();
    }
    pending += s;
    ++items;
  };
  auto chain = [&](int32_t head) {
    item(Column(head));
    if (head == 0) return;
    std::vector<int32_t> w;
    int32_t b = head;
    // The head is marked visited before it is read. Only word 0, the NEXT word, of each block is
    // read.
    if (!walk.Visit(b)) return;
    for (int32_t n = 0; !walk.ended(); ++n) {
      int32_t next = 0;
      if (DMPReadWords(walk.source(), b, 1, &next, &last) != 0) {
        out.Line(pending);
        pending.clear();
        out.Line("");
        PutIndexMessage(out, kTableRange, kTableError, b, ReadFailure::kRange);
        return;
      }
      if (next == 0) return;
      if (!walk.Visit(next)) return;
      item("-> " + Column(next));
      b = next;
    }
  };
  // Entry size 1 means a single semaphore of two words at table+4, printed once, followed by every
  // head.
  if (h[1] == 1) {
    out.Line("  SEMAPHORE");
    out.Line("  =========");
    int32_t s[2] = {};
    if (DMPReadWords(walk.source(), int64_t{table} + 4, 2, s, &last) == 0) PutSemaphore(out, "", s);
    out.Line("");
    out.Line("      INDEX");
    out.Line("      =====");
    walk.HashTable(
        table, [&](int32_t head) { chain(head); }, lock);
    if (!pending.empty()) out.Line(pending);
  } else if (h[2] == 0) {
    out.Line("The value of SEMAPHORE DISTANCE must be greater than zero");
    return;
  } else {
    out.Line("  SEMAPHORE                                                       INDEX");
    out.Line("  =========                                                       =====");
    // Gives each entry its own line or lines, starting with that entry's semaphore words and
    // followed by its chain.
    for (int64_t k = 0; k < h[0] && !walk.ended(); ++k) {
      const int64_t sem = int64_t{table} + 4 + int64_t{h[2]} * k;
      int32_t s[2] = {}, head = 0;
      if (DMPReadWords(walk.source(), sem, 2, s, &last) != 0 ||
          DMPReadWords(walk.source(), sem + h[2] - 1, 1, &head, &last) != 0) {
        out.Line("");
        PutIndexMessage(out, kTableRange, kTableError, static_cast<int32_t>(sem),
                        ReadFailure::kRange);
        break;
      }
      const std::string sem_text =
          Column(s[0]) + (s[0] < 1 ? "(taken) " : "(free)  ") + Column(s[1]) +
          (s[1] != 0 ? "(somebody could be waiting) " : "(nobody is waiting)         ");
      items = 0;
      pending = sem_text;
      // The entry's semaphore is held while its chain is read, and only for tables the SYS block
      // names.
      HeldSemaphore held(lock ? LiveSemaphore(walk.source(), sem) : nullptr);
      chain(head);
      out.Line(pending);
      pending.clear();
    }
  }
  out.Line("");
}

void ListIndexList(Walk& walk, int32_t index) {
  Output& out = walk.out();
  out.Line("      INDEX");
  out.Line("      =====");
  // Follows word 0 from the given index, printing one index per line. The read comes before the
  // visit check, so an unreadable index is reported before any loop is detected. A NEXT of 0 ends
  // the list with a blank line.
  int32_t b = index, last = 0;
  while (!walk.ended()) {
    int32_t next = 0;
    if (DMPReadWords(walk.source(), b, 1, &next, &last) != 0) {
      PutIndexMessage(out, kRange, kError, b, ReadFailure::kRange);
      return;
    }
    if (!walk.Visit(b)) return;
    out.Line(Column(b));
    if (next == 0) {
      out.Line("");
      return;
    }
    b = next;
  }
}

}  // namespace

// Text bytes of a block's words, without trailing blanks.
std::string BlockText(const std::vector<int32_t>& w, int32_t offset, int32_t bytes) {
  // Bytes available from `offset` to the end of the words. With 10 words and offset 8 only 8 bytes
  // remain, so asking for 20 yields 8. Trailing blanks and NULs are then stripped.
  const int64_t room = (static_cast<int64_t>(w.size()) - offset) * 4;
  if (bytes < 0 || offset < 0 || room <= 0) return std::string();
  std::string s(reinterpret_cast<const char*>(w.data() + offset),
                static_cast<size_t>(std::min<int64_t>(bytes, room)));
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

void WalkChannelUsers(Output& out, const ConsoleSource& source, int32_t cha_list,
                      const std::function<void(const std::vector<int32_t>& cha,
                                               const std::vector<int32_t>& usr)>& each) {
  // Uses a fresh walk for each call, so its visited set is not shared with any other walk. The
  // user's index is dropped before `each` is called.
  Walk walk(out, source);
  ChannelUsers(walk, cha_list,
               [&](int32_t, const std::vector<int32_t>& cha, const std::vector<int32_t>& usr) {
                 each(cha, usr);
               });
}

int32_t ListCommand(Output& out, const ConsoleSource& source, int32_t object, bool has_index,
                    int32_t index) {
  switch (object) {
    // LVL, STM and TRS have no listing and print nothing.
    case kLvl:
    case kStm:
    case kTrs:
      return out.status();
    case kShp:
      out.Line("Use LIST SHP_PSM or LIST SHP_SQL instead");
      return out.status();
    case kSys:
    case kTp:
    case kTrb:
    case 0:
      PutHelp(out, kHelpList);
      return out.status();
    default:
      break;
  }
  Walk walk(out, source);
  if (object == kHashtable || object == kIndexlist) {
    // Without an index, the raw walks start at index 0.
    if (!has_index) index = 0;
    if (object == kHashtable) {
      ListHashTable(walk, index);
    } else {
      ListIndexList(walk, index);
    }
    return out.status();
  }
  const int32_t sys_index = SysIndex(source);
  std::vector<int32_t> sys;
  // The SYS block is read first because every listing starts from its fields; a failed read has
  // already printed its message.
  if (!walk.Read(sys_index, SYS_WORDS, &sys)) return out.status();
  ListObject(walk, object, sys);
  return out.status();
}

}  // namespace console
