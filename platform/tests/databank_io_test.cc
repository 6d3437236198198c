// Databank file I/O against real files in a scratch directory, with the
// fault-injecting file system where a failure must be provoked.
#include "platform/databank_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <barrier>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dk/tests/pass_through_file_system.h"
#include "platform/file_system.h"
#include "platform/host_services.h"

namespace {

namespace fs = std::filesystem;

struct Services : HostServices {
  std::vector<std::string> lines;
  uint32_t buffering = 0;
  bool have_buffering = false;
  void write_output(StatusPair* status, int, const char* area, int count) override {
    set_success(status);
    if (count < 0) lines.emplace_back(area);
    for (int i = 0; i < count; ++i, area += lines.back().size() + 1) lines.emplace_back(area);
  }
  bool reg_get_version_dword(const char*, const char* name, uint32_t* value) override {
    if (!have_buffering || strcmp(name, "IoBuffering") != 0) return false;
    *value = buffering;
    return true;
  }
};

int32_t Step(int32_t os) {
  return (os >> 16) & 0xFFF;
}
int32_t Class(int32_t os) {
  return static_cast<int32_t>(static_cast<uint32_t>(os) >> 28);
}
int32_t Code(int32_t os) {
  return os & 0xFFFF;
}

class DatabankIo : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/dbio-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    StatusPair st;
    mdr_set_default_path(&st, dir_.c_str(), static_cast<int32_t>(dir_.size()));
    previous_ = InstallHostServices(&services_);
  }
  void TearDown() override {
    CloseAll();
    mdr_install_file_system(nullptr);
    InstallHostServices(previous_);
    EXPECT_EQ(mdr_open_file_count(), 0);
    fs::remove_all(dir_);
  }
  // Opens `name` (blank-padded as callers pass it) with `mode`; returns the
  // request block.
  std::vector<int32_t> Open(const std::string& name, int32_t mode, int32_t blocks = 0) {
    std::string padded = name;
    padded.resize(kIoNameLength, ' ');
    std::vector<int32_t> rq = {mode, 0, 0, blocks, 0};
    mdrdmo(rq.data(), padded.c_str());
    if (rq[IO_RC] == 0) open_.push_back(rq[IO_FILE_ID]);
    return rq;
  }
  int32_t Close(int32_t id, int32_t remove = 0) {
    std::erase(open_, id);
    int32_t rq[IO_REQUEST_WORDS] = {remove, 0, id, 0, 0};
    mdrdmc(rq);
    return rq[IO_RC];
  }
  void Touch(const std::string& leaf, const std::string& text = "x") {
    std::ofstream(dir_ + "/" + leaf) << text;
  }
  void CloseAll() {
    while (!open_.empty()) Close(open_.back());
  }
  std::string dir_;
  Services services_;
  FaultFileSystem faults_{PosixFileSystem()};
  HostServices* previous_ = nullptr;
  std::vector<int32_t> open_;
};

TEST_F(DatabankIo, NamesAreFoundInTheDefaultPath) {
  struct Case {
    std::vector<std::string> present;
    std::string name;
    int32_t mode;
    std::string opened;  // leaf of the file opened, empty for a failure
    int32_t rc;
  } cases[] = {
      {{"DATA.DBF"}, "DATA", 0, "DATA.DBF", 0},
      {{"data.dbf"}, "data", 0, "data.dbf", 0},
      {{"data.dbf"}, "DATA", 0, "data.dbf", 0},  // names compare without case
      {{"DATA.X", "DATA.DBF"}, "DATA.X", 0, "DATA.X", 0},
      {{"DATA.DBF"}, "DATA.X", 0, "", -2},  // an extension is searched as it stands
      {{}, "DATA", 0, "", -2},
      {{}, "NEW", IO_CREATE_NEW, "NEW.dbf", 0},
      {{"sub/IN.DBF"}, "sub/IN", 1, "sub/IN.DBF", 0},
  };
  fs::create_directory(dir_ + "/sub");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& p : c.present) Touch(p);
    std::vector<int32_t> rq = Open(c.name, c.mode, 1);
    EXPECT_EQ(rq[IO_RC], c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(rq[IO_OS_STATUS], -1);
      ASSERT_GT(rq[IO_FILE_ID], 0);
      EXPECT_EQ(std::string(mdr_file_name(rq[IO_FILE_ID])),
                fs::path(dir_ + "/" + c.opened).lexically_normal().string());
      EXPECT_EQ(Close(rq[IO_FILE_ID], 1), 0);
    } else {
      EXPECT_EQ(rq[IO_FILE_ID], 0);
      EXPECT_EQ(Class(rq[IO_OS_STATUS]), 6);
      EXPECT_EQ(Step(rq[IO_OS_STATUS]), 26);
      EXPECT_EQ(Code(rq[IO_OS_STATUS]), ENOENT);
    }
    for (const auto& p : c.present) fs::remove(dir_ + "/" + p);
  }
}

TEST_F(DatabankIo, OpenErrorsGiveTheirCodes) {
  Touch("HELD.DBF", "keep me");
  std::vector<int32_t> first = Open("HELD", IO_OPEN_READ_WRITE);
  ASSERT_EQ(first[IO_RC], 0);
  // A second open of a held file, also one that would empty it, is refused
  // and leaves the file as it was.
  EXPECT_EQ(Open("HELD", IO_OPEN_READ_ONLY)[IO_RC], -4);
  EXPECT_EQ(Open("HELD", IO_CREATE_ALWAYS, 4)[IO_RC], -4);
  EXPECT_EQ(fs::file_size(dir_ + "/HELD.DBF"), 7u);
  EXPECT_EQ(Open("HELD", IO_CREATE_NEW, 4)[IO_RC], -3);  // already there
  EXPECT_EQ(Open("HELD", 7)[IO_RC], -9);                 // no such mode
  EXPECT_EQ(Open("", 0)[IO_RC], -1);
  EXPECT_EQ(Open(std::string(250, 'n'), IO_CREATE_NEW, 1)[IO_RC], -1);  // path too long
  EXPECT_EQ(Open("NOFILE", IO_OPEN_READ_WRITE)[IO_RC], -2);
  EXPECT_EQ(Open("nodir/X", IO_CREATE_NEW, 1)[IO_RC], -2);
  EXPECT_FALSE(fs::exists(dir_ + "/NOFILE.dbf"));
}

