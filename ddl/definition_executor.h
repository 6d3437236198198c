// The definition statement executor: qqrtex hands an analysed definition to
// the executor of its statement kind; every executor runs one skeleton
// (begin dictionary work, its dictionary steps, a positive status mapped to
// a user error, commit or roll back, the whole definition again when the
// commit lost a conflict). Also the adapters of the dictionary work itself
// and DDWorkReset, and the install of the executor into the compiler's
// definition services.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/error_numbers.h"
#include "sql/front/compile_context.h"

// Statement kinds (word 0 of the statement node) the dispatcher takes.
inline constexpr int32_t kDefinitionKindFirst = 1;
inline constexpr int32_t kDefinitionKindLast = 48;

// How many times a definition runs in all when each commit loses a conflict
// with another user's dictionary work; the last loss is reported.
inline constexpr int32_t kDefinitionRunLimit = 8;

// The work block's schema mode word (set by CREATE SCHEMA while it runs its
// contained definitions; DDWorkReset clears it).
inline constexpr int32_t DDUCOM_SCHEMA_MODE = 133;

// qqrtex: runs the definition statement the parse root's top names.
void qqrtex(SqlCompileCtx* ctx, int32_t builder_block);
// A definition CREATE SCHEMA holds, run by the executor of its kind (views
// excepted: the schema runs those itself); a kind without executor leaves
// as in qqrtex (-19245 "QRT: qrexsc" for one no definition has).
void RunContainedDefinition(SqlCompileCtx* ctx, int32_t node);
// Ends the dictionary work an added check left open once the prepare has
// checked the table's rows in it: committed (mode 0) or rolled back (1),
// with what the definition made or holds, as its own end would. The
// commit's status.
int32_t DdlEndOpenDefinition(int32_t* base, int32_t usr, int32_t mode);
// The statement that checks the rows of an added check in its open work
// (the update of every row to itself), kept for the session's prepare;
// DdlOpenDefinitionTouch takes it ("" when none).
void SetOpenDefinitionTouch(int32_t usr, std::string sql);
std::string DdlOpenDefinitionTouch(int32_t usr);

// qrwbeg: begins dictionary work; 1 when begun, 0 when refused (the
// diagnostic is recorded).
int32_t qrwbeg(SqlCompileCtx* ctx);
// qrwcom: commits; 1 done, 0 when the definition must run again (the commit
// lost a conflict, or asked so by a positive status). A failure leaves the
// compilation through qclimerr.
int32_t qrwcom(SqlCompileCtx* ctx);
// qrwrbk: rolls back; a failure leaves through qclimerr.
void qrwrbk(SqlCompileCtx* ctx);
// qrlilo: a status no table maps. Below 1: recorded (QRT, severity 4) at the
// node's position and returns; otherwise the internal error -19255 with the
// status's digits, which leaves the compilation.
void qrlilo(SqlCompileCtx* ctx, int32_t node, int32_t status);
// qrprvpar: the parameter text of a privilege error ("I\t" the current
// ident, then "M\t" the kind word and "A\t" the name where given).
std::string qrprvpar(SqlCompileCtx* ctx, const char* kind_word, const std::string& name);

// Adapters of the dictionary work (the compiler's definition services).
void qrdbeg(SqlCompileCtx* ctx, int32_t* status);
void qrdend(SqlCompileCtx* ctx, int32_t* status, int32_t mode);
void qrdnop(SqlCompileCtx* ctx, int32_t* status);
// qrduse: the usage rows of what a statement compiled with an object id
// used (`entry`, one of its dependency records in the current block) for
// that object of kind `usage_kind` (22, a stored statement), through
// DDRegUsage: 0, 2 without the privilege, or its negative status.
void qrduse(SqlCompileCtx* ctx, int32_t object_id, int32_t usage_kind, int32_t entry,
            int32_t* status);

// DDWorkReset: ends the work block's schema mode (and the path to the
// schema being made it set) and takes the current schema back from the
// level name; -19075 without a work block.
void DDWorkReset(int32_t* base, int32_t* pb);

// One definition's run in the skeleton. `steps` calls the adapters in order
// and answers the first non-zero status (0 when all gave 0); `map` records
// the user error of a listed positive status and answers true, false when
// the status is not listed. Runs again when the commit asks for it.
// `map_negative`, when given, may record a negative status as the user's
// error (answering true) instead of ending the compilation.
void RunDefinition(SqlCompileCtx* ctx, int32_t node, const std::function<int32_t()>& steps,
                   const std::function<bool(int32_t)>& map,
                   const std::function<bool(int32_t)>& map_negative = nullptr);

