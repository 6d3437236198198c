// The dictionary access operations over the installed lookups.
#include "sql/front/analysis/catalog_access.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "kernel/error_report.h"
#include "platform/char_format.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "sql/front/compile_context.h"
#include "sql/front/compile_driver.h"
#include "sql/front/compile_services.h"
#include "sql/front/parse/default_text.h"
#include "sql/front/parse/sql_lookup_services.h"
#include "sql/front/parse/stmt_tree.h"
#include "sql/front/sql_types.h"

namespace {

// The installed dictionary callbacks. Each lookup below checks its own slot and reports through
// Missing when it is empty; SqlInstallDictionaryServices replaces the whole set at once.
SqlDictionaryServices g_dict;

// Reports the name of the absent callback at error severity, then returns the same error number so
// the caller can hand it straight back as its status.
int32_t Missing(const char* name) {
  DSErrRep(name, static_cast<int32_t>(std::strlen(name)), ERR_INVALID_SYSTEM_IDENTIFIER, SEV_ERROR);
  return ERR_INVALID_SYSTEM_IDENTIFIER;
}

// Bounded by the slot: a name with no terminator counts as kCatalogNameBytes - 1 bytes, not as a
// read past the slot.
int32_t NameLength(const char* text) {
  return static_cast<int32_t>(strnlen(text, kCatalogNameBytes - 1));
}

// Ends a text at the length the lookup gave back (never past its slot).
void EndAt(char* text, int32_t length) {
  // A negative length from the lookup gives an empty text. A length beyond the slot ends the text
  // at the slot's last byte, so the terminator always lands inside the slot.
  if (length < 0) length = 0;
  if (length > kCatalogNameBytes - 1) length = kCatalogNameBytes - 1;
  text[length] = 0;
}

// Outside recording and object compilations, only some statement kinds record dependencies.
// Sequence and collation usages are recorded for kinds 39, 36 and 21; every other kind is recorded
// only for 39.
bool DependencyDue(SqlCompileCtx* ctx, int32_t kind) {
  // A compilation whose usages are registered for an object records all.
  if (ctx->catalog.record_dependencies != 0 || ctx->object_id > 0) return true;
  int32_t k = ctx->statement_kind;
  if (kind == kDependSequence || kind == kDependCollation) return k == 39 || k == 36 || k == 21;
  return k == 39;
}

void RecordDependency(SqlCompileCtx* ctx, int32_t kind, int32_t id, const char* name) {
  if (!DependencyDue(ctx, kind)) return;
  // The entry is zeroed so that its name field stays terminated and its link starts empty.
  int32_t entry = qqwsal(ctx, kDependEntryBytes);
  char* p = qqwsadr(ctx, entry);
  std::memset(p, 0, kDependEntryBytes);
  WsWord(ctx, entry, DEP_ID) = id;
  WsWord(ctx, entry, DEP_KIND) = kind;
  if (name != nullptr) {
    // Copies at most one byte less than the name field, so the zero left by memset ends the name.
    std::strncpy(p + DEP_NAME_BYTE, name, kDependEntryBytes - DEP_NAME_BYTE - 1);
  }
  // qddepadd drops the entry when an equal one is already listed, so the entry may stay unlinked.
  qddepadd(ctx, entry);
  // The usages the driver registers for the object are the dependencies,
  // each once (an equal one already listed keeps the new one out).
  if (ctx->object_id <= 0) return;
  // The entry is found on the list only if qddepadd linked it. Only then does it join the object's
  // usage list, which keeps duplicates out of it.
  for (int32_t e = ctx->catalog.dependencies; e != 0; e = WsWord(ctx, e, DEP_LINK)) {
    if (e == entry) {
      ctx->usage_list = qqlcons(ctx, ctx->usage_list, entry);
      return;
    }
  }
}

// The default text: three-byte characters to code points, checked, then to
// the column's format (three bytes a character for national types, one
// byte otherwise; binary texts padded with zero bytes to the column length).
void ConvertDefault(const uint8_t* text3, int32_t characters, int32_t type_code, int32_t length,
                    SqlColumnDesc* out) {
  // The old text is cleared first. Zero or negative characters leave an empty text with
  // default_length -1.
  out->default_text.clear();
  if (characters <= 0) {
    out->default_length = -1;
    return;
  }
  std::vector<int32_t> wide(static_cast<size_t>(characters));
  for (int32_t i = 0; i < characters; ++i) {
    const uint8_t* c = text3 + 3 * i;
    // Each character is three big-endian bytes: 0x00 0x00 0x41 gives 65.
    wide[static_cast<size_t>(i)] = (c[0] << 16) | (c[1] << 8) | c[2];
  }
  int32_t n = characters;
  // The check may change n. Its result sets both how many characters are converted and
  // default_length.
  DefaultTextCheckW(wide.data(), &n);
  int32_t units = n < 1 ? characters : n;  // a marker or an empty value keeps the text
  bool national = type_code == 34 || type_code == 35;
  // National types write each code point back as the same three big-endian bytes it was read from.
  if (national) {
    for (int32_t i = 0; i < units; ++i) {
      int32_t c = wide[static_cast<size_t>(i)];
      out->default_text += static_cast<char>((c >> 16) & 0xFF);
      out->default_text += static_cast<char>((c >> 8) & 0xFF);
      out->default_text += static_cast<char>(c & 0xFF);
    }
  } else {
    // One byte a character: a character above 255 becomes the replacement
    // byte 191.
    out->default_text.resize(static_cast<size_t>(units));
    charenc_units4_to_bytes(
        ByteSpan(reinterpret_cast<uint8_t*>(out->default_text.data()), out->default_text.size()), 0,
        ConstByteSpan(reinterpret_cast<const uint8_t*>(wide.data()), wide.size() * 4), 0, units);
  }
  // The length is in bytes: four national characters give 12 and four others give 4. An n below 1
  // is passed through unchanged.
  out->default_length = n < 1 ? n : (national ? 3 * n : n);
  // Only type code 29 is padded, with zero bytes up to the column length. A text already as long
  // or longer is left as it is.
  if (type_code == 29 && static_cast<int32_t>(out->default_text.size()) < length) {
    out->default_text.resize(static_cast<size_t>(length), '\0');
  }
}

// A statistics value of a type the statistics run keeps as a number: its
// decimal text, right-aligned in the 16 bytes. False when it is none.
bool StatisticsNumber(const uint8_t* value, double* out) {
  // Leading blanks and trailing blanks or zero bytes are trimmed. A leading '+' is skipped because
  // std::from_chars does not take one. For example, "   12.5" padded with blanks reads 12.5.
  const char* b = reinterpret_cast<const char*>(value);
  const char* e = b + 16;
  while (b < e && *b == ' ') ++b;
  while (e > b && (e[-1] == ' ' || e[-1] == 0)) --e;
  if (b < e && *b == '+') ++b;
  if (b == e) return false;
  // The whole trimmed span must parse and the number must be finite, so "12x" or an overflow to
  // infinity gives false.
  auto [end, error] = std::from_chars(b, e, *out);
  return error == std::errc() && end == e && std::isfinite(*out);
}

// -1 in low and high means no usable range. distinct is the count when it is at least 1, and -1
// otherwise. A count of -1 means no statistics, and the function returns with nothing else set.
void Statistics(SqlCompileCtx* ctx, const SqlDictColumn& d, int32_t type_code, SqlColumnDesc* out) {
  out->low = -1.0;
  out->high = -1.0;
  out->distinct = d.statistics_count >= 1 ? d.statistics_count : -1;
  if (d.statistics_count == -1) return;
  double low = 0;
  double high = 0;
  bool keep;
  switch (type_code) {
    case 4:
    case 8:
    case 29:
    case 30:
    case 34:
    case 35:
      // For these type codes the two 16-byte values are read through qcnstd. The range is kept
      // only when it spans at least 65500.
      low = qcnstd(ctx, d.low, 16, type_code);
      high = qcnstd(ctx, d.high, 16, type_code);
      keep = high - low >= 65500.0;
      break;
    default: {
      // The statistics run stores these values as decimal text, not as the
      // packed values qcnstd reads: read as such, a run's figures ended
      // every compilation that met the column with -19231.
      if (!StatisticsNumber(d.low, &low) || !StatisticsNumber(d.high, &high)) {
        keep = false;
        break;
      }
      // A relative spread too small to tell the ends apart drops the range. With low 100 and high
      // 100.00001, the span is 1e-5 and rel is 1e-7, below 1e-6, so nothing is kept.
      double rel = qcfdiv(high - low, low);
      keep = low < 1.7e37 && high < 1.7e37 && high - low >= 1e-30 && (rel >= 1e-6 || rel <= -1e-6);
    }
  }
  // When the range is not kept, low and high stay at -1.
  if (keep) {
    out->low = low;
    out->high = high;
  }
}

// The dictionary answers a stored text of kind 1 without its first piece
// with -19007; for the compiler that is a definition not stored (a positive
// status), which restarts the compilation instead of ending it.
int32_t MissingPieceIsAbsent(int32_t status) {
  return status == ERR_CATALOG_ROW_MISSING ? 1 : status;
}

// A dictionary type triple as the compiler's type (code, length, scale,
// variant).
void MapTriple(const int32_t* triple, int32_t* type) {
  // The dictionary code maps to a compiler code and variant; length and scale are copied
  // unchanged. Dictionary type 6, for example, gives code 1 with variant 202.
  int32_t variant = 0;
  qdmaptype(triple[0], &type[0], &variant);
  type[1] = triple[1];
  type[2] = triple[2];
  type[3] = variant;
}

// Any of the default collations reads as 0, so a caller sees a collation only when the definition
// names a non-default one.
int32_t DefaultCollationIsNone(int32_t collation) {
  return SqlIsDefaultCollation(collation) ? 0 : collation;
}

// The mode text is matched exactly and case-sensitively. Anything else, including an empty text,
// gives 0.
int32_t ParameterMode(const char* mode) {
  if (std::strcmp(mode, "IN") == 0) return 1;
  if (std::strcmp(mode, "INOUT") == 0) return 2;
  if (std::strcmp(mode, "OUT") == 0) return 3;
  return 0;
}

bool SameName(const std::string& a, const char* b) {
  return a == b;
}

}  // namespace

