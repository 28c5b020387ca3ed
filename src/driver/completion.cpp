// The completion of one data file: the summary line, then the swap of the new data file and
// index files into the old ones' places (safe_repair.cpp), which ends the run itself when it
// cannot be made.
#include "dialogs/message_box.h"
#include "dialogs/text_helpers.h"
#include "driver/rebuild.h"
#include "screen/window_text.h"

namespace {

Text SummaryPart(int message, int32_t count, const char* tail) {
    return RebuildMessages[message] + " " + RemoveSpaces(IntToText(count, 6)) + tail;
}

}  // namespace

void CompleteDataFile(int16_t n) {
    int32_t deleted = SlotTotal - MemoSlotCount - CopiedCount - DuplicateCount;
    SummaryLine = PadText(SummaryPart(17, CopiedCount, ","), 15, 1);
    SummaryLine = SummaryLine + PadText(SummaryPart(18, deleted, ","), 14, 1);
    SummaryLine =
        SummaryLine + PadText(SummaryPart(19, DuplicateCount, " ") + RebuildMessages[20], 26, 1);

    SwapFileSet(n);
    if (!BackupPath.empty()) {
        // The folder is in the data directory: its name says where.
        Text folder = BackupPath.substr(BackupPath.find_last_of('/') + 1);
        WriteWindowText((RebuildMessages[39] + " " + folder).Copy(1, 55), 0, 24,
                        static_cast<uint8_t>(LineCounter + 1), MainWindow);
    }
    WriteWindowText(SummaryLine, 0, 24, static_cast<uint8_t>(LineCounter), MainWindow);
}
