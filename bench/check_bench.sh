#!/usr/bin/env bash
# The check's speed against the time to read its files, beside the rebuild (run_bench.sh runs
# this after its own table; it also runs alone, after run_bench.sh has built the tools).
#
# For each size, a sample file made by kvgen from the fixed seed is rebuilt once by the headless
# program (not timed), so that it has its four index files. Then, on files already in the host's
# page cache, each run takes in this order:
#   cat    cat of the data file and its four index files to /dev/null: the time to read them
#   check  kvfix --check of the data file, which must find it sound (exit status 0)
# The table shows the median of the runs, and the check's peak resident memory.
#
# Settings (environment): BUILD, BENCH_SIZES, BENCH_RUNS, BENCH_SEED, BENCH_KEEP, as for
# run_bench.sh.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-build}
[[ $BUILD = /* ]] || BUILD=$ROOT/$BUILD
SIZES=${BENCH_SIZES:-10000 100000 1000000}
RUNS=${BENCH_RUNS:-3}
SEED=${BENCH_SEED:-42}
WORK=$BUILD/bench-check-work
KVFIX=$BUILD/kvfix
KVGEN=$BUILD/tools/kvgen
HEADLESS=$BUILD/bench/kvbench_headless
MEASURE=$BUILD/bench/kvbench_measure

die() {
    printf 'bench: %s\n' "$*" >&2
    exit 1
}
for tool in "$KVFIX" "$KVGEN" "$HEADLESS" "$MEASURE"; do
    [[ -x $tool ]] || die "$tool is missing; make bench builds it"
done
cleanup() { [[ ${BENCH_KEEP:-0} = 1 ]] || rm -rf "$WORK"; }
trap cleanup EXIT

field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" "$2"; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

RESULTS=$WORK/results.txt
mkdir -p "$WORK"
: >"$RESULTS"
for size in $SIZES; do
    dir=$WORK/$size
    rm -rf "$dir" && mkdir -p "$dir"
    printf 'bench: check, %s slots: generating and rebuilding (not timed)\n' "$size" >&2
    "$KVGEN" --slots "$size" --seed "$SEED" "$dir/SAMPLE.BLF" >/dev/null
    "$HEADLESS" "$dir" >/dev/null || die "the headless rebuild failed"
    files=("$dir"/SAMPLE.BLF "$dir"/SAMPLE.K1 "$dir"/SAMPLE.K2 "$dir"/SAMPLE.K3 "$dir"/SAMPLE.K4)
    bytes=$(cat "${files[@]}" | wc -c)
    for run in $(seq "$RUNS"); do
        printf 'bench: check, %s slots: run %s of %s\n' "$size" "$run" "$RUNS" >&2
        "$MEASURE" -o "$dir/cat.fig" sh -c 'cat "$@" >/dev/null' cat "${files[@]}"
        "$MEASURE" -o "$dir/check.fig" "$KVFIX" --check "$dir/SAMPLE.BLF" >"$dir/check.out" ||
            true
        [[ $(field status "$dir/check.fig") = 0 ]] ||
            die "the check of the rebuilt file did not find it sound: $(tail -1 "$dir/check.out")"
        echo "$size $bytes cat $(field wall_s "$dir/cat.fig") 0" >>"$RESULTS"
        echo "$size $bytes check $(field wall_s "$dir/check.fig") $(field rss_kib "$dir/check.fig")" >>"$RESULTS"
    done
    rm -rf "$dir"
done

stat_of() { awk -v s="$1" -v k="$2" -v c="$3" '$1 == s && $3 == k { print $c }' "$RESULTS" | median; }
calc() { awk "BEGIN { printf \"$2\", $1 }" 2>/dev/null || echo "-"; }
echo
echo "kvfix --check against reading its files (median of $RUNS runs, seed $SEED, files in the page cache)"
echo
printf '%9s | %9s | %8s %8s %10s | %9s\n' "slots" "files MiB" "cat s" "check s" "check/cat" "RSS MiB"
for size in $SIZES; do
    bytes=$(awk -v s="$size" '$1 == s { print $2; exit }' "$RESULTS")
    c=$(stat_of "$size" cat 4); k=$(stat_of "$size" check 4); r=$(stat_of "$size" check 5)
    printf '%9s | %9s | %8s %8s %10s | %9s\n' "$size" "$(calc "$bytes / 1048576" %.1f)" \
        "$(calc "$c" %.3f)" "$(calc "$k" %.3f)" "$(calc "$k / $c" %.1f)" "$(calc "$r / 1024" %.1f)"
done
