// DSServerInfo (see server_info_request.h).
#include "request/info/server_info_request.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "du/transactions.h"
#include "interp/instruction_trace.h"
#include "kernel/catalog_queries.h"
#include "kernel/control_blocks.h"
#include "kernel/statement_columns.h"
#include "kernel/statements.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "request/info/databank_figures_request.h"
#include "request/info/server_information.h"
#include "request/request_dispatcher.h"

namespace {

constexpr int32_t kEmpty = 3;
constexpr int32_t kData = 4;
// The version text of item 94 and its product part, from its 12th byte.
constexpr size_t kProductOffset = 11;
// The level whose keyword lists kinds 4 and 5 send.
constexpr int32_t kKeywordLevel = 4;

class Reply {
 public:
  Reply(int32_t* block) : b_(block) {}
  int32_t& w(int32_t k) { return b_[k - 1]; }
  int32_t capacity() { return w(7); }

  // Whether `words` words from word 5 fit; if not the request fails with
  // -19053 and word 7 names the need.
  bool Fits(int64_t words) {
    if (words <= capacity()) return true;
    Fail(ERR_DATA_AREA_FULL);
    w(7) = static_cast<int32_t>(std::min<int64_t>(words, INT32_MAX));
    return false;
  }
  void Fail(int32_t status) {
    w(3) = status;
    w(5) = kEmpty;
    w(6) = kEmpty;
  }
  void Number(int32_t value) {
    if (!Fits(4)) return;
    w(8) = value;
    Done(4);
  }
  // A text from word 9 with `length_word` in word 8 (the text's own
  // length unless given).
  void Text(std::string_view text, int32_t length_word = -1) {
    const int64_t need = (static_cast<int64_t>(text.size()) - 1) / 4 + 5;
    if (!Fits(need)) return;
    w(8) = length_word >= 0 ? length_word : static_cast<int32_t>(text.size());
    std::memcpy(&w(9), text.data(), text.size());
    Done(static_cast<int32_t>(need));
  }
  void Done(int32_t words, int32_t data = kData) {
    w(3) = 0;
    w(5) = words;
    w(6) = data;
  }

 private:
  int32_t* b_;
};

std::string ServerInfoRequestTrimmed(const uint8_t* s, int32_t n) {
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == 0)) --n;
  return std::string(reinterpret_cast<const char*>(s), static_cast<size_t>(n));
}

// The length of a 128-byte name without trailing blanks; 128 when all blank.
int32_t NameLength(const uint8_t* name) {
  const int32_t n = static_cast<int32_t>(ServerInfoRequestTrimmed(name, kSqlMaxNameBytes).size());
  return n == 0 ? kSqlMaxNameBytes : n;
}

int32_t TransactionStart(int32_t* base, int32_t usr) {
  const int32_t start = Wd(base, usr, USR_TRANSACTION_START);
  return start == 3 ? 2 : start;
}

// Kinds 11, 12, 14, 20 and 24: names of the object of word 5.
void ObjectNames(int32_t* base, int32_t usr, int32_t kind, Reply& r) {
  const int32_t lookup = kind == 11 || kind == 12 ? OBJECT_KIND_TABLE : kind == 14 ? -3 : -4;
  uint8_t names[OBJECT_NAME_BYTES];
  const int32_t rc = DSGetObjectName(base, lookup, r.w(5), names, OBJECT_NAME_BYTES);
  if (rc != 0) {
    r.Fail(rc);
    if (rc < 0 && usr != 0) {
      Wd(base, usr, USR_RVEC_RCODE) = rc;
      Wd(base, usr, USR_RVEC_BITVEC) = 0;
    }
    return;
  }
  const std::string first = ServerInfoRequestTrimmed(names + OBJECT_NAME_FIRST, kSqlMaxNameBytes);
  const std::string second = ServerInfoRequestTrimmed(names + OBJECT_NAME_SECOND, kSqlMaxNameBytes);
  if (kind == 11) return r.Text(first);
  if (kind == 12) return r.Text(second);
  const std::string whole = first + "." + second;
  r.Text(whole, kind == 20 ? static_cast<int32_t>(first.size()) : -1);
}

