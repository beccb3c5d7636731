#!/usr/bin/env bash
# Runs real PE files made by other tools, from Debian packages, through the
# whole step sequence of tarvil-cli (open, DOS and PE header, four section
# headers, the import directory, two dump pages, a CSV and a BIN export, close),
# in plain text and in JSON Lines, each run under 10 s and 1 GiB. Every file
# must give exit status 0 with no sanitizer report, stay unchanged, export the
# bytes it holds, and print human output of at most 3 times the bytes of its
# JSON output. Where pefile reads a file as PE32 with valid headers,
# real_pe_check compares its DOS, PE and section rows with pefile's; where it
# reads the headers at all, meanings_check.py compares the meanings that
# tarvil-cli --meanings gives with pefile's tables.
#
# Usage: corpus.sh TARVIL_CLI REAL_PE_CHECK [SANITIZED [PYTHON3]]
#   SANITIZED  ON when the programs carry AddressSanitizer: the memory limit is
#              then ASan's hard_rss_limit_mb, as ASan needs a huge address space
#   PYTHON3    the interpreter that has pefile (python3 on PATH by default)
# Exits 77 (skipped) when none of the packages is installed.
set -uo pipefail

cli=$1
check=$2
sanitized=${3:-OFF}
python=${4:-python3}
here=$(dirname "$0")
seconds=10
limit_mib=1024
ratio_limit=3