// These five collation ids count as the default; DefaultCollationIsNone turns them into 0.
bool SqlIsDefaultCollation(int32_t collation) {
  switch (collation) {
    case 135:
    case 136:
    case 138:
    case 139:
    case 140:
      return true;
    default:
      return false;
  }
}

// Only the status is returned to the caller; the routine's answer words are discarded.
int32_t CatalogRoutineLookup(SqlCompileCtx* ctx, const QualifiedName& name) {
  SqlQualifiedName q;
  // The function's name is the first part: its name, then its qualifier.
  std::strncpy(q.name, name.name[0], kCatalogNameBytes - 1);
  std::strncpy(q.schema, name.name[1], kCatalogNameBytes - 1);
  int32_t answer[7];
  return qdgetroutine(ctx, &q, answer);
}

// A null qualifier or name leaves that part of the name as constructed.
int32_t CatalogCollationLookup(SqlCompileCtx* ctx, const char* qualifier, const char* name,
                               int32_t* id) {
  SqlQualifiedName q;
  if (qualifier != nullptr) std::strncpy(q.schema, qualifier, kCatalogNameBytes - 1);
  if (name != nullptr) std::strncpy(q.name, name, kCatalogNameBytes - 1);
  return qdgetcollation(ctx, &q, id);
}

