// The driver's program-wide state.
#include "driver/rebuild.h"
#include "platform/byte_order.h"

// Holds the counters, buffers and TMP file that the copy pass, duplicate handling and drop report
// share as globals.
MessageTable RebuildMessages;
MessageTable ManMessages;
Window* MainWindow = nullptr;
int16_t LineCounter = 1;
int16_t CurrentDataFile = 1;
bool HasMemoFields = false;
KeyCode LastKey = 0;
int16_t SavedIdleDelay = 0;

std::vector<uint8_t> RecordBuffer;
int32_t MemoMark = -2;

int32_t SlotTotal = 0;
int32_t CopiedCount = 0;
int32_t DuplicateCount = 0;
int32_t MemoSlotCount = 0;

ShortStr<14> TmpName;
DataFile TmpFile;
int32_t OldRecordNumber = 0;
int32_t LastSlot = 0;
int32_t NewRecordNumber = 0;
bool KeyDropped = false;
Text SummaryLine;

// Reads the first four bytes of whichever record RecordBuffer holds now; a shorter buffer gives 0,
// which CopyPass takes as a live record.
int32_t SlotMark() {
    return RecordBuffer.size() >= 4 ? GetI32(RecordBuffer.data()) : 0;
}
