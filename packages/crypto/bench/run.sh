#!/usr/bin/env bash
# Median of N Argon2id master-key derivations (default parameters) in WebKitGTK's engine
# and in Node, and their ratio. usage: packages/crypto/bench/run.sh [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
runs=${1:-5}

node_json=$(cd "$root" && npx tsx "$here/node.ts" "$runs")
web_json=$("$root/scripts/webview-bench" "$here/argon2-bench.ts" "$runs" benchArgon2)

node -e '
const node = JSON.parse(process.argv[1]), web = JSON.parse(process.argv[2]);
const fmt = (r) => `${r.engine}: median ${r.medianMs.toFixed(0)} ms (runs: ${r.timesMs.map((t) => t.toFixed(0)).join(", ")})`;
console.log("Argon2id m=65536 KiB t=3 p=1, master-key derivation");
console.log("  " + fmt(web));
console.log("  " + fmt(node));
console.log(`  ratio web view / node: ${(web.medianMs / node.medianMs).toFixed(2)}`);
' "$node_json" "$web_json"
