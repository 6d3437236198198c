#!/usr/bin/env bash
# Measures what a newcomer's first run costs: a cold configure, build and
# whole suite in a fresh clone, ccache off, on two cores.
#   scripts/measure_build.sh [--rev REV] [--cores LIST] [--jobs N]
#                            [--test-jobs N] [--keep] [--out DIR] [--no-tests]
#                            [-D NAME=VALUE ...]
#     --rev REV     the commit to clone and measure (default HEAD of this
#                   repository; commit a change before measuring it)
#     --cores LIST  the cores every step is confined to (default 0,1)
#     --jobs N      build jobs (default 2)
#     --test-jobs N the suite's jobs (default as scripts/test.sh takes
#                   them, N + N / 2 and at least N + 1: a suite waits on
#                   disk and on the servers it starts for a third of its
#                   time, which the jobs beyond the cores fill)
#     --out DIR     where the clone, its build folder and the report go
#                   (default a new folder under /tmp)
#     --keep        keep the clone and its build folder afterwards
#     --no-tests    build only
#     -D NAME=VALUE a cache setting for the configure (as cmake -D takes it)
# Prints the wall time of each step, the processor time of the compiles and
# links summed by folder, and the build folder's size. The report is
# written to DIR/report.txt too.
set -euo pipefail

root=${HB_MEASURE_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
# Runs from a copy of itself: the checked-out script may change during the
# long run, and bash reads a script as it goes.
if [ -z "${HB_MEASURE_ROOT:-}" ]; then
  copy=$(mktemp /tmp/measure_build.XXXXXX)
  cp "${BASH_SOURCE[0]}" "$copy"
  HB_MEASURE_ROOT="$root" exec bash "$copy" "$@"
fi
trap 'rm -f "${BASH_SOURCE[0]}"' EXIT
rev=HEAD
cores=0,1
jobs=2
test_jobs=""
out=""
keep=0
tests=1
defines=()
while [ $# -gt 0 ]; do
  case "$1" in
    --rev) rev="${2:?--rev needs a commit}"; shift 2 ;;
    --cores) cores="${2:?--cores needs a list}"; shift 2 ;;
    --jobs) jobs="${2:?--jobs needs a number}"; shift 2 ;;
    --test-jobs) test_jobs="${2:?--test-jobs needs a number}"; shift 2 ;;
    --out) out="${2:?--out needs a folder}"; shift 2 ;;
    --keep) keep=1; shift ;;
    --no-tests) tests=0; shift ;;
    -D) defines+=("-D${2:?-D needs NAME=VALUE}"); shift 2 ;;
    -D*) defines+=("$1"); shift ;;
    *) sed -n '2,22p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done

[ -n "$test_jobs" ] || test_jobs=$((jobs + (jobs / 2 > 1 ? jobs / 2 : 1)))
commit=$(git -C "$root" rev-parse --verify "$rev^{commit}")
[ -n "$out" ] || out=$(mktemp -d /tmp/hb-measure.XXXXXX)
mkdir -p "$out"
src="$out/src"
build="$out/build"
report="$out/report.txt"
rm -rf "$src" "$build"

# ccache off: the figure is for a machine that has never built the tree.
export CCACHE_DISABLE=1
pin=(taskset -c "$cores")

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }
cpu() { [ -f "$1" ] && awk '{ printf "%.1f", $1 + $2 }' "$1" || echo "-"; }

git clone --quiet --no-checkout "$root" "$src"
git -C "$src" checkout --quiet "$commit"

# Every compile and link runs under GNU time: its processor time, unlike a
# job's wall time in the .ninja_log, hardly grows with what others run on
# the same cores, so levers can be judged on a busy machine.
cpulog="$out/cpu.log"
launcher="$out/cpu_launcher.sh"
rm -f "$cpulog"
cat >"$launcher" <<EOF
#!/bin/sh
o= p=
for a do [ "\$p" = -o ] && o=\$a; p=\$a; done
exec /usr/bin/time -a -o "$cpulog" -f "%U %S %e \$o" "\$@"
EOF
chmod +x "$launcher"

t0=$(now)
"${pin[@]}" cmake -S "$src" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" \
  -DCMAKE_CXX_LINKER_LAUNCHER="$launcher" "${defines[@]}" >"$out/configure.log" 2>&1
t1=$(now)
# The processor time too: on a shared machine the wall time also counts
# what others run on the same cores.
/usr/bin/time -f "%U %S" -o "$out/build.cpu" "${pin[@]}" cmake --build "$build" -j"$jobs" \
  >"$out/build.log" 2>&1 || {
  tail -30 "$out/build.log"; echo "measure_build: build failed ($out/build.log)" >&2; exit 1; }
