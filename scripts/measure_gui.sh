#!/usr/bin/env bash
# Measures the window against the virtual board inside the program (demo mode), on Qt's
# offscreen platform:
#   - start to window shown: process start until the main window's first paint, median of
#     RUNS runs (default 15);
#   - a monitoring soak of SOAK_SECONDS (default 600) with logging on: memory at the start and
#     the end, and the UI thread's longest stall (the longest single event dispatch, and the
#     worst lateness of a 10 ms heartbeat timer).
# usage: scripts/measure_gui.sh [build dir]   (default: build-release, a Release build)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-release}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
ninja -C "$build" -j2 kxrtools_devtool
tool="$(realpath "$build/gui/kxrtools_devtool")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export KXR_COMFIG="$work/Comfig.ini" QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

RUNS="${RUNS:-15}" TOOL="$tool" WORK="$work" python3 - <<'PY'
import os, statistics, subprocess, time
tool, work, runs = os.environ["TOOL"], os.environ["WORK"], int(os.environ["RUNS"])
times = []
for _ in range(runs):
    t0 = time.monotonic_ns()
    out = subprocess.run([tool, "startup"], cwd=work, capture_output=True, text=True, check=True)
    shown = int(out.stdout.strip().splitlines()[-1])
    times.append((shown - t0) / 1e6)
print(f"start to window shown: median {statistics.median(times):.1f} ms "
      f"(min {min(times):.1f}, max {max(times):.1f}, {runs} runs)")
PY

seconds="${SOAK_SECONDS:-600}"
echo "monitoring soak with logging, ${seconds} s:"
(cd "$work" && "$tool" soak "$seconds" "$work/soak.xls")
