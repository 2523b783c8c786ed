#!/usr/bin/env bash
# Installs what is missing, builds Vantrel and starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
if [ -z "${DISPLAY:-}" ]; then
  echo "Vantrel: no X display (DISPLAY is not set); run the engine without windows: build/tools/vt_engine"
  exit 1
fi
exec build/app/vantrel "$@"
