#!/usr/bin/env bash
# make bench: the rebuild's speed and memory against the limit of the machine and a peer, all
# measured side by side in one run, on sample files made by kvgen from a fixed seed.
#
# For each size (slots after the status record; 10 % deleted, 10 % memo records in chains,
# repeated keys), each run takes, in this order, on files already in the host's page cache:
#   headless  kvfix on the memory device (kvbench_headless): Enter on the file, a key at the end;
#             wall time of the whole process, its peak resident memory.
#   limit     cp of the data file, then writing files of the sizes of the new data file (synced,
#             as the rebuild syncs it before the swap) and of the four index files.
#   terminal  the real kvfix binary in tmux (80 x 25, own socket): from Enter in the selection
#             window to the end of the rebuild (the bell before the end-of-run notice); peak
#             resident memory of the process.
#   sqlite3   the same live records, loaded beforehand into a table, copied into a new table of a
#             new database and the four indexes built with the same key recipes, in one
#             transaction with the shell's defaults (synced at commit).
# Once per size, untimed: the headless rebuild's system calls per live record (start-up
# included), counted by perf's system-call tracepoint where it can be read (the kernel counts,
# the process runs at nearly full speed, so 4 x 10^6 slots take seconds), else under strace
# (every call stops the process: far slower); the column stays empty without either.
# The table shows the median of the runs. Its last column, host steal/cpu, is the CPU time the
# hypervisor took from this machine's CPUs during the headless runs (all CPUs, /proc/stat) over
# the runs' own CPU time: near 0 the figures are the program's; at 0.5 or more the host held the
# program's threads back (they wait for each other), and the times are of a slow phase.
#
# Settings (environment): BUILD (build directory, default build), BENCH_SIZES (default
# "10000 100000 1000000"; add 4000000 for the largest), BENCH_RUNS (default 3), BENCH_SEED
# (default 42), BENCH_THREADS (the key threads, KVTHREADS, of the kvfix runs: a row of each
# size for each value, default "1 4"), BENCH_INDEX (1: also run the index benchmark, default
# 1), BENCH_KEEP (1: keep the work files), JOBS (parallel build jobs, default 4). KVMEMORY, when
# set, is the rebuild's memory for index pages in every run (README).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-build}
[[ $BUILD = /* ]] || BUILD=$ROOT/$BUILD
SIZES=${BENCH_SIZES:-10000 100000 1000000}
RUNS=${BENCH_RUNS:-3}
THREADS=${BENCH_THREADS:-1 4}
SEED=${BENCH_SEED:-42}
WORK=$BUILD/bench-work
SOCKET=kvbench-$$

say() { printf '%s\n' "$*" >&2; }
die() {
    say "bench: $*"
    exit 1
}

cleanup() {
    tmux -L "$SOCKET" kill-server >/dev/null 2>&1 || true
    [[ ${BENCH_KEEP:-0} = 1 ]] || rm -rf "$WORK"
}
trap cleanup EXIT

# 1. Build the program and the benchmark tools (Release); the compiler's output goes to a log,
#    shown when the build fails.
mkdir -p "$BUILD"
LOG=$BUILD/bench-build.log
{ cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release &&
    cmake --build "$BUILD" --target bench_tools -j "${JOBS:-4}"; } >"$LOG" 2>&1 ||
    { cat "$LOG" >&2; die "the build failed (log: $LOG)"; }
KVFIX=$BUILD/kvfix
KVGEN=$BUILD/tools/kvgen
HEADLESS=$BUILD/bench/kvbench_headless
MEASURE=$BUILD/bench/kvbench_measure
WRITE=$BUILD/bench/kvbench_write
EXPORT=$BUILD/bench/kvbench_export

# 2. The peer from Debian's packages when it is missing; tmux is needed for the terminal column.
if ! command -v sqlite3 >/dev/null; then
    say "bench: installing sqlite3"
    apt-get install -y sqlite3 >/dev/null 2>&1 ||
        { apt-get update >/dev/null 2>&1 && apt-get install -y sqlite3 >/dev/null 2>&1; } ||
        say "bench: sqlite3 could not be installed; its column stays empty"
fi
HAVE_SQLITE=$(command -v sqlite3 >/dev/null && echo 1 || echo 0)
HAVE_TMUX=$(command -v tmux >/dev/null && echo 1 || echo 0)
[[ $HAVE_TMUX = 1 ]] || say "bench: tmux is missing; the terminal column stays empty"
# How system calls are counted: perf when its tracepoint counts here, else strace, else not.
COUNTER=none
if command -v perf >/dev/null &&
    perf stat -x, -e raw_syscalls:sys_enter -o /dev/null true 2>/dev/null; then
    COUNTER=perf
elif command -v strace >/dev/null; then
    COUNTER=strace
else
    say "bench: neither perf nor strace can count system calls; the column stays empty"
fi

# The end-of-run notice (message 21 of the rebuild's section), which ends the terminal timing.
END_NOTICE=$(awk '/^\[/ { s = $0 } s == "[KVPFIXSKL]" && $1 == "21" { sub(/^[^"]*"/, ""); sub(/"[^"]*$/, ""); print; exit }' \
    "$ROOT/data/kvlang.txt")
[[ -n $END_NOTICE ]] || die "no end-of-run notice in data/kvlang.txt"

now() { date +%s.%N; }
field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" "$2"; }

# Waits until the tmux pane shows `text`; false after `limit` seconds.
wait_for_pane() {
    local text=$1 limit=$2 start
    start=$(now)
    until tmux -L "$SOCKET" capture-pane -p -t bench 2>/dev/null | grep -qF -- "$text"; do
        if awk -v s="$start" -v n="$(now)" -v l="$limit" 'BEGIN { exit !(n - s > l) }'; then
            return 1
        fi
        sleep 0.01
    done
}

# One kvfix run in tmux on the data file in directory $1; prints seconds from Enter to the end
# of the rebuild and leaves the process's figures in $2. The end is the bell that the program
# rings when its index files are closed, just before the end-of-run notice (the terminal device
# rings the terminal's bell for a tone): a tmux hook signals it, so no polling blurs the time.
terminal_run() {
    local dir=$1 figures=$2 threads=$3 start end
    # The run directory is drive C: and the build directory D:, so that no DOS path outgrows
    # what the engine takes, however deep the build directory lies.
    tmux -L "$SOCKET" -f /dev/null new-session -d -x 80 -y 25 -s bench \
        "cd '$dir' && KVTHREADS='$threads' KVDRIVES='C=$dir;D=$BUILD' exec '$MEASURE' -o '$figures' '$KVFIX'" \; \
        set-hook -g alert-bell "wait-for -S kvbench-bell"
    wait_for_pane "SAMPLE.BLF" 30 || die "the selection window did not show in tmux"
    start=$(now)
    tmux -L "$SOCKET" send-keys -t bench Enter
    timeout 7200 tmux -L "$SOCKET" wait-for kvbench-bell || die "the rebuild in tmux did not end"
    end=$(now)
    wait_for_pane "$END_NOTICE" 30 || die "the rebuild in tmux rang without ending"
    tmux -L "$SOCKET" send-keys -t bench Space
    for _ in $(seq 500); do
        tmux -L "$SOCKET" has-session -t bench 2>/dev/null || break
        sleep 0.01
    done
    tmux -L "$SOCKET" kill-server >/dev/null 2>&1 || true
    [[ -s $figures ]] || die "kvfix in tmux did not end"
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f\n", e - s }'
}

# Median of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

RESULTS=$WORK/results.txt
mkdir -p "$WORK"
: >"$RESULTS"

# 3. Each size: the sample file, the peer's table, then the runs side by side.
for size in $SIZES; do
    dir=$WORK/$size
    rm -rf "$dir"
    mkdir -p "$dir/gen" "$dir/limit"
    say "bench: $size slots: generating (seed $SEED)"
    summary=$("$KVGEN" --slots "$size" --seed "$SEED" "$dir/gen/SAMPLE.BLF")
    live=$(sed -n 's/.*: \([0-9]*\) live.*/\1/p' <<<"$summary")
    if [[ $HAVE_SQLITE = 1 ]]; then
        say "bench: $size slots: loading the records into SQLite (not timed)"
        "$EXPORT" load "$dir/gen/SAMPLE.BLF" | sqlite3 "$dir/old.db" >/dev/null
        "$EXPORT" job "$dir/new.db" >"$dir/job.sql"
        rows=$(sqlite3 "$dir/old.db" "SELECT count(*) FROM rec")
        [[ $rows = "$live" ]] || die "SQLite holds $rows records, the file $live"
    fi

    if [[ $COUNTER != none ]]; then
        for threads in $THREADS; do
            say "bench: $size slots, $threads key threads: counting system calls with $COUNTER (not timed)"
            rm -rf "$dir/run" && mkdir "$dir/run" && cp "$dir/gen/SAMPLE.BLF" "$dir/run/"
            if [[ $COUNTER = perf ]]; then
                # Counted in the process and every thread it starts (perf's default).
                KVTHREADS=$threads perf stat -x, -e raw_syscalls:sys_enter -o "$dir/calls.txt" \
                    "$HEADLESS" "$dir/run" >/dev/null || die "the headless rebuild failed under perf"
                calls=$(awk -F, '$3 == "raw_syscalls:sys_enter" { print $1 }' "$dir/calls.txt")
            else
                KVTHREADS=$threads strace -f -c -U calls,name -o "$dir/calls.txt" "$HEADLESS" \
                    "$dir/run" >/dev/null || die "the headless rebuild failed under strace"
                calls=$(awk '$2 == "total" { print $1 }' "$dir/calls.txt")
            fi
            echo "$size:$threads syscalls ${calls:-nan} $live" >>"$RESULTS"
        done
    fi

    for run in $(seq "$RUNS"); do
        say "bench: $size slots: run $run of $RUNS"
        cat "$dir/gen/SAMPLE.BLF" >/dev/null

        # Headless rebuild, for each thread setting; every setting writes the same files.
        for threads in $THREADS; do
            rm -rf "$dir/run" && mkdir "$dir/run" && cp "$dir/gen/SAMPLE.BLF" "$dir/run/"
            KVTHREADS=$threads "$MEASURE" -o "$dir/headless.fig" "$HEADLESS" "$dir/run" \
                >"$dir/headless.out" || die "the headless rebuild failed: $(cat "$dir/headless.out")"
            copied=$(field copied "$dir/headless.out")
            [[ $copied = "$live" ]] || die "the rebuild copied ${copied:-no} records of $live"
            [[ ! -e $dir/run/SAMPLE.TMP ]] || die "the rebuild left its TMP file"
            sizes=()
            for f in BLF K1 K2 K3 K4; do
                [[ -f $dir/run/SAMPLE.$f ]] || die "the rebuild made no SAMPLE.$f"
                sizes+=("$(stat -c %s "$dir/run/SAMPLE.$f")")
                if [[ -f $dir/first.$f ]]; then
                    cmp -s "$dir/first.$f" "$dir/run/SAMPLE.$f" ||
                        die "KVTHREADS=$threads wrote another SAMPLE.$f than the first run"
                else
                    cp "$dir/run/SAMPLE.$f" "$dir/first.$f"
                fi
            done
            echo "$size:$threads headless $(field wall_s "$dir/headless.fig") $(field rss_kib "$dir/headless.fig")" \
                "$(field steal_s "$dir/headless.fig") $(field cpu_s "$dir/headless.fig")" >>"$RESULTS"
        done

        # The limit: copy the data file, write files of the new files' sizes.
        rm -f "$dir/limit/"*
        "$MEASURE" -o "$dir/cp.fig" cp "$dir/gen/SAMPLE.BLF" "$dir/limit/COPY.BLF"
        "$MEASURE" -o "$dir/write.fig" "$WRITE" "$dir/limit/NEW.BLF:${sizes[0]}:sync" \
            "$dir/limit/NEW.K1:${sizes[1]}" "$dir/limit/NEW.K2:${sizes[2]}" \
            "$dir/limit/NEW.K3:${sizes[3]}" "$dir/limit/NEW.K4:${sizes[4]}"
        echo "$size cp $(field wall_s "$dir/cp.fig") 0" >>"$RESULTS"
        echo "$size write $(field wall_s "$dir/write.fig") 0" >>"$RESULTS"

        # The real binary in tmux.
        if [[ $HAVE_TMUX = 1 ]]; then
            for threads in $THREADS; do
                rm -rf "$dir/term" "$dir/term.fig" && mkdir "$dir/term" && cp "$dir/gen/SAMPLE.BLF" "$dir/term/"
                seconds=$(terminal_run "$dir/term" "$dir/term.fig" "$threads")
                cmp -s "$dir/term/SAMPLE.BLF" "$dir/run/SAMPLE.BLF" ||
                    die "the rebuild in tmux wrote another data file than the headless one"
                echo "$size:$threads terminal $seconds $(field rss_kib "$dir/term.fig")" >>"$RESULTS"
            done
        fi

        # The peer.
        if [[ $HAVE_SQLITE = 1 ]]; then
            rm -f "$dir/new.db" "$dir/new.db-journal"
            "$MEASURE" -o "$dir/sqlite.fig" sqlite3 "$dir/old.db" ".read $dir/job.sql" ||
                die "the SQLite job failed"
            echo "$size sqlite3 $(field wall_s "$dir/sqlite.fig") $(field rss_kib "$dir/sqlite.fig")" >>"$RESULTS"
        fi
    done
    rm -rf "$dir/run" "$dir/term" "$dir/limit" "$dir"/first.*
done

# 4. The table.
stat_of() { awk -v s="$1" -v k="$2" -v c="$3" '$1 == s && $2 == k { print $c }' "$RESULTS" | median; }
# Formats the value of an awk expression; "-" when a figure is missing.
calc() {
    case $1 in
    *nan*) echo "-" ;;
    *) awk "BEGIN { printf \"$2\", $1 }" 2>/dev/null || echo "-" ;;
    esac
}

