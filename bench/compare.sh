#!/usr/bin/env bash
# Times tarvil-cli against the programs that bound it, in the same run, and
# prints the ratios with their targets:
#   - export of SIZE_MIB (default 256) MiB of random bytes as CSV "0x" into a
#     file, against writing as many zero bytes into a file in 1 MiB blocks with
#     dd (the write floor); the same into /dev/null against dd into /dev/null;
#     BIN against cat;
#   - the bytes checked against an independent writer on a 16 MiB sample;
#   - the import listing of a file with 500 descriptors of 200 functions, plain
#     and --json, against i686-w64-mingw32-objdump -p;
#   - start-up (open and DOS header of a small file) against a trivial C++ program;
#   - peak resident memory (/usr/bin/time -v) of the 1,000,000-row import
#     listing and of a click sequence on a 64 MiB file.
#
# usage: bench/compare.sh BUILD_DIR [WORK_DIR]
# BUILD_DIR holds a Release build with the benchmarks (cli/tarvil-cli and
# bench/make_imports_pe). WORK_DIR (default: a new temporary directory, removed
# afterwards) must be on the disk to measure and have room for about 4 GiB.
# Environment: SIZE_MIB, RUNS (timed runs of each export, default 3).
# Exits non-zero when a command fails or the bytes differ; ratios over their
# targets are marked OVER but do not fail the run.
set -euo pipefail

build=$(cd "${1:?usage: bench/compare.sh BUILD_DIR [WORK_DIR]}" && pwd)
size_mib=${SIZE_MIB:-256}
runs=${RUNS:-3}
cli=$build/cli/tarvil-cli
gen=$build/bench/make_imports_pe
for tool in "$cli" "$gen"; do
  [ -x "$tool" ] || { echo "compare: $tool is missing; build BUILD_DIR first" >&2; exit 1; }
done
for tool in hyperfine i686-w64-mingw32-objdump g++ python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "compare: $tool is needed" >&2; exit 1; }
done

if [ $# -ge 2 ]; then
  work=$(mkdir -p "$2" && cd "$2" && pwd)
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/tarvil-compare.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
cd "$work"

# The mean time in seconds of command number $2 (from 0) of a hyperfine JSON export.
mean() {
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["mean"])' "$1" "$2"
}
# The peak resident set size in MB of a command, its output discarded.
peak_rss_mb() {
  /usr/bin/time -v "$@" >/dev/null 2>"$work/time.log" || { cat "$work/time.log" >&2; return 1; }
  awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$work/time.log"
}

summary=()
# Adds a line: what, tarvil's figure, the peer's figure, the unit, the target ratio.
report() {
  local what=$1 ours=$2 peer=$3 unit=$4 target=$5
  summary+=("$(python3 - "$what" "$ours" "$peer" "$unit" "$target" <<'EOF'
import sys
what, ours, peer, unit, target = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), sys.argv[4], float(sys.argv[5])
scale = 1000.0 if unit == "ms" else 1.0
ratio = ours / peer
mark = "ok" if ratio <= target else "OVER"
digits = 1 if unit == "ms" else 3
print(f"{what:<44} {ours * scale:>10.{digits}f} {unit:<2} {peer * scale:>10.{digits}f} {unit:<2} {ratio:>6.2f}  <= {target:<4} {mark}")
EOF
)")
}

echo "== files"
n=$((size_mib << 20))
csv_size=$((6 * n + 2 * (n / 16)))
end_hex=$(printf '%X' $((n - 1)))
head -c "$n" /dev/urandom >rand.bin
"$gen" imports.exe 500 200
"$gen" small.exe 1 1
"$gen" --long bound.exe 8 262144
"$gen" --size 67108864 --long big.exe 8 262144
printf '#include <iostream>\nint main() { std::cout << "ok\\n"; }\n' >trivial.cpp
g++ -O2 -o trivial trivial.cpp
echo "random bytes: $n, CSV size: $csv_size"

# The write floor: CSV-sized zero bytes into $1, in blocks of 1 MiB.
floor_cmd() {
  echo "dd if=/dev/zero of=$1 bs=1M count=$csv_size iflag=count_bytes status=none"
}

export_cmd() {  # out format [style]
  echo "$cli open=$work/rand.bin beg=0 end=$end_hex out=$1 format=$2${3:+ style=$3} save"
}

echo "== export, CSV 0x, into a file"
hyperfine --style basic --runs "$runs" --warmup 1 --export-json csv_file.json \
  --prepare "rm -f $work/out.csv" --prepare "rm -f $work/floor.out" \
  "$(export_cmd "$work/out.csv" csv 0x)" "$(floor_cmd "$work/floor.out")"
report "export CSV 0x, $size_mib MiB -> file vs dd" "$(mean csv_file.json 0)" "$(mean csv_file.json 1)" s 1.15
[ "$(stat -c %s out.csv)" -eq "$csv_size" ] || { echo "compare: out.csv has the wrong size" >&2; exit 1; }
[ "$(stat -c %s floor.out)" -eq "$csv_size" ] || { echo "compare: floor.out has the wrong size" >&2; exit 1; }
rm -f out.csv floor.out

echo "== export, CSV 0x, into /dev/null"
hyperfine --style basic --runs "$runs" --warmup 1 --export-json csv_null.json \
  "$(export_cmd /dev/null csv 0x)" "$(floor_cmd /dev/null)"
report "export CSV 0x, $size_mib MiB -> /dev/null vs dd" "$(mean csv_null.json 0)" "$(mean csv_null.json 1)" s 1.5

echo "== export, BIN, into a file"
hyperfine --style basic --runs "$runs" --warmup 1 --export-json bin_file.json \
  --prepare "rm -f $work/out.bin" --prepare "rm -f $work/cat.out" \
  "$(export_cmd "$work/out.bin" bin)" "cat $work/rand.bin > $work/cat.out"
