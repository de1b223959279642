#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite:
#   1. the normal build: core, window and program tests;
#   2. the core tests again under ThreadSanitizer;
#   3. all tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
# No display and no sound card are needed.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh || exit 1

export QT_QPA_PLATFORM=offscreen
export LANG=C.UTF-8
jobs=$(nproc)
passed=0
failed=0

run_ctest() { # name build-dir
  local log status
  log=$(mktemp)
  ctest --test-dir "$2" --output-on-failure --timeout 600 -j"$jobs" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -n "$line" ]; then
    local total bad
    bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  fi
  [ "$status" -eq 0 ] || failed=$((failed + (${bad:-0} == 0 ? 1 : 0)))
  rm -f "$log"
  echo "== $1: ctest exit $status"
}

build() { # dir cmake-args...
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" >/dev/null && cmake --build "$dir" -j"$jobs"
}

if build build -DCMAKE_BUILD_TYPE=RelWithDebInfo; then
  run_ctest "normal build" build
else
  echo "== normal build failed"; failed=$((failed + 1))
fi

if build build-tsan -DCMAKE_BUILD_TYPE=Debug -DTONOLAD_WITH_UI=OFF -DTONOLAD_WITH_BENCH=OFF \
     -DCMAKE_CXX_FLAGS="-O1 -g -fsanitize=thread"; then
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_ctest "ThreadSanitizer" build-tsan
else
  echo "== ThreadSanitizer build failed"; failed=$((failed + 1))
fi

if build build-asan -DCMAKE_BUILD_TYPE=Debug -DTONOLAD_WITH_BENCH=OFF \
     -DCMAKE_CXX_FLAGS="-O1 -g -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"; then
  ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1" run_ctest "Address+UB sanitizers" build-asan
else
  echo "== sanitizer build failed"; failed=$((failed + 1))
fi

echo
echo "suite: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
