// The tree printer: expression nodes, query nodes, table references and the
// data change statements as SQL text. Key-range literals (15000 bytes padded
// with zero bytes or 0xFF) print as their prefix and the padding's byte; for
// SQLite a key range prints as its LIKE, = ANY as IN and a UNION bare. The
// printer runs on a work list of its own, not on the machine stack, so that
// trees of any depth print.
#include "sql/front/parse/sql_tree_print.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "platform/sql_limits.h"
#include "sql/front/analysis/sem_walk.h"
#include "sql/front/compile_context.h"
#include "sql/front/parse/sql_action_words.h"
#include "sql/front/parse/stmt_tree.h"

namespace {

// Set while a statement is printed for SQLite (SqlPrintStatementForSqlite).
thread_local bool sqlite_dialect = false;

// A zero reference gives an empty text; any other reads the zero-terminated text qqwsadr gives for
// it, so the text ends at its first zero byte.
std::string Text(SqlCompileCtx* ctx, int32_t reference) {
  return reference == 0 ? std::string() : std::string(qqwsadr(ctx, reference));
}

// Word 0 of the record holds the byte count and the bytes start 4 bytes past the record's address;
// a negative count reads as 0. Unlike Text, zero bytes inside the count are kept, which the
// zero-padded key-range literals need.
std::string SqlTreePrintCounted(SqlCompileCtx* ctx, int32_t record) {
  if (record == 0) return std::string();
  int32_t n = WsWord(ctx, record, 0);
  return std::string(qqwsadr(ctx, record) + 4, static_cast<size_t>(n < 0 ? 0 : n));
}

// A part's name is word 2 and its qualifier word 3; a qualifier "s" with name "t" gives "s.t", an
// empty qualifier gives just "t".
std::string Part(SqlCompileCtx* ctx, int32_t part) {
  if (part == 0) return std::string();
  std::string name = Text(ctx, WsWord(ctx, part, 2));
  std::string qualifier = Text(ctx, WsWord(ctx, part, 3));
  return qualifier.empty() ? name : qualifier + "." + name;
}

// Word 3's part is written before word 2's, so first "t" and second "s" print as "s.t"; an empty
// second part leaves the first alone.
std::string Qualified(SqlCompileCtx* ctx, int32_t node) {
  if (node == 0) return std::string();
  std::string first = Part(ctx, WsWord(ctx, node, 2));
  std::string second = Part(ctx, WsWord(ctx, node, 3));
  return second.empty() ? first : second + "." + first;
}

// Texts of exactly kSqlMaxCharacterBytes are taken as key-range keys: the trailing run of bytes
// equal to the last byte is stripped and shown as <XX*n>. For "ab" followed by padding 0xFF bytes,
// this gives 'ab'<FF*n>, with n the padding length. Any other text is quoted with each ' doubled,
// so it's prints as 'it''s'.
std::string Quoted(const std::string& text) {
  // A key of a LIKE range: its prefix and the padding byte.
  if (text.size() == kSqlMaxCharacterBytes) {
    // The last byte always equals the pad, so at least one byte is stripped and the recursive call
    // below sees a shorter text and quotes it plainly; a text that is all padding leaves '' as the
    // prefix.
    size_t end = text.size();
    char pad = text.back();
    while (end > 0 && text[end - 1] == pad) --end;
    // Holds "<", two hex digits, "*", the decimal count and ">", which fits easily in 32 bytes.
    char tail[32];
    std::snprintf(tail, sizeof tail, "<%02X*%zu>", static_cast<unsigned char>(pad),
                  text.size() - end);
    return Quoted(text.substr(0, end)) + tail;
  }
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// The literal's bytes come from the counted record in EXN_OPERAND1 and the type word picks the
// spelling. Types 1 to 3 print bare, without quotes. 10 to 12 get a DATE, TIME or TIMESTAMP
// keyword, 29 an X prefix, and any other type prints as a quoted text.
std::string Literal(SqlCompileCtx* ctx, int32_t node) {
  std::string text = SqlTreePrintCounted(ctx, WsWord(ctx, node, EXN_OPERAND1));
  switch (WsWord(ctx, node, EXN_LITERAL_TYPE)) {
    case 1:
    case 2:
    case 3:
      return text;
    case 10:
      return "DATE " + Quoted(text);
    case 11:
      return "TIME " + Quoted(text);
    case 12:
      return "TIMESTAMP " + Quoted(text);
    case 29:
      return "X" + Quoted(text);
    case 34: {
      // National texts hold three bytes a character (big-endian).
      std::string narrow;
      // i + 2 < size keeps every read within a whole three-byte group, so a trailing group of one
      // or two bytes is dropped. Bytes 00 00 x give x, and any group with a nonzero high byte
      // prints as ?.
      for (size_t i = 0; i + 2 < text.size(); i += 3) {
        bool wide = text[i] != 0 || text[i + 1] != 0;
        narrow += wide ? '?' : text[i + 2];
      }
      return "N" + Quoted(narrow);
    }
    default:
      return Quoted(text);
  }
}

// What the work list holds: a text to append, or a record to print.
enum class Job : uint8_t {
  // kText items are appended as they stand; every other job names a record that Expand turns into
  // a sequence of further items.
  kText,
  kExpression,
  kStatement,
  kQuery,
  kSelectItem,
  kTableRef,
  kSortItem,
  kAssignment,
};

// node is used only by record jobs and text only by kText.
struct Item {
  Job job;
  int32_t node = 0;
  std::string text;
};

// Short builders for the sequences below: T for a text, E for an expression node, Of for any other
// job.
Item T(std::string text) {
  return Item{Job::kText, 0, std::move(text)};
}
Item E(int32_t node) {
  return Item{Job::kExpression, node, {}};
}
Item Of(Job job, int32_t node) {
  return Item{job, node, {}};
}

// Each public entry point builds one printer for one Run; the context pointer is only borrowed and
// never freed here.
class TreePrinter {
 public:
  explicit TreePrinter(SqlCompileCtx* ctx) : ctx_(ctx) {}

  // Each record item expands into a sequence, which is pushed in reverse so its first element is
  // popped next; output therefore comes out left to right. For a + b the sequence is "(", E(a), "
  // + ", E(b), ")": "(" is appended, then E(a) is expanded completely before " + " is reached.
  // Deep trees grow this vector, not the call stack.
  std::string Run(Job job, int32_t node) {
    stack_.push_back(Of(job, node));
    while (!stack_.empty()) {
      Item item = std::move(stack_.back());
      stack_.pop_back();
      if (item.job == Job::kText) {
        out_ += item.text;
        continue;
      }
      std::vector<Item> seq;
      Expand(item, &seq);
      for (auto it = seq.rbegin(); it != seq.rend(); ++it) stack_.push_back(std::move(*it));
    }
    return std::move(out_);
  }

 private:
  // The word-th 32-bit word of a record, read through WsWord.
  int32_t W(int32_t node, int32_t word) { return WsWord(ctx_, node, word); }

  // The elements of a list, each as `job`, separated.
  void List(std::vector<Item>* seq, int32_t list, Job job, const char* separator = ", ") {
    // The list is walked through CELL_NEXT until 0. The separator goes before every element except
    // the first, and an empty list (0) adds nothing.
    for (int32_t c = list; c != 0; c = W(c, CELL_NEXT)) {
      if (c != list) seq->push_back(T(separator));
      seq->push_back(Of(job, W(c, CELL_VALUE)));
    }
  }
  // Parts are plain names, so the whole list becomes one text item and needs no expansion.
  void PartList(std::vector<Item>* seq, int32_t list) {
    std::string text;
    for (int32_t c = list; c != 0; c = W(c, CELL_NEXT)) {
      if (c != list) text += ", ";
      text += Part(ctx_, W(c, CELL_VALUE));
    }
    seq->push_back(T(text));
  }

  // kText never arrives here because Run appends it directly; unknown jobs add nothing.
  void Expand(const Item& item, std::vector<Item>* seq) {
    switch (item.job) {
      case Job::kExpression:
        return Expression(item.node, seq);
      case Job::kStatement:
        return Statement(item.node, seq);
      case Job::kQuery:
        return Query(item.node, seq);
      case Job::kSelectItem:
        return SelectItem(item.node, seq);
      case Job::kTableRef:
        return TableRef(item.node, seq);
      case Job::kSortItem:
        return SortItem(item.node, seq);
      case Job::kAssignment:
        return Assignment(item.node, seq);
      default:
        return;
    }
  }

  // SQLite's spelling of a quantified comparison it has: = ANY as IN, <> ALL
  // as NOT IN (both give NULL alike when the subquery yields a NULL and no
  // match); false for the others.
  bool SqliteQuantified(int32_t kind, int32_t a, int32_t b, std::vector<Item>* seq) {
    // When neither spelling applies, seq is left untouched and false is returned, so Binary goes
    // on to its own spellings. For a = ANY over the node in word 22 of b, this prints "(a IN "
    // followed by that node and ")".
    if (b == 0) return false;
    int32_t quantifier = W(b, EXN_KIND);
    const char* op = kind == kExprEq && quantifier == kExprAny   ? " IN "
                     : kind == kExprNe && quantifier == kExprAll ? " NOT IN "
                                                                 : nullptr;
    if (op == nullptr) return false;
    *seq = {T("("), E(a), T(op), E(W(b, 22)), T(")")};
    return true;
  }

  // kOps is indexed by the kind itself, so each binary kind's value must be its position in this
  // table; positions 6 and 7 print no operator.
  void Binary(int32_t kind, int32_t a, int32_t b, std::vector<Item>* seq) {
    static const char* const kOps[] = {"",    " + ", " - ",   " * ",  " / ", " || ",
                                       "",    "",    " AND ", " OR ", " = ", " <> ",
                                       " < ", " > ", " <= ",  " >= "};
    if (sqlite_dialect && SqliteQuantified(kind, a, b, seq)) return;
    // A comparison with a NULL node whose EXN_NULL_WRITTEN is 0 prints as IS NULL or IS NOT NULL;
    // a NULL marked as written keeps the = or <>.
    if ((kind == kExprEq || kind == kExprNe) && b != 0 && W(b, EXN_KIND) == kExprNull &&
        W(b, EXN_NULL_WRITTEN) == 0) {
      *seq = {T("("), E(a), T(kind == kExprEq ? " IS NULL)" : " IS NOT NULL)")};
      return;
    }
    *seq = {T("("), E(a), T(kOps[kind]), E(b), T(")")};
  }

  // Arms come from the cell list in EXN_OPERAND1. An arm with no condition prints as ELSE, and
  // each arm's result is its EXN_OPERAND2.
  void Case(int32_t node, std::vector<Item>* seq) {
    seq->push_back(T("CASE"));
    for (int32_t c = W(node, EXN_OPERAND1); c != 0; c = W(c, CELL_NEXT)) {
      int32_t arm = W(c, CELL_VALUE);
      int32_t condition = W(arm, EXN_OPERAND1);
      if (condition != 0) {
        seq->insert(seq->end(), {T(" WHEN "), E(condition), T(" THEN ")});
      } else {
        seq->push_back(T(" ELSE "));
      }
      seq->push_back(E(W(arm, EXN_OPERAND2)));
    }
    seq->push_back(T(" END"));
  }

  // kSets is indexed from kExprCount, so the five set-function kinds must be consecutive in the
  // table's order.
  void Function(int32_t node, int32_t kind, std::vector<Item>* seq) {
    static const char* const kSets[] = {"COUNT", "AVG", "SUM", "MAX", "MIN"};
    switch (kind) {
      case kExprCount:
      case kExprAvg:
      case kExprSum:
      case kExprMax:
      case kExprMin: {
        // Any set function without an argument prints as COUNT(*), whatever its kind.
        if (W(node, EXN_OPERAND2) == 0) {
          seq->push_back(T("COUNT(*)"));
          return;
        }
        // A quantifier of 1 prints DISTINCT and 0 prints ALL; any other value prints neither.
        int32_t q = W(node, EXN_OPERAND1);
        *seq = {T(std::string(kSets[kind - kExprCount]) + "(" +
                  (q == 1   ? "DISTINCT "
                   : q == 0 ? "ALL "
                            : "")),
                E(W(node, EXN_OPERAND2)), T(")")};
        return;
      }
      // Words 22 and 23 are the source and start; FOR is added only when word 24 is nonzero.
      case kExprSubstring:
        *seq = {T("SUBSTRING("), E(W(node, 22)), T(" FROM "), E(W(node, 23))};
        if (W(node, 24) != 0) seq->insert(seq->end(), {T(" FOR "), E(W(node, 24))});
        seq->push_back(T(")"));
        return;
      // Side 46 prints LEADING, 47 prints TRAILING, and any other value prints BOTH; the trim
      // character in word 23 is optional.
      case kExprTrim: {
        int32_t side = W(node, 22);
        seq->push_back(T(std::string("TRIM(") + (side == 46   ? "LEADING "
                                                 : side == 47 ? "TRAILING "
                                                              : "BOTH ")));
        if (W(node, 23) != 0) seq->insert(seq->end(), {E(W(node, 23)), T(" ")});
        seq->insert(seq->end(), {T("FROM "), E(W(node, 24)), T(")")});
        return;
      }
      case kExprRepeat:
        *seq = {T("REPEAT("), E(W(node, 22)), T(", "), E(W(node, 23)), T(")")};
        return;
      case kExprPosition:
        *seq = {T("POSITION("), E(W(node, 22)), T(" IN "), E(W(node, 23)), T(")")};
        return;
      case kExprExtract: {
        // Word 22 is the field's type node, its code 13 (YEAR) to 18 (SECOND).
        static const char* const kFields[] = {"YEAR", "MONTH", "DAY", "HOUR", "MINUTE", "SECOND"};
        int32_t type = W(node, 22);
        // The field index is the type code minus 13, so code 15 gives index 2, DAY. A missing type
        // or a code outside 13 to 18 prints ?.
        int32_t field = type != 0 ? W(type, 0) - 13 : -1;
        *seq = {T(std::string("EXTRACT(") + (field >= 0 && field <= 5 ? kFields[field] : "?") +
                  " FROM "),
                E(W(node, 23)), T(")")};
        return;
      }
      // The routine's qualified name from word 22 is followed by its argument list from word 23.
      case kExprRoutineCall:
        seq->push_back(T(Qualified(ctx_, W(node, 22)) + "("));
        List(seq, W(node, 23), Job::kExpression);
        seq->push_back(T(")"));
        return;
      // Any other kind prints under its number, e.g. kind 40 with two operands gives F40(x, y);
      // the second operand is optional.
      default: {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "F%d(", kind);
        *seq = {T(buffer), E(W(node, 22))};
        if (W(node, 23) != 0) seq->insert(seq->end(), {T(", "), E(W(node, 23))});
        seq->push_back(T(")"));
        return;
      }
    }
  }

  // A zero node prints nothing. This lets callers push E() on optional operands without checking
  // them first.
  void Expression(int32_t node, std::vector<Item>* seq) {
    if (node == 0) return;
    int32_t kind = W(node, EXN_KIND);
    auto e = [&](int32_t word) { return E(W(node, word)); };
    if (sqlite_dialect) {
      // A LIKE's key range stands for the LIKE beside it (word 24), which
      // SQLite takes as it is; a conversion node is its operand there.
      if ((kind == kExprAnd || kind == kExprOr) && W(node, 24) != 0) {
        seq->push_back(e(24));
        return;
      }
      if (kind == kExprConversion) {
        seq->push_back(e(EXN_OPERAND1));
        return;
      }
    }
    switch (kind) {
      case kExprAdd:
      case kExprSubtract:
      case kExprMultiply:
      case kExprDivide:
      case kExprConcat:
      case kExprAnd:
      case kExprOr:
      case kExprEq:
      case kExprNe:
      case kExprLt:
      case kExprGt:
      case kExprLe:
      case kExprGe:
        return Binary(kind, W(node, EXN_OPERAND1), W(node, EXN_OPERAND2), seq);
      // Signs are parenthesised so they cannot merge with a preceding operator.
      case kExprPlusSign:
        *seq = {T("(+"), e(EXN_OPERAND1), T(")")};
        return;
      case kExprMinusSign:
        *seq = {T("(-"), e(EXN_OPERAND1), T(")")};
        return;
      // Word 22 is the subject and word 25 the pattern; a nonzero word 23 adds NOT, a nonzero word
      // 24 spells LIKE4, and a nonzero word 26 is the escape.
      case kExprLike:
        *seq = {T("("), e(22),
                T(std::string(W(node, 23) != 0 ? " NOT " : " ") +
                  (W(node, 24) != 0 ? "LIKE4 " : "LIKE ")),
                e(25)};
        if (W(node, 26) != 0) seq->insert(seq->end(), {T(" ESCAPE "), e(26)});
        seq->push_back(T(")"));
        return;
      case kExprExists:  // word 23: NOT EXISTS
        *seq = {T(W(node, 23) != 0 ? "NOT EXISTS " : "EXISTS "), e(22)};
        return;
      case kExprAll:
        *seq = {T("ALL "), e(22)};
        return;
      case kExprAny:
        *seq = {T("ANY "), e(22)};
        return;
      // The query inside goes back on the work list as a query job, wrapped in parentheses.
      case kExprSubquery:
        *seq = {T("("), Of(Job::kQuery, W(node, 22)), T(")")};
        return;
      case kExprColumnRef:
        seq->push_back(T(Qualified(ctx_, W(node, 22))));
        return;
      case kExprLiteral:
        seq->push_back(T(Literal(ctx_, node)));
        return;
      // A bare ? stays as it is; a named parameter such as p prints as :p.
      case kExprHostParameter: {
        std::string name = Text(ctx_, W(node, 22));
        seq->push_back(T(name == "?" ? name : ":" + name));
        return;
      }
      // Indexes 0 to 4 pick a keyword; any other value falls back to USER.
      case kExprUserValue: {
        static const char* const kUsers[] = {"USER", "CURRENT_USER", "SESSION_USER", "SYSTEM_USER",
                                             "CURRENT_PROGRAM"};
        int32_t w = W(node, 22);
        seq->push_back(T(w >= 0 && w <= 4 ? kUsers[w] : "USER"));
        return;
      }
      case kExprNull:
        seq->push_back(T("NULL"));
        return;
      // A wrapper prints only the operand in its word 22.
      case kExprWrapper:
        seq->push_back(e(22));
        return;
      // The target type always prints as the letter T; only the operand comes from the tree.
      case kExprCast:
        *seq = {T("CAST("), e(22), T(" AS T)")};
        return;
      case kExprCase:
        return Case(node, seq);
      case kExprCurrentDate:
        seq->push_back(T("CURRENT_DATE"));
        return;
      case kExprCurrentTime:
        seq->push_back(T("CURRENT_TIME"));
        return;
      case kExprCurrentTimestamp:
        seq->push_back(T("CURRENT_TIMESTAMP"));
        return;
      // Word 22 equal to 2 selects CURRENT_VALUE and any other value NEXT_VALUE; word 23 names the
      // sequence.
      case kExprSequence:
        seq->push_back(T(std::string(W(node, 22) == 2 ? "CURRENT_VALUE OF " : "NEXT_VALUE OF ") +
                         Qualified(ctx_, W(node, 23))));
        return;
      // Words 23 and 24 form the first pair and words 25 and 26 the second; a nonzero word 22 adds
      // NOT.
      case kExprOverlaps:
        *seq = {T("(("),
                e(23),
                T(", "),
                e(24),
                T(std::string(")") + (W(node, 22) != 0 ? " NOT" : "") + " OVERLAPS ("),
                e(25),
                T(", "),
                e(26),
                T("))")};
        return;
      case kExprDefault:
        seq->push_back(T("DEFAULT"));
        return;
      case kExprAssign:
        *seq = {T("("), e(22), T(" := "), e(23), T(")")};
        return;
      default:
        return Function(node, kind, seq);
    }
  }

  // Word 0 picks the item's shape: 0 is *, 1 is table.*, and anything else is an expression
  // reached through the wrapper's EXN_OPERAND1. The alias in the counted record at word 4 prints
  // only when word 5 is nonzero.
  void SelectItem(int32_t item, std::vector<Item>* seq) {
    switch (W(item, 0)) {
      case 0:
        seq->push_back(T("*"));
        return;
      case 1: {  // the name node holds the schema (or 0) and the table
        int32_t name = W(item, 3);
        std::string schema = Text(ctx_, W(name, 2));
        seq->push_back(T((schema.empty() ? "" : schema + ".") + Text(ctx_, W(name, 3)) + ".*"));
        return;
      }
      default: {
        int32_t wrapper = W(item, 3);
        seq->push_back(E(W(wrapper, EXN_OPERAND1)));
        if (W(item, 5) != 0) seq->push_back(T(" AS " + SqlTreePrintCounted(ctx_, W(item, 4))));
        return;
      }
    }
  }

  // Word 0 equal to 0 is a named table, with its name at word 11 and an optional correlation name
  // at word 12. Otherwise word 11 is the join type, clamped to 0 to 2. For type 2 the sides are
  // swapped: word 12 = A and word 13 = B print as (B RIGHT JOIN A).
  void TableRef(int32_t ref, std::vector<Item>* seq) {
    if (ref == 0) return;
    if (W(ref, 0) == 0) {
      std::string out = Qualified(ctx_, W(ref, 11));
      if (W(ref, 12) != 0) out += " " + Part(ctx_, W(ref, 12));
      seq->push_back(T(out));
      return;
    }
    static const char* const kJoins[] = {" JOIN ", " LEFT JOIN ", " RIGHT JOIN "};
    int32_t type = W(ref, 11) >= 0 && W(ref, 11) <= 2 ? W(ref, 11) : 0;
    int32_t left = type == 2 ? W(ref, 13) : W(ref, 12);
    int32_t right = type == 2 ? W(ref, 12) : W(ref, 13);
    *seq = {T("("), Of(Job::kTableRef, left), T(kJoins[type]), Of(Job::kTableRef, right)};
    if (W(ref, 14) != 0) seq->insert(seq->end(), {T(" ON "), E(W(ref, 14))});
    // Word 15 holds the USING column list, printed as plain parts.
    if (W(ref, 15) != 0) {
      seq->push_back(T(" USING ("));
      PartList(seq, W(ref, 15));
      seq->push_back(T(")"));
    }
    seq->push_back(T(")"));
  }

  void Query(int32_t node, std::vector<Item>* seq) {
    // Kind 27 is a UNION; word 4 nonzero adds ALL, and words 6 and 7 are the operands. Outside
    // SQLite both sides are parenthesised.
    if (W(node, STN_KIND) == 27) {
      const char* op = W(node, 4) != 0 ? " UNION ALL " : " UNION ";
      if (!sqlite_dialect) {
        *seq = {T("("), Of(Job::kQuery, W(node, 6)), T(op), Of(Job::kQuery, W(node, 7)), T(")")};
        return;
      }
      // SQLite takes no parenthesised operand and joins a compound from the
      // left: a set operation on the right reads from a subquery of its own.
      *seq = {Of(Job::kQuery, W(node, 6)), T(op)};
      // A UNION (B UNION C) prints as A UNION SELECT * FROM (B UNION C). A union on the left needs
      // no wrapper, since SQLite joins from the left: (A UNION B) UNION C prints as A UNION B
      // UNION C.
      if (W(W(node, 7), STN_KIND) == 27) {
        seq->insert(seq->end(), {T("SELECT * FROM ("), Of(Job::kQuery, W(node, 7)), T(")")});
      } else {
        seq->push_back(Of(Job::kQuery, W(node, 7)));
      }
      return;
    }
    std::string head = "SELECT ";
    // A quantifier of 1 prints DISTINCT and 0 prints ALL; any other value prints neither.
    if (W(node, 3) == 1) head += "DISTINCT ";
    if (W(node, 3) == 0) head += "ALL ";
    seq->push_back(T(head));
    // The select list is word 4 and the FROM list word 6; WHERE (word 8), GROUP BY (word 11) and
    // HAVING (word 12) appear only when nonzero.
    List(seq, W(node, 4), Job::kSelectItem);
    seq->push_back(T(" FROM "));
    List(seq, W(node, 6), Job::kTableRef);
    if (W(node, 8) != 0) seq->insert(seq->end(), {T(" WHERE "), E(W(node, 8))});
    if (W(node, 11) != 0) {
      seq->push_back(T(" GROUP BY "));
      List(seq, W(node, 11), Job::kExpression);
    }
    if (W(node, 12) != 0) seq->insert(seq->end(), {T(" HAVING "), E(W(node, 12))});
  }

  // Word 0 is the key, word 3 an optional collation, and word 1 the direction: 0 prints ASC, 1
  // prints DESC, and any other value prints neither.
  void SortItem(int32_t item, std::vector<Item>* seq) {
    seq->push_back(E(W(item, 0)));
    std::string tail;
    if (W(item, 3) != 0) tail += " COLLATE " + Qualified(ctx_, W(item, 3));
    if (W(item, 1) == 0) tail += " ASC";
    if (W(item, 1) == 1) tail += " DESC";
    seq->push_back(T(tail));
  }

  // The target's EXN_OPERAND1 is a column node whose own EXN_OPERAND1 is the name node; only that
  // name's part at word 2 is printed.
  void Assignment(int32_t node, std::vector<Item>* seq) {
    int32_t column = W(node, EXN_OPERAND1);
    int32_t name = W(column, EXN_OPERAND1);
    *seq = {T(Part(ctx_, W(name, 2)) + " = "), E(W(node, EXN_OPERAND2))};
  }

  void Statement(int32_t node, std::vector<Item>* seq) {
    // Zero and negative nodes print nothing.
    if (node <= 0) return;
    const int32_t kind = W(node, STN_KIND);
    switch (kind) {
      case 0:
        // Kind 0 is the root, which prints the statement in STN_ROOT_TOP.
        seq->push_back(Of(Job::kStatement, W(node, STN_ROOT_TOP)));
        return;
      // Kind 21 is a query with its ORDER BY list at word 4, a read-only flag at word 7 and the
      // FOR UPDATE column list at word 5.
      case 21:
        seq->push_back(Of(Job::kQuery, W(node, 3)));
        if (W(node, 4) != 0) {
          seq->push_back(T(" ORDER BY "));
          List(seq, W(node, 4), Job::kSortItem);
        }
        // A FOR UPDATE without columns leaves nothing in the tree: the
        // query reads as one without the clause, which takes positioned
        // changes alike.
        if (W(node, 7) != 0) seq->push_back(T(" FOR READ ONLY"));
        if (W(node, 5) != 0) {
          seq->push_back(T(" FOR UPDATE OF "));
          List(seq, W(node, 5), Job::kExpression);
        }
        return;
      // Query handles both kinds: 27 as a UNION, 28 through its SELECT branch.
      case 27:
      case 28:
        seq->push_back(Of(Job::kQuery, node));
        return;
      // Kind 22 takes an optional WHERE from word 5; kind 23 ends with WHERE CURRENT OF the cursor
      // part in word 6.
      case 22:
      case 23:
        *seq = {T("DELETE FROM "), Of(Job::kTableRef, W(node, 4))};
        if (kind == 22 && W(node, 5) != 0) seq->insert(seq->end(), {T(" WHERE "), E(W(node, 5))});
        if (kind == 23) seq->push_back(T(" WHERE CURRENT OF " + Part(ctx_, W(node, 6))));
        return;
      // Both kinds print the target table and the SET list; kind 24 takes an optional WHERE from
      // word 6, kind 25 ends with WHERE CURRENT OF the cursor part in word 7.
      case 24:
      case 25:
        *seq = {T("UPDATE "), Of(Job::kTableRef, W(node, 4)), T(" SET ")};
        List(seq, W(node, 5), Job::kAssignment);
        if (kind == 24 && W(node, 6) != 0) seq->insert(seq->end(), {T(" WHERE "), E(W(node, 6))});
        if (kind == 25) seq->push_back(T(" WHERE CURRENT OF " + Part(ctx_, W(node, 7))));
        return;
      case 26: {
        *seq = {T("INSERT INTO "), Of(Job::kTableRef, W(node, 3))};
        if (W(node, 4) != 0) {
          seq->push_back(T(" ("));
          PartList(seq, W(node, 4));
          seq->push_back(T(")"));
        }
        const int32_t values = W(node, 5);
        // A zero value list prints as DEFAULT VALUES.
        if (values == 0) {
          seq->push_back(T(" DEFAULT VALUES"));
          return;
        }
        int32_t first = W(values, CELL_VALUE);
        // A single subquery value is the source query, so it prints bare after the column list
        // rather than inside VALUES.
        if (W(values, CELL_NEXT) == 0 && W(first, EXN_KIND) == kExprSubquery) {
          seq->insert(seq->end(), {T(" "), Of(Job::kQuery, W(first, 22))});
          return;
        }
        seq->push_back(T(" VALUES ("));
        List(seq, values, Job::kExpression);
        seq->push_back(T(")"));
        return;
      }
      case 33:  // the two-operand statement: a target and its value
        *seq = {T("SET "), E(W(node, 3)), T(" = "), E(W(node, 4))};
        return;
      // Word 5 nonzero adds UNIQUE; words 3 and 4 are the index and table names, and word 6 is the
      // key list, printed as sort items.
      case 2:
        *seq = {T(std::string("CREATE ") + (W(node, 5) != 0 ? "UNIQUE " : "") + "INDEX " +
                  Qualified(ctx_, W(node, 3)) + " ON " + Qualified(ctx_, W(node, 4)) + " (")};
        List(seq, W(node, 6), Job::kSortItem);
        seq->push_back(T(")"));
        return;
      // Unknown kinds print a visible placeholder such as <statement 40> rather than nothing.
      default:
        seq->push_back(T("<statement " + std::to_string(kind) + ">"));
        return;
    }
  }

  SqlCompileCtx* ctx_;
  // Pending items, with the next one to handle at the back.
  std::vector<Item> stack_;
  std::string out_;
};

}  // namespace

// A zero node gives an empty text without building a printer.
std::string SqlPrintExpression(SqlCompileCtx* ctx, int32_t node) {
  if (node == 0) return std::string();
  return TreePrinter(ctx).Run(Job::kExpression, node);
}

// The guard sets this thread's flag for the call and clears it on return, even when an exception
// leaves; other threads keep printing plain SQL.
std::string SqlPrintStatementForSqlite(SqlCompileCtx* ctx, int32_t node) {
  struct Dialect {
    Dialect() { sqlite_dialect = true; }
    ~Dialect() { sqlite_dialect = false; }
  } dialect;
  return SqlPrintStatement(ctx, node);
}

// The statement prints in whichever dialect this thread's flag selects at the time of the call.
std::string SqlPrintStatement(SqlCompileCtx* ctx, int32_t node) {
  if (node <= 0) return std::string();
  return TreePrinter(ctx).Run(Job::kStatement, node);
}
