// The dictionary side of stored statements, as the prepare reaches it: the
// definition statements' layer, above this one, installs its procedures
// here at start. An entry nobody installed answers -19040 and names itself
// in the log.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct StoredStatementServices {
  // DDRegSysObj: registers statement `name` in `schema` (length 0: the
  // current ident's); 2 the name is taken, 3 the schema is another's.
  void (*register_statement)(int32_t* base, int32_t* pb, const char* schema, int32_t schema_length,
                             const char* name, int32_t name_length, int32_t* id) = nullptr;
  // DDDescribe1 with the items' value words and levels as pairs, or (when
  // `description_words` > 0) the statement's description words, kept as
  // numbered items of 60 bytes each.
  void (*describe)(int32_t* base, int32_t* pb, int32_t stm, int32_t id, int32_t kind,
                   const uint8_t* text, int32_t text_length, const int32_t* items,
                   int32_t item_count, const int32_t* description,
                   int32_t description_words) = nullptr;
  // The description a statement was stored with, rebuilt from its items in
  // 60-byte steps (empty: it has none).
  void (*description)(int32_t* base, int32_t* pb, int32_t id,
                      std::vector<int32_t>* words) = nullptr;
  // DDDescribe2: by schema and name, the id and the text's length.
  void (*find)(int32_t* base, int32_t* pb, const char* schema, int32_t schema_length,
               const char* name, int32_t name_length, int32_t* id, int32_t* text_length) = nullptr;
  // DDDescribe3: the text.
  void (*text)(int32_t* base, int32_t* pb, int32_t id, uint8_t* out, int32_t capacity,
               int32_t* length) = nullptr;
  // DDSessBlk and DDSessRef.
  int32_t (*session_block)(int32_t* base, int32_t usr) = nullptr;
  int32_t (*session_reference)(int32_t* base, int32_t usr) = nullptr;
  // The end of the dictionary work a definition left open (an added
  // check, whose rows the prepare checks in it): 0 commit, 1 roll back.
  int32_t (*end_open_definition)(int32_t* base, int32_t usr, int32_t mode) = nullptr;
  // The statement that checks the rows of that work's table ("" none).
  std::string (*open_definition_touch)(int32_t usr) = nullptr;
  // Runs `steps` in dictionary work of its own, as a definition runs (one
  // at a time with the others, the names it inserts held, run again when
  // its commit loses a conflict): the status; `*where` 0 the begin's, 1
  // the steps', 2 the commit's.
  int32_t (*run_definition)(int32_t* base, int32_t usr, const std::function<int32_t()>& steps,
                            int32_t* where) = nullptr;
};

// Installs a table (copied; nullptr the empty one); the one it replaces.
StoredStatementServices RequestInstallStoredStatements(const StoredStatementServices* services);

// Calls through the table; a missing entry logs its name and answers
// -19040 in pb[0] (0 for the two words).
void DSRegisterStatement(int32_t* base, int32_t* pb, const char* schema, int32_t schema_length,
                         const char* name, int32_t name_length, int32_t* id);
void DSDescribeStatement(int32_t* base, int32_t* pb, int32_t stm, int32_t id, int32_t kind,
                         const uint8_t* text, int32_t text_length, const int32_t* items,
                         int32_t item_count, const int32_t* description = nullptr,
                         int32_t description_words = 0);
void DSStatementDescription(int32_t* base, int32_t* pb, int32_t id, std::vector<int32_t>* words);
void DSFindStatement(int32_t* base, int32_t* pb, const char* schema, int32_t schema_length,
                     const char* name, int32_t name_length, int32_t* id, int32_t* text_length);
void DSStatementText(int32_t* base, int32_t* pb, int32_t id, uint8_t* out, int32_t capacity,
                     int32_t* length);
int32_t DSSessionBlock(int32_t* base, int32_t usr);
int32_t DSSessionReference(int32_t* base, int32_t usr);
int32_t DSEndOpenDefinition(int32_t* base, int32_t usr, int32_t mode);
std::string DSOpenDefinitionTouch(int32_t usr);
int32_t DSRunDefinition(int32_t* base, int32_t usr, const std::function<int32_t()>& steps,
                        int32_t* where);
