#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; ends with "N passed, N failed".
#
#   ./test.sh                  everything: main build, sanitizer builds, fuzzers
#   ./test.sh -R pitch         only the tests whose name matches (main build only)
#   TONWICK_QUICK=1 ./test.sh  main build only
set -uo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)
JOBS=${TONWICK_JOBS:-$(nproc)}

tools/install-deps || { echo "0 passed, 1 failed"; exit 1; }

FILTER=()
QUICK=${TONWICK_QUICK:-0}
if [ $# -gt 0 ]; then FILTER=("$@"); QUICK=1; fi

passed=0
failed=0
failed_names=()

# configure_build DIR [cmake args...]: configure once, then build incrementally.
configure_build() {
  local dir=$1; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$ROOT" -B "$dir" -G Ninja -DTONWICK_WERROR=ON "$@" >"$dir.configure.log" 2>&1 || {
      mkdir -p "$dir"; cat "$dir.configure.log"; return 1; }
  fi
  echo "== building $dir"
  ninja -C "$dir" -j "$JOBS" >"$dir.build.log" 2>&1 || { tail -60 "$dir.build.log"; return 1; }
}

# run_ctest DIR [ctest args...]: runs the tests and adds them to the totals.
run_ctest() {
  local dir=$1; shift
  local log="$dir.ctest.log"
  echo "== testing $dir"
  (cd "$dir" && ctest --output-on-failure -j "$JOBS" "$@") >"$log" 2>&1
  local summary; summary=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
  if [ -z "$summary" ]; then
    if grep -q 'No tests were found' "$log"; then return 0; fi
    cat "$log"; failed=$((failed + 1)); failed_names+=("$dir: ctest did not finish"); return 0
  fi
  local f t
  f=$(echo "$summary" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/')
  t=$(echo "$summary" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/')
  passed=$((passed + t - f)); failed=$((failed + f))
  if [ "$f" -gt 0 ]; then
    sed -n '/The following tests FAILED/,$p' "$log"
    grep -E '^\s+[0-9]+ - ' "$log" | while read -r line; do echo "   $line"; done >/dev/null
    # show the output of the failing tests
    grep -B2 -A60 -E '\*\*\*Failed|\*\*\*Timeout|\*\*\*Exception' "$log" | head -400
    failed_names+=("$dir: $f failed")
  fi
  echo "   $summary"
}

eval "$(tools/headless start)"
trap 'tools/headless stop' EXIT
trap 'exit 143' TERM INT HUP

start=$(date +%s)
# The sources keep the style of .clang-format.
if [ ${#FILTER[@]} -eq 0 ]; then
  echo "== checking the format"
  if tools/check-format; then passed=$((passed + 1)); else failed=$((failed + 1)); failed_names+=("format: tools/check-format --fix"); fi
fi
if configure_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo; then
  run_ctest build "${FILTER[@]+"${FILTER[@]}"}"
else
  failed=$((failed + 1)); failed_names+=("build failed")
fi

if [ "$QUICK" != 1 ]; then
  if configure_build build-asan -DCMAKE_BUILD_TYPE=Debug -DTONWICK_SANITIZE=asan; then
    ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 run_ctest build-asan
  else
    failed=$((failed + 1)); failed_names+=("asan build failed")
  fi
  if configure_build build-tsan -DCMAKE_BUILD_TYPE=Debug -DTONWICK_SANITIZE=tsan; then
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_ctest build-tsan
  else
    failed=$((failed + 1)); failed_names+=("tsan build failed")
  fi
  if configure_build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTONWICK_FUZZ=ON \
       -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++; then
    run_ctest build-fuzz
  else
    failed=$((failed + 1)); failed_names+=("fuzz build failed")
  fi
fi
echo "== took $(( $(date +%s) - start )) s"
for n in "${failed_names[@]+"${failed_names[@]}"}"; do echo "FAILED: $n"; done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
