#!/bin/sh
# Times the import listing on the command line against objdump on the same file.
#
#   tests/cli/time_imports.sh BUILD_DIR [DESCRIPTORS [FUNCTIONS]]   (default 500 x 200)
#
# BUILD_DIR is a build tree (best configured with -DCMAKE_BUILD_TYPE=Release)
# in which tarvil-cli and make_import_file have been built. Needs hyperfine and
# i686-w64-mingw32-objdump (Debian: hyperfine, binutils-mingw-w64-i686).
set -eu
build=$(cd "$1" && pwd)
descriptors=${2:-500}
functions=${3:-200}
cli="$build/cli/tarvil-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/tests/cli/make_import_file" "$work/imports.exe" "$descriptors" "$functions"
cd "$work"
echo "file: $descriptors descriptors x $functions functions, $(wc -c < imports.exe) bytes"
echo "rows listed: $("$cli" --json open=imports.exe dos pe imports | tail -n 1 | grep -o '\],\[' | wc -l) + 1"
hyperfine --warmup 2 --runs 20 \
  "'$cli' open=imports.exe dos pe imports >/dev/null" \
  "'$cli' --json open=imports.exe dos pe imports >/dev/null" \
  "i686-w64-mingw32-objdump -p imports.exe >/dev/null"
