// The engine's globals, its settings and its start-up.
#include <cstring>
#include <memory>

#include "engine/index_file.h"
#include "engine/record_file.h"

thread_local int16_t EngineStatus = 0;
thread_local bool EngineErrorLatched = false;
thread_local bool EngineOk = true;
thread_local bool RecordWasLocked = false;
thread_local uint8_t* EngineWorkBuffer = nullptr;
int16_t DataRetryCount = 0;
int16_t IndexRetryCount = 1000;
void (*HaltHook)() = nullptr;

bool AdoptRecordLength = false;
bool SharedAccess = false;
bool CommitDataAfterUpdate = false;
bool CommitIndexAfterUpdate = false;
bool KeysZeroTerminated = false;

namespace {
// Owned for the whole run; allocated by the first EngineStart through operator new, so running
// out of memory here is the program's general out-of-memory failure.
std::unique_ptr<uint8_t[]> workBuffer;
// A worker thread's own, for as long as the thread runs.
thread_local std::unique_ptr<uint8_t[]> workerBuffer;
}  // namespace

void StartWorkerEngine(DeferredFailure& failure) {
    EngineOk = true;
    EngineStatus = 0;
    EngineErrorLatched = false;
    RecordWasLocked = false;
    if (!workerBuffer) workerBuffer = std::make_unique<uint8_t[]>(WorkBufferSize);
    EngineWorkBuffer = workerBuffer.get();
    DeferFailures(failure);
}

void EngineStart() {
    EngineOk = true;
    EngineStatus = 0;
    EngineErrorLatched = false;
    RecordWasLocked = false;
    HaltHook = nullptr;
    DataRetryCount = 0;
    IndexRetryCount = 1000;
    if (!workBuffer) workBuffer = std::make_unique<uint8_t[]>(WorkBufferSize);
    std::memset(workBuffer.get(), 0, WorkBufferSize);
    EngineWorkBuffer = workBuffer.get();
    DropAllBuffers();
    StartPageCache();
}
