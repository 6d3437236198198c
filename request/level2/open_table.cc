// Codes 19 and 2 (open_table.h).
#include "request/level2/open_table.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_gen.h"
#include "dict/level2.h"
#include "dict/statement_functions.h"
#include "dict/work_block.h"
#include "du/kernel_requests.h"
#include "kernel/control_blocks.h"
#include "kernel/hash_lists.h"
#include "kernel/level2_handles.h"
#include "kernel/statements.h"
#include "kernel/system_block.h"
#include "kernel/word_storage.h"
#include "kernel/xa_branches.h"
#include "platform/enqdeq.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "request/block_words.h"
#include "request/level2/check_program.h"
#include "request/level2/error_codes.h"
#include "request/level2/row_requests.h"
#include "request/level2/row_values.h"

namespace {

constexpr int32_t kOpenTableNameWord = 12, kOpenTableNameBytes = 38;
constexpr int32_t kEntryWord = 26, kEntryWords = 6;
constexpr int32_t kFailedDescription = 3;
constexpr int32_t kFirstKeyArea = 52, kKeyAreaExtra = 116, kLeastKey = 8;
constexpr int32_t kBindStatus = 2;
// A view's printed query kept as its source text (kind 2, VIEW): at most
// as long as the printing buffer of CREATE VIEW.
constexpr int32_t kViewSource = 2, kViewTextMost = 90009;
// Record access's access kinds of the open modes.
constexpr int32_t kOpenReadAccess = 4, kOpenWriteAccess = 3, kOpenOwnAccess = 1;
constexpr uint8_t kMayUpdate = 255;
// Reply codes of the interface's own.
constexpr int32_t kBadHandle = -11, kBadSession = -21, kNoPrivilege = -32, kNoMemory = -31;
constexpr int32_t kNoTable = -38, kBadCatalog = -84;
// Table kinds of a description: "TV".
constexpr int32_t kOpenBaseTable = 1, kOpenView = 2;
// A work table (code 20): its id, its entries from word 13 (six words
// each after their chain word), at most as many columns as a table takes;
// its key area is its record's length and 168 bytes.
constexpr int32_t kWorkTableId = -1, kWorkEntryWord = 13, kWorkEntryWords = 6;
constexpr int32_t kWorkKeyAreaExtra = 168;

// Privilege bits from the six table privilege flags (SELECT, INSERT,
// DELETE, UPDATE, REFERENCES, LOAD).
constexpr int32_t kDeleteBit = 1, kInsertBit = 2, kLoadBit = 4, kSelectBit = 8, kUpdateBit = 16;

// A failure: the reply code in word 3, the kernel number in word 4 (also
// in the session's result vector when there is one).
void Refuse(int32_t* base, const BlockWords& w, int32_t usr, int32_t reply, int32_t kernel) {
  w(3) = reply;
  w(4) = kernel;
  if (kernel != 0 && InStorage(base, usr, USR_WORDS)) Wd(base, usr, USR_RVEC_RCODE) = kernel;
}

// The dictionary's type code of CHARACTER VARYING.
constexpr int32_t kVaryingCharacter = 5;

// The class (1-4, "CDIF") of a dictionary type code; 0 for a type the
// interface does not carry.
int32_t ClassOf(int32_t type) {
  switch (type) {
    case 1:
    case 5:
      return 1;
    case 2:
    case 11:
      return 2;
    case 3:
    case 6:
    case 7:
    case 28:
      return 3;
    case 4:
    case 8:
    case 9:
    case 10:
      return 4;
    default:
      return 0;
  }
}

struct Column {
  DDLv2Column c;
  int32_t cls;
  int32_t key_position;
  bool unique = false;
  int32_t length_field = 0;  // a varying column's (Level2Column's)
};

// A key of the table, in the order the catalog's key rows meet it: its
// id, kind (1 the primary key, 2 any other) and the kernel's key and
// entry length.
struct Key {
  int32_t id, kind, key_length, entry_length;
};

// What a catalog read failed with: its reply code and kernel number, or
// the interface's own code for a row that is not there.
struct Failure {
  int32_t reply = 0, kernel = 0;
};

// The catalog's columns of table or view `id` in the order of their
// numbers; a view's columns have no place of their own (`stored` false).
// False with *failure set.
bool ReadColumns(int32_t* base, int32_t usr, int32_t id, bool stored, std::vector<Column>* columns,
                 Failure* failure) {
  int32_t flag = 0, reply[2] = {};
  for (;;) {
    int32_t pb[2] = {0, usr};
    DDLv2Column c{};
    DDLv2Col(base, pb, id, &c, &flag, reply);
    if (flag != 1) break;
    const int32_t cls = ClassOf(c.type);
    // A varying column's length field lies behind its characters, the
    // column's last bytes.
    const int32_t length_field = c.type == kVaryingCharacter ? Level2LengthFieldBytes(c.length) : 0;
    if (cls == 0 || c.number < 1 ||
        (stored && (c.storage < 1 ||
                    (length_field > 0 && int64_t{c.length} + length_field + 1 != c.storage)))) {
      *failure = {kBadCatalog, 0};
      return false;
    }
    columns->push_back({c, cls, 0, false, length_field});
  }
  if (flag < 0 || columns->empty()) {
    *failure = flag < 0 ? Failure{reply[0], reply[1]} : Failure{kBadCatalog, 0};
    return false;
  }
  return true;
}

// The table's columns, its figures (key length, record length, primary
// key id) and its keys from the catalog: the key rows' kind letters
// "PSQAF" give each primary-key column its place in the key and mark each
// column of a unique key (S, Q); a row of place 1 starts a key. A row of
// another letter is passed over; a key column the table lacks is -84.
// False with *failure set.
bool ReadTable(int32_t* base, int32_t usr, int32_t table, std::vector<Column>* columns,
               int32_t* figures, std::vector<Key>* keys, Failure* failure) {
  if (!ReadColumns(base, usr, table, true, columns, failure)) return false;
  int32_t flag = 0, reply[2] = {};
  int32_t pb[2] = {0, usr};
  DDLv2Tbx(base, pb, table, figures, &flag, reply);
  if (flag != 1) {
    *failure = flag < 0 ? Failure{reply[0], reply[1]} : Failure{kBadCatalog, 0};
    return false;
  }
  static constexpr std::string_view kKinds = "PSQAF";
  constexpr int32_t kPrimary = 1, kUniqueConstraint = 2, kUniqueIndex = 3;
  flag = 0;
  for (;;) {
    int32_t kb[2] = {0, usr};
    DDLv2KeyRow k{};
    DDLv2Idx(base, kb, table, &k, &flag, reply);
    if (flag != 1) break;
    const size_t at = kKinds.find(k.kind);
    if (k.kind == ' ' || at == std::string_view::npos) continue;
    const int32_t kind = static_cast<int32_t>(at) + 1;
    const auto c = std::find_if(columns->begin(), columns->end(),
                                [&](const Column& col) { return col.c.number == k.number; });
    if (c == columns->end() || k.position < 1) {
      *failure = {kBadCatalog, 0};
      return false;
    }
    if (kind == kPrimary) c->key_position = k.position;
    if (kind == kUniqueConstraint || kind == kUniqueIndex) c->unique = true;
    if (k.position == 1)
      keys->push_back({k.key, kind == kPrimary ? 1 : 2, k.key_length, k.entry_length});
  }
  if (flag < 0) {
    *failure = {reply[0], reply[1]};
    return false;
  }
  return true;
}

// A view's columns as the columns of its one base table: each takes the
// record place, storage, class, null flag and key position of the base
// column its usage row names, and keeps the view's number and name (the
// base column's number in `base_number`); the base table's figures into
// `figures`, its id into *base_table and its own columns into `stored`. A
// view column no usage row maps, rows of two tables or twice one view
// column, or a base column not there: -84.
bool ReadView(int32_t* base, int32_t usr, int32_t view, std::vector<Column>* columns,
              std::vector<int32_t>* base_number, int32_t* figures, std::vector<Key>* keys,
              int32_t* base_table, std::vector<Column>* stored, Failure* failure) {
  std::map<int32_t, int32_t> shown;  // view column -> base column
  int32_t table = 0, flag = 0, reply[2] = {};
  for (;;) {
    int32_t pb[2] = {0, usr}, row[3] = {};
    DDLv2Vcl(base, pb, view, row, &flag, reply);
    if (flag != 1) break;
    if (table == 0) table = row[1];
    if (row[1] != table || !shown.emplace(row[0], row[2]).second) {
      *failure = {kBadCatalog, 0};
      return false;
    }
  }
  if (flag < 0) {
    *failure = {reply[0], reply[1]};
    return false;
  }
  if (table <= 0) {
    *failure = {kBadCatalog, 0};
    return false;
  }
  std::vector<Column> own;
  if (!ReadColumns(base, usr, view, false, &own, failure) ||
      !ReadTable(base, usr, table, stored, figures, keys, failure))
    return false;
  for (const Column& v : own) {
    const auto at = shown.find(v.c.number);
    const auto b = at == shown.end()
                       ? stored->end()
                       : std::find_if(stored->begin(), stored->end(),
                                      [&](const Column& s) { return s.c.number == at->second; });
    if (b == stored->end()) {
      *failure = {kBadCatalog, 0};
      return false;
    }
    Column c = *b;
    c.c.number = v.c.number;
    std::memcpy(c.c.name, v.c.name, DD_LV2_NAME);
    columns->push_back(c);
    base_number->push_back(b->c.number);
  }
  *base_table = table;
  return true;
}

// Whether a printed query has a condition: the word WHERE outside its
// literals and quoted names. No text at all is taken to have one.
bool TextFiltered(std::string_view text) {
  if (text.empty()) return true;
  auto word_char = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$' || c == '#';
  };
  for (size_t k = 0; k < text.size();) {
    const char c = text[k];
    if (c == '\'' || c == '"') {
      // A doubled quote inside is two quoted parts in a row.
      const size_t end = text.find(c, k + 1);
      if (end == std::string_view::npos) return true;
      k = end + 1;
    } else if (word_char(c)) {
      size_t end = k;
      while (end < text.size() && word_char(text[end])) ++end;
      std::string word(text.substr(k, end - k));
      for (char& w : word) w = static_cast<char>(std::toupper(static_cast<unsigned char>(w)));
      if (word == "WHERE") return true;
      k = end;
    } else {
      ++k;
    }
  }
  return false;
}