TEST_F(DatabankIo, FailedCreateLeavesNoFile) {
  FaultFileSystem& faults = faults_;
  mdr_install_file_system(&faults);
  faults.SetDiskFull(true);
  for (int32_t mode : {IO_CREATE_NEW, IO_CREATE_ALWAYS, IO_CREATE_TEMPORARY}) {
    // The removal of the failed file is interrupted too, and made again.
    faults.Interrupt(FaultFileSystem::Op::kRemove, 2);
    std::vector<int32_t> rq = Open("FULL", mode, 16);
    EXPECT_EQ(rq[IO_RC], -6) << mode;
    EXPECT_EQ(Step(rq[IO_OS_STATUS]), 39);
    EXPECT_EQ(Code(rq[IO_OS_STATUS]), ENOSPC);
    EXPECT_FALSE(fs::exists(dir_ + "/FULL.dbf")) << mode;
  }
  faults.SetDiskFull(false);
  std::vector<int32_t> rq = Open("TEMP", IO_CREATE_TEMPORARY, 3);
  ASSERT_EQ(rq[IO_RC], 0);
  EXPECT_EQ(fs::file_size(dir_ + "/TEMP.dbf"), 3u * 2048);
  EXPECT_EQ(Close(rq[IO_FILE_ID]), 0);
  EXPECT_FALSE(fs::exists(dir_ + "/TEMP.dbf"));  // deleted on close
}

TEST_F(DatabankIo, ExtendGrowsByAtLeast128Units) {
  FaultFileSystem& faults = faults_;
  mdr_install_file_system(&faults);
  std::vector<int32_t> rq = Open("EXT", IO_CREATE_NEW, 2);
  ASSERT_EQ(rq[IO_RC], 0);
  const std::string path = dir_ + "/EXT.dbf";
  struct Case {
    int32_t end, bytes, rc;
    uintmax_t size;
  } cases[] = {
      {2, 0, 128, 130 * 2048},
      {130, 2048, 128, 258 * 2048},
      {258, 300 * 2048, 300, 558 * 2048},
      {558, 300 * 2048 + 100, 300, 858 * 2048},
      {858, -1, -9, 858 * 2048},
      {100, 0, 128, 858 * 2048},  // a stale end never cuts the file short
  };
  for (const Case& c : cases) {
    int32_t x[IO_REQUEST_WORDS] = {0, 0, rq[IO_FILE_ID], c.end, c.bytes};
    mdrdmx(x);
    EXPECT_EQ(x[IO_RC], c.rc) << c.end;
    EXPECT_EQ(fs::file_size(path), c.size) << c.end;
  }
  faults.SetDiskFull(true);
  int32_t x[IO_REQUEST_WORDS] = {0, 0, rq[IO_FILE_ID], 858, 0};
  mdrdmx(x);
  EXPECT_EQ(x[IO_RC], -6);
  EXPECT_EQ(fs::file_size(path), 858u * 2048);
  int32_t t[IO_REQUEST_WORDS] = {0, 0, rq[IO_FILE_ID], 5, 0};
  mdrdmt(t);  // shrinking needs no space
  EXPECT_EQ(t[IO_RC], 0);
  EXPECT_EQ(fs::file_size(path), 5u * 2048);
}

TEST_F(DatabankIo, WholeUnitsRoundTripAgainstAModel) {
  std::vector<int32_t> rq = Open("RT", IO_CREATE_NEW, 64);
  ASSERT_EQ(rq[IO_RC], 0);
  std::vector<char> model(64 * 2048, 0);
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) {
    int32_t block = static_cast<int32_t>(rng() % 60), units = 1 + static_cast<int32_t>(rng() % 4);
    std::vector<char> data(units * 2048);
    for (char& ch : data) ch = static_cast<char>(rng());
    int32_t w[IO_REQUEST_WORDS] = {0, 0, rq[IO_FILE_ID], block, units * 2048};
    mdrdmw(w, data.data());
    ASSERT_EQ(w[IO_RC], 0);
    ASSERT_EQ(w[IO_OS_STATUS], -1);
    memcpy(&model[block * 2048], data.data(), data.size());
  }
  std::vector<char> back(64 * 2048);
  int32_t r[IO_REQUEST_WORDS] = {0, 0, rq[IO_FILE_ID], 0, 64 * 2048};
  mdrdmr(r, back.data());
  ASSERT_EQ(r[IO_RC], 0);
  EXPECT_EQ(back, model);
  mdrdma(r);  // a finished request is left as it is
  EXPECT_EQ(r[IO_RC], 0);
  // Offsets past 2^31 bytes: block 1100000 is 2.25 GB into the file.
  char unit[2048];
  memset(unit, 0x5a, sizeof unit);
  int32_t far[IO_REQUEST_WORDS] = {0, 0, rq[IO_FILE_ID], 1100000, 2048};
  mdrdmw(far, unit);
  ASSERT_EQ(far[IO_RC], 0);
  char got[2048] = {};
  int32_t farr[IO_REQUEST_WORDS] = {0, 0, rq[IO_FILE_ID], 1100000, 2048};
  mdrdmr(farr, got);
  EXPECT_EQ(farr[IO_RC], 0);
  EXPECT_EQ(memcmp(unit, got, sizeof got), 0);
}

TEST_F(DatabankIo, TransferFailuresAndBadRequests) {
  FaultFileSystem& faults = faults_;
  mdr_install_file_system(&faults);
  std::vector<int32_t> rq = Open("BAD", IO_CREATE_NEW, 2);
  ASSERT_EQ(rq[IO_RC], 0);
  const int32_t id = rq[IO_FILE_ID];
  char buffer[4096] = {};
  struct Case {
    const char* what;
    int32_t id, block, count;
    bool write;
    int fail;  // errno injected, 0 for none
    int32_t cls, step;
  } cases[] = {
      {"write fails", id, 0, 2048, true, EIO, 6, 35},
      {"read fails", id, 0, 2048, false, EIO, 6, 34},
      {"read past the end", id, 1, 4096, false, 0, 6, 0},
      {"file id 0", 0, 0, 2048, false, 0, 14, 32},
      {"file id -1", -1, 0, 2048, true, 0, 14, 33},
      {"file id too large", 99999, 0, 2048, false, 0, 14, 32},
      {"file id never used", id + 1, 0, 2048, false, 0, 14, 32},
      {"negative block", id, -1, 2048, false, 0, 14, 32},
      {"negative count", id, 0, -5, true, 0, 14, 33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.fail && c.write) faults.FailNthWrite(1, c.fail);
    if (c.fail && !c.write) faults.FailNthRead(1, c.fail);
    int32_t t[IO_REQUEST_WORDS] = {0, 0, c.id, c.block, c.count};
    c.write ? mdrdmw(t, buffer) : mdrdmr(t, buffer);
    EXPECT_EQ(t[IO_RC], -9);
    EXPECT_EQ(Class(t[IO_OS_STATUS]), c.cls);
    EXPECT_EQ(Step(t[IO_OS_STATUS]), c.step);
  }
  ASSERT_FALSE(services_.lines.empty());
  EXPECT_EQ(services_.lines.back(),
            "Error in mdrdmr: I/O incomplete, 2048 bytes read or written, expected 4096");
  int32_t wrong_close[IO_REQUEST_WORDS] = {0, 0, 12345, 0, 0};
  mdrdmc(wrong_close);
  EXPECT_EQ(wrong_close[IO_RC], -9);
  int32_t pending[IO_REQUEST_WORDS] = {5, 0, id, 0, 0};
  mdrdma(pending);  // never a handle of ours
  EXPECT_EQ(pending[IO_RC], -9);
  // After the failures the file still works.
  int32_t w[IO_REQUEST_WORDS] = {0, 0, id, 0, 2048};
  mdrdmw(w, buffer);
  EXPECT_EQ(w[IO_RC], 0);
  // A file opened for reading refuses writes.
  ASSERT_EQ(Close(id), 0);
  std::vector<int32_t> ro = Open("BAD", IO_OPEN_READ_ONLY);
  ASSERT_EQ(ro[IO_RC], 0);
  int32_t rw[IO_REQUEST_WORDS] = {0, 0, ro[IO_FILE_ID], 0, 2048};
  mdrdmw(rw, buffer);
  EXPECT_EQ(rw[IO_RC], -9);
}

