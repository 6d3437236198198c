// Checks added to a table that is there already (table_checks.h).
#include "ddl/table_checks.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ddl/ddl_shared.h"
#include "ddl/definition_executor.h"
#include "ddl/definition_store.h"
#include "ddl/generated_texts.h"
#include "ddl/physical_tables.h"
#include "ddl/sql_text_printer.h"
#include "ddl/usage_records.h"
#include "dict/compiler_lookups.h"
#include "dict/statement_functions.h"
#include "platform/error_numbers.h"
#include "sql/front/analysis/catalog_access.h"
#include "sql/front/compile_context.h"

namespace {

// Characters of a condition a check row holds; a longer condition is also kept whole as source
// text, so readers must look there first.
constexpr int32_t kMaxTextInRow = 400;
// The longest condition a check holds: the printer's buffer.
constexpr int32_t kCheckTextMax = kPrintBufferBytes / 3;
// DDWriteCheckRow's 2 (the row is there) is passed on under this name, matching the header's "2
// the name is taken".
constexpr int32_t kNameExists = 2;

// Widens one byte per character to three bytes with the byte last and the first two zero: "A>1"
// becomes nine bytes holding 'A', '>' and '1' at offsets 2, 5 and 8.
std::vector<uint8_t> Wide(std::string_view text) {
  std::vector<uint8_t> text3(3 * text.size());
  for (size_t k = 0; k < text.size(); ++k) text3[3 * k + 2] = static_cast<uint8_t>(text[k]);
  return text3;
}

// The unsigned char cast keeps isalnum defined for bytes above 127.
bool WordCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$' || c == '#';
}

}  // namespace

int32_t DDAltAddCheck(int32_t* base, int32_t usr, DDAddedCheck* check) {
  // Number 0 selects the mode outside an alteration, which takes its own id and reads the table's
  // names before anything is written.
  if (check->number == 0) {
    // Outside an alteration nothing has reserved a number or read the
    // table: one id of the system's sequence, the names by the table's id.
    if (int32_t st = NewKernelIds(base, usr, 1, &check->number); st != 0)
      return st > 0 ? ERR_CATALOG_ROW_MISSING : st;
    int32_t pb[2] = {0, usr};
    DDTableName by_id;
    by_id.id = check->table_id;
    DDTableAttr attr{};
    DDCmpTableAttr(base, pb, by_id, false, &attr);
    // A positive status here means no table row for the id and becomes ERR_CATALOG_ROW_MISSING.
    if (pb[0] != 0) return pb[0] > 0 ? ERR_CATALOG_ROW_MISSING : pb[0];
    check->schema.assign(attr.schema, static_cast<size_t>(attr.schema_length));
    check->table.assign(attr.name, static_cast<size_t>(attr.name_length));
  }
  // The number is known by now, so the default name is unique per number: number 57 gives
  // SQL_TABLE_CHECK_57.
  if (check->name.empty()) check->name = "SQL_TABLE_CHECK_" + std::to_string(check->number);
  int32_t pb[2] = {0, usr};
  // The object row comes first, so a taken name returns before any check row is written.
  DdlInsObject(base, pb, check->number, kObjectConstraint, check->schema, check->name);
  if (pb[0] != 0) return pb[0];
  const std::vector<uint8_t> text3 = Wide(check->condition);
  // The character count is the narrow length; text3 holds three times as many bytes.
  const int32_t st = DDWriteCheckRow(base, usr, check->number, check->table_id, false, text3.data(),
                                     static_cast<int32_t>(check->condition.size()));
  return st == 2 ? kNameExists : st;
}

int32_t DDWriteCheckRow(int32_t* base, int32_t usr, int32_t id, int32_t owner, bool domain,
                        const uint8_t* text3, int32_t characters) {
  int32_t pb[2] = {0, usr};
  // A 1000-character condition gives a row of the first 400 and, below, the whole 1000 as source
  // text.
  const int32_t in_row = std::min(characters, kMaxTextInRow);
  if (domain)
    DDInsDomainCheck(base, pb, id, owner, false, false, text3, in_row);
  else
    DDInsCheck(base, pb, id, owner, false, false, text3, in_row);
  // Stops on any row error, and when the row already holds the whole condition.
  if (pb[0] != 0 || characters <= kMaxTextInRow) return pb[0];
  // Narrows back by taking byte 3k+2 of each character.
  std::string text(static_cast<size_t>(characters), ' ');
  for (int32_t k = 0; k < characters; ++k)
    text[static_cast<size_t>(k)] = static_cast<char>(text3[3 * k + 2]);
  return StoreSourceText(base, usr, id, kSourceCheck, text);
}

