// What the prepare files share: the text copied out of the request, the
// reply description and the actions of the statement kinds at prepare time.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/error_numbers.h"
#include "request/execute/statement_link.h"
#include "request/prepare/statement_prepare.h"

namespace prepare_internal {

// The request's prepare area as the prepare works on it: its first eleven
// words, the host-variable list (ended by a kind below 1) and the text in
// three-byte characters.
struct PrepareText {
  int32_t header[PA_HEADER_WORDS] = {};
  std::vector<int32_t> hosts;
  std::vector<uint8_t> chars;
  int32_t length = 0;             // characters
  int32_t room = 0;               // characters the area had for the text
  int32_t prepare_kind = 0;       // after the prefix rule
  int32_t declare_statement = 0;  // the new statement's DECLARE_STM (code 69's context)
  // A statement stored (or prepared) under a stored-statement prefix: the
  // reply's kind becomes 111; `close_after_reply` when only the
  // description is the client's (the statement stored in the catalog).
  bool stored = false;
  bool close_after_reply = false;
  // The description a stored statement prepared by its name was kept
  // with, the reply's when it describes the rows the compilation gives.
  std::vector<int32_t> stored_description;
};

// The pre-scan's class of a text and, for a prefix or a stored statement's
// name, the positions of its schema (length 0: none) and name.
struct Prescan {
  int32_t klass = 0;
  int32_t qualifier_start = 0, qualifier_length = 0;
  int32_t name_start = 0, name_length = 0;
};

inline constexpr int32_t PRP_STORED_KIND = 111;
// Not a status the client sees: the prepare starts again with prepare kind 7.
inline constexpr int32_t PRP_RESTART = 1;
// The severity of a condition the prepare records as the user's error.
inline constexpr int32_t kUserErrorSeverity = 3;

// `status` into the session's result vector (bit vector 0); returns it.
int32_t PrepareFail(int32_t* base, int32_t usr, int32_t status);
// A path the prepare has no service for yet: logged by its name, -19040.
int32_t PrepareNotBuilt(int32_t* base, int32_t usr, const char* name);
// The stored definition `object` (a view) whose compiled tree is gone,
// compiled again from its stored text (compile mode 6, its names read in
// its own schema, in dictionary work of its own unless the session holds
// some), first each definition it reads whose tree is gone in turn;
// `depth`, *compiled and the thread's chain of definitions being compiled
// bound it. 0, -19007 when its text is gone, its tree did not come back or
// it is on the chain already (it reads itself), or the compilation's
// failure.
int32_t DSCompileDependents(int32_t* base, int32_t usr, int32_t object, int32_t depth,
                            int32_t* compiled);

// The generated update of an added check (statement kind 106): every row
// of the altered table changed to itself in the dictionary work the
// alteration left open (the update it left for the session), which then
// ends, committed when no row breaks the table's checks, else rolled
// back. 0, the update's failure (-10103 a row that breaks a check), or the
// commit's failure.
int32_t DSTouchTable(int32_t* base, int32_t usr);

// The pre-scan of `text`; class 0 when its arena failed.
Prescan ClassifyText(const PrepareText& text);
// The compilation of an SQL text (class 1) as the prepare's statement:
// compiled (a commit after it under statement scope), made the statement
// of word 5, the prefix rules tested; each further statement of the text
// (after a ";") a further member of it. The first one's kind in *kind.
int32_t PrepareSqlStatement(int32_t* base, int32_t* block, PrepareText& text, int32_t prefix_mode,
                            int32_t* kind);
// A routine-language text (class 4) through the routine compiler.
int32_t PrepareRoutineText(int32_t* base, int32_t* block, PrepareText& text, int32_t prefix_mode,
                           int32_t* kind);
// Classes 7-9: the statement behind a stored-statement prefix, prepared
// and (but for prepare kind 2 without a prefix mode) stored in the catalog.
int32_t PrepareUnderPrefix(int32_t* base, int32_t* block, PrepareText& text, const Prescan& scan,
                           int32_t prefix_mode, int32_t* kind);
// Class 10: a stored statement named by schema and name, its text read
// from the catalog and prepared.
int32_t PrepareStoredByName(int32_t* base, int32_t* block, PrepareText& text, const Prescan& scan,
                            int32_t prefix_mode, int32_t* kind);

// The stored statement a class-10 text names (`scan`'s positions counted
// from the text's first character), read in dictionary work of its own:
// *named the text's area words with the stored text, *description the
// description it was kept with (empty: none). The status (the look-up's
// refusals with "schema.name"; -18021 for a stored text of a prefix or a
// name).
int32_t ReadStoredStatement(int32_t* base, int32_t usr, const PrepareText& text,
                            const Prescan& scan, PrepareText* named,
                            std::vector<int32_t>* description);
// The statements of `text`, the first of class `klass` (1 or 4), as
// members of the prepare's statement from member `first_member` on (0:
// the first makes the statement, its kind in *kind); an EXECUTE STATEMENT
// after the first statement gives the stored text's statements as further
// members. Any other class after the first statement: -18021.
int32_t PrepareMembers(int32_t* base, int32_t* block, PrepareText& text, int32_t klass,
                       int32_t prefix_mode, int32_t* kind, int32_t first_member = 0);

// The text step (DSPrepareText) in two parts. ReadPrepareArea: the prepare
// area of `block` (code 85's layout) held to the `words` received and its
// text copied out in three-byte characters from `width`-byte ones; 0 or
// -16183 (also in RVEC_RCODE). PrepareAndDescribe: DSPrepareStm over the
// copy (the new statement in word 5, its kind in *kind), then
// DSPrepareReply; the status (-10250 the warning of a mapped type).
int32_t ReadPrepareArea(int32_t* base, const int32_t* block, int32_t words, int32_t width,
                        PrepareText* text);
int32_t PrepareAndDescribe(int32_t* base, int32_t* block, int32_t words, PrepareText& text,
                           int32_t* kind);

// The kinds a prefix mode of 1 accepts (and mode 2 refuses without a prefix).
bool AcceptedByPrefixOne(int32_t kind);
// The kinds whose compilation must leave a program.
bool NeedsProgram(int32_t kind);

// DSPrepareReply: the description of the statement in word 5 (or the plain
// one of a statement without its own) from word 7, adapted to the
// channel's protocol version; -19053 (RVEC_PC the words needed) when it
// does not fit the words word 9 offers.
int32_t DSPrepareReply(int32_t* base, int32_t* block, int32_t words, int32_t kind,
                       const std::vector<int32_t>* stored = nullptr);
// The description of statement `stm` before any adaptation to a client:
// its own, then each further statement's of its text, words 0 and 1 their
// total; false when it has none of its own.
bool FullDescription(int32_t* base, int32_t stm, std::vector<int32_t>* d);
// Two descriptions of the same rows and parameter sets: the same length,
// statement kind and counts, and each item's type, length and scale.
bool SameRows(const std::vector<int32_t>& a, const std::vector<int32_t>& b);

// Maps the types and lengths of a description's items (`d` from reply
// word 7) for a client below protocol version 30; true when a type was
// mapped for a client below version 5 (the warning -10250).
bool AdaptToVersion(std::vector<int32_t>* d, int32_t version);

// What the reply's statement kind does at prepare time: set-up and
// execution of queries and changes, transaction ends and starts, session
// settings. The status (`status_in`: word 3 as the request sent it).
int32_t PrepareTimeAction(int32_t* base, int32_t* block, const PrepareText& text,
                          int32_t status_in);

// The set-up of a query or change for execution (DSSetupStmTree); prepare
// kind 7 runs it at once (`status_in` its parameter sets) and area word 5
// = -4 holds it over commits. The status.
int32_t SetUpForExecution(int32_t* base, int32_t* block, const PrepareText& text,
                          int32_t status_in);
// Queries and data changes: the kinds a prepare sets up for execution.
bool RunKind(int32_t kind);

}  // namespace prepare_internal
