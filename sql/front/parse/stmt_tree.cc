// Statement tree constructors: statement nodes placed by a table of kinds,
// expression nodes, small records and join nodes, all allocated with qqwsal in
// the current block; list cells and their utilities, whose walks are bounded
// by the workspace so that a damaged (cyclic) list cannot hold them forever.
#include "sql/front/parse/stmt_tree.h"

#include <cstring>

#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "sql/front/compile_context.h"
#include "sql/front/compile_diag.h"

namespace {

// Placement of the statement kinds that do not simply fill words 3 on.
struct Placement {
  int32_t kind;
  int8_t words[8];     // target word per argument, in argument order
  int8_t cleared[16];  // words cleared (0 ends)
};

constexpr Placement kPlacements[] = {
    {3, {3, 4, 5, 6, 9}, {7, 8, 10}},
    {7, {3, 4, 7, 5, 6, 8}, {}},
    {21, {3, 4, 5, 7}, {6}},
    {22, {4, 5}, {3, 6}},
    {23, {4, 6}, {3, 5}},
    {24, {4, 5, 6}, {3, 7, 8, 9}},
    {25, {4, 5, 7}, {3, 6, 8, 9}},
    {26, {3, 4, 5}, {6, 7, 8}},
    {27, {3, 4, 6, 7}, {5}},
    {28, {3, 4, 6, 8, 11, 12, 13, 5}, {7, 16, 17, 18, 19, 20, 21, 22, 24, 25, 26}},
};

// Argument counts of the regular kinds (words 3 on), -1 for none.
int32_t RegularCount(int32_t kind) {
  switch (kind) {
    case 1:
    case 10:
      return 8;
    case 2:
    case 5:
    case 6:
    case 12:
    case 13:
    case 16:
    case 17:
    case 18:
    case 34:
    case 37:
    case 39:
      return 4;
    case 4:
    case 9:
    case 11:
    case 33:
    case 47:
      return 2;
    case 8:
    case 14:
    case 15:
    case 35:
    case 36:
      return 3;
    case 19:
    case 20:
    case 38:
      return 5;
    case 32:
      return 1;
    case 43:
      return 7;
    case 29:
    case 30:
    case 31:
      return 0;
    default:
      return -1;
  }
}

const Placement* PlacementOf(int32_t kind) {
  for (const Placement& p : kPlacements) {
    if (p.kind == kind) return &p;
  }
  return nullptr;
}

int32_t* Words(SqlCompileCtx* ctx, int32_t reference) {
  return reinterpret_cast<int32_t*>(qqwsadr(ctx, reference));
}

// Allocates `words * 4` bytes and zeroes them, so every word a constructor leaves alone reads as
// 0, which is a null reference or an absent value.
int32_t NewCleared(SqlCompileCtx* ctx, int32_t words) {
  int32_t r = qqwsal(ctx, words * 4);
  std::memset(qqwsadr(ctx, r), 0, static_cast<size_t>(words) * 4);
  return r;
}

// A position is two words, the line and then the position within it; a null position leaves both
// words at 0.
void SetPosition(int32_t* node, int32_t line_word, const int32_t* position) {
  if (position == nullptr) return;
  node[line_word] = position[0];
  node[line_word + 1] = position[1];
}

int32_t NewStmt(SqlCompileCtx* ctx, int32_t kind, const int32_t* position) {
  int32_t r = NewCleared(ctx, kStmtNodeWords);
  int32_t* n = Words(ctx, r);
  n[STN_KIND] = kind;
  SetPosition(n, STN_LINE, position);
  return r;
}

// Every expression node starts as nullable (word 9 is 1) with words 16 and 17 at -1; callers
// overwrite only the words their kind needs.
int32_t NewExpr(SqlCompileCtx* ctx, int32_t kind, const int32_t* position, int32_t op1,
                int32_t op2) {
  int32_t r = NewCleared(ctx, kExprNodeWords);
  int32_t* n = Words(ctx, r);
  SetPosition(n, EXN_LINE, position);
  n[EXN_KIND] = kind;
  n[EXN_NULLABLE] = 1;
  n[EXN_UNSET_A] = -1;
  n[EXN_UNSET_B] = -1;
  n[EXN_OPERAND1] = op1;
  n[EXN_OPERAND2] = op2;
  return r;
}

// The most cells a list in this workspace can have.
int64_t MaxCells(const SqlCompileCtx* ctx) {
  // Each cell is 8 bytes, so a workspace of N bytes holds at most N/8 cells; for example, 800
  // bytes gives a budget of 101 steps.
  return ctx->workspace_size / 8 + 1;
}

// Follows a list to its cell after `steps` nexts; a list longer than the
// workspace can hold is damaged.
int32_t Next(SqlCompileCtx* ctx, int32_t cell, int64_t* budget) {
  // Each step spends one unit of the caller's budget; once it is gone the walk stops with an
  // internal error.
  if (--*budget < 0) qcinterr(ctx, "QST: qqlist", ERR_INTERNAL_ERROR_QQLIST);
  return Words(ctx, cell)[CELL_NEXT];
}

}  // namespace

