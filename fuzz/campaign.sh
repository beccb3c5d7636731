#!/usr/bin/env bash
# A long fuzzing campaign. Given a fuzz build directory, runs the targets one
# after another for MINUTES in all (default 15; fuzz_model gets 45 % of the
# time, fuzz_structure 25 %, fuzz_export 20 %, fuzz_hex_input 10 %), growing a corpus kept between
# campaigns in fuzz/corpus-<target>/ and keeping any failing input in
# fuzz/artifacts/. Prints executions, coverage and findings per target; exits
# non-zero when a target found a fault. Builds nothing.
set -uo pipefail

build=${1:?usage: fuzz/campaign.sh BUILD_DIR [MINUTES]}
minutes=${2:-15}
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "$build" && pwd)/fuzz
seeds=$(mktemp -d)
logs=$(mktemp -d)
trap 'rm -rf "$seeds"' EXIT
"$bin/make_seeds" "$seeds" || exit 1
mkdir -p "$here/artifacts"

status=0
summary=()
for entry in model:45 structure:25 export:20 hex_input:10; do
  target=${entry%%:*}
  share=${entry##*:}
  seconds=$((minutes * 60 * share / 100))
  max_len=65536
  [ "$target" = model ] && max_len=16384
  [ "$target" = hex_input ] && max_len=64
  corpus=$here/corpus-$target
  mkdir -p "$corpus"
  log=$logs/$target.log
  echo "campaign: fuzz_$target for $seconds s (log: $log)"
  "$bin/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 \
    -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$here/artifacts/$target-" \
    "$corpus" "$seeds/$target" >"$log" 2>&1
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n1)
  cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+' "$log" | tail -n1)
  if [ $rc -ne 0 ]; then
    result="FAULT (see $log and fuzz/artifacts/)"
    grep -m1 -E 'ERROR|fuzz check failed|runtime error' "$log" >&2
    status=1
  else
    result="clean"
  fi
  summary+=("fuzz_$target: ${runs:-?} executions in $seconds s (${speed:-?}/s), $cov, $result")
done
printf '%s\n' "${summary[@]}"
exit $status