int32_t DDReadCheckText(int32_t* base, int32_t usr, int32_t id, std::string* text) {
  std::vector<uint8_t> text3(3 * kCheckTextMax);
  int32_t total = 0, length = 0;
  // A condition longer than its row's field is the check's source text;
  // the row's copy of it is cut (and may end in a blank its reading drops).
  int32_t pb[2] = {0, usr};
  // Only a negative status is an error; no source text (positive) or an empty one falls back to
  // the row's copy.
  DDGetSourceInfo(base, pb, id, "", 0, kSourceCheck, text3.data(), kCheckTextMax, &total, &length);
  if (pb[0] < 0) return pb[0];
  if (pb[0] != 0 || length == 0) {
    pb[0] = 0;
    DDGetCheckClause(base, pb, id, text3.data(), kMaxTextInRow, &length);
    if (pb[0] != 0) return pb[0];
  }
  *text = QrNarrow(text3.data(), 3 * length);
  return 0;
}

int32_t DDGenCheckText(int32_t* base, int32_t usr, DDAddedCheck* check) {
  // Forcing 0 makes DDAltAddCheck take a fresh id and fill schema and table from the table's id,
  // which the rebuilt text needs.
  check->number = 0;
  if (int32_t st = DDAltAddCheck(base, usr, check); st != 0) return st;
  const std::vector<uint8_t> text3 =
      Wide(RebuiltCheckText(check->schema, check->table, check->condition));
  DDDefinitionParts parts;
  parts.text_length = static_cast<int32_t>(text3.size());
  int32_t pb[2] = {0, usr};
  // No tree is stored here; the definition carries only the rebuilt text.
  DDStoreDefinition(base, pb, check->number, check->table_id, parts, text3.data(), nullptr);
  return pb[0] > 0 ? ERR_CATALOG_ROW_MISSING : pb[0];
}

namespace {

// The pieces of a condition's text in order: literals and quoted names
// (their doubled quotes inside them), words, and single other characters.
enum class Piece { kLiteral, kQuotedName, kWord, kOther };
// Pieces cover the text with no gap. A doubled quote stays inside its piece ('it''s' is one
// literal), and an unclosed quote runs to the end of the text.
template <typename Fn>
void ForEachPiece(std::string_view text, Fn piece) {
  size_t k = 0;
  while (k < text.size()) {
    const char c = text[k];
    size_t end = k + 1;
    Piece kind = Piece::kOther;
    if (c == '\'' || c == '"') {
      kind = c == '"' ? Piece::kQuotedName : Piece::kLiteral;
      while (end < text.size()) {
        if (text[end] == c) {
          if (end + 1 < text.size() && text[end + 1] == c) {
            end += 2;
            continue;
          }
          ++end;
          break;
        }
        ++end;
      }
    } else if (WordCharacter(c)) {
      kind = Piece::kWord;
      while (end < text.size() && WordCharacter(text[end])) ++end;
    }
    // Every piece is at least one character, so callers may read piece[0].
    piece(kind, text.substr(k, end - k));
    k = end;
  }
}

bool SameWord(std::string_view word, std::string_view name) {
  // A word starting with a digit is a number and never matches, however its letters compare.
  if (word.size() != name.size() || std::isdigit(static_cast<unsigned char>(word[0])) != 0)
    return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(word[i])) !=
        std::toupper(static_cast<unsigned char>(name[i])))
      return false;
  return true;
}

}  // namespace

std::string DDQuoteNames(std::string_view text, std::string_view placeholder,
                         std::string_view name) {
  std::string out;
  ForEachPiece(text, [&](Piece kind, std::string_view piece) {
    // Only whole words outside quotes are replaced: in "VALUE > 'VALUE'" just the first becomes
    // the quoted name.
    if (kind == Piece::kWord && SameWord(piece, placeholder))
      out += QuotedName(name);
    else
      out.append(piece);
  });
  return out;
}

