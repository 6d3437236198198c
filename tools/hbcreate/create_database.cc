// The creation's steps in order, each on the server's own code: the home
// directory, the databank kernel and the four databank files, the system
// tables (DKCRT1), the rows (record access), a stop, the verification by a
// start of the database and the administrator's login, the registry
// section.
#include "tools/hbcreate/create_database.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "catalog_gen.h"
#include "ddl/databanks.h"
#include "dict/dictionary_services.h"
#include "dict/work_block.h"
#include "kernel/word_storage.h"
#include "kernel/xa_branches.h"
#include "platform/error_numbers.h"
#include "platform/registry.h"
#include "server/database_run.h"
#include "tools/hbcreate/catalog_tables.h"
#include "tools/hbcreate/databank_files.h"
#include "tools/hbcreate/home_directory.h"

namespace {

// Example: Status("cannot open system table 5", -3) gives "cannot open system table 5 (status
// -3)".
std::string Status(const std::string& what, int32_t status) {
  return what + " (status " + std::to_string(status) + ")";
}

// The status of a creation stopped between two steps.
constexpr int32_t kStopped = 1;

// True when the creation is to stop before its next step, with *error set.
bool Stopped(const CreationStop& stop, std::string* error) {
  // An empty stop, or one that answers false, lets the creation go on.
  if (!stop || !stop()) return false;
  *error = "the creation was interrupted";
  return true;
}

// The bytes an index orders its entries by: its key columns, then the
// table's key.
CatalogRecord IndexKey(const CatalogTable& t, const CatalogIndex& ix, const CatalogRecord& row) {
  // The key columns are taken in the index's key order, and the table's key is appended after
  // them. Rows equal in the index columns are therefore ordered by the table's key.
  CatalogRecord key;
  for (int32_t k = 0; k < ix.key_count; ++k) {
    const CatalogColumn& c = kCatalogColumns[kCatalogIndexKeys[ix.first_key + k]];
    key.insert(key.end(), row.begin() + c.offset, row.begin() + c.offset + c.width);
  }
  key.insert(key.end(), row.begin(), row.begin() + t.key_length);
  return key;
}

int32_t WriteRows(CatalogStore& store, const std::vector<TableRows>& rows, const CreationStop& stop,
                  std::string* error) {
  // Every system table is opened before any row is inserted. The stop is asked only once, between
  // the opens and the inserts, and never between rows.
  for (int32_t i = 0; i < kCatalogTableCount; ++i) {
    if (const int32_t rc = store.Open(kCatalogTables[i].number)) {
      *error = Status("cannot open system table " + std::to_string(kCatalogTables[i].number), rc);
      return rc;
    }
  }
  if (Stopped(stop, error)) return kStopped;
  for (const TableRows& t : rows) {
    for (const CatalogRecord& row : t.rows) {
      // Rows go in the order of `rows`. The first failing insert ends the writing and its status
      // is returned.
      const int32_t rc = store.Insert(t.table, row);
      if (rc != 0) {
        *error = Status("cannot insert a row into system table " + std::to_string(t.table), rc);
        return rc;
      }
    }
  }
  return 0;
}

// The files, tables and rows, on the creation's databank kernel; 0 or a
// failure.
int32_t WriteDatabase(const std::string& home, const CreateOptions& options,
                      const uint8_t scrambled[kPasswordBytes], const CreationStop& stop,
                      std::string* error) {
  std::vector<TableRows> rows;
  int32_t table = 0;
  // The rows are formed before any file is written, so a row that does not fit its table fails
  // before the system databank file exists. On failure, table names the table concerned.
  if (int32_t rc = NewDatabaseRows(options.admin, scrambled, &rows, &table)) {
    *error = Status("a row of system table " + std::to_string(table) + " does not fit it", rc);
    return rc;
  }
  if (Stopped(stop, error)) return kStopped;
  int32_t rc = CreateSystemDatabankFile(home, options);
  if (rc != 0) {
    *error = Status(std::string("cannot create databank file ") + kDatabankFiles[0].file, rc);
    return rc;
  }
  if (Stopped(stop, error)) return kStopped;
  // On failure, table names the system table that could not be created.
  rc = CreateCatalogTables(1, &table);
  if (rc != 0) {
    *error = Status("cannot create system table " + std::to_string(table), rc);
    return rc;
  }
  {
    // The store lives only within this block, which ends before WriteDatabase returns and before
    // CreateInHome stops the kernel.
    CatalogStore store;
    rc = HandOverSystemDatabank();
    if (rc == 0) rc = store.Start(home);
    // This message covers only the hand-over and the store's start; the later steps set their own.
    if (rc != 0) *error = Status("cannot set up record access", rc);
    if (rc == 0) rc = WriteRows(store, rows, stop, error);
    // The other three databank files are made through the store, each with its units from the
    // options. The stop is asked before each one, and the loop ends at the first failure.
    for (int32_t i = 1; rc == 0 && i < kDatabankFileCount; ++i) {
      if (Stopped(stop, error)) return kStopped;
      const DatabankFile& f = kDatabankFiles[i];
      rc = store.CreateDatabank(home, f.lid, f.type, DatabankUnits(options, f.lid), f.name, f.file);
      if (rc != 0) *error = Status(std::string("cannot create databank file ") + f.file, rc);
    }
  }
  return rc;
}

// The steps between the home directory and the registry; 0 or a failure.
int32_t CreateInHome(const std::string& home, const CreateOptions& options,
                     const uint8_t scrambled[kPasswordBytes], const std::string& password,
                     const CreationStop& stop, std::string* error) {
  int32_t rc = StartCreationKernel();
  if (rc != 0) {
    *error = Status("cannot start the databank kernel", rc);
    return rc;
  }
  rc = WriteDatabase(home, options, scrambled, stop, error);
  // Stopped, the kernel writes every page; the start reads what is on disk.
  const int32_t stopped = StopCreationKernel();
  if (rc == 0 && stopped != 0) {
    *error = Status("the databank kernel did not stop cleanly", stopped);
    rc = stopped;
  }
  if (rc != 0) return rc;
  // A stop is still honoured between the kernel's shutdown and the verification start.
  if (Stopped(stop, error)) return kStopped;
  return VerifyByStart(home, options, password, error);
}

}  // namespace

