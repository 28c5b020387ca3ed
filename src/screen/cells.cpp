// The cell primitives. They write straight into the cell areas, one cell at a time, with no
// buffer and no allocation; stores into colour video memory wait for the retrace when
// SnowCheck is set.
#include "screen/cells.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "platform/pc_video.h"
#include "screen/video.h"

namespace {
// Bit 0 of the CGA status port is set during a horizontal retrace: let a running one end, then
// wait for the start of the next, so that the store falls inside it.
void WaitForRetrace() {
    while (ReadVideoStatusPort() & 1) {
    }
    while (!(ReadVideoStatusPort() & 1)) {
    }
}

inline void StoreTransparent(uint8_t ch, uint8_t attr, uint8_t* cell) {
    if (attr == 0) {
        cell[0] = ch;
    } else if (ch == 0) {
        cell[1] = attr;
    } else {
        cell[0] = ch;
        cell[1] = attr;
    }
}

inline void StoreWholeSynchronised(uint8_t ch, uint8_t attr, uint8_t* cell) {
    WaitForRetrace();
    cell[0] = ch;
    cell[1] = attr;
}

// Stores `count` whole cells along a row from `cell` on, their characters from `chars` on
// (`stride` 1) or all `*chars` (stride 0): four cells in one store of eight bytes where they
// can, so that a row costs a quarter of the stores (and of their memory checks).
void StoreWholeCellsAlongRow(const uint8_t* chars, int stride, int count, uint8_t attr,
                             uint8_t* cell) {
    uint8_t four[8] = {*chars, attr, *chars, attr, *chars, attr, *chars, attr};
    for (; count >= 4; count -= 4, chars += 4 * stride, cell += 8) {
        if (stride != 0) {
            uint8_t next[4];
            std::memcpy(next, chars, sizeof next);
            four[0] = next[0];
            four[2] = next[1];
            four[4] = next[2];
            four[6] = next[3];
        }
        std::memcpy(cell, four, sizeof four);
    }
    for (; count > 0; --count, chars += stride, cell += 2) {
        cell[0] = *chars;
        cell[1] = attr;
    }
}

// Stores `count` cells from `cell` on, `step` bytes apart, by the transparent rules: their
// characters from `chars` on (`stride` 1) or all `*chars` (stride 0). The rules are settled once
// for the run where they can be: attribute 0 stores the characters only, and a run without a
// character 0 stores whole cells.
void StoreRun(const uint8_t* chars, int stride, int count, uint8_t attr, bool synchronised,
              uint8_t* cell, int step) {
    if (synchronised) {
        for (int k = 0; k < count; ++k, chars += stride, cell += step)
            StoreCellSynchronised(*chars, attr, cell);
    } else if (attr == 0) {
        for (int k = 0; k < count; ++k, chars += stride, cell += step) cell[0] = *chars;
    } else if (stride == 0 ? *chars == 0
                           : std::memchr(chars, 0, static_cast<size_t>(count)) != nullptr) {
        for (int k = 0; k < count; ++k, chars += stride, cell += step)
            StoreTransparent(*chars, attr, cell);
    } else if (step == 2) {
        StoreWholeCellsAlongRow(chars, stride, count, attr, cell);
    } else {
        for (int k = 0; k < count; ++k, chars += stride, cell += step) {
            cell[0] = *chars;
            cell[1] = attr;
        }
    }
}

// Copies one cell into a screen-shaped area: mapped when it goes to video memory, and waiting
// for the retrace when that is asked for.
inline void CopyCell(const uint8_t* from, uint8_t* to, bool mapped, bool synchronised) {
    uint8_t attr = mapped ? MapAttribute(from[1]) : from[1];
    if (synchronised) {
        StoreWholeSynchronised(from[0], attr, to);
    } else {
        to[0] = from[0];
        to[1] = attr;
    }
}

// Copies `count` cells that follow one another: as they are, mapped into video memory, or one
// by one waiting for the retrace. The areas may be the same.
void CopyCellRow(const uint8_t* from, uint8_t* to, int count, bool mapped, bool synchronised) {
    if (count <= 0) return;
    if (synchronised) {
        for (int k = 0; k < count; ++k, from += 2, to += 2) CopyCell(from, to, mapped, true);
    } else if (!mapped || AttributeMap == IdentityAttributes) {
        std::memmove(to, from, static_cast<size_t>(count) * 2);
    } else {
        for (int k = 0; k < count; ++k, from += 2, to += 2) {
            to[0] = from[0];
            to[1] = MapAttribute(from[1]);
        }
    }
}
}  // namespace

bool IsVideoMemory(const uint8_t* address) {
    auto at = reinterpret_cast<uintptr_t>(address);
    auto start = reinterpret_cast<uintptr_t>(VideoMemory);
    return at >= start && at < start + VideoMemoryBytes;
}

bool StoresSynchronised(const uint8_t* address) {
    return SnowCheck && ScreenMemorySegment == ColourSegment && IsVideoMemory(address);
}

