#!/usr/bin/env bash
# Builds the debug configuration and runs every test headless.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset debug
cmake --build --preset debug
export QT_QPA_PLATFORM=offscreen
ctest --preset debug
