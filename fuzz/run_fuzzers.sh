#!/bin/sh
# Runs every fuzz target for a bounded time and prints its figures:
#   fuzz/run_fuzzers.sh BUILD_DIR [SECONDS]
# Each target starts from the committed seeds (fuzz/corpus/<target>) and the inputs it kept on
# earlier runs (BUILD_DIR/corpus/<target>); what it finds goes to BUILD_DIR/findings/<target>.
# The exit status is 1 when any target found something.
set -u
build=$(cd "$1" && pwd)
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
status=0
mkdir -p "$build/logs"
for target in language_file window_file attribute_settings data_file index_pages terminal_keys; do
    work="$build/corpus/$target"
    findings="$build/findings/$target"
    log="$build/logs/$target.log"
    mkdir -p "$work" "$findings"
    "$build/fuzz_$target" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
        -print_final_stats=1 -artifact_prefix="$findings/" "$work" "$here/corpus/$target" \
        >"$log" 2>&1
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    found=$(find "$findings" -type f | wc -l)
    printf '%-20s %12s executions %4s findings\n' "$target" "${runs:-?}" "$found"
    if [ "$found" -ne 0 ] || [ -z "$runs" ]; then
        status=1
        echo "  see $log and $findings"
    fi
done
exit $status