int32_t CatalogSchemaLookup(SqlCompileCtx* ctx, char name[kSqlMaxNameBytes + 1]) {
  return qdcurschema(ctx, name);
}

// Returns the previous set so the caller can restore it. A null pointer installs an empty set,
// after which every lookup reports its callback as missing.
SqlDictionaryServices SqlInstallDictionaryServices(const SqlDictionaryServices* services) {
  SqlDictionaryServices old = g_dict;
  g_dict = services != nullptr ? *services : SqlDictionaryServices{};
  return old;
}

// Clears the dependency list and its block, the cache's next slot, the lookup count and every
// cache slot's valid flag.
void CatalogReset(SqlCompileCtx* ctx) {
  SqlCatalogState& s = ctx->catalog;
  s.dependencies = 0;
  s.dependency_block = 0;
  s.next_entry = 0;
  s.lookups = 0;
  for (int32_t& v : s.cache_valid) v = 0;
}

// Only the column cache is invalidated; recorded dependencies and the lookup count stay.
void CatalogForgetColumns(SqlCompileCtx* ctx) {
  for (int32_t& v : ctx->catalog.cache_valid) v = 0;
}

// Seven dictionary types get a fixed compiler code and a variant. Every other type goes through
// qctyptab with variant 0.
void qdmaptype(int32_t dict_type, int32_t* type_code, int32_t* variant) {
  *variant = 0;
  switch (dict_type) {
    case 6:
      *type_code = 1;
      *variant = 202;
      return;
    case 7:
      *type_code = 1;
      *variant = 201;
      return;
    case 8:
      *type_code = 2;
      *variant = 204;
      return;
    case 9:
      *type_code = 2;
      *variant = 203;
      return;
    case 10:
      *type_code = 2;
      *variant = 205;
      return;
    case 11:
      *type_code = 3;
      *variant = 207;
      return;
    case 28:
      *type_code = 1;
      *variant = 208;
      return;
    default:
      *type_code = qctyptab(dict_type);
  }
}

// The first entry becomes the head and remembers the current workspace block. Later entries are
// appended at the tail unless an entry with the same id and the same name bytes is already listed.
// The kind is not compared.
void qddepadd(SqlCompileCtx* ctx, int32_t entry) {
  SqlCatalogState& s = ctx->catalog;
  // The link is cleared first so that the entry, once linked, ends the list.
  WsWord(ctx, entry, DEP_LINK) = 0;
  if (s.dependencies == 0) {
    s.dependencies = entry;
    s.dependency_block = qqwscur(ctx);
    return;
  }
  const char* name = qqwsadr(ctx, entry) + DEP_NAME_BYTE;
  int32_t id = WsWord(ctx, entry, DEP_ID);
  int32_t last = 0;
  for (int32_t e = s.dependencies; e != 0; e = WsWord(ctx, e, DEP_LINK)) {
    if (WsWord(ctx, e, DEP_ID) == id && std::strncmp(qqwsadr(ctx, e) + DEP_NAME_BYTE, name,
                                                     kDependEntryBytes - DEP_NAME_BYTE) == 0) {
      return;
    }
    last = e;
  }
  // The list is not empty here, so last is its tail.
  WsWord(ctx, last, DEP_LINK) = entry;
}

void qddeptable(SqlCompileCtx* ctx, int32_t table_id) {
  RecordDependency(ctx, kDependTable, table_id, nullptr);
}

