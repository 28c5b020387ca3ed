// Key insertion on worker threads: the program's thread queues each file's keys in batches, and
// the worker that owns the file inserts them in the order they were queued.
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

struct QueuedKey {
    int32_t slot = 0;
    RecordNumber n = 0;
    IndexKey key;
};
using Batch = std::vector<QueuedKey>;

constexpr size_t BatchKeys = 1024;   // keys handed over at once
constexpr size_t QueuedBatches = 4;  // batches a worker may have waiting

struct Worker {
    std::thread thread;
    std::mutex lock;
    std::condition_variable changed;
    // Under `lock`:
    std::deque<Batch> queue;   // batches to insert, oldest first
    std::vector<Batch> spare;  // emptied batches, for reuse
    bool ending = false;       // no more batches come
    bool stopped = false;      // the worker met a fatal failure and takes nothing more
    std::atomic<bool> abandoned = false;
    // Written by the worker before `stopped` is set, read by the program's thread after.
    DeferredFailure failure;
    bool outOfMemory = false;
    // The program's thread only.
    Batch filling;
};

std::vector<std::unique_ptr<Worker>> workers;
std::vector<IndexFile*> slotFiles;  // the file of each slot (null: none)
std::vector<Worker*> slotWorkers;   // its worker

void InsertBatch(Worker& worker, Batch& batch, bool& failed) {
    // Running out of memory here is the new handler's bad_alloc (OnWorkerThread): the worker
    // stops and the program's thread reports it as its own.
    try {
        for (QueuedKey& queued : batch) {
            if (worker.abandoned) return;
            InsertKey(*slotFiles[static_cast<size_t>(queued.slot)], queued.n, queued.key);
            if (EngineErrorLatched) {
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
        Batch batch;
        {
            std::unique_lock<std::mutex> hold(worker.lock);
            worker.changed.wait(
                hold, [&] { return !worker.queue.empty() || worker.ending || worker.abandoned; });
            if (worker.abandoned || worker.queue.empty()) return;
            batch = std::move(worker.queue.front());
            worker.queue.pop_front();
        }
        worker.changed.notify_all();
        bool failed = false;
        InsertBatch(worker, batch, failed);
        batch.clear();
        {
            std::lock_guard<std::mutex> hold(worker.lock);
            worker.spare.push_back(std::move(batch));
            worker.stopped = failed;
        }
        worker.changed.notify_all();
        if (failed) return;
    }
}

void JoinWorkers() {
    for (std::unique_ptr<Worker>& worker : workers)
        if (worker->thread.joinable()) worker->thread.join();
}

void EndWorkers() {
    workers.clear();
    slotFiles.clear();
    slotWorkers.clear();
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

void HandOver(Worker& worker) {
    bool stopped = false;
    {
        std::unique_lock<std::mutex> hold(worker.lock);
        worker.changed.wait(hold,
                            [&] { return worker.queue.size() < QueuedBatches || worker.stopped; });
        stopped = worker.stopped;
        if (!stopped) {
            worker.queue.push_back(std::move(worker.filling));
            worker.filling.clear();
            if (!worker.spare.empty()) {
                worker.filling = std::move(worker.spare.back());
                worker.spare.pop_back();
            }
        }
    }
    if (stopped) HaltForWorker(worker);
    worker.changed.notify_all();
    worker.filling.reserve(BatchKeys);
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

bool StartKeyWorkers(IndexFile* const files[], int count) {
    if (!workers.empty() || KeyWorkerThreads < 2 || SharedAccess || CommitIndexAfterUpdate ||
        EngineErrorLatched)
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
        slotWorkers.push_back(files[i] == nullptr ? nullptr : workers[next++ % threads].get());
    }
    // Whatever ends the program from now on stops the workers before the files go.
    RegisterExitStep(AbandonKeyWorkers);
    for (std::unique_ptr<Worker>& worker : workers) {
        worker->filling.reserve(BatchKeys);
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

void QueueKey(int slot, RecordNumber n, const IndexKey& key) {
    Worker& worker = *slotWorkers[static_cast<size_t>(slot)];
    worker.filling.push_back(QueuedKey{slot, n, key});
    if (worker.filling.size() >= BatchKeys) HandOver(worker);
}

void FinishKeyWorkers() {
    if (workers.empty()) return;
    for (std::unique_ptr<Worker>& worker : workers) {
        if (!worker->filling.empty()) HandOver(*worker);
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
