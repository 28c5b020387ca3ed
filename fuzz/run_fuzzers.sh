#!/bin/sh
# A fuzz campaign over every target, FUZZ_JOBS fuzzer processes at a time:
#   fuzz/run_fuzzers.sh BUILD_DIR            run the campaign and print its table
#   fuzz/run_fuzzers.sh --merge BUILD_DIR    minimize the inputs kept into fuzz/corpus/<target>
# Settings (environment):
#   FUZZ_JOBS     processes at a time (default 4)
#   FUZZ_RUNS     execution goal of each target (default 10000000)
#   FUZZ_SECONDS  the campaign's time (default 600): no process runs past its end
#   FUZZ_TARGETS  the targets (default all, the fastest first)
# Each target's goal is shared by FUZZ_JOBS processes; they start in order (the fast targets'
# first), and each may run for its share of the time left, so that the time the fast targets do
# not need goes to the slow ones. The processes of one target share BUILD_DIR/corpus/<target>
# (seeded from fuzz/corpus/<target>); what they find goes to BUILD_DIR/findings/<target>.
# The exit status is 1 when any target found something.
set -u
here=$(cd "$(dirname "$0")" && pwd)
merge=false
if [ "${1:-}" = "--merge" ]; then
    merge=true
    shift
fi
build=$(cd "$1" && pwd)
jobs=${FUZZ_JOBS:-4}
runs=${FUZZ_RUNS:-10000000}
seconds=${FUZZ_SECONDS:-600}
targets=${FUZZ_TARGETS:-"terminal_mouse terminal_keys layout_file command_line language_file
    window_file attribute_settings index_pages check_files swap_intent data_file"}
flags="-max_len=8192 -timeout=10 -print_final_stats=1"

# The safe repair's look for other writers reads the open files of every process; in a process
# namespace of their own the fuzzers meet only each other there, which takes far less time.
isolate=""
if unshare -rpf --mount-proc true 2>/dev/null; then isolate="unshare -rpf --mount-proc"; fi

if $merge; then
    for target in $targets; do
        mkdir -p "$build/merged/$target"
        "$build/fuzz_$target" -merge=1 $flags "$build/merged/$target" "$here/corpus/$target" \
            "$build/corpus/$target" >"$build/logs/merge-$target.log" 2>&1
        rm -f "$here/corpus/$target"/*
        cp "$build/merged/$target"/* "$here/corpus/$target/"
        rm -rf "$build/merged/$target"
        printf '%-20s %5s inputs %8s\n' "$target" "$(ls "$here/corpus/$target" | wc -l)" \
            "$(du -sh "$here/corpus/$target" | cut -f1)"
    done
    exit 0
fi

# The processes in order, each as "number target:k"; each takes its share of the time left.
mkdir -p "$build/logs"
rm -f "$build/logs"/*.slice
deadline=$(($(date +%s) + seconds))
slices=""
for target in $targets; do
    mkdir -p "$build/corpus/$target" "$build/findings/$target"
    k=1
    while [ "$k" -le "$jobs" ]; do
        slices="$slices $target:$k"
        k=$((k + 1))
    done
done
total=$(echo $slices | wc -w)
export build here isolate flags deadline jobs total
per=$(((runs + jobs - 1) / jobs))
export per
i=0
for slice in $slices; do
    echo "$i $slice"
    i=$((i + 1))
done | xargs -P "$jobs" -L 1 sh -c '
    i=$0; target=${1%%:*}; k=${1##*:}
    left=$((deadline - $(date +%s)))
    waves=$(((total - i + jobs - 1) / jobs))
    time=$((left / waves))
    if [ "$time" -lt 1 ]; then
        echo "no time left" >"$build/logs/$target-$k.slice"
        exit 0
    fi
    start=$(date +%s)
    $isolate "$build/fuzz_$target" $flags -runs="$per" -max_total_time="$time" \
        -artifact_prefix="$build/findings/$target/" "$build/corpus/$target" "$here/corpus/$target" \
        >"$build/logs/$target-$k.slice" 2>&1
    echo "seconds: $(($(date +%s) - start))" >>"$build/logs/$target-$k.slice"
'

status=0
printf '%-20s %12s %14s %9s\n' target executions "exec/s a core" findings
for target in $targets; do
    executed=0
    spent=0
    for log in "$build/logs/$target"-*.slice; do
        [ -f "$log" ] || continue
        n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        s=$(sed -n 's/^seconds: *//p' "$log")
        executed=$((executed + ${n:-0}))
        spent=$((spent + ${s:-0}))
    done
    rate=-
    [ "$spent" -gt 0 ] && rate=$((executed / spent))
    found=$(find "$build/findings/$target" -type f | wc -l)
    printf '%-20s %12s %14s %9s\n' "$target" "$executed" "$rate" "$found"
    if [ "$found" -ne 0 ] || [ "$executed" -eq 0 ]; then
        status=1
        if [ "$executed" -eq 0 ] && grep -q "no time left" "$build/logs/$target"-*.slice; then
            echo "  no time was left for it: give FUZZ_SECONDS more"
        else
            echo "  see $build/logs/$target-*.slice and $build/findings/$target"
        fi
    fi
done
exit $status
