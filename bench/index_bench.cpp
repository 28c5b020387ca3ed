// Google Benchmark of the key operations on trees of 10^3 to 10^6 entries: how the cost of
// InsertKey, LookupKey and RemoveKey grows with the tree. Each operation descends one page per
// level; the 32-entry page cache holds the top of the tree, so the deeper levels of a large
// tree are read from the file on most operations.
//
// Counters: depth (levels of the tree), reads/op and writes/op (read and write system calls of
// the process per operation while the timing runs, from /proc/self/io), and the entries.
//
// The tree is an index of this build's first kind (key length 20, duplicates allowed) in a
// temporary directory that is drive C:, on the memory device. Random keys of 12 to 20 capital
// letters come from a fixed seed, so every run builds the same tree.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/index_file.h"
#include "engine/record_file.h"
#include "platform/memory_device.h"
#include "platform/platform_start.h"
#include "seeded_random.h"

namespace {

constexpr uint8_t KeyLength = 20;

// Random keys from kvgen's generator, the same on every run.
struct Random : SeededRandom {
    size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
};

IndexKey RandomKey(Random& random) {
    char text[KeyLength + 1];
    size_t length = 12 + random.Below(KeyLength - 12 + 1);
    for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('A' + random.Below(26));
    return IndexKey(std::string_view(text, length));
}

// Read and write system calls of this process while the timing runs: the work done with the
// timing paused (restoring the tree between rounds) is left out.
class SystemCalls {
  public:
    SystemCalls() { Now(reads_, writes_); }
    void Pause() { Now(pausedReads_, pausedWrites_); }
    void Resume() {
        int64_t reads, writes;
        Now(reads, writes);
        reads_ += reads - pausedReads_;
        writes_ += writes - pausedWrites_;
    }
    void Report(benchmark::State& state) const {
        int64_t reads, writes;
        Now(reads, writes);
        state.counters["reads/op"] = benchmark::Counter(static_cast<double>(reads - reads_),
                                                        benchmark::Counter::kAvgIterations);
        state.counters["writes/op"] = benchmark::Counter(static_cast<double>(writes - writes_),
                                                         benchmark::Counter::kAvgIterations);
    }

