// Test support of the definition toolkit: a definition parsed with the SQL
// grammar in a fresh test context, then handed to the code under test with
// the record-access value converter and a model dictionary (domains,
// routines, tables) installed; what the toolkit reported, and whether it
// left the compilation.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sql/front/analysis/catalog_access.h"
#include "sql/front/compile_context.h"
#include "sql/front/tests/sql_grammar_support.h"

namespace ddl_test {

// A domain, routine or table of the model dictionary; types are the
// dictionary's (type 1-35, length, scale).
struct ModelDomain {
  std::string schema, name;
  int32_t id;
  int32_t type[3];
};
struct ModelRoutine {
  std::string schema, name;
  int32_t id;
  int32_t kind = 1;    // 4 a procedure
  int32_t usable = 1;  // the dictionary's usage flag
  std::vector<std::array<int32_t, 3>> params;
  std::array<int32_t, 3> result = {7, 10, 0};
};
struct ModelColumn {
  std::string name;
  int32_t type[3];
};
struct ModelTable {
  std::string schema, name;
  int32_t id;
  std::vector<ModelColumn> columns;
};

struct Model {
  std::vector<ModelDomain> domains;
  std::vector<ModelRoutine> routines;
  std::vector<ModelTable> tables;
  std::string current_schema = "ADAM";
};
// The fixture's model: domains ADAM.SHORTNAME (CHAR(3)), ADAM.AMOUNT
// (NUMERIC(10,2)) and ZAVOR.INT4 (INTEGER); functions ADAM.TWICE(INTEGER)
// giving INTEGER, ADAM.LABEL(CHAR(10)) giving CHAR(20), ADAM.HIDDEN (no
// usage flag) and the procedure ADAM.PROC; table ADAM.OLD (A INTEGER,
// C CHAR(10), D DATE).
Model StandardModel();

// What one run gave.
struct Outcome {
  int32_t kind = -1;                          // the parsed statement's kind
  std::vector<RecordedCondition> parse;       // conditions of the parse
  std::vector<RecordedCondition> conditions;  // conditions of the body
  bool left = false;                          // the body left by an error jump
  int32_t error_code = 0;                     // the context's code after the jump
  int32_t depth_after = -1;                   // the traversal stack's depth afterwards
  std::vector<int32_t> Codes() const {
    std::vector<int32_t> codes;
    for (const RecordedCondition& c : conditions) codes.push_back(c.code);
    return codes;
  }
  std::string Texts() const;
};

// Parses `sql` and runs `body` on its top statement node (the root's word
// 3) with the model installed. The body's error jump is caught.
Outcome OnDefinition(const std::string& sql,
                     const std::function<void(SqlCompileCtx*, int32_t top)>& body,
                     const Model& model = StandardModel(), int32_t workspace = 1 << 22);

// The conditions of a table definition in the order qrtabchk takes them:
// every column's checks, then the table's; each the condition node.
std::vector<int32_t> TableCheckConditions(SqlCompileCtx* ctx, int32_t table);
// A domain definition's check conditions.
std::vector<int32_t> DomainCheckConditions(SqlCompileCtx* ctx, int32_t domain);

// A structural dump of an expression tree: kinds, operand words, texts of
// literals and names, type descriptors; equal dumps are equal trees.
std::string TreeDump(SqlCompileCtx* ctx, int32_t node);

}  // namespace ddl_test
