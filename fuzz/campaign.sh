#!/usr/bin/env bash
# A long fuzzing campaign. Given a fuzz build directory, runs the targets one
# after another for MINUTES in all (default 15; fuzz_model gets 45 % of the
# time, fuzz_structure 25 %, fuzz_export 20 %, fuzz_hex_input 10 %), each over
# every core (libFuzzer's fork mode, JOBS processes, default nproc), growing a
# corpus kept between campaigns in fuzz/corpus-<target>/ and keeping any
# failing input in fuzz/artifacts/. A target stops at its first finding
# (-ignore_crashes=0). Prints executions, coverage and findings per target;
# exits non-zero when a target found a fault. Builds nothing.
set -uo pipefail

build=${1:?usage: fuzz/campaign.sh BUILD_DIR [MINUTES] [JOBS]}
minutes=${2:-15}
jobs=${3:-$(nproc)}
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
  prefix=$here/artifacts/$target-
  before=$(find "$here/artifacts" -maxdepth 1 -name "$target-*" | wc -l)
  echo "campaign: fuzz_$target for $seconds s on $jobs processes (log: $log)"
  "$bin/fuzz_$target" -fork="$jobs" -ignore_crashes=0 -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -malloc_limit_mb=512 -max_len="$max_len" -artifact_prefix="$prefix" \
    "$corpus" "$seeds/$target" >"$log" 2>&1
  rc=$?
  # In fork mode the parent prints no final stats; its status lines read
  #   #RUNS: cov: N ft: N corp: N exec/s N oom/timeout/crash: A/B/C time: Ns job: N ...
  # and the last of them counts what all the jobs did.
  last=$(grep -E '^#[0-9]+: cov: ' "$log" | tail -n1)
  # (its exec/s is not that of all the jobs together: the rate is worked out here)
  runs=$(sed -nE 's/^#([0-9]+): .*/\1/p' <<<"$last")
  took=$(sed -nE 's/.* time: ([0-9]+)s .*/\1/p' <<<"$last")
  speed=
  [ -n "$runs" ] && [ -n "$took" ] && [ "$took" -gt 0 ] && speed=$((runs / took))
  cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+' <<<"$last")
  faults=$(grep -oE 'oom/timeout/crash: [0-9]+/[0-9]+/[0-9]+' <<<"$last")
  after=$(find "$here/artifacts" -maxdepth 1 -name "$target-*" | wc -l)
  found=$((after - before))
  if [ $rc -ne 0 ] || [ "$found" -gt 0 ]; then
    result="FAULT: $found new input(s) in fuzz/artifacts/ (see $log)"
    grep -m1 -E 'ERROR|fuzz check failed|runtime error|deadly signal' "$log" >&2
    status=1
  else
    result="clean"
  fi
  summary+=("fuzz_$target: ${runs:-?} executions in ${took:-?} of $seconds s (${speed:-?}/s over $jobs processes), ${cov:-no coverage line}, ${faults:-?}, $result")
done
printf '%s\n' "${summary[@]}"
exit $status
