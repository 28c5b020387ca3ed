// Loading a section of the language file into a message table.
#include "runtime/message_table.h"

#include <cstring>

#include "platform/byte_order.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/exit_chain.h"
#include "platform/exit_status.h"
#include "runtime/global_space.h"
#include "runtime/run_time_error.h"

Text MessageTable::Message(int number) const {
    if (number < 1 || number > Count()) return Text();
    return Text(texts[static_cast<size_t>(number - 1)]);
}

namespace {

// The language file read through a block of it: a section's texts are a length byte and its
// characters each, so reading every piece from the file would take hundreds of reads a section.
struct BlockReader {
    DosHandle handle = NoHandle;
    PathText path;
    uint8_t block[4096];
    int64_t start = 0;  // file offset of block[0]
    uint32_t held = 0;  // bytes of the file in the block

    // Gives exactly `count` bytes (at most the block's size) at `offset`; a short read (the file
    // ends) or a refused one is an untrapped run-time error, reported after the file is closed.
    void Read(int64_t offset, void* buffer, uint32_t count) {
        if (offset >= start && offset - start + count <= held) {
            std::memcpy(buffer, block + (offset - start), count);
            return;
        }
        uint32_t transferred = 0;
        int16_t error = offset < 0 ? int16_t{DosReadFault}
                                   : DosReadAt(handle, offset, block, sizeof block, transferred);
        if (error == DosOk) {
            start = offset;
            held = transferred;
            if (transferred >= count) {
                std::memcpy(buffer, block, count);
                return;
            }
        }
        held = 0;
        DosClose(handle);
        ReportRunTimeError(
            error == DosOk ? int16_t{RunTimeDiskReadError} : RunTimeErrorFromDos(error), path);
    }
};

bool NameEquals(const uint8_t* record, const void* name, size_t length) {
    return record[6] == length && (length == 0 || std::memcmp(record + 7, name, length) == 0);
}

// Sections already taken from a language file that fitted one block, by the file's bytes and
// the section's name: the program loads the same sections of the same file at every start, and
// a file with other bytes is parsed afresh. Bounded, as a process may meet many files.
struct ParsedSection {
    std::vector<uint8_t> file;
    ShortStr<8> name;
    bool found = false;
    std::vector<std::string> texts;
};
constexpr size_t ParsedSectionsKept = 8;
std::vector<ParsedSection> ParsedSections;

const ParsedSection* FindParsed(const BlockReader& reader, const ShortStr<8>& name) {
    for (const ParsedSection& parsed : ParsedSections)
        if (parsed.name.len == name.len &&
            std::memcmp(parsed.name.data, name.data, name.len) == 0 &&
            parsed.file.size() == reader.held &&
            std::memcmp(parsed.file.data(), reader.block, reader.held) == 0)
            return &parsed;
    return nullptr;
}

// Keeps a section read from a file wholly in `reader`'s block (its first and only read).
void KeepParsed(const BlockReader& reader, const ShortStr<8>& name, bool found,
                const std::vector<std::string>& texts) {
    if (reader.start != 0 || reader.held >= sizeof reader.block) return;
    if (ParsedSections.size() >= ParsedSectionsKept) return;
    ParsedSections.push_back(
        {std::vector<uint8_t>(reader.block, reader.block + reader.held), name, found, texts});
}

void TakeTexts(MessageTable& table, const std::vector<std::string>& texts) {
    // A table that a start before loaded from the same section keeps its texts.
    if (!table.endMark || table.texts != texts) table.texts = texts;
    table.endMark = true;
}

}  // namespace

void LoadMessageSection(const PathText& fileName, const ShortStr<8>& sectionName,
                        MessageTable& table) {
    // 1. Along the side-file search; a name that normally does not exist when found nowhere.
    PathText path = FindSideFile(fileName, SearchPath);
    if (path.Empty()) path = MissingLanguageFile;

    // 2. Installed side files are not writable by their users here, so the file is opened for
    // reading only.
    DosHandle handle = NoHandle;
    if (DosOpen(path.Str().c_str(), DosAccess::ReadOnly, handle) != DosOk) {
        ConsoleWrite(fileName);
        ConsoleWriteLine(" Not Found.  Program Halted !!");
        EndProgram(ExitCannotStart);
    }

    // 3. The directory, one record at a time, up to the section or the end record.
    BlockReader reader;
    reader.handle = handle;
    reader.path = path;
    uint8_t record[SectionRecordBytes];
    int64_t position = 0;
    for (;;) {
        reader.Read(position, record, SectionRecordBytes);
        if (position == 0 && reader.held < sizeof reader.block) {
            // The whole file is in the block: a section parsed from these bytes before is taken
            // as it was.
            if (const ParsedSection* parsed = FindParsed(reader, sectionName)) {
                if (parsed->found) TakeTexts(table, parsed->texts);
                DosClose(handle);
                return;
            }
        }
        position += SectionRecordBytes;
        if (NameEquals(record, sectionName.data, sectionName.len)) break;
        if (NameEquals(record, FinishSectionName, std::strlen(FinishSectionName))) {
            // 5. Not found: the table stays as it was.
            KeepParsed(reader, sectionName, false, {});
            DosClose(handle);
            return;
        }
    }

    // 4. The section's texts: a length byte, then the characters.
    uint16_t count = GetU16(record);
    position = GetI32(record + 2);
    std::vector<std::string> texts;
    texts.reserve(count);
    uint8_t characters[255];
    for (int k = 1; k <= count; ++k) {
        uint8_t length = 0;
        reader.Read(position, &length, 1);
        position += 1;
        if (length > 0) {
            reader.Read(position, characters, length);
            position += length;
        }
        texts.emplace_back(reinterpret_cast<const char*>(characters), length);
    }
    KeepParsed(reader, sectionName, true, texts);
    TakeTexts(table, texts);

    // 6.
    DosClose(handle);
}
