// Records of this build's layout for the program tests.
#include "program_fixture.h"

#include "platform/byte_order.h"

namespace {
// Fields are numbered from 1. The table is static so that the returned reference stays valid, and
// a number out of range throws.
const FieldDescriptor& Field(int n) {
    static const FieldTable table = ThisBuildTables().fileSet.at(0).fieldTable;
    return table.fields.at(static_cast<size_t>(n - 1));
}
}  // namespace

std::string RecordBody(std::initializer_list<std::pair<int, std::string>> texts, int32_t memo) {
    // The body leaves out the 4-byte SlotMark, while field offsets count from the start of the
    // slot; hence the - 4 below.
    std::string body(255 - 4, '\0');
    for (const auto& [n, text] : texts) {
        const FieldDescriptor& f = Field(n);
        // The first byte of a field holds the length, so a field of size 13 takes at most 12
        // characters.
        size_t length = std::min(text.size(), static_cast<size_t>(f.size - 1));
        body[f.offset - 4] = static_cast<char>(length);
        body.replace(f.offset - 4 + 1, length, text.substr(0, length));
    }
    uint8_t link[4];
    PutI32(link, memo);
    body.replace(Field(4).offset - 4, 4, reinterpret_cast<const char*>(link), 4);
    return body;
}

std::string FieldOf(const std::vector<uint8_t>& slot, int field) {
    const FieldDescriptor& f = Field(field);
    // Here the slot includes the SlotMark, so offsets apply unchanged. The stored length is capped
    // so that a damaged one cannot read into the next field.
    int length = std::min<int>(slot.at(f.offset), f.size - 1);
    return std::string(reinterpret_cast<const char*>(slot.data()) + f.offset + 1,
                       static_cast<size_t>(length));
}

int32_t MemoFieldOf(const std::vector<uint8_t>& slot) {
    return GetI32(slot.data() + Field(4).offset);
}