  private:
    static void Now(int64_t& reads, int64_t& writes) {
        reads = writes = 0;
        if (FILE* io = std::fopen("/proc/self/io", "r")) {
            char name[32];
            long long value = 0;
            while (std::fscanf(io, "%31s %lld", name, &value) == 2) {
                if (std::string(name) == "syscr:") reads = value;
                if (std::string(name) == "syscw:") writes = value;
            }
            std::fclose(io);
        }
    }
    int64_t reads_ = 0, writes_ = 0, pausedReads_ = 0, pausedWrites_ = 0;
};

// The one open tree, rebuilt when a benchmark asks for another size.
struct Tree {
    std::filesystem::path dir;
    IndexFile file;
    bool open = false;
    int64_t size = -1;
    std::vector<IndexKey> keys;  // keys[i] is stored with record number i + 1
};

Tree tree;

bool Insert(IndexKey key, RecordNumber n) {
    InsertKey(tree.file, n, key);
    return EngineOk;
}

bool Remove(IndexKey key, RecordNumber n) {
    RemoveKey(tree.file, n, key);
    return EngineOk;
}

void BuildTree(int64_t size) {
    if (tree.size == size) return;
    if (tree.open) CloseIndexFile(tree.file);
    CreateIndexFile(tree.file, "C:\\BENCH.K1", KeyLength, true);
    tree.open = true;
    Random random{20261220};
    tree.keys.clear();
    for (int64_t i = 0; i < size; ++i) {
        tree.keys.push_back(RandomKey(random));
        Insert(tree.keys.back(), static_cast<RecordNumber>(i + 1));
    }
    tree.size = size;
}

// Entries moved in and out per round of the insert and remove benchmarks: the tree stays
// within a tenth of its size while the timing pauses only once a round.
size_t RoundSize(int64_t size) {
    return static_cast<size_t>(std::clamp<int64_t>(size / 10, 1, 10000));
}

// Levels of the tree: the pages on the way down its left edge.
int TreeDepth() {
    int depth = 0;
    for (int32_t p = tree.file.Root; p != 0; p = GetPage(tree.file, p).Page.LeftChild) ++depth;
    return depth;
}

void Report(benchmark::State& state, const SystemCalls& calls) {
    // The figures of the loop first: the walk down the tree reads pages too.
    calls.Report(state);
    state.counters["depth"] = TreeDepth();
    state.counters["entries"] = static_cast<double>(tree.size);
    state.SetItemsProcessed(state.iterations());
}

void BM_LookupKey(benchmark::State& state) {
    BuildTree(state.range(0));
    Random random{7};
    SystemCalls calls;
    for (auto _ : state) {
        size_t i = random.Below(tree.keys.size());
        IndexKey key = tree.keys[i];
        RecordNumber n = 0;
        LookupKey(tree.file, n, key);
        if (!EngineOk) state.SkipWithError("a stored key was not found");
        benchmark::DoNotOptimize(n);
    }
    Report(state, calls);
}

void BM_InsertKey(benchmark::State& state) {
    BuildTree(state.range(0));
    const size_t round = RoundSize(tree.size);
    Random random{11};
    std::vector<IndexKey> fresh;
    for (size_t i = 0; i < round; ++i) fresh.push_back(RandomKey(random));
    const RecordNumber firstNew = static_cast<RecordNumber>(tree.size + 1);
    size_t next = 0;
    SystemCalls calls;
    for (auto _ : state) {
        if (next == round) {
            state.PauseTiming();
            calls.Pause();
            for (size_t i = 0; i < round; ++i)
                Remove(fresh[i], firstNew + static_cast<RecordNumber>(i));
            next = 0;
            calls.Resume();
            state.ResumeTiming();
        }
        if (!Insert(fresh[next], firstNew + static_cast<RecordNumber>(next)))
            state.SkipWithError("an insertion was refused");
        ++next;
    }
    Report(state, calls);
    for (size_t i = 0; i < next; ++i) Remove(fresh[i], firstNew + static_cast<RecordNumber>(i));
}

void BM_RemoveKey(benchmark::State& state) {
    BuildTree(state.range(0));
    const size_t round = RoundSize(tree.size);
    Random random{13};
    // A random order of the stored entries; each round removes the next `round` of them.
    std::vector<size_t> order(tree.keys.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    for (size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[random.Below(i)]);
    size_t start = 0, next = 0;
    auto restore = [&] {
        for (size_t k = start; k < start + next; ++k) {
            size_t i = order[k % order.size()];
            Insert(tree.keys[i], static_cast<RecordNumber>(i + 1));
        }
        start = (start + next) % order.size();
        next = 0;
    };
    SystemCalls calls;
    for (auto _ : state) {
        if (next == round) {
            state.PauseTiming();
            calls.Pause();
            restore();
            calls.Resume();
            state.ResumeTiming();
        }
        size_t i = order[(start + next) % order.size()];
        if (!Remove(tree.keys[i], static_cast<RecordNumber>(i + 1)))
            state.SkipWithError("a stored entry was not found");
        ++next;
    }
    Report(state, calls);
    restore();
}

BENCHMARK(BM_InsertKey)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_LookupKey)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_RemoveKey)->RangeMultiplier(10)->Range(1000, 1000000);

}  // namespace

int main(int argc, char** argv) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvbench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("index_bench: temporary directory");
        return 1;
    }
    tree.dir = pattern;
    static MemoryDevice device;
    std::string drives = "C=" + tree.dir.string();
    const char* args[] = {"index_bench"};
    StartPlatformForTests(1, args, drives.c_str(), device);
    EngineStart();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (tree.open) CloseIndexFile(tree.file);
    std::error_code ignored;
    std::filesystem::remove_all(tree.dir, ignored);
    return 0;
}
