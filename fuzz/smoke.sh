#!/usr/bin/env bash
# A short fuzzing run for CI. Given a fuzz build directory (configured with
# -DTARVIL_BUILD_FUZZ=ON and clang), replays the kept regression inputs, then runs
# each target for SECONDS (default 20) from a fresh seed corpus. Builds nothing.
# Exits non-zero when any target finds a fault; the input is kept under
# fuzz/artifacts/.
set -uo pipefail

build=${1:?usage: fuzz/smoke.sh BUILD_DIR [SECONDS]}
seconds=${2:-20}
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "$build" && pwd)/fuzz

for exe in make_seeds fuzz_model fuzz_hex_input fuzz_export fuzz_structure; do
  if [ ! -x "$bin/$exe" ]; then
    echo "fuzz smoke: $bin/$exe is missing; build the fuzz targets first" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin/make_seeds" "$work/seeds" || exit 1

status=0
clean=0
for target in model hex_input export structure; do
  exe=$bin/fuzz_$target
  max_len=65536
  [ "$target" = model ] && max_len=16384
  [ "$target" = hex_input ] && max_len=64

  shopt -s nullglob
  regressions=("$here"/regressions/"$target"-*)
  shopt -u nullglob
  if [ ${#regressions[@]} -gt 0 ]; then
    if ! "$exe" "${regressions[@]}" >"$work/$target-regressions.log" 2>&1; then
      echo "fuzz smoke: $target fails on a kept regression input:" >&2
      tail -n 40 "$work/$target-regressions.log" >&2
      status=1
      continue
    fi
  fi

  mkdir -p "$work/corpus-$target" "$work/artifacts-$target"
  "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 -max_len="$max_len" \
    -print_final_stats=1 -artifact_prefix="$work/artifacts-$target/" \
    "$work/corpus-$target" "$work/seeds/$target" >"$work/$target.log" 2>&1
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log" | tail -n1)
  if [ $rc -ne 0 ]; then
    mkdir -p "$here/artifacts"
    cp "$work/artifacts-$target"/* "$here/artifacts/" 2>/dev/null
    echo "fuzz smoke: $target FOUND A FAULT after ${runs:-?} executions (input kept in fuzz/artifacts/):" >&2
    tail -n 60 "$work/$target.log" >&2
    status=1
  else
    echo "fuzz smoke: $target clean, ${runs:-?} executions in ${seconds} s, ${#regressions[@]} regression inputs replayed"
    clean=$((clean + 1))
  fi
done
echo "fuzz smoke: $clean of 4 targets clean"
exit $status
