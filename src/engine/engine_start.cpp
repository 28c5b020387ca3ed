// The engine's globals, its settings and its start-up.
#include <cstring>
#include <memory>

#include "engine/index_file.h"
#include "engine/record_file.h"

int16_t EngineStatus = 0;
bool EngineErrorLatched = false;
bool EngineOk = true;
bool RecordWasLocked = false;
int16_t DataRetryCount = 0;
int16_t IndexRetryCount = 1000;
uint8_t* EngineWorkBuffer = nullptr;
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
}  // namespace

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