// Whether view `t`'s query has a condition: its printed text in its row,
// or, when that was too long for the row, in the view's source text. A
// text that cannot be read whole is taken to have one.
bool QueryFiltered(int32_t* base, int32_t usr, const DDLv2Table& t) {
  if (t.text_length > 0)
    return TextFiltered(
        std::string_view(t.text, size_t(std::clamp(t.text_length, 0, DD_LV2_VIEW_TEXT))));
  std::vector<uint8_t> text3(3 * size_t{kViewTextMost});
  int32_t pb[2] = {0, usr}, total = 0, length = 0;
  {
    // Source texts are read in a dictionary work, begun for the read when
    // the session has none.
    DDReadWork work(base, usr, ERR_INVALID_SYSTEM_IDENTIFIER);
    if (work.status() != 0) return true;
    DDGetSourceInfo(base, pb, t.id, "", 0, kViewSource, text3.data(), kViewTextMost, &total,
                    &length);
  }
  if (pb[0] != 0 || length <= 0 || length < total) return true;
  // A character outside one byte is no quote and no blank: it is read as
  // a letter of a word.
  std::string text(size_t(length), 'X');
  for (int32_t k = 0; k < length; ++k) {
    const uint8_t* c = &text3[3 * size_t(k)];
    if (c[0] == 0 && c[1] == 0) text[size_t(k)] = static_cast<char>(c[2]);
  }
  return TextFiltered(text);
}

