// The completion of one data file: the summary line over the progress bar, then the swap.
//
// The swap cannot lose the file:
// 1. The TMP file is committed (its status record and data reach the disk) and closed.
// 2. It is renamed over the data file's name in one atomic step, so at every moment the name
//    holds either the old file or the whole new one.
// 3. When that fails, the old file stays, a box names the TMP file that holds the rebuilt
//    records, and nothing is reported as done.
#include "dialogs/message_box.h"
#include "dialogs/text_helpers.h"
#include "driver/rebuild.h"
#include "platform/dos_files.h"
#include "screen/window_text.h"

namespace {

Text SummaryPart(int message, int32_t count, const char* tail) {
    return RebuildMessages[message] + " " + RemoveSpaces(IntToText(count, 6)) + tail;
}

}  // namespace

bool CompleteDataFile(int16_t n) {
    FileSetEntry& entry = FileSet[n - 1];
    int32_t deleted = SlotTotal - MemoSlotCount - CopiedCount - DuplicateCount;
    SummaryLine = PadText(SummaryPart(17, CopiedCount, ","), 15, 1);
    SummaryLine = SummaryLine + PadText(SummaryPart(18, deleted, ","), 14, 1);
    SummaryLine =
        SummaryLine + PadText(SummaryPart(19, DuplicateCount, " ") + RebuildMessages[20], 26, 1);

    CommitDataFile(TmpFile);
    CloseDataFile(TmpFile);
    int16_t code =
        DosReplace(FileSetPath(TmpName).Str().c_str(), FileSetPath(entry.dataName).Str().c_str());
    if (code != DosOk) {
        Beep(1);
        ShowMessageBox(RebuildMessages[1], RebuildMessages[23] + " " + TmpName, 4.0);
        CloseIndexFiles();
        return false;
    }
    WriteWindowText(SummaryLine, 0, 24, static_cast<uint8_t>(LineCounter), MainWindow);
    return true;
}