// The figures are filled with -1 before the lookup. Privileges are tested only when neither the
// argument nor the catalog state waives the test.
int32_t qdgetobject(SqlCompileCtx* ctx, SqlQualifiedName* name, int32_t* kind, int32_t* attrs,
                    int32_t no_privilege, int32_t* figures) {
  if (figures != nullptr) std::fill(figures, figures + kTreeFigureWords, -1);
  if (g_dict.table_attr == nullptr) return Missing("DDCmpTableAttr");
  bool test = no_privilege == 0 && ctx->catalog.no_privilege_test == 0;
  int32_t schema_length = NameLength(name->schema);
  int32_t name_length = NameLength(name->name);
  int32_t answer[kObjectAttrWords] = {};
  ++ctx->catalog.lookups;
  // The dictionary rewrites both name lengths. EndAt then cuts the names to the form it found.
  int32_t status = g_dict.table_attr(ctx->session, test, name->schema, &schema_length, name->name,
                                     &name_length, kind, answer, figures);
  EndAt(name->schema, schema_length);
  EndAt(name->name, name_length);
  // All positive statuses collapse to 1.
  if (status > 0) status = 1;  // every positive status is "not found"
  if (status < 0) return status;
  // Only a found object is cached, by its first answer word.
  if (status == 0) qmcacheobject(ctx, 'T', answer[0]);
  // The answer words are copied even when nothing was found (status 1).
  for (int32_t i = 0; i < kObjectAttrWords; ++i) attrs[i] = answer[i];
  // For a kind other than 2 with privileges tested, words 5 and 6 are raised to at least 2048.
  // Otherwise both are set to 2048 and word 7 to -1.
  if (*kind != 2 && no_privilege == 0) {
    if (attrs[5] < 2048) attrs[5] = 2048;
    if (attrs[6] < 2048) attrs[6] = 2048;
  } else {
    attrs[5] = 2048;
    attrs[6] = 2048;
    attrs[7] = -1;
  }
  // A word 4 of 0 or 1 becomes 2.
  if (attrs[4] == 0 || attrs[4] == 1) attrs[4] = 2;
  return status;
}

// A cached column matches on its table reference and then on its name, when column_id is -1, or on
// its id.
int32_t qdgetcolumn(SqlCompileCtx* ctx, int32_t table_ref, int32_t table_id, const char* name,
                    int32_t column_id, SqlColumnDesc* out) {
  SqlCatalogState& s = ctx->catalog;
  const char* wanted = name != nullptr ? name : "";
  int32_t hit = -1;
  for (int32_t i = 0; i < kColumnCacheEntries; ++i) {
    const SqlColumnDesc& c = s.cache[i];
    if (s.cache_valid[i] == 0 || c.table_ref != table_ref) continue;
    if (column_id == -1 ? SameName(c.name, wanted) : c.column_id == column_id) {
      hit = i;
      break;
    }
  }
  // A cache hit is used only when qmisdefk gives 0 for the statement kind. Otherwise the column is
  // fetched again and written over the same slot.
  if (hit >= 0 && qmisdefk(ctx->statement_kind) == 0) {
    *out = s.cache[hit];
    return 0;
  }
  if (g_dict.columns == nullptr) return Missing("DDCmpColumns");
  SqlDictColumn d;
  // Not cleared: the lookup writes the default's characters it counts.
  auto text3 = std::make_unique_for_overwrite<uint8_t[]>(kDefaultBufferBytes);
  int32_t characters = 0;
  ++s.lookups;
  int32_t status =
      g_dict.columns(ctx->session, table_id, column_id, wanted,
                     static_cast<int32_t>(std::strlen(wanted)), &d, text3.get(), &characters);
  // Any nonzero status is returned unchanged, and the cache is left untouched.
  if (status != 0) return status;
  // Each character takes three bytes, so the count is capped at what the buffer can hold.
  if (characters > kDefaultBufferBytes / 3) characters = kDefaultBufferBytes / 3;
  SqlColumnDesc c;
  // A lookup by name keeps the requested text; a lookup by id takes the dictionary's name.
  c.name = column_id == -1 ? std::string(wanted) : std::string(d.name);
  c.table_ref = table_ref;
  c.column_id = column_id == -1 ? d.column_id : column_id;
  int32_t variant = 0;
  qdmaptype(d.type, &c.type_code, &variant);
  c.length = d.length;
  // Type code 2 always carries scale -1.
  c.scale = c.type_code == 2 ? -1 : d.scale;
  c.nullable = d.nullable;
  c.second_flag = d.second_flag;
  c.offset = d.offset;
  c.byte_length = d.byte_length;
  // A domain id of 0 reads as -1, so tests for domain_id > 0 see no domain.
  c.domain_id = d.domain_id == 0 ? -1 : d.domain_id;
  // Only the listed type codes carry a character set in special; all others get -1.
  switch (c.type_code) {
    case 8:
    case 30:
    case 31:
    case 32:
    case 33:
    case 35:
      c.special = d.character_set;
      break;
    default:
      c.special = -1;
  }
  // Variant 0 reads as -1.
  c.variant = variant == 0 ? -1 : variant;
  c.collation = DefaultCollationIsNone(d.collation);
  Statistics(ctx, d, c.type_code, &c);
  ConvertDefault(text3.get(), characters, c.type_code, c.length, &c);
  // Dictionary types 15 through 27 are flagged as intervals.
  c.interval = d.type >= 15 && d.type <= 27 ? 1 : 0;
  // A refreshed hit reuses its slot. A miss takes the ring position, which wraps to 0 after the
  // last slot and so evicts the slot written longest ago.
  int32_t slot = hit;
  if (slot < 0) {
    slot = s.next_entry;
    s.next_entry = (s.next_entry + 1) % kColumnCacheEntries;
  }
  s.cache[slot] = c;
  s.cache_valid[slot] = 1;
  *out = c;
  // The dependency is recorded only on a dictionary fetch, never on a cache hit. A name is passed
  // only for lookups by name.
  RecordDependency(ctx, kDependTable, table_id, column_id == -1 ? wanted : nullptr);
  return 0;
}

