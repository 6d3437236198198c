// The console's entry (code 91) and its interpreter: the request checked,
// the command line split into words and looked up in the keyword tables,
// the command run into a fresh output chain and its first chunk answered.
// The channel's unfetched output is freed before any command runs, so a
// chunk is never lost nor left behind (only the fetch, length -2, keeps it).
#include <algorithm>
#include <string>
#include <vector>

#include "diag/console_internal.h"
#include "diag/kernel_report.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "kernel/xa_branches.h"
#include "platform/error_numbers.h"
#include "request/request_dispatcher.h"

namespace {

using console::DeliverChunk;
using console::FreeChain;
using console::Keyword;
using console::kObjectTable;
using console::Output;
using console::PutHelp;
using console::PutLabelInt;
using console::RewindChain;
using console::SysIndex;
using console::WordNumber;

constexpr char kCommands[] =
    "dump            bdump           help            list            zavdump         "
    "zavserv         not_implemented psqlpool        report          show            ";
constexpr char kClientCommands[] = "exit log  read set  --   ";
enum Command : int32_t {
  kDump = 1,
  kBdump,
  kHelp,
  kList,
  kZavdump,
  kZavserv,
  kNotImplemented,
  kPsqlpool,
  kReport,
  kShow
};

// Sessions walked on a channel before its chain counts as broken.
constexpr int32_t kMostSessions = 4096;

// The line's words, each in lower case (ISO 8859-1), split at single blanks.
std::vector<std::string> Words(std::string line) {
  for (char& ch : line) {
    const auto c = static_cast<uint8_t>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
      ch = static_cast<char>(c + 32);
  }
  std::vector<std::string> words;
  size_t at = 0;
  for (size_t blank; (blank = line.find(' ', at)) != std::string::npos; at = blank + 1)
    words.push_back(line.substr(at, blank - at));
  words.push_back(line.substr(at));
  return words;
}

void PutNeedsConnection(Output& out, bool or_program) {
  out.Part("This command needs a connection ");
  out.Line(or_program ? "to a database or run program VORARUV" : "to a database");
}

void PutNotImplemented(Output& out) {
  out.Line("The requested feature is not implemented in this version of the server");
}

int32_t RunLine(Output& out, const ConsoleSource& source, const std::string& line) {
  const std::vector<std::string> w = Words(line);
  auto word = [&w](size_t k) { return k < w.size() ? w[k] : std::string(); };
  int32_t n1 = 0, n2 = 0;
  const bool has1 = WordNumber(word(1), &n1), has2 = WordNumber(word(2), &n2);
  switch (Keyword(kCommands, 16, word(0))) {
    case kDump: {
      int32_t count = has2 ? n2 : 1;
      count = std::clamp(count, 1, 10000);
      return DumpCommand(out, source, has1 ? n1 : 0, count);
    }
    case kBdump: {
      // The words of a bufferpool image are not dumped; say so rather than
      // ask for a connection the reader of a file cannot have.
      if (source.live == nullptr && source.bufferpool >= 0) {
        out.Part("This is not implemented");
        return out.status();
      }
      if (source.live == nullptr) {
        PutNeedsConnection(out, false);
        return out.status();
      }
      int32_t radix = 0;
      WordNumber(word(3), &radix);
      return BDumpLive(out, has1 ? n1 : 0, has2 ? n2 : 0, radix);
    }
    case kHelp: {
      int32_t topic = Keyword(kCommands, 16, word(1));
      if (topic == 0) {
        topic = Keyword(kClientCommands, 5, word(1));
        if (topic != 0) topic += 10;
      }
      PutHelp(out, topic);
      return out.status();
    }
    case kList:
      return ListCommand(out, source, Keyword(kObjectTable, 10, word(1)), has2, n2);
    case kReport:
      return ReportCommand(out, source, word(1), word(2));
    case kZavdump:
    case kZavserv:
      if (source.live == nullptr && source.bufferpool >= 0) {
        StatusPair st;
        return DumpFileReport(&st, source.bufferpool, source.bufferpool_words, out,
                              Keyword(kCommands, 16, word(0)) == kZavserv);
      }
      if (source.live == nullptr)
        PutNeedsConnection(out, true);
      else if (Keyword(kCommands, 16, word(0)) == kZavserv)
        return DKDumpServers(out);
      else
        return DKDumpBufferpoolLive(out);
      return out.status();
    case kNotImplemented:
      PutNotImplemented(out);
      return out.status();
    case kShow:
      return ShowCommand(out, source, Keyword(kObjectTable, 10, word(1)), has2, n2);
    default:
      PutHelp(out, 0);
      return out.status();
  }
}

// Whether a session of the channel is an administrator's.
bool AdministratorChannel(int32_t* base, int32_t cha) {
  int32_t usr = Wd(base, cha, CHA_USR);
  for (int32_t n = 0; usr != 0 && n < kMostSessions; ++n) {
    if (!InStorage(base, usr, USR_WORDS)) return false;
    if (DSChkAdmIdent(base, usr) == 0) return true;
    usr = Wd(base, usr, USR_NEXT);
  }
  return false;
}

}  // namespace

void DMPCommand(int32_t* status, int32_t* base, int32_t* con, int32_t* pending,
                const ConsoleSource& source) {
  const int32_t length = con[CON_LENGTH - CON_WORDS];
  const int32_t offset = con[CON_OFFSET - CON_WORDS];
  std::string line;
  if (length > 0) line.assign(reinterpret_cast<const char*>(con + offset), length);
  *status = 0;
  const bool ran = length != -2;
  if (ran) {
    if ((*status = FreeChain(base, pending)) != 0) return;
    Output out(base, pending);
    if (length == -1) {
      PutLabelInt(out, "SYS control block index=", SysIndex(source));
      *status = out.status();
    } else if (length < 0) {
      PutHelp(out, 0);
      *status = out.status();
    } else {
      *status = RunLine(out, source, line);
    }
    if (*status != 0) {
      // What was printed stays for the fetch, from its first chunk on.
      RewindChain(base, pending);
      return;
    }
  }
  *status = DeliverChunk(base, con, pending, ran);
}

void DSReqConsole(int32_t* base, int32_t cha, int32_t* block, int32_t words) {
  int32_t* con = block + (CON_WORDS - 1);
  auto fail = [&](int32_t status) {
    block[REQ_STATUS - 1] = status;
    con[0] = 0;
  };
  if (words < CON_CHUNK) return fail(ERR_ITEM_CODE_OUT_OF_RANGE);
  if (!AdministratorChannel(base, cha)) return fail(ERR_SUPERUSER_PERFORM_FUNCTION);
  if (block[CON_ROOM - 1] < CON_REPLY_ROOM) {
    fail(ERR_DATA_AREA_FULL);
    block[CON_ROOM - 1] = CON_REPLY_ROOM;
    return;
  }
  // The command lies after word 8 and inside the request.
  const int64_t length = block[CON_LENGTH - 1], offset = block[CON_OFFSET - 1];
  if (length > CON_LINE_BYTES ||
      (length > 0 &&
       (offset < CON_CHUNK - CON_WORDS + 1 || CON_WORDS - 1 + offset + (length + 3) / 4 > words)))
    return fail(ERR_ITEM_CODE_OUT_OF_RANGE);
  int32_t status = 0;
  DMPCommand(&status, base, con, &Wd(base, cha, CHA_MEMDUMP_TBUF), ConsoleSource{base, nullptr});
  block[REQ_STATUS - 1] = status;
  if (status != 0) con[0] = 0;
}
