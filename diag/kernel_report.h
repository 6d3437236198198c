// The databank kernel's reports over its control area (the Bufferpool words):
// the line they are assembled in, their number fields and index guard, and
// the area they read, live or a dump file's copy.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "diag/console_internal.h"
#include "dk/control_words.h"
#include "platform/status.h"

namespace console {

inline constexpr int32_t kReportLineBytes = 132;

// A signed value right-aligned in `width` characters at the end of `line`
// (never past 132 characters); a value that does not fit, or the smallest
// one, fills the field with "*".
void DKDumpPutInt(std::string* line, int32_t width, int32_t value);
// 14 digits (year, month, day, hour, minute, second) as "CCYY-MM-DD HH:MM:SS".
void DKDumpTimestamp(std::string* line, const char* digits);

// Words 1..bound of a kernel area (word i is area[i]) and the report line
// written over them. A fixed word read outside the bound writes the index
// guard line and ends the report: every later line is dropped.
class AreaReport {
 public:
  AreaReport(Output& out, const int32_t* area, int64_t bound)
      : out_(out), area_(area), bound_(bound) {}

  bool In(int64_t index) const { return index >= 1 && index <= bound_; }
  // Whether words `first` to `last` all lie inside the area.
  bool In(int64_t first, int64_t last) const { return In(first) && In(last); }
  int64_t bound() const { return bound_; }
  bool ended() const { return ended_; }
  // A word whose index the caller has checked; a live area's words change
  // under the report, so each is read once, whole.
  int32_t At(int64_t index) const;
  // A fixed word of the area: outside it, the guard line ends the report.
  int32_t Fixed(int64_t index);
  // Bytes of the area from word `first` on, cut to the area.
  std::string Bytes(int64_t first, int32_t bytes) const;

  void Put(std::string_view text);
  void PutInt(int32_t value, int32_t width = 11);
  void PutTime(const char* digits) {
    if (!ended_) DKDumpTimestamp(&line_, digits);
  }
  void EndLine();
  void Line(std::string_view text) {
    Put(text);
    EndLine();
  }
  void Blank() { EndLine(); }
  void Label(std::string_view label, int32_t value) {
    Put(label);
    PutInt(value);
    EndLine();
  }
  // "Index out of range: " and the index in 11 characters.
  void Guard(int64_t index);
  // The guard line, then nothing more.
  void End(int64_t index) {
    Guard(index);
    ended_ = true;
  }
  // Nothing more (the guard line already written).
  void Stop() { ended_ = true; }

 private:
  Output& out_;
  const int32_t* area_;
  int64_t bound_;
  std::string line_;
  bool ended_ = false;
};

// A hash table of the area: its bucket count before it, its free-list
// head, then one chain head per bucket.
struct HashWalk {
  AreaReport& r;
  int32_t table;
  int64_t capacity;  // the entries its area holds

