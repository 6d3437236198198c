// Stored statements and the schema check (stored_statements.h), over the
// dictionary's statement rows (dict/stored_statements.h): a statement's text
// is the first string of its row, cut into pieces of 1000 bytes; an item
// keeps its value word and nesting level as its two numbers.
#include "ddl/stored_statements.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ddl/ddl_shared.h"
#include "ddl/definition_executor.h"
#include "ddl/named_objects.h"
#include "dict/compiler_lookups.h"
#include "dict/dictionary_services.h"
#include "dict/new_ids.h"
#include "dict/statement_functions.h"
#include "dict/stored_statements.h"
#include "dict/work_block.h"
#include "kernel/control_blocks.h"
#include "kernel/system_block.h"
#include "kernel/word_storage.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "request/stored_statement_services.h"

namespace {

// The work block's schema mode (definition_executor.h's DDUCOM_SCHEMA_MODE).
constexpr int32_t DDUCOM_SCHEMA_MODE_WORD = 133;
// The status DDDescribe1 writes into the statement block once it has stored a text for it.
constexpr int32_t kStatementStored = 6;
constexpr int32_t kNullColumn =
    -1;  // a column read of a NULL  // STM STATUS of a statement kept in the catalog

// Drops trailing blanks and zero bytes; a negative length gives "".
std::string StoredStatementsTrimmed(const char* s, int32_t n) {
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == 0)) --n;
  return std::string(s, static_cast<size_t>(std::max(n, 0)));
}

// The current ident: the work block's level name.
std::string CurrentIdent(int32_t* base, int32_t ucom) {
  // The length is clamped to 0 to kSqlMaxNameBytes, so the read stays within the level name field.
  return StoredStatementsTrimmed(
      reinterpret_cast<const char*>(&Wd(base, ucom, DDUCOM_LEVEL_NAME)),
      std::clamp(Wd(base, ucom, DDUCOM_LEVEL_LENGTH), 0, kSqlMaxNameBytes));
}

// The owner of schema `name`: the schema column of its object row, which
// the creation and CREATE IDENT leave empty for a schema of its ident's
// name; CREATE SCHEMA writes its owner there. "" when no such schema.
std::string SchemaOwner(int32_t* base, int32_t usr, const std::string& name, int32_t* status) {
  // Looked up first with an empty schema column: a hit there is the ident's own schema of that
  // name, so its owner is the name itself.
  int32_t pb[2] = {0, usr}, id = 0;
  DDSelObject(base, pb, "", 0, name.data(), static_cast<int32_t>(name.size()), kObjectSchema, &id);
  if (pb[0] < 0) {
    *status = pb[0];
    return "";
  }
  if (pb[0] == 0) return name;
  // A schema of another ident's: among the objects of the name, the one
  // that is a SCHEMA under its schema column.
  std::vector<int32_t> ids;
  // The id search is first called with 1 in the status word, then with 0 for each later id. It
  // stops at the first nonzero answer; a negative one is returned as the error.
  pb[0] = 1;
  for (;;) {
    int32_t found = 0;
    DDGetIdByName(base, pb, name.data(), static_cast<int32_t>(name.size()), &found);
    if (pb[0] != 0) break;
    ids.push_back(found);
    pb[0] = 0;
  }
  if (pb[0] < 0) {
    *status = pb[0];
    return "";
  }
  // A candidate's schema column names a possible owner. The candidate is the schema only if
  // looking it up as a SCHEMA under that owner gives back the same id. Candidates whose names
  // cannot be read are skipped.
  for (int32_t candidate : ids) {
    char object_name[kSqlMaxNameBytes], schema[kSqlMaxNameBytes];
    pb[0] = 0;
    DDGetName(base, pb, candidate, object_name, schema);
    if (pb[0] != 0) continue;
    const std::string owner = StoredStatementsTrimmed(schema, kSqlMaxNameBytes);
    int32_t id2 = 0;
    pb[0] = 0;
    DDSelObject(base, pb, owner.data(), static_cast<int32_t>(owner.size()), name.data(),
                static_cast<int32_t>(name.size()), kObjectSchema, &id2);
    if (pb[0] < 0) {
      *status = pb[0];
      return "";
    }
    if (pb[0] == 0 && id2 == candidate) return owner;
  }
  return "";
}

