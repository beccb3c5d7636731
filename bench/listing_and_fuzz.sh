#!/usr/bin/env bash
# The two figures that move with the machine, in one run:
#   - the import listing (tarvil-cli open=F dos pe imports, plain and --json)
#     against i686-w64-mingw32-objdump -p F, on a file of 500 descriptors of 200
#     functions and on the 1,000,000-row one (8 descriptors of 262,144 entries),
#     the three commands run in turn (bench/alternate.py), the figure the median
#     of the ratios taken round by round, so that the machine's drift between
#     one command's runs and the next's does not move it; target 0.85;
#   - fuzz_model's inputs a second from the generated seeds, against a
#     reference fuzz build (another commit's), both fuzzing at once for SECONDS;
#     then this build's alone. Target 0.9 of the reference side by side. Then
#     both builds run the same inputs (the seeds and both corpora) once each:
#     the ratio of their processor times tells what an input costs apart from
#     which inputs each campaign happened to choose.
# With valgrind installed it also counts the instructions of the listing and of
# objdump on the first file (callgrind): a figure that does not move with the
# machine.
# It also prints the processor and the transparent huge page settings, which
# decide part of the figures.
#
# usage: bench/listing_and_fuzz.sh BUILD_DIR FUZZ_BUILD_DIR [REFERENCE_FUZZ_BUILD_DIR]
# BUILD_DIR holds cli/tarvil-cli and bench/make_imports_pe; the fuzz build
# dirs hold fuzz/fuzz_model and fuzz/make_seeds (clang, -DTARVIL_BUILD_FUZZ=ON).
# Without a reference only this build's rate is measured.
# Environment: SECONDS_EACH (fuzzing time of each run, default 60), RUNS
# (rounds of the alternated listing runs, default 20).
set -euo pipefail