int32_t VerifyDatabase(CatalogStore& store, const std::vector<TableRows>& rows,
                       std::string* error) {
  // Rows are grouped by table number, and a table named in several TableRows entries collects all
  // of them.
  std::map<int32_t, std::vector<CatalogRecord>> expected;
  for (const TableRows& t : rows) {
    std::vector<CatalogRecord>& e = expected[t.table];
    e.insert(e.end(), t.rows.begin(), t.rows.end());
  }
  for (int32_t i = 0; i < kCatalogTableCount; ++i) {
    const CatalogTable& t = kCatalogTables[i];
    const std::string name = "system table " + std::to_string(t.number);
    if (const int32_t rc = store.Open(t.number)) {
      *error = Status("cannot open " + name + " with its lengths", rc);
      return rc;
    }
    // operator[] gives an empty list for a table with no written rows, so such a table must scan
    // empty.
    std::vector<CatalogRecord> want = expected[t.number];
    // Rows are ordered by their first key_length bytes, the table's key, only.
    auto key_less = [&](const CatalogRecord& a, const CatalogRecord& b) {
      return std::memcmp(a.data(), b.data(), static_cast<size_t>(t.key_length)) < 0;
    };
    std::sort(want.begin(), want.end(), key_less);
    for (const CatalogRecord& row : want) {
      // The buffer carries the key and zeros elsewhere. ReadByKey must fill it so that it matches
      // the written row byte for byte.
      CatalogRecord read(row.size(), 0);
      std::memcpy(read.data(), row.data(), static_cast<size_t>(t.key_length));
      const int32_t rc = store.ReadByKey(t.number, read);
      if (rc != 0 || read != row) {
        *error = Status("a row of " + name + " does not read back by its key", rc);
        // -1 stands for a read that succeeded but returned other bytes.
        return rc != 0 ? rc : -1;
      }
    }
    std::vector<CatalogRecord> got;
    // The scan with index number 0 is compared with `want`, which is sorted by the table's key, so
    // it must deliver the rows in key order.
    if (const int32_t rc = store.Scan(t.number, 0, &got)) {
      *error = Status("cannot read " + name, rc);
      return rc;
    }
    if (got != want) {
      *error = name + " holds " + std::to_string(got.size()) + " rows, not the " +
               std::to_string(want.size()) + " written";
      return -1;
    }
    for (int32_t k = 0; k < t.index_count; ++k) {
      const CatalogIndex& ix = kCatalogIndexes[t.first_index + k];
      const std::string index = "index " + std::to_string(ix.number) + " of " + name;
      // Starting from the key-sorted rows, a stable sort keeps the table's key order among rows
      // that compare equal.
      std::vector<CatalogRecord> in_order = want;
      std::stable_sort(in_order.begin(), in_order.end(),
                       [&](const CatalogRecord& a, const CatalogRecord& b) {
                         return IndexKey(t, ix, a) < IndexKey(t, ix, b);
                       });
      if (const int32_t rc = store.Scan(t.number, ix.number, &got)) {
        *error = Status("cannot read " + index, rc);
        return rc;
      }
      if (got != in_order) {
        *error = index + " does not deliver the table's rows in its order";
        return -1;
      }
    }
  }
  return 0;
}