void StoreCellSynchronised(uint8_t ch, uint8_t attr, uint8_t* address) {
    WaitForRetrace();
    StoreTransparent(ch, attr, address);
}

void FillCells(uint16_t count, uint8_t ch, uint8_t attr, uint8_t* dest) {
    FillCellPairs(dest, count, ch, attr);
}

void CopyCellBlock(uint8_t col, uint8_t row, uint8_t width, uint8_t height, uint8_t sourceSkip,
                   uint8_t* dest, const uint8_t* source) {
    if (width == 0 || height == 0 || col == 0 || row == 0) return;
    const bool mapped = IsVideoMemory(dest);
    const bool synchronised = StoresSynchronised(dest);
    const int rowBytes = ScreenColumns * 2;
    int offset = ((row - 1) * ScreenColumns + col - 1) * 2;
    for (int r = 0; r < height; ++r, offset += rowBytes) {
        // Every screen-shaped area holds ScreenAreaBytes: a row past its end is not written.
        if (offset + width * 2 > ScreenAreaBytes) return;
        CopyCellRow(source, dest + offset, width, mapped, synchronised);
        source += (width + sourceSkip) * 2;
    }
}

void CopyCellRun(uint8_t col, uint8_t row, uint8_t count, CellDirection direction, uint8_t* dest,
                 const uint8_t* source) {
    if (count == 0 || col == 0 || row == 0) return;
    const bool mapped = IsVideoMemory(dest);
    const bool synchronised = StoresSynchronised(dest);
    int offset = ((row - 1) * ScreenColumns + col - 1) * 2;
    if (direction == CellDirection::AlongRow) {
        // No cell at or past the end of the area.
        const int cells =
            offset < ScreenAreaBytes ? std::min<int>(count, (ScreenAreaBytes - offset) / 2) : 0;
        CopyCellRow(source + offset, dest + offset, cells, mapped, synchronised);
        return;
    }
    const int step = ScreenColumns * 2;
    for (int i = 0; i < count && offset < ScreenAreaBytes; ++i, offset += step) {
        const uint8_t* from = source + offset;
        uint8_t attr = mapped ? MapAttribute(from[1]) : from[1];
        if (synchronised) {
            StoreCellSynchronised(from[0], attr, dest + offset);
        } else {
            dest[offset] = from[0];
            dest[offset + 1] = attr;
        }
    }
}

void WriteCodedTextClipped(uint8_t col, uint8_t row, uint8_t attr, CellDirection direction,
                           uint8_t rowWidth, uint16_t limit, uint8_t* dest, const CodedText& text,
                           int skip, int maxCells) {
    // A start outside the area writes nothing, so no caller can store before or past it.
    if (text.len == 0 || col == 0 || row == 0) return;
    int32_t offset = ((row - 1) * rowWidth + col - 1) * 2;
    if (offset >= limit) return;
    const int32_t step = direction == CellDirection::AlongRow ? 2 : rowWidth * 2;
    const bool synchronised = StoresSynchronised(dest);
    uint8_t current = attr;

    // Stores `count` cells of the text, their characters from `chars` onwards (`stride` 1) or
    // all `*chars` (stride 0), after passing over the cells still to skip; false once writing
    // has to stop (the cell limit or the end of the area reached).
    auto putRun = [&](const uint8_t* chars, int stride, int count) {
        const int skipped = skip > 0 ? std::min(skip, count) : 0;
        skip -= skipped;
        count -= skipped;
        chars += skipped * stride;
        if (count == 0) return true;
        if (maxCells <= 0) return false;
        const int room = (limit - offset + step - 1) / step;
        const int stored = std::min({count, maxCells, room});
        StoreRun(chars, stride, stored, current, synchronised, dest + offset, step);
        offset += stored * step;
        maxCells -= stored;
        return stored == count && offset < limit;
    };

    const uint8_t* bytes = text.data;
    const int length = text.len;
    for (int i = 0; i < length;) {
        if (bytes[i] != CodedEscape) {
            // The plain characters up to the next escape, as one run.
            const void* escape =
                std::memchr(bytes + i, CodedEscape, static_cast<size_t>(length - i));
            const int end =
                escape ? static_cast<int>(static_cast<const uint8_t*>(escape) - bytes) : length;
            if (!putRun(bytes + i, 1, end - i)) return;
            i = end;
            continue;
        }
        if (length - i - 1 < 3) return;
        uint8_t code = bytes[i + 1];
        if (code == EscapeAttribute || code == EscapeAttributeAlt) {
            current = bytes[i + 2];
            i += 3;
        } else if (code == EscapeRepeat) {
            if (!putRun(bytes + i + 3, 0, bytes[i + 2])) return;
            i += 4;
        } else {
            if (!putRun(bytes + i + 1, 1, 1)) return;
            i += 2;
        }
    }
}

void WriteCodedText(uint8_t col, uint8_t row, uint8_t attr, CellDirection direction,
                    uint8_t rowWidth, uint16_t limit, uint8_t* dest, const CodedText& text) {
    WriteCodedTextClipped(col, row, attr, direction, rowWidth, limit, dest, text, 0, INT_MAX);
}