t2=$(now)
test_status="not run"
if [ "$tests" = 1 ]; then
  if (cd "$build" && /usr/bin/time -f "%U %S" -o "$out/ctest.cpu" "${pin[@]}" ctest -j"$test_jobs" \
    --timeout 900 >"$out/ctest.log" 2>&1); then
    test_status="passed"
  else
    test_status="FAILED (see $out/ctest.log)"
  fi
fi
t3=$(now)
size=$(du -sb "$build" | cut -f1)

{
  echo "commit      $(git -C "$root" log -1 --format='%h %s' "$commit" | cut -c1-70)"
  echo "machine     $(nproc) cores, confined to $cores, -j$jobs (suite -j$test_jobs), ccache off, load $(cut -d' ' -f1-3 /proc/loadavg)"
  [ ${#defines[@]} -eq 0 ] || echo "settings    ${defines[*]}"
  echo "configure   $(elapsed "$t0" "$t1") s"
  echo "build       $(elapsed "$t1" "$t2") s wall, $(cpu "$out/build.cpu") s processor"
  echo "tests       $(elapsed "$t2" "$t3") s wall, $(cpu "$out/ctest.cpu") s processor ($test_status; $(grep -Eo '[0-9]+ tests failed out of [0-9]+|100% tests passed, 0 tests failed out of [0-9]+' "$out/ctest.log" 2>/dev/null | tail -1))"
  echo "total       $(elapsed "$t0" "$t3") s wall"
  echo "build size  $(awk -v s="$size" 'BEGIN { printf "%.0f MB", s / 1e6 }')"
  echo
  # cpu.log: user s, system s, wall s, output (relative to the build
  # folder). The folder is the output's path up to CMakeFiles/; a test
  # program's objects (NAME_tests.dir, a tests/ or testing/ source, the
  # unity files of server/testing's libraries) count as tests, the rest by
  # their folder.
  awk '
    NF != 4 || $1 !~ /^[0-9.]+$/ { next }
    {
      t = $1 + $2; o = $4
      if (o ~ /\.(o|gch)$/) kind = "compile"; else if (o ~ /\.(a|so)$/ || o !~ /\./) kind = "link"; else next
      dir = o
      if (o ~ /CMakeFiles\//) sub(/\/?CMakeFiles\/.*/, "", dir); else if (!sub(/\/[^\/]*$/, "", dir)) dir = ""
      if (dir == "") dir = "(top)"
      part = "lib"
      if (o ~ /_tests\.dir\// || o ~ /\/tests\// || o ~ /\/testing\// || o ~ /hb_test_pch\.dir\//) part = "tests"
      if (o ~ /\/(hb_started_database|hb_inprocess_transport)\.dir\//) part = "tests"
      if (dir ~ /^bench/) part = "bench"
      if (dir ~ /^tools/ && part == "lib") part = "tools"
      if (kind == "link" && o ~ /_tests$/) part = "tests"
      key = dir " " part
      if (kind == "compile") { c[key] += t; n[key]++; tc[part] += t; total += t }
      else { l[key] += t; tl[part] += t; ltotal += t }
      wall += $3
      keys[key] = 1
    }
    END {
      printf "processor time (user + system) of the compiles and links, by folder\n"
      printf "%-22s %-6s %6s %10s %9s\n", "folder", "part", "files", "compile s", "link s"
      m = 0; for (k in keys) order[++m] = k
      for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (order[j] < order[i]) { x = order[i]; order[i] = order[j]; order[j] = x }
      for (i = 1; i <= m; i++) { split(order[i], f, " "); printf "%-22s %-6s %6d %10.1f %9.1f\n", f[1], f[2], n[order[i]], c[order[i]], l[order[i]] }
      printf "%-22s %-6s %6s %10.1f %9.1f\n", "all", "", "", total, ltotal
      for (k in tc) printf "  %-6s compile %8.1f s (%2.0f%%)  link %7.1f s\n", k, tc[k], 100 * tc[k] / total, tl[k]
      printf "the same jobs took %.1f s of wall time, summed\n", wall
    }' "$cpulog"
  echo
  echo "largest programs:"
  find "$build" -type f -executable -size +1M -printf '%s %P\n' | sort -rn | head -5 |
    awk '{ printf "  %6.0f MB  %s\n", $1 / 1e6, $2 }'
} | tee "$report"

if [ "$keep" = 0 ]; then rm -rf "$src" "$build"; fi
echo "report: $report"