echo
echo "kvfix rebuild against the limit and sqlite3 (median of $RUNS runs, seed $SEED, $(nproc) CPUs, $(uname -sr))"
echo
printf '%9s %3s | %9s %11s %8s | %9s %8s | %7s %7s %7s | %9s %8s\n' \
    "" "" "headless" "" "" "terminal" "" "limit" "" "" "sqlite3" ""
printf '%9s %3s | %9s %11s %8s | %9s %8s | %7s %7s %7s | %9s %8s\n' \
    "slots" "thr" "time s" "slots/s" "RSS MiB" "time s" "RSS MiB" "cp s" "write s" "sum s" "time s" "RSS MiB"
for size in $SIZES; do
    for threads in $THREADS; do
        h=$(stat_of "$size:$threads" headless 3); hr=$(stat_of "$size:$threads" headless 4)
        t=$(stat_of "$size:$threads" terminal 3); tr=$(stat_of "$size:$threads" terminal 4)
        c=$(stat_of "$size" cp 3); w=$(stat_of "$size" write 3)
        q=$(stat_of "$size" sqlite3 3); qr=$(stat_of "$size" sqlite3 4)
        printf '%9s %3s | %9s %11s %8s | %9s %8s | %7s %7s %7s | %9s %8s\n' "$size" "$threads" \
            "$(calc "$h" %.3f)" "$(calc "$size / $h" %.0f)" "$(calc "$hr / 1024" %.1f)" \
            "$(calc "$t" %.3f)" "$(calc "$tr / 1024" %.1f)" \
            "$(calc "$c" %.3f)" "$(calc "$w" %.3f)" "$(calc "$c + $w" %.3f)" \
            "$(calc "$q" %.3f)" "$(calc "$qr / 1024" %.1f)"
    done
