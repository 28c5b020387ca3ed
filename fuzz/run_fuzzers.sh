#!/bin/sh
# A fuzz campaign over every target on FUZZ_JOBS fuzzer processes:
#   fuzz/run_fuzzers.sh BUILD_DIR            run the campaign and print its table
#   fuzz/run_fuzzers.sh --merge BUILD_DIR    minimize the inputs kept into fuzz/corpus/<target>
# Settings (environment):
#   FUZZ_JOBS     processes at a time (default 4)
#   FUZZ_RUNS     execution goal of each target (default 10000000)
#   FUZZ_SECONDS  the campaign's time (default 600): no process runs past its end
#   FUZZ_TARGETS  the targets (default all, the fastest first)
#   FUZZ_SLICE    the longest run of one process on one target, in seconds (default 300), but
#                 at least 40 times the corpus replay its target's last slice began with, and
#                 at least the time of 2^18 runs at its target's rate so far
# Every process stays busy until the campaign's end or until every target has its goal: it runs
# one target for a slice (at most FUZZ_SLICE seconds, or a FUZZ_JOBS-th of the executions that
# target still lacks), and each slice that ends hands its process to the target still short of
# its goal that has had the least processor time so far. So a fast target takes only what its
# goal needs, and the slow ones share the rest equally. A slice that stops on a finding counts
# what it ran and the target goes on in other slices. The processes of a target share
# BUILD_DIR/corpus/<target> (seeded from fuzz/corpus/<target>); what they find goes to
# BUILD_DIR/findings/<target>; each slice's output is added to BUILD_DIR/logs/<target>.log, and
# its start and end to BUILD_DIR/logs/schedule.log. The exit status is 1 when any target found
# something or ran nothing; slow-unit files are listed apart and are no finding.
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
slice=${FUZZ_SLICE:-300}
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

# libFuzzer's options of a target beyond the common ones.
# -entropic_scale_per_exec_time=1: the schedule gives an input less mutation the longer it takes
# to run. The corpora of these targets hold a long tail of large inputs (index_pages: a tenth of
# its inputs, nearly all over 5 KB, take over half its time), which the schedule otherwise picks as
# often as short ones. It trades some of the work on those large inputs (deep trees, long files,
# many error screens) for 1.4-2.9 times the executions, with the same coverage after 60 s. The
# data-file target's inputs cost nearly the same whatever their size, so it gains less (1.16 x).
target_flags() {
    case $1 in
        index_pages | check_files | attribute_settings | data_file)
            echo "-entropic_scale_per_exec_time=1" ;;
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

# Milliseconds since the epoch.
now_ms() {
    echo $(($(date +%s%N) / 1000000))
}

# Per target t: done_t executions and spent_t milliseconds of its ended slices, claim_t the
# executions its running slices may still make. Per process k: slot_k its target (empty when
# idle), claim_k, started_k and plan_k (its time limit, in milliseconds); BUILD_DIR/logs/slot-k.out
# its slice's output and slot-k.end the mark that the slice has ended.
for target in $targets; do
    eval "done_$target=0 spent_$target=0 claim_$target=0 slices_$target=0 replay_$target=0"
done
k=1
while [ "$k" -le "$jobs" ]; do
    eval "slot_$k='' claim_$k=0 started_$k=0 plan_$k=0"
    k=$((k + 1))
done

# The target for a free process: the one with executions left to hand out that has had the least
# processor time, counting its ended slices as they ran and its running ones as they may run (to
# their time limit, as a slow target's slice will); empty when there is none.
choose() {
    best="" best_used=0
    for t in $targets; do
        eval "d=\$done_$t c=\$claim_$t used=\$spent_$t"
        [ $((runs - d - c)) -gt 0 ] || continue
        j=1
        while [ "$j" -le "$jobs" ]; do
            eval "[ \"\$slot_$j\" = $t ] && used=\$((used + \$plan_$j))"
            j=$((j + 1))
        done
        if [ -z "$best" ] || [ "$used" -lt "$best_used" ]; then
            best=$t best_used=$used
        fi
    done
    echo "$best"
}

# Starts a slice of `target` on process k: a FUZZ_JOBS-th of what the target lacks, so that its
# last executions are shared among processes, but no less than 20 s of one process's work at the
# rate it has shown, so that no process is started again and again for a few seconds' work; at
# most what no running slice has claimed. It runs at most FUZZ_SLICE seconds, never past the end.
start_slice() {
    k=$1 target=$2 left=$3
    eval "d=\$done_$target c=\$claim_$target spent=\$spent_$target"
    want=$(((runs - d + jobs - 1) / jobs))
    if [ "$spent" -gt 0 ] && [ $((d * 20000 / spent)) -gt "$want" ]; then
        want=$((d * 20000 / spent))
    fi
    [ "$want" -le $((runs - d - c)) ] || want=$((runs - d - c))
    # Every slice starts by running the target's whole corpus (those runs count, but at a lower
    # rate than fuzzing, and the corpus grows through the campaign): a slice lasts at least 40
    # times as long as the last one's replay, so that a slow target with a large corpus spends
    # no more than about a fortieth of its time on it.
    # A young process also keeps a count for each feature until 65,535 runs have reached it (in
    # that time libFuzzer's feature bookkeeping took 4-13 % of an index_pages process, 0.7 % after
    # 190 s): a slice lasts at least as long as 2^18 runs at the target's rate so far.
    limit=$slice
    eval "replay=\$replay_$target"
    [ $((replay * 40 / 1000)) -le "$limit" ] || limit=$((replay * 40 / 1000))
    if [ "$d" -gt 0 ] && [ $((262144 * spent / d / 1000)) -gt "$limit" ]; then
        limit=$((262144 * spent / d / 1000))
    fi
    [ "$limit" -le "$left" ] || limit=$left
    eval "slot_$k=$target claim_$k=$want started_$k=$(now_ms) plan_$k=$((limit * 1000))"
    eval "claim_$target=$((c + want))"
    eval "slices_$target=\$((slices_$target + 1))"
    rm -f "$build/logs/slot-$k.end"
    echo "$(($(date +%s) - campaign_start)) s: process $k starts $target for $want executions" \
        "or $limit s" >>"$build/logs/schedule.log"
    (
        $isolate "$build/fuzz_$target" $flags $(target_flags "$target") \
            -max_len="$(max_len "$target")" -runs="$want" \
            -max_total_time="$limit" -artifact_prefix="$build/findings/$target/" \
            "$build/corpus/$target" "$here/corpus/$target" >"$build/logs/slot-$k.out" 2>&1
        : >"$build/logs/slot-$k.end"
    ) &
}