// The data is reset before any return. An unqualified built-in numeric type name answers 1 (not
// found) without asking the dictionary; the match is exact and case-sensitive.
int32_t qdgetdomain(SqlCompileCtx* ctx, SqlQualifiedName* name, int32_t* id, int32_t* type,
                    SqlDomainData* data) {
  if (data != nullptr) *data = SqlDomainData{};
  static const char* const kBuiltIn[] = {"INT",     "INTEGER", "SMALLINT",         "BIGINT",
                                         "REAL",    "FLOAT",   "DOUBLE PRECISION", "DEC",
                                         "DECIMAL", "NUMERIC"};
  if (name->schema[0] == 0) {
    for (const char* b : kBuiltIn) {
      if (std::strcmp(name->name, b) == 0) return 1;
    }
  }
  if (g_dict.domain == nullptr) return Missing("DDCmpDomain");
  int32_t schema_length = NameLength(name->schema);
  int32_t name_length = NameLength(name->name);
  int32_t triple[3] = {0, 0, 0};
  int32_t further[4] = {0, 0, 0, 0};
  ++ctx->catalog.lookups;
  int32_t status = g_dict.domain(ctx->session, name->schema, &schema_length, name->name,
                                 &name_length, id, triple, further);
  EndAt(name->schema, schema_length);
  EndAt(name->name, name_length);
  // Both 0 and 1 fill the type and the domain data. Any other status returns before these are
  // touched.
  if (status != 0 && status != 1) return status;
  MapTriple(triple, type);
  if (data != nullptr) {
    data->not_null = further[0];
    data->further = further[1];
    data->character_set = further[2];
    data->collation = DefaultCollationIsNone(further[3]);
  }
  // Only a found domain is cached and recorded.
  if (status == 0) {
    qmcacheobject(ctx, 'D', *id);
    RecordDependency(ctx, kDependDomain, *id, nullptr);
  }
  return status;
}

// The capacity comes in through *count; below 1, the function returns 2 without a lookup. The
// count the dictionary gives back is clamped into 0..capacity, and only that many entries are
// filled.
int32_t qdgetcilist(SqlCompileCtx* ctx, int32_t table_id, int32_t* entries, int32_t start,
                    int32_t* count) {
  if (g_dict.keys == nullptr) return Missing("DDCmpCI");
  int32_t capacity = *count;
  if (capacity < 1) return 2;
  std::vector<int32_t> answer(static_cast<size_t>(capacity) * kCiLookupWords);
  int32_t got = 0;
  ++ctx->catalog.lookups;
  int32_t status = g_dict.keys(ctx->session, table_id, start, capacity, answer.data(), &got);
  if (got > capacity) got = capacity;
  if (got < 0) got = 0;
  *count = got;
  for (int32_t e = 0; e < got; ++e) {
    const int32_t* a = &answer[static_cast<size_t>(e) * kCiLookupWords];
    int32_t* o = entries + static_cast<size_t>(e) * kCiEntryWords;
    o[0] = a[0];
    o[1] = a[1];
    o[2] = a[2];
    // Entry word 4 is 1 when the fourth answer word is 0. Word 3 is not written.
    o[4] = a[3] == 0 ? 1 : 0;
    // At most ten items are read. Unused item positions are zeroed so that no words from an
    // earlier entry remain.
    int32_t items = a[2] < 0 ? 0 : (a[2] > 10 ? 10 : a[2]);
    for (int32_t i = 0; i < 10; ++i) {
      bool used = i < items;
      int32_t third = used ? a[24 + i] : 0;
      // A negative third word sets the item's flag and stores its magnitude: -7 gives flag 1 and
      // 7.
      o[5 + i] = used && third < 0 ? 1 : 0;
      o[15 + i] = used ? a[4 + i] : 0;
      o[25 + i] = used ? a[14 + i] : 0;
      // The stored -1 reads 0; the smallest word, which has no absolute
      // value in 32 bits, reads as the largest.
      o[35 + i] = third == -1 ? 0 : third == INT32_MIN ? INT32_MAX : (third < 0 ? -third : third);
    }
  }
  return status;
}

