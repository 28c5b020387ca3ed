// The language file: section lookup, texts, the missing-file halt and truncated files.
#include "runtime/message_table.h"

#include <sys/stat.h>

#include "platform/dos_paths.h"
#include "platform/exit_status.h"
#include "runtime_fixture.h"

namespace {

struct SectionSource {
    std::string name;
    std::vector<std::string> texts;
};

void PutRecord(std::string& out, size_t count, size_t offset, const std::string& name) {
    out += static_cast<char>(count & 0xFF);
    out += static_cast<char>(count >> 8);
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((offset >> shift) & 0xFF);
    out += static_cast<char>(name.size());
    std::string padded = name;
    padded.resize(8, 'x');  // bytes beyond the length are not significant
    out += padded;
}

// A language file written from the format: the records of `before`, "FINISH", the records of
// `after` (never reached), then every section's texts.
std::string LanguageFile(const std::vector<SectionSource>& before,
                         const std::vector<SectionSource>& after = {}) {
    std::vector<SectionSource> all = before;
    all.insert(all.end(), after.begin(), after.end());
    size_t offset = (all.size() + 1) * 15;
    std::string directory, texts;
    for (size_t i = 0; i < all.size(); ++i) {
        if (i == before.size()) PutRecord(directory, 0, 0, "FINISH");
        PutRecord(directory, all[i].texts.size(), offset + texts.size(), all[i].name);
        for (const std::string& text : all[i].texts) texts += static_cast<char>(text.size()) + text;
    }
    if (after.empty()) PutRecord(directory, 0, 0, "FINISH");
    return directory + texts;
}

class LanguageFileTest : public RuntimeTest {};

TEST_F(LanguageFileTest, FindsTheSectionByItsExactName) {
    WriteFile("KVLANG.LAN", LanguageFile({{"KV_UTIL", {"util one"}},
                                          {"KV_MAN ", {"with a blank"}},
                                          {"MAIN", {"first", "", "third"}},
                                          {"EMPTY", {}}},
                                         {{"LATE", {"after the end"}}}));
    struct Case {
        const char* section;
        bool loaded;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"MAIN", true, {"first", "", "third"}},  // an empty text is a message, not the end
        {"KV_UTIL", true, {"util one"}},
        {"EMPTY", true, {}},     // N = 0: only the end mark
        {"LATE", false, {}},     // its record comes after FINISH
        {"KV_MAN", false, {}},   // the stored name has a trailing blank
        {"kv_util", false, {}},  // case counts
    };
    for (const Case& c : cases) {
        MessageTable table;
        LoadMessageSection("KVLANG.LAN", c.section, table);
        EXPECT_EQ(table.Loaded(), c.loaded) << c.section;
        EXPECT_EQ(table.texts, c.texts) << c.section;
    }
}

TEST_F(LanguageFileTest, MessagesOutsideTheTableAreEmpty) {
    WriteFile("KVLANG.LAN", LanguageFile({{"MAIN", {"one", "two"}}}));
    MessageTable table;
    LoadMessageSection("KVLANG.LAN", "MAIN", table);
    EXPECT_EQ(table[2], "two");
    EXPECT_TRUE(table[0].Empty());
    EXPECT_TRUE(table[3].Empty());
    EXPECT_TRUE(MessageTable{}[1].Empty());
}

TEST_F(LanguageFileTest, AMissingSectionLeavesTheTableAsItWas) {
    WriteFile("KVLANG.LAN", LanguageFile({{"MAIN", {"one"}}}));
    MessageTable table;
    table.texts = {"kept"};
    LoadMessageSection("KVLANG.LAN", "OTHER", table);
    EXPECT_EQ(table.texts, std::vector<std::string>{"kept"});
}

// Loads repeated on the same bytes give what the first gave, and a file whose bytes changed
// (one character, same length) is read afresh, whichever table takes the section.
TEST_F(LanguageFileTest, ARepeatedLoadFollowsTheFilesBytes) {
    const std::vector<std::string> before{"alpha", "beta"}, after{"alpha", "bets"};
    for (int round = 0; round < 2; ++round) {
        for (const auto* texts : {&before, &after}) {
            WriteFile("KVLANG.LAN", LanguageFile({{"MAIN", *texts}}));
            MessageTable fresh, reused;
            reused.texts = {"stale"};
            reused.endMark = true;
            LoadMessageSection("KVLANG.LAN", "MAIN", fresh);
            LoadMessageSection("KVLANG.LAN", "MAIN", reused);
            EXPECT_EQ(fresh.texts, *texts) << round;
            EXPECT_EQ(reused.texts, *texts) << round;
            MessageTable kept;
            kept.texts = {"kept"};
            LoadMessageSection("KVLANG.LAN", "OTHER", kept);
            EXPECT_EQ(kept.texts, std::vector<std::string>{"kept"}) << round;
            EXPECT_FALSE(kept.Loaded()) << round;
        }
    }
}

