// ALTER TABLE's begin and end shared by its column and constraint actions,
// and the stored image of a default for the rows a table holds when a
// column is added (alter_table.h).
#include "ddl/alter_table.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "ddl/ddl_shared.h"
#include "ddl/definition_executor.h"
#include "ddl/dependents.h"
#include "ddl/idents.h"
#include "ddl/stored_statements.h"
#include "ddl/type_codes.h"
#include "ddl/usage_records.h"
#include "dict/statement_functions.h"
#include "platform/datetime.h"
#include "platform/decimal_text.h"
#include "platform/error_numbers.h"
#include "platform/interval.h"
#include "platform/packed_decimal.h"
#include "platform/sql_limits.h"
#include "sql/front/sql_types.h"

namespace {

constexpr uint8_t kNull = 255;
constexpr int32_t kNotConverted = 1;

bool IsNumeric(int32_t code) {
  return (code >= 2 && code <= 11 && code != kDictVarchar) || code == 28;
}
bool IsFloat(int32_t code) {
  return code == 4 || code == 8 || code == 9 || code == 10;
}
bool IsDatetime(int32_t code) {
  return code >= 12 && code <= 27;
}

// The text between the first and the last quote, each doubled quote one;
// the whole text when it has none.
std::string Unquoted(const std::string& s) {
  const size_t first = s.find('\'');
  const size_t last = s.rfind('\'');
  if (first == std::string::npos || last == first) return s;
  std::string out;
  for (size_t k = first + 1; k < last; ++k) {
    out += s[k];
    if (s[k] == '\'' && k + 1 < last && s[k + 1] == '\'') ++k;
  }
  return out;
}

bool StartsWith(const std::string& s, const char* word) {
  return s.rfind(word, 0) == 0;
}

// The alteration's date and time as the text of a DATE, TIME or TIMESTAMP.
std::string Now(int32_t code) {
  char digits[17] = {};
  QcCurrentTime(digits);
  const std::string d(digits, 16);
  const std::string date = d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2);
  const std::string time =
      d.substr(8, 2) + ":" + d.substr(10, 2) + ":" + d.substr(12, 2) + "." + d.substr(14, 2);
  if (code == kDictDate) return date;
  if (code == kDictTime) return time;
  return date + " " + time;
}

}  // namespace

// The decimal a number, date, time or interval is stored as: the digits
// its length gives when they make its bytes, else the most the bytes hold.
value_descriptor StoredDecimal(const StoredType& t) {
  value_descriptor d{};
  d.precision =
      t.length >= 1 && t.length <= kSqlMaxDecimalDigits && decimal_bytes(t.length) == t.bytes
          ? t.length
          : std::clamp(2 * t.bytes - 3, 1, kSqlMaxDecimalDigits);
  d.scale = IsFloat(t.code) ? -1 : std::clamp(t.scale, 0, d.precision);
  return d;
}

std::string ColumnRowName(const DDColumnRow& c) {
  return std::string(c.name, static_cast<size_t>(std::clamp(c.name_length, 0, kSqlMaxNameBytes)));
}

const DDColumnRow* AlteredTable::Column(const std::string& wanted) const {
  for (const DDColumnRow& c : columns)
    if (ColumnRowName(c) == wanted) return &c;
  return nullptr;
}

const DDColumnRow* AlteredTable::LargeObject() const {
  for (const DDColumnRow& c : columns)
    if (IsLob(c.type)) return &c;
  return nullptr;
}

int32_t BeginAlteration(SqlCompileCtx* ctx, const std::string& schema, const std::string& name,
                        AlteredTable* t) {
  return BeginAlteration(DefinitionBase(), ctx->session, schema, name, t);
}

int32_t BeginAlteration(int32_t* base, int32_t usr, const std::string& schema,
                        const std::string& name, AlteredTable* t) {
  *t = AlteredTable{};
  char written[kSqlMaxNameBytes + 1] = {};
  int32_t length = std::min<int32_t>(Len(schema), kSqlMaxNameBytes);
  std::memcpy(written, schema.data(), static_cast<size_t>(length));
  int32_t c[2] = {0, usr};
  DDChkSchema(base, c, written, &length);
  if (c[0] < 0) return c[0];
  // The catalog's own tables and another ident's are no table of the
  // ident's to alter; without a schema written, 1 only says the ident's
  // own was put in.
  if (c[0] == 1 && !schema.empty()) return kAlterNotOwnSchema;
  t->schema.assign(written, static_cast<size_t>(length));
  t->name = name;
  DDTableName tn;
  tn.schema = t->schema.data();
  tn.schema_length = Len(t->schema);
  tn.name = name.data();
  tn.name_length = Len(name);
  int32_t a[2] = {0, usr};
  DDCmpTableAttr(base, a, tn, false, &t->attr);
  if (a[0] < 0) return a[0];
  if (a[0] > 0 || t->attr.kind != 1 || t->attr.synonym != 0) return kAlterNoTable;
  // What uses the table: a view or a stored statement over it is compiled
  // again from its text at the end (and the columns it reads refuse their
  // drop and new type); a routine, or another table's trigger or check,
  // keeps its compiled program or condition over the table as it is, so it
  // refuses the alteration. The table's own triggers are no user here.
  std::vector<std::pair<int32_t, int32_t>> users;
  int32_t u[2] = {0, usr};
  DDUsersOf(base, u, t->attr.id, kUsageTable, &users);
  if (u[0] < 0) return u[0];
  for (const auto& user : users)
    if (user.second != kObjectView && user.second != kObjectStatement)
      return ERR_ROUTINE_REGISTRATION_TABLE_USE;
  for (int32_t number = 1; number <= t->attr.column_count; ++number) {
    DDColumnRow row{};
    int32_t g[2] = {0, usr};
    DDGetColumn(base, g, t->attr.id, number, 0, nullptr, 0, &row, nullptr, 0);
    if (g[0] < 0) return g[0];
    if (g[0] > 0) return ERR_CATALOG_ROW_MISSING;  // a column row the table's count promises
    if (std::string(row.name, static_cast<size_t>(
                                  std::clamp(row.name_length, 0, kSqlMaxNameBytes))) == kRowId)
      t->internal_key = true;
    t->columns.push_back(row);
  }
  return 0;
}

