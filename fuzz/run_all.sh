#!/usr/bin/env bash
# Builds the fuzz targets with clang (ASan + UBSan) and runs each for SECONDS on its seeds:
# our own art (art/ and the tests' fixtures in tests/data/art), the third-party scene art in
# tests/data/third-party-art when the tree has it, and fuzz/corpus/<target>. Exits
# non-zero when any target finds something; the inputs that did it are kept in
# $BUILD/findings/.
#
#   fuzz/run_all.sh SECONDS      environment: CXX (default clang++-16), FUZZ_BUILD_DIR
set -euo pipefail

seconds=${1:?usage: fuzz/run_all.sh SECONDS}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
fixtures=$root/tests/data/art
scene=$root/tests/data/third-party-art
export CXX=${CXX:-clang++-16}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DGRIVELHOLM_FUZZ=ON -DGRIVELHOLM_SANITIZE=ON -DGRIVELHOLM_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzzers -- --quiet

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
findings=$build/findings
mkdir -p "$findings"

# The art as it is: bytes for the console driver, keys for ReadLine, terminal input.
art_dirs=("$root/art" "$fixtures")
[[ -d $scene ]] && art_dirs+=("$scene")

# For the renderer the art is wrapped in the operation that draws it through the console
# driver (opcode 9, a 16-bit length), followed by a render.
mkdir -p "$work/renderer-seeds"
for file in "$root"/art/*.ans "$fixtures"/*.ans "$scene"/*.ans; do
  [[ -f $file ]] || continue
  length=$(( $(stat -c %s "$file") < 65535 ? $(stat -c %s "$file") : 65535 ))
  {
    printf '\000\011'
    printf "\\$(printf %03o $((length >> 8)))\\$(printf %03o $((length & 255)))"
    head -c "$length" "$file"
    printf '\000'
  } >"$work/renderer-seeds/$(basename "$file")"
done

# target, longest input worth trying, seed directories
run() {
  local target=$1 max_len=$2
  shift 2
  local seeds=()
  for dir in "$here/corpus/$target" "$@"; do [[ -d $dir ]] && seeds+=("$dir"); done
  mkdir -p "$work/$target"
  # The first directory only collects what this run finds new; the seeds stay untouched.
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=20 \
    -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$findings/$target-" \
    "$work/$target" "${seeds[@]}" >"$work/$target.log" 2>&1
}

targets=(ansi_console read_line terminal_keys screen_renderer drop_file)
declare -A pid
run ansi_console 16384 "${art_dirs[@]}" & pid[ansi_console]=$!
run read_line 1024 "${art_dirs[@]}" & pid[read_line]=$!
run terminal_keys 1025 "${art_dirs[@]}" & pid[terminal_keys]=$!
run screen_renderer 70000 "$work/renderer-seeds" & pid[screen_renderer]=$!
run drop_file 4096 "$root/tests/data/door" & pid[drop_file]=$!

status=0
for target in "${targets[@]}"; do
  if wait "${pid[$target]}"; then
    echo "fuzz_$target: nothing found in ${seconds}s ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/$target.log" | grep -o '[0-9]*$') runs)"
  else
    status=1
    echo "fuzz_$target: FOUND SOMETHING; the input is in $findings/"
    grep -E 'property failed|ERROR: |runtime error|SUMMARY' "$work/$target.log" | head -5 | sed 's/^/  /'
  fi
done
exit $status
