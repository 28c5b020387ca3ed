// Key insertion on worker threads: the program's thread queues the records in batches, and the
// worker that owns a file builds and inserts that file's keys in the order they were queued.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/index_file.h"
#include "platform/exit_chain.h"

int KeyWorkerThreads = 1;

namespace {

// Records handed over at once, read by every worker: each builds and inserts the keys of its
// own files. A batch goes back to the spares when its last worker is done with it.
struct RecordBatch {
    std::vector<uint8_t> bytes;         // the records, one after the other
    std::vector<RecordNumber> numbers;  // their new record numbers
    std::atomic<int> users = 0;         // workers still to do it
};

constexpr size_t BatchBytes = 256 * 1024;  // records handed over at once, at most 1024
constexpr size_t BatchRecords = 1024;
constexpr size_t QueuedBatches = 4;  // batches a worker may have waiting

struct Worker {
    std::thread thread;
    std::vector<int> slots;  // the slots of the files it owns
    std::mutex lock;
    std::condition_variable changed;
    // Under `lock`:
    std::deque<RecordBatch*> queue;  // batches to do, oldest first
    bool ending = false;             // no more batches come
    bool stopped = false;            // the worker met a fatal failure and takes nothing more
    std::atomic<bool> abandoned = false;
    // Written by the worker before `stopped` is set, read by the program's thread after.
    DeferredFailure failure;
    bool outOfMemory = false;
};

std::vector<std::unique_ptr<Worker>> workers;
std::vector<IndexFile*> slotFiles;  // the file of each slot (null: none)
RecordKeyBuilder buildKey;
size_t recordBytes = 0;
size_t batchRecords = 1;

// Every batch made (freed at the end), the spares among them, and the one being filled (the
// program's thread only).
std::vector<std::unique_ptr<RecordBatch>> batches;
std::mutex spareLock;
std::vector<RecordBatch*> spares;
RecordBatch* filling = nullptr;

RecordBatch* SpareBatch() {
    {
        std::lock_guard<std::mutex> hold(spareLock);
        if (!spares.empty()) {
            RecordBatch* batch = spares.back();
            spares.pop_back();
            return batch;
        }
    }
    batches.push_back(std::make_unique<RecordBatch>());
    RecordBatch* batch = batches.back().get();
    batch->bytes.reserve(batchRecords * recordBytes);
    batch->numbers.reserve(batchRecords);
    return batch;
}

void ReleaseBatch(RecordBatch& batch) {
    if (batch.users.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    batch.bytes.clear();
    batch.numbers.clear();
    std::lock_guard<std::mutex> hold(spareLock);
    spares.push_back(&batch);
}

// Records whose keys go in as a group: their descents are walked ahead together.
constexpr size_t PathsAhead = MaxPathsAhead;

void InsertBatch(Worker& worker, const RecordBatch& batch, bool& failed) {
    // Running out of memory here is the new handler's bad_alloc (OnWorkerThread): the worker
    // stops and the program's thread reports it as its own.
    try {
        const size_t files = worker.slots.size();
        std::vector<IndexKey> keys(files * PathsAhead);  // file f's keys at f * PathsAhead
        std::vector<InsertPaths> paths(files);
        for (size_t from = 0; from < batch.numbers.size(); from += PathsAhead) {
            const size_t count = std::min(PathsAhead, batch.numbers.size() - from);
            const uint8_t* records = batch.bytes.data() + from * recordBytes;
            for (size_t k = 0; k < count; ++k) {
                const uint8_t* record = records + k * recordBytes;
                // The next record was written on the program's thread, so its lines are in
                // another processor's cache: asked for now, they arrive while this one's keys
                // are built.
                if (from + k + 1 < batch.numbers.size())
                    for (size_t at = 0; at < recordBytes; at += 64)
                        __builtin_prefetch(record + recordBytes + at);
                for (size_t f = 0; f < files; ++f) {
                    IndexKey& key = keys[f * PathsAhead + k];
                    key = buildKey(record, worker.slots[f]);
                    CutKey(key, slotFiles[static_cast<size_t>(worker.slots[f])]->KeyLength);
                }
            }
            const RecordNumber* numbers = batch.numbers.data() + from;
            for (size_t f = 0; f < files; ++f)
                WalkInsertPaths(*slotFiles[static_cast<size_t>(worker.slots[f])], paths[f],
                                &keys[f * PathsAhead], numbers, static_cast<int>(count));
            // Each file still takes its keys in the records' order.
            for (size_t k = 0; k < count; ++k) {
                if (worker.abandoned) return;
                for (size_t f = 0; f < files; ++f) {
                    InsertKeyAlong(*slotFiles[static_cast<size_t>(worker.slots[f])], numbers[k],
                                   keys[f * PathsAhead + k], paths[f], static_cast<int>(k));
                    if (EngineErrorLatched) {
                        failed = true;
                        return;
                    }
                }
            }
        }
    } catch (const std::bad_alloc&) {
        worker.outOfMemory = true;
        failed = true;
    }
}

// The worker's files' changed kept pages to their files, once every key is in, and the pages
// freed: these writes and frees then overlap with the other workers' instead of coming one file
// after another on the program's thread at the commit and close.
void FlushFiles(Worker& worker, bool& failed) {
    try {
        for (int slot : worker.slots) {
            // A write that fails is noted (the failure is kept for the program's thread).
            if (FlushAndFreeKept(slotFiles[static_cast<size_t>(slot)]->data.file) != 0 ||
                EngineErrorLatched) {
                failed = true;
                return;
            }
        }
    } catch (const std::bad_alloc&) {
        worker.outOfMemory = true;
        failed = true;
    }
}

void RunWorker(Worker& worker) {
    try {
        StartWorkerEngine(worker.failure);
    } catch (const std::bad_alloc&) {
        {
            std::lock_guard<std::mutex> hold(worker.lock);
            worker.outOfMemory = true;
            worker.stopped = true;
        }
        worker.changed.notify_all();
        return;
    }
    for (;;) {
        RecordBatch* batch = nullptr;
        {
            std::unique_lock<std::mutex> hold(worker.lock);
            worker.changed.wait(
                hold, [&] { return !worker.queue.empty() || worker.ending || worker.abandoned; });
            if (worker.abandoned) return;
            if (!worker.queue.empty()) {
                batch = worker.queue.front();
                worker.queue.pop_front();
            }
        }
        worker.changed.notify_all();
        bool failed = false;
        if (batch != nullptr) {
            InsertBatch(worker, *batch, failed);
            ReleaseBatch(*batch);
        } else {
            FlushFiles(worker, failed);
        }
        if (failed) {
            {
                std::lock_guard<std::mutex> hold(worker.lock);
                worker.stopped = true;
            }
            worker.changed.notify_all();
        }
        if (failed || batch == nullptr) return;
    }
}

void JoinWorkers() {
    for (std::unique_ptr<Worker>& worker : workers)
        if (worker->thread.joinable()) worker->thread.join();
}

void EndWorkers() {
    workers.clear();
    slotFiles.clear();
    buildKey = nullptr;
    filling = nullptr;
    spares.clear();
    batches.clear();
    PoolRecordBudget();
}

// A worker's failure, on the program's thread: every worker stops first, then the program halts
// (or shows that it ran out of memory) as it would have on this thread.
[[noreturn]] void HaltForWorker(Worker& failed) {
    const DeferredFailure failure = failed.failure;
    const bool outOfMemory = failed.outOfMemory;
    AbandonKeyWorkers();
    if (outOfMemory) {
        if (std::new_handler handler = std::get_new_handler()) handler();
        HaltForFailure(DeferredFailure{203, {}, 0, false});
    }
    HaltForFailure(failure);
}

// The filled batch to every worker, each waiting while it has QueuedBatches to do.
void HandOver() {
    for (std::unique_ptr<Worker>& worker : workers) {
        bool stopped = false;
        {
            std::unique_lock<std::mutex> hold(worker->lock);
            worker->changed.wait(
                hold, [&] { return worker->queue.size() < QueuedBatches || worker->stopped; });
            stopped = worker->stopped;
        }
        if (stopped) HaltForWorker(*worker);
    }
    RecordBatch* batch = filling;
    batch->users.store(static_cast<int>(workers.size()), std::memory_order_relaxed);
    for (std::unique_ptr<Worker>& worker : workers) {
        {
            std::lock_guard<std::mutex> hold(worker->lock);
            worker->queue.push_back(batch);
        }
        worker->changed.notify_all();
    }
    filling = SpareBatch();
}

}  // namespace

void UseKeyWorkers(const ShortStr<255>& setting) {
    const std::string text = setting.Str();
    int value = 0;
    size_t at = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && value < 1000)
        value = value * 10 + (text[at++] - '0');
    if (at == 0 || at != text.size() || value < 1) {
        const unsigned processors = std::thread::hardware_concurrency();
        value = processors == 0 ? 1 : static_cast<int>(processors < 4 ? processors : 4);
    }
    KeyWorkerThreads = value;
}

