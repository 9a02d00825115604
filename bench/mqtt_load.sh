#!/usr/bin/env bash
# Load of MQTT publishing: one Mosquitto broker on 127.0.0.1, N virtual boards (`kxr board`)
# and N `kxr monitor --interval 200 --mqtt ...` processes for a while; a subscriber counts
# every board's passes. At the end: CPU time and peak RSS of each monitor (from /proc, just
# before it is stopped), and per board the passes with data (the rows of its data log), the
# passes received, and those lost or received twice.
#   bash bench/mqtt_load.sh [--boards N] [--seconds S] [--interval MS] [--kxr PATH]
set -euo pipefail
cd "$(dirname "$0")/.."

BOARDS=32
SECONDS_TO_RUN=300
INTERVAL=200
KXR=build/cli/kxr
while [ $# -gt 0 ]; do
  case "$1" in
    --boards) BOARDS="$2"; shift 2 ;;
    --seconds) SECONDS_TO_RUN="$2"; shift 2 ;;
    --interval) INTERVAL="$2"; shift 2 ;;
    --kxr) KXR="$2"; shift 2 ;;
    *) echo "usage: bash bench/mqtt_load.sh [--boards N] [--seconds S] [--interval MS] [--kxr PATH]" >&2; exit 2 ;;
  esac
done
[ -x "$KXR" ] || { echo "mqtt_load: build $KXR first" >&2; exit 2; }
KXR="$(realpath "$KXR")"

WORK="$(mktemp -d)"
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat > "$WORK/mosquitto.conf" <<CONF
listener $PORT 127.0.0.1
allow_anonymous true
log_dest file $WORK/mosquitto.log
max_queued_messages 100000
CONF
[ "$(id -u)" -eq 0 ] && echo "user root" >> "$WORK/mosquitto.conf"
/usr/sbin/mosquitto -c "$WORK/mosquitto.conf" >"$WORK/mosquitto.out" 2>&1 &
BROKER=$!; PIDS+=("$BROKER")
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && break; sleep 0.05; done

python3 bench/mqtt_count.py "$PORT" kxr >"$WORK/count.out" 2>"$WORK/count.err" &
COUNTER=$!; PIDS+=("$COUNTER")
for _ in $(seq 100); do grep -q subscribed "$WORK/count.err" 2>/dev/null && break; sleep 0.05; done

export KXR_PORT_DIR="$WORK" KXR_COMFIG="$WORK/Comfig.ini" XDG_DATA_HOME="$WORK/data"
BOARD_PIDS=()
for i in $(seq 1 "$BOARDS"); do
  "$KXR" board --com $((128 + i)) --seed "$i" <&- >"$WORK/board$i.out" 2>&1 &
  BOARD_PIDS+=($!); PIDS+=($!)
done
for i in $(seq 1 "$BOARDS"); do
  for _ in $(seq 100); do [ -s "$WORK/board$i.out" ] && break; sleep 0.05; done
done
MONITOR_PIDS=()
for i in $(seq 1 "$BOARDS"); do
  "$KXR" monitor --port COM$((128 + i)) --interval "$INTERVAL" --log "$WORK/log$i.xls" \
    --board-id "load-$i" --mqtt "mqtt://127.0.0.1:$PORT" >/dev/null 2>"$WORK/monitor$i.err" &
  MONITOR_PIDS+=($!); PIDS+=($!)
done
echo "mqtt_load: $BOARDS boards and monitors at $INTERVAL ms for $SECONDS_TO_RUN s (broker port $PORT)"
sleep "$SECONDS_TO_RUN"

# CPU (utime + stime, clock ticks) and peak RSS of each monitor, then stop them.
TICKS=$(getconf CLK_TCK)
: >"$WORK/usage.txt"
for i in $(seq 1 "$BOARDS"); do
  p=${MONITOR_PIDS[$((i - 1))]}
  cpu=$(awk '{print $14 + $15}' "/proc/$p/stat")
  start=$(awk '{print $22}' "/proc/$p/stat")
  up=$(awk '{print $1}' /proc/uptime)
  hwm=$(awk '/VmHWM/ {print $2}' "/proc/$p/status")
  echo "$i $cpu $start $up $hwm" >>"$WORK/usage.txt"
done
STATUSES=()
for p in "${MONITOR_PIDS[@]}"; do kill -TERM "$p"; done
for p in "${MONITOR_PIDS[@]}"; do
  s=0; wait "$p" || s=$?; STATUSES+=("$s")
done
sleep 1
kill -TERM "$COUNTER"; wait "$COUNTER" || true

echo "board  cpu_s   cpu_%  peak_rss_kib  passes_with_data  received  lost  twice  out_of_order  exit"
: >"$WORK/summary.txt"
while read -r i cpu start up hwm; do
  seconds=$(awk -v c="$cpu" -v t="$TICKS" 'BEGIN {printf "%.2f", c / t}')
  alive=$(awk -v u="$up" -v s="$start" -v t="$TICKS" 'BEGIN {print u - s / t}')
  pct=$(awk -v c="$seconds" -v a="$alive" 'BEGIN {printf "%.2f", 100 * c / a}')
  rows=$(($(wc -l <"$WORK/log$i.xls") - 1))
  line=$(grep "^load-$i " "$WORK/count.out" || echo "load-$i 0 0 0 0")
  read -r _ received distinct twice disorder <<<"$line"
  lost=$((rows - distinct))
  printf "load-%-3s %6s %6s %12s %17s %9s %5s %6s %13s %5s\n" "$i" "$seconds" "$pct" "$hwm" \
    "$rows" "$received" "$lost" "$twice" "$disorder" "${STATUSES[$((i - 1))]}"
  echo "$pct $hwm $lost $twice" >>"$WORK/summary.txt"
done <"$WORK/usage.txt"

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
echo "cpu %:        median $(cut -d' ' -f1 "$WORK/summary.txt" | median), max $(cut -d' ' -f1 "$WORK/summary.txt" | sort -n | tail -1)"
echo "peak RSS KiB: median $(cut -d' ' -f2 "$WORK/summary.txt" | median), max $(cut -d' ' -f2 "$WORK/summary.txt" | sort -n | tail -1)"
echo "lost: $(awk '{s += $3} END {print s}' "$WORK/summary.txt"), received twice: $(awk '{s += $4} END {print s}' "$WORK/summary.txt")"
