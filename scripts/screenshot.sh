#!/usr/bin/env bash
# Takes the picture of the main window that the README and the AppStream
# metainfo show: the program built here, started as a user starts it, under
# openbox on Xvfb with a private PulseAudio (tests/desktop/window_screenshot.cpp).
#
#   bash scripts/screenshot.sh [OUTPUT.png]   (default: assets/screenshots/main-window.png)
#
# Run it again when the window changes, and commit the picture.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-assets/screenshots/main-window.png}
bash scripts/install-deps.sh
cmake --preset normal >/dev/null
cmake --build --preset normal -j"$(nproc)" --target tonolad_screenshot
mkdir -p "$(dirname "$out")"
build/tests/desktop/tonolad_screenshot "$out"