bool StartKeyWorkers(IndexFile* const files[], int count, size_t recordLength,
                     RecordKeyBuilder build) {
    if (!workers.empty() || KeyWorkerThreads < 2 || SharedAccess || CommitIndexAfterUpdate ||
        EngineErrorLatched || recordLength == 0 || !build)
        return false;
    std::vector<RecordFile*> recordFiles;
    for (int i = 0; i < count; ++i) {
        IndexFile* file = files[i];
        if (file == nullptr) continue;
        if (!file->AllowDuplicates || !InsertsInPlace(*file)) return false;
        recordFiles.push_back(&file->data.file);
    }
    if (recordFiles.size() < 2) return false;
    if (!ShareRecordBudget(recordFiles.data(), static_cast<int>(recordFiles.size()))) return false;

    const size_t threads = std::min(recordFiles.size(), static_cast<size_t>(KeyWorkerThreads));
    for (size_t t = 0; t < threads; ++t) workers.push_back(std::make_unique<Worker>());
    size_t next = 0;
    for (int i = 0; i < count; ++i) {
        slotFiles.push_back(files[i]);
        if (files[i] != nullptr) workers[next++ % threads]->slots.push_back(i);
    }
    buildKey = std::move(build);
    recordBytes = recordLength;
    batchRecords = std::clamp<size_t>(BatchBytes / recordLength, 1, BatchRecords);
    filling = SpareBatch();
    // Whatever ends the program from now on stops the workers before the files go.
    RegisterExitStep(AbandonKeyWorkers);
    for (std::unique_ptr<Worker>& worker : workers) {
        Worker* w = worker.get();
        // A thread the host refuses (std::system_error) leaves the build on this thread.
        try {
            worker->thread = StartWorkerThread([w] { RunWorker(*w); });
        } catch (const std::system_error&) {
            AbandonKeyWorkers();
            return false;
        }
    }
    return true;
}

bool KeyWorkersRunning() {
    return !workers.empty();
}

void QueueRecord(RecordNumber n, const uint8_t* record) {
    filling->bytes.insert(filling->bytes.end(), record, record + recordBytes);
    filling->numbers.push_back(n);
    if (filling->numbers.size() >= batchRecords) HandOver();
}

void FinishKeyWorkers() {
    if (workers.empty()) return;
    if (!filling->numbers.empty()) HandOver();
    for (std::unique_ptr<Worker>& worker : workers) {
        {
            std::lock_guard<std::mutex> hold(worker->lock);
            worker->ending = true;
        }
        worker->changed.notify_all();
    }
    JoinWorkers();
    for (std::unique_ptr<Worker>& worker : workers)
        if (worker->stopped) HaltForWorker(*worker);
    EndWorkers();
}

void AbandonKeyWorkers() {
    if (workers.empty()) return;
    for (std::unique_ptr<Worker>& worker : workers) {
        {
            std::lock_guard<std::mutex> hold(worker->lock);
            worker->abandoned = true;
        }
        worker->changed.notify_all();
    }
    JoinWorkers();
    EndWorkers();
}