// Kind 13: the column query for words 5 and 6.
void ColumnText(int32_t* base, int32_t usr, Reply& r) {
  int32_t request[4] = {0, usr, r.w(5), r.w(6)};
  uint8_t name[kSqlMaxNameBytes];
  DSGetColumnName(base, request, name);
  if (request[COLREQ_STATUS] != 0) {
    r.Fail(request[COLREQ_STATUS]);
    if (request[COLREQ_STATUS] < 0 && usr != 0) Wd(base, usr, USR_RVEC_BITVEC) = 0;
    return;
  }
  r.Text(ServerInfoRequestTrimmed(name, kSqlMaxNameBytes));
}

// Kind 19: the session's transaction state.
void TransactionState(int32_t* base, int32_t usr, Reply& r) {
  if (!r.Fits(8)) return;
  const int32_t tp = Wd(base, usr, USR_TP);
  int32_t state = tp != 0 && InStorage(base, tp, TP_WORDS) ? Wd(base, tp, TP_TRANSACTION_STATE) : 0;
  const bool from_transaction = state != 0;
  if (state == 0 && Wd(base, usr, USR_LOADCB) != 0) state = 1;
  r.w(8) = state;
  r.w(9) =
      from_transaction ? Wd(base, tp, TP_ISOLATION_LEVEL) : Wd(base, usr, USR_NEXT_ISOLATION_LEVEL);
  r.w(10) = Wd(base, usr, USR_TRANSACTION_VIEW);
  r.w(11) = TransactionStart(base, usr);
  r.w(12) = Wd(base, usr, USR_SESSION_READ_WRITE_MODE);
  r.Done(8, 8);
}

// Kind 23: the session's and its current level's names.
void SessionNames(int32_t* base, int32_t usr, Reply& r) {
  constexpr int32_t kNeed = 72;
  if (r.capacity() < kNeed) {
    r.Fail(ERR_INVALID_MOS_PARAMETER);
    Wd(base, usr, USR_RVEC_RCODE) = ERR_INVALID_MOS_PARAMETER;
    return;
  }
  const uint8_t* session = reinterpret_cast<const uint8_t*>(&Wd(base, usr, USR_NAME));
  const int32_t lvl = Wd(base, usr, USR_LVL);
  const int32_t own = NameLength(session);
  int32_t level = 0;
  const uint8_t* level_name = nullptr;
  if (InStorage(base, lvl, LVL_WORDS) && Wd(base, lvl, LVL_ID) != Wd(base, usr, USR_ID)) {
    level_name = reinterpret_cast<const uint8_t*>(&Wd(base, lvl, LVL_NAME));
    level = NameLength(level_name);
  }
  r.w(8) = DSGetTransState(base, usr);
  r.w(9) = Wd(base, usr, USR_TRANSACTION_VIEW);
  r.w(10) = TransactionStart(base, usr);
  r.w(11) = own;
  r.w(12) = level;
  uint8_t* text = reinterpret_cast<uint8_t*>(&r.w(13));
  std::memcpy(text, session, static_cast<size_t>(own));
  if (level > 0) std::memcpy(text + own, level_name, static_cast<size_t>(level));
  r.Done((own + level - 1) / 4 + 9, 8);
}

// Kind 22: the information item area as it stands.
void WholeArea(int32_t* base, Reply& r) {
  const int32_t sys = KernelSys(base);
  const int32_t area = Wd(base, sys, SYS_SIIA);
  if (area == 0) return r.Done(0, 0);
  const int32_t in_use = sqlpool_word(base, area + SIIA_IN_USE);
  if (!r.Fits(in_use)) return;
  std::memcpy(&r.w(8), &sqlpool_word(base, area + 3),
              static_cast<size_t>(std::max(in_use - 3, 0)) * 4);
  r.Done(in_use, sqlpool_word(base, area + SIIA_TEXT_START));
}