int32_t StoredStatementsWorkBlock(int32_t* base, int32_t usr) {
  return Wd(base, usr, USR_DDUCOM);
}

}  // namespace

// Answers 0 when the schema is the current ident's own, or is the one CREATE SCHEMA is making, and
// 1 otherwise. With no schema given, it writes the current name into `schema` and `length`. A
// negative answer is the lookup's error.
void DDChkSchema(int32_t* base, int32_t* pb, char schema[kSqlMaxNameBytes], int32_t* length) {
  const int32_t ucom = StoredStatementsWorkBlock(base, pb[1]);
  if (ucom == 0) {
    pb[0] = ERR_USER_NO_DICTIONARY_WORK;
    return;
  }
  const std::string ident = CurrentIdent(base, ucom);
  const int32_t n = std::clamp(*length, 0, kSqlMaxNameBytes);
  if (Wd(base, ucom, DDUCOM_SCHEMA_MODE_WORD) != 0) {
    // Inside CREATE SCHEMA: the schema being made is the current one, and
    // an unqualified name is of it.
    const std::string made = StoredStatementsTrimmed(
        reinterpret_cast<const char*>(&Wd(base, ucom, DDUCOM_SCHEMA)),
        std::clamp(Wd(base, ucom, DDUCOM_SCHEMA_LENGTH), 0, kSqlMaxNameBytes));
    if (n == 0) {
      std::memcpy(schema, made.data(), made.size());
      schema[made.size()] = 0;
      *length = static_cast<int32_t>(made.size());
      pb[0] = 0;
      return;
    }
    if (StoredStatementsTrimmed(schema, n) == made) {
      pb[0] = 0;
      return;
    }
  }
  if (n > 0) {
    int32_t status = 0;
    const std::string owner = SchemaOwner(base, pb[1], StoredStatementsTrimmed(schema, n), &status);
    if (status < 0) {
      pb[0] = status;
      return;
    }
    // A schema owned by another ident answers 1, and so does one that does not exist, since its
    // owner comes back as "".
    pb[0] = owner == ident ? 0 : 1;
    return;
  }
  // No schema given: the current ident's name is the schema.
  const size_t m = std::min<size_t>(ident.size(), kSqlMaxNameBytes - 1);
  std::memcpy(schema, ident.data(), m);
  schema[m] = 0;
  *length = static_cast<int32_t>(m);
  pb[0] = 1;
}

std::string DDSchemaOwner(int32_t* base, int32_t usr, const std::string& name, int32_t* status) {
  *status = 0;
  return SchemaOwner(base, usr, name, status);
}

