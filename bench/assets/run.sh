#!/usr/bin/env bash
# Runs the asset lookup benchmark and prints the lookup's time against `brotli -d` on the same
# stream (goal: at most 1.1) and against libbrotli's one-shot decode.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --build build --target bench_assets >/dev/null
./build/bench/assets/bench_assets --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_format=json | python3 -c '
import json, sys
runs = {b["run_name"]: b["real_time"] for b in json.load(sys.stdin)["benchmarks"] if b["aggregate_name"] == "median"}
lookup, tool, one_shot = runs["BM_TableLookup"], runs["BM_BrotliTool"], runs["BM_OneShotDecode"]
print(f"lookup of the largest asset: {lookup:.0f} us (median)")
print(f"brotli -d on the same stream: {tool:.0f} us -> ratio {lookup / tool:.2f}")
print(f"one-shot libbrotli decode:    {one_shot:.0f} us -> ratio {lookup / one_shot:.2f}")
'
