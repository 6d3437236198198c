// The compiler's dictionary service table over the dictionary's lookups:
// each entry fills the lookup's parameter block (status, the compiling
// user's block) and turns the lookup's answer into the compiler's record.
#include "dict/compiler_services.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_gen.h"
#include "dict/compiler_lookups.h"
#include "dict/compiler_routines.h"
#include "dict/dictionary_services.h"
#include "dict/lookup_cache.h"
#include "dict/work_block.h"
#include "du/definition_version.h"
#include "du/transactions.h"
#include "kernel/control_blocks.h"
#include "kernel/databank_figures.h"
#include "kernel/system_block.h"
#include "kernel/xa_branches.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "sql/front/analysis/catalog_access.h"

// The compiler reads DDCmpCI's entries by the layout of its service.
static_assert(DD_CI_ENTRY_WORDS == kCiLookupWords, "a key lookup entry is of one size");

namespace {

int32_t* g_base = nullptr;

// A catalog column only the administrator may name: an ident's scrambled
// password. Every user reads the rest of SYSTEM.IDENTS (PUBLIC holds
// SELECT on the catalog), but the scramble is one-way only for a password
// nobody can test guesses against, so a statement of any other session
// that names it, or takes it with "*", is refused.
bool SecretColumn(int32_t table, const char* name) {
  return table == CAT_IDENTS && std::string_view(name) == "PASSWORD";
}

DDTableName Named(const char* schema, int32_t schema_length, const char* name,
                  int32_t name_length) {
  DDTableName n;
  n.schema = schema;
  n.schema_length = schema_length;
  n.name = name;
  n.name_length = name_length;
  return n;
}

// Copies a name the lookup gave back into the caller's slot.
void GiveName(const char* from, int32_t length, char* to, int32_t* to_length) {
  length = std::clamp(length, 0, kSqlMaxNameBytes);
  std::memcpy(to, from, static_cast<size_t>(length));
  *to_length = length;
}

int32_t ReadTableAttr(int32_t session, bool test, char* schema, int32_t* schema_length, char* name,
                      int32_t* name_length, int32_t* kind, int32_t* attrs, int32_t* figures) {
  DDTableAttr a{};
  // A non-zero status on entry asks for the kernel's figures of the tree.
  int32_t pb[2] = {figures != nullptr ? 1 : 0, session};
  DDCmpTableAttr(g_base, pb, Named(schema, *schema_length, name, *name_length), test, &a);
  // The attributes come with a failure of the kernel's figures alone: the
  // table is found, without figures.
  if (pb[0] < 0 && figures != nullptr && a.id != 0) {
    std::fill(a.row_stats, a.row_stats + TABSTATS_WORDS, -1);
    pb[0] = 0;
  }
  if (pb[0] != 0) return pb[0];
  if (figures != nullptr) std::copy(a.row_stats, a.row_stats + TABSTATS_WORDS, figures);
  GiveName(a.schema, a.schema_length, schema, schema_length);
  GiveName(a.name, a.name_length, name, name_length);
  *kind = a.kind;
  // A view has no databank: its option word is its view row's.
  const int32_t options = a.kind == 2 ? (a.check_option == 1 ? kViewOptionCheck : 0) |
                                            (a.updatable == 1 ? 0 : kViewOptionNotUpdatable)
                                      : a.trans_option;
  const int32_t words[kObjectAttrWords] = {
      a.id,           a.owner_id,       a.key_length,         a.record_length,
      a.insertable,   a.privileged,     a.privileged,         a.trailing_start,
      a.column_count, a.statistics,     a.databank_id,        a.logical_id,
      options,        a.primary_key_id, a.primary_key_length, a.primary_key_columns,
      a.has_triggers};
  static_assert(kObjectAttrOptions == 12, "the option word is word 12");
  std::memcpy(attrs, words, sizeof words);
  return 0;
}

int32_t ReadColumn(int32_t session, int32_t table, int32_t column_id, const char* name,
                   int32_t length, SqlDictColumn* out, uint8_t* default3, int32_t* default_length) {
  DDColumnDesc d{};
  int32_t pb[2] = {0, session};
  DDCmpColumns(g_base, pb, table, column_id == -1 ? 0 : column_id, name, length, &d, default3,
               kDefaultBufferBytes / 3);
  if (pb[0] != 0) return pb[0];
  out->type = d.type;
  out->length = d.length;
  out->scale = d.scale;
  out->nullable = d.nullable;
  out->second_flag = d.second_flag;
  out->offset = d.offset;
  out->byte_length = d.byte_length;
  out->domain_id = d.domain_id;
  out->character_set = d.character_set;
  out->collation = d.collation;
  out->statistics_count = d.statistics_count;
  std::memcpy(out->low, d.low, 16);
  std::memcpy(out->high, d.high, 16);
  out->column_id = d.column_id;
  int32_t n = std::clamp(d.name_length, 0, kCatalogNameBytes - 1);
  std::memcpy(out->name, d.name, static_cast<size_t>(n));
  out->name[n] = 0;
  *default_length = d.default_length;
  return 0;
}

// The lookup lists a table's keys from the first: a batch from a later
// entry is the tail of a longer list.
int32_t ReadKeys(int32_t session, int32_t table, int32_t start, int32_t capacity, int32_t* entries,
                 int32_t* count) {
  *count = 0;
  if (start < 0 || capacity < 1 || start > INT32_MAX / 2 - capacity) return 2;
  int32_t pb[2] = {0, session};
  if (start == 0) {
    DDCmpCI(g_base, pb, table, capacity, entries, count);
    return pb[0];
  }
  std::vector<int32_t> all(static_cast<size_t>(start + capacity) * DD_CI_ENTRY_WORDS);
  int32_t got = 0;
  DDCmpCI(g_base, pb, table, start + capacity, all.data(), &got);
  if (pb[0] < 0) return pb[0];
  got = std::clamp(got - start, 0, capacity);
  std::copy(all.begin() + static_cast<std::ptrdiff_t>(start) * DD_CI_ENTRY_WORDS,
            all.begin() + static_cast<std::ptrdiff_t>(start + got) * DD_CI_ENTRY_WORDS, entries);
  *count = got;
  return got == 0 ? 1 : 0;
}

int32_t Collation(int32_t session, char* schema, int32_t* schema_length, char* name,
                  int32_t* name_length, int32_t* id) {
  int32_t pb[2] = {0, session};
  DDCmpCollation(g_base, pb, Named(schema, *schema_length, name, *name_length), id);
  return pb[0];
}

int32_t CurrentSchema(int32_t session, char* name, int32_t* length) {
  int32_t pb[2] = {0, session};
  DDCurrentSchema(g_base, pb, name, length);
  return pb[0];
}

int32_t Domain(int32_t session, char* schema, int32_t* schema_length, char* name,
               int32_t* name_length, int32_t* id, int32_t* type_triple, int32_t* further) {
  DDDomainAttr a{};
  int32_t pb[2] = {0, session};
  DDCmpDomain(g_base, pb, Named(schema, *schema_length, name, *name_length), false, &a, nullptr, 0);
  if (pb[0] != 0) return pb[0];
  GiveName(a.schema, a.schema_length, schema, schema_length);
  GiveName(a.name, a.name_length, name, name_length);
  *id = a.id;
  type_triple[0] = a.type;
  type_triple[1] = a.length;
  type_triple[2] = a.scale;
  further[0] = a.not_null;
  further[1] = a.further;
  further[2] = a.character_set;
  further[3] = a.collation;
  return 0;
}

int32_t DomainDefault(int32_t session, int32_t id, uint8_t* default3, int32_t* default_length) {
  DDDomainAttr a{};
  DDTableName n;
  n.id = id;
  int32_t pb[2] = {0, session};
  DDCmpDomain(g_base, pb, n, false, &a, default3, kDefaultBufferBytes / 3);
  *default_length = pb[0] == 0 ? std::max(a.default_length, 0) : 0;
  return pb[0];
}

// Runs `read` with user `usr`'s transaction detached, so that it reads the
// catalog as last committed; the transaction is put back on every way out.
template <typename Read>
auto ReadDetached(int32_t usr, Read read) {
  struct PutBack {
    int32_t usr, tp;
    ~PutBack() { Wd(g_base, usr, USR_TP) = tp; }
  } put_back{usr, Wd(g_base, usr, USR_TP)};
  Wd(g_base, usr, USR_TP) = 0;
  return read();
}

// A compiled definition is the object's stored definition of the item's
// number (tables 42 and 43), in bytes. A tree the session's transaction
// does not see is read as last committed: one compiled again after that
// transaction began (a prepare's dependent definitions commit on their
// own) is the same definition's, whose text the session sees; its own
// uncommitted work (a schema's views) is seen first.
template <typename Read>
int32_t DefinitionRead(int32_t session, int32_t item, Read read) {
  int32_t pb[2] = {0, session};
  read(pb);
  const bool missing = pb[0] > 0 || pb[0] == ERR_CATALOG_ROW_MISSING;
  const int32_t thr = CurrentThread();
  if (!missing || item != DD_DEFINITION_TREE || !InStorage(g_base, thr, THR_WORDS)) return pb[0];
  const int32_t own = thr + THR_USR_START;
  int32_t detached[2] = {0, own};
  ReadDetached(own, [&] { read(detached); });
  return detached[0];
}

int32_t ReadSourceInfo(int32_t session, int32_t id, int32_t item, int32_t* total) {
  return DefinitionRead(session, item,
                        [&](int32_t* pb) { DDCmpDefinitionInfo(g_base, pb, id, item, total); });
}

int32_t ReadSource(int32_t session, int32_t id, int32_t item, uint8_t* buffer, int32_t capacity,
                   int32_t* length) {
  return DefinitionRead(session, item, [&](int32_t* pb) {
    DDCmpDefinitionRead(g_base, pb, id, item, buffer, capacity, length);
  });
}

int32_t ReadIndexAttr(int32_t session, int32_t key_id, int32_t request, int32_t* answer) {
  DDIndexAttr a{};
  a.kind = request;
  int32_t pb[2] = {0, session};
  DDCmpIndexAttr(g_base, pb, key_id, &a);
  if (pb[0] != 0) return pb[0];
  const int32_t words[6] = {a.kind,         a.table_id,     a.key_length,
                            a.column_count, a.entry_length, a.further};
  std::memcpy(answer, words, sizeof words);
  return 0;
}

int32_t NameValue(int32_t session, char* schema, int32_t* schema_length, char* name,
                  int32_t* name_length, int32_t* value) {
  int32_t pb[2] = {0, session};
  DDCmpIN(g_base, pb, Named(schema, *schema_length, name, *name_length), value);
  return pb[0];
}

// The next check constraint behind *value of table `table` (0: of domain
// `domain` instead).
int32_t ReadCheckAfter(int32_t session, int32_t table, int32_t domain, int32_t* value) {
  int32_t pb[2] = {0, session};
  DDCmpCC(g_base, pb, table, domain, value);
  return pb[0];
}

int32_t ReadTablePriv(int32_t session, int32_t privilege, int32_t object) {
  int32_t pb[2] = {0, session};
  DDCmpTablePriv(g_base, pb, object, privilege);
  return pb[0];
}

int32_t ReadColumnPriv(int32_t session, int32_t privilege, const char* column,
                       int32_t column_length, int32_t object) {
  int32_t pb[2] = {0, session};
  DDCmpColumnPriv(g_base, pb, object, privilege, column, column_length);
  return pb[0];
}

// The lookups through the cache (lookup_cache.h).

// Whether `session` may take and keep answers: not while its own
// transaction holds catalog changes (its lookups see them, no other
// session's may), nor while its definition's work is left open in the
// transaction its client keeps (the lookup ends that work first).
bool Caches(int32_t session) {
  if (g_base == nullptr || !InStorage(g_base, session, USR_WORDS)) return false;
  // A transaction the session began that no statement has entered yet:
  // the lookup's statement enters it (the session's statements from then
  // on are its own, and a definition is refused in it).
  const int32_t scope = DSGetTransScope(g_base, session);
  const int32_t tp = Wd(g_base, session, USR_TP);
  if (scope == DD_SCOPE_USER || (scope == 0 && tp != 0 && InStorage(g_base, tp, TP_WORDS) &&
                                 Wd(g_base, tp, TP_TRANSACTION_STATE) != 0))
    return false;
  return !DUCatalogChangedBy(g_base, tp);
}

// Whether the transaction of `session` (which holds no catalog change of its
// own) began before another session's definition committed: it reads the
// catalog as it was then, where a table dropped since is still there.
bool ReadsAnOlderCatalog(int32_t session) {
  const int32_t tp = Wd(g_base, session, USR_TP);
  return tp != 0 && InStorage(g_base, tp, TP_WORDS) && Wd(g_base, tp, TP_TRANSACTION_STATE) != 0 &&
         DUCatalogMovedSince(g_base, tp);
}

// Runs the lookup `read`: for a transaction older than the catalog's last
// definition (one holding no catalog change of its own) outside that
// transaction, so that it finds what is committed now, as every lookup of
// a compile must: a table or sequence dropped and made again is
// the new one, whose id the run then uses.
template <typename Read>
int32_t AsCommitted(int32_t session, Read read) {
  if (Caches(session) && ReadsAnOlderCatalog(session)) return ReadDetached(session, read);
  return read();
}

// The session's part of a key: its current schema (the grantee of a
// privilege, the schema of an alternate user's unqualified names) and the
// path its unqualified names are read through.
void PutViewer(std::string* key, int32_t session) {
  char current[kSqlMaxNameBytes];
  int32_t length = 0;
  int32_t pb[2] = {0, session};
  DDCurrentSchema(g_base, pb, current, &length);
  DDPut(key, length);
  key->append(current, static_cast<size_t>(std::clamp(length, 0, kSqlMaxNameBytes)));
  const bool by_path = Wd(g_base, session, USR_ALTERNATE_USER) == 0;
  DDPut(key, by_path);
  if (by_path) {
    uint8_t path[DD_PATH_BYTES];
    DDSessionPath(g_base, session, path);
    key->append(reinterpret_cast<const char*>(path), sizeof path);
  }
}

// Answers from the cache, or by `read` (its status; its answer appended to
// the string it is given), keeping what it read; the status, and the
// answer's bytes behind it in *answer. An error (a negative status) is not
// kept.
template <typename Read>
int32_t Cached(int32_t session, bool by_viewer, std::string key, Read read, std::string* answer) {
  const bool caches = Caches(session);
  if (caches && by_viewer) PutViewer(&key, session);
  if (caches && DDCompilerLookupCache().Find(key, answer)) {
    size_t at = 0;
    return DDTake<int32_t>(*answer, &at);
  }
  const uint64_t version = DUDefinitionVersion();
  answer->clear();
  DDPut(answer, int32_t{0});
  // A transaction older than the catalog's last definition reads the
  // catalog as last committed, as every compile does: a statement over an
  // object dropped or changed since is compiled against what is there now
  // (a dropped table is not found) and not against what its open could no
  // longer find. Read outside that transaction, the answer is anyone's.
  const int32_t status = AsCommitted(session, [&] { return read(answer); });
  std::memcpy(answer->data(), &status, sizeof status);
  if (caches && status >= 0) DDCompilerLookupCache().Keep(key, version, *answer);
  return status;
}

std::string Key(char kind) {
  return std::string(1, kind);
}

struct TableAnswer {
  int32_t kind;
  int32_t attrs[kObjectAttrWords];
  int32_t schema_length, name_length;
  char schema[kSqlMaxNameBytes], name[kSqlMaxNameBytes];
};

// The kernel's figures are the tree's now and are fetched at every use.
int32_t TableAttr(int32_t session, bool test, char* schema, int32_t* schema_length, char* name,
                  int32_t* name_length, int32_t* kind, int32_t* attrs, int32_t* figures) {
  if (*schema_length < 0 || *schema_length > kSqlMaxNameBytes || *name_length < 0 ||
      *name_length > kSqlMaxNameBytes)
    return ReadTableAttr(session, test, schema, schema_length, name, name_length, kind, attrs,
                         figures);
  std::string key = Key('T'), answer;
  DDPut(&key, test);
  DDPut(&key, *schema_length);
  key.append(schema, static_cast<size_t>(*schema_length));
  key.append(name, static_cast<size_t>(*name_length));
  const int32_t status = Cached(
      session, true, key,
      [&](std::string* out) {
        TableAnswer a{};
        std::memcpy(a.schema, schema, static_cast<size_t>(*schema_length));
        std::memcpy(a.name, name, static_cast<size_t>(*name_length));
        a.schema_length = *schema_length;
        a.name_length = *name_length;
        const int32_t rc = ReadTableAttr(session, test, a.schema, &a.schema_length, a.name,
                                         &a.name_length, &a.kind, a.attrs, nullptr);
        DDPut(out, a);
        return rc;
      },
      &answer);
  if (status != 0) return status;
  size_t at = sizeof(int32_t);
  const TableAnswer a = DDTake<TableAnswer>(answer, &at);
  GiveName(a.schema, a.schema_length, schema, schema_length);
  GiveName(a.name, a.name_length, name, name_length);
  *kind = a.kind;
  std::copy(a.attrs, a.attrs + kObjectAttrWords, attrs);
  if (figures != nullptr) {
    std::fill(figures, figures + TABSTATS_WORDS, -1);
    if (a.kind == 1 && DDCmpRowStats(g_base, session, a.attrs[11], a.attrs[0], 1, figures) != 0)
      std::fill(figures, figures + TABSTATS_WORDS, -1);
  }
  return 0;
}

// A column's answer is the table's, whoever asks; only the administrator
// may name an ident's password.
int32_t Columns(int32_t session, int32_t table, int32_t column_id, const char* name, int32_t length,
                SqlDictColumn* out, uint8_t* default3, int32_t* default_length) {
  std::string key = Key('C'), answer;
  DDPut(&key, table);
  DDPut(&key, column_id);
  if (column_id <= 0 && length > 0) key.append(name, static_cast<size_t>(length));
  const int32_t status = Cached(
      session, false, key,
      [&](std::string* a) {
        SqlDictColumn c{};
        int32_t n = 0;
        const int32_t rc = ReadColumn(session, table, column_id, name, length, &c, default3, &n);
        DDPut(a, c);
        DDPut(a, n);
        if (rc == 0 && n > 0)
          a->append(reinterpret_cast<const char*>(default3),
                    static_cast<size_t>(std::min(n * 3, kDefaultBufferBytes)));
        return rc;
      },
      &answer);
  if (status != 0) return status;
  size_t at = sizeof(int32_t);
  *out = DDTake<SqlDictColumn>(answer, &at);
  *default_length = DDTake<int32_t>(answer, &at);
  if (at < answer.size()) std::memcpy(default3, answer.data() + at, answer.size() - at);
  if (SecretColumn(table, out->name) && DSChkAdmIdent(g_base, session) != 0)
    return ERR_PRIVILEGE_NOT_HELD_TABLE;
  return 0;
}

int32_t Keys(int32_t session, int32_t table, int32_t start, int32_t capacity, int32_t* entries,
             int32_t* count) {
  *count = 0;
  if (start < 0 || capacity < 1 || capacity > 4096)
    return ReadKeys(session, table, start, capacity, entries, count);
  std::string key = Key('K'), answer;
  DDPut(&key, table);
  DDPut(&key, start);
  DDPut(&key, capacity);
  const int32_t status = Cached(
      session, false, key,
      [&](std::string* a) {
        const int32_t rc = ReadKeys(session, table, start, capacity, entries, count);
        DDPut(a, *count);
        a->append(reinterpret_cast<const char*>(entries),
                  static_cast<size_t>(std::max(*count, 0)) * DD_CI_ENTRY_WORDS * sizeof(int32_t));
        return rc;
      },
      &answer);
  if (status < 0) return status;
  size_t at = sizeof(int32_t);
  *count = DDTake<int32_t>(answer, &at);
  std::memcpy(entries, answer.data() + at, answer.size() - at);
  return status;
}

int32_t IndexAttr(int32_t session, int32_t key_id, int32_t request, int32_t* answer) {
  std::string key = Key('I'), kept;
  DDPut(&key, key_id);
  DDPut(&key, request);
  const int32_t status = Cached(
      session, false, key,
      [&](std::string* a) {
        int32_t words[6] = {};
        const int32_t rc = ReadIndexAttr(session, key_id, request, words);
        DDPut(a, words);
        return rc;
      },
      &kept);
  if (status != 0) return status;
  size_t at = sizeof(int32_t);
  const auto words = DDTake<std::array<int32_t, 6>>(kept, &at);
  std::copy(words.begin(), words.end(), answer);
  return 0;
}

int32_t CheckAfter(int32_t session, int32_t table, int32_t domain, int32_t* value) {
  std::string key = Key('H'), answer;
  DDPut(&key, table);
  DDPut(&key, domain);
  DDPut(&key, *value);
  const int32_t status = Cached(
      session, false, key,
      [&](std::string* a) {
        const int32_t rc = ReadCheckAfter(session, table, domain, value);
        DDPut(a, *value);
        return rc;
      },
      &answer);
  size_t at = sizeof(int32_t);
  if (status >= 0) *value = DDTake<int32_t>(answer, &at);
  return status;
}

// A privilege's answer is the grantee's: the session's current schema.
int32_t TablePriv(int32_t session, int32_t privilege, int32_t object) {
  std::string key = Key('P'), answer;
  DDPut(&key, privilege);
  DDPut(&key, object);
  return Cached(
      session, true, key, [&](std::string*) { return ReadTablePriv(session, privilege, object); },
      &answer);
}

int32_t ColumnPriv(int32_t session, int32_t privilege, const char* column, int32_t column_length,
                   int32_t object) {
  if (column_length < 0 || column_length > kSqlMaxNameBytes)
    return ReadColumnPriv(session, privilege, column, column_length, object);
  std::string key = Key('Q'), answer;
  DDPut(&key, privilege);
  DDPut(&key, object);
  key.append(column, static_cast<size_t>(column_length));
  return Cached(
      session, true, key,
      [&](std::string*) {
        return ReadColumnPriv(session, privilege, column, column_length, object);
      },
      &answer);
}

// A compiled definition's pieces (a view's tree) are the object's.
int32_t SourceInfo(int32_t session, int32_t id, int32_t item, int32_t* total) {
  std::string key = Key('S'), answer;
  DDPut(&key, id);
  DDPut(&key, item);
  const int32_t status = Cached(
      session, false, key,
      [&](std::string* a) {
        const int32_t rc = ReadSourceInfo(session, id, item, total);
        DDPut(a, *total);
        return rc;
      },
      &answer);
  size_t at = sizeof(int32_t);
  if (status >= 0) *total = DDTake<int32_t>(answer, &at);
  return status;
}

int32_t SourceRead(int32_t session, int32_t id, int32_t item, uint8_t* buffer, int32_t capacity,
                   int32_t* length) {
  std::string key = Key('R'), answer;
  DDPut(&key, id);
  DDPut(&key, item);
  DDPut(&key, capacity);
  const int32_t status = Cached(
      session, false, key,
      [&](std::string* a) {
        *length = 0;
        const int32_t rc = ReadSource(session, id, item, buffer, capacity, length);
        DDPut(a, *length);
        if (rc == 0)
          a->append(reinterpret_cast<const char*>(buffer),
                    static_cast<size_t>(std::clamp(*length, 0, capacity)));
        return rc;
      },
      &answer);
  if (status < 0) return status;
  size_t at = sizeof(int32_t);
  *length = DDTake<int32_t>(answer, &at);
  if (at < answer.size()) std::memcpy(buffer, answer.data() + at, answer.size() - at);
  return status;
}

// Whether `schema` is the compiling ident's own (a routine's owner's for a
// routine's statement).
bool OwnSchema(int32_t session, const char* schema, int32_t schema_length) {
  char current[kSqlMaxNameBytes];
  int32_t length = 0;
  int32_t pb[2] = {0, session};
  DDCurrentSchema(g_base, pb, current, &length);
  return pb[0] == 0 && length == schema_length &&
         std::memcmp(current, schema, static_cast<size_t>(length)) == 0;
}

// A statement that names a sequence draws or reads its values: the
// compiling ident (a routine's owner for a routine's statement) must own
// it or hold SEQUENCE on it, as a column default naming it must at its
// definition. Without it the statement is refused as for a table it may
// not read.
int32_t Sequence(int32_t session, int32_t /*mode*/, char* schema, int32_t* schema_length,
                 char* name, int32_t* name_length, int32_t* id) {
  DDSequenceAttr a{};
  int32_t pb[2] = {0, session};
  AsCommitted(session, [&] {
    DDCmpSequence(g_base, pb, Named(schema, *schema_length, name, *name_length), true, &a);
    return 0;
  });
  if (pb[0] != 0) return pb[0];
  if (a.privileged == 0 && !OwnSchema(session, a.schema, a.schema_length))
    return ERR_PRIVILEGE_NOT_HELD_TABLE;
  GiveName(a.schema, a.schema_length, schema, schema_length);
  GiveName(a.name, a.name_length, name, name_length);
  *id = a.id;
  return 0;
}

// The compiler looks up functions: identifier, kind (1 function), the
// routine row's first three integers, INT_84 and its first flag.
int32_t RoutineLookup(int32_t session, bool test, char* schema, int32_t* schema_length, char* name,
                      int32_t* name_length, int32_t* answer) {
  DDRoutineAttr a{};
  int32_t pb[2] = {0, session};
  DDCmpRoutine1(g_base, pb, Named(schema, *schema_length, name, *name_length), true, test, &a);
  if (pb[0] != 0) return pb[0];
  // A function the session may not execute is none for it, as a procedure
  // is for a CALL: a query may not run another ident's function unless
  // EXECUTE on it was granted.
  if (test && a.privileged == 0) return 1;
  GiveName(a.schema, a.schema_length, schema, schema_length);
  GiveName(a.name, a.name_length, name, name_length);
  const int32_t words[7] = {a.id, 1, a.ints[0], a.ints[1], a.ints[2], a.ints[4], a.flags[0]};
  std::memcpy(answer, words, sizeof words);
  return 0;
}

// A parameter or result column into the compiler's name, mode text and
// type triple.
int32_t GiveParam(int32_t status, const DDParamDesc& d, char* name, int32_t* name_length,
                  char* mode, int32_t* type_triple) {
  if (status != 0) return status;
  GiveName(d.name, d.name_length, name, name_length);
  if (mode != nullptr) {
    static constexpr const char* kModes[] = {"", "IN", "INOUT", "OUT"};
    std::strncpy(mode, kModes[d.mode], 8);
  }
  type_triple[0] = d.type;
  type_triple[1] = d.length;
  type_triple[2] = d.scale;
  return 0;
}

int32_t Params(int32_t session, int32_t routine, int32_t position, int32_t capacity, char* name,
               int32_t* name_length, char* mode, int32_t* type_triple) {
  if (position < 1 || position > capacity) return 1;
  DDParamDesc d{};
  int32_t pb[2] = {0, session};
  DDCmpParams(g_base, pb, routine, position, &d);
  return GiveParam(pb[0], d, name, name_length, mode, type_triple);
}

int32_t ParamCols(int32_t session, int32_t routine, int32_t position, char* name,
                  int32_t* name_length, int32_t* type_triple) {
  DDParamDesc d{};
  int32_t pb[2] = {0, session};
  DDCmpParamCols(g_base, pb, routine, position, &d);
  return GiveParam(pb[0], d, name, name_length, nullptr, type_triple);
}

// *count 0 opens the walk over a table's triggers of the event; each
// trigger delivered counts 1 more; after the last *count is 0 and the
// status 1. Answer: the trigger's id, timing, row flag, three flags, its
// order and value, the event, and whether it keeps an old and a new
// transition name.
int32_t Triggers(int32_t session, int32_t event, int32_t table, int32_t* count, int32_t* answer) {
  DDTriggerAttr t{};
  int32_t pb[2] = {*count == 0 ? 0 : 1, session};
  DDCmpTrigger(g_base, pb, table, event, &t);
  if (pb[0] != 0) {
    if (pb[0] > 0) *count = 0;
    return pb[0];
  }
  const int32_t words[11] = {t.id,    t.timing, t.row, t.flags[0], t.flags[1], t.flags[2],
                             t.order, t.value,  event, t.old_rows, t.new_rows};
  std::memcpy(answer, words, sizeof words);
  ++*count;
  return 0;
}

int32_t TriggerColumn(int32_t session, int32_t trigger, int32_t table, const char* column,
                      int32_t column_length) {
  int32_t pb[2] = {0, session};
  DDCmpTriggerColumn(g_base, pb, trigger, table, column, column_length);
  return pb[0];
}

}  // namespace

void DDInstallCompilerServices(int32_t* base) {
  g_base = base;
  DUSetCatalogTableLimit(CATALOG_ID_SEQUENCE_START);
  DDCompilerLookupCache().Clear();
  SqlDictionaryServices s;
  s.table_attr = TableAttr;
  s.columns = Columns;
  s.keys = Keys;
  s.domain = Domain;
  s.collation = Collation;
  s.current_schema = CurrentSchema;
  s.source_info = SourceInfo;
  s.source_read = SourceRead;
  s.domain_default = DomainDefault;
  s.index_attr = IndexAttr;
  s.pair_value = CheckAfter;
  s.table_priv = TablePriv;
  s.column_priv = ColumnPriv;
  s.name_value = NameValue;
  s.sequence = Sequence;
  s.routine = RoutineLookup;
  s.params = Params;
  s.param_cols = ParamCols;
  s.triggers = Triggers;
  s.trigger_column = TriggerColumn;
  SqlInstallDictionaryServices(&s);
}

void DDRemoveCompilerServices() {
  SqlInstallDictionaryServices(nullptr);
  DDCompilerLookupCache().Clear();
  g_base = nullptr;
}
