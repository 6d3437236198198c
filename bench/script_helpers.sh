# Sourced by the benchmark scripts that measure the programs against
# PostgreSQL 15's: the programs checked, a work folder of the run (removed
# with the server and cluster it holds at the script's exit), the database
# BENCH created there in a registry of its own, and the arithmetic of the
# figures. The sourcing script has set `build` and `pg`.

# Every program named must be there.
bench_need() {
  local p
  for p in "$@"; do
    [ -x "$p" ] || { echo "missing $p (build the programs; apt-get install postgresql-15)" >&2; exit 1; }
  done
}

as_postgres() {
  if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

bench_cleanup() {
  [ -z "$server_pid" ] || kill -KILL "$server_pid" 2>/dev/null || true
  if [ -f "$work/pg/postmaster.pid" ]; then as_postgres "$pg/pg_ctl" -D "$work/pg" stop -m immediate >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}

# bench_begin NAME: `work` the run's folder, the registry and run
# directory in it, BENCH created with the password "secret".
bench_begin() {
  work=$(mktemp -d "/tmp/$1.XXXXXX")
  chmod 755 "$work"
  server_pid=""
  trap bench_cleanup EXIT
  export ZAVOR_REGISTRY="$work/registry" ZAVOR_RUNDIR="$work/run"
  echo secret >"$work/password"
  "$build/bin/hbcreate" --home "$work/db" --password-file "$work/password" BENCH >/dev/null
}

# Starts "harbound BENCH" (its output in $work/out, its pid in
# server_pid) and returns at its STARTED line; a server that ends before
# it ends the script.
bench_start_server() {
  "$build/bin/harbound" BENCH >"$work/out" 2>&1 &
  server_pid=$!
  until grep -q "STARTED at" "$work/out"; do
    kill -0 "$server_pid" 2>/dev/null || { cat "$work/out" >&2; exit 1; }
    sleep 0.002
  done
}

now() { date +%s.%N; }
best() { sort -g | head -1; }
sub() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", a - b }'; }
div() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
