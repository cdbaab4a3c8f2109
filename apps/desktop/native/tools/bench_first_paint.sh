#!/usr/bin/env bash
# When does the user first see the interface? This program against a Chromium app window
# showing the same built documents over a loopback HTTP server (prints figures; judges nothing).
#   bench_first_paint.sh [build-dir] [runs]
# Runs alternate between the two, each with a fresh HOME / profile; figures are medians, in ms
# from process start:
# - window: a top-level window of the process tree is on the display,
# - fetched: the entry document was received (the page's navigation timing),
# - frame: the first animation frame after the root's first render (the page's own line),
# - painted: the window's pixels first show more than a blank page (X watcher; its PNG is kept),
# and the process tree's PSS / RSS in MiB, BENCH_SETTLE_S seconds (default 10) after start.
# BENCH_CPUS (e.g. "2,3") pins both programs and the X server to those CPUs. Chromium gets
# --test-type and translation off, so that neither a bar about --no-sandbox nor an offer to
# translate the Turkish page counts as painted (nor translating it as work before the frame).
set -euo pipefail
build=${1:-build/native}
runs=${2:-7}
settle=${BENCH_SETTLE_S:-10}
bin=${BENCH_BIN:-$build/velmora-desktop}  # BENCH_BIN: another build of the program, to compare
watcher=$build/tools/velmora-bench-first-paint
dist=apps/desktop/dist
for f in "$bin" "$watcher" "$dist/index.html"; do
  [[ -e "$f" ]] || { echo "bench: $f not found; build first" >&2; exit 1; }
done
chromium=$(command -v chromium || true)
[[ -n "$chromium" ]] || { echo "bench: chromium not found (scripts/bootstrap installs it)" >&2; exit 1; }

pin=()
[[ -n "${BENCH_CPUS:-}" ]] && pin=(taskset -c "$BENCH_CPUS")
shots=${BENCH_SHOTS:-build/bench-first-paint}
mkdir -p "$shots"
work=$(mktemp -d)
xvfb_pid= bus_pid= http_pid=
cleanup() {
  for p in $http_pid $bus_pid $xvfb_pid; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/bench_display.sh"
start_display "$work" "${pin[@]}"

# The peer's documents: the same dist, over HTTP on a free loopback port.
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$dist" >"$work/http" 2>/dev/null &
http_pid=$!
port=
for _ in $(seq 200); do
  port=$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$work/http" | head -1)
  [[ -n "$port" ]] && break
  sleep 0.05
done
[[ -n "$port" ]] || { echo "bench: the HTTP server did not start" >&2; exit 1; }

now_ms() { date +%s%3N; }
descendants() {
  local p=$1
  echo "$p"
  for c in $(pgrep -P "$p" || true); do descendants "$c"; done
}
memory_kib() { # "PSS RSS" summed over the pids
  local pss=0 rss=0 p a b
  for p in "$@"; do
    read -r a b < <(awk '/^Pss:/ {p=$2} /^Rss:/ {r=$2} END {print p+0, r+0}' \
      "/proc/$p/smaps_rollup" 2>/dev/null || echo "0 0")
    pss=$((pss + a)) rss=$((rss + b))
  done
  echo "$pss $rss"
}
median() { sort -n | awk '{a[NR]=$1} END {if (!NR) print "-"; else if (NR % 2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }
field() { # the page's "name=epoch" value from its first-frame line
  grep -o "velmora first frame.*" "$1" | head -1 | tr ' "' '\n\n' | sed -n "s/^$2=\([0-9]*\).*/\1/p"
}

# One run: kind (velmora|chromium), index. Appends "window fetched frame painted pss rss".
run() {
  local kind=$1 i=$2 out=$work/$1-$i.out home=$work/home-$1-$i start pid wpid
  mkdir -p "$home"
  start=$(now_ms)
  if [[ $kind == velmora ]]; then
    HOME=$home XDG_DATA_HOME=$home/share XDG_CACHE_HOME=$home/cache XDG_CONFIG_HOME=$home/config \
      VELMORA_LOG=warn,velmora_desktop_lib::host::console=debug \
      setsid "${pin[@]}" "$bin" >"$out" 2>&1 &
  else
    mkdir -p "$home/profile/Default"
    echo '{"translate": {"enabled": false}}' >"$home/profile/Default/Preferences"
    HOME=$home setsid "${pin[@]}" "$chromium" --no-sandbox --disable-gpu --disable-quic \
      --no-first-run --disable-background-networking --disable-component-update --disable-sync \
      --test-type \
      --user-data-dir="$home/profile" --enable-logging=stderr --log-level=0 \
      --window-size=1100,720 --app="http://127.0.0.1:$port/index.html" >"$out" 2>&1 &
  fi
  pid=$!
  "$watcher" "$pid" "$shots/$kind-$i.png" 60 >"$work/$kind-$i.watch" 2>&1 &
  wpid=$!
  local deadline=$((start + 60000))
  until grep -q "velmora first frame" "$out" 2>/dev/null; do
    if (($(now_ms) > deadline)); then
      echo "bench: $kind run $i: no first-frame line" >&2
      tail -20 "$out" >&2
      kill -- -"$pid" 2>/dev/null || true
      exit 1
    fi
    sleep 0.02
  done
  wait "$wpid" || { echo "bench: $kind run $i: $(cat "$work/$kind-$i.watch")" >&2; }
  local left=$((start + settle * 1000 - $(now_ms)))
  ((left > 0)) && sleep "$(awk -v l="$left" 'BEGIN {print l / 1000}')"
  read -r pss rss < <(memory_kib $(descendants "$pid"))
  kill -- -"$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  local window painted fetched frame
  window=$(awk '/^window/ {printf "%.0f", $2}' "$work/$kind-$i.watch")
  painted=$(awk '/^painted/ {printf "%.0f", $2}' "$work/$kind-$i.watch")
  fetched=$(field "$out" document)
  frame=$(field "$out" at)
  rel() { [[ -n "$1" ]] && echo $(($1 - start)) || echo -; }
  echo "$(rel "$window") $(rel "$fetched") $(rel "$frame") $(rel "$painted") $((pss / 1024)) $((rss / 1024))" \
    >>"$work/$kind.rows"
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for i in $(seq "$runs"); do
  # Alternate which one goes first, so a change in the machine's load hits both alike.
  if ((i % 2)); then run velmora "$i"; run chromium "$i"; else run chromium "$i"; run velmora "$i"; fi
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

col() { awk -v c="$2" '$c != "-" {print $c}' "$work/$1.rows" | median; }
echo "first paint, $runs alternating runs each, medians (load average before: $load_before, after: $load_after${BENCH_CPUS:+, pinned to CPUs $BENCH_CPUS})"
printf '%-22s %10s %10s %7s   %s\n' figure velmora chromium ratio "velmora runs"
names=("start to window (ms)" "start to fetched (ms)" "start to frame (ms)" "start to painted (ms)"
  "PSS after ${settle} s (MiB)" "RSS after ${settle} s (MiB)")
for c in 1 2 3 4 5 6; do
  v=$(col velmora "$c") p=$(col chromium "$c")
  ratio=$(awk -v v="$v" -v p="$p" 'BEGIN {if (v == "-" || p == "-" || p == 0) print "-"; else printf "%.2f", v / p}')
  printf '%-22s %10s %10s %7s   %s\n' "${names[c - 1]}" "$v" "$p" "$ratio" \
    "$(awk -v c="$c" '{printf "%s ", $c}' "$work/velmora.rows")"
done
echo "painted frames saved in $shots/ (velmora-N.png, chromium-N.png)"