  // Walks are bounded by the capacity and by what the area could hold.
  int64_t Limit(int32_t entry_words) const {
    return std::min<int64_t>(capacity, r.bound() / entry_words + 1);
  }
  // The free list's length; -1 when it does not end within the limit
  // (after `message` between blank lines, when one is given), -2 after a
  // guard line.
  int64_t FreeLength(int32_t entry_words, std::string_view message) {
    int64_t count = 0;
    for (int32_t x = r.At(table + HASH_FREE_HEAD); x >= 1; ++count) {
      if (count >= Limit(entry_words)) {
        if (!message.empty()) {
          r.Blank();
          r.Line(message);
          r.Blank();
        }
        return -1;
      }
      if (!r.In(int64_t{x} + ENTRY_LINK)) {
        r.Guard(int64_t{x} + ENTRY_LINK);
        return -2;
      }
      x = r.At(int64_t{x} + ENTRY_LINK);
    }
    return count;
  }
  // Whether the table's count, free-list and first bucket words are inside.
  bool HeadInside() const {
    return r.In(int64_t{table} + HASH_BUCKETS, int64_t{table} + HASH_FIRST_BUCKET);
  }
  int64_t BucketWord(int64_t b) const { return int64_t{table} + HASH_FIRST_BUCKET + b - 1; }
  // Every entry of every bucket's chain (the link word before each), at
  // most Limit(entry_words) a chain; `each` answers false to end its
  // chain. A chain that goes on past the limit writes `message` and a
  // blank line. False when a bucket word lies outside the area (after the
  // guard line).
  bool ForEachChained(int32_t entry_words, std::string_view message,
                      const std::function<bool(int32_t)>& each) {
    const int32_t buckets = r.At(int64_t{table} + HASH_BUCKETS);
    const int64_t limit = Limit(entry_words);
    for (int64_t b = 1; b <= buckets && !r.ended(); ++b) {
      if (!r.In(BucketWord(b))) {
        r.Guard(BucketWord(b));
        return false;
      }
      int64_t steps = 0;
      int32_t e = r.At(BucketWord(b));
      for (; e >= 1 && steps < limit; ++steps) {
        if (!each(e)) {
          e = 0;
          break;
        }
        e = r.At(int64_t{e} + ENTRY_LINK);
      }
      if (e >= 1) {
        r.Line(message);
        r.Blank();
      }
    }
    return true;
  }
  // Whether entry `e`'s link word and words up to `entry_words` - 2 lie
  // inside the area; else the guard line.
  bool EntryInside(int32_t e, int32_t entry_words) {
    if (r.In(int64_t{e} + ENTRY_LINK, int64_t{e} + entry_words - 2)) return true;
    r.Guard(int64_t{e} + ENTRY_LINK < 1 ? int64_t{e} + ENTRY_LINK : int64_t{e} + entry_words - 2);
    return false;
  }
};

// What both reports write of the databank entries: the type (7
// characters), the verification state (9), the name cut of trailing blanks
// and padded to `width` (a longer one on a line of its own, the row then
// going on after `width` blanks), the invalid area lines and the
// verification option.
void PutDatabankType(AreaReport& r, int32_t type);
void PutCheckState(AreaReport& r, int32_t state);
void PutEntryName(AreaReport& r, int32_t entry, size_t width);
void PutInvalidDatabankArea(AreaReport& r, int32_t start, int32_t end);
// The verification lines: the checks run, those running, those waiting
// (`all`: ZAVDUMP's put aside and limit too), the failures when there are
// any; then the verification option's line.
void PutVerificationCounters(AreaReport& r, bool all);
void PutVerificationOption(AreaReport& r);
// Every entry of the databank table's buckets, each followed by its second
// chain, bounded by the entries the area holds; an entry outside the area
// writes the guard line and ends its chain. False when a bucket word lies
// outside the area (after the guard line).
bool ForEachDatabank(HashWalk& h, const std::function<void(int32_t)>& each);

// The report's opening lines shared by ZAVSERV and ZAVDUMP: the title with
// the time of the report, system, version, database, start time, status
// and the last OS error.
void PutKernelHeader(AreaReport& r, std::string_view title);

// ZAVSERV over an area: runtime statistics, background threads, databanks
// and tables. Always status 0 (the output's own failure aside).
int32_t DKDumpBackground(Output& out, const int32_t* area, int64_t bound);
void DKDumpRuntimeStats(AreaReport& r);
// The live ZAVSERV: the running kernel's area, bounded by its laid-out end
// (the word below the lowest page buffer); an end below 258 or past the
// area gives the one "Sorry." line. `DKDumpServersOver` takes the area.
int32_t DKDumpServers(Output& out);
int32_t DKDumpServersOver(Output& out, const int32_t* area, int64_t words);

// ZAVDUMP over an area: the header and general counters, the kernel's
// locks, the hash tables, the databanks, the background-thread slots, the
// transaction state entries and queues, the open tables and the page
// partitions. Always status 0 (the output's own failure aside).
int32_t DKDumpBufferpool(Output& out, const int32_t* area, int64_t bound);
// The live ZAVDUMP: the running kernel's whole area.
int32_t DKDumpBufferpoolLive(Output& out);
// The state line of the lock word pair at `lock`: "free  " or "locked",
// " (w)" with a waiter; a count outside 0..1 adds the "semaphore invalid"
// line between blank lines.
void DKDumpLock(AreaReport& r, int64_t lock, std::string_view name);
// The page partitions: each one's counters, then its parts with one row
// a buffer control block (BCB).
void DKDumpPageSizes(AreaReport& r);
// The PR-list records from `first` on (link word before each, a size word
// and 11 list words), at most 201 of them.
void DKDumpPRList(AreaReport& r, int32_t first);

// ZAVSERV (`background`) or ZAVDUMP over a bufferpool dump file open on
// `fd`: `words` words of the area read from after the header. Status -19
// (no word count), -4 (no storage), a header check result (-2 to -5: no
// output) or a read status (-17, -18, -20); else 0.
int32_t DumpFileReport(StatusPair* status, int fd, int32_t words, Output& out, bool background);

// `count` words from word position `position` (byte position x 4) of the
// file open on `fd`. 0, or -1 with `status` -17 (cannot position), -20
// (the file ends first) or -18 (read error) and the system error.
int32_t DMPReadFileWords(StatusPair* status, int fd, int64_t position, int32_t count,
                         int32_t* buffer);

}  // namespace console
