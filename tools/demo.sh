#!/bin/sh
# The demo: sample data files written afresh (fixed seeds, so every run starts from the same
# bytes), then kvfix started on them, so one command shows the whole road of a run.
#   tools/demo.sh [BUILD_DIR [DEMO_DIR]]    (defaults: build, BUILD_DIR/demo)
set -eu

build=${1:-build}
demo=${2:-$build/demo}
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

# kvfix runs in the demo directory, where it would write its error log.
cd "$demo"
status=0
"$build/kvfix" "$demo" || status=$?
echo "demo: the data files are in $demo; make demo writes them afresh."
exit $status
