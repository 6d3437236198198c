// Reading catalog.def and messages.def: one statement a line, words split
// at blanks, "quoted" texts kept whole, '#' starting a comment. Numbers are
// checked to be plain decimal within 32 bits before they are used.
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tools/dictgen/catalog_model.h"

namespace dictgen {
namespace {

// One word of a line. quoted marks text that came from a quoted span, which Number, Identifier and
// the message reader treat differently from a bare word.
struct Token {
  std::string text;
  bool quoted = false;
};

// Scans the line once. Blanks, tabs and carriage returns separate words, and a '#' outside quotes
// ends the line. A quoted text runs to the next quote with no escape, so it may hold blanks and
// '#' but never a quote. A bare word also stops at '#', so abc#x yields just abc.
bool Split(const std::string& line, std::vector<Token>* out, std::string* fault) {
  out->clear();
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      const std::size_t end = line.find('"', i + 1);
      if (end == std::string::npos) {
        *fault = "unterminated quoted text";
        return false;
      }
      // The quote marks are dropped; an empty quoted pair yields an empty token that is still
      // flagged as quoted.
      out->push_back({line.substr(i + 1, end - i - 1), true});
      i = end + 1;
    } else {
      std::size_t end = i;
      while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r' &&
             line[end] != '#')
        ++end;
      out->push_back({line.substr(i, end - i), false});
      i = end;
    }
  }
  return true;
}

