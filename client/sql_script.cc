// SQL text run statement by statement (sql_script.h).
#include "client/sql_script.h"

#include <algorithm>
#include <cctype>

#include "client/statement.h"
#include "client/status.h"

namespace client {

namespace {

// Fetch blocks of this many words: a few hundred rows of a narrow table.
constexpr int32_t kFetchWords = 4096;
// The execute of a statement without a program: a definition, which did
// its work when it was prepared.
constexpr int32_t kNoProgram = -14201;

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

}  // namespace

std::vector<std::string> SplitStatements(const std::string& text) {
  std::vector<std::string> out;
  std::string current;
  bool meaningful = false;  // the statement holds more than blanks and comments
  BlockWords blocks;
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
      current += c;
      ++i;
    }
  }
  finish();
  return out;
}

SqlOutcome RunSql(Session* session, const std::string& statement) {
  SqlOutcome o;
  const std::string word = Upper(Trim(statement));
  if (word == "COMMIT" || word == "COMMIT WORK" || word == "ROLLBACK" || word == "ROLLBACK WORK") {
    o.status = word[0] == 'C' ? session->Commit() : session->Rollback();
  } else {
    Statement s(session);
    o.status = s.Prepare(statement);
    const int32_t kind = s.description().kind;
    if (o.status >= 0 && IsRoutineDefinition(kind)) {
      // A routine definition prepared to run is only checked: prepared
      // again to be defined, it is stored (or refused) at that prepare,
      // which is all its running is.
      Statement define(session);
      PrepareOptions options;
      options.kind = 3;
      o.status = define.Prepare(statement, options);
      if (o.status > 0) o.status = 0;
    } else if (o.status >= 0) {
      o.query = !s.description().columns.empty();
      for (const ItemDescription& c : s.description().columns) o.columns.push_back(c.name);
      o.status = o.query ? s.FetchAll(kFetchWords, &o.rows) : s.Execute();
      if (o.status == kNoProgram) o.status = 0;
      // A change that found no row answers 100: no failure.
      if (o.status == 100) o.status = 0;
    }
  }
  // The client's own statuses (-30000 and below) have no server conditions;
  // an SQLSTATE a routine raised comes packed in a status below -2^30, and
  // has.
  const bool own = o.status <= -30000 && o.status >= -(1 << 30);
  if (o.status < 0 && !own && session->connected()) session->Diagnostics(&o.conditions);
  return o;
}

std::string FormatTable(const SqlOutcome& outcome) {
  const size_t k = outcome.columns.size();
  std::vector<size_t> width(k);
  std::vector<std::vector<std::string>> cells;
  for (size_t c = 0; c < k; ++c) width[c] = outcome.columns[c].size();
  for (const auto& row : outcome.rows) {
    std::vector<std::string> line;
    for (size_t c = 0; c < k && c < row.size(); ++c) {
      line.push_back(row[c].ToString());
      width[c] = std::max(width[c], line.back().size());
    }
    cells.push_back(std::move(line));
  }
  auto pad = [](const std::string& s, size_t w, bool right) {
    const std::string fill(w - std::min(w, s.size()), ' ');
    return right ? fill + s : s + fill;
  };
  std::string out;
  for (size_t c = 0; c < k; ++c)
    out += (c == 0 ? "" : " | ") + pad(outcome.columns[c], width[c], false);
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

std::string FormatError(const SqlOutcome& outcome) {
  if (outcome.conditions.empty()) return "ERROR " + std::to_string(outcome.status) + "\n";
  std::string out;
  for (const Condition& c : outcome.conditions) {
    out += "ERROR " + std::to_string(c.native_error) + " (SQLSTATE " + c.sqlstate +
           "): " + c.message + "\n";
  }
  return out;
}

}  // namespace client
