// Codes 99, 45 and 51 (program_levels.h).
#include "request/execute/program_levels.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "du/transactions.h"
#include "kernel/control_blocks.h"
#include "kernel/sessions.h"
#include "kernel/system_block.h"
#include "kernel/table_use.h"
#include "kernel/word_storage.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "request/block_words.h"
#include "request/execute/execution_internal.h"

namespace {

// The longest password code 99 accepts, and the width of each blank-padded text in code 45's
// request.
constexpr int32_t kPasswordBytes = 18;
// The words (numbered from 1) where code 99's name and password texts begin.
constexpr int32_t kProgramLevelsNameWord = 8, kProgramLevelsPasswordWord = 40;
// More levels than any session holds: a longer chain is broken.
constexpr int32_t kProgramLevelsChainLimit = 100000;

const char* Bytes(const BlockWords& w, int32_t k) {
  return reinterpret_cast<const char*>(&w(k));
}

// Only transaction state 1 counts as inside a transaction.
bool InTransaction(int32_t* base, int32_t usr) {
  return DSGetTransState(base, usr) == 1;
}

// The level becomes the current one: the session's program id and current
// user follow it (its name without trailing blanks).
void MakeCurrent(int32_t* base, int32_t usr, int32_t lvl) {
  // The program id is 0 when the level belongs to the session's own ident. All kSqlMaxNameBytes
  // bytes of the name are copied, but the length leaves out trailing blanks, so a name of 7
  // letters and blank padding gives length 7.
  Wd(base, usr, USR_LVL) = lvl;
  const int32_t id = Wd(base, lvl, LVL_ID);
  Wd(base, usr, USR_PROGID) = id == Wd(base, usr, USR_ID) ? 0 : id;
  const char* name = reinterpret_cast<const char*>(&Wd(base, lvl, LVL_NAME));
  std::memcpy(&Wd(base, usr, USR_CURRENT_USER), name, kSqlMaxNameBytes);
  int32_t length = kSqlMaxNameBytes;
  while (length > 0 && name[length - 1] == ' ') --length;
  Wd(base, usr, USR_CURRENT_USER_LENGTH) = length;
}

// The link word that names `lvl` on the session's chain, 0 when it is not
// on it.
int32_t* LinkTo(int32_t* base, int32_t usr, int32_t lvl) {
  // The walk starts at the session's head word, so the answer can be that word itself. A link
  // outside storage, or a chain past the limit, gives null.
  int32_t* at = &Wd(base, usr, USR_LVL);
  for (int32_t steps = 0; *at != 0 && steps < kProgramLevelsChainLimit; ++steps) {
    if (*at == lvl) return at;
    if (!InStorage(base, *at, LVL_WORDS)) return nullptr;
    at = &Wd(base, *at, LVL_NEXT);
  }
  return nullptr;
}

// The session's level of ident `id`, 0 when none.
int32_t LevelOf(int32_t* base, int32_t usr, int32_t id) {
  int32_t lvl = Wd(base, usr, USR_LVL);
  for (int32_t steps = 0; lvl != 0 && steps < kProgramLevelsChainLimit; ++steps) {
    if (!InStorage(base, lvl, LVL_WORDS)) return 0;
    if (Wd(base, lvl, LVL_ID) == id) return lvl;
    lvl = Wd(base, lvl, LVL_NEXT);
  }
  return 0;
}

// Enters the level of ident `name` with `password`; the answer (0, 90, 91
// or a failure), the level in *level.
int32_t Enter(int32_t* base, int32_t usr, std::string name, const std::string& password, bool reuse,
              int32_t* level) {
  // The transaction check comes first. The name is uppercased before the ident check; a rejection
  // passes through unchanged, and any other failure of the check becomes
  // ERR_LOGIN_STATEMENT_FAILED.
  if (InTransaction(base, usr)) return ERR_LEVEL_CANNOT_CHANGE_WHILE;
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  int32_t id = 0;
  const int32_t checked = DSCheckIdent(base, usr, name, password, &id);
  if (checked == ERR_AUTHORIZATION_REJECTED) return ERR_AUTHORIZATION_REJECTED;
  if (checked != 0) return ERR_LOGIN_STATEMENT_FAILED;
  if (const int32_t found = LevelOf(base, usr, id); found != 0) {
    // An existing level can only be taken back when it is detached (LVL_USR 0) and the caller
    // asked for reuse.
    if (Wd(base, found, LVL_USR) != 0 || !reuse) return ERR_LEVEL_EXISTS_CANNOT_ATTACHED;
    int32_t* link = LinkTo(base, usr, found);
    if (link == nullptr) return ERR_LEVEL_EXISTS_CANNOT_ATTACHED;
    *link = Wd(base, found, LVL_NEXT);
    Wd(base, found, LVL_NEXT) = Wd(base, usr, USR_LVL);
    Wd(base, found, LVL_USR) = usr;
    MakeCurrent(base, usr, found);
    *level = found;
    return ERR_SUCCESSFUL_COMPLETION;
  }
  int32_t lvl = 0;
  // LVL_BYTES of pool storage are asked for; lvl stays 0 when the pool has none.
  DSGetMem(base, &lvl, LVL_BYTES);
  if (lvl == 0) return ERR_SQLPOOL_EXHAUSTED;
  Wd(base, lvl, LVL_USR) = usr;
  Wd(base, lvl, LVL_ID) = id;
  char* stored = reinterpret_cast<char*>(&Wd(base, lvl, LVL_NAME));
  // The name is blank padded and cut to kSqlMaxNameBytes bytes.
  std::memset(stored, ' ', kSqlMaxNameBytes);
  std::memcpy(stored, name.data(), std::min<size_t>(name.size(), kSqlMaxNameBytes));
  // The path is the level's name alone, as the session's own level's is.
  uint8_t* path = reinterpret_cast<uint8_t*>(&Wd(base, lvl, LVL_PATH));
  std::memset(path, 255, LVL_PATH_BYTES);
  path[0] = 0;
  std::memcpy(path + 1, stored, kSqlMaxNameBytes);
  // A new level goes on the front of the chain and becomes current.
  Wd(base, lvl, LVL_NEXT) = Wd(base, usr, USR_LVL);
  MakeCurrent(base, usr, lvl);
  *level = lvl;
  return 0;
}

std::string Trimmed(const char* bytes, int32_t length) {
  while (length > 0 && bytes[length - 1] == ' ') --length;
  return std::string(bytes, static_cast<size_t>(length));
}

}  // namespace

