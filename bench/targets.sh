#!/usr/bin/env bash
# The speed targets of tarvil-cli --structure, each timed against its peer on
# the same two processors (taskset -c 0,1, or CPUS=14,13), in alternation by bench/alternate.py
# (the median of the ratios paired round by round):
#   - over the corpus of real PE files (tests/corpus/real_pe_files.py), all
#     files in one command line:
#       --structure --json                 at most 0.3x objdump -p
#       --structure (the tree)             at most 0.5x objdump -p
#       --structure --json --fingerprints  at most 0.7x bench's hash_reference
#         (one thread, one pass of libcrypto's MD5, SHA-1 and SHA-256)
#     objdump -p is i686-w64-mingw32-objdump on the files it takes and
#     x86_64-w64-mingw32-objdump (or, where it is not installed, the system's
#     objdump, which reads pei-x86-64 too) on the PE32+ files it refuses;
#     files neither takes are left to tarvil-cli alone;
#   - on a file of 1,000 DLLs of 1,000 imported functions each, 1,000,000
#     distinct names (bench/make_imports_pe): --structure --json at most 1.0x
#     objdump -p on it, and at most 64 MB of peak resident memory
#     (/usr/bin/time -v).
# Each figure is printed against its target, OVER where it is missed (the run
# still ends with status 0; a command that fails ends it with 1).
#
# usage: bench/targets.sh BUILD_DIR     (RUNS=N rounds, default 15; CPUS=LIST the
#        processors, default 0,1; ONLY=WORD the figures whose label holds WORD)
# BUILD_DIR holds a Release or RelWithDebInfo build with the benchmarks.
set -euo pipefail

build=$(cd "${1:?usage: bench/targets.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
runs=${RUNS:-15}
cpus=${CPUS:-0,1}
only=${ONLY:-}
cli=$build/cli/tarvil-cli
gen=$build/bench/make_imports_pe
reference=$build/bench/hash_reference
objdump32=i686-w64-mingw32-objdump
objdump64=x86_64-w64-mingw32-objdump
command -v "$objdump64" >/dev/null || objdump64=objdump
for tool in "$cli" "$gen" "$reference"; do
  [ -x "$tool" ] || { echo "targets: $tool is missing; build BUILD_DIR first" >&2; exit 1; }
done
for tool in taskset python3 /usr/bin/time "$objdump32" "$objdump64"; do
  command -v "$tool" >/dev/null || { echo "targets: $tool is needed" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvil-targets.XXXXXX")
trap 'rm -rf "$work"' EXIT

mapfile -t files < <(python3 "$here/../tests/corpus/real_pe_files.py")
if [ ${#files[@]} -eq 0 ]; then
  echo "targets: no real PE file found (scripts/install-deps test installs them)" >&2
  exit 1
fi
takes32=() takes64=() neither=()
for f in "${files[@]}"; do
  if "$objdump32" -p "$f" >/dev/null 2>&1; then
    takes32+=("$f")
  elif "$objdump64" -p "$f" >/dev/null 2>&1; then
    takes64+=("$f")
  else
    neither+=("$f")
  fi
done
echo "== corpus: ${#files[@]} files, $(cat "${files[@]}" | wc -c) bytes;" \
  "objdump -p: ${#takes32[@]} by $objdump32, ${#takes64[@]} by $objdump64, ${#neither[@]} by neither"

# Commands as alternate.py takes them: one string each, words quoted for shlex.
quoted() { python3 -c 'import shlex, sys; print(shlex.join(sys.argv[1:]))' "$@"; }
{
  echo "$(quoted "$objdump32" -p "${takes32[@]}") >/dev/null"
  if [ ${#takes64[@]} -gt 0 ]; then echo "$(quoted "$objdump64" -p "${takes64[@]}") >/dev/null"; fi
} >"$work/objdump_corpus.sh"
list=$(quoted "${files[@]}")

# Runs "tarvil-cli ARGS" against PEER in alternation; prints the ratio against TARGET.
# usage: timed LABEL TARGET PEER_COMMAND TARVIL_COMMAND
timed() {
  local label=$1 target=$2 peer=$3 ours=$4
  [[ -z $only || $label == *"$only"* ]] || return 0
  taskset -c "$cpus" python3 "$here/alternate.py" --runs "$runs" --warmup 2 "$work/alt.json" \
    "$ours" "$peer" >"$work/alt.txt"
  python3 - "$work/alt.json" "$label" "$target" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
ours, peer = results[0], results[1]
target = float(sys.argv[3])
ratio = ours["ratio"]
print(f"{sys.argv[2]:<48} {ratio:6.3f}x (target <= {target}x) {'ok' if ratio <= target else 'OVER'}"
      f"   {ours['wall'] * 1000:7.1f} ms against {peer['wall'] * 1000:7.1f} ms,"
      f" processor {ours['cpu'] * 1000:7.1f} ms against {peer['cpu'] * 1000:7.1f} ms")
PY
}

echo "== speed, median of $runs paired rounds on processors $cpus"
timed "corpus: --structure --json vs objdump -p" 0.3 "sh $work/objdump_corpus.sh" \
  "$cli --structure --json $list"
timed "corpus: --structure vs objdump -p" 0.5 "sh $work/objdump_corpus.sh" "$cli --structure $list"
timed "corpus: --json --fingerprints vs hash_reference" 0.7 "$reference $list" \
  "$cli --structure --json --fingerprints $list"

[[ -z $only || "1,000,000 imports" == *"$only"* ]] || exit 0
"$gen" "$work/imports1m.dll" 1000 1000
timed "1,000,000 imports: --structure --json vs objdump -p" 1.0 \
  "$(quoted "$objdump32" -p "$work/imports1m.dll")" "$(quoted "$cli" --structure --json "$work/imports1m.dll")"
/usr/bin/time -v taskset -c "$cpus" "$cli" --structure --json "$work/imports1m.dll" >/dev/null \
  2>"$work/time.log"
rss=$(awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$work/time.log")
printf '%-48s %6s MB (target <= 64 MB) %s\n' "1,000,000 imports: peak RSS of --structure --json" \
  "$rss" "$(python3 -c "print('ok' if $rss <= 64 else 'OVER')")"
