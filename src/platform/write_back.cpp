// Writing to disk started early (DosStartWriteBack): the hints go to one thread of their own,
// which asks the host to start writing each range, so that the caller never waits while the
// host allocates and queues the pages. A handle is committed or closed only once no hint for it
// waits or runs (SettleWriteBack), so a hint never reaches a file that reuses the descriptor.
#include <fcntl.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/dos_files.h"
#include "platform/exit_chain.h"
#include "platform/platform_state.h"

namespace {

struct Hint {
    DosHandle handle = NoHandle;
    int64_t offset = 0, count = 0;
};

struct WriteBackQueue {
    std::mutex lock;
    std::condition_variable wake, settled;
    std::deque<Hint> hints;
    DosHandle running = NoHandle;  // the handle of the hint the thread is giving the host
    bool threadFailed = false;     // no thread could be started: hints are dropped
};

// Never destroyed: the thread may still wait on it while the program exits.
WriteBackQueue& Queue() {
    static WriteBackQueue* queue = new WriteBackQueue;
    return *queue;
}
std::atomic<bool> started{false};

void StartHostWriteBack(const Hint& hint) {
#ifdef __linux__
    sync_file_range(hint.handle, static_cast<off_t>(hint.offset), static_cast<off_t>(hint.count),
                    SYNC_FILE_RANGE_WRITE);
#else
    (void)hint;
#endif
}

void RunWriteBack() {
    WriteBackQueue& q = Queue();
    std::unique_lock hold(q.lock);
    for (;;) {
        q.wake.wait(hold, [&] { return !q.hints.empty(); });
        const Hint hint = q.hints.front();
        q.hints.pop_front();
        q.running = hint.handle;
        hold.unlock();
        StartHostWriteBack(hint);
        hold.lock();
        q.running = NoHandle;
        q.settled.notify_all();
    }
}

}  // namespace

void DosStartWriteBack(DosHandle handle, int64_t offset, int64_t count) {
    if (handle < 0 || offset < 0 || count < 0) return;
    WriteBackQueue& q = Queue();
    std::lock_guard hold(q.lock);
    if (q.threadFailed) return;
    if (!started.load(std::memory_order_relaxed)) {
        try {
            StartWorkerThread(RunWriteBack).detach();
        } catch (...) {
            q.threadFailed = true;  // a hint only: the commit writes what it would have started
            return;
        }
        started.store(true, std::memory_order_release);
    }
    q.hints.push_back({handle, offset, count});
    q.wake.notify_one();
}

void SettleWriteBack(DosHandle handle) {
    if (!started.load(std::memory_order_acquire)) return;
    WriteBackQueue& q = Queue();
    std::unique_lock hold(q.lock);
    std::erase_if(q.hints, [handle](const Hint& hint) { return hint.handle == handle; });
    q.settled.wait(hold, [&] { return q.running != handle; });
}
