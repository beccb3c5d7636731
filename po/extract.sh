# shellcheck shell=sh
# The extraction of the texts marked for the catalogue, shared by po/update.sh
# and the catalogue's test (po/check.sh). Sourced, not run.
#
# tarvil_extract FILES OUT writes to OUT the template of every text that FILES
# (paths separated by white space) pass through Tr or TrMark, and every
# pattern of problems.def: the fourth argument of each TARVIL_PROBLEM entry,
# so that an entry needs no mark of its own. No source locations are kept:
# they change whenever code moves, and every branch's catalogue would then
# differ in hundreds of lines. The sources are read as C++
# (xgettext does not know ".def", and reads the digit separators of "65'535"
# as C character constants). No creation date is written: the template changes
# only where the texts or their places do.
tarvil_extract() {
  # shellcheck disable=SC2086  # the list is split on purpose
  xgettext --from-code=UTF-8 --language=C++ -k -kTr -kTrMark -kTARVIL_PROBLEM:4 \
    --package-name=tarvil --no-wrap --no-location --force-po --output="$2" $1
  sed -i '/^"POT-Creation-Date: /d' "$2"
}
