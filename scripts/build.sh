#!/usr/bin/env bash
# Configures and builds one preset (default: "default") from the repository root.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -- -j"${KXR_JOBS:-$(nproc)}"