bool DDConditionNamesColumn(std::string_view text, std::string_view column) {
  std::vector<std::pair<Piece, std::string_view>> pieces;
  ForEachPiece(text, [&](Piece kind, std::string_view piece) {
    // Blanks are dropped so that pieces[k + 1] is the next non-blank piece: in "F (A)", F is still
    // seen as before "(".
    if (kind != Piece::kOther || std::isspace(static_cast<unsigned char>(piece[0])) == 0)
      pieces.emplace_back(kind, piece);
  });
  for (size_t k = 0; k < pieces.size(); ++k) {
    const auto& [kind, piece] = pieces[k];
    // A name before "(" is a function's, before a literal a type's
    // (DATE '2001-02-03'): no column is written so.
    if (k + 1 < pieces.size() &&
        (pieces[k + 1].first == Piece::kLiteral || pieces[k + 1].second == "("))
      continue;
    std::string name;
    if (kind == Piece::kQuotedName) {
      // Inside its quotes, each doubled quote one.
      for (size_t i = 1; i + 1 < piece.size(); ++i) {
        name += piece[i];
        if (piece[i] == '"') ++i;
      }
    } else if (kind == Piece::kWord && std::isdigit(static_cast<unsigned char>(piece[0])) == 0) {
      // A plain name is its upper-case form.
      for (char c : piece) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // Literals, numbers and other characters leave `name` empty and never match, even when
    // `column` is empty.
    if (!name.empty() && name == column) return true;
  }
  return false;
}

int32_t DDChecksNamingColumn(int32_t* base, int32_t usr, int32_t table, std::string_view column,
                             std::vector<int32_t>* checks) {
  checks->clear();
  // `last` carries the previous check's id into DDCmpCC, which replaces it with the next; status 1
  // ends the list.
  for (int32_t last = 0;;) {
    // The lookup runs as the thread's user, which it leaves in cc[1].
    int32_t cc[2] = {0, usr};
    DDCmpCC(base, cc, table, 0, &last);
    if (cc[0] == 1) return 0;
    if (cc[0] != 0) return cc[0];
    std::string text;
    if (int32_t st = DDReadCheckText(base, usr, last, &text); st != 0)
      return st > 0 ? ERR_CATALOG_ROW_MISSING : st;
    if (DDConditionNamesColumn(text, column)) checks->push_back(last);
  }
}

std::vector<DDCheckUse> DDCheckUseList(SqlCompileCtx* ctx) {
  std::vector<DDCheckUse> uses;
  const int32_t head = ctx->catalog.dependencies;
  if (head == 0) return uses;
  // The dependency entries live in their own block; the current block is switched back afterwards
  // so the caller's work area is unchanged.
  const int32_t current = qqwscur(ctx);
  qqwswb(ctx, ctx->catalog.dependency_block);
  for (int32_t e = head; e != 0; e = WsWord(ctx, e, DEP_LINK)) {
    // The column name ends at its NUL or at the entry's end, whichever comes first.
    const char* column = qqwsadr(ctx, e) + DEP_NAME_BYTE;
    uses.push_back({WsWord(ctx, e, DEP_ID), WsWord(ctx, e, DEP_KIND),
                    std::string(column, strnlen(column, kDependEntryBytes - DEP_NAME_BYTE))});
  }
  qqwswb(ctx, current);
  return uses;
}

int32_t DDCheckUsages(int32_t* base, int32_t usr, int32_t table, int32_t id,
                      const std::vector<DDCheckUse>& uses, int32_t* refused) {
  for (const DDCheckUse& use : uses) {
    DDUsage u;
    u.user_id = id;
    u.user_kind = kUsageConstraint;
    u.used_id = use.id;
    u.used_kind = use.kind;
    if (u.used_kind == kUsageTable) {
      // The table's own columns are no use of another object: a usage row
      // naming the table would make its own check a user that refuses the
      // table's drop.
      if (u.used_id == 0 || u.used_id == table) continue;
      u.column_number = 1;
      u.column = use.column.data();
      u.column_length = static_cast<int32_t>(use.column.size());
    }
    int32_t pb[2] = {0, usr};
    DDRegUsage(base, pb, u);
    // The refused object's id is kept before the status is returned, so the caller can name it.
    if (pb[0] == kCheckUseRefused) *refused = u.used_id;
    if (pb[0] != 0) return pb[0];
  }
  return 0;
}
