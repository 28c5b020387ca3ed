#!/bin/sh
# A fuzz campaign over every target, each in turn on FUZZ_JOBS fuzzer processes:
#   fuzz/run_fuzzers.sh BUILD_DIR            run the campaign and print its table
#   fuzz/run_fuzzers.sh --merge BUILD_DIR    minimize the inputs kept into fuzz/corpus/<target>
# Settings (environment):
#   FUZZ_JOBS     processes at a time (default 4)
#   FUZZ_RUNS     execution goal of each target (default 10000000)
#   FUZZ_SECONDS  the campaign's time (default 600): no process runs past its end
#   FUZZ_TARGETS  the targets (default all, the fastest first)
# The targets run one after another, each on all FUZZ_JOBS processes (its goal shared among
# them) until it reaches FUZZ_RUNS or has spent its share of the time left (the time left over
# the targets left), so that the time the fast targets do not need goes to the slow ones. A
# process that stops on a finding is started again while its share lasts. The processes of a
# target share BUILD_DIR/corpus/<target> (seeded from fuzz/corpus/<target>); what they find goes
# to BUILD_DIR/findings/<target>. The exit status is 1 when any target found something.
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
    window_file index_pages attribute_settings check_files swap_intent data_file"}
flags="-timeout=10 -rss_limit_mb=1536 -print_final_stats=1"
# ASan keeps every check, but records no allocation's stack (a report still names the access).
ASAN_OPTIONS=${ASAN_OPTIONS:-malloc_context_size=0}
export ASAN_OPTIONS

# The longest input of a target: each line of a settings file may show three error screens,
# so its inputs are kept to what a settings file holds.
max_len() {
    case $1 in
        attribute_settings) echo 1024 ;;
        *) echo 8192 ;;
    esac
}

# The safe repair's look for other writers reads the open files of every process; in a process
# namespace of their own the fuzzers meet only each other there, which takes far less time.
isolate=""
if unshare -rpf --mount-proc true 2>/dev/null; then isolate="unshare -rpf --mount-proc"; fi

if $merge; then
    mkdir -p "$build/logs"
    for target in $targets; do
        mkdir -p "$build/merged/$target"
        "$build/fuzz_$target" -merge=1 -max_len="$(max_len "$target")" $flags \
            "$build/merged/$target" "$here/corpus/$target" "$build/corpus/$target" \
            >"$build/logs/merge-$target.log" 2>&1
        rm -f "$here/corpus/$target"/*
        cp "$build/merged/$target"/* "$here/corpus/$target/"
        rm -rf "$build/merged/$target"
        printf '%-20s %5s inputs %8s\n' "$target" "$(ls "$here/corpus/$target" | wc -l)" \
            "$(du -sh "$here/corpus/$target" | cut -f1)"
    done
    exit 0
fi

# One process of a target: fuzzes until it has made its runs or its time is up, started again
# after a finding; its executions and seconds go to its log.
run_process() {
    target=$1 k=$2 share=$3 until=$4
    log="$build/logs/$target-$k.slice"
    : >"$log"
    done_runs=0
    start=$(date +%s%N)
    while [ "$done_runs" -lt "$share" ]; do
        left=$((until - $(date +%s)))
        [ "$left" -ge 1 ] || break
        $isolate "$build/fuzz_$target" $flags -max_len="$(max_len "$target")" \
            -runs=$((share - done_runs)) -max_total_time="$left" \
            -artifact_prefix="$build/findings/$target/" "$build/corpus/$target" \
            "$here/corpus/$target" >"$log.run" 2>&1
        n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log.run")
        # Without the final statistics (a finding), the last progress line tells.
        [ -n "$n" ] || n=$(sed -n 's/^#\([0-9]*\).*/\1/p' "$log.run" | tail -n 1)
        [ -n "$n" ] || n=0
        cat "$log.run" >>"$log"
        done_runs=$((done_runs + n))
        # Only a stop on a finding starts it again: else it ran its runs or its time.
        grep -q 'Test unit written to' "$log.run" || break
    done
    rm -f "$log.run"
    echo "executions: $done_runs" >>"$log"
    echo "milliseconds: $((($(date +%s%N) - start) / 1000000))" >>"$log"
}

mkdir -p "$build/logs"
rm -f "$build/logs"/*.slice
campaign_start=$(date +%s)
deadline=$((campaign_start + seconds))
left_targets=$(echo $targets | wc -w)
per=$(((runs + jobs - 1) / jobs))
for target in $targets; do
    mkdir -p "$build/corpus/$target" "$build/findings/$target"
    now=$(date +%s)
    share=$(((deadline - now) / left_targets))
    left_targets=$((left_targets - 1))
    if [ "$share" -lt 1 ]; then
        echo "no time left" >"$build/logs/$target-1.slice"
        continue
    fi
    until=$((now + share))
    k=1
    while [ "$k" -le "$jobs" ]; do
        run_process "$target" "$k" "$per" "$until" &
        k=$((k + 1))
    done
    wait
    echo "$target: $(($(date +%s) - now)) s of $share" >&2
done
wall=$(($(date +%s) - campaign_start))

status=0
total=0
printf '%-20s %12s %14s %9s\n' target executions "exec/s a core" findings
for target in $targets; do
    executed=0
    spent=0
    for log in "$build/logs/$target"-*.slice; do
        [ -f "$log" ] || continue
        n=$(sed -n 's/^executions: *//p' "$log")
        s=$(sed -n 's/^milliseconds: *//p' "$log")
        executed=$((executed + ${n:-0}))
        spent=$((spent + ${s:-0}))
    done
    total=$((total + executed))
    rate=-
    [ "$spent" -gt 0 ] && rate=$((executed * 1000 / spent))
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
echo "$total executions in $wall s of wall time on $jobs processes"
exit $status
