#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite, one preset
# of CMakePresets.json after another:
#   normal  the normal build: core, window and program tests, and the tests
#           against real sound servers (tests/servers: private PulseAudio and
#           PipeWire servers, run one at a time, about six minutes);
#   tsan    the core tests again under ThreadSanitizer;
#   asan    all tests again under AddressSanitizer and UndefinedBehaviorSanitizer;
#           the sanitizer trees leave out the tests against real servers: the
#           servers' ALSA plugins are not instrumented, and real-time playing
#           under the sanitizers' slowdown would measure the sanitizers;
#   plain   the synthesis tests without the fast kernel (the plain rules alone);
#   fuzz    every libFuzzer target for a bounded time (scripts/fuzz.sh);
# then the package step: the Debian package built and checked
# (scripts/package.sh), installed with apt-get, the installed program tested
# and the package purged (tests/package; root or password-less sudo).
# The normal tree also runs the window under openbox on Xvfb and on Weston
# (tests/desktop), which the asan tree leaves out like the servers.
# Each preset builds in its own tree (build, build-<preset>) and leaves its
# results there in JUnit form (test-results.xml), from which the totals come.
# Under CI (CI=true) compiler warnings are errors. No display and no sound card
# are needed.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh || exit 1

export QT_QPA_PLATFORM=offscreen
export LANG=C.UTF-8
jobs=$(nproc)

presets=(normal tsan asan plain fuzz)

warnings_as_errors=OFF
[ "${CI:-}" = true ] && warnings_as_errors=ON
configure_args=(-DTONOLAD_WARNINGS_AS_ERRORS=$warnings_as_errors)

passed=0
failed=0
skipped=0

# configure PRESET: configures quietly, passing on what it says of the fast
# synthesis kernel, and all of it when it fails.
configure() {
  local log
  log=$(cmake --preset "$1" "${configure_args[@]}" 2>&1) || { printf '%s\n' "$log"; return 1; }
  grep -E 'Fast synthesis kernel' <<<"$log" || true
}

# attribute NAME FILE: the value of NAME="..." in the first element that has it.
attribute() {
  grep -o -m1 "$1=\"[0-9]*\"" "$2" | head -n 1 | grep -o '[0-9]*'
}

for preset in "${presets[@]}"; do
  dir=build
  [ "$preset" = normal ] || dir=build-$preset
  echo "== $preset: configure and build in $dir"
  if ! configure "$preset" || ! cmake --build --preset "$preset" -j"$jobs"; then
    echo "== $preset: build FAILED"
    failed=$((failed + 1))
    continue
  fi

  results=$PWD/$dir/test-results.xml
  rm -f "$results"
  if [ "$preset" = fuzz ]; then
    bash scripts/fuzz.sh "$dir" "$results"
  else
    ctest --preset "$preset" -j"$jobs" --output-junit "$results"
  fi
  status=$?

  if [ -f "$results" ]; then
    tests=$(attribute tests "$results")
    bad=$(attribute failures "$results")
    left=$(( $(attribute disabled "$results") + $(attribute skipped "$results") ))
    passed=$((passed + tests - bad - left))
    failed=$((failed + bad))
    skipped=$((skipped + left))
    # A run that failed without a failing test (ctest or a fuzzer could not
    # start, no tests found) still fails the suite.
    [ "$status" -ne 0 ] && [ "$bad" -eq 0 ] && failed=$((failed + 1))
    echo "== $preset: $((tests - bad - left)) passed, $bad failed, $left skipped"
  else
    echo "== $preset: no results (exit $status)"
    failed=$((failed + 1))
  fi
done

# count_results FILE STATUS NAME: adds a JUnit file's figures to the totals.
count_results() {
  local tests bad left
  tests=$(attribute tests "$1")
  bad=$(attribute failures "$1")
  left=$(( $(attribute disabled "$1") + $(attribute skipped "$1") ))
  passed=$((passed + tests - bad - left))
  failed=$((failed + bad))
  skipped=$((skipped + left))
  [ "$2" -ne 0 ] && [ "$bad" -eq 0 ] && failed=$((failed + 1))
  echo "== $3: $((tests - bad - left)) passed, $bad failed, $left skipped"
}

# The package step: built from the sources as they are, then installed into
# /usr, used and purged by the normal tree's package test.
echo "== package: build, check, install, run, purge"
if [ "$(id -u)" -ne 0 ] && ! sudo -n true 2>/dev/null; then
  echo "== package: skipped (installing into /usr needs root or password-less sudo)"
  skipped=$((skipped + 1))
elif ! bash scripts/package.sh build-package; then
  echo "== package: build or checks FAILED"
  failed=$((failed + 1))
else
  results=$PWD/build-package/test-results.xml
  TONOLAD_PACKAGE=$(ls "$PWD"/build-package/tonolad_*.deb) \
    ctest --test-dir build -L '^package$' --output-on-failure --output-junit "$results"
  status=$?
  if [ -f "$results" ] && [ "$(attribute tests "$results")" -gt 0 ]; then
    count_results "$results" "$status" package
  else
    echo "== package: no results (exit $status)"
    failed=$((failed + 1))
  fi
fi

echo
echo "suite: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
