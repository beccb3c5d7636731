#!/bin/sh
# The English catalogue's check, run by ctest as po.catalogue: every text of
# core/ and cli/ marked for the catalogue (and every pattern of problems.def)
# has its translation in po/en.po, not fuzzy and with no Cyrillic letter left,
# and each translation has the same places ("{0}", "{1:x8}") as its source.
# Prints each text that fails and exits 1; needs only gettext's tools.
#   po/check.sh [SOURCE_DIR]
set -eu
cd "${1:-$(dirname "$0")/..}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=po/extract.sh
. po/extract.sh
# The sources as they stand, tracked or not yet (the same set that po/update.sh
# takes from git).
files=$( (find core -name '*.cpp' -o -name '*.h' -o -name '*.def'; find cli -name '*.cpp') | LC_ALL=C sort)
tarvil_extract "$files" "$work/sources.pot"

msgfmt --output-file=/dev/null po/en.po
# Each source text with its translation from en.po where its msgid is there
# exactly; a fuzzy translation counts as none.
msgmerge --quiet --no-fuzzy-matching --no-wrap --output-file="$work/merged.po" po/en.po "$work/sources.pot"
msgattrib --no-obsolete --clear-fuzzy --empty --no-wrap --output-file="$work/checked.po" "$work/merged.po"

# msgexec runs the script once a message, with the translation on its input and
# the source in MSGEXEC_MSGID; it exits with the highest status of the runs.
status=0
# shellcheck disable=SC2016  # the script is expanded by the sh that msgexec runs
CHECKED="$work/checked.po" msgexec --input="$work/checked.po" sh -c '
  [ -n "$MSGEXEC_MSGID" ] || exit 0  # the header
  text=$(cat)
  # Where the sources use the text: the reference above the message.
  where() {
    awk -v n="${MSGEXEC_LOCATION##*:}" \
      "NR >= n { exit } /^#: / { w = \$2 } /^\$/ { w = \"\" } END { print w }" "$CHECKED"
  }
  if [ -z "$text" ]; then
    printf "%s: not translated (no translation, or a fuzzy one): %s\n" "$(where)" "$MSGEXEC_MSGID"
    exit 1
  fi
  # The places as format.cpp reads them: "{", up to three digits, an optional
  # ":form", "}"; "{{" writes a brace and opens none.
  places() {
    printf "%s" "$1" | sed "s/{{//g" | grep -o "{[0-9]\{1,3\}\(:[^}]*\)\{0,1\}}" | LC_ALL=C sort -u | tr "\n" " "
  }
  source_places=$(places "$MSGEXEC_MSGID")
  text_places=$(places "$text")
  if [ "$source_places" != "$text_places" ]; then
    printf "%s: places differ: %s\n  source: %s\n  translation: %s [%s]\n" "$(where)" "$MSGEXEC_MSGID" \
      "$source_places" "$text" "$text_places"
    exit 1
  fi
  # Cyrillic letters (U+0400..U+04FF) begin with the bytes D0..D3 in UTF-8.
  if printf "%s" "$text" | LC_ALL=C grep -q "$(printf "[\320-\323]")"; then
    printf "%s: still Russian: %s\n  translation: %s\n" "$(where)" "$MSGEXEC_MSGID" "$text"
    exit 1
  fi
' >"$work/report" || status=$?

if [ "$status" -ne 0 ] || [ -s "$work/report" ]; then
  cat "$work/report"
  echo "po/en.po: $(grep -c '^[^ ]' "$work/report" || true) texts to translate or fix;" \
    "po/update.sh brings new texts in" >&2
  exit 1
fi
echo "po/en.po: every one of $(grep -c '^msgid "[^"]' "$work/checked.po") texts translated"