report "export BIN, $size_mib MiB -> file vs cat" "$(mean bin_file.json 0)" "$(mean bin_file.json 1)" s 1.05
cmp rand.bin out.bin || { echo "compare: the BIN export differs from its source" >&2; exit 1; }
rm -f out.bin cat.out

echo "== bytes against an independent writer (16 MiB sample)"
head -c $((16 << 20)) rand.bin >sample.bin
cat >writer.py <<'EOF'
# A CSV export written apart from the program: one entry per byte, CR LF
# after every 16th.
import sys
data = open(sys.argv[1], "rb").read()
entry = [(("0x%02X, " if sys.argv[2] == "0x" else "%02Xh, ") % b).encode() for b in range(256)]
out = bytearray()
for i in range(0, len(data), 16):
    line = data[i:i + 16]
    out += b"".join(entry[b] for b in line)
    if len(line) == 16:
        out += b"\r\n"
sys.stdout.buffer.write(out)
EOF
for style in 0x h; do
  "$cli" open="$work/sample.bin" beg=0 end=FFFFFF out="$work/sample.$style.csv" format=csv \
    style=$style save >/dev/null
  python3 writer.py sample.bin $style >expected.$style.csv
  cmp sample.$style.csv expected.$style.csv ||
    { echo "compare: CSV $style export differs from the independent writer" >&2; exit 1; }
  echo "CSV $style: $(stat -c %s sample.$style.csv) bytes, identical"
done
"$cli" open="$work/sample.bin" beg=0 end=FFFFFF out="$work/sample.out" format=bin save >/dev/null
cmp sample.bin sample.out || { echo "compare: BIN export differs from its source" >&2; exit 1; }
echo "BIN: identical"
rm -f rand.bin

echo "== import listing: 500 descriptors of 200 functions"
rows=$("$cli" --json open="$work/imports.exe" dos pe imports | tail -n1 |
  python3 -c 'import json,sys; print(len(json.load(sys.stdin)["lsvData"]))')
functions=$(i686-w64-mingw32-objdump -p imports.exe | grep -c ImportedFunction_)
echo "tarvil-cli rows: $rows (expected 102500); objdump functions: $functions (expected 100000)"
[ "$rows" -eq 102500 ] && [ "$functions" -eq 100000 ] || { echo "compare: unexpected listing" >&2; exit 1; }
hyperfine --style basic -N --warmup 3 --runs 20 --export-json imports.json \
  "$cli open=$work/imports.exe dos pe imports" \
  "$cli --json open=$work/imports.exe dos pe imports" \
  "i686-w64-mingw32-objdump -p $work/imports.exe"
report "imports, 100,000 functions vs objdump -p" "$(mean imports.json 0)" "$(mean imports.json 2)" ms 0.85
report "imports --json vs objdump -p" "$(mean imports.json 1)" "$(mean imports.json 2)" ms 0.85
human_bytes=$("$cli" open="$work/imports.exe" dos pe imports | wc -c)
json_bytes=$("$cli" --json open="$work/imports.exe" dos pe imports | wc -c)
report "imports: human output bytes vs --json bytes" "$human_bytes" "$json_bytes" B 3

echo "== start-up"
hyperfine --style basic -N --warmup 5 --runs 100 --export-json startup.json \
  "$cli open=$work/small.exe dos" "$work/trivial"
report "start-up: open + DOS header vs trivial C++" "$(mean startup.json 0)" "$(mean startup.json 1)" ms 2.0
per_row=$(python3 -c 'import sys; print(round((float(sys.argv[1]) - float(sys.argv[2])) / 102500 * 1e9))' \
  "$(mean imports.json 0)" "$(mean startup.json 0)")

echo "== peak resident memory"
"$cli" --json open="$work/bound.exe" dos pe imports | tail -n1 | python3 -c '
import json, sys
state = json.load(sys.stdin)
print("bounded listing:", len(state["lsvData"]), "rows, message:", state["message"])
if len(state["lsvData"]) != 1000000: sys.exit("compare: the bounded listing does not hold 1,000,000 rows")'
bound_rss=$(peak_rss_mb "$cli" open="$work/bound.exe" dos pe imports)
bound_json_rss=$(peak_rss_mb "$cli" --json open="$work/bound.exe" dos pe imports)
big_rss=$(peak_rss_mb "$cli" open="$work/big.exe" dos pe section section imports addr=0 dump dump \
  addr=3FFFF00 dump section beg=0 end=3FFFFFF out="$work/big.csv" format=csv style=h save \
  format=bin out="$work/big.bin" save beg=1000000 end=2FFFFFF save close open="$work/big.exe" dos \
  pe imports imports dump)
rm -f big.csv big.bin

echo
echo "== summary"
printf '%-44s %13s %13s %6s  %s\n' "measure" "tarvil-cli" "peer" "ratio" "target"
printf '%s\n' "${summary[@]}"
echo "import listing cost beyond start-up: $per_row ns per row"
printf '%-44s %10s MB  (target < 64 MB)\n' "peak RSS, 1,000,000-row import listing" "$bound_rss"
printf '%-44s %10s MB\n' "peak RSS, the same with --json" "$bound_json_rss"
printf '%-44s %10s MB  (64 MiB file, the same listing among the clicks)\n' \
  "peak RSS, click sequence on a 64 MiB file" "$big_rss"
printf '%-44s %10s MB  (target < 200 MB)\n' "  beyond the 1,000,000-row listing" \
  "$(python3 -c 'import sys; print(round(float(sys.argv[1]) - float(sys.argv[2]), 1))' "$big_rss" "$bound_rss")"
