#!/usr/bin/env bash
# Runs the database DEMO with the programs of a build, creating it first
# unless it is registered; scripts/run.sh builds the programs and ends here.
#   scripts/start_demo.sh BIN DIR
# BIN holds harbound and hbcreate. DEMO is created in DIR with the
# administrator SYSADM and a generated password, written into the file
# DIR.password (mode 0600), which it names. Then "harbound DEMO" runs in
# this process: SIGINT or SIGTERM stops it. The registry is
# $ZAVOR_REGISTRY (default $HOME/.zavor/registry). A DEMO created here
# listens on port $ZAVOR_TCP_PORT when that is set (its registration's
# TCPPort), else on harbound's default 1360; tolvek's settings are written
# too unless the registry has them (its folder BIN and the port after
# DEMO's: 1361 by default).
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: scripts/start_demo.sh BIN DIR" >&2; exit 2; }
bin="$1"
dir="$2"
database=DEMO

registry="${ZAVOR_REGISTRY:-$HOME/.zavor/registry}"
section="[SOFTWARE\\Zavor\\Zavor SQL\\SQLHosts\\$database]"
if ! { [ -f "$registry" ] && grep -qixF "$section" "$registry"; }; then
  password_file="$dir.password"
  mkdir -p "$(dirname "$dir")"
  # The password goes into its file only once the database exists: a failed
  # creation (a home that holds a database whose registration was lost)
  # must not replace that database's password.
  new_password=$(mktemp "$password_file.XXXXXX")
  trap 'rm -f "$new_password"' EXIT
  od -An -N8 -tx1 /dev/urandom | tr -d ' \n' >"$new_password"
  echo >>"$new_password"
  "$bin/hbcreate" --home "$dir" --password-file "$new_password" "$database"
  # hbcreate's section ends the registry file: the address and the port
  # join it there. DEMO listens on the loopback address alone.
  printf 'TCPAddress=sz:127.0.0.1\n' >>"$registry"
  if [ -n "${ZAVOR_TCP_PORT:-}" ]; then
    printf 'TCPPort=sz:%s\n' "$ZAVOR_TCP_PORT" >>"$registry"
  fi
  # tolvek's settings, unless the registry has them: its folder, and the
  # port after DEMO's, so that both run at once (tolvek's default is
  # DEMO's 1360).
  version="[SOFTWARE\\Zavor\\Zavor SQL\\9.1]"
  if ! grep -qixF "$version" "$registry"; then
    printf '%s\nPathName=sz:%s\n%s\nService=sz:%s\nProtocol=sz:TCP\nPeekHandshakeTimeout=dword:10\n' \
      "$version" "$bin" "[SOFTWARE\\Zavor\\Zavor SQL\\9.1\\TCP]" \
      "$(( ${ZAVOR_TCP_PORT:-1360} + 1 ))" >>"$registry"
  fi
  mv -f "$new_password" "$password_file"
  trap - EXIT
  echo "the password of SYSADM is in $password_file"
fi
exec "$bin/harbound" "$database"