void DDRegSysObj(int32_t* base, int32_t* pb, const char* schema, int32_t schema_length,
                 const char* name, int32_t name_length, int32_t* id) {
  const int32_t usr = pb[1];
  const int32_t ucom = StoredStatementsWorkBlock(base, usr);
  if (ucom == 0) {
    pb[0] = ERR_USER_NO_DICTIONARY_WORK;
    return;
  }
  if (schema_length < 0 || schema_length > kSqlMaxNameBytes || name_length < 1 ||
      name_length > kSqlMaxNameBytes) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  // One byte longer than a name, for the terminator DDChkSchema writes.
  char field[kSqlMaxNameBytes + 1] = {};
  int32_t length = schema_length;
  std::memcpy(field, schema, static_cast<size_t>(schema_length));
  // An empty schema takes the current ident's name (the check answers 1
  // for it, having filled it in); a schema given must be the ident's own
  // unless the work block registers in system mode.
  int32_t check[2] = {0, usr};
  DDChkSchema(base, check, field, &length);
  if (check[0] < 0) {
    pb[0] = check[0];
    return;
  }
  // An answer of 1 with no schema given only means the ident's name was filled in, so it is
  // allowed.
  if (check[0] == 1 && schema_length > 0 && Wd(base, ucom, DDUCOM_SYSTEM_MODE) == 0) {
    pb[0] = 3;
    return;
  }
  int32_t found[2] = {0, usr}, existing = 0;
  DDSelObject(base, found, field, length, name, name_length, kObjectStatement, &existing);
  // 2: a statement of that name already exists in the schema.
  if (found[0] == 0) {
    pb[0] = 2;
    return;
  }
  if (found[0] < 0) {
    pb[0] = found[0];
    return;
  }
  int32_t new_id = 0;
  int32_t ids[2] = {0, usr};
  if (DDNewIds(base, ids, 1, &new_id) != 0) {
    pb[0] = ids[0];
    return;
  }
  int32_t c[2] = {0, usr};
  DdlInsObject(base, c, new_id, kObjectStatement, std::string(field, static_cast<size_t>(length)),
               std::string(name, static_cast<size_t>(name_length)));
  if (c[0] != 0) {
    // The insert's answer 2 (name taken) passes through as 2; any other nonzero answer passes
    // through unchanged.
    pb[0] = c[0] == 2 ? 2 : c[0];
    return;
  }
  const std::string ident = CurrentIdent(base, ucom);
  DDInsPrivilege(base, c, kPrivilegeStatement, new_id, true, ident.data(),
                 static_cast<int32_t>(ident.size()), kSystemGrantor,
                 static_cast<int32_t>(std::strlen(kSystemGrantor)));
  if (c[0] != 0) {
    // A positive answer from the privilege insert is reported as ERR_CATALOG_ROW_MISSING.
    pb[0] = c[0] > 0 ? ERR_CATALOG_ROW_MISSING : c[0];
    return;
  }
  // Recorded so that DDDescribe1 describes only this statement.
  Wd(base, ucom, DDUCOM_LAST_STATEMENT) = new_id;
  *id = new_id;
  pb[0] = 0;
}

void DDDescribe1(int32_t* base, int32_t* pb, int32_t stm, int32_t id, int32_t kind,
                 const uint8_t* text, int32_t text_length,
                 std::span<const DDStatementItemValue> items) {
  const int32_t usr = pb[1];
  const int32_t ucom = StoredStatementsWorkBlock(base, usr);
  if (ucom == 0) {
    pb[0] = ERR_USER_NO_DICTIONARY_WORK;
    return;
  }
  if (kind != 1 && kind != 2) {
    pb[0] = ERR_NO_PRIVILEGE_KIND;
    return;
  }
  if (text_length < 0 || (text == nullptr && text_length > 0)) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  // Only the statement registered last is described.
  if (id == 0 || id != Wd(base, ucom, DDUCOM_LAST_STATEMENT)) {
    pb[0] = 0;
    return;
  }
  int32_t c[2] = {0, usr};
  DDInsStatement(base, c, id, kind, text, text_length, 0, 0, nullptr, 0);
  if (c[0] != 0) {
    pb[0] = c[0];
    return;
  }
  if (text_length > 0 && stm != 0 && InStorage(base, stm, STM_WORDS))
    Wd(base, stm, STM_STATUS) = kStatementStored;
  int32_t number = 0;
  for (const DDStatementItemValue& item : items) {
    ++number;
    // The item's bytes travel in a block of the word storage, from its
    // word 1.
    int32_t block = 0;
    if (item.length > 0) {
      // A block of the word storage is allocated for each item and released after its insert,
      // whether or not the insert succeeded.
      DSGetMem(base, &block, 4 + item.length);
      if (block == 0) {
        pb[0] = ERR_SQLPOOL_EXHAUSTED;
        return;
      }
      std::memcpy(&Wd(base, block, 1), item.bytes, static_cast<size_t>(item.length));
    }
    // Items are numbered from 1 in the order given, and the number fills both number columns.
    DDInsStatementItem(base, c, id, number, number, item.value, item.level, block,
                       std::max(item.length, 0));
    if (block != 0) DSGetMem(base, &block, 0);
    if (c[0] != 0) {
      pb[0] = c[0];
      return;
    }
  }
  pb[0] = 0;
}