// The user databank, on which the administrator holds TABLE: made by the
// administrator's dictionary work as CREATE DATABANK makes one.
int32_t MakeUserDatabank(int32_t* base, int32_t usr) {
  // pb carries the status in its first word and the user in its second. Each dictionary call below
  // resets or reads that status.
  int32_t pb[2] = {0, usr};
  DDBegWork(base, pb);
  if (pb[0] != 0) return pb[0];
  const std::string name = kUserDatabank, file = DefaultDatabankFile(name);
  // A database verified again (its start checked once more) has it.
  int32_t id = 0, option = 0;
  // A status of 0 means the databank exists already; the work is ended and the end's status
  // returned.
  DDGetDatabankOpt(base, pb, name.data(), static_cast<int32_t>(name.size()), &id, &option);
  if (pb[0] == 0) {
    DDEndWork(base, pb);
    return pb[0];
  }
  // The lookup's failure only meant the databank is absent, so the status is cleared before the
  // creation.
  pb[0] = 0;
  DDCreDatabank(base, pb, name.data(), static_cast<int32_t>(name.size()), file.data(),
                static_cast<int32_t>(file.size()), kUserDatabankPages, kUserDatabankOption);
  const int32_t made = pb[0];
  // The end's first word is 0 after a made databank and 1 after a failed one.
  int32_t end[2] = {made == 0 ? 0 : 1, usr};
  DDEndWork(base, end);
  // The creation's failure takes precedence over the end's status.
  return made != 0 ? made : end[0];
}

int32_t VerifyByStart(const std::string& home, const CreateOptions& options,
                      const std::string& password, std::string* error) {
  ServerDatabase db;
  const int32_t started = ServerStartDatabase(home, options.database, 1, &db);
  if (started != 0) {
    *error = Status("the created database does not start", started);
    return started;
  }
  int32_t usr = 0, rc = 0;
  // A channel number of 0 means none was given.
  const int32_t cha = ServerNewChannel(&db, 1);
  if (cha == 0) {
    rc = ERR_SQLPOOL_EXHAUSTED;
    *error = Status("no channel for the administrator's login", rc);
  } else if ((rc = ServerLogin(&db, cha, options.admin, password, &usr)) != 0) {
    *error = Status("the administrator " + options.admin + " cannot log in", rc);
  } else if ((rc = DSChkAdmIdent(db.base, usr)) != 0) {
    *error = Status("the administrator " + options.admin + " fails the administrator check", rc);
  } else if ((rc = MakeUserDatabank(db.base, usr)) != 0) {
    *error = Status("the user databank " + std::string(kUserDatabank) + " cannot be made", rc);
  }
  // A logout follows only a login that produced a user. The first failure keeps its message, and
  // later failures are reported only when all went well before.
  if (usr != 0) {
    const int32_t out = ServerLogout(&db, usr);
    if (rc == 0 && out != 0) {
      *error = Status("the administrator's logout failed", out);
      rc = out;
    }
  }
  // Every successful start is followed by a stop, whatever failed in between.
  const int32_t stopped = ServerStopDatabase(&db);
  if (rc == 0 && stopped != 0) {
    *error = Status("the started database did not stop cleanly", stopped);
    rc = stopped;
  }
  return rc;
}

int CreateDatabase(const CreateOptions& options, const uint8_t scrambled[kPasswordBytes],
                   const std::string& password, std::string* error, const CreationStop& stop) {
  std::string home;
  // The home is formed again here from the text the arguments kept.
  if (!CreationHome(options.home, &home, error)) return 1;
  bool made = false;
  // `made` tells whether this creation made the directory; it is passed on to RemoveHomeDirectory.
  if (!MakeHomeDirectory(home, options.database, &made, error)) return 1;
  // A stop before the first step still ends the creation and removes the home.
  int32_t rc = Stopped(stop, error) ? kStopped : 0;
  if (rc == 0) rc = CreateInHome(home, options, scrambled, password, stop, error);
  // The stop is asked once more after the verification, so an interrupted creation writes no
  // registry section.
  if (rc == 0 && Stopped(stop, error)) rc = kStopped;
  if (rc == 0) {
    RegistryValue dir, start;
    dir.type = RegistryValue::kString;
    dir.text = home;
    start.type = RegistryValue::kString;
    start.text = kStartManual;
    // The section gets two string values: the absolute home directory and the manual start type.
    if (registry_add_section(DatabaseRegistryKey(options.database),
                             {{kRegistryDirectory, dir}, {kRegistryStartType, start}}, error)) {
      // Registered, the database is complete. A mark that stayed (its
      // removal failed, or the creation was killed just now) only makes a
      // later creation into this home name it as unfinished; that home is
      // not empty in any case.
      FinishHomeDirectory(home);
      return 0;
    }
  }
  // Reached after any failure or stop, including a failed registry write.
  RemoveHomeDirectory(home, made);
  return 1;
}
