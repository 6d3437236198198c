// ZAVSERV: the databank kernel as it runs (runtime statistics, background
// threads, open databanks and tables) read from its control area, live or
// a dump file's copy. The report conventions (132-character lines, number
// fields, the index guard) are shared with the bufferpool report. Every
// index taken from a stored word is held to the area before it is read,
// and every walk is bounded by the entries the area can hold, so a damaged
// or changing area can neither send the report outside it nor hold it.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>

#include "diag/kernel_report.h"
#include "dk/background_threads.h"
#include "dk/commit_write_set.h"
#include "dk/control_area.h"
#include "dk/control_words.h"
#include "dk/databank_file.h"
#include "dk/table_entries.h"
#include "platform/error_numbers.h"
#include "platform/os_status.h"
#include "platform/server_clock.h"
#include "platform/sql_limits.h"

namespace console {

// Renders the field in full, then clips it to the room left on the line. The width is held to
// 0..132. A value whose digits exceed the width, and INT32_MIN in every case, becomes a run of '*'
// as wide as the field. For example, width 6 gives " 12345" for 12345 and "******" for 1234567.
// INT32_MIN gives 11 stars at width 11, although its 11 digits would fit.
void DKDumpPutInt(std::string* line, int32_t width, int32_t value) {
  const std::string digits = std::to_string(value);
  const size_t w = static_cast<size_t>(std::clamp(width, 0, kReportLineBytes));
  const std::string text = value == INT32_MIN || digits.size() > w
                               ? std::string(w, '*')
                               : std::string(w - digits.size(), ' ') + digits;
  // A line already at or past 132 characters leaves zero room, so nothing is appended. The min
  // keeps the unsigned subtraction from wrapping.
  const size_t room = kReportLineBytes - std::min<size_t>(line->size(), kReportLineBytes);
  line->append(text, 0, std::min(room, text.size()));
}

// Reads six fixed slices of the 14 digits, each through a precision-limited %s, so `digits` must
// hold at least 14 characters. The 19 formatted characters and the terminator fit `text[20]`; only
// as many as the line has room for are appended.
void DKDumpTimestamp(std::string* line, const char* digits) {
  char text[20];
  std::snprintf(text, sizeof text, "%.4s-%.2s-%.2s %.2s:%.2s:%.2s", digits, digits + 4, digits + 6,
                digits + 8, digits + 10, digits + 12);
  const size_t room = kReportLineBytes - std::min<size_t>(line->size(), kReportLineBytes);
  line->append(text, std::min<size_t>(room, 19));
}

// Does no bounds check; callers test the index with In first. The relaxed atomic load through
// atomic_ref returns each word as one value even while the running kernel stores to it.
int32_t AreaReport::At(int64_t index) const {
  return std::atomic_ref<int32_t>(const_cast<int32_t&>(area_[index]))
      .load(std::memory_order_relaxed);
}

// Outside the area, the guard line is written only once and the report is marked ended. The call
// returns 0 so the caller can go on with a neutral value. Every later Put, PutInt and EndLine then
// does nothing.
int32_t AreaReport::Fixed(int64_t index) {
  if (In(index)) return At(index);
  if (!ended_) End(index);
  return 0;
}

// Copies four bytes per word in memory order and stops at the first word outside the area, so the
// result can be shorter than `bytes`. The last word gives only the bytes still wanted. For
// example, 14 bytes take 4, 4, 4 and 2 from four words.
std::string AreaReport::Bytes(int64_t first, int32_t bytes) const {
  std::string text;
  for (int32_t k = 0; k < bytes && In(first + k / 4); k += 4) {
    const int32_t word = At(first + k / 4);
    char b[4];
    std::memcpy(b, &word, 4);
    text.append(b, std::min(4, bytes - k));
  }
  return text;
}

// Text past column 132 is dropped rather than wrapped.
void AreaReport::Put(std::string_view text) {
  if (ended_) return;
  const size_t room = kReportLineBytes - std::min<size_t>(line_.size(), kReportLineBytes);
  line_.append(text.substr(0, room));
}

void AreaReport::PutInt(int32_t value, int32_t width) {
  if (!ended_) DKDumpPutInt(&line_, width, value);
}

// An empty pending line is still written, which is how Blank produces an empty line.
void AreaReport::EndLine() {
  if (ended_) return;
  out_.Line(line_);
  line_.clear();
}

// Flushes any partly built line first so the guard message stands on a line of its own. An index
// outside the int32 range shows 11 stars. Guard leaves the report running; End and Stop are what
// mark it ended.
void AreaReport::Guard(int64_t index) {
  if (ended_) return;
  EndLine();
  Put("Index out of range: ");
  if (index < INT32_MIN || index > INT32_MAX)
    Put(std::string(11, '*'));
  else
    PutInt(static_cast<int32_t>(index));
  EndLine();
}

void PutKernelHeader(AreaReport& r, std::string_view title) {
  char now[16];
  mdr_local_time_text(now);
  r.Blank();
  r.Put(title);
  r.PutTime(now);
  r.Put(" ***");
  r.EndLine();
  r.Blank();
  r.Line("Hardware, operating system Windows");
  char version[70];
  int32_t n = sizeof version;
  version_text(1, version, &n);
  r.Line("Current ZAVOR/DB version is " + std::string(version, std::clamp(n, 0, 70)));
  // The stored length is held to the name field. Fixed is then called on the word that holds the
  // name's last byte, so a truncated area ends the report with the guard line instead of printing
  // a shortened name. For example, length 10 checks BP_DBNAME + 2.
  const int32_t length = std::clamp(r.Fixed(BP_DBNAME_LENGTH), 0, BP_DBNAME_BYTES);
  r.Fixed(BP_DBNAME + (length + 3) / 4 - 1);
  r.Line("Database name: " + r.Bytes(BP_DBNAME, length));
  // The 14 start-time characters span four words, so word BP_START_TIME + 3 is the one guarded.
  r.Fixed(BP_START_TIME + 3);
  const std::string started = r.Bytes(BP_START_TIME, 14);
  r.Put("System started at ");
  // DKDumpTimestamp reads 14 characters, so the time is printed only when all 14 bytes came from
  // the area.
  if (started.size() == 14) r.PutTime(started.c_str());
  r.EndLine();
  const int32_t status = r.Fixed(BP_STATUS);
  switch (status) {
    case BP_STATUS_DOWN:
      r.Line("System status is down");
      break;
    case BP_STATUS_SHUTDOWN:
      r.Line("Shutdown in progress");
      break;
    case BP_STATUS_UP:
      r.Line("System status is up");
      break;
    case BP_STATUS_ERROR:
      r.Blank();
      r.Line("*** System status is set to error");
      break;
    default:
      r.Blank();
      r.Label("*** System status is undefined: ", status);
      break;
  }
  r.Blank();
  // A stored -1 skips the line, as does a report that has already ended.
  const int32_t os_error = r.Fixed(BP_LAST_OS_ERROR);
  if (os_error != -1 && !r.ended()) {
    constexpr std::string_view kOpen = "Last OS error message: '";
    std::string text = os_status_string(os_error);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // The closing quote stands at column 131 at the latest.
    const size_t room = kReportLineBytes - 1 - kOpen.size();
    // With the 24-character opening, room is 132 - 1 - 24 = 107. A longer message is cut to 104
    // characters and "..." is added, so the whole line is exactly 132 characters.
    if (text.size() > room) text = text.substr(0, room - 3) + "...";
    r.Line(std::string(kOpen) + text + "'");
  }
}

namespace {

// A state's text by its value (`names[v]` for 0 <= v < count), else the
// number in `width` - 1 characters and a blank.
void PutState(AreaReport& r, int32_t value, const char* const* names, int32_t count,
              int32_t width) {
  // Null entries fall back to the number as well. The number takes `width` - 1 characters plus a
  // blank, so the column keeps the width of the names. For example, width 18 and value 12 give 17
  // right-aligned characters and a blank.
  if (value >= 0 && value < count && names[value] != nullptr) {
    r.Put(names[value]);
  } else {
    r.PutInt(value, width - 1);
    r.Put(" ");
  }
}

// A state named from `first` on (`names[v - first]`), else the number in
// `width` characters.
void PutNamed(AreaReport& r, int32_t value, int32_t first, const char* const* names, int32_t count,
              int32_t width) {
  // Values are mapped from `first` on. For PutDatabankType (first 1), type 5 picks " SHADOW",
  // while type 6, whose entry is null, and types 0 and 8 print as numbers 7 characters wide.
  if (value >= first && value < first + count && names[value - first] != nullptr)
    r.Put(names[value - first]);
  else
    r.PutInt(value, width);
}

}  // namespace

void PutDatabankType(AreaReport& r, int32_t type) {
  static const char* const kTypes[] = {" NULL  ", " TRANS ", " LOG   ", " WORK  ",
                                       " SHADOW", nullptr,   " BACKUP"};
  PutNamed(r, type, 1, kTypes, 7, 7);
}

void PutCheckState(AreaReport& r, int32_t state) {
  static const char* const kChecks[] = {" Init    ", " Working ", " Wait B. ", " Backgr. ",
                                        " Aborting", " Aborted ", " Complete"};
  // Check states 14 to 20 map to the seven names; any other value prints as a 9-character number.
  PutNamed(r, state, 14, kChecks, 7, 9);
}

void PutEntryName(AreaReport& r, int32_t e, size_t width) {
  // At most kSqlMaxNameBytes are read, and fewer if the area ends first.
  std::string name = r.Bytes(int64_t{e} + DBE_NAME, kSqlMaxNameBytes);
  // Trailing blanks and NULs are cut. An all-blank name yields npos, and npos + 1 wraps to 0, so
  // the whole string is erased and an empty name is padded to `width`.
  name.erase(name.find_last_not_of(std::string(" \0", 2)) + 1);
  // A name that fits is padded to `width`. A longer one goes on its own line, and `width` blanks
  // then keep the following columns aligned.
  if (name.size() <= width) {
    name.resize(width, ' ');
    r.Put(name);
  } else {
    r.Line(name);
    r.Put(std::string(width, ' '));
  }
}

void PutInvalidDatabankArea(AreaReport& r, int32_t start, int32_t end) {
  r.Blank();
  r.Label("*** Invalid databank area start: ", start);
  r.Label("                          end  : ", end);
  r.Blank();
}

void PutVerificationCounters(AreaReport& r, bool all) {
  // Background checks of databanks are deferred work: those running, the
  // requests waiting for a thread (woken, or refused at the limit and owed
  // another pass), and the limit. Both waiting lines show the sum.
  r.Label("Databank verification count              : ", r.Fixed(BP_VERIFICATION_COUNT));
  r.Label("Running background verifications         : ", r.Fixed(BP_CHECKING_THREADS));
  // The two counts are added in 64 bits and clamped, so two large stored values cannot overflow
  // the label's int32.
  const int32_t waiting = static_cast<int32_t>(std::clamp<int64_t>(
      int64_t{r.Fixed(BP_DEFERRED_THREADS)} + r.Fixed(BP_DEFERRED_REFUSED), INT32_MIN, INT32_MAX));
  r.Label("Pending background verifications         : ", waiting);
  if (all) {
    r.Label("Background verifications put aside       : ", waiting);
    r.Label("Max. parallel background verifications   : ", r.Fixed(BP_HALF_BACKGROUND));
  }
  const int32_t failures = r.Fixed(BP_VERIFICATION_FAILURES);
  // The failures line appears only when the count is nonzero.
  if (failures != 0) r.Label("Databank verification failures           : ", failures);
}

void PutVerificationOption(AreaReport& r) {
  // The sign of the stored option selects the line: 0 means index pages, positive means all pages,
  // and negative is reported as invalid.
  const int32_t option = r.Fixed(BP_CHECK_OPTION);
  if (option == 0)
    r.Line("Databank verification is only done on index pages...");
  else if (option > 0)
    r.Line("Databank verification is performed on all pages");
  else
    r.Label("**  Invalid databank verification option: ", option);
}

// The bucket count is read without a check, so callers must have confirmed HeadInside. Each bucket
// chain and each second chain is cut at Limit(DBE_WORDS) separately, so one bucket visits at most
// limit × limit entries.
bool ForEachDatabank(HashWalk& h, const std::function<void(int32_t)>& each) {
  AreaReport& r = h.r;
  const int32_t buckets = r.At(int64_t{h.table} + HASH_BUCKETS);
  const int64_t limit = h.Limit(DBE_WORDS);
  for (int64_t b = 1; b <= buckets && !r.ended(); ++b) {
    if (!r.In(h.BucketWord(b))) {
      r.Guard(h.BucketWord(b));
      return false;
    }
    int64_t steps = 0;
    for (int32_t e = r.At(h.BucketWord(b)); e >= 1 && steps < limit; ++steps) {
      // The link word through word DBE_WORDS - 2 must lie inside the area. The guard names the low
      // index when it is below 1, and otherwise the high one.
      if (!r.In(int64_t{e} + ENTRY_LINK, int64_t{e} + DBE_WORDS - 2)) {
        r.Guard(int64_t{e} + ENTRY_LINK < 1 ? int64_t{e} + ENTRY_LINK : int64_t{e} + DBE_WORDS - 2);
        // Only this bucket's chain ends here; the outer loop goes on to the next bucket.
        break;
      }
      // The entry, then the entries of its second chain.
      int64_t second = 0;
      for (int32_t d = e; d >= 1 && second < limit; ++second) {
        // Second-chain entries are checked from their own index, not from the link word.
        if (!r.In(d, int64_t{d} + DBE_WORDS - 2)) {
          r.Guard(int64_t{d} + DBE_WORDS - 2);
          break;
        }
        each(d);
        d = r.At(int64_t{d} + DBE_DEPENDENT);
      }
      // The next bucket entry comes from `e`'s link word, which was checked before the second
      // chain was walked.
      e = r.At(int64_t{e} + ENTRY_LINK);
    }
  }
  return true;
}

namespace {

// The partitions form a list linked through ENTRY_LINK, and the set of visited indexes ends a list
// that loops back on itself. A value below 1 ends the list normally.
void PutPartitions(AreaReport& r) {
  int32_t p = r.Fixed(BP_FIRST_PARTITION);
  // A damaged list that loops ends at the first partition seen again.
  for (std::set<int32_t> seen; p >= 1 && seen.insert(p).second && !r.ended();) {
    if (!r.In(p + ENTRY_LINK, p + PART_STAT_SWAPPED)) {
      // Whichever end of the partition's words failed the check is the index the guard reports.
      r.Guard(r.In(p + ENTRY_LINK) ? p + PART_STAT_SWAPPED : int64_t{p} + ENTRY_LINK);
      return;
    }
    const std::string title =
        "Buffer size " + std::to_string(2 * int64_t{r.At(p + PART_UNITS)}) + "K";
    r.Line(title);
    r.Line(std::string(title.size(), '-'));
    r.Label("No. of page buffers            : ", r.At(p + PART_PAGES));
    r.Label("No. of page partitions         : ", r.At(p + PART_GROUPS));
    const int32_t requests = r.At(p + PART_STAT_REQUESTS), faults = r.At(p + PART_STAT_FAULTS);
    r.Label("No. of page requests           : ", requests);
    r.Put("No. of page faults             : ");
    r.PutInt(faults);
    // The fault rate is shown only when both counts are positive, computed in 64 bits so the × 100
    // cannot overflow. For example, 3 faults in 40 requests give 300 / 40 = 7, printed as "     7
    // %".
    if (requests > 0 && faults > 0) {
      r.PutInt(static_cast<int32_t>(
                   std::clamp<int64_t>(int64_t{faults} * 100 / requests, INT32_MIN + 1, INT32_MAX)),
               6);
      r.Put(" %");
    }
    r.EndLine();
    r.Label("No. of pages swapped out       : ", r.At(p + PART_STAT_SWAPPED));
    r.Blank();
    // The next partition index is read only after this one's words were checked.
    p = r.At(p + ENTRY_LINK);
  }
}

}  // namespace

void DKDumpRuntimeStats(AreaReport& r) {
  PutKernelHeader(r, "***  ZAVOR/DB runtime statistics ");
  r.Label("Error count                    : ", r.Fixed(BP_ERROR_COUNT));
  r.Label("No. of request threads         : ", r.Fixed(BP_REQUEST_THREADS));
  r.Label("No. of background threads      : ", r.Fixed(BP_BACKGROUND_THREADS));
  r.Label("No. of I/O threads             : ", r.Fixed(BP_IO_SERVERS));
  r.Blank();
  r.Line("Page management statistics");
  r.Line("==========================");
  r.Label("No. of pages written to disk   : ", r.Fixed(BP_PAGES_WRITTEN));
  r.Label("No. of file extend operations  : ", r.Fixed(BP_EXTENDS));
  r.Blank();
  PutPartitions(r);
  r.Line("Transaction management statistics");
  r.Line("=================================");
  r.Label("No. of transaction commits     : ", r.Fixed(BP_COMMITS));
  r.Label("No. of read commits            : ", r.Fixed(BP_READ_COMMITS));
  r.Label("No. of transaction checks      : ", r.Fixed(BP_TRANSACTION_CHECKS));
  r.Label("No. of transaction aborts      : ", r.Fixed(BP_TRANSACTION_ABORTS));
  // The pending-restart count is shown only when the transaction databank word is at least 1;
  // otherwise the line reads "unknown".
  if (r.Fixed(BP_TRANS_DATABANK) < 1)
    r.Line("No. of pending restarts        :    unknown (TRANSDB not open)");
  else
    r.Label("No. of pending restarts        : ", r.Fixed(BP_PENDING_RESTARTS));
}

namespace {

void PutBackgroundThreads(AreaReport& r) {
  static const char* const kStates[] = {
      " Unused           ", " Prepare for next ", " Inactive         ", " Inactive slave   ",
      " Active soon      ", " Active           ", " Active slave     ", " Queue management ",
      " I/O processing   ", " DB Checking      "};
  r.Blank();
  r.Line("Background threads");
  r.Line("=================");
  r.Line("      SWA State             Trans-no Trans-count");
  const int32_t first = r.Fixed(BP_FIRST_SWA), last = r.Fixed(BP_LAST_SWA);
  // The slots run from the first to the last slot index in steps of SWA_WORDS. A 64-bit index
  // keeps the step from overflowing near INT32_MAX, and the slot's own index is the first column.
  for (int64_t s = first; s <= last && !r.ended(); s += SWA_WORDS) {
    if (!r.In(s + SWA_STATE, s + SWA_COUNT)) {
      r.Guard(r.In(s + SWA_STATE) ? s + SWA_COUNT : s + SWA_STATE);
      break;
    }
    r.PutInt(static_cast<int32_t>(s), 9);
    // The ten names cover states 0 to 9; any other value prints as a number 18 characters wide.
    PutState(r, r.At(s + SWA_STATE), kStates, 10, 18);
    r.PutInt(r.At(s + SWA_TRANS), 9);
    r.PutInt(r.At(s + SWA_COUNT), 12);
    r.EndLine();
  }
  r.Blank();
  r.Put("Pending background thread requests : ");
  r.PutInt(r.Fixed(BP_PENDING_BACKGROUND));
  r.EndLine();
  // The awaited-transaction line is written only when the word is nonzero.
  const int32_t waiting = r.Fixed(BP_AWAITED_TRANSACTION);
  if (waiting != 0) {
    r.Put("Application waiting for trans-no: ");
    r.PutInt(waiting);
    r.EndLine();
  }
}

// The entry's words are read with At, which relies on ForEachDatabank having checked e through e +
// DBE_WORDS - 2. The columns follow the heading that PutDatabanks writes.
void PutDatabankRow(AreaReport& r, int32_t e) {
  static const char* const kAccess[] = {" Exclusive", " Write    ", " Shared   ", " Read     ",
                                        " None     "};
  PutEntryName(r, e, 18);
  r.PutInt(r.At(e + DBE_DID), 9);
  r.PutInt(r.At(e + DBE_SEQNO), 7);
  PutDatabankType(r, r.At(e + DBE_KIND));
  r.Put(" ");
  r.PutInt(r.At(e + DBE_OPENS), 6);
  PutNamed(r, r.At(e + DBE_ACCESS), 1, kAccess, 5, 10);
  PutCheckState(r, r.At(e + DBE_STATE));
  if (r.At(e + DBE_OFFLINE) != 0) r.Put("  Offline");
  r.EndLine();
  const int32_t error = r.At(e + DBE_ERROR);
  if (error != 0) {
    r.Put("Databank error status:");
    // The stored error is offset by ERR_DATABANK_KERNEL_BASE in 64 bits and clamped to int32.
    r.PutInt(static_cast<int32_t>(
        std::clamp<int64_t>(int64_t{error} + ERR_DATABANK_KERNEL_BASE, INT32_MIN, INT32_MAX)));
    r.EndLine();
    r.Blank();
  }
}

void PutDatabanks(AreaReport& r) {
  r.Blank();
  r.Line("Databank statistics");
  r.Line("===================");
  const int32_t hash = r.Fixed(BP_DATABANK_HASH), start = r.Fixed(BP_DATABANK_FIRST),
                end = r.Fixed(BP_DATABANK_LAST);
  // Any of the three Fixed reads may have ended the report with the guard line.
  if (r.ended()) return;
  // A table index below 258, or one lying after the first databank entry, is reported as invalid
  // and nothing is walked.
  if (hash < 258 || hash > start) {
    r.Blank();
    r.Label("*** Invalid pointer to hash table: ", hash);
    return;
  }
  // The capacity counts whole entries from start to end. For example, start 1000, end 1990 and
  // entries of 10 words give 100. When end is before start, the capacity is at most 0, Limit is at
  // most 0, no rows are walked, and the invalid-area lines follow.
  HashWalk h{r, hash, (int64_t{end} - start) / DBE_WORDS + 1};
  r.Line("Name                DBANKID  SEQNO Type    Users Access    DB-Check");
  // A table head outside the area ends the whole report at the first word that fails the check.
  if (!h.HeadInside())
    return r.End(r.In(int64_t{hash} + HASH_BUCKETS) ? hash + HASH_FIRST_BUCKET
                                                    : hash + HASH_BUCKETS);
  // The free-list length only serves to write the message when the list does not end within the
  // limit.
  h.FreeLength(DBE_WORDS, "*** Non terminated free list...");
  int32_t rows = 0;
  ForEachDatabank(h, [&](int32_t e) {
    PutDatabankRow(r, e);
    ++rows;
  });
  r.Blank();
  r.Label("No. of databanks currently open          : ", rows);
  r.Label("Max number of databanks open concurrently: ",
          static_cast<int32_t>(std::clamp<int64_t>(h.capacity, INT32_MIN, INT32_MAX)));
  if (h.capacity < 1) PutInvalidDatabankArea(r, start, end);
  PutVerificationCounters(r, false);
  PutVerificationOption(r);
}

// Unlike the databank section, an invalid area (capacity below 2) is reported first and the walk
// still runs. A table index below 258 skips the walk, but the maximum line is still written.
void PutTables(AreaReport& r) {
  r.Blank();
  r.Line("Table statistics");
  r.Line("================");
  const int32_t start = r.Fixed(BP_TABLE_FIRST), end = r.Fixed(BP_TABLE_LAST),
                hash = r.Fixed(BP_TABLE_HASH);
  if (r.ended()) return;
  HashWalk h{r, hash, (int64_t{end} - start) / TBE_WORDS + 1};
  if (h.capacity < 2) {
    r.Blank();
    r.Label("*** Invalid table area start: ", start);
    r.Label("                       end  : ", end);
    r.Blank();
  }
  if (hash < 258) {
    r.Blank();
    r.Label("*** Invalid pointer to hash table: ", hash);
  } else {
    if (!h.HeadInside())
      return r.End(r.In(int64_t{hash} + HASH_BUCKETS) ? hash + HASH_FIRST_BUCKET
                                                      : hash + HASH_BUCKETS);
    h.FreeLength(TBE_WORDS, "*** Non terminated free list...");
    int64_t open = 0;
    const int64_t limit = h.Limit(TBE_WORDS);
    // Each chained entry is counted, together with the shadow entries linked through TBE_NEXT,
    // each chain cut at the same limit.
    h.ForEachChained(TBE_WORDS, "*** Non terminated table list...", [&](int32_t e) {
      // A false answer ends only this bucket's chain, and ForEachChained then writes no "non
      // terminated" message for it.
      if (!h.EntryInside(e, TBE_WORDS)) return false;
      ++open;
      int64_t second = 0;
      int32_t d = r.At(int64_t{e} + TBE_NEXT);
      for (; d >= 1 && second < limit; ++second) {
        if (!r.In(d, int64_t{d} + TBE_WORDS - 2)) {
          r.Guard(int64_t{d} + TBE_WORDS - 2);
          // Clearing `d` after the guard line keeps the shadow-chain message from being written as
          // well.
          d = 0;
          break;
        }
        ++open;
        d = r.At(int64_t{d} + TBE_NEXT);
      }
      if (d >= 1) {
        r.Line("*** Non terminated shadow chain...");
        r.Blank();
      }
      return true;
    });
    r.Label("No. of tables currently open             : ",
            static_cast<int32_t>(std::min<int64_t>(open, INT32_MAX)));
  }
  r.Label("Max number of tables open concurrently   : ",
          static_cast<int32_t>(std::clamp<int64_t>(h.capacity, INT32_MIN, INT32_MAX)));
}

}  // namespace

// The sections run in a fixed order against one AreaReport. Once any of them ends the report with
// the guard line, the sections after it write nothing.
int32_t DKDumpBackground(Output& out, const int32_t* area, int64_t bound) {
  AreaReport r(out, area, bound);
  DKDumpRuntimeStats(r);
  PutBackgroundThreads(r);
  PutDatabanks(r);
  PutTables(r);
  return out.status();
}

// The word at BP_LOWEST_BUFFER holds the index of the lowest page buffer; the structures end one
// word below it. For example, 5000 in an area of 8000 words bounds the report at 4999. A null
// area, a too-short area, or an end below 258 or past words - 1 gives only the apology line.
int32_t DKDumpServersOver(Output& out, const int32_t* area, int64_t words) {
  // The structures end below the lowest page buffer.
  const int64_t end = area != nullptr && words > BP_LOWEST_BUFFER
                          ? int64_t{AreaReport(out, area, words - 1).At(BP_LOWEST_BUFFER)} - 1
                          : 0;
  if (end < 258 || end > words - 1) {
    out.Line("Sorry. Could not make a ZAVSERV-list due to an internal error.");
    return out.status();
  }
  return DKDumpBackground(out, area, end);
}

// Runs the same report over the running kernel's own area.
int32_t DKDumpServers(Output& out) {
  return DKDumpServersOver(out, Bufferpool(), BufferpoolWords());
}

}  // namespace console
