// Grammar actions of idents (users, groups, programs), databanks with their
// file, size and logging phrases, shadows, their alterations, and SET PATH
// with its schema path of at most three names.
#include <cstring>

#include "platform/error_numbers.h"
#include "sql/front/parse/sql_action_helpers.h"
#include "sql/front/parse/sql_actions.h"
#include "sql/front/parse/stmt_tree.h"

namespace {

// Word indexes into a semantic entry, used only by the storage actions.
constexpr int32_t VW_COUNTED = 14;  // a counted text (file, size, password)
constexpr int32_t VW_SECOND_COUNTED = 15;
constexpr int32_t VW_LOGGING = 29;  // 1 NULL, 2 TRANS, 3 LOG
constexpr int32_t VW_CHOICE = 30;

// Returns the semantic entry at depth k.
int32_t* SqlActionsStorageS(SqlCompileCtx* ctx, int32_t k) {
  return SemEntry(ctx, k);
}

// Builds a statement node of the given kind from a braced argument list, passing the list's size
// as the argument count.
int32_t SqlActionsStorageNode(SqlCompileCtx* ctx, int32_t kind, const int32_t* at,
                              std::initializer_list<int32_t> a) {
  return StmtNode(ctx, kind, at, a.begin(), static_cast<int32_t>(a.size()));
}

// Copies the entry's text into the tree with its own length word.
int32_t Counted(SqlCompileCtx* ctx, const int32_t* entry) {
  return TreeCountedCopy(ctx, EntryText(ctx, entry), entry[VW_TEXT_LENGTH]);
}

// 50: a password of 1 to 18 characters without blanks.
void Password(SqlCompileCtx* ctx, int32_t* r) {
  const int32_t* s2 = SqlActionsStorageS(ctx, 2);
  int32_t n = s2[VW_TEXT_LENGTH];
  const char* text = EntryText(ctx, s2);
  // A bad password is reported, but the text is still stored, so the statement goes on to be
  // built.
  if (n < 1 || n > 18 || std::memchr(text, ' ', static_cast<size_t>(n)) != nullptr) {
    ActionError(ctx, s2, ERR_BAD_STORAGE_NAME);
  }
  // The password is copied twice: once as counted text and once as a literal expression in
  // VW_VALUE.
  r[VW_COUNTED] = Counted(ctx, s2);
  r[VW_VALUE] = ExprLiteral(ctx, s2, 4, Counted(ctx, s2), 0);
}

void Ident(SqlCompileCtx* ctx, int32_t rule, int32_t* r) {
  switch (rule) {
    case 44: {
      const int32_t* c = SqlActionsStorageS(ctx, 5);
      // Entry 5 supplies the choice, counted text and flag set by one of rules 45 to 49.
      r[VW_QUERY] = SqlActionsStorageNode(
          ctx, 5, r,
          {SqlActionsStorageS(ctx, 3)[VW_NAME_TEXT], c[VW_CHOICE], c[VW_COUNTED], c[VW_FLAG]});
      break;
    }
    case 45:
      // Rule 45 has choice 3 with no text, as rule 48 has, but takes its flag from entry 2.
      r[VW_CHOICE] = 3;
      r[VW_COUNTED] = 0;
      r[VW_FLAG] = SqlActionsStorageS(ctx, 2)[VW_FLAG];
      break;
    case 46:
      r[VW_CHOICE] = 0;
      r[VW_COUNTED] = 0;
      r[VW_FLAG] = 0;
      break;
    case 47:
    case 48:
    case 49:
      // Rule 47 gives choice 2, rule 48 gives 3 and rule 49 gives 1. Each keeps entry 2's text and
      // entry 3's flag.
      r[VW_CHOICE] = rule == 47 ? 2 : rule == 48 ? 3 : 1;
      r[VW_COUNTED] = SqlActionsStorageS(ctx, 2)[VW_COUNTED];
      r[VW_FLAG] = SqlActionsStorageS(ctx, 3)[VW_FLAG];
      break;
    case 50:
      Password(ctx, r);
      break;
    case 53:
    case 55:
      r[VW_FLAG] = 1;
      break;
    case 54:
      r[VW_FLAG] = 0;
      break;
    case 134:
      r[VW_QUERY] = SqlActionsStorageNode(
          ctx, 11, r,
          {SqlActionsStorageS(ctx, 3)[VW_NAME_TEXT], SqlActionsStorageS(ctx, 4)[VW_COUNTED]});
      break;
    default:
      break;
  }
}

void Databank(SqlCompileCtx* ctx, int32_t rule, int32_t* r) {
  switch (rule) {
    case 56:
      r[VW_QUERY] = SqlActionsStorageNode(
          ctx, 6, r,
          {SqlActionsStorageS(ctx, 3)[VW_SIMPLE_NAME], SqlActionsStorageS(ctx, 5)[VW_COUNTED],
           SqlActionsStorageS(ctx, 6)[VW_LOGGING], SqlActionsStorageS(ctx, 4)[VW_COUNTED]});
      break;
    case 57:
      // With no size given, the size is the counted text "1000".
      r[VW_COUNTED] = TreeCountedCopy(ctx, "1000", 4);
      break;
    case 58:
      r[VW_COUNTED] = Counted(ctx, SqlActionsStorageS(ctx, 2));
      break;
    case 59:
      r[VW_COUNTED] = 0;
      break;
    case 60:
      r[VW_COUNTED] = SqlActionsStorageS(ctx, 2)[VW_COUNTED];
      break;
    case 61:
      // Logging code 2 is used when no logging phrase is written.
      r[VW_LOGGING] = 2;
      break;
    case 62:
      r[VW_LOGGING] = SqlActionsStorageS(ctx, 2)[VW_LOGGING];
      break;
    case 77:
      r[VW_QUERY] = SqlActionsStorageNode(
          ctx, 8, r,
          {SqlActionsStorageS(ctx, 3)[VW_SIMPLE_NAME], SqlActionsStorageS(ctx, 5)[VW_SIMPLE_NAME],
           SqlActionsStorageS(ctx, 7)[VW_COUNTED]});
      break;
    case 88:
      r[VW_COUNTED] = Counted(ctx, r);
      break;
    case 135: {
      const int32_t* c = SqlActionsStorageS(ctx, 4);
      r[VW_QUERY] = SqlActionsStorageNode(ctx, 12, r,
                                          {SqlActionsStorageS(ctx, 3)[VW_SIMPLE_NAME],
                                           c[VW_COUNTED], c[VW_LOGGING], c[VW_SECOND_COUNTED]});
      break;
    }
    case 136:
    case 137:
    case 138:
      // Each of rules 136 to 138 sets exactly one of the three fields and clears the other two, so
      // rule 135's node gets one alteration.
      r[VW_COUNTED] = rule == 137 ? SqlActionsStorageS(ctx, 2)[VW_COUNTED] : 0;
      r[VW_LOGGING] = rule == 138 ? SqlActionsStorageS(ctx, 2)[VW_LOGGING] : 0;
      r[VW_SECOND_COUNTED] = rule == 136 ? Counted(ctx, SqlActionsStorageS(ctx, 2)) : 0;
      break;
    case 139:
      // Rules 139, 140 and 141 give logging codes 3, 2 and 1.
      r[VW_LOGGING] = 3;
      break;
    case 140:
      r[VW_LOGGING] = 2;
      break;
    case 141:
      r[VW_LOGGING] = 1;
      break;
    case 142: {
      // The shadow alteration: the name, the counted text of its mode, the
      // file (0 none), the pages' counted text (0 none).
      const int32_t* c = SqlActionsStorageS(ctx, 4);
      r[VW_QUERY] = SqlActionsStorageNode(ctx, 13, r,
                                          {SqlActionsStorageS(ctx, 3)[VW_SIMPLE_NAME], c[VW_CHOICE],
                                           c[VW_SECOND_COUNTED], c[VW_COUNTED]});
      break;
    }
    case 143:
    case 144:
    case 145: {
      // Modes: 1 IN 'file', 2 TO MASTER, 3 ADD n PAGES.
      static constexpr const char* kModes[3] = {"3", "1", "2"};
      // Rule 143 gets mode "3" with the pages text in VW_COUNTED. Rule 144 gets "1" with the file
      // in VW_SECOND_COUNTED. Rule 145 gets "2" with neither.
      r[VW_CHOICE] = TreeCountedCopy(ctx, kModes[rule - 143], 1);
      r[VW_COUNTED] = rule == 143 ? Counted(ctx, SqlActionsStorageS(ctx, 2)) : 0;
      r[VW_SECOND_COUNTED] = rule == 144 ? SqlActionsStorageS(ctx, 2)[VW_COUNTED] : 0;
      break;
    }
    default:
      break;
  }
}

// A schema of the path is named whole: one cut to 128 characters would
// find the schema of the cut name. Reported as a cut qualified name is.
void PathNameWhole(SqlCompileCtx* ctx, const int32_t* name) {
  // The truncation flag is only reported; the caller still adds the name to the path.
  if (name[VW_TRUNCATED] != 0) ActionError(ctx, name, ERR_NAME_LONGER_128_CHARACTERS);
}

}  // namespace