int32_t EndAlteration(int32_t* base, int32_t usr, int32_t table_id) {
  int32_t pb[2] = {0, usr};
  DDUpdChangeTime(base, pb, table_id);
  if (pb[0] != 0) return pb[0] > 0 ? ERR_CATALOG_ROW_MISSING : pb[0];
  pb[0] = 0;
  DDUpdTableFlag(base, pb, table_id);
  if (pb[0] != 0) return pb[0] > 0 ? ERR_CATALOG_ROW_MISSING : pb[0];
  // Views and statements over the table are compiled again from their
  // texts: their trees know the columns as they were.
  pb[0] = 0;
  DDListDeps(base, pb, table_id);
  return pb[0];
}

int32_t DefaultImage(SqlCompileCtx* ctx, const StoredType& t, const std::string& spelled,
                     std::vector<uint8_t>* image) {
  image->assign(static_cast<size_t>(t.bytes), kNull);
  if (spelled.empty() || spelled == "NULL") return 0;
  std::string text;
  if (spelled == "USER" || spelled == "CURRENT_USER" || spelled == "SESSION_USER") {
    text = DDCurrentIdent(DefinitionBase(), ctx->session);
  } else if (StartsWith(spelled, "CURRENT_DATE") || StartsWith(spelled, "CURRENT_TIME") ||
             StartsWith(spelled, "LOCALTIME")) {
    if (!IsDatetime(t.code)) return kNotConverted;
    text = Now(t.code);
  } else if (spelled.find('\'') != std::string::npos) {
    text = Unquoted(spelled);
  } else {
    text = spelled;
  }
  const ByteSpan area(image->data(), image->size());
  const ConstByteSpan from(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  if (IsNumeric(t.code)) {
    if (text.size() > static_cast<size_t>(kDecimalTextMaxLength)) return kNotConverted;
    const value_descriptor d = StoredDecimal(t);
    const int32_t rc = text_to_decimal(area, d, from, 0, Len(text));
    if (rc != 0 && rc != -1) return kNotConverted;
    // The integer types hold less than their digits say.
    const int64_t limit = t.code == kDictSmallint  ? INT16_MAX
                          : t.code == kDictInteger ? INT32_MAX
                                                   : 0;
    if (limit != 0) {
      int32_t high = 0, low = 0;
      if (decimal_to_int64_checked(&high, &low, area, d) != 0) return kNotConverted;
      const int64_t v = static_cast<int64_t>((uint64_t{static_cast<uint32_t>(high)} << 32) |
                                             static_cast<uint32_t>(low));
      if (v > limit || v < -limit - 1) return kNotConverted;
    }
    return 0;
  }
  if (IsDatetime(t.code)) {
    const int32_t q = t.code - kDictDate + kQualDate;
    value_descriptor d = StoredDecimal(t);
    const bool seconds = q == kQualTime || q == kQualTimestamp || interval_has_seconds(q);
    d.scale = seconds ? std::clamp(t.scale, 0, d.precision) : 0;
    d.type = interval_qualifier_info(q);
    const int32_t rc = datetime_from_text(area, d, from, 0, Len(text), q, QcCurrentTime);
    return rc == 0 || rc == 2 ? 0 : kNotConverted;
  }
  // Characters: the indicator, the text blank padded; a varying one's
  // length behind its bytes. National characters take three bytes each.
  const bool national = IsNationalType(t.code);
  if (t.code != kDictCharacter && t.code != kDictVarchar && !national) return kNotConverted;
  const bool varying = t.code == kDictVarchar || t.code == 35;
  const int32_t unit = national ? 3 : 1;
  const int32_t field = varying ? qcdecdig(t.length) : 0;
  const int32_t room = t.bytes - 1 - field;
  if (room < 0 || static_cast<int64_t>(text.size()) > t.length ||
      static_cast<int64_t>(text.size()) * unit > room)
    return kNotConverted;
  std::fill(image->begin(), image->end(), 0);
  (*image)[0] = 0;
  for (int32_t k = 0; k < room / unit; ++k) {
    const uint8_t ch = k < Len(text) ? static_cast<uint8_t>(text[static_cast<size_t>(k)]) : ' ';
    (*image)[static_cast<size_t>(1 + k * unit + unit - 1)] = ch;
  }
  if (varying) {
    const value_descriptor lf{1 + room, 2 * field - 3, 0, 0};
    if (int_to_decimal(area, lf, Len(text)) != 0) return kNotConverted;
  }
  return 0;
}