namespace {

// A lookup by a qualified name: the dictionary gets both parts with their
// lengths and hands back the lengths of the names it found, which end the
// parts in place.
template <typename Call>
int32_t ByName(SqlCompileCtx* ctx, SqlQualifiedName* name, Call call) {
  int32_t schema_length = NameLength(name->schema);
  int32_t name_length = NameLength(name->name);
  ++ctx->catalog.lookups;
  const int32_t status = call(&schema_length, &name_length);
  EndAt(name->schema, schema_length);
  EndAt(name->name, name_length);
  return status;
}

}  // namespace

namespace {

// Per thread and not owned: the caller keeps the vector alive while it is installed.
thread_local const std::vector<SqlTextRoutine>* g_text_routines = nullptr;

// The text's routine of id `routine` (below 0), or none.
const SqlTextRoutine* TextRoutineOf(int32_t routine) {
  if (g_text_routines == nullptr || routine >= 0) return nullptr;
  const size_t k = static_cast<size_t>(-int64_t{routine} - 1);
  return k < g_text_routines->size() ? &(*g_text_routines)[k] : nullptr;
}

// A function name of the text's routines, unqualified or qualified by the
// module's schema: one stored takes its schema, and the look-up goes on;
// one not stored yet answers here. True when answered.
bool TextRoutine(SqlCompileCtx* ctx, SqlQualifiedName* name, int32_t* answer) {
  // Names are matched exactly, and the first matching entry that is not skipped decides the
  // result.
  if (g_text_routines == nullptr) return false;
  for (size_t k = 0; k < g_text_routines->size(); ++k) {
    const SqlTextRoutine& r = (*g_text_routines)[k];
    if (r.name != name->name) continue;
    if (r.stored) {
      // A stored routine answers only unqualified names. It fills in its schema and returns false,
      // so the dictionary lookup goes on with the qualified name.
      if (name->schema[0] != 0) continue;
      std::strncpy(name->schema, r.schema.c_str(), kCatalogNameBytes - 1);
      return false;
    }
    // For a routine not yet stored, a qualified name must match the routine's schema, or the
    // current schema when the routine has none. If the current schema cannot be read, the entry is
    // skipped.
    if (name->schema[0] != 0) {
      char current[kSqlMaxNameBytes + 1] = {};
      if (r.schema.empty() && sqlsvc::CurrentSchema(ctx, current) != 0) continue;
      if ((r.schema.empty() ? std::string(current) : r.schema) != name->schema) continue;
    }
    for (int32_t i = 0; i < 7; ++i) answer[i] = 0;
    // The inverse of TextRoutineOf: index 2 gives id -3.
    answer[0] = -static_cast<int32_t>(k) - 1;
    answer[1] = 1;
    // No program naming it may be shared: its id is this compile's.
    ctx->cache_key_length = kCacheKeyBytes;
    return true;
  }
  return false;
}

}  // namespace

// Returns the previous list so the caller can restore it. The setting holds only for the calling
// thread.
const std::vector<SqlTextRoutine>* SqlInstallTextRoutines(
    const std::vector<SqlTextRoutine>* routines) {
  const std::vector<SqlTextRoutine>* old = g_text_routines;
  g_text_routines = routines;
  return old;
}

// The callback must be installed even for routines answered from the text. Privileges are not
// tested in compile modes 6 and 9.
int32_t qdgetroutine(SqlCompileCtx* ctx, SqlQualifiedName* name, int32_t* answer) {
  if (g_dict.routine == nullptr) return Missing("DDCmpRoutine1");
  if (TextRoutine(ctx, name, answer)) return 0;
  bool test = ctx->compile_mode != 6 && ctx->compile_mode != 9;
  int32_t status = ByName(ctx, name, [&](int32_t* schema_length, int32_t* name_length) {
    return g_dict.routine(ctx->session, test, name->schema, schema_length, name->name, name_length,
                          answer);
  });
  // Only routines found in the dictionary are cached and recorded; text routines returned earlier
  // are neither.
  if (status == 0) {
    qmcacheobject(ctx, 'R', answer[0]);
    RecordDependency(ctx, kDependRoutine, answer[0], nullptr);
  }
  return status;
}

// The id is zero on every failure, including a missing callback.
int32_t qdgetcollation(SqlCompileCtx* ctx, SqlQualifiedName* name, int32_t* id) {
  *id = 0;
  if (g_dict.collation == nullptr) return Missing("DDCmpCollation");
  int32_t status = ByName(ctx, name, [&](int32_t* schema_length, int32_t* name_length) {
    return g_dict.collation(ctx->session, name->schema, schema_length, name->name, name_length, id);
  });
  if (status != 0) *id = 0;
  if (status == 0) {
    qmcacheobject(ctx, 'C', *id);
    RecordDependency(ctx, kDependCollation, *id, nullptr);
  }
  return status;
}