TEST_F(DatabankIo, UnsyncedWritesAreLostOnlyWhenCached) {
  for (bool cached : {true, false}) {
    SCOPED_TRACE(cached ? "cached" : "write-through");
    services_.have_buffering = cached;
    services_.buffering = 2;
    FaultFileSystem faults(PosixFileSystem());
    mdr_install_file_system(&faults);
    std::vector<int32_t> rq = Open("CRASH", IO_CREATE_ALWAYS, 1);
    ASSERT_EQ(rq[IO_RC], 0);
    char unit[2048];
    memset(unit, 'a', sizeof unit);
    int32_t w[IO_REQUEST_WORDS] = {0, 0, rq[IO_FILE_ID], 0, 2048};
    mdrdmw(w, unit);
    ASSERT_EQ(w[IO_RC], 0);
    // The new end of a write-through file survives too, so that pages which
    // record it never point past the end of the file after a crash.
    int32_t x[IO_REQUEST_WORDS] = {0, 0, rq[IO_FILE_ID], 1, 0};
    mdrdmx(x);
    ASSERT_EQ(x[IO_RC], 128);
    ASSERT_EQ(Close(rq[IO_FILE_ID]), 0);
    faults.DropUnsyncedData();
    // The cached mode does not even sync the new file's directory entry.
    EXPECT_EQ(fs::exists(dir_ + "/CRASH.dbf"), !cached);
    std::ifstream in(dir_ + "/CRASH.dbf", std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content,
              cached ? std::string() : std::string(2048, 'a') + std::string(128 * 2048, 0));
    mdr_install_file_system(nullptr);
  }
}

// Queued writes (a thread that collects its writes itself): each answers a
// handle once its bytes are in the file, and the first wait makes every
// write queued on the file before it durable with one sync; the others find
// theirs covered. A sync that fails fails every queued write not yet known
// durable, also those waited for after it. Beyond half the request slots,
// and while queueing is off, a write syncs at once as before.
TEST_F(DatabankIo, QueuedWritesAreDurableOnceWaitedForWithOneSync) {
  mdr_install_file_system(&faults_);
  std::vector<int32_t> rq = Open("QUEUED", IO_CREATE_ALWAYS, 8);
  ASSERT_EQ(rq[IO_RC], 0);
  const std::string path = dir_ + "/QUEUED.dbf";
  char unit[2048];
  auto write = [&](int32_t block, char fill) {
    memset(unit, fill, sizeof unit);
    std::vector<int32_t> w = {0, 0, rq[IO_FILE_ID], block, 2048};
    mdrdmw(w.data(), unit);
    return w;
  };
  auto wait = [](std::vector<int32_t>& w) {
    mdrdma(w.data());
    return w[IO_RC];
  };
  ASSERT_FALSE(mdr_queue_writes(true));
  std::vector<std::vector<int32_t>> queued;
  for (int32_t block : {3, 1, 2}) queued.push_back(write(block, static_cast<char>('a' + block)));
  std::set<int32_t> handles;
  for (const auto& w : queued) {
    EXPECT_GT(w[IO_RC], 0);
    handles.insert(w[IO_RC]);
  }
  EXPECT_EQ(handles.size(), 3u);
  // In the file, readable, but not durable yet.
  EXPECT_EQ(faults_.UnsyncedPages(path), (std::vector<int64_t>{1, 2, 3}));
  char back[2048] = {};
  std::vector<int32_t> r = {0, 0, rq[IO_FILE_ID], 2, 2048};
  mdrdmr(r.data(), back);
  EXPECT_EQ(back[0], 'c');
  const int syncs = faults_.syncs();
  std::vector<int32_t> stale = queued[0];
  for (auto& w : queued) EXPECT_EQ(wait(w), 0);
  EXPECT_EQ(faults_.syncs(), syncs + 1);
  EXPECT_TRUE(faults_.UnsyncedPages(path).empty());
  // A handle collected already is not one any more.
  EXPECT_EQ(wait(stale), -9);

  // A failed sync: the write waited for first and the one after it both fail,
  // and the second is not reported durable by a later attempt.
  std::vector<int32_t> first = write(4, 'x'), second = write(5, 'y');
  ASSERT_GT(first[IO_RC], 0);
  ASSERT_GT(second[IO_RC], 0);
  faults_.CutPowerAfter(0);
  EXPECT_EQ(wait(first), -9);
  EXPECT_EQ(Step(first[IO_OS_STATUS]), 37);  // the sync
  EXPECT_EQ(Code(first[IO_OS_STATUS]), EIO);
  EXPECT_EQ(wait(second), -9);

  // Off again: a write syncs at once.
  EXPECT_TRUE(mdr_queue_writes(false));
  ASSERT_EQ(Close(rq[IO_FILE_ID]), 0);
  faults_.Crash({});
  std::vector<int32_t> again = Open("QUEUED", IO_OPEN_READ_WRITE);
  ASSERT_EQ(again[IO_RC], 0);
  rq = again;
  EXPECT_EQ(write(6, 'z')[IO_RC], 0);
  EXPECT_TRUE(faults_.UnsyncedPages(path).empty());

  // Half the slots held by queued writes: the next write syncs at once.
  mdr_queue_writes(true);
  std::vector<std::vector<int32_t>> many;
  for (int32_t i = 0; i < kIoRequestSlots / 2; ++i) many.push_back(write(7, 'q'));
  for (const auto& w : many) ASSERT_GT(w[IO_RC], 0);
  const int before = faults_.syncs();
  EXPECT_EQ(write(7, 'r')[IO_RC], 0);
  EXPECT_EQ(faults_.syncs(), before + 1);
  for (auto& w : many) EXPECT_EQ(wait(w), 0);
  // Their slots are free again for queued writes.
  std::vector<int32_t> last = write(7, 's');
  EXPECT_GT(last[IO_RC], 0);
  EXPECT_EQ(wait(last), 0);
  mdr_queue_writes(false);
}

