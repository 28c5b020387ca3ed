// The report's JSON writer against the JSON library: the same bytes for texts of every kind of
// awkward byte (escapes, code page glyphs, broken and forbidden UTF-8) and for whole reports.
#include <gtest/gtest.h>

#include <random>

#include "check/check.h"
#include "support/library_json_report.h"

namespace {

std::string Written(std::string_view text) {
    std::string out;
    AppendJsonString(out, text);
    return out;
}

TEST(JsonText, StringsAreTheLibrarysBytes) {
    const std::string cases[] = {
        "",
        "ORDERS.BLF",
        "a \"quoted\" key \\ with a backslash",
        std::string("\0\x01\x08\x09\x0A\x0B\x0C\x0D\x1B\x1F\x20\x7F", 12),
        "\xC3\x89t\xC3\xA9 \xE2\x96\x91 \xF0\x9F\x98\x80",  // 2, 3 and 4 bytes
        "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",  // each edge
        "\xC0\x80 \xC1\xBF \xE0\x80\x80 \xE0\x9F\xBF \xF0\x80\x80\x80",  // overlong
        "\xED\xA0\x80 \xED\xBF\xBF \xED\x9F\xBF",                         // surrogates, and below
        "\xF4\x90\x80\x80 \xF5\x80\x80\x80 \xF8 \xFE \xFF",               // above 10FFFF
        "\x80 \xBF\xBF lone continuations",
        "\xC3\xC3\xA9 a lead after a lead",
        "\xE2\x82\x41 cut by an ASCII byte",
        "\xF0\x9F\x98\"cut by a quote",
        "cut at the end \xE2\x82",
        "\xF0\x9F",
        "\xC3",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Written(text), LibraryJsonString(text));
    }
}

// Every text of up to three bytes, and many longer ones, over the bytes where UTF-8 and JSON
// change their rules, alone or among plain characters.
TEST(JsonText, TextsOfBoundaryBytesAreTheLibrarysBytes) {
    const uint8_t edges[] = {0x00, 0x08, 0x0A, 0x1F, 0x20, 0x22, 0x41, 0x5C, 0x7F, 0x80,
                             0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0,
                             0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
    const size_t n = sizeof edges;
    int differ = 0;
    auto compare = [&](const std::string& text) {
        if (Written(text) != LibraryJsonString(text) && ++differ <= 5)
            ADD_FAILURE() << "differs for " << testing::PrintToString(text);
    };
    std::string text;
    for (size_t a = 0; a < n; ++a) {
        compare(std::string(1, static_cast<char>(edges[a])));
        for (size_t b = 0; b < n; ++b) {
            compare(std::string{static_cast<char>(edges[a]), static_cast<char>(edges[b])});
            for (size_t c = 0; c < n; ++c)
                compare(std::string{static_cast<char>(edges[a]), static_cast<char>(edges[b]),
                                    static_cast<char>(edges[c])});
        }
    }
    std::mt19937 random(23);
    for (int i = 0; i < 20000; ++i) {
        text.assign(random() % 16, ' ');
        for (char& c : text) c = static_cast<char>(edges[random() % n]);
        compare(text);
    }
    // Long plain runs read eight bytes at a time: one boundary byte at any place of them.
    for (int i = 0; i < 20000; ++i) {
        text.assign(random() % 40, 'a');
        for (char& c : text)
            if (random() % 8 == 0) c = static_cast<char>(edges[random() % n]);
        compare(text);
    }
    EXPECT_EQ(differ, 0);
}

TEST(JsonText, ReportsAreTheLibrarysBytes) {
    FileCheck check;
    check.shownAs = "data\\\"ORDERS\xFF.BLF";
    check.verdict = CheckVerdict::NeedsRebuild;
    check.slots = 2147483647;
    check.records = 9000000000;
    check.memoRecords = 0;
    check.deletedSlots = 1;
    check.indexes = {{1, "data\\ORDERS\x01.K1", true, 3, 40}, {2, "ORDERS.K2", false, 0, 0}};
    check.problems.Add(0, "slot 7", ProblemKind::SlotMark, "slot mark \"\xE2\x96\x91\" \x80");
    check.problems.Add(1, "", ProblemKind::IndexFile, "missing\n");
    check.problems.Add(2, "page 3", ProblemKind::FieldLength, "a warning\t");
    for (int i = 0; i < ProblemList::LinesPerKind + 2; ++i)
        check.problems.Add(0, "slot 9", ProblemKind::SharedKey, "held");
    EXPECT_EQ(JsonReport(check), LibraryJsonReport(check));

    // No indexes, no problems; a reason.
    FileCheck refused;
    refused.shownAs = "";
    refused.verdict = CheckVerdict::NotADataFile;
    refused.why = "10 bytes, shorter \xC3";
    EXPECT_EQ(JsonReport(refused), LibraryJsonReport(refused));
    refused.why.clear();
    refused.verdict = CheckVerdict::Sound;
    EXPECT_EQ(JsonReport(refused), LibraryJsonReport(refused));
}

}  // namespace
