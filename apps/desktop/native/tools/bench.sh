#!/usr/bin/env bash
# Start-up and serving figures of the built program (prints them; judges nothing).
#   bench.sh [build-dir] [runs]
# - time from process start to the entry document's load-finished under Xvfb (median),
# - peak resident memory of the program plus its web processes (median),
# - the serving speed of the largest script (decompressed on every request),
# - peak memory of a large fs read_file answered to the page,
# - the time of the notice text clean-up on crafted 1 MiB and 4 MiB texts.
set -euo pipefail
build=${1:-build/native}
runs=${2:-5}
bin=$build/velmora-desktop
[[ -x "$bin" ]] || { echo "bench: $bin not found; build it first" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid= bus_pid=
cleanup() {
  [[ -n "$bus_pid" ]] && kill "$bus_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/bench_display.sh"
start_display "$work"
export VELMORA_LOG=warn,velmora_desktop_lib::host::window=debug

descendants() { # pid -> the pid and all its descendants
  local p=$1
  echo "$p"
  for c in $(pgrep -P "$p" || true); do descendants "$c"; done
}
peak_kib() { # sum of VmHWM over the pids
  local total=0 v
  for p in "$@"; do
    v=$(awk '/^VmHWM:/ {print $2}' "/proc/$p/status" 2>/dev/null || true)
    total=$((total + ${v:-0}))
  done
  echo "$total"
}
median() { sort -n | awk '{a[NR]=$1} END {if (NR % 2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }

times=() mems=()
for i in $(seq "$runs"); do
  home=$work/home-$i
  mkdir -p "$home"
  out=$work/out-$i
  start=$(date +%s.%N)
  HOME=$home XDG_DATA_HOME=$home/share XDG_CACHE_HOME=$home/cache XDG_CONFIG_HOME=$home/config \
    setsid "$bin" >"$out" 2>&1 &
  app=$!
  loaded=
  for _ in $(seq 600); do
    loaded=$(grep -m1 'document loaded' "$out" | cut -d' ' -f1 || true)
    [[ -n "$loaded" ]] && break
    sleep 0.05
  done
  if [[ -z "$loaded" ]]; then
    kill -- -"$app" 2>/dev/null || true
    echo "bench: run $i: the entry document did not load" >&2
    cat "$out" >&2
    exit 1
  fi
  # Let the interface settle before reading the peaks.
  sleep 2
  mems+=("$(peak_kib $(descendants "$app"))")
  kill -- -"$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  times+=("$(awk -v a="$start" -v b="$(date -d "$loaded" +%s.%N)" 'BEGIN {printf "%.0f", (b - a) * 1000}')")
done

echo "start-up to load-finished: median $(printf '%s\n' "${times[@]}" | median) ms over $runs runs (${times[*]} ms)"
echo "peak resident memory, program + web processes: median $(( $(printf '%s\n' "${mems[@]}" | median | cut -d. -f1) / 1024 )) MiB"
"$build/tools/velmora-bench-documents" 200
# Large file reads through the bridge; the last size is above what one answer may carry.
for mib in 20 100 200; do "$build/tools/velmora-bench-fs-read" "$mib"; done
"$build/tools/velmora-bench-notice-text"