// Deferred syncs (a swap-out that nothing waits for): a write answers 0
// with its bytes in the file but not durable; the next sync of the file,
// made by mdr_sync_writes or by a write synced at once, covers it, and
// mdr_sync_writes then has nothing left to do. A failed sync is its answer.
TEST_F(DatabankIo, DeferredSyncsAreMadeByTheNextSyncOfTheFile) {
  mdr_install_file_system(&faults_);
  std::vector<int32_t> rq = Open("DEFERRED", IO_CREATE_ALWAYS, 8);
  ASSERT_EQ(rq[IO_RC], 0);
  const std::string path = dir_ + "/DEFERRED.dbf";
  char unit[2048];
  auto write = [&](int32_t block, char fill, bool defer) {
    memset(unit, fill, sizeof unit);
    std::vector<int32_t> w = {0, 0, rq[IO_FILE_ID], block, 2048};
    const bool was = mdr_defer_syncs(defer);
    mdrdmw(w.data(), unit);
    mdr_defer_syncs(was);
    return w[IO_RC];
  };
  auto sync = [&] {
    std::vector<int32_t> w = {0, 0, rq[IO_FILE_ID], 0, 0};
    mdr_sync_writes(w.data());
    return w;
  };
  const int start = faults_.syncs();
  EXPECT_EQ(write(1, 'a', true), 0);
  EXPECT_EQ(write(2, 'b', true), 0);
  EXPECT_EQ(faults_.syncs(), start);
  EXPECT_EQ(faults_.UnsyncedPages(path), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(sync()[IO_RC], 0);
  EXPECT_EQ(faults_.syncs(), start + 1);
  EXPECT_TRUE(faults_.UnsyncedPages(path).empty());
  EXPECT_EQ(sync()[IO_RC], 0);
  EXPECT_EQ(faults_.syncs(), start + 1);

  // A write synced at once covers the deferred one before it.
  EXPECT_EQ(write(3, 'c', true), 0);
  EXPECT_EQ(write(4, 'd', false), 0);
  EXPECT_EQ(faults_.syncs(), start + 2);
  EXPECT_TRUE(faults_.UnsyncedPages(path).empty());
  EXPECT_EQ(sync()[IO_RC], 0);
  EXPECT_EQ(faults_.syncs(), start + 2);

  EXPECT_EQ(write(5, 'e', true), 0);
  faults_.CutPowerAfter(0);
  std::vector<int32_t> failed = sync();
  EXPECT_EQ(failed[IO_RC], -9);
  EXPECT_EQ(Step(failed[IO_OS_STATUS]), 37);  // the sync
  EXPECT_EQ(Code(failed[IO_OS_STATUS]), EIO);
  ASSERT_EQ(Close(rq[IO_FILE_ID]), 0);
  faults_.Crash({});
}

// A sync up to a mark (the writes made when it was taken): made when a
// write before the mark is not durable yet, skipped when a sync since
// covered them all, whatever was written after the mark; those later
// writes are left to the next full sync. A file that is not open answers
// its failure and no mark.
TEST_F(DatabankIo, SyncUptoAMarkLeavesLaterWritesToTheirOwnSync) {
  mdr_install_file_system(&faults_);
  std::vector<int32_t> rq = Open("MARKED", IO_CREATE_ALWAYS, 8);
  ASSERT_EQ(rq[IO_RC], 0);
  const std::string path = dir_ + "/MARKED.dbf";
  char unit[2048];
  auto deferred = [&](int32_t block, char fill) {
    memset(unit, fill, sizeof unit);
    std::vector<int32_t> w = {0, 0, rq[IO_FILE_ID], block, 2048};
    const bool was = mdr_defer_syncs(true);
    mdrdmw(w.data(), unit);
    mdr_defer_syncs(was);
    return w[IO_RC];
  };
  auto mark = [&] {
    std::vector<int32_t> w = {0, 0, rq[IO_FILE_ID], 0, 0};
    const int64_t made = mdr_writes_made(w.data());
    EXPECT_EQ(w[IO_RC], 0);
    return made;
  };
  auto sync_upto = [&](int64_t made) {
    std::vector<int32_t> w = {0, 0, rq[IO_FILE_ID], 0, 0};
    mdr_sync_writes_upto(w.data(), made);
    return w[IO_RC];
  };
  const int start = faults_.syncs();
  EXPECT_EQ(deferred(1, 'a'), 0);
  EXPECT_EQ(deferred(2, 'b'), 0);
  const int64_t first = mark();
  EXPECT_EQ(deferred(3, 'c'), 0);
  // Writes before the mark are not durable: one sync, which covers the
  // file as it is.
  EXPECT_EQ(sync_upto(first), 0);
  EXPECT_EQ(faults_.syncs(), start + 1);
  EXPECT_TRUE(faults_.UnsyncedPages(path).empty());

  // Covered already: a write after the mark calls for no sync of it.
  EXPECT_EQ(deferred(4, 'd'), 0);
  EXPECT_EQ(sync_upto(first), 0);
  EXPECT_EQ(faults_.syncs(), start + 1);
  EXPECT_EQ(faults_.UnsyncedPages(path), (std::vector<int64_t>{4}));
  // A mark taken now takes it in, as the full sync does.
  const int64_t second = mark();
  EXPECT_GT(second, first);
  EXPECT_EQ(sync_upto(second), 0);
  EXPECT_EQ(faults_.syncs(), start + 2);
  EXPECT_TRUE(faults_.UnsyncedPages(path).empty());
  std::vector<int32_t> full = {0, 0, rq[IO_FILE_ID], 0, 0};
  mdr_sync_writes(full.data());
  EXPECT_EQ(full[IO_RC], 0);
  EXPECT_EQ(faults_.syncs(), start + 2);

  // A failed sync is the answer of a sync up to a mark it had to make.
  EXPECT_EQ(deferred(5, 'e'), 0);
  const int64_t third = mark();
  faults_.CutPowerAfter(0);
  EXPECT_EQ(sync_upto(third), -9);
  ASSERT_EQ(Close(rq[IO_FILE_ID]), 0);
  faults_.Crash({});
  std::vector<int32_t> closed = {0, 0, rq[IO_FILE_ID], 0, 0};
  EXPECT_EQ(mdr_writes_made(closed.data()), 0);
  EXPECT_EQ(closed[IO_RC], -9);
}

// A file system whose next sync of file data fails once (as Linux fails an
// fsync of pages it could not write, forgets them, and lets the next fsync
// succeed), and whose write at `held_offset` stops with its bytes in the file
// until the test lets it go on: a write between its bytes and its number.
class FailingSyncOnce : public PassThroughFileSystem {
 public:
  using PassThroughFileSystem::PassThroughFileSystem;
  int WriteAt(int handle, int64_t offset, const void* buffer, size_t count, size_t* done) override {
    const int err = base_.WriteAt(handle, offset, buffer, count, done);
    if (offset == held_offset) {
      std::unique_lock<std::mutex> lock(mutex_);
      written_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_; });
    }
    return err;
  }
  int SyncData(int handle) override {
    return fail_next.exchange(false) ? EIO : base_.SyncData(handle);
  }
  void AwaitWritten() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return written_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::atomic<bool> fail_next{false};
  int64_t held_offset = -1;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool written_ = false, released_ = false;
};

