#!/usr/bin/env bash
# Keeps the folder READMEs maps: fails when a README passes 600 lines, when
# a .cc or .h file of a folder has no row in its README's file table, or
# when a README names a file that does not exist.
#   bash scripts/check_readmes.sh [SOURCE_DIR]
# A README maps its folder and the rooms below it that have no README of
# their own (tests/ folders aside: a row names them as a whole). A file has
# a row when the first cell of a markdown table row (a line that begins
# with "|") names it; a name in prose or in a later cell is no row. A file of
# the folder counts as named by its name, by `stem.*`, by `stem.h/.cc`, or
# by a pattern in backquotes (`functions_*.cc`); a file of a room by the
# same written with the room's path from the folder (`parse/zz.cc`,
# `parse/zz.*`, `parse/zz.h/.cc`, `parse/*.cc`). A named file exists when
# the path is found beside the README, from the source root, or (a name
# without a folder) in the README's folder or a folder below it; names the
# build writes are listed below.
set -u
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root" || exit 2
limit=600
# Written by the build, or the system's own headers, not kept in the tree.
elsewhere=" catalog_gen.h catalog_gen.cc test_paths.h compile_commands.json char_traits.h "

# names_below["DIR|NAME"]: a file NAME in DIR or a folder below it.
declare -A exists names_below
while IFS= read -r f; do
  exists["$f"]=1
  up=$f
  while [[ "$up" == */* ]]; do
    up=${up%/*}
    names_below["$up|${f##*/}"]=1
  done
  names_below[".|${f##*/}"]=1
done < <(find . -path ./.git -prune -o -path './build*' -prune -o -type f -printf '%P\n')
failures=0
fail() {
  echo "$1"
  failures=$((failures + 1))
}
# A named file exists beside the README, from the root, or (a bare name)
# in the README's folder or below it.
found() {
  local dir="$1" n="$2"
  case "$elsewhere" in *" ${n##*/} "*) return 0 ;; esac
  while [[ "$n" == ../* ]]; do
    n=${n#../}
    if [[ "$dir" == */* ]]; then dir=${dir%/*}; else dir=.; fi
  done
  [ "$dir" = . ] && dir=""
  dir=${dir:-.}
  [ -n "${exists["$dir/$n"]:-}" ] || [ -n "${exists["$n"]:-}" ] && return 0
  [ -d "$dir/$n" ] || [ -d "$n" ] && return 0
  [[ "$n" != */* ]] && [ -n "${names_below["$dir|$n"]:-}" ]
}

# TEXT names NAME where no other name or path runs into it: `check.cc`
# does not name `k.cc`, nor `parse/a.cc` the folder's own `a.cc`.
named() {
  local text="$1" rest
  while [[ "$text" == *"$2"* ]]; do
    rest=${text%%"$2"*}
    [[ -z "$rest" || "${rest: -1}" != [A-Za-z0-9_./-] ]] && return 0
    text=${text#*"$2"}
  done
  return 1
}

# The folder DIR and the rooms below it that a README of their own does not
# map, tests/ folders aside, appended to the array room_list. (The check
# starts no process but find: it runs in the suite, and starting one takes
# tens of milliseconds on a busy machine.)
rooms() {
  local room
  room_list+=("$1")
  for room in "$1"/*/; do
    room=${room%/}
    [ -d "$room" ] && [ ! -L "$room" ] || continue
    [ "${room##*/}" = tests ] && continue
    [ -n "${exists["$room/README.md"]:-}" ] && continue
    rooms "$room"
  done
}

# Each match of the regular expression $2 in the text $1, as grep -o finds
# them, appended to the array matches.
all_matches() {
  local rest="$1" m
  while [[ "$rest" =~ $2 ]]; do
    m=${BASH_REMATCH[0]}
    matches+=("$m")
    rest=${rest#*"$m"}
  done
}

# The READMEs in order of their paths (sorted here: a sort process each
# run costs more than the sorting).
readmes=()
for f in "${!exists[@]}"; do
  [[ "$f" =~ (^|/)README\.md$ ]] || continue
  i=${#readmes[@]}
  while [ "$i" -gt 0 ] && [[ "${readmes[i - 1]}" > "$f" ]]; do
    readmes[i]=${readmes[i - 1]}
    i=$((i - 1))
  done
  readmes[i]=$f
done
row_re='^[[:space:]]*[|]([^|]*)[|]'
pattern_re='`[^`]*[*][^`]*`'
name_re='[A-Za-z0-9_./*-]+\.(cc|h|md|def|sh|grammar|lex|dst|cmake|inc|py)(/\.cc)?\b'
for readme in "${readmes[@]}"; do
  dir=.
  [[ "$readme" == */* ]] && dir=${readme%/*}
  mapfile -t all <"$readme"
  # The first cells of its table rows: where a file has its row.
  text=""
  for line in "${all[@]}"; do
    [[ "$line" =~ $row_re ]] && text+="${BASH_REMATCH[1]}"$'\n'
  done
  lines=${#all[@]}
  [ "$lines" -le "$limit" ] || fail "$readme: $lines lines (at most $limit)"

  # Every source file of the README's folder, and of the rooms below it
  # without a README of their own, is named in it.
  if [ "$dir" != . ]; then
    patterns=()
    while IFS= read -r line; do
      matches=()
      all_matches "$line" "$pattern_re"
      for m in "${matches[@]}"; do
        IFS=$' \t,' read -ra parts <<<"${m//\`/}"
        for p in "${parts[@]}"; do
          [[ "$p" == *\** ]] && patterns+=("$p")
        done
      done
    done <<<"$text"
    room_list=()
    rooms "$dir"
    for room in "${room_list[@]}"; do
      prefix=${room#"$dir"}
      prefix=${prefix#/}
      prefix=${prefix:+$prefix/}
      for src in "$room"/*.cc "$room"/*.h; do
        [ -f "$src" ] || continue
        name=$prefix${src##*/}
        stem=${name%.*}
        # By its path from the folder, or from the root.
        for form in "$name" "$stem.*" "$stem.h/.cc"; do
          named "$text" "$form" || named "$text" "$dir/$form" && continue 2
        done
        matched=0
        for p in "${patterns[@]}"; do
          # A pattern of the folder's own files may carry a path from the root.
          [ -z "$prefix" ] && p=${p##*/}
          # shellcheck disable=SC2053
          [[ "$name" == $p || "$room/${src##*/}" == $p ]] && { matched=1; break; }
        done
        [ "$matched" = 1 ] || fail "$readme: $name has no row"
      done
    done
  fi

  # Every file it names exists ("a.h/.cc" names both; DIR/, FILE, OUT
  # and other capitals stand for what a command is given).
  declare -A names=()
  for line in "${all[@]}"; do
    matches=()
    all_matches "$line" "$name_re"
    for n in "${matches[@]}"; do
      [[ "$n" == *\** ]] || names["$n"]=1
    done
  done
  for n in "${!names[@]}"; do
    n=${n#./}
    [[ "$n" =~ ^[A-Z]+(/|\.) ]] && continue
    if [[ "$n" == *.h/.cc ]]; then
      found "$dir" "${n%/.cc}" && found "$dir" "${n%.h/.cc}.cc" && continue
    else
      found "$dir" "$n" && continue
    fi
    fail "$readme: names $n, which does not exist"
  done
  unset names
done

if [ "$failures" -gt 0 ]; then
  echo "$failures README faults"
  exit 1
fi
echo "every README is a map of what is there"
