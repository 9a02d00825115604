#!/usr/bin/env bash
# Sets everything up, builds, and runs KXRTools on its virtual board.
# With a display: the window (kxrtools --demo). Without one: the command line monitor
# against the virtual board, until Ctrl-C (or DEMO_PASSES passes).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh default

gui=build/gui/kxrtools
if [ -n "${DISPLAY:-}" ] && [ -x "$gui" ]; then
  exec "$gui" --demo
fi

if [ -x "$gui" ]; then
  echo "No display: showing the command line monitor instead of the window."
  echo "To see the window without a screen: Xvfb :99 & DISPLAY=:99 $gui --demo"
  echo "(then look at it with: DISPLAY=:99 import -window root shot.png)"
fi

portdir="$(mktemp -d)"
fifo="$portdir/board-in"
mkfifo "$fifo"
cleanup() {
  exec 3>&- 2>/dev/null || true
  [ -n "${board_pid:-}" ] && kill "$board_pid" 2>/dev/null && wait "$board_pid" 2>/dev/null
  rm -rf "$portdir"
}
trap cleanup EXIT INT TERM
# The board reads fault commands from the fifo; keep it open so the board keeps serving.
KXR_PORT_DIR="$portdir" build/cli/kxr board --cells 8 --sensors 3 <"$fifo" >"$portdir/board-out" &
board_pid=$!
exec 3>"$fifo"
for _ in $(seq 1 100); do
  [ -s "$portdir/board-out" ] && break
  sleep 0.05
done
read -r port device <"$portdir/board-out"
echo "Virtual board on $port ($device)"
count=()
[ -n "${DEMO_PASSES:-}" ] && count=(--count "$DEMO_PASSES")
KXR_PORT_DIR="$portdir" build/cli/kxr monitor --port "$port" "${count[@]}"