// Cuts the description into items of DD_DESCRIPTION_ITEM_BYTES / 4 words each; the last item may
// be shorter. Each item's value is its first word and its level is 0. The bytes point into
// `description`, which must outlive the items.
std::vector<DDStatementItemValue> DDDescriptionItems(std::span<const int32_t> description) {
  std::vector<DDStatementItemValue> items;
  constexpr size_t kWords = DD_DESCRIPTION_ITEM_BYTES / 4;
  for (size_t at = 0; at < description.size(); at += kWords) {
    const size_t n = std::min(kWords, description.size() - at);
    items.push_back({description[at], 0, reinterpret_cast<const uint8_t*>(&description[at]),
                     static_cast<int32_t>(4 * n)});
  }
  return items;
}

// Concatenates the pieces of items 1, 2 and so on until an item whose first piece is missing. Word
// 0 of the result is the description's word count, which must lie between 1 and the words read;
// the result is cut to that count.
void DDDescribeItems(int32_t* base, int32_t* pb, int32_t id, std::vector<int32_t>* words) {
  words->clear();
  std::vector<uint8_t> bytes;
  for (int32_t item = 1;; ++item) {
    // The item's value, piece by piece.
    int32_t piece = 1;
    for (;; ++piece) {
      DDItemPiece p{};
      int32_t c[2] = {0, pb[1]};
      DDCmpGQSDPiece(base, c, id, item, piece, &p);
      if (c[0] > 0) break;
      if (c[0] < 0) {
        pb[0] = c[0];
        return;
      }
      bytes.insert(bytes.end(), p.bytes, p.bytes + p.length);
      // The last piece of an item. The extra increment keeps `piece` above 1, so that only a
      // missing first piece ends the item loop.
      if (p.remaining <= p.length) {
        ++piece;
        break;
      }
    }
    if (piece == 1) break;  // no such item: the items are read
  }
  pb[0] = 0;
  if (bytes.empty()) return;
  if (bytes.size() % 4 != 0) {
    pb[0] = ERR_STORED_STATEMENT_LOOKUP_ANSWERED_ABOVE;
    return;
  }
  words->resize(bytes.size() / 4);
  std::memcpy(words->data(), bytes.data(), bytes.size());
  if ((*words)[0] < 1 || static_cast<size_t>((*words)[0]) > words->size()) {
    words->clear();
    pb[0] = ERR_STORED_STATEMENT_LOOKUP_ANSWERED_ABOVE;
    return;
  }
  words->resize(static_cast<size_t>((*words)[0]));
}

void DDDescribe2(int32_t* base, int32_t* pb, const char* schema, int32_t schema_length,
                 const char* name, int32_t name_length, int32_t* id, int32_t* text_length) {
  DDStoredStatement s{};
  // The lookup runs as the thread's own user and says so in its block.
  int32_t c[2] = {0, pb[1]};
  DDCmpGQST(base, c, schema, schema_length, name, name_length, std::nullopt, &s);
  pb[0] = c[0];
  // Lookup answers 4 and 5 are reported as 2 and 3; any other answer passes through unchanged.
  if (pb[0] == 4) pb[0] = 2;
  if (pb[0] == 5) pb[0] = 3;
  if (pb[0] != 0) return;
  *id = s.id;
  *text_length = s.first_length;
}

void DDDescribe3(int32_t* base, int32_t* pb, int32_t id, uint8_t* out, int32_t capacity,
                 int32_t* length) {
  const int32_t usr = pb[1];
  int32_t total = 0;
  for (int32_t piece = 1;; ++piece) {
    DDStatementPiece p{};
    int32_t c[2] = {0, usr};
    DDCmpGQSTPiece(base, c, id, piece, std::nullopt, &p);
    if (c[0] != 0) {
      // The text is complete when a later piece is missing.
      pb[0] = c[0] > 0 ? (piece == 1 ? 1 : 0) : c[0];
      if (pb[0] == 0) *length = total;
      return;
    }
    if (p.remaining[0] < 1 || p.length[0] < 1) break;
    // Checked before copying, so `out` never receives more than `capacity` bytes.
    if (int64_t{total} + p.length[0] > capacity) {
      pb[0] = ERR_INVALID_PARAMETER_VALUE;
      return;
    }
    std::memcpy(out + total, p.bytes[0], static_cast<size_t>(p.length[0]));
    total += p.length[0];
    if (p.remaining[0] <= p.length[0]) break;
  }
  *length = total;
  pb[0] = 0;
}

