#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite:
#   1. the normal build: core, window and program tests, and the tests against
#      real sound servers (tests/servers: private PulseAudio and PipeWire
#      servers, run one at a time, about three minutes);
#   2. the core tests again under ThreadSanitizer;
#   3. all tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
# The sanitizer trees leave out the tests against real servers: the servers'
# ALSA plugins are not instrumented, and real-time playing under the
# sanitizers' slowdown would measure the sanitizers.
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

if build build-tsan -DCMAKE_BUILD_TYPE=Debug -DTONOLAD_WITH_UI=OFF -DTONOLAD_WITH_BENCH=OFF -DTONOLAD_WITH_SERVER_TESTS=OFF \
     -DCMAKE_CXX_FLAGS="-O1 -g -fsanitize=thread"; then
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_ctest "ThreadSanitizer" build-tsan
else
  echo "== ThreadSanitizer build failed"; failed=$((failed + 1))
fi

if build build-asan -DCMAKE_BUILD_TYPE=Debug -DTONOLAD_WITH_BENCH=OFF -DTONOLAD_WITH_SERVER_TESTS=OFF \
     -DCMAKE_CXX_FLAGS="-O1 -g -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"; then
  ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1" run_ctest "Address+UB sanitizers" build-asan
else
  echo "== sanitizer build failed"; failed=$((failed + 1))
fi

# ---- fuzzing ---------------------------------------------------------------
# 4. every libFuzzer target of tests/fuzz, in a clang tree of its own, for a
#    bounded time on a copy of its seed corpus (TONOLAD_FUZZ_SECONDS, default 60).
#    Each target counts as one test; a crash, hang, leak or failed check fails it
#    and its input is kept under build-fuzz/artifacts/.
fuzz_seconds=${TONOLAD_FUZZ_SECONDS:-60}
if CC=clang CXX=clang++ build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTONOLAD_WITH_FUZZ=ON \
     -DTONOLAD_WITH_UI=OFF -DTONOLAD_WITH_TESTS=OFF -DTONOLAD_WITH_BENCH=OFF; then
  mkdir -p build-fuzz/artifacts
  for src in tests/fuzz/fuzz_*.cpp; do
    name=$(basename "$src" .cpp)
    work=$(mktemp -d)
    mkdir -p "$work/corpus"
    cp -r "tests/fuzz/corpus/$name/." "$work/corpus/" 2>/dev/null
    dict=()
    [ -f "tests/fuzz/${name#fuzz_}.dict" ] && dict=("-dict=tests/fuzz/${name#fuzz_}.dict")
    if "build-fuzz/tests/fuzz/$name" "$work/corpus" "${dict[@]}" -max_total_time="$fuzz_seconds" \
         -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
         -artifact_prefix="build-fuzz/artifacts/$name-" >"$work/log" 2>&1; then
      passed=$((passed + 1))
      echo "== fuzz $name: passed ($(grep -m1 -o 'number_of_executed_units: *[0-9]*' "$work/log" | grep -o '[0-9]*$') runs)"
    else
      failed=$((failed + 1))
      tail -n 60 "$work/log"
      echo "== fuzz $name: FAILED (input kept in build-fuzz/artifacts/)"
    fi
    rm -rf "$work"
  done
else
  echo "== fuzz build failed"; failed=$((failed + 1))
fi
# ---- end of fuzzing ---------------------------------------------------------

echo
echo "suite: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
