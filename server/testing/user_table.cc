// The tests' user table (user_table.h).
#include "server/testing/user_table.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ddl/physical_tables.h"
#include "dict/dictionary_services.h"
#include "dict/statement_functions.h"
#include "dict/work_block.h"
#include "dk/request.h"
#include "dk/table_entries.h"
#include "kernel/control_blocks.h"
#include "kernel/databank_control.h"
#include "kernel/system_block.h"
#include "platform/sql_limits.h"
#include "request/sessions/databank_requests.h"

namespace {

constexpr int32_t kObjectTable = 6;
constexpr int32_t kObjectDatabank = 1;
constexpr int32_t kBaseTable = 1;
constexpr int32_t kOptionTrans = 2;  // the dictionary's "TRANS"
constexpr int32_t kModeTrans = 2;    // the kernel's transaction mode of a TRANS databank
constexpr char kTestDatabank[] = "TESTDATA";

std::string Failed(const char* what, int32_t status) {
  return std::string(what) + " answered " + std::to_string(status);
}

// Whether databank `lid` is open in the kernel: a databank whose files
// were closed keeps its DCB without a DID.
bool IsOpen(int32_t* base, int32_t lid) {
  int32_t look[OPD_WORDS] = {5, lid};
  DSOpenDcb(base, look);
  return look[OPD_KIND] == 0 && look[OPD_DCB] != 0 && Wd(base, look[OPD_DCB], DCB_DID) != 0;
}

// Databank `lid` opened for the administrator's session (kind 3), held
// until its logout; "" or what failed.
std::string OpenForAdministrator(const StartedDatabase& db, int32_t lid) {
  int32_t open[DBR_WORDS] = {3, db.admin_usr, lid, 0, -1};
  DSOpenDbReq(db.base, open);
  return open[DBR_STATUS] != 0 ? Failed("DSOpenDbReq", open[DBR_STATUS]) : "";
}

// The user databank: its catalog row and object by the administrator's
// committed work, its file in the home, then opened for the
// administrator's session, whose reference holds it until the logout.
std::string MakeTestDatabank(const StartedDatabase& db, int32_t* lid) {
  int32_t* base = db.base;
  const int32_t usr = db.admin_usr;
  const std::string owner = kStartedAdmin, name = kTestDatabank;
  const std::string file = db.home + "/testdata.dbf";
  int32_t pb[2] = {0, usr};
  DDBegWork(base, pb);
  if (pb[0] != 0) return Failed("DDBegWork", pb[0]);
  const int32_t taken = NewKernelIds(base, usr, 1, lid);
  std::string failure = taken != 0 ? Failed("NewKernelIds", taken) : "";
  int32_t ins[2] = {0, usr};
  if (failure.empty()) {
    DDInsDatabank(base, ins, *lid, *lid, name.data(), static_cast<int32_t>(name.size()),
                  owner.data(), static_cast<int32_t>(owner.size()), file.data(),
                  static_cast<int32_t>(file.size()), kOptionTrans, true);
    if (ins[0] == 0)
      DDInsObject(base, ins, *lid, kObjectDatabank, owner.data(),
                  static_cast<int32_t>(owner.size()), name.data(),
                  static_cast<int32_t>(name.size()));
    if (ins[0] != 0) failure = Failed("DDInsDatabank", ins[0]);
  }
  int32_t end[2] = {failure.empty() ? 0 : 1, usr};
  DDEndWork(base, end);
  if (failure.empty() && end[0] != 0) failure = Failed("DDEndWork", end[0]);
  if (failure.empty()) failure = MakeDatabankFile(base, *lid, name, file, 0, kModeTrans);
  if (failure.empty()) failure = OpenForAdministrator(db, *lid);
  return failure;
}

// A column as the dictionary and the record hold it.
struct Column {
  std::string name;
  int32_t type, length, scale, offset, bytes;
};

// Dictionary type codes: 3 INTEGER (precision 10), 2 DECIMAL, 1 CHARACTER.
// The stored field is the null indicator and then the value: packed digits
// of precision p in p / 2 + 1 bytes, or the characters.
bool ColumnOf(const UserColumn& c, Column* out) {
  int32_t p = 0, s = 0, n = 0;
  out->name = c.name;
  out->scale = 0;
  if (c.type == "INTEGER") {
    out->type = 3;
    out->length = 10;
    out->bytes = 7;
  } else if (std::sscanf(c.type.c_str(), "DECIMAL(%d,%d)", &p, &s) == 2 && p >= 1 && p <= 31 &&
             s >= 0 && s <= p) {
    out->type = 2;
    out->length = p;
    out->scale = s;
    out->bytes = p / 2 + 2;
  } else if (std::sscanf(c.type.c_str(), "CHAR(%d)", &n) == 1 && n >= 1 && n <= 254) {
    out->type = 1;
    out->length = n;
    out->bytes = n + 1;
  } else {
    return false;
  }
  return true;
}

std::string MakeTable(const StartedDatabase& db, const std::string& name,
                      const std::vector<UserColumn>& columns) {
  if (columns.empty()) return "no columns";
  std::string made;
  const int32_t databank = TestDatabank(db, &made);
  if (databank == 0) return made;
  struct {
    std::vector<Column> columns;
    int32_t record_bytes = 0;
  } shape;
  for (const UserColumn& u : columns) {
    Column c;
    if (!ColumnOf(u, &c)) return "unknown type " + u.type;
    c.offset = shape.record_bytes;
    shape.record_bytes += c.bytes;
    shape.columns.push_back(c);
  }
  const int32_t key_bytes = shape.columns[0].bytes;
  const char* key_name = shape.columns[0].name.c_str();
  int32_t* base = db.base;
  const int32_t usr = db.admin_usr;
  int32_t pb[2] = {0, usr};
  DDBegWork(base, pb);
  if (pb[0] != 0) return Failed("DDBegWork", pb[0]);
  // The ids name the kernel's table too: the kernel's own numbers are
  // passed over, as a definition passes them over.
  int32_t id = 0;
  const int32_t taken = NewKernelIds(base, usr, 2, &id);
  const int32_t key_id = id + 1;
  std::string failure = taken != 0 ? Failed("NewKernelIds", taken) : "";
  const std::string schema = kStartedAdmin;
  auto step = [&](const char* what, auto&& call) {
    if (!failure.empty()) return;
    int32_t p[2] = {0, usr};
    call(p);
    if (p[0] != 0) failure = Failed(what, p[0]);
  };
  step("DDInsObject", [&](int32_t* p) {
    DDInsObject(base, p, id, kObjectTable, schema.data(), static_cast<int32_t>(schema.size()),
                name.data(), static_cast<int32_t>(name.size()));
  });
  step("DDInsTable",
       [&](int32_t* p) { DDInsTable(base, p, id, kBaseTable, 1, key_bytes, true, databank); });
  int32_t number = 0;
  for (const Column& c : shape.columns) {
    step("DDInsColumn", [&](int32_t* p) {
      DDColumnDef d;
      d.name = c.name.data();
      d.name_length = static_cast<int32_t>(c.name.size());
      d.number = ++number;
      d.type = c.type;
      d.length = c.length;
      d.scale = c.scale;
      d.nullable = c.offset != 0;
      d.offset = c.offset;
      d.byte_length = c.bytes;
      DDInsColumn(base, p, id, d, nullptr, 0);
    });
  }
  // The primary key: the table's own key, its first bytes.
  step("DDInsConstraint", [&](int32_t* p) {
    DDInsConstraint(base, p, key_id, 1, id, key_bytes, 1, key_bytes, 0, databank);
  });
  step("DDInsKey", [&](int32_t* p) {
    DDInsKey(base, p, key_id, id, 1, key_name, static_cast<int32_t>(std::strlen(key_name)), 1, 1,
             1);
  });
  step("DDUpdTableInts",
       [&](int32_t* p) { DDUpdTableInts(base, p, id, key_bytes, shape.record_bytes, 0, number); });
  for (int32_t privilege = 1; privilege <= 4; ++privilege) {
    step("DDInsTablePriv", [&](int32_t* p) {
      DDInsTablePriv(base, p, id, privilege, schema.data(), static_cast<int32_t>(schema.size()),
                     "SYSTEM", 6, false, false);
    });
  }
  for (int32_t privilege : {2, 4}) {
    for (const Column& c : shape.columns) {
      step("DDInsColumnPriv", [&](int32_t* p) {
        DDInsColumnPriv(base, p, id, privilege, c.name.data(), static_cast<int32_t>(c.name.size()),
                        schema.data(), static_cast<int32_t>(schema.size()), "SYSTEM", 6, false);
      });
    }
  }
  // The table itself, left closed for record access to open by number.
  if (failure.empty()) {
    int32_t b[CRT_WORDS] = {};
    b[RQ_DID] = databank;
    b[RQ_TYPE] = 10;
    b[RQ_TBL] = id;
    b[RQ_KEY_LENGTH] = key_bytes;
    b[RQ_RECORD_LENGTH] = shape.record_bytes;
    DKCRT1(b);
    if (b[RQ_STATUS] != 0) failure = Failed("DKCRT1", b[RQ_STATUS]);
    b[RQ_STATUS] = 0;
    if (failure.empty()) {
      DKCLT1(b);
      if (b[RQ_STATUS] != 0) failure = Failed("DKCLT1", b[RQ_STATUS]);
    }
  }
  int32_t end[2] = {failure.empty() ? 0 : 1, usr};
  DDEndWork(base, end);
  if (failure.empty() && end[0] != 0) failure = Failed("DDEndWork", end[0]);
  return failure;
}

}  // namespace