void DDDescribe4(int32_t* base, int32_t* pb, int32_t id, int32_t item, DDStatementItemValue* out) {
  DDStatementItem i{};
  int32_t c[2] = {0, pb[1]};
  DDCmpGQSD(base, c, id, item, std::nullopt, std::nullopt, &i);
  pb[0] = c[0];
  if (pb[0] != 0) {
    // Any positive answer becomes 1, meaning there is no such item; DDDescribe5 stops on it.
    if (pb[0] > 0) pb[0] = 1;
    return;
  }
  *out = {i.number2, i.number3};
}

void DDDescribe5(int32_t* base, int32_t* pb, int32_t id, DDStatementItemValue* out,
                 int32_t capacity, int32_t* count) {
  const int32_t usr = pb[1];
  int32_t n = 0;
  // Reads items from 1 until DDDescribe4 answers 1. More items than `capacity` is a parameter
  // error.
  for (;; ++n) {
    DDStatementItemValue v{};
    int32_t c[2] = {0, usr};
    DDDescribe4(base, c, id, n + 1, &v);
    if (c[0] == 1) break;
    if (c[0] != 0) {
      pb[0] = c[0];
      return;
    }
    if (n >= capacity) {
      pb[0] = ERR_INVALID_PARAMETER_VALUE;
      return;
    }
    out[n] = v;
  }
  *count = n;
  pb[0] = 0;
}

int32_t DDSessBlk(int32_t* base, int32_t usr) {
  const int32_t ucom = StoredStatementsWorkBlock(base, usr);
  const int32_t area = ucom == 0 ? 0 : Wd(base, ucom, DDUCOM_WORK_AREA);
  // Word 7 of the work area, or 0 when there is no work block or area, or when the area fails
  // InStorage for 8 words.
  return area == 0 || !InStorage(base, area, 8) ? 0 : Wd(base, area, 7);
}

int32_t DDSessRef(int32_t* base, int32_t usr) {
  const int32_t ucom = StoredStatementsWorkBlock(base, usr);
  const int32_t area = ucom == 0 ? 0 : Wd(base, ucom, DDUCOM_WORK_AREA);
  return area == 0 || !InStorage(base, area, 3) ? 0 : Wd(base, area, 2);
}

namespace {

void DescribeWithPairs(int32_t* base, int32_t* pb, int32_t stm, int32_t id, int32_t kind,
                       const uint8_t* text, int32_t text_length, const int32_t* items,
                       int32_t item_count, const int32_t* description, int32_t description_words) {
  // A description takes precedence over item pairs; the pairs are read as value and level.
  if (description != nullptr && description_words > 0) {
    const std::vector<DDStatementItemValue> values =
        DDDescriptionItems({description, static_cast<size_t>(description_words)});
    DDDescribe1(base, pb, stm, id, kind, text, text_length, values);
    return;
  }
  std::vector<DDStatementItemValue> values;
  for (int32_t k = 0; items != nullptr && k < item_count; ++k)
    values.push_back({items[2 * k], items[2 * k + 1]});
  DDDescribe1(base, pb, stm, id, kind, text, text_length, values);
}

}  // namespace

// Fills the request layer's table of stored-statement services; the definition entries come from
// the definition executor.
void DdlInstallStoredStatements() {
  StoredStatementServices s;
  s.register_statement = DDRegSysObj;
  s.describe = DescribeWithPairs;
  s.find = DDDescribe2;
  s.text = DDDescribe3;
  s.description = DDDescribeItems;
  s.session_block = DDSessBlk;
  s.session_reference = DDSessRef;
  s.end_open_definition = DdlEndOpenDefinition;
  s.open_definition_touch = DdlOpenDefinitionTouch;
  s.run_definition = DdlRunDefinitionWork;
  RequestInstallStoredStatements(&s);
}
