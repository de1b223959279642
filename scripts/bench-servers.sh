#!/usr/bin/env bash
# Installs what is missing, builds, and runs the benchmark against real sound
# servers (bench/servers/servers_bench.cpp), which prints a table. About 25
# minutes as it is; --quick takes a few minutes, --full adds the 100 starts of
# 60 s (almost two hours per path). Run it on an otherwise idle machine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target tonolad_servers_bench
exec build/bench/servers/tonolad_servers_bench "$@"
