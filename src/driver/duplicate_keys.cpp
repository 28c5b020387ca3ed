// Duplicate keys: when an index that refuses equal keys rejects the key of the record just
// copied, both records are shown side by side and the operator keeps the new one (Enter on
// row 2), keeps the existing one (Enter on row 3), removes both (Esc) or leaves both (F10).
#include "dialogs/message_box.h"
#include "dialogs/text_helpers.h"
#include "driver/rebuild.h"
#include "driver/run_report.h"
#include "platform/console.h"
#include "screen/window_text.h"

namespace {

enum Choice : int16_t { RemoveBoth = 0, KeepNew = 1, KeepExisting = 2, LeaveBoth = 3 };

constexpr int RowWidth = 75;  // record text in columns 4 to 78

Text KeyLine(int16_t k, const KeyText& key, bool indexRow) {
    return indexRow ? RebuildMessages[6] + " " + IntToText(k, 2)
                    : RebuildMessages[7] + " " + key.Copy(1, 35);
}

uint8_t NoticeWidth() {
    return MaxByte(static_cast<uint8_t>(RebuildMessages[6].Length() + 3),
                   static_cast<uint8_t>(RebuildMessages[7].Length() + 36));
}

// The fields of the record in RecordBuffer from `firstField` on, memo fields left out.
Text RecordRowText(const FieldTable& table, int16_t firstField) {
    Text row;
    for (int16_t i = firstField; i <= table.FieldCount() && row.Length() < RowWidth; ++i) {
        const FieldDescriptor& field = table.fields[i - 1];
        if (field.type == 'M') continue;
        row.Append(" \xB3 ");
        row.Append(FieldText(RecordBuffer, field));
        row.Truncate(RowWidth);
    }
    return row;
}

void ShowPair(int16_t n, const KeyText& key, RecordNumber existing, int16_t firstField,
              Window* win) {
    const FieldTable& table = FileSet[n - 1].fieldTable;
    Text header = RebuildMessages[7] + " \"" + key + "\"";
    header.Truncate(RowWidth);
    WriteWindowText(header, 0, 1, 1, win);
    ReadRecord(TmpFile, NewRecordNumber, RecordBuffer.data());
    Text newRow = PadText(RecordRowText(table, firstField), RowWidth, 1);
    ReadRecord(TmpFile, existing, RecordBuffer.data());
    Text existingRow = PadText(RecordRowText(table, firstField), RowWidth, 1);
    WriteWindowText(newRow, 0x4E, 4, 2, win);
    WriteWindowText(existingRow, 0x4E, 4, 3, win);
}

// Takes record r out of the TMP file with its memo chains and its entries in indexes 1 to m.
void RemoveRecord(int16_t n, RecordNumber r, int16_t m) {
    FileSetEntry& entry = FileSet[n - 1];
    KeepRemovedRecord(n, r);
    --CopiedCount;
    ++DuplicateCount;
    ReadRecord(TmpFile, r, RecordBuffer.data());
    if (HasMemoFields) DeleteMemoChain(n, r);
    DeleteRecord(TmpFile, r);
    for (int16_t i = 1; i <= m && i <= IndexSlots; ++i) {
        if (entry.KeyLength[i - 1] == 0) continue;
        IndexFile& index = *entry.index[i - 1];
        KeyText key = BuildKey(n, i);
        // An index that refuses equal keys removes the entry of the key whatever its record;
        // when r was left without one (F10), that entry is another record's and stays.
        if (!index.AllowDuplicates) {
            RecordNumber holder = 0;
            KeyText probe = key;
            LookupKey(index, holder, probe);
            if (!EngineOk || holder != r) continue;
        }
        RecordNumber number = r;
        RemoveKey(index, number, key);  // a failure here is of no consequence
    }
}

void ReinsertFailed(int16_t k, const KeyText& key) {
    Beep(1);
    uint8_t w = MaxByte(NoticeWidth(), static_cast<uint8_t>(RebuildMessages[8].Length()));
    if (Window* popup = OpenShownPopup(static_cast<int16_t>((80 - w) / 2), 12, w, 3, 0x4E, 0x4E)) {
        WriteWindowText(KeyLine(k, key, true), 0x4E, 1, 1, popup);
        WriteWindowText(KeyLine(k, key, false), 0x4E, 1, 2, popup);
        WriteWindowText(RebuildMessages[8], 0x4E, 1, 3, popup);
        if (!Unattended) ReadKeyCode();
        CloseWindow(popup);
    }
}

// The outcome of a choice (the window's or batch mode's rule), noted for the report first.
void CarryOutChoice(int16_t n, int16_t k, const KeyText& key, RecordNumber existing,
                    int16_t choice) {
    FileSetEntry& entry = FileSet[n - 1];
    NoteDuplicateChoice(k, key, choice, existing);
    switch (choice) {
        case KeepNew: {
            RemoveRecord(n, existing, IndexSlots);
            KeyText again = BuildKey(n, k);  // from the existing record: the refused key
            InsertKey(*entry.index[k - 1], NewRecordNumber, again);
            if (!EngineOk) ReinsertFailed(k, key);
            break;
        }
        case KeepExisting:
            RemoveRecord(n, NewRecordNumber, static_cast<int16_t>(k - 1));
            KeyDropped = true;
            break;
        case RemoveBoth:
            RemoveRecord(n, existing, IndexSlots);
            RemoveRecord(n, NewRecordNumber, static_cast<int16_t>(k - 1));
            KeyDropped = true;
            break;
        case LeaveBoth:
            break;
    }
}

// Batch mode: the rule makes the choice the window would have asked for, and the stop rule
// ends the pass with nothing changed, naming the first duplicate.
void SettleDuplicateByRule(int16_t n, int16_t k, KeyText& key) {
    FileSetEntry& entry = FileSet[n - 1];
    RecordNumber existing = 0;
    LookupKey(*entry.index[k - 1], existing, key);
    if (!EngineOk) return;
    switch (DuplicateRule) {
        case DuplicatePolicy::KeepNew:
            CarryOutChoice(n, k, key, existing, KeepNew);
            break;
        case DuplicatePolicy::KeepExisting:
            CarryOutChoice(n, k, key, existing, KeepExisting);
            break;
        case DuplicatePolicy::KeepBoth:
            CarryOutChoice(n, k, key, existing, LeaveBoth);
            break;
        case DuplicatePolicy::Stop:
            StopForDuplicate = true;
            DuplicateStopReason = "duplicate key \"" + Utf8Text(key.data, key.len) +
                                  "\" in index " + std::to_string(k) + " (slots " +
                                  std::to_string(OldSlotOf(existing)) + " and " +
                                  std::to_string(OldRecordNumber) +
                                  "); choose --duplicates=keep-existing, keep-new or keep-both";
            KeyDropped = true;
            return;
    }
    if (!KeyDropped) ReadRecord(TmpFile, NewRecordNumber, RecordBuffer.data());
}

}  // namespace

