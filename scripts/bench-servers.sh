#!/usr/bin/env bash
# Installs what is missing, builds, and runs the benchmark against real sound
# servers (bench/servers/servers_bench.cpp), which prints a table. About 30
# minutes as it is; --quick takes a few minutes, --full adds the 100 starts of
# 60 s (almost two hours per path). Run it on an otherwise idle machine.
# Builds in the bench preset's tree (build-bench: the program and the
# benchmarks, no tests).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset bench >/dev/null
cmake --build --preset bench -j"$(nproc)" --target tonolad_servers_bench
exec build-bench/bench/servers/tonolad_servers_bench "$@"
