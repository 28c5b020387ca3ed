#!/bin/sh
# The demo: sample data files written afresh (fixed seeds, so every run starts from the same
# bytes), then kvfix started on them, so one command shows the whole road of a run. A second
# directory gets an address book whose layout file (KVFIX.LAY beside its data file) refuses
# equal keys on its first index, and repeated names, for the duplicate-key window.
#   tools/demo.sh [BUILD_DIR [DEMO_DIR [DEMO2_DIR]]]
#   (defaults: build, BUILD_DIR/demo, BUILD_DIR/demo2)
set -eu

build=${1:-build}
demo=${2:-$build/demo}
demo2=${3:-$build/demo2}
layout=$(dirname "$0")/demo/CONTACTS.LAY
if [ ! -x "$build/kvfix" ] || [ ! -x "$build/tools/kvgen" ]; then
    echo "demo: $build/kvfix or $build/tools/kvgen is missing; run make first" >&2
    exit 2
fi
build=$(cd "$build" && pwd)
mkdir -p "$demo"
demo=$(cd "$demo" && pwd)

# Only the demo's own files go: those of its data files, and the error log of an earlier run.
rm -f "$demo"/ORDERS.* "$demo"/CUSTOMER.* "$demo"/KVIOERR.OR
# ORDERS.BLF is large enough for the bar to be seen filling (press a key then to pause).
"$build/tools/kvgen" --slots 100000 --seed 1 "$demo/ORDERS.BLF"
"$build/tools/kvgen" --slots 500 --seed 2 "$demo/CUSTOMER.BLF"

# The second directory: 40 slots whose repeated records share two names.
mkdir -p "$demo2"
demo2=$(cd "$demo2" && pwd)
rm -f "$demo2"/CONTACTS.* "$demo2"/KVFIX.LAY "$demo2"/KVIOERR.OR
cp "$layout" "$demo2/KVFIX.LAY"
"$build/tools/kvgen" --layout "$demo2/KVFIX.LAY" --slots 40 --seed 8 --repeated 25 --key-pool 2 \
    "$demo2/CONTACTS.BLF"

# kvfix runs in the demo directory, where it would write its error log.
cd "$demo"
status=0
"$build/kvfix" "$demo" || status=$?
echo "demo: the data files are in $demo; make demo writes them afresh."
echo "demo: for the duplicate-key window: $build/kvfix $demo2"
# Esc in the selection window (10) or at the pause prompt (11) is the operator's choice, not a
# failure of the demo; every other status is passed on.
case $status in
10 | 11)
    echo "demo: kvfix ended with status $status (nothing chosen, or the rebuild stopped)"
    status=0
    ;;
esac
exit $status
