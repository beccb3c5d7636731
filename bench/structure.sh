#!/usr/bin/env bash
# Times tarvil-cli --structure over the corpus of real PE files against
# i686-w64-mingw32-objdump -p over the same files, and measures its memory on a
# file of 1,000,000 imports:
#   - the corpus is every Windows binary the Debian packages install (the scan
#     of tests/corpus/real_pe_files.py), all files in one run of each program;
#   - ROUNDS (default 5) rounds of paired runs: in each round hyperfine times
#     `tarvil-cli --structure FILES`, `tarvil-cli --structure --json FILES` and
#     `objdump -p FILES` one after another (RUNS runs each, default 5, after a
#     warm-up), and the round gives the ratios of their means; the median ratio
#     of the rounds is reported against its target, 0.5x objdump;
#   - python3-pefile reading the same files (pefile.PE on each, all
#     directories parsed), beside them, for scale;
#   - peak resident memory (/usr/bin/time -v) of --structure --json and of the
#     plain tree on a file of 1,000 DLLs of 1,000 imported functions each,
#     against 64 MB.
#
# usage: bench/structure.sh BUILD_DIR
# BUILD_DIR holds a Release build with the benchmarks (cli/tarvil-cli and
# bench/make_imports_pe). Ratios over their targets are marked OVER but do not
# fail the run; a command that fails does.
set -euo pipefail

build=$(cd "${1:?usage: bench/structure.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
rounds=${ROUNDS:-5}
runs=${RUNS:-5}
cli=$build/cli/tarvil-cli
gen=$build/bench/make_imports_pe
objdump=i686-w64-mingw32-objdump
for tool in "$cli" "$gen"; do
  [ -x "$tool" ] || { echo "structure bench: $tool is missing; build BUILD_DIR first" >&2; exit 1; }
done
for tool in hyperfine "$objdump" python3 /usr/bin/python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "structure bench: $tool is needed" >&2; exit 1; }
done
/usr/bin/python3 -c 'import pefile' 2>/dev/null ||
  { echo "structure bench: python3-pefile is needed for /usr/bin/python3" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvil-structure-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The corpus; hyperfine splits its commands at spaces, so a path with one is left out.
mapfile -t files < <(python3 "$here/../tests/corpus/real_pe_files.py" | grep -v ' ')
if [ ${#files[@]} -eq 0 ]; then
  echo "structure bench: no real PE file found (scripts/install-deps test installs them)" >&2
  exit 1
fi
bytes=$(cat "${files[@]}" | wc -c)
echo "== corpus: ${#files[@]} files, $bytes bytes"
list="${files[*]}"
plain_out=$("$cli" --structure "${files[@]}" | wc -c)
json_out=$("$cli" --structure --json "${files[@]}" | wc -c)
objdump_out=$("$objdump" -p "${files[@]}" 2>/dev/null | wc -c || true)
echo "output bytes: --structure $plain_out, --structure --json $json_out, objdump -p $objdump_out"

cat >"$work/pefile_all.py" <<'PY'
import sys
import pefile
for path in sys.argv[1:]:
    try:
        pefile.PE(path)
    except Exception:
        pass
PY

# The mean time in seconds of command number $2 (from 0) of a hyperfine JSON export.
mean() {
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["mean"])' "$1" "$2"
}

plain_ratios=()
json_ratios=()
for round in $(seq 1 "$rounds"); do
  hyperfine --style none -N -i --warmup 1 --runs "$runs" --export-json "$work/round$round.json" \
    "$cli --structure $list" \
    "$cli --structure --json $list" \
    "$objdump -p $list" >/dev/null 2>&1
  p=$(mean "$work/round$round.json" 0)
  j=$(mean "$work/round$round.json" 1)
  o=$(mean "$work/round$round.json" 2)
  plain_ratios+=("$(python3 -c "print($p / $o)")")
  json_ratios+=("$(python3 -c "print($j / $o)")")
  printf 'round %d: --structure %.1f ms, --json %.1f ms, objdump -p %.1f ms\n' "$round" \
    "$(python3 -c "print($p * 1000)")" "$(python3 -c "print($j * 1000)")" \
    "$(python3 -c "print($o * 1000)")"
done

hyperfine --style none -N -i --runs 3 --export-json "$work/pefile.json" \
  "/usr/bin/python3 $work/pefile_all.py $list" >/dev/null 2>&1
pefile_s=$(mean "$work/pefile.json" 0)

median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}
verdict() {
  python3 -c "import sys; r = float(sys.argv[1]); print(f'{r:6.3f}x  (target <= {sys.argv[2]}x) ' + ('ok' if r <= float(sys.argv[2]) else 'OVER'))" "$1" "$2"
}

echo
echo "== speed over the corpus, median of $rounds rounds of paired runs"
printf '%-44s %s\n' "--structure vs objdump -p" "$(verdict "$(median "${plain_ratios[@]}")" 0.5)"
printf '%-44s %s\n' "--structure --json vs objdump -p" "$(verdict "$(median "${json_ratios[@]}")" 0.5)"
printf '%-44s %.0f ms (objdump -p: %.0f ms in the last round)\n' "python3-pefile, the same files" \
  "$(python3 -c "print($pefile_s * 1000)")" "$(python3 -c "print($(mean "$work/round$rounds.json" 2) * 1000)")"

echo
echo "== memory"
"$gen" "$work/imports1m.exe" 1000 1000
count=$("$cli" --structure --json "$work/imports1m.exe" |
  python3 -c 'import json,sys; print(sum(len(d["functions"]) for d in json.load(sys.stdin)["imports"]))')
echo "imports1m.exe: $(stat -c %s "$work/imports1m.exe") bytes, $count functions in its \"imports\" key"
if [ "$count" != 1000000 ]; then
  echo "  (this build does not list the imports: the figures below do not measure them)"
fi
# The peak resident set size in MB of a command, its output discarded.
peak_rss_mb() {
  /usr/bin/time -v "$@" >/dev/null 2>"$work/time.log" || { cat "$work/time.log" >&2; return 1; }
  awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$work/time.log"
}
for mode in --json ""; do
  rss=$(peak_rss_mb "$cli" --structure $mode "$work/imports1m.exe")
  mark=$(python3 -c "print('ok' if $rss < 64 else 'OVER')")
  printf '%-44s %8s MB  (target < 64 MB) %s\n' "peak RSS, --structure ${mode:-(plain)}, 1,000,000 imports" "$rss" "$mark"
done