// Accepts only an optional leading minus followed by decimal digits, at most 11 characters in all,
// so +5, 0x10 and a lone minus are refused. strtoll then reads the text, and the range test
// rejects values outside int32 such as 2147483648.
bool Number(const Token& t, int32_t* out) {
  if (t.quoted || t.text.empty() || t.text.size() > 11) return false;
  std::size_t i = t.text[0] == '-' ? 1 : 0;
  if (i == t.text.size()) return false;
  for (std::size_t k = i; k < t.text.size(); ++k)
    if (t.text[k] < '0' || t.text[k] > '9') return false;
  errno = 0;
  const long long v = std::strtoll(t.text.c_str(), nullptr, 10);
  if (errno != 0 || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// Accepts upper-case letters, digits and underscores, not starting with a digit; lower case is
// refused.
bool Identifier(const Token& t) {
  if (t.quoted || t.text.empty() || (t.text[0] >= '0' && t.text[0] <= '9')) return false;
  for (char c : t.text)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// Holds the path and the error sink for one file. line_ is public because the read loop advances
// it, so Fail and Here report the line last counted.
class Reader {
 public:
  Reader(const std::string& path, DefError* error) : path_(path), error_(error) {}

  bool Open(std::ifstream* in) {
    in->open(path_);
    if (!*in) return Fail("cannot read the file");
    return true;
  }
  bool Fail(const std::string& message) {
    error_->where = {path_, line_};
    error_->message = message;
    return false;
  }
  Where Here() const { return {path_, line_}; }
  int line_ = 0;

 private:
  std::string path_;
  DefError* error_;
};

// "col OFFSET FORM [N] NAME"
bool ReadColumn(Reader& r, const std::vector<Token>& t, Column* col) {
  col->where = r.Here();
  // The offset and form come first, and the form then decides where the name is. Fixed-width forms
  // put it fourth (col 0 int ID); sized forms put it fifth, after a length of 1 to 32000 (col 7
  // char 10 NAME).
  if (t.size() < 4 || !Number(t[1], &col->offset)) return r.Fail("expected: col OFFSET FORM NAME");
  std::size_t name_at = 3;
  const std::string& f = t[2].text;
  if (f == "int") {
    col->form = Form::kInt;
  } else if (f == "int64") {
    col->form = Form::kInt64;
  } else if (f == "int5") {
    col->form = Form::kInt5;
  } else if (f == "int3") {
    col->form = Form::kInt3;
  } else if (f == "char" || f == "byte" || f == "text3") {
    col->form = f == "char" ? Form::kChar : f == "byte" ? Form::kByte : Form::kText3;
    if (t.size() < 5 || !Number(t[3], &col->length) || col->length < 1 || col->length > 32000)
      return r.Fail("column form " + f + " needs a length from 1 to 32000");
    name_at = 4;
  } else {
    return r.Fail("unknown column form '" + f + "'");
  }
  if (t.size() != name_at + 1 || !Identifier(t[name_at]))
    return r.Fail("expected one column name of A-Z, 0-9 and _ after the form");
  col->name = t[name_at].text;
  return true;
}

// "index NO KIND [key K entry E] COLUMN..."
bool ReadIndex(Reader& r, const std::vector<Token>& t, Index* ix) {
  ix->where = r.Here();
  if (t.size() < 4 || !Number(t[1], &ix->number))
    return r.Fail("expected: index NO KIND COLUMN...");
  // The kind words map to the codes 3 and 5, as described for the generated CatalogIndex kind.
  if (t[2].text == "INDEX") {
    ix->kind = 3;
  } else if (t[2].text == "UNIQUE") {
    ix->kind = 5;
  } else {
    return r.Fail("index kind must be INDEX or UNIQUE, not '" + t[2].text + "'");
  }
  std::size_t i = 3;
  // t[3] exists because at least four tokens were required. The key clause needs at least i + 5
  // tokens, so at least one column follows it, as in index 91 UNIQUE key 25 entry 25 A.
  if (t[i].text == "key") {
    if (t.size() < i + 5 || !Number(t[i + 1], &ix->stated_key) || t[i + 2].text != "entry" ||
        !Number(t[i + 3], &ix->stated_entry))
      return r.Fail("expected: key K entry E before the key columns");
    i += 4;
  }
  for (; i < t.size(); ++i) {
    if (!Identifier(t[i])) return r.Fail("bad key column name '" + t[i].text + "'");
    ix->key_columns.push_back(t[i].text);
  }
  if (ix->key_columns.empty()) return r.Fail("index " + t[1].text + " has no key column");
  return true;
}

// "table NO NAME key K record R constraint C [trailing T] [in SCHEMA]"
bool ReadTableHead(Reader& r, const std::vector<Token>& t, Table* tab) {
  tab->where = r.Here();
  const char* form = "expected: table NO NAME key K record R constraint C [trailing T] [in SCHEMA]";
  // The nine leading tokens are fixed. The optional trailing and in clauses may follow only in
  // that order.
  if (t.size() < 9 || !Number(t[1], &tab->number) || !Identifier(t[2]) || t[3].text != "key" ||
      !Number(t[4], &tab->key_length) || t[5].text != "record" ||
      !Number(t[6], &tab->record_length) || t[7].text != "constraint" ||
      !Number(t[8], &tab->constraint_id))
    return r.Fail(form);
  std::size_t i = 9;
  // A clause word counts only when a value follows it. A lone trailing or in at the end is left
  // over and fails below.
  if (i + 1 < t.size() && t[i].text == "trailing") {
    if (!Number(t[i + 1], &tab->trailing_start)) return r.Fail("expected: trailing T");
    i += 2;
  }
  if (i + 1 < t.size() && t[i].text == "in") {
    if (!Identifier(t[i + 1])) return r.Fail("expected: in SCHEMA");
    tab->schema = t[i + 1].text;
    i += 2;
  }
  if (i != t.size()) return r.Fail(form);
  tab->name = t[2].text;
  return true;
}

// "row VALUE..."
bool ReadRow(Reader& r, const std::vector<Token>& t, TableRow* row) {
  row->where = r.Here();
  if (t.size() < 2) return r.Fail("expected: row VALUE...");
  for (std::size_t i = 1; i < t.size(); ++i) {
    // Values stay as text with a parallel quoted flag. CheckCatalog later requires one value for
    // each column.
    row->values.push_back(t[i].text);
    row->quoted.push_back(t[i].quoted);
  }
  return true;
}

}  // namespace

// Returns the bytes a column takes in the record: fixed sizes for the integer forms, length + 1
// for char and byte, and 3 x length + 1 for text3. So char 10 takes 11 and text3 10 takes 31.
int32_t FormWidth(Form form, int32_t length) {
  switch (form) {
    case Form::kInt:
      return 7;
    case Form::kInt64:
      return 11;
    case Form::kInt5:
      return 4;
    case Form::kInt3:
      return 3;
    case Form::kChar:
    case Form::kByte:
      return length + 1;
    case Form::kText3:
      return 3 * length + 1;
  }
  return 0;
}

// Returns a reference into catalog or table, valid only while they live. An empty table schema
// means the main schema.
const std::string& SchemaOf(const Catalog& catalog, const Table& table) {
  return table.schema.empty() ? catalog.schema_name : table.schema;
}

// Looks up the table's schema name among the further schemas. When none matches, including a table
// with no schema of its own, it falls back to the main schema id.
int32_t SchemaIdOf(const Catalog& catalog, const Table& table) {
  for (const Schema& s : catalog.other_schemas)
    if (s.name == table.schema) return s.id;
  return catalog.schema_id;
}

bool ReadCatalog(const std::string& path, Catalog* catalog, DefError* error) {
  Reader r(path, error);
  std::ifstream in;
  if (!r.Open(&in)) return false;
  std::string line, fault;
  std::vector<Token> t;
  // open points into catalog->tables. A table is appended only by a table line read while no table
  // is open, so no append moves the vector while open is in use.
  Table* open = nullptr;
  while (std::getline(in, line)) {
    ++r.line_;
    if (!Split(line, &t, &fault)) return r.Fail(fault);
    if (t.empty()) continue;
    const std::string& w = t[0].text;
    if (open) {
      if (w == "col") {
        open->columns.emplace_back();
        if (!ReadColumn(r, t, &open->columns.back())) return false;
      } else if (w == "index") {
        open->indexes.emplace_back();
        if (!ReadIndex(r, t, &open->indexes.back())) return false;
      } else if (w == "row") {
        open->rows.emplace_back();
        if (!ReadRow(r, t, &open->rows.back())) return false;
      } else if (w == "end" && t.size() == 1) {
        open = nullptr;
      } else {
        return r.Fail("expected col, index, row or end inside table " + open->name);
      }
    } else if (w == "table") {
      catalog->tables.emplace_back();
      open = &catalog->tables.back();
      if (!ReadTableHead(r, t, open)) return false;
    } else if (w == "version" && t.size() == 2) {
      catalog->version = t[1].text;
      catalog->version_where = r.Here();
    } else if (w == "schema" && t.size() == 3 && Identifier(t[1]) && catalog->schema_name.empty() &&
               Number(t[2], &catalog->schema_id)) {
      catalog->schema_name = t[1].text;
    } else if (w == "schema" && t.size() == 3 && Identifier(t[1]) &&
               !catalog->schema_name.empty()) {
      Schema other{r.Here(), t[1].text, 0};
      if (!Number(t[2], &other.id)) return r.Fail("expected: schema NAME ID");
      catalog->other_schemas.push_back(other);
    } else {
      return r.Fail("expected version, schema or table, not '" + w + "'");
    }
  }
  // End of file inside a table is an error, and so is a file without any table.
  if (open) return r.Fail("table " + open->name + " has no end");
  if (catalog->tables.empty()) return r.Fail("no table defined");
  return true;
}

bool ReadMessages(const std::string& path, Catalog* catalog, DefError* error) {
  Reader r(path, error);
  std::ifstream in;
  if (!r.Open(&in)) return false;
  std::string line, fault;
  std::vector<Token> t;
  while (std::getline(in, line)) {
    ++r.line_;
    if (!Split(line, &t, &fault)) return r.Fail(fault);
    if (t.empty()) continue;
    if (t[0].text == "source") {
      Source s;
      s.where = r.Here();
      if (t.size() != 3 || !Number(t[1], &s.id) || t[2].quoted)
        return r.Fail("expected: source ID NAME");
      s.name = t[2].text;
      catalog->sources.push_back(s);
    } else if (t[0].text == "message") {
      Message m;
      m.where = r.Here();
      // Five or six tokens allow one or two message lines, each of which must be quoted. Sources
      // and messages may come in any order, since CheckMessages ties them together afterwards.
      if (t.size() < 5 || t.size() > 6 || !Number(t[1], &m.source) || !Number(t[2], &m.number) ||
          !Number(t[3], &m.severity))
        return r.Fail("expected: message SOURCE NUMBER SEVERITY \"line 1\" [\"line 2\"]");
      for (std::size_t i = 4; i < t.size(); ++i) {
        if (!t[i].quoted) return r.Fail("a message line must be quoted");
        m.lines.push_back(t[i].text);
      }
      catalog->messages.push_back(m);
    } else {
      return r.Fail("expected source or message, not '" + t[0].text + "'");
    }
  }
  return true;
}

}  // namespace dictgen