// 11, 44 to 62, 77, 88, 134 to 145, 738, 739.
void SqlActionsStorage(SqlCompileCtx* ctx, int32_t rule) {
  int32_t* r = SemEntry(ctx, 1);
  SqlActionState* s = ActionState(ctx);
  switch (rule) {
    case 11:
      r[VW_QUERY] =
          SqlActionsStorageNode(ctx, 32, r, {qqlrev(ctx, SqlActionsStorageS(ctx, 3)[VW_LIST])});
      ctx->statement_kind = 56;
      return;
    case 738:
      // The counter holds how many schemas the path has kept, starting at 1 for the first name.
      s->path_counter = 1;
      PathNameWhole(ctx, r);
      r[VW_LIST] = qqlcons(ctx, 0, r[VW_SIMPLE_NAME]);
      return;
    case 739:
      // The path holds three schemas; a fourth is reported and dropped.
      if (s->path_counter >= 3) {
        ActionError(ctx, SqlActionsStorageS(ctx, 3), ERR_STORAGE_CLAUSE_NAME_CUT);
        return;
      }
      // Only kept names are counted. At the fourth name the counter is 3, so that name is reported
      // and the list stays as it was.
      ++s->path_counter;
      PathNameWhole(ctx, SqlActionsStorageS(ctx, 3));
      r[VW_LIST] = qqlcons(ctx, r[VW_LIST], SqlActionsStorageS(ctx, 3)[VW_SIMPLE_NAME]);
      return;
    default:
      break;
  }
  // Rules 44 to 55 and 134 go to Ident, which ignores the numbers it has no case for. Every other
  // rule reaching here goes to Databank.
  if ((rule >= 44 && rule <= 55) || rule == 134) {
    Ident(ctx, rule, r);
  } else {
    Databank(ctx, rule, r);
  }
}
