// The server dump of a started database against plain writes of the same
// memory, in one run, into the same folder:
//   - ours: WriteServerDump with every selection (the text reports,
//     "bpool.mdmp": the databank kernel's area behind its header,
//     "sqlpool.mdmp": the word storage's segments compressed, and its
//     listing);
//   - plain: one write call of the whole databank kernel area and one of the
//     word storage's committed words, into files of their own;
//   - the compressor alone over the word storage's committed words (the
//     floor the word storage dump's compressed format sets).
// "ratio" is ours over plain, "compress_share" the compressor's time over
// ours, "floor_ratio" plain writes plus the compressor over plain. A dump
// that fails counts in "failures". Measured on a loaded machine (13 MB,
// ten dumps a run): ratio 1.40 and 1.77 in two runs, the compressor 78-93%
// of the dump: the word storage dump's compressed format, not the writing,
// sets the time (the text reports and the bufferpool image cost less than
// the plain writes of the same words). The compressor now stops its search
// once a match reaches the longest length or cannot beat the run, tries a
// candidate only when it also matches at the best length found, and
// remembers only a long run's last window of positions (the same bytes
// out): over this storage's 4 MB, 23 ms of processor time became 3-4 ms.
// Four runs at load 55-65 on 8 cores: ratio 0.44, 0.65, 1.30 and 2.30
// (the plain writes alone took 6 to 38 ms: the load, not the dump, decides
// a single run).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "diag/server_dump_files.h"
#include "dk/control_area.h"
#include "kernel/storage_dump.h"
#include "kernel/word_storage.h"
#include "server/testing/started_database.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

bool WriteWhole(const std::string& path, const void* data, size_t bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const auto* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < bytes) {
    const ssize_t n = write(fd, p + done, bytes - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return close(fd) == 0 && done == bytes;
}

void BM_ServerDumpAgainstPlainWrites(benchmark::State& state) {
  const StartedDatabase& db = TheStartedDatabase();
  if (!db.failure.empty()) {
    state.SkipWithError(db.failure.c_str());
    return;
  }
  const fs::path dir = fs::temp_directory_path() / ("bench_dump_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const int32_t* area = Bufferpool();
  const int64_t area_words = BufferpoolWords();
  const int64_t storage_words = db.base[sqlpool::WORDS];
  double ours = 0, plain = 0, compress = 0;
  int64_t failures = 0, runs = 0;
  std::vector<uint8_t> compressed;
  {  // one dump and one plain write first: the folder's files and pages warm
    StatusPair st;
    WriteServerDump(&st, nullptr, db.base, (dir / "warm").string() + "/", DUMP_EVERYTHING);
    WriteWhole((dir / "warm" / "plain").string(), db.base, storage_words * 4);
    fs::remove_all(dir / "warm");
  }
  for (auto _ : state) {
    const std::string run = (dir / std::to_string(runs++)).string() + "/";
    auto t0 = Clock::now();
    StatusPair st;
    WriteServerDump(&st, nullptr, db.base, run, DUMP_EVERYTHING);
    auto t1 = Clock::now();
    if (st.rc != 0) ++failures;
    if (!WriteWhole(run + "plain_bpool", area, area_words * 4) ||
        !WriteWhole(run + "plain_sqlpool", db.base, storage_words * 4))
      ++failures;
    auto t2 = Clock::now();
    compressed.clear();
    DumpCompress(reinterpret_cast<const uint8_t*>(db.base), storage_words * 4, &compressed);
    auto t3 = Clock::now();
    benchmark::DoNotOptimize(compressed.data());
    ours += Seconds(t0, t1);
    plain += Seconds(t1, t2);
    compress += Seconds(t2, t3);
    state.PauseTiming();
    fs::remove_all(run);
    state.ResumeTiming();
  }
  fs::remove_all(dir);
  state.counters["failures"] = static_cast<double>(failures);
  state.counters["ratio"] = plain > 0 ? ours / plain : 0;
  state.counters["compress_share"] = ours > 0 ? compress / ours : 0;
  // The floor the compressed word storage dump sets: the plain writes and
  // the compressor's pass over the same words.
  state.counters["floor_ratio"] = plain > 0 ? (plain + compress) / plain : 0;
  state.counters["dump_ms"] = ours / static_cast<double>(runs) * 1e3;
  state.counters["plain_ms"] = plain / static_cast<double>(runs) * 1e3;
  state.counters["area_mb"] = static_cast<double>(area_words + storage_words) * 4 / 1e6;
  StopTheStartedDatabase();
}
BENCHMARK(BM_ServerDumpAgainstPlainWrites)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