TEST_F(LanguageFileTest, IsFoundAlongTheSearchPathAndOpenedForReadingOnly) {
    WriteFile("LANG/KVLANG.LAN", LanguageFile({{"MAIN", {"from the path"}}}));
    chmod((root.path() / "LANG/KVLANG.LAN").c_str(), 0444);
    SearchPath = ";C:\\NOWHERE;C:\\LANG";
    MessageTable table;
    LoadMessageSection("KVLANG.LAN", "MAIN", table);
    EXPECT_EQ(table[1], "from the path");
}

TEST_F(LanguageFileTest, AFileFoundNowhereHaltsWithTheConsoleLine) {
    MessageTable table;
    EXPECT_EQ(ExitCodeOf([&] { LoadMessageSection("KVLANG.LAN", "MAIN", table); }),
              ExitCannotStart);
    EXPECT_TRUE(ScreenHas("KVLANG.LAN Not Found.  Program Halted !!"));
}

TEST_F(LanguageFileTest, AFileEndingInsideTheDirectoryOrASectionIsARunTimeError) {
    std::string whole = LanguageFile({{"MAIN", {"one", "two"}}});
    const size_t cuts[] = {7, 15 + 3, whole.size() - 1, whole.size() - 4};
    for (size_t cut : cuts) {
        WriteFile("KVLANG.LAN", whole.substr(0, cut));
        MessageTable table;
        EXPECT_EQ(ExitCodeOf([&] { LoadMessageSection("KVLANG.LAN", "MAIN", table); }), 100)
            << "cut at " << cut;
        EXPECT_TRUE(ScreenHas("Runtime error 100")) << "cut at " << cut;
        EXPECT_FALSE(table.Loaded());
    }
}

// Texts of 250 characters and more than a read block of them: every text whole, in order,
// wherever the file's blocks begin and end; a cut near the end is still a run-time error.
TEST_F(LanguageFileTest, ASectionLongerThanAReadBlockLoadsWhole) {
    std::vector<std::string> texts;
    for (int k = 0; k < 40; ++k)
        texts.push_back(std::string(250, static_cast<char>('A' + k % 26)) + std::to_string(k));
    const std::string whole = LanguageFile({{"SHORT", {"x"}}, {"MAIN", texts}});
    WriteFile("KVLANG.LAN", whole);
    MessageTable table, shortTable;
    LoadMessageSection("KVLANG.LAN", "MAIN", table);
    LoadMessageSection("KVLANG.LAN", "SHORT", shortTable);
    EXPECT_EQ(table.texts, texts);
    EXPECT_EQ(shortTable.texts, std::vector<std::string>{"x"});

    WriteFile("KVLANG.LAN", whole.substr(0, whole.size() - 100));
    MessageTable cut;
    EXPECT_EQ(ExitCodeOf([&] { LoadMessageSection("KVLANG.LAN", "MAIN", cut); }), 100);
    EXPECT_FALSE(cut.Loaded());
}

// The language file the build makes, read back by the program's loader.
TEST_F(LanguageFileTest, TheShippedFileHoldsEveryMessageThePlacesUse) {
    Start({}, "C=" + root.path().string() + ";D=/");
    PathText binary;
    ASSERT_TRUE(UserPathToDos(KVFIX_BINARY_DIR, binary));
    SearchPath = binary;

    MessageTable rebuild, util, manual;
    LoadMessageSection("KVLANG.LAN", "KVPFIXSKL", rebuild);
    LoadMessageSection("KVLANG.LAN", "KV_UTIL", util);
    LoadMessageSection("KVLANG.LAN", "KV_MAN", manual);
    ASSERT_EQ(rebuild.Count(), 39);
    ASSERT_EQ(util.Count(), 35);
    EXPECT_TRUE(manual.Loaded());

    for (int n : {1,  2,  3,  4,  5,  6,  7,  8,  9,  13, 14, 15, 16, 17, 18, 19, 20, 21,
                  22, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39})
        EXPECT_FALSE(rebuild[n].Empty()) << "KVPFIXSKL " << n;
    for (int n : {7, 9, 10, 11, 13, 14, 15, 20, 23, 24, 25, 26, 33, 34, 35})
        EXPECT_FALSE(util[n].Empty()) << "KV_UTIL " << n;

    // The summary line's three parts hold six-digit counts within 15, 14 and 26 columns.
    EXPECT_LE(rebuild[17].len + 8, 15);
    EXPECT_LE(rebuild[18].len + 8, 14);
    EXPECT_LE(rebuild[19].len + rebuild[20].len + 8, 26);
    // The title of the main window keeps "WKT" within its 40 characters.
    EXPECT_LE(rebuild[24].len + 3, 40);
    // The parent entry fits its 14-character cell; the screen-saver box fits the screen.
    EXPECT_LE(util[34].len, 14);
    for (int n : {13, 14, 15}) EXPECT_LE(util[n].len, 30);
}

}  // namespace