// Kind 2: the compiled section of the statement of word 8, rebuilt packed
// from word 8: the 21 header words, the instructions, the three lists and
// the two descriptions in the order of their header words, the initial
// storage last; each offset counted from word 8.
void CompiledSection(int32_t* base, int32_t usr, Reply& r) {
  constexpr int32_t kHeader = 21;
  // Word 8, the statement, lies inside the request only with a capacity
  // of 4 or more.
  if (r.capacity() < 4 && !r.Fits(kHeader)) return;
  const int32_t stm = r.w(8);
  if (stm == 0) return r.Done(kEmpty, kEmpty);
  if (!AnySessionStatement(base, usr, [stm](int32_t s) { return s == stm; })) {
    r.Fail(DSBadHandle(base, usr));
    return;
  }
  const int32_t com = Wd(base, stm, STM_ACTIVE_COM);
  const int32_t sd = com != 0 && InStorage(base, com, COM_SD + 1) ? Wd(base, com, COM_SD) : 0;
  if (sd == 0 || !InStorage(base, sd, kHeader)) return r.Done(kEmpty, kEmpty);
  const auto h = [&](int32_t k) { return Wd(base, sd, k); };
  if (!r.Fits(kHeader)) return;
  // The parts as the header places them: {header word, words}.
  struct Part {
    int32_t word;
    int64_t words;
  };
  const int64_t program_room = int64_t{h(3)} - h(2);
  if (h(2) < kHeader || program_room < 0 || !InStorage(base, int64_t{sd} + h(2), program_room)) {
    r.Fail(ERR_NOT_MEASURED);
    Wd(base, usr, USR_RVEC_RCODE) = ERR_NOT_MEASURED;
    return;
  }
  // The walk answers the word behind the last instruction, the program's
  // first word counted as 1.
  int32_t behind = -1;
  interp::DATrcRange(&behind, &Wd(base, sd, h(2)), static_cast<int32_t>(program_room));
  const int32_t length = behind - 1;
  if (behind < 1 || length > program_room) {
    r.Fail(ERR_NOT_MEASURED);
    Wd(base, usr, USR_RVEC_RCODE) = ERR_NOT_MEASURED;
    return;
  }
  int64_t need = kHeader + int64_t{length} + 4;
  if (!r.Fits(need)) return;
  const Part parts[] = {{6, int64_t{h(7)} + 1},
                        {8, int64_t{h(9)} + 1},
                        {10, int64_t{h(11)} + 1},
                        {12, 2 * int64_t{h(13)} + 1},
                        {14, 2 * int64_t{h(15)} + 1}};
  for (const Part& p : parts) {
    if (p.words < 1 || !InStorage(base, int64_t{sd} + h(p.word), p.words)) {
      r.Fail(ERR_INVALID_MOS_PARAMETER);
      return;
    }
    need += p.words;
  }
  if (!r.Fits(need)) return;
  const int32_t storage_words = h(4);
  if (storage_words < 0 || !InStorage(base, int64_t{sd} + h(3), storage_words)) {
    r.Fail(ERR_INVALID_MOS_PARAMETER);
    return;
  }
  need += storage_words;
  if (!r.Fits(need)) return;
  int32_t* out = &r.w(8);
  std::memcpy(out, &Wd(base, sd, 0), kHeader * 4);
  int32_t at = kHeader;
  std::memcpy(out + at, &Wd(base, sd, h(2)), static_cast<size_t>(length) * 4);
  out[2] = at;
  at += length;
  for (const Part& p : parts) {
    std::memcpy(out + at, &Wd(base, sd, h(p.word)), static_cast<size_t>(p.words) * 4);
    out[p.word] = at;
    at += static_cast<int32_t>(p.words);
  }
  std::memcpy(out + at, &Wd(base, sd, h(3)), static_cast<size_t>(storage_words) * 4);
  out[3] = at;
  // Word 5 covers the whole rebuilt descriptor: it starts at the reply's
  // fourth word from word 5.
  r.Done(at + storage_words + 3, at);
}

// Kind 21: the figures of the databank named from word 9 (word 8 bytes)
// in words 8 to 23 and 24 to 39.
void Figures(int32_t* base, int32_t usr, Reply& r) {
  constexpr int32_t kNeed = 35;
  const int32_t length = r.capacity() >= kNeed ? r.w(8) : 0;
  // The name lies in the data area, which the dispatcher holds inside the
  // request: from word 9 up to word capacity + 4.
  const int64_t room = (int64_t{r.capacity()} - 4) * 4;
  if (length < 1 || length > kSqlMaxNameBytes || length > room) {
    r.Fail(ERR_INVALID_MOS_PARAMETER);
    if (usr != 0) Wd(base, usr, USR_RVEC_RCODE) = ERR_INVALID_MOS_PARAMETER;
    return;
  }
  uint8_t name[kSqlMaxNameBytes];
  std::memset(name, ' ', sizeof name);
  std::memcpy(name, &r.w(9), static_cast<size_t>(length));
  const int32_t rc = DSDbFigures(base, usr, name, &r.w(8), &r.w(8 + FIGURES_WORDS));
  if (rc != 0) return r.Fail(rc);
  r.Done(kNeed);
}