// The buffer is emptied first, so any failure leaves an empty name.
int32_t qdcurschema(SqlCompileCtx* ctx, char buffer[kSqlMaxNameBytes + 1]) {
  buffer[0] = 0;
  if (g_dict.current_schema == nullptr) return Missing("DDSchemaKind");
  char name[kSqlMaxNameBytes + 1] = {};
  int32_t length = 0;
  int32_t status = g_dict.current_schema(ctx->session, name, &length);
  if (status != 0) return status;
  if (length < 0) length = 0;
  if (length > kSqlMaxNameBytes) length = kSqlMaxNameBytes;
  // Reserved schema names are reported as SYSTEM. The match is on the exact length and bytes, so a
  // longer name that starts with a reserved one is kept.
  static const char* const kReserved[] = {"ZAVOR", "INFO_SCHEM", "OLD_INFO_SCHEMA",
                                          "INFORMATION_SCHEMA", "FIPS_DOCUMENTATION"};
  for (const char* r : kReserved) {
    if (static_cast<size_t>(length) == std::strlen(r) && std::memcmp(name, r, length) == 0) {
      std::memcpy(name, "SYSTEM", 6);
      length = 6;
    }
  }
  std::memcpy(buffer, name, static_cast<size_t>(length));
  buffer[length] = 0;
  return 0;
}

// Converts the domain's default in the same way as a column's default, writing only the default
// fields of out.
int32_t qdgetdomtext(SqlCompileCtx* ctx, int32_t domain_id, int32_t type_code, int32_t length,
                     SqlColumnDesc* out) {
  if (g_dict.domain_default == nullptr) return Missing("DDCmpDomain");
  auto text3 = std::make_unique_for_overwrite<uint8_t[]>(kDefaultBufferBytes);
  int32_t characters = 0;
  ++ctx->catalog.lookups;
  int32_t status = g_dict.domain_default(ctx->session, domain_id, text3.get(), &characters);
  if (status != 0) return status;
  if (characters > kDefaultBufferBytes / 3) characters = kDefaultBufferBytes / 3;
  ConvertDefault(text3.get(), characters, type_code, length, out);
  return 0;
}

// The total is zeroed first. A missing first piece becomes status 1 through MissingPieceIsAbsent.
int32_t qdsrcinfo(SqlCompileCtx* ctx, int32_t id, int32_t item, int32_t* total) {
  *total = 0;
  if (g_dict.source_info == nullptr) return Missing("DDCmpSourceInfo");
  ++ctx->catalog.lookups;
  return MissingPieceIsAbsent(g_dict.source_info(ctx->session, id, item, total));
}

// The length is zeroed first, so a failed read reports no bytes.
int32_t qdsrcread(SqlCompileCtx* ctx, int32_t id, int32_t item, uint8_t* buffer, int32_t capacity,
                  int32_t* length) {
  *length = 0;
  if (g_dict.source_read == nullptr) return Missing("DDCmpSourceRead");
  ++ctx->catalog.lookups;
  return MissingPieceIsAbsent(g_dict.source_read(ctx->session, id, item, buffer, capacity, length));
}

// The record takes seven words: six from the answer and a cleared seventh. On a negative status,
// the record is not written.
int32_t qdgetindex(SqlCompileCtx* ctx, int32_t table_id, int32_t request, int32_t* record) {
  if (g_dict.index_attr == nullptr) return Missing("DDCmpIndexAttr");
  int32_t answer[6] = {};
  ++ctx->catalog.lookups;
  int32_t status = g_dict.index_attr(ctx->session, table_id, request, answer);
  if (status < 0) return status;
  for (int32_t i = 0; i < 6; ++i) record[i] = answer[i];
  record[6] = 0;
  return status;
}

// Passes the two keys straight through. Guards calls this repeatedly for one domain and stops on a
// positive status or a zero value.
int32_t qdgetcc(SqlCompileCtx* ctx, int32_t a, int32_t b, int32_t* value) {
  if (g_dict.pair_value == nullptr) return Missing("DDCmpCC");
  ++ctx->catalog.lookups;
  return g_dict.pair_value(ctx->session, a, b, value);
}

// Events 8, 9 and 10 map to codes 3, 2 and 1; any other event maps to 0. The 13-word result is
// written only when the count is positive, with word 1 set to 0 and word 12 set to the table id.
int32_t qdgettriggers(SqlCompileCtx* ctx, int32_t table_id, int32_t event, int32_t* result,
                      int32_t* count) {
  if (g_dict.triggers == nullptr) return Missing("DDCmpTrigger");
  int32_t code = event == 8 ? 3 : event == 9 ? 2 : event == 10 ? 1 : 0;
  int32_t answer[11] = {};
  ++ctx->catalog.lookups;
  int32_t status = g_dict.triggers(ctx->session, code, table_id, count, answer);
  if (status < 0) return status;
  if (*count > 0) {
    result[0] = answer[0];
    result[1] = 0;
    for (int32_t i = 1; i <= 10; ++i) result[1 + i] = answer[i];
    result[12] = table_id;
  }
  return status;
}

// The column's length is passed explicitly, so the callback does not rely on a terminator.
int32_t qdtriggercolumn(SqlCompileCtx* ctx, int32_t trigger, int32_t table,
                        const std::string& column) {
  if (g_dict.trigger_column == nullptr) return Missing("DDCmpTriggerColumn");
  ++ctx->catalog.lookups;
  return g_dict.trigger_column(ctx->session, trigger, table, column.data(),
                               static_cast<int32_t>(column.size()));
}

