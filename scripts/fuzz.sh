#!/usr/bin/env bash
# Runs every libFuzzer target of tests/fuzz for a bounded time on a copy of its
# seed corpus (and its dictionary, when it has one):
#
#   scripts/fuzz.sh [build-dir [junit-file]]
#
# build-dir is a tree of the fuzz preset (default build-fuzz; build it with
# cmake --preset fuzz && cmake --build --preset fuzz). Each target runs for
# TONOLAD_FUZZ_SECONDS (default 60) and counts as one test: a crash, hang, leak
# or failed check fails it, and the input is kept under build-dir/artifacts/.
# With junit-file the results are also written there in JUnit form, as ctest
# writes its own. Exits 0 when every target passed.
set -uo pipefail
cd "$(dirname "$0")/.."

dir=${1:-build-fuzz}
junit=${2:-}
seconds=${TONOLAD_FUZZ_SECONDS:-60}
mkdir -p "$dir/artifacts"

total=0
bad=0
cases=""
for src in tests/fuzz/fuzz_*.cpp; do
  name=$(basename "$src" .cpp)
  total=$((total + 1))
  work=$(mktemp -d)
  mkdir -p "$work/corpus"
  cp -r "tests/fuzz/corpus/$name/." "$work/corpus/" 2>/dev/null
  dict=()
  [ -f "tests/fuzz/${name#fuzz_}.dict" ] && dict=("-dict=tests/fuzz/${name#fuzz_}.dict")
  start=$(date +%s)
  if "$dir/tests/fuzz/$name" "$work/corpus" "${dict[@]}" -max_total_time="$seconds" \
       -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$dir/artifacts/$name-" >"$work/log" 2>&1; then
    runs=$(grep -m1 -o 'number_of_executed_units: *[0-9]*' "$work/log" | grep -o '[0-9]*$')
    echo "== fuzz $name: passed (${runs:-?} runs)"
    cases+="  <testcase name=\"$name\" classname=\"fuzz\" time=\"$(($(date +%s) - start))\" status=\"run\"/>"$'\n'
  else
    bad=$((bad + 1))
    tail -n 60 "$work/log"
    echo "== fuzz $name: FAILED (input kept in $dir/artifacts/)"
    cases+="  <testcase name=\"$name\" classname=\"fuzz\" time=\"$(($(date +%s) - start))\" status=\"fail\">"
    cases+="<failure message=\"see the log above; input kept in $dir/artifacts/\"/></testcase>"$'\n'
  fi
  rm -rf "$work"
done

if [ -n "$junit" ]; then
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo "<testsuite name=\"fuzz\" tests=\"$total\" failures=\"$bad\" disabled=\"0\" skipped=\"0\">"
    printf '%s' "$cases"
    echo '</testsuite>'
  } >"$junit"
fi
[ "$bad" -eq 0 ]