// Level2Column of each of `columns`, and their domains.
std::vector<Level2Column> CheckedColumns(const std::vector<Column>& columns,
                                         std::vector<int32_t>* domains) {
  std::vector<Level2Column> checked;
  for (const Column& c : columns) {
    Level2Column l;
    l.number = c.c.number;
    l.offset = c.c.offset;
    l.length = c.c.length;
    l.scale = c.cls == 4 ? -1 : c.c.scale;
    l.storage = c.c.storage;
    l.cls = c.cls;
    l.nullable = c.c.nullable != 0;
    l.key_position = c.key_position;
    l.length_field = c.length_field;
    checked.push_back(l);
    if (domains != nullptr) domains->push_back(c.c.domain);
  }
  return checked;
}

// A description of table or view `t` built from the catalog (use count 1,
// on no bucket yet); 0 with *failure set. A view's description places its
// columns in its base table's record, names that table in L2D_TABLE and
// the view in L2D_VIEW, and keeps the program of the view's conditions.
int32_t Build(int32_t* base, int32_t usr, const DDLv2Table& t, int32_t kind, Failure* failure) {
  std::vector<Column> columns, stored;
  std::vector<int32_t> base_number;
  std::vector<Key> keys;
  int32_t figures[3] = {}, table = t.id;
  if (kind == kOpenView ? !ReadView(base, usr, t.id, &columns, &base_number, figures, &keys, &table,
                                    &stored, failure)
                        : !ReadTable(base, usr, t.id, &columns, figures, &keys, failure))
    return 0;
  if (kind != kOpenView) stored = columns;
  int32_t d = 0;
  DSGetMem(base, &d, L2D_WORDS * 4);
  if (d == 0) {
    *failure = {kNoMemory, ERR_SQLPOOL_EXHAUSTED};
    return 0;
  }
  Wd(base, d, L2D_TABLE) = table;
  Wd(base, d, L2D_VIEW) = kind == kOpenView ? t.id : 0;
  Wd(base, d, L2D_KIND) = kind;
  Wd(base, d, L2D_USECOUNT) = 1;
  Wd(base, d, L2D_KEY_LENGTH) = figures[0];
  Wd(base, d, L2D_RECORD_LENGTH) = figures[1];
  const int32_t count = static_cast<int32_t>(columns.size());
  Wd(base, d, L2D_BASE_COLUMNS) = static_cast<int32_t>(stored.size());
  Wd(base, d, L2D_COLUMN_COUNT) = count;
  // The columns chained newest first, so the chain's head is the last.
  for (size_t k = 0; k < columns.size(); ++k) {
    const Column& c = columns[k];
    int32_t block = 0;
    DSGetMem(base, &block, L2C_BYTES);
    if (block == 0) {
      DSLevel2FreeDescription(base, d);
      *failure = {kNoMemory, ERR_SQLPOOL_EXHAUSTED};
      return 0;
    }
    Wd(base, block, L2C_LINK) = Wd(base, d, L2D_COLUMNS);
    Wd(base, d, L2D_COLUMNS) = block;
    Wd(base, block, L2C_BASE_NUMBER) = kind == kOpenView ? base_number[k] : c.c.number;
    Wd(base, block, L2C_NUMBER) = c.c.number;
    Wd(base, block, L2C_KEY_POSITION) = c.key_position;
    Wd(base, block, L2C_OFFSET) = c.c.offset;
    Wd(base, block, L2C_LENGTH) = c.c.length;
    Wd(base, block, L2C_SCALE) = c.cls == 4 ? -1 : c.c.scale;
    Wd(base, block, L2C_STORAGE) = c.c.storage;
    Wd(base, block, L2C_CHARACTER) = c.cls == 1 ? 1 : 2;
    Wd(base, block, L2C_CLASS) = c.cls;
    Wd(base, block, L2C_NULL) = c.c.nullable != 0 ? 1 : 2;
    Wd(base, block, L2C_DOMAIN) = c.c.domain;
    Wd(base, block, L2C_UNIQUE) = c.unique ? 1 : 0;
    std::memcpy(&Wd(base, block, L2C_NAME), c.c.name, DD_LV2_NAME);
    Wd(base, block, L2C_LENGTH_FIELD) = c.length_field;
  }
  int32_t area = kFirstKeyArea;
  // A descriptor a key, chained in the order the keys were met; each key
  // takes an area of its length (at least 8) and 116 bytes.
  int32_t* link = &Wd(base, d, L2D_KEYS);
  for (const Key& k : keys) {
    int32_t key = 0;
    DSGetMem(base, &key, L2K_BYTES);
    if (key == 0) {
      DSLevel2FreeDescription(base, d);
      *failure = {kNoMemory, ERR_SQLPOOL_EXHAUSTED};
      return 0;
    }
    Wd(base, key, L2K_TABLE) = table;
    Wd(base, key, L2K_KEY) = k.id;
    Wd(base, key, L2K_KIND) = k.kind;
    Wd(base, key, L2K_FIRST) = k.key_length;
    Wd(base, key, L2K_LENGTH) = k.entry_length;
    Wd(base, key, L2K_AREA) = area;
    Wd(base, key, L2K_THIRD) = k.id;
    area += (std::max(k.key_length, kLeastKey) + kKeyAreaExtra + 3) / 4 * 4;
    *link = key;
    link = &Wd(base, key, L2K_LINK);
    ++Wd(base, d, L2D_KEY_COUNT);
    if (k.kind == 1) Wd(base, d, L2D_PRIMARY) = key;
  }
  Wd(base, d, L2D_KEY_AREA) = area;
  // The checks of the table's domains and its own, tested on every row
  // written (through a view as well); a view's conditions on every row read
  // or written through it.
  std::vector<int32_t> domains;
  const std::vector<Level2Column> checked = CheckedColumns(stored, &domains);
  if (Level2BuildChecks(base, usr, d, table, checked, domains, &failure->reply, &failure->kernel) !=
          0 ||
      (kind == kOpenView && Level2BuildViewConditions(base, usr, d, t.id, table, checked,
                                                      t.updatable != 0, QueryFiltered(base, usr, t),
                                                      &failure->reply, &failure->kernel) != 0)) {
    DSLevel2FreeDescription(base, d);
    return 0;
  }
  return d;
}