void DSEnterLevel(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  // Words 6 and 7, the two lengths, must have been received.
  if (words < 7) {
    w(3) = exec_internal::Fail(base, usr, ERR_ITEM_CODE_OUT_OF_RANGE);
    return;
  }
  const int32_t name_length = w(6), password_length = w(7);
  // Both texts must lie in the request.
  if (name_length < 1 || name_length > kSqlMaxNameBytes || password_length < 0 ||
      password_length > kPasswordBytes ||
      words < kProgramLevelsNameWord - 1 + (name_length + 3) / 4 ||
      (password_length > 0 && words < kProgramLevelsPasswordWord - 1 + (password_length + 3) / 4)) {
    w(3) = exec_internal::Fail(base, usr, ERR_ITEM_CODE_OUT_OF_RANGE);
    return;
  }
  const std::string name(Bytes(w, kProgramLevelsNameWord), static_cast<size_t>(name_length));
  // With a zero length, no word from 40 on is read.
  const std::string password(password_length > 0 ? Bytes(w, kProgramLevelsPasswordWord) : "",
                             static_cast<size_t>(password_length));
  int32_t level = 0;
  // A nonzero word 3 asks for reuse. Negative answers go through Fail, while 0 and the warnings
  // stand. Word 5 gets the level, or 0 when none was entered.
  const int32_t answer = Enter(base, usr, name, password, w(3) != 0, &level);
  w(3) = answer < 0 ? exec_internal::Fail(base, usr, answer) : answer;
  w(5) = level;
}

void DSSetStmOption(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  if (words < 14) {
    w(3) = exec_internal::Fail(base, usr, ERR_ITEM_CODE_OUT_OF_RANGE);
    return;
  }
  // Both 18-byte fields are trimmed of trailing blanks. An empty name is refused, while an empty
  // password is passed on.
  const std::string name = Trimmed(Bytes(w, 5), kPasswordBytes);
  const std::string password = Trimmed(Bytes(w, 10), kPasswordBytes);
  if (name.empty()) {
    w(3) = exec_internal::Fail(base, usr, ERR_ITEM_CODE_OUT_OF_RANGE);
    return;
  }
  int32_t level = 0;
  // Without reuse, an ident whose level is already on the chain fails.
  const int32_t answer = Enter(base, usr, name, password, false, &level);
  w(3) = answer < 0 ? exec_internal::Fail(base, usr, answer) : answer;
}

void DSLevelReq(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  if (words < 5) {
    w(3) = exec_internal::Fail(base, usr, ERR_ITEM_CODE_OUT_OF_RANGE);
    return;
  }
  if (InTransaction(base, usr)) {
    w(3) = exec_internal::Fail(base, usr, ERR_LEVEL_CANNOT_CHANGE_WHILE);
    return;
  }
  const int32_t lvl = Wd(base, usr, USR_LVL);
  // The current level must lie in storage and must not be the session's own ident's level, which
  // cannot be left.
  if (!InStorage(base, lvl, LVL_WORDS) || Wd(base, lvl, LVL_ID) == Wd(base, usr, USR_ID)) {
    w(3) = exec_internal::Fail(base, usr, ERR_NO_LEVEL_LEAVE);
    return;
  }
  const int32_t next = Wd(base, lvl, LVL_NEXT);
  if (!InStorage(base, next, LVL_WORDS)) {
    w(3) = exec_internal::Fail(base, usr, ERR_NO_LEVEL_LEAVE);
    return;
  }
  int32_t status = 0;
  // To detach, the head moves to the next level first and the level's own link is cleared. The
  // walk then finds the chain's last link and appends the level there, behind every other level.
  if (w(3) > 0) {
    // Kept with its statements behind every level of the chain, for a
    // later entry to attach again.
    Wd(base, usr, USR_LVL) = next;
    Wd(base, lvl, LVL_NEXT) = 0;
    Wd(base, lvl, LVL_USR) = 0;
    int32_t* end = &Wd(base, usr, USR_LVL);
    for (int32_t steps = 0; *end != 0 && steps < kProgramLevelsChainLimit; ++steps)
      end = &Wd(base, *end, LVL_NEXT);
    *end = lvl;
  } else {
    // The close status is reported, but the level's storage is freed (a size of 0) and the next
    // level made current in either case.
    status = DSCloseLevel(base, usr, lvl);
    int32_t freed = lvl;
    DSGetMem(base, &freed, 0);
  }
  // In both cases the next level becomes current and is answered in word 5.
  MakeCurrent(base, usr, next);
  w(5) = next;
  w(3) = status < 0 ? exec_internal::Fail(base, usr, status) : 0;
}