// A sync that fails may have carried the bytes of a write that another
// thread put in the file before it and numbered only after it: that write is
// never reported durable, however it is made durable (synced at once,
// deferred to a sync of the file, or queued and waited for), and whichever
// sync failed (a write's own or an extension's). A failed sync of a write
// with nothing else in the file leaves the file usable.
TEST_F(DatabankIo, AFailedSyncIsReportedToAWriteItMayHaveCarried) {
  enum class Mode { kAtOnce, kDeferred, kQueued };
  struct Case {
    const char* what;
    Mode mode;
    bool extension;  // the failing sync is an extension's, else a write's
  } cases[] = {
      {"write synced at once, a write's sync fails", Mode::kAtOnce, false},
      {"deferred write, a write's sync fails", Mode::kDeferred, false},
      {"queued write, a write's sync fails", Mode::kQueued, false},
      {"write synced at once, an extension's sync fails", Mode::kAtOnce, true},
      {"deferred write, an extension's sync fails", Mode::kDeferred, true},
      {"queued write, an extension's sync fails", Mode::kQueued, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FailingSyncOnce seam(PosixFileSystem());
    seam.held_offset = 2 * 2048;
    mdr_install_file_system(&seam);
    std::vector<int32_t> rq = Open("CARRIED", IO_CREATE_ALWAYS, 8);
    ASSERT_EQ(rq[IO_RC], 0);
    const int32_t id = rq[IO_FILE_ID];
    int32_t held_rc = 1;
    std::thread held([&] {
      char unit[2048];
      memset(unit, 'h', sizeof unit);
      mdr_queue_writes(c.mode == Mode::kQueued);
      mdr_defer_syncs(c.mode == Mode::kDeferred);
      std::vector<int32_t> w = {0, 0, id, 2, 2048};
      mdrdmw(w.data(), unit);
      if (c.mode == Mode::kQueued && w[IO_RC] > 0) mdrdma(w.data());
      if (c.mode == Mode::kDeferred && w[IO_RC] == 0) {
        w = {0, 0, id, 0, 0};
        mdr_sync_writes(w.data());
      }
      held_rc = w[IO_RC];
      mdr_queue_writes(false);
      mdr_defer_syncs(false);
    });
    seam.AwaitWritten();
    seam.fail_next = true;
    char unit[2048];
    memset(unit, 'f', sizeof unit);
    std::vector<int32_t> failing = {0, 0, id, 1, 2048};
    c.extension ? mdrdmx(failing.data()) : mdrdmw(failing.data(), unit);
    EXPECT_EQ(failing[IO_RC], -9);
    EXPECT_EQ(Step(failing[IO_OS_STATUS]), 37);
    seam.Release();
    held.join();
    EXPECT_EQ(held_rc, -9);
    ASSERT_EQ(Close(id), 0);

    // Alone, a write whose sync failed reports that itself; the next one
    // is made as usual.
    seam.held_offset = -1;
    rq = Open("ALONE", IO_CREATE_ALWAYS, 8);
    ASSERT_EQ(rq[IO_RC], 0);
    seam.fail_next = true;
    std::vector<int32_t> lone = {0, 0, rq[IO_FILE_ID], 1, 2048};
    mdrdmw(lone.data(), unit);
    EXPECT_EQ(lone[IO_RC], -9);
    lone = {0, 0, rq[IO_FILE_ID], 2, 2048};
    mdrdmw(lone.data(), unit);
    EXPECT_EQ(lone[IO_RC], 0);
    ASSERT_EQ(Close(rq[IO_FILE_ID]), 0);
    mdr_install_file_system(nullptr);
  }
}

// A full disk refuses what grows the file (an extension -6, a write past
// the end) but fails no sync: the writes made meanwhile, deferred or synced
// at once, are made durable, and once room is made the file grows and takes
// writes again without any failure kept from the full disk.
TEST_F(DatabankIo, AFullDiskLeavesTheFileWorkingOnceRoomIsMade) {
  mdr_install_file_system(&faults_);
  std::vector<int32_t> rq = Open("FULL", IO_CREATE_ALWAYS, 4);
  ASSERT_EQ(rq[IO_RC], 0);
  const int32_t id = rq[IO_FILE_ID];
  const std::string path = dir_ + "/FULL.dbf";
  char unit[2048];
  auto write = [&](int32_t block, char fill, bool defer) {
    memset(unit, fill, sizeof unit);
    std::vector<int32_t> w = {0, 0, id, block, 2048};
    const bool was = mdr_defer_syncs(defer);
    mdrdmw(w.data(), unit);
    mdr_defer_syncs(was);
    return w;
  };
  auto sync = [&] {
    std::vector<int32_t> w = {0, 0, id, 0, 0};
    mdr_sync_writes(w.data());
    return w[IO_RC];
  };
  auto extend = [&](int32_t end) {
    std::vector<int32_t> x = {0, 0, id, end, 0};
    mdrdmx(x.data());
    return x[IO_RC];
  };
  EXPECT_EQ(write(1, 'a', true)[IO_RC], 0);
  faults_.SetDiskFull(true);
  EXPECT_EQ(extend(4), -6);
  const std::vector<int32_t> past = write(4, 'x', false);
  EXPECT_EQ(past[IO_RC], -9);
  EXPECT_EQ(Code(past[IO_OS_STATUS]), ENOSPC);
  EXPECT_EQ(write(2, 'b', true)[IO_RC], 0);
  EXPECT_EQ(sync(), 0);
  EXPECT_EQ(write(3, 'c', false)[IO_RC], 0);
  EXPECT_TRUE(faults_.UnsyncedPages(path).empty());
  faults_.SetDiskFull(false);
  EXPECT_EQ(extend(4), 128);
  EXPECT_EQ(write(4, 'd', true)[IO_RC], 0);
  EXPECT_EQ(write(131, 'e', false)[IO_RC], 0);
  EXPECT_EQ(sync(), 0);
  EXPECT_TRUE(faults_.UnsyncedPages(path).empty());
  ASSERT_EQ(Close(id), 0);
  faults_.Crash({});
  rq = Open("FULL", IO_OPEN_READ_WRITE);
  ASSERT_EQ(rq[IO_RC], 0);
  for (const auto& [block, fill] : {std::pair{1, 'a'}, {2, 'b'}, {3, 'c'}, {4, 'd'}, {131, 'e'}}) {
    std::vector<int32_t> r = {0, 0, rq[IO_FILE_ID], block, 2048};
    mdrdmr(r.data(), unit);
    EXPECT_EQ(r[IO_RC], 0) << block;
    EXPECT_EQ(std::string(unit, 2048), std::string(2048, fill)) << block;
  }
  ASSERT_EQ(Close(rq[IO_FILE_ID]), 0);
  mdr_install_file_system(nullptr);
}

// A write begun before a mark and numbered after it (its bytes in the file,
// its number not yet taken) is not among the writes the mark counts: a sync
// up to the mark never reports it durable, though that sync may carry its
// bytes, and it is left to a sync made after its number. When the sync up
// to the mark fails, the failure is kept and reaches that write too.
TEST_F(DatabankIo, AWriteNumberedAfterAMarkIsLeftToItsOwnSync) {
  for (const bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "the sync up to the mark fails" : "the sync up to the mark succeeds");
    FailingSyncOnce seam(faults_);
    seam.held_offset = 2 * 2048;
    mdr_install_file_system(&seam);
    std::vector<int32_t> rq = Open("MARKHELD", IO_CREATE_ALWAYS, 8);
    ASSERT_EQ(rq[IO_RC], 0);
    const int32_t id = rq[IO_FILE_ID];
    const std::string path = dir_ + "/MARKHELD.dbf";
    char unit[2048];
    memset(unit, 'd', sizeof unit);
    std::vector<int32_t> below = {0, 0, id, 1, 2048};
    const bool was = mdr_defer_syncs(true);
    mdrdmw(below.data(), unit);
    mdr_defer_syncs(was);
    ASSERT_EQ(below[IO_RC], 0);
    int32_t held_rc = 1;
    std::thread held([&] {
      char bytes[2048];
      memset(bytes, 'h', sizeof bytes);
      mdr_defer_syncs(true);
      std::vector<int32_t> w = {0, 0, id, 2, 2048};
      mdrdmw(w.data(), bytes);
      if (w[IO_RC] == 0) {
        w = {0, 0, id, 0, 0};
        mdr_sync_writes(w.data());
      }
      held_rc = w[IO_RC];
      mdr_defer_syncs(false);
    });
    seam.AwaitWritten();
    std::vector<int32_t> m = {0, 0, id, 0, 0};
    const int64_t mark = mdr_writes_made(m.data());
    EXPECT_EQ(mark, 1);  // the deferred write below it, not the held one
    const int start = faults_.syncs();
    seam.fail_next = fail;
    std::vector<int32_t> upto = {0, 0, id, 0, 0};
    mdr_sync_writes_upto(upto.data(), mark);
    EXPECT_EQ(upto[IO_RC], fail ? -9 : 0);
    // The held write's bytes were in the file for that sync, but its number
    // comes after it: it is not reported durable until a sync after that.
    seam.Release();
    held.join();
    if (fail) {
      EXPECT_EQ(held_rc, -9);
    } else {
      EXPECT_EQ(held_rc, 0);
      EXPECT_EQ(faults_.syncs(), start + 2);
      EXPECT_TRUE(faults_.UnsyncedPages(path).empty());
      // The mark stays covered whatever comes after it.
      mdr_sync_writes_upto(upto.data(), mark);
      EXPECT_EQ(upto[IO_RC], 0);
      EXPECT_EQ(faults_.syncs(), start + 2);
    }
    ASSERT_EQ(Close(id), 0);
    mdr_install_file_system(nullptr);
    faults_.Crash({});
  }
}