// The root is kind 0: the top node in word 3, the version 2 in word 14 and the tag in words 16 and
// 17.
int32_t StmtRoot(SqlCompileCtx* ctx, const int32_t* position, int32_t top) {
  int32_t r = NewStmt(ctx, 0, position);
  int32_t* n = Words(ctx, r);
  n[STN_ROOT_TOP] = top;
  n[STN_ROOT_VERSION] = 2;
  std::memcpy(&n[STN_ROOT_TAG], "V8.2", 4);  // word 17 stays 0: the terminator
  return r;
}

// For a kind in the table this counts the target words up to the first 0, at most 8; for example,
// kind 22 gives 2 and kind 28 gives 8. Other kinds use RegularCount.
int32_t StmtArgumentCount(int32_t kind) {
  const Placement* p = PlacementOf(kind);
  if (p == nullptr) return RegularCount(kind);
  int32_t count = 0;
  while (count < 8 && p->words[count] != 0) ++count;
  return count;
}

int32_t StmtNode(SqlCompileCtx* ctx, int32_t kind, const int32_t* position, const int32_t* args,
                 int32_t count) {
  int32_t r = NewStmt(ctx, kind, position);
  int32_t* n = Words(ctx, r);
  const Placement* p = PlacementOf(kind);
  int32_t expected = StmtArgumentCount(kind);
  // A kind with no constructor (-1) takes no arguments and yields a bare node with only kind and
  // position.
  if (expected < 0) expected = 0;
  for (int32_t i = 0; i < expected; ++i) {
    // Arguments past `count` or from a null `args` are stored as 0; for example, kind 21 with
    // count 3 puts the first three arguments in words 3, 4 and 5 and 0 in word 7.
    int32_t value = args != nullptr && i < count ? args[i] : 0;
    n[p != nullptr ? p->words[i] : STN_FIRST_ARG + i] = value;
  }
  // The node is cleared when allocated, so the cleared words need no store.
  return r;
}

int32_t StmtGeneric(SqlCompileCtx* ctx, int32_t kind, const int32_t* position) {
  return NewStmt(ctx, kind, position);
}

int32_t StmtGeneric3(SqlCompileCtx* ctx, int32_t kind, const int32_t* position, int32_t word3) {
  int32_t r = NewStmt(ctx, kind, position);
  Words(ctx, r)[STN_FIRST_ARG] = word3;
  return r;
}

// Stores kExprAssign as the kind, not 0.
int32_t ExprGeneric(SqlCompileCtx* ctx, const int32_t* position, int32_t op1, int32_t op2) {
  return NewExpr(ctx, kExprAssign, position, op1, op2);
}

