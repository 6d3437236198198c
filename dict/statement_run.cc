// The run protocol over the work block's slots, the request interface's
// selection and the interpreter.
#include "dict/statement_run.h"

#include <cstring>

#include "dict/statement_params.h"
#include "dict/statement_prepare.h"
#include "dict/upper_services.h"
#include "dict/work_block.h"
#include "du/transactions.h"
#include "interp/exec_stm.h"
#include "kernel/control_blocks.h"
#include "kernel/statement_columns.h"
#include "kernel/system_block.h"
#include "kernel/table_use.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"

// Runs the dictionary's private statements kept in the work block's slots: a slot is prepared from
// its image on first use and reused after that, parameters are set with DDParams, and DDSelectRun
// reselects and runs the statement through the interpreter. Each entry takes a parameter block pb
// whose word 1 is the user and whose word 0 returns the status. DDSlotStatement returns the slot's
// statement, preparing and binding it when the slot is empty, or 0 with pb[0] set when that fails.
int32_t DDSlotStatement(int32_t* base, int32_t* pb, int32_t number, int32_t image) {
  const int32_t usr = pb[1];
  int32_t* slot = DDWorkSlot(base, usr, number, &pb[0]);
  if (slot == nullptr) return 0;
  if (slot[SLOT_STM] == 0) {
    slot[SLOT_STATUS] = 0;
    slot[SLOT_OWNER] = usr;
    DDPrepareImage(base, slot, kStmtImages[image]);
    if (slot[SLOT_STATUS] != 0) {
      pb[0] = slot[SLOT_STATUS];
      return 0;
    }
  }
  pb[0] = 0;
  return slot[SLOT_STM];
}

// Closing empties the slot, so the next DDSlotStatement or DDVariantStatement on it prepares the
// statement afresh.
int32_t DDReopenSlot(int32_t* base, int32_t* pb, int32_t number) {
  int32_t* slot = DDWorkSlot(base, pb[1], number, &pb[0]);
  if (slot == nullptr) return pb[0];
  if (slot[SLOT_STM] != 0) {
    DDClose(base, slot);
    pb[0] = slot[SLOT_STATUS];
  }
  return pb[0];
}

// With restart the statement is selected again and its position set to 0, which DDExecStm treats
// as starting over; without it the interpreter continues from the current position.
int32_t DDSelectRun(int32_t* base, int32_t* pb, int32_t stm, bool restart) {
  if (restart) {
    int32_t sel[3] = {0, pb[1], stm};
    DDSelStm(base, sel);
    if (sel[0] != 0) return pb[0] = sel[0];
    Wd(base, stm, STM_PC) = 0;
  }
  return pb[0] = DDExecStm(base, pb[1], stm);
}

int32_t DDVariantStatement(int32_t* base, int32_t* pb, int32_t number, int32_t image) {
  // Read before DDWorkSlot, which is handed pb[0] and may overwrite it: 0 prepares and binds, -3
  // prepares only.
  const int32_t mode = pb[0];
  int32_t* slot = DDWorkSlot(base, pb[1], number, &pb[0]);
  if (slot == nullptr) return 0;
  if (mode != 0 && mode != PREPARE_NO_BIND) {
    pb[0] = ERR_INVALID_MOS_PARAMETER;
    return 0;
  }
  // A statement prepared under the other mode is prepared again.
  if (slot[SLOT_STM] != 0 && slot[SLOT_STATUS] != mode) {
    DDClose(base, slot);
    if (slot[SLOT_STATUS] != 0) {
      pb[0] = slot[SLOT_STATUS];
      return 0;
    }
  }
  if (slot[SLOT_STM] == 0) {
    slot[SLOT_STATUS] = mode;
    slot[SLOT_OWNER] = pb[1];
    DDPrepareImage(base, slot, kStmtImages[image]);
    if (slot[SLOT_STM] == 0) {
      pb[0] = slot[SLOT_STATUS];
      return 0;
    }
    // DDPrepare leaves slot word 0 at 0 on success, so the mode is written back for the check
    // above to compare on the next call.
    slot[SLOT_STATUS] = mode;
  }
  pb[0] = 0;
  // Prepared without binding, the statement cannot run yet.
  return mode == PREPARE_NO_BIND ? 0 : slot[SLOT_STM];
}