done
echo
printf '%9s %3s | %14s %16s | %14s %16s | %18s | %13s | %15s\n' "slots" "thr" "headless/limit" \
    "headless/sqlite3" "terminal/limit" "terminal/sqlite3" "terminal/headless" "syscalls/rec" \
    "host steal/cpu"
for size in $SIZES; do
    for threads in $THREADS; do
        h=$(stat_of "$size:$threads" headless 3); t=$(stat_of "$size:$threads" terminal 3)
        c=$(stat_of "$size" cp 3); w=$(stat_of "$size" write 3); q=$(stat_of "$size" sqlite3 3)
        s=$(stat_of "$size:$threads" syscalls 3); l=$(stat_of "$size:$threads" syscalls 4)
        st=$(stat_of "$size:$threads" headless 5); cpu=$(stat_of "$size:$threads" headless 6)
        printf '%9s %3s | %14s %16s | %14s %16s | %18s | %13s | %15s\n' "$size" "$threads" \
            "$(calc "$h / ($c + $w)" %.1f)" "$(calc "$h / $q" %.2f)" "$(calc "$t / ($c + $w)" %.1f)" \
            "$(calc "$t / $q" %.2f)" "$(calc "$t / $h" %.2f)" "$(calc "$s / $l" %.3f)" \
            "$(calc "$st / $cpu" %.2f)"
    done
done

# The check's speed beside the rebuild's (bench/check_bench.sh).
BUILD=$BUILD bash "$ROOT/bench/check_bench.sh"

# 5. The key operations by tree size.
if [[ ${BENCH_INDEX:-1} = 1 && -x $BUILD/bench/index_bench ]]; then
    echo
    echo "Key operations by tree size (Google Benchmark):"
    "$BUILD/bench/index_bench" --benchmark_counters_tabular=true
fi