// The bucket's description of table or view `id`, its use count raised; 0
// when none.
int32_t Take(int32_t* base, int32_t list, int32_t bucket, int32_t id) {
  int32_t d = Wd(base, HashListHead(base, list, bucket), 0);
  for (int32_t n = 0; d != 0 && n < (1 << 16) && InStorage(base, d, L2D_WORDS); ++n) {
    if (DSLevel2Object(base, d) == id) {
      ++Wd(base, d, L2D_USECOUNT);
      return d;
    }
    d = Wd(base, d, L2D_LINK);
  }
  return 0;
}

// The shared description of table or view `t`, its use count raised
// (built and published when no handle has it yet); 0 with *failure set.
int32_t Description(int32_t* base, int32_t usr, const DDLv2Table& t, int32_t kind,
                    Failure* failure) {
  const int32_t list = Wd(base, KernelSys(base), SYS_LVL2_OTCB);
  const int32_t table = t.id;
  const int32_t bucket = HashListBucket(base, list, table);
  if (bucket < 0) {
    *failure = {kBadCatalog, ERR_INVALID_MOS_PARAMETER};
    return 0;
  }
  {
    EnqdeqGuard guard(HashListSemaphore(base, list, bucket));
    if (const int32_t d = Take(base, list, bucket, table); d != 0) return d;
  }
  // Built outside the bucket's lock (the catalog reads take their time);
  // a description another thread published meanwhile is taken instead.
  const int32_t built = Build(base, usr, t, kind, failure);
  if (built == 0) return 0;
  {
    EnqdeqGuard guard(HashListSemaphore(base, list, bucket));
    if (const int32_t d = Take(base, list, bucket, table); d != 0) {
      DSLevel2FreeDescription(base, built);
      return d;
    }
    int32_t& head = Wd(base, HashListHead(base, list, bucket), 0);
    Wd(base, built, L2D_LINK) = head;
    head = built;
  }
  return built;
}

