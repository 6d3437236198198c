// Codes 5, 9, 25, 26 and 28 (definition_requests.h).
#include "request/level2/definition_requests.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <utility>
#include <vector>

#include "kernel/control_blocks.h"
#include "kernel/databank_control.h"
#include "kernel/error_report.h"
#include "kernel/system_block.h"
#include "platform/error_numbers.h"
#include "platform/numeric_services.h"
#include "platform/sql_limits.h"
#include "request/block_words.h"
#include "request/level2/error_codes.h"
#include "request/sessions/databank_requests.h"

namespace {

constexpr int32_t kDefinitionName = 18;
constexpr int32_t kDropNotFound = 1;
constexpr int32_t kDropNoTable = -12, kDropNoIndex = -13, kDropNoPrivilege = -32;
constexpr int32_t kDropBadRequest = -84;
constexpr int32_t kCreateExists = 1, kCreateNoRight = 2;
constexpr int32_t kCreateBadFile = -14;
// Code 5's file name: words 10-25.
constexpr int32_t kFileWord = 10, kFileBytes = 64, kOptionWord = 26, kCreateWords = 27;
// Code 9's column list: its count in word 16, the names from word 17.
constexpr int32_t kIndexCountWord = 16, kIndexFirstColumn = 17, kIndexColumnWords = 5;
constexpr int32_t kIndexNoTable = 2;
// Code 3's words, and its reply codes of a request the decoding refuses.
constexpr int32_t kColumnSchemaWord = 5, kColumnTableWord = 10, kColumnNameWord = 15;
constexpr int32_t kNullFlagWord = 20, kLetterWord = 21, kLengthWord = 22, kScaleWord = 23;
constexpr int32_t kColumnWords = 24;
// Code 4's words.
constexpr int32_t kDatabankWord = 4, kDatabankKernelWord = 7, kDatabankColumnWord = 8;
constexpr int32_t kDatabankTableWord = 13, kDatabankFlagWord = 18, kDatabankLetterWord = 19;
constexpr int32_t kDatabankLengthWord = 20, kDatabankColumnWords = 21;
constexpr int32_t kDatabankNotOpen = -11, kSessionOpen = 3;
constexpr int32_t kBadNullFlag = -15, kBadLetter = -16, kBadLength = -17, kBadScale = -18;

std::mutex g_definition_services_lock;
Level2DefinitionServices g_definition_services;

Level2DefinitionServices DefinitionServices() {
  std::lock_guard<std::mutex> lock(g_definition_services_lock);
  return g_definition_services;
}

// The reply of a definition request's dictionary result `status`: 0 done;
// a positive one the code `codes` gives it (-32 for any other); a failure
// mapped, its kernel number in word 4 and the session's result vector.
void Answer(int32_t* base, const BlockWords& w, int32_t usr, int32_t status,
            const std::initializer_list<std::pair<int32_t, int32_t>>& codes,
            int32_t kernel_word = 4) {
  if (status == 0) {
    w(3) = 0;
    return;
  }
  if (status > 0) {
    w(3) = kDropNoPrivilege;
    for (const auto& [result, reply] : codes)
      if (result == status) w(3) = reply;
    return;
  }
  w(kernel_word) = status;
  w(3) = Level2ReplyCode(status);
  if (InStorage(base, usr, USR_WORDS)) Wd(base, usr, USR_RVEC_RCODE) = status;
}

// The blank-padded name of `bytes` bytes at word `k`, its blanks cut.
std::string Name(const BlockWords& w, int32_t k, int32_t bytes) {
  std::string name(reinterpret_cast<const char*>(w.Bytes(k)), size_t(bytes));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// Reports a service nobody installed; false then.
bool Installed(bool present, const char* name) {
  if (present) return true;
  DSErrRep(name, static_cast<int32_t>(std::strlen(name)), ERR_INVALID_SYSTEM_IDENTIFIER, SEV_ERROR);
  return false;
}

void DropRequest(int32_t* base, int32_t* block, int32_t words, int32_t usr, int32_t kind) {
  const BlockWords w{block};
  if (words < 10) {
    w(3) = kDropBadRequest;
    return;
  }
  w(4) = 0;
  const std::string name = Name(w, 5, kDefinitionName);
  const Level2DefinitionServices s = DefinitionServices();
  int32_t status = ERR_INVALID_SYSTEM_IDENTIFIER;
  if (Installed(s.drop_object != nullptr, "DSLv2Drop drop_object"))
    status = name.empty() ? kDropNotFound : s.drop_object(base, usr, kind, name);
  Answer(base, w, usr, status,
         {{kDropNotFound, kind == L2_DROP_INDEX ? kDropNoIndex : kDropNoTable}});
}

// The type of a column request: `letter` of "CNIF" (code 3) or "CIF"
// (code 4) with its length and scale, made the definition's "CDIF"
// letter; 0, or the reply code of what is wrong.
int32_t DecodeType(char letter, int32_t length, int32_t scale, Level2ColumnDefinition* c) {
  c->length = length;
  c->scale = 0;
  if (letter == 'N') {
    // A numeric column: its scale says which.
    if (scale == -1) {
      letter = 'F';
    } else if (scale == 0) {
      letter = 'I';
    } else if (scale >= 1 && scale <= length) {
      c->letter = 'D';
      c->scale = scale;
      return 0;
    } else {
      return kBadScale;
    }
  }
  c->letter = letter;
  if (letter == 'C') return length >= 1 ? 0 : kBadLength;
  int32_t status = 0, digits = 0;
  mdr_numeric_type_size(&status, &digits, letter, length);
  return status == 0 ? 0 : kBadLength;
}

// The reply of define_column's result (definition_requests.h).
int32_t ColumnReply(int32_t status) {
  struct Refusal {
    int32_t status, reply;
  };
  static constexpr Refusal kRefusals[] = {
      {L2_COLUMN_STEP + 1, -13},   {L2_COLUMN_STEP + 2, -14},   {L2_COLUMN_STEP + 3, -17},
      {L2_COLUMN_STEP + 4, -29},   {L2_COLUMN_STEP + 5, -15},   {L2_COLUMN_STEP + 6, -15},
      {L2_COLUMN_STEP + 7, -28},   {L2_COLUMN_STEP + 8, -27},   {L2_TABLE_STEP + 2, -32},
      {L2_TABLE_STEP + 4, -12},    {L2_CREATION_STEP + 1, -14}, {L2_CREATION_STEP + 3, -17},
      {L2_CREATION_STEP + 6, -29},
  };
  for (const Refusal& r : kRefusals)
    if (r.status == status) return r.reply;
  return kDropBadRequest;
}

}  // namespace

Level2DefinitionServices RequestInstallLevel2Definitions(const Level2DefinitionServices* services) {
  std::lock_guard<std::mutex> lock(g_definition_services_lock);
  const Level2DefinitionServices old = g_definition_services;
  g_definition_services = services != nullptr ? *services : Level2DefinitionServices{};
  return old;
}

void DSLv2DropDatabank(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  DropRequest(base, block, words, usr, L2_DROP_DATABANK);
}

void DSLv2DropTable(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  DropRequest(base, block, words, usr, L2_DROP_TABLE);
}

void DSLv2DropIndex(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  DropRequest(base, block, words, usr, L2_DROP_INDEX);
}

void DSLv2CreateDatabank(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  if (words < kCreateWords) {
    w(3) = kDropBadRequest;
    return;
  }
  w(4) = 0;
  const std::string name = Name(w, 5, kDefinitionName);
  if (name.empty()) {
    w(3) = kDropBadRequest;
    return;
  }
  // The file's name runs to its first blank.
  const char* file = reinterpret_cast<const char*>(w.Bytes(kFileWord));
  if (file[0] == ' ') {
    w(3) = kCreateBadFile;
    return;
  }
  const std::string file_name(file, std::find(file, file + kFileBytes, ' '));
  const Level2DefinitionServices s = DefinitionServices();
  const int32_t status =
      Installed(s.create_databank != nullptr, "DSLv2CreateDatabank create_databank")
          ? s.create_databank(base, usr, name, file_name, w(kOptionWord))
          : ERR_INVALID_SYSTEM_IDENTIFIER;
  Answer(base, w, usr, status, {{kCreateExists, kDropNoTable}, {kCreateNoRight, kDropNoPrivilege}});
}

void DSLv2CreateIndex(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  if (words < kIndexCountWord) {
    w(3) = kDropBadRequest;
    return;
  }
  w(4) = 0;
  const std::string table = Name(w, 5, kDefinitionName), index = Name(w, 10, kDefinitionName);
  const int32_t n = w(kIndexCountWord);
  if (table.empty() || index.empty() || n < 1 || n > kSqlMaxKeyColumns ||
      kIndexFirstColumn + int64_t{kIndexColumnWords} * n - 1 > words) {
    w(3) = kDropBadRequest;
    return;
  }
  std::vector<std::string> columns;
  for (int32_t k = 0; k < n; ++k) {
    columns.push_back(Name(w, kIndexFirstColumn + kIndexColumnWords * k, kDefinitionName));
    if (columns.back().empty()) {
      w(3) = kDropBadRequest;
      return;
    }
  }
  const Level2DefinitionServices s = DefinitionServices();
  const int32_t status = Installed(s.create_index != nullptr, "DSLv2CreateIndex create_index")
                             ? s.create_index(base, usr, table, index, columns)
                             : ERR_INVALID_SYSTEM_IDENTIFIER;
  if (status > 0 && status != kCreateExists && status != kIndexNoTable) {
    w(3) = kDropBadRequest;
    return;
  }
  Answer(base, w, usr, status, {{kCreateExists, kDropNoIndex}, {kIndexNoTable, kDropNoTable}});
}

namespace {

// The words of a column request: its null flag, letter, length and scale
// (code 4 has none: 0) at these words, the letters it takes.
struct ColumnWords {
  int32_t flag, letter, length, scale;
  const char* letters;
};

// Codes 3 and 4 once their names are in `c`: the flag, the letter and the
// figures tested before any dictionary work (a refused request changes
// nothing), then the column defined; its reply, the kernel number behind a
// failure in word `kernel_word`.
void DefineColumnRequest(int32_t* base, const BlockWords& w, int32_t usr, const ColumnWords& at,
                         int32_t kernel_word, Level2ColumnDefinition* c) {
  const char flag = static_cast<char>(w.Bytes(at.flag)[0]);
  if (flag != '*' && flag != ' ') {
    w(3) = kBadNullFlag;
    return;
  }
  c->nullable = flag == '*';
  const char letter = static_cast<char>(w.Bytes(at.letter)[0]);
  if (letter == 0 || std::strchr(at.letters, letter) == nullptr) {
    w(3) = kBadLetter;
    return;
  }
  const int32_t scale = at.scale != 0 ? w(at.scale) : 0;
  if (int32_t reply = DecodeType(letter, w(at.length), scale, c); reply != 0) {
    w(3) = reply;
    return;
  }
  if (c->table.empty() || c->column.empty()) {
    w(3) = kDropBadRequest;
    return;
  }
  const Level2DefinitionServices s = DefinitionServices();
  const int32_t status = Installed(s.define_column != nullptr, "DSLv2DefineColumn define_column")
                             ? s.define_column(base, usr, *c)
                             : ERR_INVALID_SYSTEM_IDENTIFIER;
  if (status > 0) {
    w(3) = ColumnReply(status);
    return;
  }
  Answer(base, w, usr, status, {}, kernel_word);
}

}  // namespace

void DSLv2DefineColumn(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  if (words < kColumnWords) {
    w(3) = kDropBadRequest;
    return;
  }
  w(4) = 0;
  Level2ColumnDefinition c;
  c.schema = Name(w, kColumnSchemaWord, kDefinitionName);
  c.table = Name(w, kColumnTableWord, kDefinitionName);
  c.column = Name(w, kColumnNameWord, kDefinitionName);
  DefineColumnRequest(base, w, usr, {kNullFlagWord, kLetterWord, kLengthWord, kScaleWord, "CNIF"},
                      4, &c);
}

void DSLv2DefineDatabankColumn(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  if (words < kDatabankColumnWords) {
    w(3) = kDropBadRequest;
    return;
  }
  w(kDatabankKernelWord) = 0;
  Level2ColumnDefinition c;
  c.table = Name(w, kDatabankTableWord, kDefinitionName);
  c.column = Name(w, kDatabankColumnWord, kDefinitionName);
  c.databank_id = w(kDatabankWord);
  if (c.databank_id <= 0) {
    w(3) = kDatabankNotOpen;
    return;
  }
  // The databank is opened for the request: its name names it to CREATE
  // TABLE's steps, and the reference is given back after.
  int32_t open[DBR_WORDS] = {kSessionOpen, usr, c.databank_id};
  DSOpenDbReq(base, open);
  // No databank of the identifier is the kernel's -19046.
  if (open[DBR_STATUS] > 0 || open[DBR_STATUS] == ERR_DATABANK_UNKNOWN_POSITIVE_ANSWER) {
    w(3) = kDatabankNotOpen;
    return;
  }
  if (open[DBR_STATUS] < 0) {
    Answer(base, w, usr, open[DBR_STATUS], {}, kDatabankKernelWord);
    return;
  }
  const int32_t dcb = open[DBR_WORD4];
  if (InStorage(base, dcb, DCB_WORDS)) {
    // The whole name: a cut one would name no databank, or another whose
    // name begins with it.
    c.databank.assign(reinterpret_cast<const char*>(&Wd(base, dcb, DCB_DNAME)), kSqlMaxNameBytes);
    while (!c.databank.empty() && (c.databank.back() == ' ' || c.databank.back() == 0))
      c.databank.pop_back();
    DefineColumnRequest(base, w, usr,
                        {kDatabankFlagWord, kDatabankLetterWord, kDatabankLengthWord, 0, "CIF"},
                        kDatabankKernelWord, &c);
  } else {
    w(3) = kDatabankNotOpen;
  }
  int32_t close[DBR_WORDS] = {0, usr, c.databank_id, -1};
  DSCloseDbReq(base, close);
}
