#!/bin/sh
# Regenerates po/tarvil.pot, the texts of core/ and cli/ marked for the
# catalogue, and merges it into po/en.po with msgmerge: a new text comes in
# untranslated, a changed one keeps its old translation marked fuzzy for review,
# a text no longer in the sources stays at the end as obsolete ("#~").
# Run it from anywhere in the repository; it needs git and gettext's tools.
# Then translate what is new; the test po.catalogue names what is left.
set -eu
cd "$(dirname "$0")/.."

# shellcheck source=po/extract.sh
. po/extract.sh
tarvil_extract "$(git ls-files 'core/*.cpp' 'core/*.h' 'core/*.def' 'cli/*.cpp')" po/tarvil.pot
msgmerge --quiet --update --backup=none --no-wrap --no-location po/en.po po/tarvil.pot
