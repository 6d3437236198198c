// What the console's commands share: the output they print through, the
// fixed forms of numbers, labels and semaphores, the word reader and the
// keyword rule.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "diag/console.h"

namespace console {

// Prints into an output chain through DMPPut; after the first failure
// (the storage ran out) nothing more is appended and status() keeps it.
class Output {
 public:
  Output(int32_t* base, int32_t* chain) : base_(base), chain_(chain) {}
  // An empty line is one line end (DMPPut of no text in mode 0 gives two).
  void Line(std::string_view text) { Put(text, text.empty() ? 1 : 0); }
  void Part(std::string_view text) { Put(text, 1); }
  void Text(std::string_view text) { Put(text, 2); }
  void Put(std::string_view text, int32_t mode);
  int32_t status() const { return status_; }

 private:
  int32_t* base_;
  int32_t* chain_;
  int32_t status_ = 0;
};

// Frees a pending chain from the chunk `*chain` names on (0 or -7; what
// is freed is gone from the chain word).
int32_t FreeChain(int32_t* base, int32_t* chain);
// Lays the next chunk of the chain into the console's reply words and
// frees it; after a command (`ran`) the chain word first moves from the
// current chunk to the chain's first. 0 or -7.
int32_t DeliverChunk(int32_t* base, int32_t* con, int32_t* chain, bool ran);

// Moves the chain word from the current chunk to the chain's first.
void RewindChain(int32_t* base, int32_t* chain);

// A 32-bit value right-aligned in 11 characters ("..........." when it
// does not fit), and the same followed by one blank (a column).
std::string Number(int32_t value);
std::string Column(int32_t value);
// A label padded to the next multiple of 8 characters, at least 16.
std::string PaddedLabel(std::string_view label);
void PutLabelInt(Output& out, std::string_view label, int32_t value);
void PutLabelWords(Output& out, std::string_view label, const int32_t* words, int32_t count);
// The two words of an ENQ/DEQ semaphore, after the padded label when one
// is given.
void PutSemaphore(Output& out, std::string_view label, const int32_t* words);
// A heading and a line of "=" under each of its names.
void PutHeading(Output& out, std::string_view heading);

// The keyword rule: the number (from 1) of the keyword of `table` (keywords
// padded to `width`) whose slot holds the end of the word's first
// occurrence; 0 for an empty word or one that does not occur.
int32_t Keyword(std::string_view table, int32_t width, std::string_view word);
// A word as a number (a fraction rounded half up); false when it is not
// one or lies outside 32 bits.
bool WordNumber(std::string_view word, int32_t* value);

// The word reader: `count` words from `first` into `out`. 0, or -2 when the
// range is not readable whole, *last then the last readable index (0 when
// it names none).
int32_t DMPReadWords(const ConsoleSource& source, int64_t first, int32_t count, int32_t* out,
                     int32_t* last);
// The live storage's semaphore at `index` when its two words are readable
// and the source is live; nullptr otherwise.
int32_t* LiveSemaphore(const ConsoleSource& source, int64_t index);
// The SYS index the pool header names (word 3), 0 when unreadable.
int32_t SysIndex(const ConsoleSource& source);

// The line of an index that could not be read: "Index out of range (" or
// "Read error at index=" with the given prefixes.
enum class ReadFailure { kRange, kError };
void PutIndexMessage(Output& out, std::string_view range_text, std::string_view error_text,
                     int32_t index, ReadFailure failure);

// HELP text of a topic: 0 all, 1-10 a command, 11-15 a client command.
void PutHelp(Output& out, int32_t topic);
inline constexpr int32_t kHelpDump = 1;
inline constexpr int32_t kHelpList = 4;
inline constexpr int32_t kHelpReport = 9;
inline constexpr int32_t kHelpShow = 10;

// The commands of the kernel word storage. Each returns its status (0,
// -4 or -16); read failures are printed, not returned.
int32_t ShowCommand(Output& out, const ConsoleSource& source, int32_t object, bool has_index,
                    int32_t index);
int32_t ListCommand(Output& out, const ConsoleSource& source, int32_t object, bool has_index,
                    int32_t index);
int32_t DumpCommand(Output& out, const ConsoleSource& source, int32_t index, int32_t count);
// `bytes` bytes of text from word `offset` of a block's words (cut to
// them), without trailing blanks or NULs.
std::string BlockText(const std::vector<int32_t>& w, int32_t offset, int32_t bytes);
// BDUMP over an area of `words` words (word i is area[i]), and over the
// running databank kernel's area.
int32_t BDumpWords(Output& out, const int32_t* area, int64_t words, int32_t index, int32_t length,
                   int32_t radix);
int32_t BDumpLive(Output& out, int32_t index, int32_t length, int32_t radix);
// REPORT with its next two words.
int32_t ReportCommand(Output& out, const ConsoleSource& source, const std::string& what,
                      const std::string& which);
// The lines of REPORT FILEHEADER for a dump file's header.
void PutFileHeader(Output& out, const uint8_t* header);
// Every session of every channel of the channel list at `cha_list`, walked
// as LIST USR walks them, each with its channel's words; read failures and
// loops print their lines and end the walk.
void WalkChannelUsers(Output& out, const ConsoleSource& source, int32_t cha_list,
                      const std::function<void(const std::vector<int32_t>& cha,
                                               const std::vector<int32_t>& usr)>& each);

// Objects of LIST and SHOW, by their keyword number.
inline constexpr char kObjectTable[] =
    "cha       dcb       icb       ficb      hashtable indexlist lvl       shp       "
    "shp_psm   shp_sql   stm       sys       tcb       thr       trs       usr       "
    "dbs       tp        trb       xaent     ";
enum Object : int32_t {
  kCha = 1,
  kDcb,
  kIcb,
  kFicb,
  kHashtable,
  kIndexlist,
  kLvl,
  kShp,
  kShpPsm,
  kShpSql,
  kStm,
  kSys,
  kTcb,
  kThr,
  kTrs,
  kUsr,
  kDbs,
  kTp,
  kTrb,
  kXaent
};

// The control-block layout text (every field of every block kind, as
// "WRD CHA+1 'CHANNELNO'") and where each kind's entries lie in it.
std::string_view LayoutText();
struct LayoutSlice {
  std::string_view block;
  int32_t words;   // the block's size in words
  int32_t first;   // byte offset of its first entry in the text
  int32_t length;  // bytes of its entries
};
// The slice of block kind `block` (exact name), or nullptr.
const LayoutSlice* FindLayout(std::string_view block);
// One parsed entry of a slice.
struct LayoutEntry {
  int32_t kind = 0;  // 1 WRD, 2 CHR, 3 WRDS, 4 SEMAPHORE, 0 other
  int32_t offset = 0;
  int32_t count = 0;
  std::string name;
};
// The entries of a slice; false (-16) when one is malformed.
bool ParseLayout(const LayoutSlice& slice, std::vector<LayoutEntry>* entries);
// The count of the entry `name` of block kind `block` (a CHR's length),
// -1 when there is none.
int32_t LayoutCount(std::string_view block, std::string_view name);

}  // namespace console
