#!/usr/bin/env bash
# The bash completion of kvfix, sourced into this shell and called as bash calls it: COMP_WORDS
# as bash splits the line (a word "=" of its own after an option's name), the cursor at the end.
# Usage: completion_test.sh COMPLETION_FILE
set -uo pipefail
# shellcheck disable=SC1090 # the file under test is a parameter
source "$1" || exit 1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/data" "$work/data/sub"
cd "$work/data" || exit 1
touch ORDERS.BLF cust.blf Notes.Blf readme.txt layout.LAY sub/INNER.BLF
# Names that the shell would split or expand if a completion let it.
mkdir odd
touch 'odd/a*.BLF' odd/ab.BLF 'odd/my data.BLF'

failures=0
# expect "WANTED WORDS" WORD...: the words of the line, the last one the word being completed.
expect() {
    local wanted=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _kvfix kvfix "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>"$work/errors"
    local got
    if [[ -s $work/errors ]]; then
        echo "FAIL: kvfix ${COMP_WORDS[*]:1}|: wrote to standard error: $(<"$work/errors")"
        ((++failures))
    fi
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ')
    got=${got% }
    local -a words
    read -ra words <<<"$wanted"
    wanted=$(printf '%s\n' "${words[@]}" | LC_ALL=C sort | tr '\n' ' ')
    wanted=${wanted% }
    if [[ $got != "$wanted" ]]; then
        echo "FAIL: kvfix ${COMP_WORDS[*]:1}|: wanted [$wanted], got [$got]"
        ((++failures))
    fi
}

# Options: all of them at first, only those of the mode given, -h and -V only as the first word.
expect "--check" kvfix --ch
expect "--backup --batch" kvfix --ba
expect "-B -CS -K -LCD -V -h --backup --batch --check --help --layout --print-layout --version" kvfix -
expect "-B -CS -K -LCD --backup --batch --check --help --layout --print-layout --version" kvfix -LCD -
expect "--format= --help --layout --version" kvfix --check ORDERS.BLF --
expect "--duplicates=" kvfix --batch --du
expect "--layout" kvfix --print-layout --l

# Values after "=", split off by bash or not, and as the next word.
expect "text json" kvfix --check --format =
expect "json" kvfix --check --format = j
expect "--format=json" kvfix --check --format=j
expect "keep-existing keep-new keep-both" kvfix --batch --duplicates = keep-
expect "stop" kvfix --batch --duplicates s
expect "layout.LAY" kvfix --check --layout = la

# Data files for --check and --batch: *.BLF in any case, and directories to reach more.
expect "ORDERS.BLF cust.blf Notes.Blf odd sub" kvfix --check ""
expect "sub/INNER.BLF" kvfix --batch --backup ORDERS.BLF sub/
expect "" kvfix --check readme
expect "odd/a*.BLF" kvfix --check "odd/a*"
COMP_WORDS=(kvfix --batch "odd/my")
COMP_CWORD=2
_kvfix
[[ ${#COMPREPLY[@]} == 1 && ${COMPREPLY[0]} == "odd/my data.BLF" ]] ||
    { echo "FAIL: kvfix --batch odd/my|: got [${COMPREPLY[*]}]" && ((++failures)); }
# --layout takes any file.
expect "ORDERS.BLF Notes.Blf cust.blf layout.LAY odd readme.txt sub" kvfix --batch --layout ""

# An interactive run: a directory, and only as its first parameter (a layout value is none).
expect "odd sub" kvfix ""
expect "odd sub" kvfix --layout layout.LAY -B ""
expect "" kvfix sub ""
expect "" kvfix -LCD ""

if ((failures > 0)); then
    echo "$failures completion case(s) failed"
    exit 1
fi
echo "all completion cases passed"