int32_t qqcbix(SqlCompileCtx* ctx, int32_t kind, const int32_t* position, int32_t op1, int32_t op2,
               int32_t word26, int32_t word19) {
  // Only kinds 0 to 15 are accepted, apart from 6 and 7.
  if (kind < 0 || kind > 15 || kind == 6 || kind == 7)
    qcinterr(ctx, "QST: qqcbix", ERR_INTERNAL_ERROR_QQCBIX);
  int32_t r = NewExpr(ctx, kind, position, op1, op2);
  // Word 26 is also EXN_LITERAL_TYPE, so for a literal this word holds the type code.
  Words(ctx, r)[EXN_WORD26] = word26;
  Words(ctx, r)[EXN_WORD19] = word19;
  return r;
}

int32_t qqcfnx(SqlCompileCtx* ctx, int32_t kind, const int32_t* position, int32_t word19,
               int32_t word26) {
  // Function kinds 16 to 20 only; both operands stay 0.
  if (kind < 16 || kind > 20) qcinterr(ctx, "QST: qqcfnx", ERR_INTERNAL_ERROR_QQCFNX);
  int32_t r = NewExpr(ctx, kind, position, 0, 0);
  Words(ctx, r)[EXN_WORD19] = word19;
  Words(ctx, r)[EXN_WORD26] = word26;
  return r;
}

int32_t ExprOfKind(SqlCompileCtx* ctx, int32_t kind, const int32_t* position, int32_t op1,
                   int32_t op2) {
  return NewExpr(ctx, kind, position, op1, op2);
}

int32_t ExprFixed(SqlCompileCtx* ctx, int32_t kind, const int32_t* position, const ExprWord* words,
                  int32_t count) {
  int32_t r = NewExpr(ctx, kind, position, 0, 0);
  int32_t* n = Words(ctx, r);
  // At most five pairs are applied even when count is larger, and pairs naming a word outside the
  // node are skipped.
  for (int32_t i = 0; i < count && i < 5; ++i) {
    if (words[i].word >= 0 && words[i].word < kExprNodeWords) n[words[i].word] = words[i].value;
  }
  return r;
}

int32_t ExprLiteral(SqlCompileCtx* ctx, const int32_t* position, int32_t type_code, int32_t value22,
                    int32_t value23) {
  int32_t r = NewExpr(ctx, kExprLiteral, position, value22, value23);
  // Only three codes are remapped: 8 is stored as 4, 30 as 29 and 35 as 34; every other code is
  // kept as given.
  int32_t code = type_code == 8 ? 4 : type_code == 30 ? 29 : type_code == 35 ? 34 : type_code;
  Words(ctx, r)[EXN_LITERAL_TYPE] = code;
  return r;
}

int32_t TreeRecord(SqlCompileCtx* ctx, int32_t words, const int32_t* values) {
  // A size below 1 becomes 1. When `values` is given it must hold that many words.
  if (words < 1) words = 1;
  int32_t r = NewCleared(ctx, words);
  if (values != nullptr) std::memcpy(Words(ctx, r), values, static_cast<size_t>(words) * 4);
  return r;
}

int32_t TreeNameRecord(SqlCompileCtx* ctx, int32_t word0, int32_t word1, const char* name,
                       int32_t length) {
  // The 36 words are two value words and 136 bytes for the name. The name is cut to
  // kSqlMaxNameBytes, and the cleared bytes after it act as its terminator.
  int32_t r = NewCleared(ctx, 36);
  int32_t* n = Words(ctx, r);
  n[0] = word0;
  n[1] = word1;
  if (length < 0 || name == nullptr) length = 0;
  if (length > kSqlMaxNameBytes) length = kSqlMaxNameBytes;
  std::memcpy(&n[2], name, static_cast<size_t>(length));
  return r;
}

int32_t TreeTextCopy(SqlCompileCtx* ctx, const char* text, int32_t n) {
  if (n < 0 || text == nullptr) n = 0;
  // This bound keeps `n + 1` from overflowing int32.
  if (n > INT32_MAX - 8) qcinterr(ctx, "QST: qqwsal", ERR_INTERNAL_ERROR_QQWSAL);
  int32_t r = qqwsal(ctx, n + 1);
  char* p = qqwsadr(ctx, r);
  std::memcpy(p, text, static_cast<size_t>(n));
  p[n] = 0;
  return r;
}

