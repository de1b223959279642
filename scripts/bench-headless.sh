#!/usr/bin/env bash
# Installs what is missing, builds, and runs the benchmark of the program
# without its window (bench/headless/headless_bench.cpp): the export beside sox
# and ffmpeg, the start of headless play to its first buffer, and its resident
# memory. Under a minute. ffmpeg is not among the project's packages (it brings
# some fifty of its own); `apt-get install ffmpeg` adds its row. Builds in the
# bench preset's tree (build-bench: the program and the benchmarks, no tests).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset bench >/dev/null
cmake --build --preset bench -j"$(nproc)" --target tonolad_headless_bench
exec build-bench/bench/headless/tonolad_headless_bench "$@"
