// SQL text run statement by statement (sql_script.h).
#include "client/sql_script.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "client/information.h"
#include "client/messages.h"
#include "client/sql_runner.h"
#include "client/statement.h"
#include "client/status.h"
#include "platform/error_numbers.h"

namespace client {

namespace {

// Fetch blocks of this many words: a few hundred rows of a narrow table.
constexpr int32_t kFetchWords = 4096;
// The statement kind of a CALL with parameter markers: its OUT and INOUT
// values come back as the row of a run.
constexpr int32_t kCallWithMarkers = 84;
// A null value in a table: apart from any string, 'NULL' among them.
constexpr char kNullCell[] = "(null)";

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool IsNumber(const Value& v) {
  return v.kind() == Value::kInteger || v.kind() == Value::kReal || v.kind() == Value::kDecimal;
}

// The statement kinds of a module's, a procedure's, a function's and a
// trigger's definition.
bool IsRoutineDefinition(int32_t kind) {
  return kind == 73 || kind == 74 || kind == 92 || kind == 93;
}

bool IsWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#';
}

// The words of a statement that defines a routine or is an anonymous
// block, as far as they open and close its compound statements: a ";"
// inside one does not end the statement. BEGIN ... END, a CASE's END,
// CREATE MODULE ... END MODULE and the statements that close with their
// own END (IF, LOOP, WHILE, REPEAT, FOR) are counted, so that a body that
// is one such statement without a block keeps its inner ";" too. REPEAT
// followed by "(" is the function, and FOR opens a loop only as
// "FOR name AS" (a cursor's FOR SELECT, a handler's FOR, FOR UPDATE and
// FOR EACH open nothing).
class BlockWords {
 public:
  // The statement's next word, upper case.
  void Word(const std::string& w) {
    if (repeat_pending_) {
      repeat_pending_ = false;
      open_.push_back('R');
    }
    if (for_words_ > 0) {
      for_words_ = for_words_ == 1 ? 2 : 0;
      if (for_words_ == 0 && w == "AS") open_.push_back('F');
    }
    if (end_pending_) {
      end_pending_ = false;
      if (w == "IF" || w == "LOOP" || w == "WHILE" || w == "REPEAT" || w == "FOR" || w == "CASE" ||
          w == "MODULE") {
        Pop();
        return;
      }
      Pop();  // a plain END; the word after it (a label) goes on below
    }
    ++words_;
    if (words_ == 1) {
      first_ = w;
      if (w == "BEGIN") OpenBlock();
      return;
    }
    if (words_ == 2 && first_ == "BEGIN" && open_.size() == 1 &&
        (w == "WORK" || w == "TRANSACTION")) {
      open_.clear();  // a transaction's BEGIN, not a block
      routine_ = false;
      return;
    }
    if (words_ == 2 && colon_after_first_ && w == "BEGIN") {
      OpenBlock();  // a labelled anonymous block
      return;
    }
    if (first_ == "CREATE" && !routine_ &&
        (words_ == 2 || (words_ == 4 && second_ == "OR" && third_ == "REPLACE"))) {
      if (w == "PROCEDURE" || w == "FUNCTION" || w == "TRIGGER") routine_ = true;
      if (w == "MODULE") {
        routine_ = true;
        open_.push_back('M');
      }
    }
    if (words_ == 2) second_ = w;
    if (words_ == 3) third_ = w;
    if (!routine_) return;
    if (w == "BEGIN" || w == "IF" || w == "LOOP" || w == "WHILE") {
      open_.push_back(w[0]);
    } else if (w == "CASE") {
      open_.push_back('C');
    } else if (w == "REPEAT") {
      repeat_pending_ = true;
    } else if (w == "FOR") {
      for_words_ = 1;
    } else if (w == "END") {
      end_pending_ = true;
    }
  }

  // Any other character of the statement outside quotes and comments
  // but blanks; a quote's opening one stands for its literal.
  void Other(char c) {
    if (end_pending_) {
      end_pending_ = false;
      Pop();
    }
    if (repeat_pending_) {
      repeat_pending_ = false;
      if (c != '(') open_.push_back('R');
    }
    for_words_ = 0;
    if (words_ == 1 && first_ == "BEGIN" && open_.size() == 1 && c == ';') Reset();
    colon_after_first_ = words_ == 1 && c == ':';
  }

