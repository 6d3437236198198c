// The program of a family of benchmarks (bench/CMakeLists.txt): its unit
// holds several bench_NAME.cc files, each in a namespace of its own, and
// each benchmark is a link bench_NAME to the program. The program runs the
// benchmark its link names, and registers only that file's cases: the unit
// redefines RegisterBenchmarkInternal, which Google Benchmark's BENCHMARK
// macros call at start-up, to HbRegisterMember with the file's name.
#pragma once

#include <benchmark/benchmark.h>
#include <errno.h>

#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

namespace bench {

// One benchmark of the program: its name and its file's own main, if any.
struct FamilyMember {
  const char* name;
  int (*main)(int, char**);
};

// The name the program was started by (its link's); set before any static
// object of the unit is built.
inline const char* StartedAs() { return program_invocation_short_name; }

// The cases of the files the program does not run: built, never registered.
inline std::vector<benchmark::internal::Benchmark*>& LeftOut() {
  static std::vector<benchmark::internal::Benchmark*> cases;
  return cases;
}

// Runs the benchmark the program's link names; without one, names them.
inline int RunMember(std::span<const FamilyMember> members, int argc, char** argv) {
  for (const FamilyMember& m : members) {
    if (std::strcmp(m.name, StartedAs()) != 0) continue;
    if (m.main != nullptr) return m.main(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
  }
  std::fprintf(stderr, "%s: run one of its benchmarks by its link's name:", StartedAs());
  for (const FamilyMember& m : members) std::fprintf(stderr, " %s", m.name);
  std::fprintf(stderr, "\n");
  return 2;
}

}  // namespace bench

namespace benchmark::internal {

// A case of the file `member`: registered when the program runs that file.
inline Benchmark* HbRegisterMember(const char* member, Benchmark* b) {
  if (std::strcmp(member, bench::StartedAs()) == 0) return RegisterBenchmarkInternal(b);
  bench::LeftOut().push_back(b);
  return b;
}

}  // namespace benchmark::internal
