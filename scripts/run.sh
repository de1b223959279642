#!/usr/bin/env bash
# Installs what is missing, builds, and starts Тонолад from build/run, where the
# pictures, the help page and the settings file live beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset normal >/dev/null
cmake --build --preset normal -j"$(nproc)" --target tonolad
cd build/run
export LANG="${LANG:-C.UTF-8}"
case "$LANG" in *UTF-8*|*utf8*) ;; *) export LANG=C.UTF-8 ;; esac
exec ./tonolad