# Debian package, then the files of it to read; only files that begin with "MZ" are taken.
sources=(
  "clamav-testfiles|/usr/share/clamav-testfiles/*"
  "nsis-common|/usr/share/nsis/Stubs/*"
  "gcc-mingw-w64-i686|/usr/lib/gcc/i686-w64-mingw32/*/*.dll"
  "memtest86+|/boot/memtest86+*.efi"
)
files=()
absent=()
for source in "${sources[@]}"; do
  package=${source%%|*}
  found=0
  for file in ${source#*|}; do
    if [ -f "$file" ] && [ "$(head -c 2 "$file")" = "MZ" ]; then
      files+=("$file")
      found=$((found + 1))
    fi
  done
  if [ "$found" -eq 0 ]; then absent+=("$package"); else echo "$package: $found files"; fi
done
[ ${#absent[@]} -eq 0 ] || echo "not installed (no files read from them): ${absent[*]}"
if [ ${#files[@]} -eq 0 ]; then
  echo "SKIP: none of the packages is installed (scripts/install-deps test installs them)"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs tarvil-cli with the time and memory limits; stdout and stderr go to $1 and $2.
run_cli() {
  local out=$1 err=$2
  shift 2
  if [ "$sanitized" = ON ]; then
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}hard_rss_limit_mb=$limit_mib" \
      timeout "$seconds" "$cli" "$@" >"$out" 2>"$err"
  else
    (ulimit -v $((limit_mib * 1024)) && exec timeout "$seconds" "$cli" "$@") >"$out" 2>"$err"
  fi
}

now_ms() {
  echo $(($(date +%s%N) / 1000000))
}

failures=()
fail() {
  failures+=("$1: $2")
  echo "FAIL $1: $2"
}

compared=0
not_compared=()
slowest_ms=0
slowest_file=""
total_ms=0
printf '%-58s %9s %11s %11s %6s %7s\n' file bytes human json ratio ms
for file in "${files[@]}"; do
  dir=$work/out
  rm -rf "$dir"
  mkdir -p "$dir"
  size=$(stat -c %s "$file")
  before=$(sha256sum <"$file")
  steps=(open="$file" dos pe section section section section imports addr=0 dump dump
         beg=0 end=FFF out="$dir/part.csv" format=csv style=h save
         out="$dir/part.bin" format=bin save close)
  # The export covers bytes 0 to FFF, bounded by the file's size; each CSV
  # entry is "XXh, " and every 16th is followed by CR LF.
  part=$((size < 4096 ? size : 4096))
  csv_size=$((part * 5 + part / 16 * 2))
  head -c "$part" "$file" >"$work/expected.bin"

  file_ms=0
  for mode in human json; do
    args=("${steps[@]}")
    [ "$mode" = json ] && args=(--json "${steps[@]}")
    start=$(now_ms)
    run_cli "$work/$mode.out" "$work/$mode.err" "${args[@]}"
    rc=$?
    ms=$(($(now_ms) - start))
    file_ms=$((file_ms > ms ? file_ms : ms))
    total_ms=$((total_ms + ms))
    if [ $rc -ne 0 ]; then
      [ $rc -eq 124 ] && fail "$file" "$mode run took over $seconds s" ||
        fail "$file" "$mode run ended with status $rc"
    fi
    if grep -qE 'Sanitizer|runtime error:' "$work/$mode.err"; then
      fail "$file" "$mode run: sanitizer report"
    fi
    if [ -s "$work/$mode.err" ]; then
      echo "stderr of the $mode run on $file:"
      head -n 40 "$work/$mode.err"
    fi
    cmp -s "$dir/part.bin" "$work/expected.bin" ||
      fail "$file" "$mode run: the BIN export differs from the first $part bytes of the file"
    [ "$(stat -c %s "$dir/part.csv" 2>/dev/null)" = "$csv_size" ] ||
      fail "$file" "$mode run: the CSV export does not hold $csv_size bytes"
    rm -f "$dir/part.csv" "$dir/part.bin"
  done
  [ "$(sha256sum <"$file")" = "$before" ] || fail "$file" "the file changed"

  human=$(stat -c %s "$work/human.out")
  json=$(stat -c %s "$work/json.out")
  ratio=$(awk -v h="$human" -v j="$json" 'BEGIN { printf "%.2f", (j > 0 ? h / j : 0) }')
  [ "$human" -le $((ratio_limit * json)) ] ||
    fail "$file" "human output is $ratio times its JSON output, over $ratio_limit"
  printf '%-58s %9d %11d %11d %6s %7d\n' "$file" "$size" "$human" "$json" "$ratio" "$file_ms"
  if [ "$file_ms" -gt "$slowest_ms" ]; then
    slowest_ms=$file_ms
    slowest_file=$file
  fi

  # The header rows against pefile's reading; real_pe_check says why it skips a file.
  log=$work/check.log
  TARVIL_REAL_PE=$file timeout 120 "$check" \
    --gtest_filter='RealPeCheck.DosAndPeHeaders:RealPeCheck.EverySectionHeader' >"$log" 2>&1
  rc=$?
  if [ $rc -ne 0 ]; then
    fail "$file" "its rows differ from pefile's (real_pe_check status $rc)"
    grep -vE '^\[ (RUN|  PASSED|==========|----------) ' "$log" | head -n 60
  elif grep -q '^\[       OK \] RealPeCheck.DosAndPeHeaders' "$log"; then
    compared=$((compared + 1))
  else
    why=$(grep -m1 -A1 ': Skipped$' "$log" | tail -n1)
    not_compared+=("$file: ${why:-skipped}")
  fi
done

# The meanings of the header rows against pefile's tables, all files at once.
"$python" "$here/meanings_check.py" "$cli" "${files[@]}" >"$work/meanings.log" 2>&1
rc=$?
cat "$work/meanings.log"
case $rc in
  0 | 77) ;;
  *) fail "meanings" "tarvil-cli --meanings differs from pefile's tables (status $rc)" ;;
esac

echo
echo "corpus: ${#files[@]} files, each run twice (plain text, --json): ${total_ms} ms in all," \
  "slowest ${slowest_ms} ms ($slowest_file); limits ${seconds} s and ${limit_mib} MiB"
echo "corpus: $compared files compared with pefile; ${#not_compared[@]} not compared:"
printf '  %s\n' "${not_compared[@]}"
if [ ${#failures[@]} -gt 0 ]; then
  echo "corpus: ${#failures[@]} failures:"
  printf '  %s\n' "${failures[@]}"
  exit 1
fi
echo "corpus: PASS"