  // True when a ";" here ends the statement.
  bool AtEnd() const { return open_.empty(); }

  void Reset() { *this = BlockWords(); }

 private:
  void OpenBlock() {
    routine_ = true;
    open_.push_back('B');
  }
  void Pop() {
    if (!open_.empty()) open_.pop_back();
  }

  int words_ = 0;
  std::string first_, second_, third_;
  bool routine_ = false;  // a routine's definition or an anonymous block
  bool colon_after_first_ = false;
  bool end_pending_ = false;     // an END whose next word says what it closes
  bool repeat_pending_ = false;  // a REPEAT: the statement, unless "(" follows
  int for_words_ = 0;            // words since a FOR (1, 2): AS second opens a loop
  std::string open_;             // B a block, C a CASE, M a module, I W L R F the loops and IF
};

// Large objects read whole in pieces of this many bytes; shown cut to
// this many characters (a binary one to half as many bytes, in hex).
constexpr int32_t kLobPiece = 65536;
constexpr size_t kLobShown = 60;

// The large objects of a query's rows replaced by their contents as a user
// reads them: a character object's text, a binary object's bytes in
// hexadecimal, cut with the whole length after them.
int32_t ReadLobContents(Statement* s, std::vector<std::vector<Value>>* rows) {
  const std::vector<ItemDescription>& columns = s->description().columns;
  for (size_t c = 0; c < columns.size(); ++c) {
    const int32_t code = columns[c].type.code;
    if (code != kClientBlob && code != kClientClob && code != kClientNclob) continue;
    for (std::vector<Value>& row : *rows) {
      if (c >= row.size() || row[c].is_null()) continue;
      std::string bytes;
      if (const int32_t rc = s->GetLob(static_cast<int32_t>(c + 1), row[c], kLobPiece, &bytes);
          rc < 0)
        return rc;
      std::string shown;
      if (code == kClientBlob) {
        static const char kHex[] = "0123456789ABCDEF";
        for (size_t k = 0; k < bytes.size() && k < kLobShown / 2; ++k)
          shown += {kHex[static_cast<unsigned char>(bytes[k]) >> 4],
                    kHex[static_cast<unsigned char>(bytes[k]) & 15]};
        if (bytes.size() > kLobShown / 2)
          shown += "... (" + std::to_string(bytes.size()) + " bytes)";
      } else {
        shown = bytes.substr(0, kLobShown);
        if (bytes.size() > kLobShown)
          shown += "... (" + std::to_string(bytes.size()) + " characters)";
      }
      row[c] = Value::Text(shown);
    }
  }
  return 0;
}

// The items of a query's select list as written (the text between SELECT,
// or its DISTINCT or ALL, and the FROM at the query's own level, split at
// that level's commas); empty when the statement is no plain query.
std::vector<std::string> SelectItems(const std::string& statement) {
  std::vector<std::string> items;
  size_t i = 0;
  const size_t n = statement.size();
  auto word_at = [&](size_t at, const char* word) {
    const size_t len = std::char_traits<char>::length(word);
    if (at + len > n || (at > 0 && IsWordChar(statement[at - 1]))) return false;
    if (at + len < n && IsWordChar(statement[at + len])) return false;
    for (size_t k = 0; k < len; ++k)
      if (std::toupper(static_cast<unsigned char>(statement[at + k])) != word[k]) return false;
    return true;
  };
  while (i < n && IsBlank(statement[i])) ++i;
  if (!word_at(i, "SELECT")) return items;
  i += 6;
  while (i < n && IsBlank(statement[i])) ++i;
  if (word_at(i, "DISTINCT")) i += 8;
  if (word_at(i, "ALL")) i += 3;
  int depth = 0;
  size_t from = i;
  for (; i < n; ++i) {
    const char c = statement[i];
    if (c == '\'' || c == '"') {
      const size_t close = statement.find(c, i + 1);
      if (close == std::string::npos) return {};
      i = close;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (depth == 0 && c == ',') {
      items.push_back(Trim(statement.substr(from, i - from)));
      from = i + 1;
    } else if (depth == 0 && word_at(i, "FROM")) {
      break;
    }
  }
  items.push_back(Trim(statement.substr(from, i - from)));
  return items;
}

// The argument positions (from 1) of a CALL's arguments that are a
// parameter marker alone, in order.
std::vector<size_t> MarkerArguments(const std::string& statement) {
  std::vector<size_t> out;
  const size_t open = statement.find('(');
  if (open == std::string::npos) return out;
  size_t argument = 1;
  int depth = 0;
  std::string current;
  for (size_t i = open + 1; i < statement.size(); ++i) {
    const char c = statement[i];
    if (c == '\'' || c == '"') {
      const size_t close = statement.find(c, i + 1);
      if (close == std::string::npos) break;
      current += statement.substr(i, close - i + 1);
      i = close;
    } else if (c == '(') {
      ++depth;
      current += c;
    } else if (depth == 0 && (c == ',' || c == ')')) {
      if (Trim(current) == "?") out.push_back(argument);
      ++argument;
      current.clear();
      if (c == ')') break;
    } else {
      if (c == ')') --depth;
      current += c;
    }
  }
  return out;
}

// The name of the routine a CALL names (after its word CALL, up to its
// "("), as a literal of the catalog's names: upper case unless quoted,
// and its schema's when qualified ("" when none).
void CalledName(const std::string& statement, std::string* schema, std::string* name) {
  const std::string upper = Upper(statement);
  size_t at = 0;
  for (;; at += 4) {
    at = upper.find("CALL", at);
    if (at == std::string::npos) return;
    if ((at == 0 || !IsWordChar(upper[at - 1])) && !IsWordChar(upper[at + 4])) break;
  }
  const size_t open = statement.find('(', at);
  const std::string called =
      Trim(statement.substr(at + 4, open == std::string::npos ? open : open - at - 4));
  auto literal = [](std::string part) {
    part = Trim(part);
    if (part.size() >= 2 && part.front() == '"' && part.back() == '"') {
      part = part.substr(1, part.size() - 2);
    } else {
      part = Upper(part);
    }
    std::string out = "'";
    for (char c : part) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
  };
  const size_t dot = called.find('.');
  if (dot != std::string::npos) *schema = literal(called.substr(0, dot));
  *name = literal(dot == std::string::npos ? called : called.substr(dot + 1));
}

// The names of the parameters of the procedure a CALL names, by their
// positions (from 1); empty when the catalog names no one procedure so.
std::vector<std::string> ParameterNames(Session* session, const std::string& call) {
  std::string schema, name;
  CalledName(call, &schema, &name);
  if (name.empty()) return {};
  const SqlOutcome found =
      RunSql(session,
             "SELECT P.SPECIFIC_ID, P.ORDINAL_POSITION, P.PARAMETER_NAME FROM SYSTEM.PARAMETERS P, "
             "SYSTEM.OBJECTS O WHERE P.SPECIFIC_ID = O.OBJECT_ID AND O.OBJECT_TYPE = 'PROCEDURE' "
             "AND O.OBJECT_NAME = " +
                 name + (schema.empty() ? "" : " AND O.OBJECT_SCHEMA = " + schema) + " ORDER BY 2");
  std::vector<std::string> names;
  for (const std::vector<Value>& row : found.rows) {
    if (row.size() != 3 || row[1].kind() != Value::kInteger) return {};
    if (row[0].ToString() != found.rows[0][0].ToString()) return {};  // more than one
    const int64_t position = std::stoll(row[1].ToString());
    if (position < 1 || position > 1000) return {};
    names.resize(std::max<size_t>(names.size(), static_cast<size_t>(position)));
    names[static_cast<size_t>(position - 1)] = row[2].is_null() ? "" : row[2].ToString();
  }
  return names;
}

// Whether `found` holds at a character of the statement outside its
// quoted literals and names.
template <typename Found>
bool HoldsOutsideQuotes(const std::string& statement, Found found) {
  for (size_t i = 0; i < statement.size(); ++i) {
    const char c = statement[i];
    if (c == '\'' || c == '"') {
      const size_t close = statement.find(c, i + 1);
      if (close == std::string::npos) return false;
      i = close;
    } else if (found(i)) {
      return true;
    }
  }
  return false;
}

// Whether the text holds a parameter marker or a host variable (a ? or a
// : outside quotes): such a change waits for its values and is not run by
// its prepare.
bool HoldsMarkers(const std::string& statement) {
  return HoldsOutsideQuotes(statement,
                            [&](size_t i) { return statement[i] == '?' || statement[i] == ':'; });
}

// The position a record's second code names: -1 for none. The server
// writes -1 for a condition without a place; the SQL compiler counts from
// 0 for the statement's first character, and writes 0 also for a kernel
// status it reports without a place (a code outside its own ranges).
int32_t PositionOf(const RecordText& record) {
  const int32_t code = record.code, at = record.second;
  const bool compilers =
      (code >= ERR_SYNTAX_OR_ACCESS_LAST && code <= ERR_SYNTAX_OR_ACCESS_FIRST) ||
      (code >= -11199 && code <= -11100) || (code >= -19299 && code <= -19200);
  return at < 0 || (at == 0 && !compilers) ? -1 : at;
}

// Whether the "--(*" at `at` opens an escape clause's long form: its
// "*)--" follows on the same line (else it is a comment, as the server
// reads it).
bool LongFormEnds(const std::string& text, size_t at) {
  const size_t close = text.find("*)--", at + 4);
  return close != std::string::npos && close < text.find('\n', at);
}

// Whether the text holds an escape clause's opening: a "{" outside
// quotes, or the long form's "--(*". Only such a text is prepared with the
// server's translation of escape clauses, so that every other statement's
// positions are those of its own text.
bool HoldsEscapeClause(const std::string& statement) {
  return HoldsOutsideQuotes(statement, [&](size_t i) {
    return statement[i] == '{' || statement.compare(i, 4, "--(*") == 0;
  });
}

}  // namespace

std::vector<std::string> SplitStatements(const std::string& text) {
  return SplitStatements(text, nullptr);
}

std::vector<std::string> SplitStatements(const std::string& text, size_t* rest) {
  std::vector<std::string> out;
  std::string current;
  size_t start = 0;         // where the statement being read begins in `text`
  bool meaningful = false;  // the statement holds more than blanks and comments
  BlockWords blocks;
  int32_t long_forms = 0;  // escape clauses' long forms open on the line
  auto finish = [&] {
    if (meaningful) out.push_back(Trim(current));
    current.clear();
    meaningful = false;
    blocks.Reset();
  };
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    if (c == '\'' || c == '"') {
      // A quoted literal or name; a doubled quote stays inside.
      blocks.Other(c);
      size_t j = i + 1;
      for (;;) {
        if (j >= n) break;
        if (text[j] == c) {
          if (j + 1 < n && text[j + 1] == c) {
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        ++j;
      }
      current.append(text, i, j - i);
      meaningful = true;
      i = j;
    } else if (text.compare(i, 4, "--(*") == 0 && LongFormEnds(text, i)) {
      // An escape clause's long form, ended on its line: text, no comment.
      blocks.Other('(');
      current += "--(*";
      meaningful = true;
      ++long_forms;
      i += 4;
    } else if (long_forms > 0 && text.compare(i, 4, "*)--") == 0) {
      blocks.Other(')');
      current += "*)--";
      --long_forms;
      i += 4;
    } else if (c == '-' && i + 1 < n && text[i + 1] == '-') {
      size_t j = text.find('\n', i);
      i = j == std::string::npos ? n : j;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      size_t j = text.find("*/", i + 2);
      i = j == std::string::npos ? n : j + 2;
      current += ' ';
    } else if (c == ';') {
      blocks.Other(c);
      if (blocks.AtEnd()) {
        finish();
        start = i + 1;
      } else {
        current += c;
      }
      ++i;
    } else if (IsWordChar(c)) {
      size_t j = i;
      while (j < n && IsWordChar(text[j])) ++j;
      const std::string word = text.substr(i, j - i);
      blocks.Word(Upper(word));
      current += word;
      meaningful = true;
      i = j;
    } else {
      if (!IsBlank(c)) {
        meaningful = true;
        blocks.Other(c);
      }
      if (c == '\n') long_forms = 0;  // a long form ends on its line
      current += c;
      ++i;
    }
  }
  if (rest != nullptr) {
    // The text after the last statement ended is kept for more input.
    *rest = start;
    return out;
  }
  finish();
  return out;
}

SqlOutcome RunSql(Session* session, const std::string& statement, bool lob_contents) {
  Statement s(session);
  return RunSql(&s, statement, lob_contents);
}

SqlOutcome RunSql(Statement* on, const std::string& statement, bool lob_contents) {
  Session* session = on->session();
  SqlOutcome o;
  const TransactionWord word = TransactionWordOf(statement);
  if (word == TransactionWord::kCommit || word == TransactionWord::kRollback) {
    o.status = word == TransactionWord::kCommit ? session->Commit() : session->Rollback();
  } else {
    Statement& s = *on;
    // A change is run by its prepare: one request where prepare and
    // execute took two (a change waiting for parameters is run by its
    // execute below).
    const std::string first = Upper(statement.substr(0, statement.find_first_of(" \t\n\r(")));
    const bool counted = first == "INSERT" || first == "UPDATE" || first == "DELETE";
    PrepareOptions prepare;
    prepare.escapes = HoldsEscapeClause(statement);
    o.translated = prepare.escapes;
    if (counted && !HoldsMarkers(statement)) {
      prepare.kind = kPrepareRunAtOnce;
      prepare.run_sets = 1;
    }
    o.status = s.Prepare(statement, prepare);
    const int32_t kind = s.description().kind;
    if (o.status >= 0 && IsRoutineDefinition(kind)) {
      // A routine definition prepared to run is only checked: prepared
      // again to be defined, it is stored (or refused) at that prepare,
      // which is all its running is.
      Statement define(session);
      PrepareOptions options;
      options.kind = 3;
      options.escapes = prepare.escapes;
      o.status = define.Prepare(statement, options);
      if (o.status > 0) o.status = 0;
    } else if (o.status >= 0 && kind == kCallWithMarkers) {
      // A CALL whose markers stand for OUT or INOUT parameters: one run,
      // its input markers null, gives back their values as one row.
      o.query = true;
      const std::vector<size_t> markers = MarkerArguments(statement);
      o.status = s.ExecuteArray(
          {std::vector<Value>(s.description().parameters.size(), Value::Null())}, &o.rows);
      const std::vector<std::string> names =
          o.status >= 0 ? ParameterNames(session, statement) : std::vector<std::string>();
      for (const ItemDescription& c : s.description().columns) {
        const size_t k = o.columns.size();
        const size_t argument = k < markers.size() ? markers[k] : 0;
        o.columns.push_back(!c.name.empty() || argument == 0 ? c.name
                            : argument <= names.size() && !names[argument - 1].empty()
                                ? names[argument - 1]
                                : "argument " + std::to_string(argument));
      }
    } else if (o.status >= 0) {
      o.query = !s.description().columns.empty();
      // A column the server names not (a set function's, an expression's)
      // is headed by its select item's text.
      const std::vector<std::string> items = SelectItems(statement);
      for (const ItemDescription& c : s.description().columns) {
        const size_t k = o.columns.size();
        o.columns.push_back(
            !c.name.empty() || items.size() != s.description().columns.size() ? c.name : items[k]);
      }
      std::vector<std::pair<int32_t, int32_t>> pairs;
      if (o.query) {
        o.status = s.FetchAll(kFetchWords, &o.rows);
      } else if (s.ran_at_prepare()) {
        o.status = s.run_status();
        pairs = s.run_pairs();
      } else {
        o.status = s.Execute({}, &pairs);
      }
      // A change answers a pair (status, rows) for each statement it ran.
      for (const auto& [status, rows] : pairs) {
        o.changed = counted;
        o.rows_changed += rows;
      }
      if (o.status >= 0 && o.query && lob_contents) o.status = ReadLobContents(&s, &o.rows);
      if (o.status == ERR_STATEMENT_NO_PROGRAM_RUN) o.status = 0;
      // A change that found no row answers 100: no failure.
      if (o.status == ERR_NO_DATA) o.status = 0;
    }
  }
  // The client's own statuses (-30000 and below) have no server conditions;
  // an SQLSTATE a routine raised comes packed in a status below -2^30, and
  // has.
  const bool own = o.status <= -30000 && o.status >= -(1 << 30);
  if (o.status < 0 && !own && session->connected()) {
    session->Diagnostics(&o.conditions);
    // The records' texts carry each condition's position as their second code.
    std::vector<RecordText> records;
    if (!o.conditions.empty() && RecordTexts(session, &records) == 0 &&
        records.size() == o.conditions.size()) {
      for (size_t k = 0; k < records.size(); ++k) {
        if (records[k].code != o.conditions[k].native_error) continue;
        o.conditions[k].position = PositionOf(records[k]);
        o.conditions[k].severity = records[k].severity;
      }
    }
  }
  o.statement = statement;
  return o;
}

std::string FormatTable(const SqlOutcome& outcome, bool utf8) {
  const size_t k = outcome.columns.size();
  // A text's characters: its bytes, or in UTF-8 those that begin one.
  auto characters = [utf8](const std::string& s) {
    if (!utf8) return s.size();
    return static_cast<size_t>(
        std::count_if(s.begin(), s.end(), [](char ch) { return (ch & 0xC0) != 0x80; }));
  };
  auto shown = [utf8](const std::string& s) { return utf8 ? Latin1ToUtf8(s) : s; };
  std::vector<size_t> width(k);
  std::vector<std::string> header(k);
  std::vector<std::vector<std::string>> cells;
  for (size_t c = 0; c < k; ++c) {
    header[c] = shown(outcome.columns[c]);
    width[c] = characters(header[c]);
  }
  for (const auto& row : outcome.rows) {
    std::vector<std::string> line;
    for (size_t c = 0; c < k && c < row.size(); ++c) {
      const Value& v = row[c];
      line.push_back(v.is_null()                      ? kNullCell
                     : utf8 && !v.wide_utf8().empty() ? v.wide_utf8()
                                                      : shown(v.ToString()));
      width[c] = std::max(width[c], characters(line.back()));
    }
    cells.push_back(std::move(line));
  }
  auto pad = [&](const std::string& s, size_t w, bool right) {
    const std::string fill(w - std::min(w, characters(s)), ' ');
    return right ? fill + s : s + fill;
  };
  std::string out;
  for (size_t c = 0; c < k; ++c) out += (c == 0 ? "" : " | ") + pad(header[c], width[c], false);
  out += "\n";
  for (size_t c = 0; c < k; ++c) out += (c == 0 ? "" : "-+-") + std::string(width[c], '-');
  out += "\n";
  for (size_t r = 0; r < cells.size(); ++r) {
    for (size_t c = 0; c < cells[r].size(); ++c)
      out += (c == 0 ? "" : " | ") + pad(cells[r][c], width[c], IsNumber(outcome.rows[r][c]));
    out += "\n";
  }
  const size_t n = outcome.rows.size();
  out += "(" + std::to_string(n) + (n == 1 ? " row)\n" : " rows)\n");
  return out;
}

namespace {

// "DETAIL: table S.T, column C, constraint S.K" for the objects a condition
// names, or "".
std::string ObjectLine(const Condition& c) {
  std::vector<std::string> parts;
  auto qualified = [](const std::string& schema, const std::string& name) {
    return schema.empty() ? name : schema + "." + name;
  };
  if (!c.table.empty()) parts.push_back("table " + qualified(c.schema, c.table));
  if (!c.column.empty()) parts.push_back("column " + c.column);
  if (!c.constraint.empty())
    parts.push_back("constraint " + qualified(c.constraint_schema, c.constraint));
  if (!c.routine.empty()) parts.push_back("routine " + qualified(c.routine_schema, c.routine));
  if (!c.cursor.empty()) parts.push_back("cursor " + c.cursor);
  if (parts.empty()) return "";
  std::string out = "DETAIL: ";
  for (size_t k = 0; k < parts.size(); ++k) out += (k == 0 ? "" : ", ") + parts[k];
  return out + "\n";
}

// A line longer than this many characters is shown as a window of them
// around the position, "..." where it is cut; the position stays this
// many characters from the window's right end, where the line goes on.
constexpr size_t kShownLine = 60;
constexpr size_t kRightOfPosition = 10;

// The statement's line holding the character at offset `position` (0 the
// first; the end of the statement for an error at its end) and a "^" under
// it, as "LINE n: ..." and its marker line; "" when the position lies
// outside the statement (-1: none). The statement's text is the one sent,
// a byte a character.
std::string PositionLines(const std::string& statement, int32_t position) {
  if (position < 0 || static_cast<size_t>(position) > statement.size()) return "";
  const size_t at = static_cast<size_t>(position);
  const size_t begin = at == 0 ? std::string::npos : statement.rfind('\n', at - 1);
  const size_t from = begin == std::string::npos ? 0 : begin + 1;
  const size_t end = statement.find('\n', at);
  const std::string line = statement.substr(from, end == std::string::npos ? end : end - from);
  // The window of a long line: from `first`, at most kShownLine characters.
  const size_t column = at - from;
  size_t first = 0;
  if (line.size() > kShownLine && column + kRightOfPosition > kShownLine)
    first = std::min(column + kRightOfPosition, line.size()) - kShownLine;
  const bool cut_left = first > 0, cut_right = first + kShownLine < line.size();
  const std::string head =
      "LINE " + std::to_string(1 + std::count(statement.begin(), statement.begin() + from, '\n')) +
      ": " + (cut_left ? "..." : "");
  std::string marker(head.size(), ' ');
  for (size_t k = from + first; k < at; ++k) marker += statement[k] == '\t' ? '\t' : ' ';
  return head + line.substr(first, kShownLine) + (cut_right ? "..." : "") + "\n" + marker + "^\n";
}

constexpr char kWarningHead[] = "Warning: ";

// A condition of a warning's severity (or a message's), or one whose
// code's text says it is a warning: the statement went on.
bool IsWarning(const Condition& c) {
  return c.severity == 1 || c.severity == 2 ||
         MessageTemplate(c.native_error).rfind(kWarningHead, 0) == 0;
}

}  // namespace

std::string FormatDone(const SqlOutcome& outcome) {
  if (!outcome.changed) return "OK\n";
  const int64_t n = outcome.rows_changed;
  return std::to_string(n) + (n == 1 ? " row changed\n" : " rows changed\n");
}

std::string FormatError(const SqlOutcome& outcome) {
  if (outcome.conditions.empty()) {
    const std::string text =
        MessageTemplate(outcome.status).empty() ? "" : ": " + MessageText(outcome.status, {});
    return "ERROR " + std::to_string(outcome.status) + text + "\n";
  }
  // One failure is one ERROR, as the first error condition (with its
  // objects and position) says it; the server's further conditions of it
  // (the errors that followed from the first) follow as DETAIL lines where
  // their text says something new, and its warnings as WARNING lines.
  // After a syntax error they are the parser's repairs of the text and
  // what its guesses led to, none of them the user's: left out.
  const auto primary = std::find_if(outcome.conditions.begin(), outcome.conditions.end(),
                                    [](const Condition& c) { return !IsWarning(c); });
  const bool syntax = primary != outcome.conditions.end() &&
                      primary->native_error <= ERR_SYNTAX_ERROR_EXPECTED &&
                      primary->native_error >= ERR_SYNTAX_STATES_POPPED;
  std::string out, details;
  std::vector<std::string> said;
  for (auto c = outcome.conditions.begin(); c != outcome.conditions.end(); ++c) {
    const std::string text = ConditionText(*c);
    if (c == primary || (primary == outcome.conditions.end() && c == outcome.conditions.begin())) {
      out += "ERROR " + std::to_string(c->native_error) + " (SQLSTATE " + c->sqlstate +
             "): " + text + "\n";
      out += ObjectLine(*c);
      if (!outcome.translated) out += PositionLines(outcome.statement, c->position);
    } else if (syntax) {
      continue;
    } else if (IsWarning(*c)) {
      const bool headed = text.rfind(kWarningHead, 0) == 0;
      details += "WARNING " + std::to_string(c->native_error) + ": " +
                 text.substr(headed ? std::strlen(kWarningHead) : 0) + "\n";
    } else if (std::find(said.begin(), said.end(), text) == said.end()) {
      details += "DETAIL: " + text + "\n";
    }
    said.push_back(text);
  }
  return out + details;
}

}  // namespace client
