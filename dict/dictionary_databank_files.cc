// The rows of a databank as its files.
#include <algorithm>
#include <cstring>

#include "dict/dictionary_cursors.h"
#include "dict/statement_params.h"
#include "dict/statement_prepare.h"
#include "dict/statement_run.h"
#include "dict/work_block.h"
#include "platform/error_numbers.h"
#include "platform/sql_limits.h"

namespace {

bool DictionaryDatabankFilesNameFits(int32_t length) {
  return length >= 1 && length <= kSqlMaxNameBytes;
}

}  // namespace

void DDCurDatabankFile(int32_t* base, int32_t* pb, const char* name, int32_t name_length,
                       DDDatabankFileRow* out) {
  // pb[0] carries the mode: 0 fetches the next row of an open walk, while 1 and 3 open a new walk
  // by name. Any other value fails, and so does a name that does not fit when opening, before any
  // statement work is done.
  const int32_t mode = pb[0];
  if ((mode != 0 && mode != 1 && mode != 3) ||
      (mode != 0 && !DictionaryDatabankFilesNameFits(name_length))) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  if (mode != 0) {
    // For modes 1 and 3 the slot is reopened first, and any nonzero result stops the call; pb[0]
    // is then set back to the mode before DDWalk reads it.
    if (DDReopenSlot(base, pb, SLOT_DDCurDatabankFile) != 0) return;
    pb[0] = mode;  // the walk opens
  }
  const int32_t stm =
      DDWalk(base, pb, SLOT_DDCurDatabankFile, IMAGE_DDCurDatabankFile, [&](DDParams& p) {
        // Mode 1 binds the name as parameter 1 with 3 and 4 NULL; mode 3 binds it as parameter 3
        // with 1 and 2 NULL.
        if (mode == 1)
          p.TextLength(1, name, name_length).Null(3).Null(4);
        else
          p.Null(1).Null(2).TextLength(3, name, name_length);
      });
  // A zero statement means no row came, and pb[0] already holds the status.
  if (stm == 0) return;
  DDColumnReader c(base, stm);
  DDDatabankFileRow r{};
  r.id = c.Int(1, 0);
  r.number = c.Int(2, 0);
  r.first_flag = DDIs(c.Text(3), "YES") ? 1 : 0;
  // The second flag accepts both Y and YES, the first flag only YES.
  r.second_flag = DDIs(c.Text(4), "Y") || DDIs(c.Text(4), "YES") ? 1 : 0;
  DDCopyName(c.Text(5), r.name, &r.name_length);
  DDCopyName(c.Text(6), r.second_name, &r.second_name_length);
  std::memset(r.file, ' ', sizeof r.file);
  const std::string_view file = c.Text(7);
  std::memcpy(r.file, file.data(), std::min(file.size(), sizeof r.file));
  r.file_length = static_cast<int32_t>(std::min(file.size(), sizeof r.file));
  // The file is blank-padded to its field, and its length drops trailing blanks and NULs, so a
  // stored "ab  " gives a length of 2.
  while (r.file_length > 0 && (r.file[r.file_length - 1] == ' ' || r.file[r.file_length - 1] == 0))
    --r.file_length;
  r.option = DDOptionOf(c.Text(8));
  r.logical_id = c.Int(9, 0);
  const std::string_view type = c.Text(10);
  r.type = type.empty() ? ' ' : type[0];
  // The row reaches *out only when every column read succeeded.
  if ((pb[0] = c.status()) == 0) *out = r;
}

void DDUpdDatabankFile(int32_t* base, int32_t* pb, int32_t id, int32_t number,
                       const char* second_name, int32_t second_name_length, const char* stamp) {
  // Mode 3 stores YES and mode 4 stores NO padded to three bytes. An empty second name is allowed
  // and binds NULL in parameters 3 and 4.
  const int32_t mode = pb[0];
  if ((mode != 3 && mode != 4) || second_name_length < 0 || second_name_length > kSqlMaxNameBytes) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  const int32_t stm = DDSlotStatement(base, pb, SLOT_DDUpdDatabankFile, IMAGE_DDUpdDatabankFile);
  if (stm == 0) return;
  DDParams p(base, stm);
  p.Int(1, id).Int(2, number);
  if (second_name_length > 0)
    p.TextLength(3, second_name, second_name_length);
  else
    p.Null(3).Null(4);
  p.Text(5, mode == 3 ? "YES" : "NO ");
  // A non-null stamp is always read as exactly 16 bytes; a null stamp binds NULL in parameters 6
  // and 7.
  if (stamp != nullptr)
    p.TextLength(6, stamp, 16);
  else
    p.Null(6).Null(7);
  if ((pb[0] = p.status()) != 0) return;
  DDSelectRun(base, pb, stm, true);
}

void DDUpdDatabankFileName(int32_t* base, int32_t* pb, int32_t id, int32_t number, const char* file,
                           int32_t file_length) {
  // The file name takes 1 to 256 bytes, a wider limit than the name checks.
  if (file_length < 1 || file_length > 256) {
    pb[0] = ERR_INVALID_PARAMETER_VALUE;
    return;
  }
  const int32_t stm =
      DDSlotStatement(base, pb, SLOT_DDUpdDatabankFileName, IMAGE_DDUpdDatabankFileName);
  if (stm == 0) return;
  DDParams p(base, stm);
  p.Int(1, id).Int(2, number).TextLength(3, file, file_length);
  if ((pb[0] = p.status()) != 0) return;
  DDSelectRun(base, pb, stm, true);
}