// The value is zeroed on any failure status.
int32_t qdgetint(SqlCompileCtx* ctx, SqlQualifiedName* name, int32_t* value) {
  *value = 0;
  if (g_dict.name_value == nullptr) return Missing("DDCmpIN");
  int32_t status = ByName(ctx, name, [&](int32_t* schema_length, int32_t* name_length) {
    return g_dict.name_value(ctx->session, name->schema, schema_length, name->name, name_length,
                             value);
  });
  if (status != 0) *value = 0;
  return status;
}

// granted is 1 only for status 0; every other status leaves it 0 and is returned.
int32_t qdtablepriv(SqlCompileCtx* ctx, int32_t privilege, int32_t object, int32_t* granted) {
  *granted = 0;
  if (g_dict.table_priv == nullptr) return Missing("DDCmpTablePriv");
  ++ctx->catalog.lookups;
  int32_t status = g_dict.table_priv(ctx->session, privilege, object);
  *granted = status == 0 ? 1 : 0;
  return status;
}

// The column name's length is bounded by kSqlMaxNameBytes.
int32_t qdcolumnpriv(SqlCompileCtx* ctx, int32_t privilege, const char* column, int32_t object,
                     int32_t* granted) {
  *granted = 0;
  if (g_dict.column_priv == nullptr) return Missing("DDCmpColumnPriv");
  ++ctx->catalog.lookups;
  int32_t status =
      g_dict.column_priv(ctx->session, privilege, column,
                         static_cast<int32_t>(strnlen(column, kSqlMaxNameBytes)), object);
  *granted = status == 0 ? 1 : 0;
  return status;
}

// Compile mode 9 passes 2 to the lookup; every other mode passes 0. Only a found sequence is
// cached and recorded.
int32_t qdgetsequence(SqlCompileCtx* ctx, SqlQualifiedName* name, int32_t* id) {
  *id = 0;
  if (g_dict.sequence == nullptr) return Missing("DDCmpSequence");
  int32_t schema_length = NameLength(name->schema);
  int32_t name_length = NameLength(name->name);
  ++ctx->catalog.lookups;
  int32_t status = g_dict.sequence(ctx->session, ctx->compile_mode == 9 ? 2 : 0, name->schema,
                                   &schema_length, name->name, &name_length, id);
  EndAt(name->schema, schema_length);
  EndAt(name->name, name_length);
  if (status == 0) {
    qmcacheobject(ctx, 'S', *id);
    RecordDependency(ctx, kDependSequence, *id, nullptr);
  }
  return status;
}

// Positions run from 1 to kRoutineParamCapacity. A text routine answers from its parameter list,
// and a position beyond that list gives 1.
int32_t qdgetparams(SqlCompileCtx* ctx, int32_t routine, int32_t position, SqlRoutineParam* out) {
  *out = SqlRoutineParam{};
  if (g_dict.params == nullptr) return Missing("DDCmpParams");
  if (position < 1 || position > kRoutineParamCapacity) return 1;
  if (const SqlTextRoutine* r = TextRoutineOf(routine); r != nullptr) {
    if (static_cast<size_t>(position) > r->parameters.size()) return 1;
    const SqlTextRoutineValue& v = r->parameters[static_cast<size_t>(position) - 1];
    out->mode = v.mode;
    MapTriple(v.triple, out->type);
    return 0;
  }
  int32_t name_length = 0;
  char mode[8] = {};
  int32_t triple[3] = {0, 0, 0};
  ++ctx->catalog.lookups;
  int32_t status = g_dict.params(ctx->session, routine, position, kRoutineParamCapacity, out->name,
                                 &name_length, mode, triple);
  if (status != 0) {
    *out = SqlRoutineParam{};
    return status;
  }
  EndAt(out->name, name_length);
  // The mode is forced to end within its eight bytes before it is matched.
  mode[7] = 0;
  out->mode = ParameterMode(mode);
  MapTriple(triple, out->type);
  return 0;
}

// Position 0 is accepted. A text routine answers only row 0, its value's type, with no name.
int32_t qdgetparcols(SqlCompileCtx* ctx, int32_t routine, int32_t position, SqlRoutineParam* out) {
  *out = SqlRoutineParam{};
  if (g_dict.param_cols == nullptr) return Missing("DDCmpParamCols");
  if (position < 0) return 1;
  if (const SqlTextRoutine* r = TextRoutineOf(routine); r != nullptr) {
    // A function's value is its row 0; it has no result columns.
    if (position != 0) return 1;
    MapTriple(r->value.triple, out->type);
    return 0;
  }
  int32_t name_length = 0;
  int32_t triple[3] = {0, 0, 0};
  ++ctx->catalog.lookups;
  int32_t status =
      g_dict.param_cols(ctx->session, routine, position, out->name, &name_length, triple);
  if (status != 0) {
    *out = SqlRoutineParam{};
    return status;
  }
  EndAt(out->name, name_length);
  MapTriple(triple, out->type);
  return 0;
}
