#!/usr/bin/env bash
# Saves pictures of the window, one per tab of the main window (the Setting tab after a Read),
# the COM dialog and the Update dialog after a download, into docs/screenshots/. The window
# runs against the virtual board inside the program (demo mode) on Qt's offscreen platform,
# so no display is needed. The download's HEX file is made from a fixed 1000-byte pattern
# with objcopy; without objcopy the Update dialog is left out.
# usage: scripts/screenshots.sh [build dir]   (default: build; built when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
ninja -C "$build" -j2 kxrtools_devtool
out=docs/screenshots
mkdir -p "$out"
# Run from a scratch folder so no skin file or settings of the work tree take part.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
tool="$(realpath "$build/gui/kxrtools_devtool")"
hex=()
if command -v objcopy >/dev/null; then
  head -c 1000 /dev/zero | tr '\0' '\132' >"$work/firmware.bin"
  objcopy -I binary -O ihex "$work/firmware.bin" "$work/firmware.hex"
  hex=("$work/firmware.hex")
fi
(cd "$work" && KXR_COMFIG="$work/Comfig.ini" XDG_DATA_HOME="$work/data" QT_QPA_PLATFORM=offscreen "$tool" screenshots "$work/shots" "${hex[@]}")
for f in "$work"/shots/*.png; do
  name="$(basename "$f" | tr ' ' '-')"
  cp "$f" "$out/$name"
  echo "$out/$name"
done

# The Trend tab: a simulated day (32 cells, 8 sensors) through the window, then its data log
# opened; with KXR_TREND_MINUTES=N also the demo after N minutes of real time.
(cd "$work" && KXR_COMFIG="$work/Comfig.ini" XDG_DATA_HOME="$work/data" QT_QPA_PLATFORM=offscreen "$tool" trend-day "$work/day")
for f in trend-day-session.png trend-day-log.png; do
  cp "$work/day/$f" "$out/$f"
  echo "$out/$f"
done
if [ -n "${KXR_TREND_MINUTES:-}" ]; then
  (cd "$work" && KXR_COMFIG="$work/Comfig.ini" XDG_DATA_HOME="$work/data" QT_QPA_PLATFORM=offscreen "$tool" trend-demo "$((KXR_TREND_MINUTES * 60))" "$out/trend-demo-${KXR_TREND_MINUTES}min.png")
  echo "$out/trend-demo-${KXR_TREND_MINUTES}min.png"
fi

# The two service tabs as a technician leaves them: a cell reference calibrated and a MODBUS
# query answered, the window scanning the virtual board. The service benchmark drives them;
# without the benchmark library it is not built and these pictures are left out.
if ninja -C "$build" -t targets all | grep -q '^bench_service_ui:'; then
  ninja -C "$build" -j2 bench_service_ui
  service="$(realpath "$build/bench/bench_service_ui")"
  (cd "$work" && KXR_COMFIG="$work/Comfig.ini" XDG_DATA_HOME="$work/data" QT_QPA_PLATFORM=offscreen "$service" shots "$work/service")
  for f in "$work"/service/*.png; do
    cp "$f" "$out/$(basename "$f")"
    echo "$out/$(basename "$f")"
  done
fi
