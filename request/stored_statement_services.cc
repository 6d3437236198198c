// The stored statements' service table (stored_statement_services.h).
#include "request/stored_statement_services.h"

#include <cstring>

#include "kernel/error_report.h"
#include "platform/error_numbers.h"

namespace {

// Every entry stays null until RequestInstallStoredStatements fills it. Each wrapper below checks
// only its own entry.
StoredStatementServices g_services;

int32_t Missing(const char* name) {
  // The missing service's name is reported with the error, and the same code is returned to the
  // wrapper.
  DSErrRep(name, static_cast<int32_t>(std::strlen(name)), ERR_INVALID_SYSTEM_IDENTIFIER, SEV_ERROR);
  return ERR_INVALID_SYSTEM_IDENTIFIER;
}

}  // namespace

StoredStatementServices RequestInstallStoredStatements(const StoredStatementServices* services) {
  StoredStatementServices old = g_services;
  // The whole table is replaced; a null argument empties it. The previous table is returned, so a
  // caller can reinstall it.
  g_services = services != nullptr ? *services : StoredStatementServices{};
  return old;
}

void DSRegisterStatement(int32_t* base, int32_t* pb, const char* schema, int32_t schema_length,
                         const char* name, int32_t name_length, int32_t* id) {
  if (g_services.register_statement == nullptr) {
    // Without the service only pb[0] gets the error: the outputs are left as they were.
    pb[0] = Missing("DDRegSysObj");
    return;
  }
  g_services.register_statement(base, pb, schema, schema_length, name, name_length, id);
}

void DSDescribeStatement(int32_t* base, int32_t* pb, int32_t stm, int32_t id, int32_t kind,
                         const uint8_t* text, int32_t text_length, const int32_t* items,
                         int32_t item_count, const int32_t* description,
                         int32_t description_words) {
  if (g_services.describe == nullptr) {
    pb[0] = Missing("DDDescribe1");
    return;
  }
  g_services.describe(base, pb, stm, id, kind, text, text_length, items, item_count, description,
                      description_words);
}

void DSStatementDescription(int32_t* base, int32_t* pb, int32_t id, std::vector<int32_t>* words) {
  // The vector is emptied before the check, so a missing service also answers no words.
  words->clear();
  if (g_services.description == nullptr) {
    pb[0] = Missing("DDDescribe5");
    return;
  }
  g_services.description(base, pb, id, words);
}

void DSFindStatement(int32_t* base, int32_t* pb, const char* schema, int32_t schema_length,
                     const char* name, int32_t name_length, int32_t* id, int32_t* text_length) {
  if (g_services.find == nullptr) {
    pb[0] = Missing("DDDescribe2");
    return;
  }
  g_services.find(base, pb, schema, schema_length, name, name_length, id, text_length);
}

void DSStatementText(int32_t* base, int32_t* pb, int32_t id, uint8_t* out, int32_t capacity,
                     int32_t* length) {
  if (g_services.text == nullptr) {
    pb[0] = Missing("DDDescribe3");
    return;
  }
  g_services.text(base, pb, id, out, capacity, length);
}

int32_t DSSessionBlock(int32_t* base, int32_t usr) {
  if (g_services.session_block == nullptr) {
    Missing("DDSessBlk");
    // A missing service is still reported, but the caller gets only a session block of 0, without
    // the code.
    return 0;
  }
  return g_services.session_block(base, usr);
}

int32_t DSSessionReference(int32_t* base, int32_t usr) {
  if (g_services.session_reference == nullptr) {
    Missing("DDSessRef");
    // As for the session block, a missing service answers 0 after its report.
    return 0;
  }
  return g_services.session_reference(base, usr);
}

int32_t DSEndOpenDefinition(int32_t* base, int32_t usr, int32_t mode) {
  if (g_services.end_open_definition == nullptr) {
    // Unlike the session lookups, the error code itself is the answer.
    return Missing("DdlEndOpenDefinition");
  }
  return g_services.end_open_definition(base, usr, mode);
}

std::string DSOpenDefinitionTouch(int32_t usr) {
  if (g_services.open_definition_touch == nullptr) {
    Missing("DdlOpenDefinitionTouch");
    // A missing service answers an empty string after the report.
    return "";
  }
  return g_services.open_definition_touch(usr);
}

int32_t DSRunDefinition(int32_t* base, int32_t usr, const std::function<int32_t()>& steps,
                        int32_t* where) {
  if (g_services.run_definition == nullptr) {
    *where = 0;
    return Missing("DdlRunDefinitionWork");
  }
  return g_services.run_definition(base, usr, steps, where);
}