// Extensions of one file racing each other: in every round all threads
// extend from the same stale end to targets a few units apart and write a
// block in the last unit of their own target. No extension may cut off a
// block another thread has already written and been told is there.
TEST_F(DatabankIo, RacingExtensionsNeverCutAnAcknowledgedWrite) {
  services_.have_buffering = true;
  services_.buffering = 2;  // no syncs: the race is about the end alone
  std::vector<int32_t> rq = Open("RACE", IO_CREATE_NEW, 1);
  ASSERT_EQ(rq[IO_RC], 0);
  const int32_t id = rq[IO_FILE_ID];
  constexpr int kThreads = 8, kRounds = 150, kStep = 64;
  std::barrier<> round_start(kThreads);
  std::vector<std::map<int32_t, int32_t>> written(kThreads);  // unit -> round
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(t);
      std::vector<int32_t> block(512);
      for (int r = 0; r < kRounds; ++r) {
        round_start.arrive_and_wait();
        const int32_t last = r * kStep + kIoMinExtendBlocks + t + kThreads * (rng() % 8);
        int32_t x[IO_REQUEST_WORDS] = {0, 0, id, last + 1 - kIoMinExtendBlocks, 0};
        mdrdmx(x);
        std::fill(block.begin(), block.end(), t * 100000 + r);
        int32_t w[IO_REQUEST_WORDS] = {0, 0, id, last, 2048};
        mdrdmw(w, block.data());
        if (x[IO_RC] != kIoMinExtendBlocks || w[IO_RC] != 0) ++failures;
        written[t][last] = r;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  int lost = 0;
  std::vector<int32_t> back(512);
  for (int t = 0; t < kThreads; ++t) {
    for (auto [unit, round] : written[t]) {
      int32_t r[IO_REQUEST_WORDS] = {0, 0, id, unit, 2048};
      mdrdmr(r, back.data());
      if (r[IO_RC] != 0 || back[0] != t * 100000 + round || back[511] != back[0]) ++lost;
    }
  }
  EXPECT_EQ(lost, 0) << "acknowledged blocks cut off or overwritten";
}

// The exact-end request is the only one that shortens a file; extensions
// that find the file long enough leave it alone.
TEST_F(DatabankIo, OnlyTheExactEndShortensAFile) {
  std::vector<int32_t> rq = Open("END", IO_CREATE_NEW, 300);
  ASSERT_EQ(rq[IO_RC], 0);
  const std::string path = dir_ + "/END.dbf";
  struct Case {
    bool exact;
    int32_t block, bytes;
    uintmax_t size;
  } cases[] = {
      {false, 0, 0, 300 * 2048},          // 128 units from block 0 are there
      {false, 172, 0, 300 * 2048},        // exactly up to the end
      {false, 173, 0, 301 * 2048},        // one unit past it
      {true, 200, 0, 200 * 2048},         // cut
      {true, 200, 0, 200 * 2048},         // already there
      {true, 250, 0, 250 * 2048},         // lengthened
      {false, 0, 200 * 2048, 250 * 2048}  // 200 units from 0: there
  };
  for (const Case& c : cases) {
    int32_t x[IO_REQUEST_WORDS] = {0, 0, rq[IO_FILE_ID], c.block, c.bytes};
    c.exact ? mdrdmt(x) : mdrdmx(x);
    EXPECT_GE(x[IO_RC], 0);
    EXPECT_EQ(fs::file_size(path), c.size) << c.block;
  }
}

// A write-through file whose new end failed to reach disk: a later request
// that finds that end already there must not report it as done, since its
// caller goes on to record the end in pages that point past a file a crash
// leaves shorter.
TEST_F(DatabankIo, AnEndThatDidNotReachDiskIsNeverReportedAsThere) {
  FaultFileSystem& faults = faults_;
  mdr_install_file_system(&faults);
  struct Case {
    const char* what;
    bool exact;
    int32_t block;
  } cases[] = {
      {"extension to the same end", false, 1},
      {"extension from a stale end", false, 0},
      {"exact end already there", true, 129},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int32_t> rq = Open("SYNC", IO_CREATE_ALWAYS, 1);
    ASSERT_EQ(rq[IO_RC], 0);
    faults.CutPowerAfter(1);  // the allocation reaches the file, its sync fails
    int32_t first[IO_REQUEST_WORDS] = {0, 0, rq[IO_FILE_ID], 1, 0};
    mdrdmx(first);
    ASSERT_EQ(first[IO_RC], -9);
    EXPECT_EQ(Step(first[IO_OS_STATUS]), 37);
    int32_t again[IO_REQUEST_WORDS] = {0, 0, rq[IO_FILE_ID], c.block, 0};
    c.exact ? mdrdmt(again) : mdrdmx(again);
    EXPECT_EQ(again[IO_RC], -9);
    EXPECT_EQ(Step(again[IO_OS_STATUS]), 37);
    EXPECT_EQ(Code(again[IO_OS_STATUS]), EIO);
    ASSERT_EQ(Close(rq[IO_FILE_ID]), 0);
    faults.Crash({});
    EXPECT_EQ(fs::file_size(dir_ + "/SYNC.dbf"), 2048u);
  }
}

// A signal that interrupts any file-system call is no I/O error: each call
// is made again. Every routine meets an interruption of each call it makes.
TEST_F(DatabankIo, InterruptedCallsAreMadeAgain) {
  using Op = FaultFileSystem::Op;
  FaultFileSystem& faults = faults_;
  mdr_install_file_system(&faults);
  std::vector<int32_t> rq = Open("INTR", IO_CREATE_NEW, 2);
  ASSERT_EQ(rq[IO_RC], 0);
  const int32_t id = rq[IO_FILE_ID];
  char unit[2048];
  memset(unit, 'i', sizeof unit);
  struct Case {
    const char* what;
    Op op;
    std::function<int32_t()> call;
  } cases[] = {
      {"write", Op::kWrite,
       [&] {
         int32_t w[IO_REQUEST_WORDS] = {0, 0, id, 1, 2048};
         mdrdmw(w, unit);
         return w[IO_RC];
       }},
      {"sync of a write", Op::kSync,
       [&] {
         int32_t w[IO_REQUEST_WORDS] = {0, 0, id, 0, 2048};
         mdrdmw(w, unit);
         return w[IO_RC];
       }},
      {"read", Op::kRead,
       [&] {
         char back[2048];
         int32_t r[IO_REQUEST_WORDS] = {0, 0, id, 1, 2048};
         mdrdmr(r, back);
         return r[IO_RC] == 0 && memcmp(back, unit, sizeof back) != 0 ? 99 : r[IO_RC];
       }},
      {"allocate of an extension", Op::kAllocate,
       [&] {
         int32_t x[IO_REQUEST_WORDS] = {0, 0, id, 2, 0};
         mdrdmx(x);
         return x[IO_RC] == kIoMinExtendBlocks ? 0 : x[IO_RC];
       }},
      {"sync of an extension", Op::kSync,
       [&] {
         int32_t x[IO_REQUEST_WORDS] = {0, 0, id, 130, 0};
         mdrdmx(x);
         return x[IO_RC] == kIoMinExtendBlocks ? 0 : x[IO_RC];
       }},
      {"truncate", Op::kTruncate,
       [&] {
         int32_t t[IO_REQUEST_WORDS] = {0, 0, id, 3, 0};
         mdrdmt(t);
         return t[IO_RC];
       }},
      {"open", Op::kOpen, [&] { return Open("INTR2", IO_CREATE_NEW, 1)[IO_RC]; }},
      {"lock", Op::kLock, [&] { return Open("INTR3", IO_CREATE_NEW, 1)[IO_RC]; }},
      {"truncate of a create", Op::kTruncate,
       [&] { return Open("INTR4", IO_CREATE_ALWAYS, 1)[IO_RC]; }},
      {"allocate of a create", Op::kAllocate,
       [&] { return Open("INTR5", IO_CREATE_NEW, 1)[IO_RC]; }},
      {"sync of a create", Op::kSync, [&] { return Open("INTR6", IO_CREATE_NEW, 1)[IO_RC]; }},
      {"directory sync of a create", Op::kSyncDir,
       [&] { return Open("INTR7", IO_CREATE_NEW, 1)[IO_RC]; }},
      {"remove at close", Op::kRemove, [&] { return Close(open_.back(), 1); }},
      {"directory sync at close", Op::kSyncDir, [&] { return Close(open_.back(), 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    faults.Interrupt(c.op, 3);
    EXPECT_EQ(c.call(), 0);
  }
  EXPECT_EQ(fs::file_size(dir_ + "/INTR.dbf"), 3u * 2048);
  EXPECT_FALSE(fs::exists(dir_ + "/INTR6.dbf"));
  EXPECT_FALSE(fs::exists(dir_ + "/INTR7.dbf"));
}

// Transfers that the file system carries out a few bytes at a time still
// move every byte; only the end of the file stops a read short.
TEST_F(DatabankIo, ShortTransfersAreCarriedOn) {
  FaultFileSystem& faults = faults_;
  mdr_install_file_system(&faults);
  std::vector<int32_t> rq = Open("SHORT", IO_CREATE_NEW, 8);
  ASSERT_EQ(rq[IO_RC], 0);
  std::vector<char> data(8 * 2048);
  std::mt19937 rng(3);
  for (char& ch : data) ch = static_cast<char>(rng());
  faults.ShortTransfers(333);
  int32_t w[IO_REQUEST_WORDS] = {0, 0, rq[IO_FILE_ID], 0, 8 * 2048};
  mdrdmw(w, data.data());
  EXPECT_EQ(w[IO_RC], 0);
  std::vector<char> back(8 * 2048);
  int32_t r[IO_REQUEST_WORDS] = {0, 0, rq[IO_FILE_ID], 0, 8 * 2048};
  mdrdmr(r, back.data());
  EXPECT_EQ(r[IO_RC], 0);
  EXPECT_EQ(back, data);
  int32_t past[IO_REQUEST_WORDS] = {0, 0, rq[IO_FILE_ID], 7, 2 * 2048};
  mdrdmr(past, back.data());
  EXPECT_EQ(past[IO_RC], -9);
  ASSERT_FALSE(services_.lines.empty());
  EXPECT_EQ(services_.lines.back(),
            "Error in mdrdmr: I/O incomplete, 2048 bytes read or written, expected 4096");
  // A write torn by the device reports its failure.
  faults.ShortTransfers(0);
  faults.TearNthWrite(1, 1000);
  int32_t torn[IO_REQUEST_WORDS] = {0, 0, rq[IO_FILE_ID], 0, 2048};
  mdrdmw(torn, data.data());
  EXPECT_EQ(torn[IO_RC], -9);
  EXPECT_EQ(Step(torn[IO_OS_STATUS]), 35);
}

// A file that a create reported is there after a crash, and one that a close
// removed stays away; in the cached mode neither is promised.
TEST_F(DatabankIo, CreatesAndRemovesSurviveACrash) {
  for (bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "cached" : "write-through");
    services_.have_buffering = cached;
    services_.buffering = 2;
    FaultFileSystem faults(PosixFileSystem());
    mdr_install_file_system(&faults);
    std::vector<int32_t> gone = Open("GONE", IO_CREATE_NEW, 1);
    ASSERT_EQ(gone[IO_RC], 0);
    ASSERT_EQ(Close(gone[IO_FILE_ID]), 0);
    faults.Crash({});
    ASSERT_EQ(fs::exists(dir_ + "/GONE.dbf"), !cached);
    if (cached) {
      std::ofstream(dir_ + "/GONE.dbf") << "x";  // as if synced some time
    }
    std::vector<int32_t> made = Open("MADE", IO_CREATE_NEW, 1);
    ASSERT_EQ(made[IO_RC], 0);
    std::vector<int32_t> again = Open("GONE", IO_OPEN_READ_WRITE);
    ASSERT_EQ(again[IO_RC], 0);
    ASSERT_EQ(Close(again[IO_FILE_ID], 1), 0);
    ASSERT_EQ(Close(made[IO_FILE_ID]), 0);
    faults.Crash({});
    EXPECT_EQ(fs::exists(dir_ + "/MADE.dbf"), !cached);
    EXPECT_EQ(fs::exists(dir_ + "/GONE.dbf"), cached);
    mdr_install_file_system(nullptr);
    fs::remove(dir_ + "/MADE.dbf");
    fs::remove(dir_ + "/GONE.dbf");
  }
  // A create whose size or directory cannot be made durable fails, names
  // the failed call and leaves no file.
  services_.have_buffering = false;
  FaultFileSystem faults(PosixFileSystem());
  mdr_install_file_system(&faults);
  struct Cut {
    int changes;  // open, truncate, allocate, sync, directory sync
    int32_t step;
  } cuts[] = {{2, 39}, {3, 37}, {4, 37}};
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.changes);
    faults.CutPowerAfter(c.changes);
    std::vector<int32_t> rq = Open("NODIR", IO_CREATE_NEW, 1);
    EXPECT_EQ(rq[IO_RC], -9);
    EXPECT_EQ(Step(rq[IO_OS_STATUS]), c.step);
    EXPECT_EQ(Code(rq[IO_OS_STATUS]), EIO);
    faults.Crash({});
    EXPECT_FALSE(fs::exists(dir_ + "/NODIR.dbf"));
  }
}

// A file system whose reads wait until released, to hold every request slot.
class GateFileSystem : public FaultFileSystem {
 public:
  using FaultFileSystem::FaultFileSystem;
  int ReadAt(int handle, int64_t offset, void* buffer, size_t count, size_t* done) override {
    {
      std::unique_lock<std::mutex> lock(m);
      ++inside;
      cv.notify_all();
      cv.wait(lock, [&] { return open; });
    }
    return FaultFileSystem::ReadAt(handle, offset, buffer, count, done);
  }
  std::mutex m;
  std::condition_variable cv;
  int inside = 0;
  bool open = false;
};

TEST_F(DatabankIo, TransfersBeyondTheSlotCountWaitInsteadOfFailing) {
  GateFileSystem gate(PosixFileSystem());
  mdr_install_file_system(&gate);
  std::vector<int32_t> rq = Open("MANY", IO_CREATE_NEW, 1);
  ASSERT_EQ(rq[IO_RC], 0);
  const int kThreads = kIoRequestSlots + 8;
  std::vector<std::array<int32_t, IO_REQUEST_WORDS>> blocks(kThreads);
  std::vector<std::vector<char>> buffers(kThreads, std::vector<char>(2048));
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    blocks[i] = {0, 0, rq[IO_FILE_ID], 0, 2048};
    threads.emplace_back([&, i] { mdrdmr(blocks[i].data(), buffers[i].data()); });
  }
  {
    std::unique_lock<std::mutex> lock(gate.m);
    gate.cv.wait(lock, [&] { return gate.inside == kIoRequestSlots; });
    gate.open = true;
    gate.cv.notify_all();
  }
  for (auto& t : threads) t.join();
  for (const auto& b : blocks) EXPECT_EQ(b[IO_RC], 0);
  EXPECT_EQ(gate.inside, kThreads);
  CloseAll();
}

