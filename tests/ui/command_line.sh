#!/usr/bin/env bash
# The command line of tarvil: arguments it cannot take get the reason and a
# usage line on standard error and status 2, before any window shows; --help
# prints the usage line, the argument and the options, and ends. Runs on Qt's offscreen platform, so it needs
# no display.
# Usage: command_line.sh <path to tarvil>
set -uo pipefail
tarvil=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work QT_QPA_PLATFORM=offscreen
usage='usage: tarvil [FILE]'
failed=0
# expect STATUS STDOUT STDERR ARGUMENT...: the exact outputs
expect() {
  local status=$1 want_out=$2 want_err=$3
  shift 3
  timeout 20 "$tarvil" "$@" >"$work/out" 2>"$work/err" </dev/null
  local code=$?
  if [ "$code" -ne "$status" ] || [ "$(cat "$work/out")" != "$want_out" ] ||
     [ "$(cat "$work/err")" != "$want_err" ]; then
    echo "FAIL: tarvil $*: status $code (want $status)"
    echo "  stdout: $(cat "$work/out")"
    echo "  stderr: $(cat "$work/err")"
    failed=1
  else
    echo "ok: tarvil $*: status $code"
  fi
}
expect 2 "" "tarvil: one file at a time
$usage" a.exe b.exe
expect 2 "" "tarvil: unknown option --verbose
$usage" --verbose
expect 2 "" "tarvil: unknown option -x
$usage" a.exe -x
expect 2 "" "tarvil: one file at a time
$usage" -- a.exe --bogus
# --help: the usage line, then the argument and every option.
help="$usage
Shows the PE/COFF headers of a Windows executable or COFF object, read-only, in the
Tarvil main window.

Arguments:
  FILE        the file to open once the window is up, as \"Открыть\" would

Options:
  -h, --help  print this help and exit
  --version   print the program's name and version and exit
  --          end the options: a FILE after it may begin with \"-\"

Qt's own options (-platform, -style, ...) are taken too. --help and --version need no
display; tarvil-cli shows the same views without one. See tarvil(1)."
expect 0 "$help" "" --help
expect 0 "$help" "" -h
# Qt's own options are Qt's: -style takes its value, and the rest is checked.
expect 2 "" "tarvil: one file at a time
$usage" -style fusion a.exe b.exe
[ "$failed" -eq 0 ] && echo "PASS"
exit "$failed"