// The 18 bytes of `text` from `from` up to `end`, blank padded; false when
// more than 18 bytes other than blanks are there.
bool Part(const uint8_t* text, int32_t from, int32_t end, char* out) {
  std::memset(out, ' ', DD_LV2_NAME);
  int32_t length = end - from;
  while (length > 0 && text[from + length - 1] == ' ') --length;
  if (length < 1 || length > DD_LV2_NAME) return false;
  std::memcpy(out, text + from, length);
  return true;
}

// The columns' entries and names from word 26, in the catalog's order.
void Describe(int32_t* base, const BlockWords& w, int32_t d, const uint8_t* flags) {
  std::vector<int32_t> blocks;
  int32_t c = Wd(base, d, L2D_COLUMNS);
  for (int32_t n = 0; c != 0 && n < Wd(base, d, L2D_COLUMN_COUNT); ++n) {
    blocks.push_back(c);
    c = Wd(base, c, L2C_LINK);
  }
  std::reverse(blocks.begin(), blocks.end());
  const int32_t count = static_cast<int32_t>(blocks.size());
  uint8_t* names = w.Bytes(kEntryWord + kEntryWords * count);
  for (int32_t k = 0; k < count; ++k) {
    const int32_t b = blocks[k];
    int32_t* e = &w(kEntryWord + kEntryWords * k);
    e[0] = Wd(base, b, L2C_NUMBER);
    e[1] = Wd(base, b, L2C_LENGTH);
    e[2] = Wd(base, b, L2C_SCALE);
    e[3] = Wd(base, b, L2C_STORAGE);
    e[4] = Wd(base, b, L2C_CLASS);
    e[5] = flags[k] == kMayUpdate ? 1 : 0;
    std::memcpy(names + DD_LV2_NAME * k, &Wd(base, b, L2C_NAME), DD_LV2_NAME);
  }
  w(25) = count;
  w(23) = kEntryWords * count + 4;
  // The reply is 21 + word 22 words: word 22 counts the words from 23 on,
  // and one more.
  w(22) = (DD_LV2_NAME * count - 1) / 4 + kEntryWords * count + 5;
}

// A handle on description `d` (whose use it takes over) with `privileges`
// and the columns' update flags, chained at the head of the level's cursor
// chain; 0 without storage, the description's use given back.
int32_t NewHandle(int32_t* base, int32_t lvl, int32_t d, int32_t privileges,
                  const std::vector<uint8_t>& flags) {
  int32_t h = 0, update_flags = 0;
  DSGetMem(base, &h, L2H_WORDS * 4);
  if (h != 0 && !flags.empty()) DSGetMem(base, &update_flags, static_cast<int32_t>(flags.size()));
  if (h == 0 || (update_flags == 0 && !flags.empty())) {
    if (h != 0) DSGetMem(base, &h, 0);
    DSLevel2Drop(base, d);
    return 0;
  }
  if (!flags.empty()) std::memcpy(&Wd(base, update_flags, 0), flags.data(), flags.size());
  Wd(base, h, STM_STATUS) = 1;
  Wd(base, h, STM_LVL) = lvl;
  Wd(base, h, STM_ACTIVE_COM) = h + STM_NEXT_COM;
  Wd(base, h, L2H_SELF) = h;
  Wd(base, h, L2H_PRIVILEGES) = privileges;
  Wd(base, h, L2H_DESCRIPTION) = d;
  Wd(base, h, L2H_UPDATE_FLAGS) = update_flags;
  Wd(base, h, STM_NEXT) = Wd(base, lvl, LVL_CUCB);
  Wd(base, lvl, LVL_CUCB) = h;
  std::atomic_ref<int32_t>(Wd(base, KernelSys(base), SYS_ST_STATEMENTS))
      .fetch_add(1, std::memory_order_relaxed);
  return h;
}

}  // namespace

