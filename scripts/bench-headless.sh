#!/usr/bin/env bash
# Installs what is missing, builds, and runs the benchmark of the program
# without its window (bench/headless/headless_bench.cpp): the export beside sox
# and ffmpeg, the start of headless play to its first buffer, and its resident
# memory. Under a minute. ffmpeg is not among the project's packages (it brings
# some fifty of its own); `apt-get install ffmpeg` adds its row.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target tonolad_headless_bench
exec build/bench/headless/tonolad_headless_bench "$@"