int32_t TreeCountedCopy(SqlCompileCtx* ctx, const char* bytes, int32_t n) {
  if (n < 0 || bytes == nullptr) n = 0;
  if (n > INT32_MAX - 8) qcinterr(ctx, "QST: qqwsal", ERR_INTERNAL_ERROR_QQWSAL);
  // The size is a four-byte length word, n bytes and a 0 byte; for example, n = 3 allocates 8
  // bytes, with the length at 0, the bytes at 4 to 6 and 0 at 7.
  int32_t r = qqwsal(ctx, n + 5);
  char* p = qqwsadr(ctx, r);
  std::memcpy(p, &n, 4);
  std::memcpy(p + 4, bytes, static_cast<size_t>(n));
  p[4 + n] = 0;
  return r;
}

std::string TreeCountedText(SqlCompileCtx* ctx, int32_t record) {
  if (record <= 0) return std::string();
  // Reads the stored length word; a negative length gives an empty string.
  int32_t n = WsWord(ctx, record, 0);
  return std::string(qqwsadr(ctx, record) + 4, static_cast<size_t>(n < 0 ? 0 : n));
}

int32_t TreeDoubleRecord(SqlCompileCtx* ctx) {
  int32_t r = qqdbal(ctx, 32);
  std::memset(qqwsadr(ctx, r), 0, 32);
  return r;
}

int32_t TreeRecord15(SqlCompileCtx* ctx, const int32_t* thirteen) {
  int32_t r = NewCleared(ctx, 15);
  // Word 0 and word 14 keep the zeroes from NewCleared.
  std::memcpy(&Words(ctx, r)[1], thirteen, 13 * 4);
  return r;
}

int32_t PredicateNode(SqlCompileCtx* ctx, int32_t kind, const int32_t* position, int32_t a,
                      int32_t b, int32_t c) {
  int32_t item = 0;
  // Only kind 2 makes the wrapper node; the wrapper gets a new cleared four-word type record in
  // word 5.
  if (kind == 2) {
    int32_t type = TreeRecord(ctx, 4, nullptr);
    item = ExprOfKind(ctx, kExprWrapper, position, a, 0);
    Words(ctx, item)[EXN_TYPE] = type;
  }
  // The node is allocated after the wrapper and its type record, so its words are fetched fresh
  // through Words.
  int32_t r = NewCleared(ctx, 10);
  int32_t* n = Words(ctx, r);
  n[0] = kind;
  if (kind >= 3 && kind <= 5) n[2] = -1;
  n[3] = kind == 2 ? item : a;
  n[4] = b;
  n[5] = c;
  return r;
}

int32_t NamePart(SqlCompileCtx* ctx, const int32_t* position, int32_t name, int32_t qualifier) {
  int32_t r = NewCleared(ctx, 4);
  SetPosition(Words(ctx, r), 0, position);
  Words(ctx, r)[2] = name;
  Words(ctx, r)[3] = qualifier;
  return r;
}

int32_t QualifiedNameNode(SqlCompileCtx* ctx, const int32_t* position, int32_t first,
                          int32_t second) {
  return NamePart(ctx, position, first, second);
}

// All four outputs are emptied first, so node 0 or an absent part leaves empty names. Part p's
// words 2 and 3 fill name[2p] and name[2p+1]; for example, the second part's qualifier goes to
// name[3].
void qqnamget(SqlCompileCtx* ctx, int32_t node, QualifiedName* out) {
  for (auto& name : out->name) name[0] = 0;
  if (node == 0) return;
  for (int32_t part = 0; part < 2; ++part) {
    int32_t p = Words(ctx, node)[2 + part];
    if (p == 0) continue;
    for (int32_t i = 0; i < 2; ++i) {
      qqstrget(ctx, out->name[2 * part + i], sizeof out->name[0], Words(ctx, p)[2 + i]);
    }
  }
}

// Word 0 stays 0, which marks the leaf form; word 1 is -1.
int32_t JoinLeaf(SqlCompileCtx* ctx, int32_t a, int32_t b, int32_t c) {
  int32_t r = NewCleared(ctx, 16);
  int32_t* n = Words(ctx, r);
  n[1] = -1;
  n[11] = a;
  n[12] = b;
  n[13] = c;
  return r;
}