# Takes in the ended slice of process k: its executions and time go to its target.
end_slice() {
    k=$1
    eval "target=\$slot_$k want=\$claim_$k started=\$started_$k"
    out="$build/logs/slot-$k.out"
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out")
    # Without the final statistics (a finding), the last progress line tells.
    [ -n "$n" ] || n=$(sed -n 's/^#\([0-9]*\).*/\1/p' "$out" | tail -n 1)
    [ -n "$n" ] || n=0
    # The replay's time: the runs of the INITED line at the rate it gives.
    replay=$(sed -n 's/^#\([0-9]*\)[[:space:]]*INITED.* exec\/s: \([0-9]*\).*/\1 \2/p' "$out" |
        awk '{ if ($2 > 0) printf "%d", $1 * 1000 / $2; else print 0; exit }')
    [ -z "$replay" ] || eval "replay_$target=$replay"
    cat "$out" >>"$build/logs/$target.log"
    eval "d=\$done_$target"
    eval "done_$target=$((d + n)) spent_$target=\$((spent_$target + $(now_ms) - started))"
    eval "claim_$target=\$((claim_$target - want))"
    eval "slot_$k=''"
    echo "$(($(date +%s) - campaign_start)) s: process $k ends $target after $n executions" \
        >>"$build/logs/schedule.log"
    if [ "$d" -lt "$runs" ] && [ $((d + n)) -ge "$runs" ]; then
        echo "$target: $((d + n)) executions at $(($(date +%s) - campaign_start)) s" >&2
    fi
}

mkdir -p "$build/logs"
rm -f "$build/logs"/slot-* "$build/logs"/*.slice
for target in $targets; do
    mkdir -p "$build/corpus/$target" "$build/findings/$target"
    : >"$build/logs/$target.log"
done
: >"$build/logs/schedule.log"
campaign_start=$(date +%s)
deadline=$((campaign_start + seconds))
# A slice is started only with this many seconds left: a fuzzer reads and runs its corpus before
# it looks at the clock.
least=5
[ "$seconds" -ge $((4 * least)) ] || least=1
while :; do
    busy=0
    k=1
    while [ "$k" -le "$jobs" ]; do
        eval "target=\$slot_$k"
        if [ -n "$target" ] && [ -f "$build/logs/slot-$k.end" ]; then
            end_slice "$k"
            target=""
        fi
        if [ -z "$target" ]; then
            left=$((deadline - $(date +%s)))
            if [ "$left" -ge "$least" ]; then
                target=$(choose)
                [ -z "$target" ] || start_slice "$k" "$target" "$left"
            fi
        fi
        [ -z "$target" ] || busy=$((busy + 1))
        k=$((k + 1))
    done
    [ "$busy" -gt 0 ] || break
    sleep 0.2
done
wait
rm -f "$build/logs"/slot-*
wall=$(($(date +%s) - campaign_start))

status=0
total=0
# "bytes an input": the mean size of the inputs in the target's corpus at the end (fuzz/corpus and
# what the campaign added). A target's work grows with the length of its input, and each process
# mutates the inputs of that corpus, so this figure tells a change of rate between campaigns
# that comes from the corpus apart from one of the code or the machine.
printf '%-20s %12s %14s %9s %14s\n' target executions "exec/s a core" findings "bytes an input"
for target in $targets; do
    eval "executed=\$done_$target spent=\$spent_$target started=\$slices_$target"
    total=$((total + executed))
    rate=-
    [ "$spent" -gt 0 ] && rate=$((executed * 1000 / spent))
    # libFuzzer's slow-unit files: an input that took over 10 s but ended before the timeout's
    # alarm caught it, which a pause of the whole machine also gives. Listed apart, to be run again.
    found=$(find "$build/findings/$target" -type f ! -name 'slow-unit-*' | wc -l)
    slow=$(find "$build/findings/$target" -type f -name 'slow-unit-*' | wc -l)
    sizes=$(find "$build/corpus/$target" "$here/corpus/$target" -type f -printf '%s\n' |
        awk '{ n++; s += $1 } END { if (n) printf "%d", s / n; else printf "-" }')
    printf '%-20s %12s %14s %9s %14s\n' "$target" "$executed" "$rate" "$found" "$sizes"
    [ "$slow" -eq 0 ] || echo "  $slow slow-unit files in $build/findings/$target (run them again)"
    if [ "$found" -ne 0 ] || [ "$executed" -eq 0 ]; then
        status=1
        if [ "$started" -eq 0 ]; then
            echo "  no time was left for it: give FUZZ_SECONDS more"
        else
            echo "  see $build/logs/$target.log and $build/findings/$target"
        fi
    fi
done
echo "$total executions in $wall s of wall time on $jobs processes"
exit $status
