#!/usr/bin/env bash
# idle_cpu_bench.sh [BUILD_DIR] [SECONDS]
# Reports tarn's CPU use with 16 idle lines (8 modems on the modem
# emulator, 8 named pipes) and the console, measured over SECONDS (60).
# Goal: under 1% of one core.  Not run by CI.
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
seconds=${2:-60}
bin=$build/bin
emulator=$build/tests/bin/modem_emulator
for prog in "$bin/tarn" "$bin/maketarn" "$emulator"; do
  [ -x "$prog" ] || { echo "idle_cpu_bench: $prog not built" >&2; exit 2; }
done

root=$(mktemp -d /tmp/tarn-idle-bench.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT

work=$root/w
bash "$src/scripts/make-demo" "$bin" "$work" >/dev/null
cd "$work/bbs"
export TARN_RUNTIME=$work/run TARN_DRIVES="C=$work"

# STARTUP.n from the demo's pipe (1) or serial (2) node, keywords replaced.
make_node() {  # node base device
  local n=$1 base=$2 dev=$3
  sed -e "s|^ACTIVE:.*|ACTIVE: y|" -e "s|^NODE:.*|NODE: $n|" \
      -e "s|^DEVICENAME:.*|DEVICENAME: $dev|" -e "s|^ESC_GRDTIME:.*|ESC_GRDTIME: 50|" \
      -e "s|^DELAY\([123]\):.*|DELAY\1: 10|" \
      "$src/demo/bbs/STARTUP.$base" > "STARTUP.$n"
  ./maketarn "$n" > /dev/null
}

for n in $(seq 1 8); do
  "$emulator" --link "modem$n" --quiet </dev/null >/dev/null 2>&1 &
  pids+=($!)
done
sleep 0.5
for n in $(seq 1 8); do make_node "$n" 2 "modem$n"; done
for n in $(seq 9 16); do make_node "$n" 1 "\\\\PIPE\\\\NODE$n"; done

./tarn </dev/null >"$root/tarn.out" 2>&1 &
tarn=$!
pids+=("$tarn")
# Start-up: every modem gets its strings first.
sleep $((8 * 3 + 5))
kill -0 "$tarn" 2>/dev/null || { echo "idle_cpu_bench: tarn ended early" >&2; exit 1; }
opened=$(grep -ao 'was successfully opened' "$root/tarn.out" | wc -l)
echo "lines opened: $opened of 16"

ticks() { awk '{print $14 + $15}' "/proc/$tarn/stat"; }
hz=$(getconf CLK_TCK)
t0=$(ticks)
sleep "$seconds"
t1=$(ticks)
awk -v d=$((t1 - t0)) -v hz="$hz" -v s="$seconds" 'BEGIN {
  pct = 100 * d / hz / s
  printf "tarn CPU with 16 idle lines over %d s: %.2f%% of one core (%d ticks)\n", s, pct, d
  exit pct < 1 ? 0 : 1
}'
