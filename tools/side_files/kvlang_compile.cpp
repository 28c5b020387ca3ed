// Compiles the message texts (data/kvlang.txt) into the language file KVLANG.LAN.
//
// Source: UTF-8 lines. "#" starts a comment outside a quoted text. "[NAME]" starts a section;
// then each message is one line
//     NUMBER  WIDTH  "TEXT"
// NUMBER runs from 1 with no gap and no repeat; WIDTH is the most characters the text may take
// where the program shows it; TEXT is written in double quotes, a quote inside it twice.
// Section names keep their first 8 characters, as the program's lookups do.
//
// Output (see runtime/message_table.h): the section directory of 15-byte records in source
// order, the "FINISH" record, then each section's texts as a length byte and the characters.
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "source_text.h"

using namespace side_files;

namespace {

struct Section {
    std::string name;
    int line = 0;
    std::map<long, std::string> texts;  // by number
};

void PutU16(std::string& out, unsigned value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void PutI32(std::string& out, long value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((static_cast<unsigned long>(value) >> shift) & 0xFF));
}

void PutRecord(std::string& out, size_t count, long offset, const std::string& name) {
    PutU16(out, static_cast<unsigned>(count));
    PutI32(out, offset);
    out.push_back(static_cast<char>(name.size()));
    std::string padded = name;
    padded.resize(8, '\0');
    out += padded;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: kvlang_compile SOURCE OUTPUT\n";
        return 2;
    }
    Diagnostics diagnostics{argv[1]};
    std::vector<SourceLine> lines;
    if (!ReadSourceLines(argv[1], lines)) return 1;

    std::vector<Section> sections;
    for (const SourceLine& line : lines) {
        std::string rest = StripComment(line.text);
        if (rest.empty()) continue;
        if (rest.front() == '[') {
            if (rest.back() != ']' || rest.size() < 3) {
                diagnostics.Error(line.number, "a section line is [NAME]");
                continue;
            }
            std::optional<std::string> name =
                ToCp437(rest.substr(1, rest.size() - 2), line.number, diagnostics);
            if (!name) continue;
            if (name->size() > 8) name->resize(8);
            for (const Section& other : sections)
                if (other.name == *name)
                    diagnostics.Error(line.number, "section " + *name +
                                                       " is given twice (also on line " +
                                                       std::to_string(other.line) + ")");
            sections.push_back({*name, line.number, {}});
            continue;
        }
        if (sections.empty()) {
            diagnostics.Error(line.number, "a message before the first [SECTION] line");
            continue;
        }
        std::optional<long> number = ParseNumber(NextWord(rest));
        std::optional<long> width = ParseNumber(NextWord(rest));
        std::optional<std::string> quoted = QuotedText(rest);
        if (!number || !width || !quoted || !StripComment(rest).empty()) {
            diagnostics.Error(line.number, "a message line is NUMBER WIDTH \"TEXT\"");
            continue;
        }
        if (*number < 1 || *number > 65535) {
            diagnostics.Error(line.number, "message number " + std::to_string(*number) +
                                               " is outside 1 to 65535");
            continue;
        }
        if (*width < 0 || *width > 255) {
            diagnostics.Error(line.number,
                              "width " + std::to_string(*width) + " is outside 0 to 255");
            continue;
        }
        // A faulty text still takes its number, so that it is not reported as missing too.
        std::optional<std::string> text = ToCp437(*quoted, line.number, diagnostics);
        Section& section = sections.back();
        if (text && static_cast<long>(text->size()) > *width) {
            diagnostics.Error(line.number, section.name + " message " + std::to_string(*number) +
                                               " is " + std::to_string(text->size()) +
                                               " characters, more than its width " +
                                               std::to_string(*width));
        }
        if (!section.texts.emplace(*number, text.value_or("")).second)
            diagnostics.Error(line.number, section.name + " message " + std::to_string(*number) +
                                               " is given twice");
    }

    for (const Section& section : sections) {
        long expected = 1;
        for (const auto& [number, text] : section.texts) {
            for (; expected < number; ++expected)
                diagnostics.Error(section.line, section.name + " message " +
                                                    std::to_string(expected) + " is missing");
            expected = number + 1;
        }
    }
    if (diagnostics.count > 0) return 1;

    std::string directory, texts;
    long offset = static_cast<long>((sections.size() + 1) * 15);
    for (const Section& section : sections) {
        PutRecord(directory, section.texts.size(), offset + static_cast<long>(texts.size()),
                  section.name);
        for (const auto& entry : section.texts) {
            texts.push_back(static_cast<char>(entry.second.size()));
            texts += entry.second;
        }
    }
    PutRecord(directory, 0, 0, "FINISH");
    return WriteOutput(argv[2], directory + texts) ? 0 : 1;
}
