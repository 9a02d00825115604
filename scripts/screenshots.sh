#!/usr/bin/env bash
# Saves pictures of the window, one per tab of the main window plus the COM dialog, into
# docs/screenshots/. The window runs against the virtual board inside the program (demo
# mode) on Qt's offscreen platform, so no display is needed.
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
(cd "$work" && KXR_COMFIG="$work/Comfig.ini" QT_QPA_PLATFORM=offscreen "$tool" screenshots "$work/shots")
for f in "$work"/shots/*.png; do
  name="$(basename "$f" | tr ' ' '-')"
  cp "$f" "$out/$name"
  echo "$out/$name"
done
