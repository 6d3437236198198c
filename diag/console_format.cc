// The console's fixed output forms (numbers in 11 places, padded labels,
// semaphores, headings), its keyword rule and its HELP text.
#include <algorithm>
#include <array>

#include "diag/console_internal.h"
#include "platform/bytes.h"
#include "platform/number_text.h"

namespace console {

// Converts into an 11-byte field; if the conversion reports nonzero, eleven dots stand in for the
// number, so the width stays fixed either way.
std::string Number(int32_t value) {
  uint8_t field[11];
  if (mdr_int_to_text(ByteSpan(field, 11), 0, 11, value) != 0) return std::string(11, '.');
  return std::string(reinterpret_cast<char*>(field), 11);
}

// Twelve characters: the number plus one blank that separates it from the next column.
std::string Column(int32_t value) {
  return Number(value) + " ";
}

// Labels up to 16 bytes are padded to 16; longer ones go up to the next multiple of 8, e.g. a
// 20-byte label becomes (20 + 7) / 8 * 8 = 24 bytes.
std::string PaddedLabel(std::string_view label) {
  const size_t width = label.size() <= 16 ? 16 : (label.size() + 7) / 8 * 8;
  std::string s(label);
  s.resize(width, ' ');
  return s;
}

// A failed number is shown as twelve dots rather than Number's eleven.
void PutLabelInt(Output& out, std::string_view label, int32_t value) {
  const std::string n = Number(value);
  out.Line(PaddedLabel(label) + (n[0] == '.' ? std::string(12, '.') : n));
}

// The label gets a line of its own. Below it, each word is a 12-byte column and the last has no
// trailing blank. A line is flushed before a column would push it past 1024 bytes: 85 columns make
// 1020 bytes, and 1020 + 12 > 1024, so the 86th starts a new line. A count of 0 prints one empty
// line under the label.
void PutLabelWords(Output& out, std::string_view label, const int32_t* words, int32_t count) {
  out.Line(PaddedLabel(label));
  std::string line;
  for (int32_t i = 0; i < count; ++i) {
    if (!line.empty() && line.size() + 12 > CON_LINE_BYTES) {
      out.Line(line);
      line.clear();
    }
    line += i + 1 < count ? Column(words[i]) : Number(words[i]);
  }
  out.Line(line);
}

// Reads two words. The first below 1 counts as taken, and a nonzero second means a waiter is
// possible. With an empty label the line starts at the first column.
void PutSemaphore(Output& out, std::string_view label, const int32_t* words) {
  std::string line = label.empty() ? std::string() : PaddedLabel(label);
  line += Column(words[0]) + (words[0] < 1 ? "(taken) " : "(free)  ");
  line += Column(words[1]) +
          (words[1] != 0 ? "(somebody could be waiting) " : "(nobody is waiting)         ");
  out.Line(line);
}

// The underline is as long as the heading, with '=' under each non-blank and blanks kept.
void PutHeading(Output& out, std::string_view heading) {
  std::string under(heading);
  for (char& c : under)
    if (c != ' ') c = '=';
  out.Line(heading);
  out.Line(under);
}

// The first place the word occurs anywhere in the table decides the result, counted from the
// match's end. For "list" in the command table, the match is at 48, so (48 + 4) / 16 + 1 = 4. A
// prefix such as "li" also gives 4. An empty or absent word gives 0.
int32_t Keyword(std::string_view table, int32_t width, std::string_view word) {
  if (word.empty()) return 0;
  const size_t at = table.find(word);
  if (at == std::string_view::npos) return 0;
  return static_cast<int32_t>((at + word.size()) / width) + 1;
}

// An empty word is no number. Otherwise the conversion's zero return means the value was stored.
bool WordNumber(std::string_view word, int32_t* value) {
  if (word.empty()) return false;
  const ConstByteSpan text(reinterpret_cast<const uint8_t*>(word.data()), word.size());
  return text_to_int_rounded(value, text, 0, static_cast<int32_t>(word.size())) == 0;
}

void PutIndexMessage(Output& out, std::string_view range_text, std::string_view error_text,
                     int32_t index, ReadFailure failure) {
  // The range form closes with " )"; the other form ends with a blank after the index.
  if (failure == ReadFailure::kRange) {
    out.Line(std::string(range_text) + Number(index) + " )");
  } else {
    out.Line(std::string(error_text) + Number(index) + " ");
  }
}

namespace {

// The HELP groups in the order the full text prints them, each with its
// topic number.
struct HelpGroup {
  // Matches the numbers Keyword yields: 1 to 10 for the command table, 11 to 15 for client
  // commands, to which RunLine adds 10.
  int32_t topic;
  std::initializer_list<std::string_view> lines;
};

// Built once, on the first call, and shared by every later one.
const std::array<HelpGroup, 15>& HelpGroups() {
  static const std::array<HelpGroup, 15> groups = {{
      {2,
       {"BDUMP   - Dump bufferpool memory area",
        "          BDUMP index length_in_words (512 def) [radix (10 (def) or 16)]"}},
      {1, {"DUMP    - Dump sqlpool memory area", "          DUMP index [length_in_words]"}},
      {11, {"EXIT    - Exit program"}},
      {3, {"HELP    - This list", "          HELP [Command]"}},
      {4,
       {"LIST    - List control blocks",
        "          LIST Control_block_identifier",
        "          Available control blocks are:",
        "          CHA:     Channel",
        "          DBS:     Debug resource",
        "          DCB:     Databank",
        "          FICB:    Foreign key reference",
        "          ICB:     Index",
        "          SHP_PSM: Shared ZEZ program",
        "          SHP_SQL: Shared ZEZ program",
        "          TCB:     Table",
        "          THR:     Thread",
        "          USR:     User",
        "          XAENT:   XA Transaction",
        "",
        "        - List hashtable",
        "          LIST HASHTABLE INDEX",
        "",
        "        - List indexlist",
        "          LIST INDEXLIST INDEX"}},
      {12, {"LOG     - Log output on a file", "          LOG OUTPUT ON 'filename'"}},
      {5, {"ZAVDUMP - Make a ZAVDUMP list"}},
      {6, {"ZAVSERV - Make a ZAVSERV list"}},
      {13, {"READ    - Read input from a file", "          READ INPUT FROM 'filename'"}},
      {9,
       {"REPORT  - Write reports", "          REPORT CK CHANNELS      - Communication channels",
        "          REPORT CK PCTX          - Communication context",
        "          REPORT CK SHM           - Local communication shared memory",
        "          REPORT FILEHEADER       - File header information",
        "          REPORT PSQLPOOL         - Processed sqlpool information",
        "          REPORT SERVER CONTROL   - Server control areas",
        "          REPORT SERVER CHANNELS  - Server channels",
        "          REPORT SERVER IO        - Server disk I/O control blocks",
        "          REPORT SERVER QUEUE     - Server queue",
        "          REPORT SERVER SEMAPHORE - Server semaphores",
        "          REPORT SQLPOOL          - Sqlpool header information",
        "          REPORT USER             - User information"}},
      {14,
       {"SET     - Set command", "          SET LC value            - Set linecount value",
        "          SET LINECOUNT value     - Set linecount value",
        "          SET LOG OFF | ON        - Stops or resumes logging on file"}},
      {10,
       {"SHOW    - Show all information of a control block",
        "          SHOW Control_block_identifier Index", "          Available control blocks are:",
        "          CHA:   Channel", "          DBS:   PSM debugger area",
        "          DCB:   Databank", "          FICB:  Foreign key reference",
        "          ICB:   Index", "          LVL:   Level", "          SHP:   Shared ZEZ program",
        "          STM:   Statement", "          SYS:   System", "          TCB:   Table",
        "          THR:   Thread", "          TP:    Transaction package",
        "          TRS:   Transaction", "          TRB:   Transaction resource block",
        "          USR:   User", "          XAENT: XA Transaction"}},
      {15, {"--      - Comment line", "          -- Comment"}},
      {7, {}},
      {8, {}},
  }};
  return groups;
}

}  // namespace

// Topic 0 prints every group in array order; any other topic prints only the matching group.
// Topics 7 and 8, and numbers no group has, print nothing but the closing empty line, which always
// ends the output.
void PutHelp(Output& out, int32_t topic) {
  for (const HelpGroup& g : HelpGroups())
    if (topic == 0 || g.topic == topic)
      for (std::string_view line : g.lines) out.Line(line);
  out.Line("");
}

}  // namespace console