usage="usage: bench/listing_and_fuzz.sh BUILD_DIR FUZZ_BUILD_DIR [REFERENCE_FUZZ_BUILD_DIR]"
build=$(cd "${1:?$usage}" && pwd)
fuzz=$(cd "${2:?$usage}" && pwd)
reference=""
[ $# -ge 3 ] && reference=$(cd "$3" && pwd)
seconds=${SECONDS_EACH:-60}
runs=${RUNS:-20}
here=$(cd "$(dirname "$0")" && pwd)
cli=$build/cli/tarvil-cli
gen=$build/bench/make_imports_pe
for tool in "$cli" "$gen" "$fuzz/fuzz/fuzz_model" "$fuzz/fuzz/make_seeds" \
  ${reference:+"$reference/fuzz/fuzz_model"}; do
  [ -x "$tool" ] || { echo "listing_and_fuzz: $tool is missing; build it first" >&2; exit 1; }
done
for tool in i686-w64-mingw32-objdump python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "listing_and_fuzz: $tool is needed" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvil-listing-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "== machine"
echo "processor: $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo), $(nproc) cores"
for f in enabled defrag; do
  p=/sys/kernel/mm/transparent_hugepage/$f
  [ -r "$p" ] && echo "transparent huge pages, $f: $(cat "$p")"
done

summary=()
# Adds a line: what, ours, the peer's, the target ratio and whether lower is better.
report() {
  summary+=("$(python3 - "$@" <<'EOF'
import sys
what, ours, peer, unit, target, lower = sys.argv[1:7]
ours, peer, target = float(ours), float(peer), float(target)
ratio = ours / peer
ok = ratio <= target if lower == "lower" else ratio >= target
sign = "<=" if lower == "lower" else ">="
scale = 1000.0 if unit == "ms" else 1.0
print(f"{what:<46} {ours * scale:>10.1f} {unit:<6} {peer * scale:>10.1f} {unit:<6} {ratio:>6.2f}  {sign} {target:<4} {'ok' if ok else 'MISSED'}")
EOF
)")
}

# Adds a line for command number $3 (from 0) of an alternate.py export against
# its last command: both medians and the median of the paired ratios.
report_paired() {
  summary+=("$(python3 - "$@" <<'EOF'
import json, sys
what, path, k, target = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
results = json.load(open(path))["results"]
ours, peer = results[k], results[-1]
ok = "ok" if ours["ratio"] <= target else "MISSED"
print(f"{what:<46} {ours['wall'] * 1000:>10.1f} ms     {peer['wall'] * 1000:>10.1f} ms     "
      f"{ours['ratio']:>6.2f}  <= {target:<4} {ok}")
EOF
)")
}

echo "== import listings against objdump -p (alternated runs, medians)"
"$gen" imports.exe 500 200
"$gen" --long bound.exe 8 262144
for fixture in imports bound; do
  python3 "$here/alternate.py" --runs "$runs" --warmup 3 "$fixture.json" \
    "$cli open=$work/$fixture.exe dos pe imports" \
    "$cli --json open=$work/$fixture.exe dos pe imports" \
    "i686-w64-mingw32-objdump -p $work/$fixture.exe"
  report_paired "$fixture.exe: listing vs objdump -p" "$fixture.json" 0 0.85
  report_paired "$fixture.exe: listing --json vs objdump -p" "$fixture.json" 1 0.85
done

# Instructions are the same on any processor of the kind, where the times above
# move with the machine: callgrind's count of both programs on imports.exe
# tells a change of machine from a change of code (skipped without valgrind).
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    awk '/Collected :/ { print $NF }'
}
if command -v valgrind >/dev/null; then
  echo "== instructions on imports.exe (callgrind)"
  ours_ir=$(instructions "$cli" "open=$work/imports.exe" dos pe imports)
  json_ir=$(instructions "$cli" --json "open=$work/imports.exe" dos pe imports)
  peer_ir=$(instructions i686-w64-mingw32-objdump -p "$work/imports.exe")
  echo "listing $ours_ir, --json $json_ir, objdump -p $peer_ir"
  summary+=("$(python3 -c 'import sys; what = sys.argv[1]; o, j, p = map(int, sys.argv[2:5])
print(f"{what:<46} {o / 1e6:>15.1f} M {p / 1e6:>15.1f} M {o / p:>6.2f}  (--json {j / p:.2f})")' \
    "imports.exe: instructions vs objdump -p" "$ours_ir" "$json_ir" "$peer_ir")")
fi

# Fuzzes with fuzz_model of build $1 from the seeds for $seconds into a corpus
# of its own; the inputs a second land in $2.
fuzz_rate() {
  local dir=$work/fuzz.${2%.rate}
  mkdir -p "$dir/corpus"
  "$1/fuzz/fuzz_model" -max_total_time="$seconds" -max_len=16384 -seed=1 -print_final_stats=1 \
    "$dir/corpus" "$work/seeds/model" >"$dir/log" 2>&1 ||
    { tail -n 30 "$dir/log" >&2; return 1; }
  awk '/stat::average_exec_per_sec/ { print $2 }' "$dir/log" >"$2"
}

echo "== fuzz_model from the seeds, $seconds s a run"
"$fuzz/fuzz/make_seeds" "$work/seeds" >/dev/null
if [ -n "$reference" ]; then
  fuzz_rate "$fuzz" ours.rate &
  ours_pid=$!
  fuzz_rate "$reference" reference.rate &
  reference_pid=$!
  wait "$ours_pid"
  wait "$reference_pid"
  report "fuzz_model inputs/s, side by side" "$(cat ours.rate)" "$(cat reference.rate)" \
    "1/s" 0.9 higher

  # The rates above depend on which inputs each campaign chose as well as on
  # what an input costs. Here both builds run the same inputs once each (the
  # seeds and both campaigns' corpora), in turn, three times; the median ratio
  # of their processor times is the cost of an input alone.
  mkdir fixed
  # (A file both campaigns kept has the same name in both corpora.)
  for from in seeds/model fuzz.ours/corpus fuzz.reference/corpus; do
    find "$work/$from" -maxdepth 1 -type f -exec cp -f -t fixed {} +
  done
  cpu_seconds() {
    /usr/bin/time -f '%U %S' -o "$work/cpu.txt" "$1/fuzz/fuzz_model" "$work"/fixed/* \
      >/dev/null 2>&1 || { echo "listing_and_fuzz: $1 failed on the fixed inputs" >&2; return 1; }
    awk '{ print $1 + $2 }' "$work/cpu.txt"
  }
  ratios=()
  for round in 1 2 3; do
    ours_cpu=$(cpu_seconds "$fuzz")
    reference_cpu=$(cpu_seconds "$reference")
    ratios+=("$(python3 -c "import sys; print(float(sys.argv[1]) / float(sys.argv[2]))" \
      "$ours_cpu" "$reference_cpu")")
    echo "fixed inputs, round $round: $ours_cpu s against $reference_cpu s of processor time"
  done
  fixed_ratio=$(printf '%s\n' "${ratios[@]}" | sort -g | sed -n 2p)
  summary+=("$(printf '%-46s %s files, processor time ratio %.2f (median of 3; lower is better)' \
    "fuzz_model on the same inputs" "$(ls fixed | wc -l)" "$fixed_ratio")")
fi
fuzz_rate "$fuzz" alone.rate
echo "fuzz_model alone: $(cat alone.rate) inputs a second"

echo
echo "== summary"
printf '%-46s %17s %17s %6s  %s\n' "measure" "ours" "peer" "ratio" "target"
printf '%s\n' "${summary[@]}"
echo "fuzz_model alone: $(cat alone.rate) inputs a second"