// Kinds a client may ask before it has logged in: the server's own fixed
// facts (its version, character set, keywords and limits), nothing of a
// database. Every other kind reads the session or names the database's
// objects, columns, idents or databanks, and needs a logged-in session.
bool NeedsSession(int32_t kind) {
  switch (kind) {
    case 1:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 15:
    case 16:
    case 17:
    case 18:
    case 22:
    case 25:
      return false;
    default:
      // A kind outside the served ones answers -18020 all the same.
      return kind >= INFO_FIRST_KIND && kind <= INFO_LAST_KIND && kind != 26 && kind != 27;
  }
}

}  // namespace

const std::array<int32_t, INFO_TEST_TABLE_WORDS>& InfoTestTable() {
  static const std::array<int32_t, INFO_TEST_TABLE_WORDS> table = [] {
    std::array<int32_t, INFO_TEST_TABLE_WORDS> t = {
        INFO_TEST_TABLE_WORDS,
        15,
        INFO_TEST_TABLE_WORDS,  // in use, text from, text to
        -18723,
        2147483647,
        1,
        30,  // origin "ISO 9075", "S1000"
        -19723,
        2147483647,
        11,
        35,  // origin "ODBC", "AB789"
        -20723,
        2147483647,
        16,
        30};  // origin "TEST_SUBCLASS", "S1000"
    static constexpr char kText[] = "!ISO 9075|!ODBC|TEST_SUBCLASS|S1000AB789";
    std::memcpy(&t[15], kText, sizeof kText - 1);
    return t;
  }();
  return table;
}

void DSServerInfo(int32_t* base, int32_t cha, int32_t* block) {
  Reply r(block);
  const int32_t kind = r.w(3);
  const int32_t usr = r.w(4);
  const bool session = usr != 0 && RequestChannelSession(base, cha, usr);
  if ((usr != 0 && !session) || (usr == 0 && NeedsSession(kind))) {
    r.Fail(DSBadHandle(base, session ? usr : 0));
    return;
  }
  switch (kind) {
    case 1:
      return r.Text(SiiaText(94, SIIA_SERVER_LEVEL));
    case 3:
      if (!r.Fits(INFO_TEST_TABLE_WORDS)) return;
      std::memcpy(&r.w(5), InfoTestTable().data(), INFO_TEST_TABLE_WORDS * 4);
      r.w(3) = 0;
      r.w(5) = kEmpty;
      r.w(6) = kEmpty;
      return;
    case 4:
      return r.Text(SiiaText(157, kKeywordLevel));
    case 5:
      return r.Text(SiiaText(98, kKeywordLevel));
    case 6:
      return r.Number(kSqlMaxKeyColumns);
    case 7:
      return r.Number(kSqlMaxTableColumns);
    case 8:
    case 9:
      return r.Number(kSqlMaxRecordBytes);
    case 10:
      return r.Number(kSqlMaxCharacterBytes);
    case 15:
    case 16:
    case 17:
    case 18:
      return r.Number(kSqlMaxNameBytes);
    case 25:
      return r.Text(SiiaText(94, SIIA_SERVER_LEVEL).substr(kProductOffset));
    case 28:
      return r.Number(Wd(base, usr, USR_TRANSACTION_TIMEOUT));
    case 29:
      // The kernel keeps no result-code mapping: code 35 maps to no error.
      return r.Number(0);
    case 11:
    case 12:
    case 14:
    case 20:
    case 24:
      return ObjectNames(base, usr, kind, r);
    case 13:
      return ColumnText(base, usr, r);
    case 19:
      return TransactionState(base, usr, r);
    case 22:
      return WholeArea(base, r);
    case 23:
      return SessionNames(base, usr, r);
    case 2:
      return CompiledSection(base, usr, r);
    case 21:
      return Figures(base, usr, r);
    default:
      // 26 and 27 are no longer served; 30 and above were never.
      r.Fail(ERR_UNSUPPORTED_ITEM_KIND);
      if (usr != 0) Wd(base, usr, USR_RVEC_OPCODE) = kind;
      return;
  }
}
