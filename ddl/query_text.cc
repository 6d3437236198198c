// The printer's query form and names: queries (SELECT blocks and unions),
// select items, FROM lists and joins as the grammar reads them back, and the
// names of columns, tables, domains and routines, between double quotes,
// with the dependencies the expression form records.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "ddl/definition_nodes.h"
#include "ddl/generated_texts.h"
#include "ddl/printer_internal.h"
#include "ddl/sql_text_printer.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"
#include "sql/front/analysis/catalog_access.h"
#include "sql/front/analysis/expr_types.h"
#include "sql/front/analysis/sem_walk.h"
#include "sql/front/compile_diag.h"

namespace ddl {
namespace {

// The built-in type a domain of the system schema stands for, by name code.
const char* BuiltInType(int32_t variant) {
  switch (variant) {
    case 201:
      return "INT";
    case 202:
      return "SMALLINT";
    case 208:
      return "BIGINT";
    case 203:
      return "FLOAT";
    case 204:
      return "REAL";
    case 205:
      return "DOUBLE PRECISION";
    default:
      return nullptr;
  }
}

// Returns at most max bytes of s, so a name longer than the limit is cut to the limit before it is
// copied into a fixed-size name field.
std::string Copy(std::string_view s, size_t max) {
  return std::string(s.substr(0, max));
}

}  // namespace

void Printer::Column(int32_t node) {
  const int32_t* n = r_.Expr(node);
  const ddl::NodeName name = ddl::ReadName(r_, n[EXN_OPERAND1]);
  std::string text;
  int32_t table_id = 0;
  // A positive table reference means the column was bound; then the qualifier comes from the
  // binding, not from the name as written, and the bound table id is what gets recorded as a
  // dependency.
  const int32_t ref = n[EXN_TABLE_REF];
  if (ref > 0) {
    const int32_t* t = r_.Record(ref, kTableRefWords);
    table_id = t[TRF_TABLE_ID];
    const int32_t item = t[TRF_ITEM];
    // A correlation name, when the FROM item has one, wins over the table's own name, so a column
    // of t AS x prints as "x"."col".
    const int32_t correlation = item == 0 ? 0 : r_.Record(item, 16)[FRM_CORRELATION];
    if (correlation != 0) {
      text = QuotedName(r_.Text(r_.Record(correlation, 4)[NPT_NAME])) + ".";
    } else if (t[TRF_TRANSITION] == 0) {
      // The schema and table names sit as bytes inside the reference's words, starting at byte 4
      // times the word index; strnlen bounds each at kSqlMaxNameBytes, so a name without a
      // terminating zero is cut there.
      const char* bytes = reinterpret_cast<const char*>(t);
      const std::string schema(bytes + 4 * TRF_SCHEMA,
                               strnlen(bytes + 4 * TRF_SCHEMA, kSqlMaxNameBytes));
      const std::string table(bytes + 4 * TRF_NAME,
                              strnlen(bytes + 4 * TRF_NAME, kSqlMaxNameBytes));
      if (!table.empty()) {
        text = (schema.empty() ? "" : QuotedName(schema) + ".") + QuotedName(table) + ".";
      }
    }
  } else {
    // An unbound column keeps whatever schema and qualifier it was written with; either may be
    // empty.
    if (!name.schema.empty()) text += QuotedName(name.schema) + ".";
    if (!name.qualifier.empty()) text += QuotedName(name.qualifier) + ".";
  }
  text += QuotedName(name.name);
  Append(text);
  // Dependencies are recorded only while the expression form is printed; an unbound column records
  // table id 0 with its name.
  if (expression_) Depend(kDependTable, table_id, name.name);
}

std::string Printer::DomainName(int32_t name_node) {
  const ddl::NodeName n = ddl::ReadName(r_, name_node);
  SqlQualifiedName q;
  const std::string schema = Copy(n.qualifier, kSqlMaxNameBytes);
  const std::string name = Copy(n.name, kSqlMaxNameBytes);
  std::memcpy(q.schema, schema.c_str(), schema.size() + 1);
  std::memcpy(q.name, name.c_str(), name.size() + 1);
  int32_t id = 0;
  int32_t type[4] = {};
  // Status below zero is fatal; above zero means no domain was found, zero means q now holds the
  // dictionary's names and id and type are filled.
  const int32_t status = qdgetdomain(ctx_, &q, &id, type);
  if (status < 0) qcfatal(ctx_, status);
  if (status != 0) {
    // A built-in type's name, or a domain not found (refused by the
    // analysis): as written.
    if (n.qualifier.empty()) return name;
    return QuotedName(schema) + "." + QuotedName(name);
  }
  if (expression_) Depend(kDependDomain, id, "");
  // Only in the schema compared here is a domain printed as the built-in type its type[3] code
  // maps to, for example 208 as BIGINT; any other code falls through to the quoted name.
  if (std::strcmp(q.schema, "ZAVOR") == 0) {
    if (const char* builtin = BuiltInType(type[3])) return builtin;
  }
  return QuotedName(q.schema) + "." + QuotedName(q.name);
}

std::string Printer::RoutineName(int32_t name_node) {
  const ddl::NodeName n = ddl::ReadName(r_, name_node);
  SqlQualifiedName q;
  const std::string schema = Copy(n.qualifier, kSqlMaxNameBytes);
  const std::string name = Copy(n.name, kSqlMaxNameBytes);
  std::memcpy(q.schema, schema.c_str(), schema.size() + 1);
  std::memcpy(q.name, name.c_str(), name.size() + 1);
  int32_t answer[7] = {};
  const int32_t status = qdgetroutine(ctx_, &q, answer);
  if (status < 0) qcfatal(ctx_, status);
  // As with domains, a routine the dictionary does not know is printed as written, with a schema
  // only if one was given.
  if (status != 0) {
    return (schema.empty() ? std::string() : QuotedName(schema) + ".") + QuotedName(name);
  }
  // The first word of the answer is the routine's id, which becomes the dependency's id.
  if (expression_) Depend(kDependRoutine, answer[0], "");
  return QuotedName(q.schema) + "." + QuotedName(q.name);
}

void Printer::Depend(int32_t kind, int32_t id, std::string_view name) {
  const int32_t entry = qqwsal(ctx_, kDependEntryBytes);
  char* p = qqwsadr(ctx_, entry);
  // Zeroing the whole entry first, and copying at most the entry size less the name offset less
  // one, leaves at least one zero byte after the name, so a long name is cut but stays terminated.
  std::memset(p, 0, kDependEntryBytes);
  WsWord(ctx_, entry, DEP_ID) = id;
  WsWord(ctx_, entry, DEP_KIND) = kind;
  // A column whose name is gone (a damaged tree) has no text to copy.
  if (!name.empty()) {
    std::memcpy(p + DEP_NAME_BYTE, name.data(),
                std::min(name.size(), static_cast<size_t>(kDependEntryBytes - DEP_NAME_BYTE - 1)));
  }
  qddepadd(ctx_, entry);
}

void Printer::Query(int32_t node, int32_t resume) {
  const int32_t* n = r_.Record(node, kStmtNodeWords);
  const int32_t phase = resume & kPhaseMask;
  // The right-operand flag travels with each resumed phase so the final phase knows whether to
  // close the parenthesis it opened.
  const int32_t right = resume & kRightOperand;
  switch (n[STN_KIND]) {
    case 0:
    case 21:
      // This node only wraps a query; at phase 1 it hands over to the query in word 3, passing no
      // right-operand flag on.
      if (phase == 1) Push(kQuery, 1, n[3]);
      return;
    case 27:
      switch (phase) {
        case 1:
          // Only a union on the right of another is parenthesised, so a union (b union c) prints
          // as select … union (select … union select …), while the left-associated (a union b)
          // union c needs no parentheses.
          if (right != 0) Append("(");
          // The continuation is pushed before the first operand; after that operand is printed,
          // phase 2 writes the union keyword and phase 3 closes.
          Push(kQuery, 2 | right, node);
          return Push(kQuery, 1, n[SOP_FIRST]);
        case 2:
          Append(n[4] == 1 ? " union all " : " union ");
          Push(kQuery, 3 | right, node);
          return Push(kQuery, 1 | kRightOperand, n[SOP_SECOND]);
        default:
          if (right != 0) Append(")");
          return;
      }
    case 28:
      switch (phase) {
        case 1:
          Append(n[QSP_QUANTIFIER] == 1 ? "select distinct " : "select ");
          // Each phase pushes the next phase before the clause it prints, so the clauses come out
          // in order: list, from, where, group by, then having at phase 5; an absent clause just
          // moves on.
          Push(kQuery, 2, node);
          return Push(kSelectList, 1, n[QSP_SELECT]);
        case 2:
          Append(" from ");
          Push(kQuery, 3, node);
          return Push(kFromList, 1, n[QSP_FROM]);
        case 3:
          Push(kQuery, 4, node);
          if (n[QSP_WHERE] != 0) {
            Append(" where ");
            Push(kValue, 1, n[QSP_WHERE]);
          }
          return;
        case 4:
          Push(kQuery, 5, node);
          if (n[QSP_GROUP_BY] != 0) {
            Append(" group by ");
            Push(kValueList, 1, n[QSP_GROUP_BY]);
          }
          return;
        default:
          if (n[QSP_HAVING] != 0) {
            Append(" having ");
            Push(kValue, 1, n[QSP_HAVING]);
          }
          return;
      }
    default:
      qcinterr(ctx_, kPrinterRoutine, ERR_STATEMENT_NODE_KIND_ABOVE);
  }
}

void Printer::SelectItem(int32_t item, int32_t phase) {
  const int32_t* n = r_.Record(item, 10);
  switch (n[SLI_FORM]) {
    case 0:
      return Append("*");
    case 1: {
      const int32_t part = n[3];
      std::string text;
      if (part != 0) {
        // The part holds the schema (or 0) and the table.
        const int32_t* p = r_.Record(part, 4);
        // Each part that is present is quoted and followed by a dot, then the star is added.
        if (p[NPT_NAME] != 0) text += QuotedName(r_.Text(p[NPT_NAME])) + ".";
        if (p[NPT_QUALIFIER] != 0) text += QuotedName(r_.Text(p[NPT_QUALIFIER])) + ".";
      }
      return Append(text + "*");
    }
    case 2:
      break;
    default:
      return;
  }
  const int32_t wrapper = n[SLI_VALUE];
  // Phase 1 prints the value and comes back at phase 2 to add the alias, if any.
  if (phase == 1) {
    Push(kSelectItem, 2, item);
    return Push(kValue, 1, wrapper);
  }
  const std::string_view name = r_.Counted(n[SLI_NAME]);
  if (name.empty()) return;
  // The name an item already has as a column is not repeated.
  int32_t e = wrapper == 0 ? 0 : r_.Expr(wrapper)[EXN_OPERAND1];
  // An alias is suppressed only when no AS was written and the value is a plain column whose name
  // equals the item's name; so a column A named A prints "A", while b+1 named X gets as "X".
  if (n[SLI_AS] == 0 && e != 0 && r_.Kind(e) == kExprColumnRef &&
      ddl::ReadName(r_, r_.Expr(e)[EXN_OPERAND1]).name == name) {
    return;
  }
  Append(" as " + QuotedName(name));
}

// The name of a table a FROM item reads: its schema and name, as its bound
// reference or the dictionary gives them.
std::string Printer::TableName(int32_t item) {
  const int32_t* n = r_.Record(item, 16);
  const int32_t bound = n[FRM_BOUND];
  if (bound > 0) {
    const char* bytes = reinterpret_cast<const char*>(r_.Record(bound, kTableRefWords));
    const std::string schema(bytes + 4 * TRF_SCHEMA,
                             strnlen(bytes + 4 * TRF_SCHEMA, kSqlMaxNameBytes));
    const std::string table(bytes + 4 * TRF_NAME, strnlen(bytes + 4 * TRF_NAME, kSqlMaxNameBytes));
    // A bound reference whose table name is empty falls through to the dictionary lookup below.
    if (!table.empty()) return QuotedName(schema) + "." + QuotedName(table);
  }
  const ddl::NodeName name = ddl::ReadName(r_, n[FRM_NAME]);
  SqlQualifiedName q;
  const std::string schema = Copy(name.qualifier, kSqlMaxNameBytes);
  const std::string table = Copy(name.name, kSqlMaxNameBytes);
  std::memcpy(q.schema, schema.c_str(), schema.size() + 1);
  std::memcpy(q.name, table.c_str(), table.size() + 1);
  int32_t kind = 0;
  int32_t attrs[kObjectAttrWords] = {};
  const int32_t status = qdgetobject(ctx_, &q, &kind, attrs, 1);
  if (status < 0) qcfatal(ctx_, status);
  // When the dictionary knows the object, its stored schema and name are printed; otherwise the
  // name is printed as written.
  if (status == 0) return QuotedName(q.schema) + "." + QuotedName(q.name);
  return (schema.empty() ? std::string() : QuotedName(schema) + ".") + QuotedName(table);
}

void Printer::TableRef(int32_t ref, int32_t resume) {
  const int32_t* n = r_.Record(ref, 16);
  const int32_t phase = resume & kPhaseMask;
  const int32_t right_operand = resume & kRightOperand;
  // Form 0 is a single table, printed with its correlation name as an alias when it has one.
  if (n[FRM_FORM] == 0) {
    std::string text = TableName(ref);
    if (n[FRM_CORRELATION] != 0) {
      text += " as " + QuotedName(r_.Text(r_.Record(n[FRM_CORRELATION], 4)[NPT_NAME]));
    }
    return Append(text);
  }
  if (n[FRM_FORM] != 1) qcinterr(ctx_, kPrinterRoutine, ERR_INTERNAL_ERROR_QFNOPE);
  // A right join keeps its operands turned round. Joins associate to the
  // left; one on the right of another is a parenthesised TABLE query.
  const int32_t type = n[FRM_NAME];
  const int32_t left = type == 2 ? n[FRM_RIGHT] : n[FRM_CORRELATION];
  const int32_t right = type == 2 ? n[FRM_CORRELATION] : n[FRM_RIGHT];
  switch (phase) {
    case 1:
      if (right_operand != 0) Append("(TABLE ");
      Push(kTableRef, 2 | right_operand, ref);
      return Push(kTableRef, 1, left);
    case 2:
      Append(type == 1 ? " left join " : type == 2 ? " right join " : " join ");
      Push(kTableRef, 3 | right_operand, ref);
      return Push(kTableRef, 1 | kRightOperand, right);
    case 3:
      Push(kTableRef, 4 | right_operand, ref);
      // ON takes precedence over USING; phase 4 is already pushed, so the parenthesis closes after
      // the condition.
      if (n[FRM_ON] != 0) {
        Append(" on ");
        return Push(kValue, 1, n[FRM_ON]);
      }
      if (n[FRM_USING] != 0) {
        std::string names;
        r_.ForEach(n[FRM_USING], [&](int32_t part) {
          if (!names.empty()) names += ",";
          // USING columns are joined with commas and no spaces, each quoted.
          names += QuotedName(r_.Text(r_.Record(part, 4)[NPT_NAME]));
        });
        Append(" using (" + names + ")");
      }
      return;
    default:
      if (right_operand != 0) Append(")");
      return;
  }
}

}  // namespace ddl