void DSLv2Open(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  if (words < 25) {
    if (words >= 22) w(22) = kFailedDescription;
    return Refuse(base, w, usr, kBadCatalog, ERR_ITEM_CODE_OUT_OF_RANGE);
  }
  w(22) = kFailedDescription;
  w(4) = 0;
  w(5) = kBindStatus;
  const int32_t sys = KernelSys(base);
  if (sys == 0) return Refuse(base, w, usr, kBadCatalog, ERR_INVALID_SYSTEM_IDENTIFIER);
  if (!InStorage(base, usr, USR_WORDS) || !InStorage(base, Wd(base, usr, USR_LVL), LVL_WORDS))
    return Refuse(base, w, usr, kBadSession, 0);
  const int32_t mode = w(10);
  if (mode < 1 || mode > 3) return Refuse(base, w, usr, kBadCatalog, 0);

  // The name: "schema.table", or a table of the current level's schema.
  const uint8_t* text = w.Bytes(kOpenTableNameWord);
  const uint8_t* dot = std::find(text, text + kOpenTableNameBytes, '.');
  char schema[DD_LV2_NAME], table[DD_LV2_NAME];
  const int32_t lvl = Wd(base, usr, USR_LVL);
  bool named = false;
  if (dot == text + kOpenTableNameBytes) {
    std::memcpy(schema, &Wd(base, lvl, LVL_NAME), DD_LV2_NAME);
    named = Part(text, 0, kOpenTableNameBytes, table);
  } else {
    const int32_t at = static_cast<int32_t>(dot - text);
    named = Part(text, 0, at, schema) && Part(text, at + 1, kOpenTableNameBytes, table);
  }
  if (!named) return Refuse(base, w, usr, kNoTable, 0);
  int32_t flag = 0, reply[2] = {};
  int32_t pb[2] = {0, usr};
  DDLv2Table t{};
  DDLv2Tab(base, pb, schema, table, &t, &flag, reply);
  if (flag < 0) return Refuse(base, w, usr, reply[0], reply[1]);
  if (flag == 0) return Refuse(base, w, usr, kNoTable, 0);
  // "TV": a base table or a view; any other kind is no table of the
  // interface.
  std::string_view kind(t.kind, sizeof t.kind);
  while (!kind.empty() && kind.back() == ' ') kind.remove_suffix(1);
  const int32_t kind_code = kind == "BASE TABLE" ? kOpenBaseTable : kind == "VIEW" ? kOpenView : 0;
  if (kind_code == 0) return Refuse(base, w, usr, kBadCatalog, 0);

  char user[DD_LV2_NAME];
  std::memcpy(user, &Wd(base, usr, USR_CURRENT_USER), DD_LV2_NAME);
  char flags6[6];
  pb[0] = 0;
  DDLv2Acc(base, pb, t.id, user, flags6, &flag, reply);
  if (flag < 0) return Refuse(base, w, usr, reply[0], reply[1]);
  const int32_t privileges =
      (flags6[2] == 'Y' ? kDeleteBit : 0) | (flags6[1] == 'Y' ? kInsertBit : 0) |
      (flags6[5] == 'Y' ? kLoadBit : 0) | (flags6[0] == 'Y' ? kSelectBit : 0) |
      (flags6[3] == 'Y' ? kUpdateBit : 0);
  if (privileges == 0 || (mode == 3 && (privileges & kLoadBit) == 0))
    return Refuse(base, w, usr, kNoPrivilege, 0);
  // A record of SYSTEM.IDENTS holds its ident's scrambled password, which
  // is the administrator's alone to read (as a statement's compile refuses
  // the column): PUBLIC's SELECT on the catalog does not open it.
  if (t.id == CAT_IDENTS && DSChkAdmIdent(base, usr) != 0)
    return Refuse(base, w, usr, kNoPrivilege, 0);

  Failure failure;
  const int32_t d = Description(base, usr, t, kind_code, &failure);
  if (d == 0) return Refuse(base, w, usr, failure.reply, failure.kernel);
  const int32_t count = Wd(base, d, L2D_COLUMN_COUNT);
  // The room the client gives, never more than the request holds.
  const int64_t room = std::min<int64_t>(w(24), int64_t{words} - 21);
  const int64_t needed = (int64_t{DD_LV2_NAME} * count - 1) / 4 + kEntryWords * int64_t{count} + 5;
  if (needed > room) {
    DSLevel2Drop(base, d);
    Refuse(base, w, usr, Level2ReplyCode(ERR_DATA_AREA_FULL), ERR_DATA_AREA_FULL);
    Wd(base, usr, USR_RVEC_PC) = static_cast<int32_t>(needed);
    return;
  }

  // The columns in the catalog's order, and which of them may be updated:
  // with UPDATE on the table every column outside the primary key, else
  // the columns the user holds UPDATE on.
  std::vector<int32_t> columns;
  for (int32_t c = Wd(base, d, L2D_COLUMNS); c != 0 && columns.size() < size_t(count);
       c = Wd(base, c, L2C_LINK))
    columns.push_back(c);
  std::reverse(columns.begin(), columns.end());
  std::vector<uint8_t> flags(columns.size(), 0);
  for (size_t k = 0; k < columns.size(); ++k) {
    if ((privileges & kUpdateBit) != 0) {
      if (Wd(base, columns[k], L2C_KEY_POSITION) == 0) flags[k] = kMayUpdate;
      continue;
    }
    pb[0] = 0;
    DDLv2Upd(base, pb, t.id, Wd(base, columns[k], L2C_NUMBER), user, &flag, reply);
    if (flag < 0) {
      DSLevel2Drop(base, d);
      return Refuse(base, w, usr, reply[0], reply[1]);
    }
    if (flag == 1) flags[k] = kMayUpdate;
  }

  const int32_t h = NewHandle(base, lvl, d, privileges, flags);
  if (h == 0) return Refuse(base, w, usr, kNoMemory, ERR_SQLPOOL_EXHAUSTED);
  // The access kind of the open mode: 1 reads, 2 writes, 3 takes the
  // table to itself; the table is held so from now on, for as long as the
  // handle lives.
  Wd(base, h, L2H_ACCESS) = mode == 1   ? kOpenReadAccess
                            : mode == 2 ? kOpenWriteAccess
                                        : kOpenOwnAccess;
  if (const int32_t rc = DSLv2HoldTable(base, usr, h); rc != 0) {
    int32_t closed = h;
    DSCloseStm(base, usr, &closed);
    return Refuse(base, w, usr, Level2ReplyCode(rc), rc);
  }

  Describe(base, w, d, flags.data());
  const int32_t key = Wd(base, d, L2D_PRIMARY);
  w(7) = h;
  w(8) = privileges;
  w(9) = t.id;
  w(11) = key != 0 ? Wd(base, key, L2K_THIRD) : -1;
  w(4) = 0;
  // Action 1 is the running system's own: any other the client is told of.
  w(3) = Wd(base, sys, SYS_GBS_ACTION) > 1 ? 1 : 0;
}