namespace {

constexpr int32_t kPathElement = 1 + kSqlMaxNameBytes;  // an indicator and a name

// Parameter n of `stm`, a 387-byte schema path (see DDRunByPath).
int32_t SetPath(int32_t* base, int32_t usr, int32_t stm, int32_t n, const char* schema,
                int32_t length) {
  uint8_t path[LVL_PATH_BYTES - 1];
  std::memset(path, 255, sizeof path);
  const int32_t ucom = Wd(base, usr, USR_DDUCOM);
  const char* one = nullptr;
  // A schema argument of length 0 or less falls back to the user's DDUCOM schema when its path
  // flag is positive; failing both, the kernel builds the path from the user's level.
  if (length > 0) {
    one = schema;
  } else if (ucom != 0 && Wd(base, ucom, DDUCOM_PATH_FLAG) > 0) {
    one = reinterpret_cast<const char*>(&Wd(base, ucom, DDUCOM_SCHEMA));
    length = Wd(base, ucom, DDUCOM_SCHEMA_LENGTH);
  }
  int32_t status = 0;
  if (one == nullptr) {
    DSSetParPath(base, &status, stm, n, Wd(base, usr, USR_LVL));
    return status;
  }
  // A name longer than the field is refused: cut, it could name another
  // schema.
  if (length > kPathElement - 1) return ERR_INVALID_PARAMETER_VALUE;
  // For a schema "ABC", the first kPathElement - 1 bytes become "ABC" and then blanks; the rest of
  // the buffer stays 255.
  std::memset(path, ' ', kPathElement - 1);
  std::memcpy(path, one, static_cast<std::size_t>(length));
  DSSetParBin(base, &status, stm, n, path, 0);
  return status;
}

}  // namespace

int32_t DDRunByPath(int32_t* base, int32_t* pb, int32_t stm, const char* schema,
                    int32_t schema_length, const char* name, int32_t name_length,
                    std::string_view kind) {
  // Only parameters 1, 2 and 4 are set, and 4 only for a non-empty kind; a failed setting returns
  // before the statement runs.
  if ((pb[0] = SetPath(base, pb[1], stm, 1, schema, schema_length)) != 0) return pb[0];
  DDParams p(base, stm);
  p.TextLength(2, name, name_length);
  if (!kind.empty()) p.Text(4, kind);
  if ((pb[0] = p.status()) != 0) return pb[0];
  return DDSelectRun(base, pb, stm, true);
}

int32_t DDCursorByName(int32_t* base, int32_t* pb, int32_t number, int32_t image,
                       const char* name, int32_t length) {
  // A nonzero pb[0] on entry asks for a new selection by name; it is read first because
  // DDSlotStatement sets pb[0] to 0.
  const bool open = pb[0] != 0;
  const int32_t stm = DDSlotStatement(base, pb, number, image);
  if (stm == 0) return 0;
  if (open) {
    DDParams p(base, stm);
    p.TextLength(1, name, length);
    if ((pb[0] = p.status()) != 0) return 0;
  }
  return DDSelectRun(base, pb, stm, open) == 0 ? stm : 0;
}

void DDDropCursor(int32_t* base, int32_t* pb, int32_t number, int32_t image, bool open,
                  bool by_name, int32_t id, const char* name, int32_t name_length,
                  int32_t* id_out) {
  const int32_t stm = DDSlotStatement(base, pb, number, image);
  if (stm == 0) return;
  if (open) {
    DDParams p(base, stm);
    // The name form sets parameter 1 null and 2 to the name; the id form sets 1 to the id and 2
    // and 3 null.
    if (by_name)
      p.Null(1).TextLength(2, name, name_length);
    else
      p.Int(1, id).Null(2).Null(3);
    if ((pb[0] = p.status()) != 0) return;
  }
  if (DDSelectRun(base, pb, stm, open) != 0) return;
  // Column 1 of the result goes to id_out, with the read's status in pb[0].
  DSGetColInt(base, &pb[0], stm, 1, id_out);
}

void DDLevelSchemaDefault(int32_t* base, int32_t usr, const char** schema, int32_t* length) {
  // Only an empty schema is replaced, by the level name and its length from the user's DDUCOM
  // block.
  if (*length != 0) return;
  const int32_t ucom = Wd(base, usr, USR_DDUCOM);
  *schema = reinterpret_cast<const char*>(&Wd(base, ucom, DDUCOM_LEVEL_NAME));
  *length = Wd(base, ucom, DDUCOM_LEVEL_LENGTH);
}

void DDRunWithId(int32_t* base, int32_t* pb, int32_t number, int32_t image, int32_t id) {
  const int32_t stm = DDSlotStatement(base, pb, number, image);
  if (stm == 0) return;
  DDParams p(base, stm);
  p.Int(1, id);
  if ((pb[0] = p.status()) != 0) return;
  // Always reselects, so each call runs from the first instruction with the new id.
  DDSelectRun(base, pb, stm, true);
}

namespace {
constexpr int32_t kStatementSelected = 2;  // STATUS: selected, not yet run
constexpr int32_t kStatementRunning = 3;
}  // namespace

int32_t DDExecStm(int32_t* base, int32_t usr, int32_t stm) {
  // Position 0 of a statement left running starts it over: the runtime
  // starts a statement that is not running from its first instruction.
  if (Wd(base, stm, STM_PC) == 0 && Wd(base, stm, STM_STATUS) == kStatementRunning)
    Wd(base, stm, STM_STATUS) = kStatementSelected;
  int32_t pb[interp::kExecWords] = {0, usr, stm, 0, 0, 0};
  interp::DSExecStm(base, pb);
  return pb[interp::kExecResult];
}