void ResolveDuplicate(int16_t n, int16_t k, KeyText& key) {
    FileSetEntry& entry = FileSet[n - 1];
    // 1.
    RecordNumber existing = 0;
    LookupKey(*entry.index[k - 1], existing, key);
    if (!EngineOk) return;
    // 2-4.
    Window* win = OpenShownPopup(2, 20, 78, 4, 0x1F, 0x1F);
    if (!win) return;
    int16_t choice = KeepNew, firstField = 1;
    const int16_t fieldCount = static_cast<int16_t>(entry.fieldTable.FieldCount());
    WriteWindowText(PadText(RebuildMessages[13], 78, 1), 0, 1, 4, win);
    // 5.
    KeyCode pressed = 0;
    do {
        ShowPair(n, key, existing, firstField, win);
        WriteWindowText(choice == KeepNew ? "-->" : "   ", 0, 1, 2, win);
        WriteWindowText(choice == KeepNew ? "   " : "-->", 0, 1, 3, win);
        for (;;) {
            pressed = ReadKeyCode();
            if (pressed == KeyEnter || pressed == KeyEsc || pressed == KeyF10 || pressed == KeyUp ||
                pressed == KeyDown)
                break;
            if (pressed == KeyLeft && firstField > 1) break;
            if (pressed == KeyRight && firstField < fieldCount) break;
        }
        if (pressed == KeyUp || pressed == KeyDown) choice = static_cast<int16_t>(choice % 2 + 1);
        if (pressed == KeyRight) ++firstField;
        if (pressed == KeyLeft) --firstField;
        if (pressed == KeyEsc) choice = RemoveBoth;
        if (pressed == KeyF10) choice = LeaveBoth;
    } while (pressed != KeyEnter && pressed != KeyEsc && pressed != KeyF10);

    // 6.
    CarryOutChoice(n, k, key, existing, choice);
    CloseWindow(win);
}

void HandleDuplicate(int16_t n, int16_t k, KeyText& key) {
    if (SettleDuplicatesByRule) {
        SettleDuplicateByRule(n, k, key);
        return;
    }
    // 1-3. The notice naming the index and the key.
    Beep(1);
    uint8_t w = NoticeWidth();
    Window* notice = OpenShownPopup(static_cast<int16_t>((80 - w) / 2), 8, w, 3, 0x4E, 0x4E);
    if (!notice) return;
    WriteWindowText(KeyLine(k, key, true), 0x4E, 1, 1, notice);
    WriteWindowText(KeyLine(k, key, false), 0x4E, 1, 3, notice);
    // 4-5.
    ResolveDuplicate(n, k, key);
    CloseWindow(notice);
    // The window left another record in RecordBuffer; the new record's remaining keys must be
    // built from its own fields.
    if (!KeyDropped) ReadRecord(TmpFile, NewRecordNumber, RecordBuffer.data());
}
