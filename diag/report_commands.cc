// REPORT: summaries of the kernel word storage (SQLPOOL, PSQLPOOL), the
// connected users (USER), the database's state (DATABASE), and the text
// reports of the server process and its communication layer (SERVER, CK),
// which only a running server has.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "diag/console_internal.h"
#include "diag/dump_image.h"
#include "diag/server_dump_files.h"
#include "diag/server_reports.h"
#include "kernel/control_blocks.h"
#include "kernel/word_storage.h"
#include "platform/databank_io.h"
#include "platform/enqdeq.h"
#include "platform/host_services.h"
#include "platform/sql_limits.h"
#include "server/comm_dumps.h"
#include "server/local_storage.h"
#include "server/request_queue.h"
#include "server/server_context.h"

namespace console {
namespace {

// Keyword entries are blank-padded to 11, 9 and 10 characters. ReportCommand's switch takes the
// reports by position in this order: ck, database, fileheader, server, sqlpool, psqlpool, user.
constexpr char kReports[] =
    "ck         database   fileheader server     sqlpool    psqlpool   user       ";
constexpr char kCkReports[] = "channels pctx     shm      ";
constexpr char kServerReports[] = "channels  control   io        queue     semaphore ";
constexpr char kReportCommandsRange[] = "Index out of range (";
constexpr char kReportCommandsError[] = "Read error at index=";
constexpr int32_t kTextPiece = 4096;
// Memory classes a report walks at most, whatever the header says.
constexpr int32_t kMostClasses = 64;

void PutNeedsConnection(Output& out) {
  out.Part("This command needs a connection ");
  out.Line("to a database");
}

// A text report of the server or its communication layer, piece by piece,
// its own line ends kept; then one line end.
void PutTextReport(Output& out, const ReportSource& source) {
  // One buffer per thread is reused for every piece. Each call gets the buffer size as its length
  // and returns the bytes filled, which are held to 0..kTextPiece. The loop stops when the source
  // sets `step` back to 0 or the output fails, and after a million pieces in any case.
  static thread_local char piece[kTextPiece];
  int32_t step = 0;
  for (int32_t n = 0; n < 1000000; ++n) {
    int32_t length = kTextPiece;
    source(piece, &length, &step);
    out.Text(std::string_view(piece, std::clamp(length, 0, kTextPiece)));
    if (step == 0 || out.status() != 0) break;
  }
  out.Line("");
}

// The message gives the index cast to int32, with the range failure kind.
bool ReadOrSay(Output& out, const ConsoleSource& source, int64_t index, int32_t count,
               int32_t* words) {
  int32_t last = 0;
  if (DMPReadWords(source, index, count, words, &last) == 0) return true;
  PutIndexMessage(out, kReportCommandsRange, kReportCommandsError, static_cast<int32_t>(index),
                  ReadFailure::kRange);
  return false;
}

void ReportSqlPool(Output& out, const ConsoleSource& source) {
  using namespace sqlpool;
  int32_t h[12];
  out.Line("SQLPOOL report");
  out.Line("==============");
  // The 12 header words start at index 1; the fields of `h` are addressed by the sqlpool
  // constants.
  if (!ReadOrSay(out, source, 1, 12, h)) return;
  PutLabelInt(out, "WORDS  ", h[WORDS]);
  PutLabelInt(out, "LOWIX  ", h[LOWIX]);
  PutLabelInt(out, "RESERV  ", h[RESERV]);
  struct Checked {
    const char* label;
    int32_t at, expected;
    const char* differs;
  };
  // Each of the three layout words is shown, and a value that differs from the built-in constant
  // adds a line with the expected value. The report goes on either way.
  for (const Checked& c :
       {Checked{"NO_POMC  ", NO_POMC, CLASSES, "NO_POMC value differ from symbol value "},
        Checked{"FIRST_POMC  ", FIRST_POMC, POMC, "FIRST_POMC value differ from symbol value "},
        Checked{"LENW_POMC  ", LENW_POMC, POMC_WORDS,
                "LENW_POMC value differ from symbol value "}}) {
    PutLabelInt(out, c.label, h[c.at]);
    if (h[c.at] != c.expected) PutLabelInt(out, c.differs, c.expected);
  }
  PutLabelInt(out, "LEFT_WORDS", h[LEFT_WORDS]);
  PutLabelInt(out, "ALLOC_WORDS", h[ALLOC_WORDS]);
  PutLabelWords(out, "SEMAPHORE  ", &h[SEMAPHORE], 4);
  out.Line("");
  // Either branch yields POMC, so the class walk always starts at the built-in first-class index.
  const int64_t first = h[FIRST_POMC] == POMC ? h[FIRST_POMC] : POMC;
  std::set<int64_t> extents_seen;
  for (int32_t k = 0; k < kMostClasses; ++k) {
    int32_t c[POMC_WORDS];
    // At most kMostClasses class blocks of POMC_WORDS each are read. The loop ends after a class
    // whose POOLLIMIT word is below 1, or at the first read that fails.
    if (!ReadOrSay(out, source, first + int64_t{POMC_WORDS} * k, POMC_WORDS, c)) return;
    PutLabelInt(out, "POMC        ", k + 1);
    out.Line("====            ===========");
    static const char* const kLabels[] = {"FREE_DSA    ", "POOLID      ", "POOLLIMIT   ",
                                          "ALLOCS      ", "DEALLOCS    ", "EXTENTS     ",
                                          "FIRST_EXT   ", "LASTSIZEW   ", "USED_WORDS  "};
    // The nine labels print the first nine words of the class block; the named fields below are
    // read one past their constants.
    for (int32_t i = 0; i < 9; ++i) PutLabelInt(out, kLabels[i], c[i]);
    PutLabelWords(out, "SEMAPHORE   ", &c[POMC_SEMAPHORE + 1], 4);
    out.Line("");
    out.Line("EXTENSIONS");
    out.Line("==========");
    // Extents are linked through their first word, and their second word is their size. The set,
    // shared across all classes, ends a looping chain and shows an extent reached twice only once.
    for (int64_t e = c[FIRST_EXT + 1]; e != 0 && extents_seen.insert(e).second;) {
      int32_t x[2];
      if (!ReadOrSay(out, source, e, 2, x)) return;
      // An extent that would run past the pool's WORDS ends the chain. For example, index 900 with
      // size 200 ends at 1099, which is past 1000 words.
      if (e + int64_t{x[1]} - 1 > h[WORDS]) break;
      PutLabelInt(out, "INDEX  ", static_cast<int32_t>(e));
      PutLabelInt(out, "WORDS  ", x[1]);
      e = x[0];
    }
    if (c[POOLLIMIT + 1] < 1) break;
  }
}

void ReportPSqlPool(Output& out, const ConsoleSource& source) {
  using namespace sqlpool;
  int32_t h[12];
  out.Line("SQLPOOL report");
  out.Line("==============");
  if (!ReadOrSay(out, source, 1, 12, h)) return;
  int64_t used = 12;
  // The class count from the header is held to 0..64. A class that cannot be read ends the report
  // before any totals are printed.
  for (int32_t k = 0; k < std::clamp(h[NO_POMC], 0, kMostClasses); ++k) {
    int32_t c[POMC_WORDS];
    if (!ReadOrSay(out, source, int64_t{h[FIRST_POMC]} + int64_t{POMC_WORDS} * k, POMC_WORDS, c))
      return;
    used += c[USED_WORDS + 1];
  }
  // Both figures divide a word count by 250. `used` starts from the 12 header words and is summed
  // in 64 bits, then clamped for printing.
  PutLabelInt(out, "SQL pool memory allocated (KB):", h[ALLOC_WORDS] / 250);
  PutLabelInt(out, "SQL pool memory used      (KB):",
              static_cast<int32_t>(std::clamp<int64_t>(used / 250, INT32_MIN, INT32_MAX)));
  out.Line("");
}

// A copy of the SYS block the pool header names; false after the lines of
// an index that could not be read.
bool ReadSys(Output& out, const ConsoleSource& source, std::vector<int32_t>* sys) {
  // The block is zeroed first, so callers see zeros rather than stale words if they use it after a
  // failed read.
  sys->assign(SYS_WORDS, 0);
  const int32_t index = SysIndex(source);
  int32_t last = 0;
  if (DMPReadWords(source, index, SYS_WORDS, sys->data(), &last) == 0) return true;
  out.Line("");
  PutIndexMessage(out, kReportCommandsRange, kReportCommandsError, index, ReadFailure::kRange);
  return false;
}

void ReportDatabase(Output& out, const ConsoleSource& source) {
  std::vector<int32_t> sys;
  if (!ReadSys(out, source, &sys)) return;
  if (sys[SYS_DATABASE_OFFLINE] != 0) {
    out.Line("***  Database is offline  ***");
    out.Line("");
  }
}

// The lowest number of a transaction in state 1 among the session's and
// those of its level's statements; -1 when none.
int32_t LowestTransaction(const ConsoleSource& source, const std::vector<int32_t>& usr) {
  int32_t lowest = -1;
  auto consider = [&](int32_t tp) {
    int32_t w[TP_WORDS], last = 0;
    // A zero pointer or a block that cannot be read is skipped; only transactions in state 1 are
    // considered.
    if (tp == 0 || DMPReadWords(source, tp, TP_WORDS, w, &last) != 0) return;
    if (w[TP_TRANSACTION_STATE] != 1) return;
    if (lowest < 0 || w[TP_TRANSACTION_NUMBER] < lowest) lowest = w[TP_TRANSACTION_NUMBER];
  };
  consider(usr[USR_TP]);
  int32_t lvl[LVL_WORDS], last = 0;
  if (usr[USR_LVL] == 0 || DMPReadWords(source, usr[USR_LVL], LVL_WORDS, lvl, &last) != 0)
    return lowest;
  std::set<int32_t> seen;
  // The statements are linked through STM_NEXT. The set of visited statements ends a looping list,
  // and the first unreadable statement ends the walk.
  for (int32_t stm = lvl[LVL_STM]; stm != 0 && seen.insert(stm).second;) {
    int32_t s[STM_WORDS];
    if (DMPReadWords(source, stm, STM_WORDS, s, &last) != 0) break;
    consider(s[STM_TP]);
    stm = s[STM_NEXT];
  }
  return lowest;
}

void ReportUsers(Output& out, const ConsoleSource& source) {
  std::vector<int32_t> sys;
  if (!ReadSys(out, source, &sys)) return;
  const int32_t length = LayoutCount("USR", "NAME");
  int32_t users = 0;
  WalkChannelUsers(
      out, source, sys[SYS_CHA_LIST],
      [&](const std::vector<int32_t>& cha, const std::vector<int32_t>& usr) {
        // The column headings are written once, before the first user, so a database with no users
        // prints only the total.
        if (users++ == 0) {
          out.Line("Username        Channel State  Trans. no OS user      Prot   From");
          out.Line("============ ========== ===== ========== ============ ====== ====");
        }
        std::string line;
        // A negative name length from the layout prints the placeholder in place of every name.
        if (length < 0) {
          line = "(Unknown NAME length)";
        } else {
          std::string name = BlockText(usr, USR_NAME, length);
          if (name.size() <= 12) {
            name.resize(12, ' ');
            line = name;
          } else {
            out.Line(name);
            line = std::string(12, ' ');
          }
        }
        line += Column(cha[CHA_CHANNELNO]);
        line += cha[CHA_REQNO] != 0 ? "Busy " : "     ";
        const int32_t tn = LowestTransaction(source, usr);
        line += tn < 0 ? std::string(12, ' ') : Column(tn);
        const CommChannelInfo info = comm_channel_info(cha[CHA_CHANNELNO]);
        // The client's OS user (local and pipe clients) from column 41, in
        // pieces of 39; one of 13 characters or more ends the line.
        std::string os(info.user, std::clamp(info.user_length, 0, kSqlMaxNameBytes));
        // Trailing blanks are cut so the pieces count only real characters.
        os.erase(os.find_last_not_of(' ') + 1);
        size_t at = 0;
        // Every full 39-character piece past the first 39 goes on its own line, each continuation
        // starting 41 blanks in. For example, 90 characters print two 39-character pieces, then
        // the last 12 are padded to 13.
        for (; os.size() - at > 39; at += 39) {
          out.Line(line + os.substr(at, 39));
          line = std::string(41, ' ');
        }
        // A remainder of 13 characters or more (20, for example) ends its own line, and the row
        // goes on 54 blanks in. A shorter one is padded to 13 characters in the row.
        if (os.size() - at < 13) {
          line += os.substr(at);
          line.resize(line.size() + 13 - (os.size() - at), ' ');
        } else {
          out.Line(line + os.substr(at));
          line = std::string(54, ' ');
        }
        static const char* const kProtocols[] = {"TCP    ", "Decnet ", "Local  ", "Pipe   ",
                                                 "Single "};
        // Protocol types 1 to 5 have names, other values leave a blank column, and the node name
        // is cut at 64 characters.
        line += info.type >= 1 && info.type <= 5 ? kProtocols[info.type - 1] : "       ";
        line.append(info.node, std::clamp(info.node_length, 0, 64));
        out.Line(line);
      });
  out.Line("");
  out.Line("Total of " + std::to_string(users) + (users == 1 ? " user" : " users"));
}

}  // namespace

int32_t ReportCommand(Output& out, const ConsoleSource& source, const std::string& what,
                      const std::string& which) {
  // Server and communication reports exist only for a live source; a dump source gets a null
  // context.
  const ServerContext* ctx = source.live != nullptr ? ServerCtx() : nullptr;
  switch (Keyword(kReports, 11, what)) {
    case 1: {  // CK
      const int32_t k = Keyword(kCkReports, 9, which);
      // An unknown subreport falls through to the help text.
      if (k == 0) break;
      // The CK reports need both a server context and its communication layer. The third subreport
      // dumps buffers from local storage.
      if (ctx == nullptr || ctx->comm == nullptr) {
        PutNeedsConnection(out);
      } else if (k == 1) {
        const CommLayer* comm = ctx->comm.get();
        PutTextReport(
            out, [comm](char* b, int32_t* l, int32_t* s) { comm_dump_channels(comm, b, l, s); });
      } else if (k == 2) {
        const CommLayer* comm = ctx->comm.get();
        const LocalStorage* local = TheLocalStorage();
        PutTextReport(out, [comm, local](char* b, int32_t* l, int32_t* s) {
          comm_dump_pctx(comm, local, b, l, s);
        });
      } else {
        const LocalStorage* local = TheLocalStorage();
        PutTextReport(
            out, [local](char* b, int32_t* l, int32_t* s) { comm_dump_buffers(local, b, l, s); });
      }
      return out.status();
    }
    case 2:
      ReportDatabase(out, source);
      return out.status();
    case 3:
      // A live source is refused. A dump image shows the header it was opened with, and a raw
      // bufferpool file has its header read as it is, returning the read status on failure.
      if (source.live != nullptr) {
        out.Part("This command must be applied on ");
        out.Line("a file");
      } else if (source.file != nullptr) {
        PutFileHeader(out, source.file->header);
      } else if (source.bufferpool >= 0) {
        // The header as it is: REPORT FILEHEADER shows what a check refuses.
        StatusPair st;
        uint8_t header[DUMP_FILE_HEADER_BYTES];
        if (DMPReadFileHeader(&st, source.bufferpool, "", 0, header) != 0) return st.rc;
        PutFileHeader(out, header);
      }
      return out.status();
    case 4: {  // SERVER
      const int32_t k = Keyword(kServerReports, 10, which);
      if (k == 0) break;
      // Every SERVER subreport needs a running server's context, and the fifth dumps the
      // enqueue/dequeue state.
      if (ctx == nullptr) {
        PutNeedsConnection(out);
        return out.status();
      }
      switch (k) {
        case 1:
          PutTextReport(
              out, [ctx](char* b, int32_t* l, int32_t* s) { DumpChannels(ctx, b, l, s, false); });
          break;
        case 2:
          PutTextReport(
              out, [ctx](char* b, int32_t* l, int32_t* s) { DumpServerContext(ctx, b, l, s); });
          break;
        case 3:
          PutTextReport(out, mdr_dump_io_area);
          break;
        case 4: {
          int32_t* storage = ctx->storage;
          const int32_t rq = ctx->rq_area;
          PutTextReport(out, [storage, rq](char* b, int32_t* l, int32_t* s) {
            RqDump(storage, rq, b, l, s);
          });
          break;
        }
        default:
          PutTextReport(out, enqdeq_dump);
          break;
      }
      return out.status();
    }
    case 5:
      ReportSqlPool(out, source);
      return out.status();
    case 6:
      ReportPSqlPool(out, source);
      return out.status();
    case 7:
      ReportUsers(out, source);
      return out.status();
    default:
      break;
  }
  // An unknown report name, or a CK or SERVER report with an unknown subreport, ends here with the
  // help text.
  PutHelp(out, kHelpReport);
  return out.status();
}

}  // namespace console
