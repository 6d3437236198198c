// Registration of a checked module, procedure or function in the
// dictionary: the object and routine rows, the parameters with their type
// descriptors, the source text, the generated specific name and the
// creator's privilege. The routine compiler's store step calls these
// between the begin and the end of dictionary work; any non-zero status
// makes it end the work with roll back, so no partial registration stays.
// Parameter blocks as every dictionary procedure's: word 0 the status (0
// done, positive a condition, negative an error, -19075 without work
// block), word 1 the requesting USR.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Work block words that carry a registration from call to call: the id of
// the routine registered last (the parameter and privilege procedures
// refuse any other) and the grant-option word the creator's privilege takes
// (set by the registration, cleared by a usage the creator holds without
// grant option).
inline constexpr int32_t DDUCOM_ROUTINE_ID = 137;
inline constexpr int32_t DDUCOM_GRANT_OPTION = 138;

inline constexpr int32_t kObjectModule = 10;
inline constexpr int32_t kObjectProcedure = 11;
inline constexpr int32_t kObjectFunction = 12;
inline constexpr int32_t kObjectTrigger = 13;

// A routine as the compiler registers it.
struct DDRoutineRegistration {
  int32_t module_id = 0;  // 0: a routine of its own
  int32_t number = 0;     // inside a module: its number there (from 1)
  const char* schema = "";
  int32_t schema_length = 0;  // 0: the current ident's schema
  const char* name = "";
  int32_t name_length = 0;
  int32_t kind = kObjectProcedure;  // 11 PROCEDURE or 12 FUNCTION
  int32_t access = 2;               // 1 NO SQL .. 4 MODIFIES SQL DATA
  bool deterministic = false;
  const uint8_t* text3 = nullptr;  // the source, three bytes a character
  int32_t text_length = 0;
};

// DDRegRoutine: 1 when a routine of the schema, name and kind exists; 2 when
// the schema is not the current ident's; the new id into *id.
void DDRegRoutine(int32_t* base, int32_t* pb, const DDRoutineRegistration& r, int32_t* id);

// A parameter or result as the compiler describes it.
struct DDParameterRegistration {
  int32_t number = 0;
  int32_t mode = 1;  // 1 IN, 2 INOUT, 3 OUT
  int32_t type = 0;  // the compiler's type code
  int32_t length = 0;
  int32_t scale = 0;
};

// DDRegParams1: a parameter of the routine registered last: 1 when one of
// its number is there, 2 for another id, 3 when the type is refused
// (DDTypeDesc), 4 for a mode outside 1..3.
void DDRegParams1(int32_t* base, int32_t* pb, int32_t routine_id, const char* name,
                  int32_t name_length, const DDParameterRegistration& p);
// DDRegParams2: a function's result, written with the result flag and mode
// 3: 2 for another id, 3 for a refused type.
void DDRegParams2(int32_t* base, int32_t* pb, int32_t routine_id, const char* name,
                  int32_t name_length, const DDParameterRegistration& p);
// DDRegRoutinePriv: the creator's privilege on the routine registered last
// (EXECUTE of a PROCEDURE or FUNCTION, granted by "_SYSTEM", grantable as
// the grant-option word says): 1 for another id; for a trigger (kind 13) no
// row, and -12833 when the grant-option word was cleared.
void DDRegRoutinePriv(int32_t* base, int32_t* pb, int32_t routine_id, int32_t kind);
// DDRegRoutineSrc: a module's object and module rows and its text: 1 when
// an object of the schema and name exists, 2 for a schema not the current
// ident's; its id into *id (its routines take that id plus their number).
void DDRegRoutineSrc(int32_t* base, int32_t* pb, const char* schema, int32_t schema_length,
                     const char* name, int32_t name_length, const uint8_t* text3,
                     int32_t text_length, int32_t routines, int32_t* id);

// DDCutModuleSource: the text of one of its routines (`text3`, `length`
// characters) cut out of module `module_id`'s stored source, with the ";"
// that ends it and the blanks after that; the pieces are written again, and
// the module row takes the new text's first 400 characters. 1
// when the module has no source or its source does not hold the text.
void DDCutModuleSource(int32_t* base, int32_t* pb, int32_t module_id, const uint8_t* text3,
                       int32_t length);
// The stored source text of object `id` (its kind-ROUTINE source of the
// object's name): 1 when it has none.
void DDReadRoutineSource(int32_t* base, int32_t* pb, int32_t id, std::vector<uint8_t>* text3);

// The specific name of routine `id`: "SQL_PROCEDURE_SPECIFIC_" or
// "SQL_FUNCTION_SPECIFIC_", the first 20 characters of the name, "_" and
// the id.
std::string DDSpecificName(int32_t kind, const char* name, int32_t name_length, int32_t id);

// A trigger as the compiler registers it.
struct DDTriggerRegistration {
  const char* schema = "";
  int32_t schema_length = 0;  // 0: the current ident's schema
  const char* name = "";
  int32_t name_length = 0;
  const char* table_schema = "";
  int32_t table_schema_length = 0;
  const char* table = "";
  int32_t table_length = 0;
  int32_t timing = 3;              // 1 BEFORE, 2 INSTEAD OF, 3 AFTER
  int32_t event = 1;               // 1 INSERT, 2 UPDATE, 3 DELETE
  bool row = false;                // FOR EACH ROW, else STATEMENT
  const uint8_t* text3 = nullptr;  // the source
  int32_t text_length = 0;
  const uint8_t* condition3 = nullptr;  // the WHEN condition's text (none: length 0)
  int32_t condition_length = 0;
  std::vector<std::string> update_columns;  // the UPDATE OF list (the event columns)
  // The transition tables' names the trigger declares (empty: none); a
  // data change passes a trigger only the tables it names.
  std::string old_table, new_table;
};

// DDRegTrigger: 7 when the trigger's schema is not the current ident's;
// -12850 when the table is of another schema than the trigger (either
// named without one is of the current schema; `*user`, when given, names
// the table's); 2 when there is no such table; 3 for a synonym; 4 for a view without
// INSTEAD OF, 5 for a base table with it; -12648 when a routine uses the
// table (or a view, a stored statement or another trigger: `*user`, when
// given, names the first, "view S.N"); 6 for a base table whose databank
// is offline; DU_TABLE_IN_USE when another session holds the table open;
// 8 for a table with a large object column; 1 when the name is taken. The
// new id into *id.
void DDRegTrigger(int32_t* base, int32_t* pb, const DDTriggerRegistration& t, int32_t* id,
                  std::string* user = nullptr);
