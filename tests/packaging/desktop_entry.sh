#!/usr/bin/env bash
# The desktop entry as the desktop uses it: it passes desktop-file-validate,
# claims the types that shared-mime-info gives Windows programs, DLLs, drivers
# and EFI images, and "Open with" starts tarvil with the file's path.
# Usage: desktop_entry.sh <configured tarvil.desktop>
set -uo pipefail
entry=$1
for tool in desktop-file-validate gio; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (Debian packages desktop-file-utils, libglib2.0-bin)"
    exit 77
  fi
done
fail() {
  echo "FAIL: $*"
  exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
echo "desktop-file-validate: no complaint"

exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ "$exec_line" = "tarvil %f" ] || fail "Exec is '$exec_line'"
types=$(sed -n 's/^MimeType=//p' "$entry" | tr ';' '\n' | sed '/^$/d')
echo "declared types: $(echo $types)"

# Files that begin like every PE image, under the names they have on Windows.
for name in prog.exe library.dll driver.sys bootx64.efi control.ocx; do
  printf 'MZ\x90\x00\x03\x00\x00\x00\x04\x00\x00\x00\xff\xff' >"$work/$name"
  head -c 200 /dev/zero >>"$work/$name"
  type=$(gio info -a standard::content-type "$work/$name" | sed -n 's/.*content-type: //p')
  grep -qxF "$type" <<<"$types" || fail "$name is $type, which the entry does not declare"
  echo "$name: $type"
done

# "Open with": the desktop starts Exec with the file in place of %f.
mkdir "$work/bin"
cat >"$work/bin/tarvil" <<SH
#!/bin/sh
printf '%s\n' "\$#" "\$@" >"$work/arguments"
SH
chmod +x "$work/bin/tarvil"
PATH="$work/bin:$PATH" gio launch "$entry" "$work/library.dll" || fail "gio launch failed"
for _ in $(seq 50); do
  [ -s "$work/arguments" ] && break
  sleep 0.1
done
expected=$(printf '%s\n' 1 "$work/library.dll")
[ "$(cat "$work/arguments" 2>/dev/null)" = "$expected" ] ||
  fail "started with: $(cat "$work/arguments" 2>/dev/null)"
echo "Open with: tarvil $work/library.dll"
echo "PASS"