// Records a user error of a definition (tag QRT, severity 3) at the
// position of node `node` (the statement's when 0).
void DefinitionError(SqlCompileCtx* ctx, int32_t node, int32_t code, const std::string& params);
// "X\t" value, the items of a parameter text joined by byte 0xFF.
std::string ParamItem(char letter, const std::string& value);
std::string ParamItems(std::initializer_list<std::string> items);

// What a definition made outside the dictionary transaction (a databank
// file, a kernel table) is undone by when that transaction does not
// commit: each undo of session `usr` runs once after its roll back, or
// after a commit that failed; a commit forgets them.
void OnDefinitionRollback(int32_t usr, std::function<void()> undo);
// What a definition removes outside the dictionary transaction (a dropped
// table's kernel tree, a databank's file) goes only once that transaction
// commits: each step of session `usr` runs once, in the order given, after
// the commit (a work folded into its client's transaction: after that
// transaction's commit); anything else forgets them.
void OnDefinitionCommit(int32_t usr, std::function<void()> step);

// Holds table `table` against every open (DUHoldTable) until the
// session's dictionary work ends, or, folded into a transaction its client
// keeps, until that transaction ends: a definition that gives the table a
// new index so keeps any session from writing rows through a description
// without it. 0, or DU_TABLE_IN_USE when the table is in use.
// `own_opens`: the session's own statements open the table meanwhile (a
// definition whose work runs one over it), every other session's do not.
int32_t HoldTableForDefinition(int32_t* base, int32_t usr, int32_t table, bool own_opens = false);

// Holds, as HoldTableForDefinition does, every base table that view
// `view` reads (its usage rows: a subquery's table and one only computed
// from too), through the views it reads: a trigger made or
// dropped on the view changes what a change of it does, so no statement
// may hold a program that writes those tables past it meanwhile. 0, or
// ERR_TABLE_LOCKED_ANOTHER_OWNER when a table is in use (a statement of
// any session, the definer's own too, holds it).
int32_t HoldViewTablesForDefinition(int32_t* base, int32_t usr, int32_t view);

// The object row of a new object (DDInsObject), unless another session
// holds its name: a definition folded into a transaction its client keeps
// holds the names it inserted until that transaction ends, and no other
// session's definition waits for a client, so it is refused at once with
// ERR_TABLE_LOCKED (status -16001, "Table locked by other user"), nothing made.
// An inserted name is the session's open work's until the work ends.
void DdlInsObject(int32_t* base, int32_t* pb, int32_t id, int32_t kind, const std::string& schema,
                  const std::string& name);

// What a definition removes, held as its inserted names are: an object by
// its id (a dropped table, view, routine ..., or the table or object whose
// privilege a REVOKE takes back), an ident or a schema by its name. Folded
// into a transaction its client keeps, the removal is not seen by another
// session until that transaction commits: a definition of another session
// that rests on a held one (a usage row of it, a privilege on it or to it,
// an object in it) is refused at once with ERR_TABLE_LOCKED, as the insert of a
// held name is, instead of committing beside the removal.
enum class Removed { kObject, kIdent, kSchema };
void DdlHoldRemoved(int32_t usr, Removed kind, const std::string& key);
// ERR_TABLE_LOCKED when another session holds `key` removed, else 0.
int32_t DdlRemovedHeld(int32_t usr, Removed kind, const std::string& key);
inline void DdlHoldRemoved(int32_t usr, int32_t id) {
  DdlHoldRemoved(usr, Removed::kObject, std::to_string(id));
}
inline int32_t DdlRemovedHeld(int32_t usr, int32_t id) {
  return DdlRemovedHeld(usr, Removed::kObject, std::to_string(id));
}

// A definition that is not a compiled statement (a stored statement's
// registration): `steps` run in dictionary work of their own as every
// definition's do, one at a time with the others, the names they insert
// (DdlInsObject) held, the commit awaited until a search by name finds its
// rows, run again when the commit loses a conflict (at most
// kDefinitionRunLimit times). A failing step rolls the work back. The
// status; `*where` 0 the begin's, 1 the steps', 2 the commit's. `steps`
// must not run a definition itself.
int32_t DdlRunDefinitionWork(int32_t* base, int32_t usr, const std::function<int32_t()>& steps,
                             int32_t* where);

// The kernel word storage the definitions work on.
int32_t* DefinitionBase();

// Installs qqrtex, qrdend, qrdnop and qrduse as the compiler's definition services.
void DdlInstallDefinitionServices();

// A test's stand-in for the dictionary commit: called instead of the
// commit's DDEndWork with the parameter block; nullptr restores the real
// one. Returns the one it replaces.
using DefinitionCommit = void (*)(int32_t* base, int32_t* pb);
DefinitionCommit DdlSetDefinitionCommit(DefinitionCommit commit);
