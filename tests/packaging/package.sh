#!/usr/bin/env bash
# Makes the Debian package as `cpack -G DEB` does and checks it as Debian
# would: lintian finds no error in it, the newest entry of its changelog is
# the package's version, the newest release of its AppStream metainfo is the
# program's version, the English catalogue is in place, and AppStream finds
# the metainfo and the desktop entry it launches where the package installs
# them. The package is made in a folder of its own, so that nothing of the
# build folder's own packaging is touched.
# Usage: package.sh <cpack> <build dir>
set -uo pipefail
cpack=$1
build=$(cd "$2" && pwd)
for tool in lintian dpkg-deb dpkg-parsechangelog appstreamcli; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (Debian packages lintian, dpkg-dev, appstream)"
    exit 77
  fi
done
fail() {
  echo "FAIL: $*"
  exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { cat "$work/cpack.log"; fail "cpack made no single .deb"; }
deb=${debs[0]}
echo "package: $(basename "$deb")"

# lintian's status is not 0 when it finds an error, or cannot check at all.
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1
lintian_status=$?
cat "$work/lintian.txt"
! grep -q '^E: ' "$work/lintian.txt" || fail "lintian reports errors"
[ "$lintian_status" -eq 0 ] || fail "lintian ended with status $lintian_status"
echo "lintian: no error"

version=$(dpkg-deb -f "$deb" Version)
dpkg-deb -x "$deb" "$work/root" || fail "dpkg-deb cannot unpack the package"
doc=$work/root/usr/share/doc/tarvil
[ -f "$doc/changelog.Debian.gz" ] || fail "no changelog.Debian.gz"
gzip -dc "$doc/changelog.Debian.gz" >"$work/changelog" || fail "changelog.Debian.gz is not gzip"
changelog_version=$(dpkg-parsechangelog -l "$work/changelog" -S Version) ||
  fail "dpkg-parsechangelog cannot read the changelog"
[ "$changelog_version" = "$version" ] ||
  fail "the changelog's newest entry is $changelog_version, the package $version"
echo "changelog: $changelog_version"

# The English catalogue, where the programs look for it beside their bin folder.
[ -f "$work/root/usr/share/locale/en/LC_MESSAGES/tarvil.mo" ] || fail "no English catalogue"
echo "catalogue: usr/share/locale/en/LC_MESSAGES/tarvil.mo"

# AppStream looks for metainfo and desktop entries under usr/share of the tree.
metainfo=("$work"/root/usr/share/metainfo/*.metainfo.xml)
if [ -f "${metainfo[0]}" ]; then
  release=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "${metainfo[0]}" | head -n1)
  [ "$release" = "${version%-*}" ] ||
    fail "the metainfo's newest release is '$release', the program ${version%-*}"
  echo "metainfo release: $release"
  appstreamcli validate-tree --no-net --strict "$work/root" || fail "appstreamcli rejects the installed tree"
elif [ -f "$work/root/usr/bin/tarvil" ]; then
  fail "the package has the desktop program but no metainfo"
fi
echo "PASS"