TEST_F(DatabankIo, DumpComesInResumablePieces) {
  std::vector<int32_t> rq = Open("DUMP", IO_CREATE_NEW, 1);
  ASSERT_EQ(rq[IO_RC], 0);
  char small[100];
  int32_t room = sizeof small, piece = 0;
  mdr_dump_io_area(small, &room, &piece);
  EXPECT_EQ(room, 0);
  EXPECT_EQ(piece, 0);

  std::vector<char> big(1 << 20);
  room = static_cast<int32_t>(big.size());
  piece = 0;
  mdr_dump_io_area(big.data(), &room, &piece);
  EXPECT_EQ(piece, 0);
  std::string whole(big.data(), room);
  EXPECT_EQ(whole.rfind("\nDUMP OF I/O AREA:\n\nFile control blocks\n", 0), 0u);
  EXPECT_NE(whole.find("I/O buffering:    Raw I/O (default)\n"), std::string::npos);
  EXPECT_NE(whole.find("DUMP.dbf\n"), std::string::npos);

  std::string pieced;
  piece = 0;
  do {
    char part[400];
    room = sizeof part;
    mdr_dump_io_area(part, &room, &piece);
    ASSERT_TRUE(room > 0 || piece == 0);
    pieced.append(part, room);
  } while (piece != 0);
  EXPECT_EQ(pieced, whole);
  EXPECT_EQ(mdr_system_limit(2), 256);
  EXPECT_EQ(mdr_system_limit(1), 10000);
  EXPECT_LE(mdr_system_limit(4), 2048);
  EXPECT_EQ(mdr_system_limit(3), -1);
}

}  // namespace