int32_t JoinNode(SqlCompileCtx* ctx, int32_t join_type, int32_t left, int32_t right,
                 int32_t condition) {
  int32_t r = NewCleared(ctx, 16);
  int32_t* n = Words(ctx, r);
  n[0] = 1;
  n[1] = -1;
  n[11] = join_type;
  n[12] = join_type == 2 ? right : left;
  n[13] = join_type == 2 ? left : right;
  n[14] = condition;
  // Outer joins mark their preserved operand.
  if ((join_type == 1 || join_type == 2) && n[12] != 0) Words(ctx, n[12])[2] = 1;
  return r;
}

int32_t qqlcons(SqlCompileCtx* ctx, int32_t list, int32_t value) {
  // A value of 0 is not added and the list comes back unchanged. New cells go at the front, so a
  // list built by consing is in reverse order until qqlrev turns it round.
  if (value == 0) return list;
  int32_t cell = qqwsal(ctx, 8);
  Words(ctx, cell)[CELL_VALUE] = value;
  Words(ctx, cell)[CELL_NEXT] = list;
  return cell;
}

void qqwlst(SqlCompileCtx* ctx, int32_t cell, int32_t next, int32_t value) {
  // Overwrites both words of an existing cell; reference 0 is an internal error.
  if (cell == 0) qcinterr(ctx, "QST: qqwlst", ERR_INTERNAL_ERROR_QQLIST);
  Words(ctx, cell)[CELL_VALUE] = value;
  Words(ctx, cell)[CELL_NEXT] = next;
}

int32_t qqllen(SqlCompileCtx* ctx, int32_t list) {
  int64_t budget = MaxCells(ctx);
  int32_t n = 0;
  for (int32_t c = list; c != 0; c = Next(ctx, c, &budget)) ++n;
  return n;
}

int32_t qqlnth(SqlCompileCtx* ctx, int32_t list, int32_t n) {
  // Positions count from 1. An n below 1 or past the end gives 0; for example, n = 2 on the list
  // (a b c) gives b.
  if (n < 1) return 0;
  int64_t budget = MaxCells(ctx);
  for (int32_t c = list; c != 0; c = Next(ctx, c, &budget)) {
    if (--n == 0) return Words(ctx, c)[CELL_VALUE];
  }
  return 0;
}

// Gives the 1-based position of the first cell holding `value`, or 0 when no cell holds it.
int32_t qqlpos(SqlCompileCtx* ctx, int32_t list, int32_t value) {
  int64_t budget = MaxCells(ctx);
  int32_t position = 1;
  for (int32_t c = list; c != 0; c = Next(ctx, c, &budget), ++position) {
    if (Words(ctx, c)[CELL_VALUE] == value) return position;
  }
  return 0;
}

// Reverses in place by relinking the same cells. The old head becomes the last cell and the old
// last cell is returned as the new head; an empty list returns 0.
int32_t qqlrev(SqlCompileCtx* ctx, int32_t list) {
  int64_t budget = MaxCells(ctx);
  int32_t previous = 0;
  int32_t c = list;
  while (c != 0) {
    // The next link is read before this cell's link is overwritten, since the overwrite would lose
    // it.
    int32_t next = Next(ctx, c, &budget);
    Words(ctx, c)[CELL_NEXT] = previous;
    previous = c;
    c = next;
  }
  return previous;
}

// Appends destructively: the last cell of list1 is linked to list2, which is not copied, so both
// lists then share list2's cells.
int32_t qqlcat(SqlCompileCtx* ctx, int32_t list1, int32_t list2) {
  if (list1 == 0) return list2;
  int64_t budget = MaxCells(ctx);
  int32_t last = list1;
  while (Words(ctx, last)[CELL_NEXT] != 0) last = Next(ctx, last, &budget);
  Words(ctx, last)[CELL_NEXT] = list2;
  return list1;
}
