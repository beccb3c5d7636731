#!/usr/bin/env bash
# The AppStream metainfo passes appstreamcli's validation with no error,
# warning or info; only pedantic hints may remain.
# Usage: metainfo.sh <metainfo file>
set -uo pipefail
if ! command -v appstreamcli >/dev/null; then
  echo "SKIP: appstreamcli is not installed (Debian package appstream)"
  exit 77
fi
appstreamcli validate --no-net --strict --explain "$1" || {
  echo "FAIL: appstreamcli rejects $1"
  exit 1
}
echo "PASS"