void PutBlankPadded(int32_t* words, const std::string& text, int32_t bytes) {
  char* b = reinterpret_cast<char*>(words);
  std::memset(b, ' ', static_cast<size_t>(bytes));
  std::memcpy(b, text.data(), std::min<size_t>(text.size(), static_cast<size_t>(bytes)));
}

std::string MakeDatabankFile(int32_t* base, int32_t lid, const std::string& name,
                             const std::string& file, int32_t close_mode, int32_t type) {
  std::array<int32_t, ODF_WORDS> rq{};
  rq[ODF_MODE] = 3;
  rq[ODF_LID] = lid;
  rq[ODF_SEQNO] = 1;
  rq[ODF_TYPE] = type;
  rq[ODF_SIZE] = 8;
  PutBlankPadded(rq.data() + ODF_NAME, name, kSqlMaxNameBytes);
  PutBlankPadded(rq.data() + ODF_FILE, file, 256);
  DSOpenDbFile(base, rq.data());
  if (rq[0] != 0) return "DSOpenDbFile " + std::to_string(rq[0]);
  int32_t cls[CLS_WORDS] = {close_mode, lid, -1};
  DSCloseDcb(base, cls);
  if (cls[0] != 0) return "DSCloseDcb " + std::to_string(cls[0]);
  return "";
}

int32_t TestDatabank(const StartedDatabase& db, std::string* failure) {
  // Made once for each database (its home): a restart keeps the catalog
  // row and the file but not the open, which the administrator's session
  // held until its logout; a new database has neither.
  static std::string home;
  static int32_t lid = 0;
  static std::string made;
  if (home != db.home) {
    home = db.home;
    lid = 0;
    made = MakeTestDatabank(db, &lid);
  } else if (made.empty() && !IsOpen(db.base, lid)) {
    made = OpenForAdministrator(db, lid);
  }
  *failure = made;
  return made.empty() ? lid : 0;
}

std::string MakeTestTable(const StartedDatabase& db, const std::string& name,
                          const std::vector<UserColumn>& columns) {
  return MakeTable(db, name, columns);
}

std::string MakeUserTable(const StartedDatabase& db, const std::string& name) {
  return MakeTable(db, name, {{"A", "INTEGER"}, {"B", "INTEGER"}, {"C", "CHAR(10)"}});
}

std::string MakeCharKeyTable(const StartedDatabase& db, const std::string& name) {
  return MakeTable(db, name, {{"K", "CHAR(3)"}, {"V", "INTEGER"}});
}