void DSLv2Close(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  if (words < 6) return Refuse(base, w, usr, kBadCatalog, ERR_ITEM_CODE_OUT_OF_RANGE);
  int32_t h = w(5);
  if (KernelSys(base) == 0) return Refuse(base, w, usr, kBadCatalog, ERR_INVALID_SYSTEM_IDENTIFIER);
  if (!StatementOfSession(base, usr, h) || !DSIsLevel2Handle(base, h))
    return Refuse(base, w, usr, kBadHandle, ERR_BAD_STATEMENT_HANDLE);
  const int32_t d = Wd(base, h, L2H_DESCRIPTION);
  // A work table another handle still uses is left to it.
  if (InStorage(base, d, L2D_WORDS) && Wd(base, d, L2D_TABLE) == -1 &&
      Wd(base, d, L2D_USECOUNT) > 1)
    Wd(base, h, STM_STATUS) = 6;
  const int32_t rc = DSCloseStm(base, usr, &h);
  w(6) = rc;
  if (rc < 0) return Refuse(base, w, usr, Level2ReplyCode(rc), rc);
  w(3) = 0;
  w(4) = 0;
}

void DSLv2OpenWorkTable(int32_t* base, int32_t* block, int32_t words, int32_t usr) {
  const BlockWords w{block};
  if (words < 12) return Refuse(base, w, usr, kBadCatalog, ERR_ITEM_CODE_OUT_OF_RANGE);
  w(4) = 0;
  const int32_t sys = KernelSys(base);
  if (sys == 0) return Refuse(base, w, usr, kBadCatalog, ERR_INVALID_SYSTEM_IDENTIFIER);
  if (!InStorage(base, usr, USR_WORDS) || !InStorage(base, Wd(base, usr, USR_LVL), LVL_WORDS))
    return Refuse(base, w, usr, kBadSession, 0);
  const int32_t mode = w(7);
  w(7) = 0;
  if (mode < 1 || mode > 3) return Refuse(base, w, usr, kBadCatalog, 0);

  // The columns of the client's entries, numbered in their order; the key
  // is the record's leading bytes, its columns the entries flagged 1.
  const int32_t* area = &w(kWorkEntryWord);
  const int32_t area_words = std::max(0, words - kWorkEntryWord + 1);
  std::vector<Level2Column> columns;
  int64_t keylen = 0, reclen = 0;
  int32_t steps = 0;
  for (int32_t e = w(11); e != 0; e = area[e - 1]) {
    if (e < 1 || e > area_words - kWorkEntryWords || ++steps > kSqlMaxTableColumns)
      return Refuse(base, w, usr, kBadCatalog, ERR_INVALID_MOS_PARAMETER);
    Level2Column c;
    c.number = static_cast<int32_t>(columns.size()) + 1;
    c.offset = area[e];
    c.length = area[e + 1];
    c.cls = area[e + 4];
    c.scale = c.cls == 4 ? -1 : area[e + 2];
    c.storage = area[e + 3];
    c.nullable = 1;
    const int32_t key = area[e + 5];
    if (c.cls < 1 || c.cls > 4 || c.length < 1 || c.storage < 2 || c.offset < 0 ||
        (key != 0 && key != 1))
      return Refuse(base, w, usr, kBadCatalog, ERR_INVALID_MOS_PARAMETER);
    if (key == 1) {
      keylen += c.storage;
      c.key_position = 1 + static_cast<int32_t>(
                               std::count_if(columns.begin(), columns.end(),
                                             [](const Level2Column& k) { return k.key_position; }));
    }
    reclen += c.storage;
    columns.push_back(c);
  }
  // Every column inside the record, the key's inside the key and the
  // others behind it: an update never changes a key.
  bool placed = keylen >= 1 && reclen + 4 <= du::KernelRecordBytes();
  for (const Level2Column& c : columns)
    placed = placed && int64_t{c.offset} + c.storage <= reclen &&
             (c.key_position != 0 ? int64_t{c.offset} + c.storage <= keylen : c.offset >= keylen);
  if (!placed) return Refuse(base, w, usr, kBadCatalog, ERR_INVALID_MOS_PARAMETER);

  int32_t d = 0, key = 0;
  DSGetMem(base, &d, L2D_WORDS * 4);
  if (d != 0) DSGetMem(base, &key, L2K_BYTES);
  if (d == 0 || key == 0) {
    if (d != 0) DSGetMem(base, &d, 0);
    return Refuse(base, w, usr, kNoMemory, ERR_SQLPOOL_EXHAUSTED);
  }
  Wd(base, d, L2D_TABLE) = kWorkTableId;
  Wd(base, d, L2D_KIND) = 1;
  Wd(base, d, L2D_USECOUNT) = 1;
  Wd(base, d, L2D_KEY_LENGTH) = static_cast<int32_t>(keylen);
  Wd(base, d, L2D_RECORD_LENGTH) = static_cast<int32_t>(reclen);
  Wd(base, d, L2D_BASE_COLUMNS) = static_cast<int32_t>(columns.size());
  Wd(base, d, L2D_COLUMN_COUNT) = static_cast<int32_t>(columns.size());
  Wd(base, key, L2K_TABLE) = kWorkTableId;
  Wd(base, key, L2K_KEY) = kWorkTableId;
  Wd(base, key, L2K_KIND) = 1;
  Wd(base, key, L2K_FIRST) = static_cast<int32_t>(keylen);
  Wd(base, key, L2K_LENGTH) = static_cast<int32_t>(reclen);
  Wd(base, key, L2K_AREA) = kFirstKeyArea;
  Wd(base, key, L2K_THIRD) = w(10);
  Wd(base, d, L2D_KEYS) = key;
  Wd(base, d, L2D_PRIMARY) = key;
  Wd(base, d, L2D_KEY_COUNT) = 1;
  Wd(base, d, L2D_KEY_AREA) =
      static_cast<int32_t>((std::max<int64_t>(reclen, kLeastKey) + kWorkKeyAreaExtra + 3) / 4 * 4);
  std::vector<uint8_t> flags;
  for (const Level2Column& c : columns) {
    int32_t b = 0;
    DSGetMem(base, &b, L2C_BYTES);
    if (b == 0) {
      DSLevel2FreeDescription(base, d);
      return Refuse(base, w, usr, kNoMemory, ERR_SQLPOOL_EXHAUSTED);
    }
    Wd(base, b, L2C_LINK) = Wd(base, d, L2D_COLUMNS);
    Wd(base, d, L2D_COLUMNS) = b;
    Wd(base, b, L2C_BASE_NUMBER) = c.number;
    Wd(base, b, L2C_NUMBER) = c.number;
    Wd(base, b, L2C_KEY_POSITION) = c.key_position;
    Wd(base, b, L2C_OFFSET) = c.offset;
    Wd(base, b, L2C_LENGTH) = c.length;
    Wd(base, b, L2C_SCALE) = c.scale;
    Wd(base, b, L2C_STORAGE) = c.storage;
    Wd(base, b, L2C_CHARACTER) = c.cls == 1 ? 1 : 2;
    Wd(base, b, L2C_CLASS) = c.cls;
    Wd(base, b, L2C_NULL) = 1;
    std::memset(&Wd(base, b, L2C_NAME), ' ', DD_LV2_NAME);
    Wd(base, b, L2C_LENGTH_FIELD) = 0;
    flags.push_back(c.key_position == 0 ? kMayUpdate : 0);
  }
  // On the shared table under its own index: no catalog id finds it.
  const int32_t list = Wd(base, sys, SYS_LVL2_OTCB);
  const int32_t bucket = HashListBucket(base, list, DSLevel2Key(base, d));
  if (bucket < 0) {
    DSLevel2FreeDescription(base, d);
    return Refuse(base, w, usr, kBadCatalog, ERR_INVALID_MOS_PARAMETER);
  }
  {
    EnqdeqGuard guard(HashListSemaphore(base, list, bucket));
    int32_t& head = Wd(base, HashListHead(base, list, bucket), 0);
    Wd(base, d, L2D_LINK) = head;
    head = d;
  }
  const int32_t h = NewHandle(base, Wd(base, usr, USR_LVL), d,
                              kDeleteBit | kInsertBit | kLoadBit | kSelectBit | kUpdateBit, flags);
  if (h == 0) return Refuse(base, w, usr, kNoMemory, ERR_SQLPOOL_EXHAUSTED);
  Wd(base, h, L2H_ACCESS) = kOpenOwnAccess;
  w(7) = h;
  w(8) = Wd(base, h, L2H_PRIVILEGES);
  w(9) = kWorkTableId;
  w(3) = 0;
}
