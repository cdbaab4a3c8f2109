#!/usr/bin/env bash
# Scrub time of monitoring events built against its patterns, and of plain prose, in WebKitGTK's
# engine (where the scrub runs) and in Node. usage: apps/desktop/bench/run.sh [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
rounds=${1:-3}
web_json=$("$root/scripts/webview-bench" "$here/scrubBench.ts" "$rounds" benchScrub)
cd "$root" && npx tsx "$here/node.ts" "$rounds" "$web_json"
