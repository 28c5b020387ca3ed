// DOS wildcard matching and the find-first / find-next directory search.
#include <sys/stat.h>

#include <vector>

#include "platform/dos_files.h"
#include "platform/dos_paths.h"
#include "platform_fixture.h"

namespace {

TEST(DosWildcard, MatchesAsDosDoesOn8Point3Names) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "ORDERS.BLF", true},
        {"*.*", "README", true},  // no extension too
        {"*.BLF", "ORDERS.BLF", true},
        {"*.BLF", "ORDERS.BL", false},
        {"*.BLF", "ORDERS", false},
        {"*", "README", true},
        {"*", "ORDERS.BLF", false},  // "*" stops at the point
        {"ORD*.K?", "ORDERS.K1", true},
        {"ORD*.K?", "ORDERS.K", true},  // "?" or nothing
        {"ORD*.K?", "ORDERS.K12", false},
        {"O?D.*", "OD.X", false},
        {"O??", "OD", true},
        {"A*B.*", "AXXXX.C", true},                 // after "*" the name is done
        {"orders.blf", "ORDERS.BLF", true},         // any case
        {"LONGERNAME.TEXT", "LONGERNA.TEX", true},  // parts cut to 8 and 3
        {"*.?", "A.BC", false},
        {"", "A", false},
        {"?*", "X", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DosWildcardMatch(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
}

// The limits are 8 characters and 3 after a single point, with neither part empty once a point is
// written. Lower case and bytes beyond ASCII pass; blanks, wildcards and separators do not.
TEST(DosNames, OnlyNamesDosCanHold) {
    for (const char* name :
         {"A", "ORDERS.BLF", "kv_util.iwf", "12345678.123", "$X~1.{}!", "\x84.X"})
        EXPECT_TRUE(IsDosName(name)) << name;
    for (const char* name :
         {"", "123456789", "A.1234", "A.", ".A", "A.B.C", "MY FILE", "A+B", "A*", "A\\B"})
        EXPECT_FALSE(IsDosName(name)) << name;
}

// Search runs a whole find-first / find-next round, so the tests compare complete lists, order
// included, instead of single hits.
class DirSearchTest : public PlatformTest {
  protected:
    // Every name a search gives, with its attributes, in order.
    std::vector<std::pair<std::string, int>> Search(const char* pattern, uint8_t attr,
                                                    int16_t& end) {
        std::vector<std::pair<std::string, int>> found;
        DosSearchRec rec;
        // The record carries the state of the search as well as the entry found, so the same one
        // must go to every DosFindNext.
        int16_t error = DosFindFirst(pattern, attr, rec);
        while (error == DosOk) {
            found.emplace_back(rec.name.Str(), rec.attr);
            error = DosFindNext(rec);
        }
        // The code that ended the loop goes to the caller, who can tell an exhausted listing from
        // a failed one.
        end = error;
        return found;
    }
};

// The attributes given widen a search and do not narrow it: plain files come up whatever is asked,
// hidden files and directories only when their bit is set.
TEST_F(DirSearchTest, FiltersByAttributesAndListsSorted) {
    MakeFile("data/orders.blf", "12345");
    MakeFile("data/Alpha.BLF");
    MakeFile("data/locked.blf");
    // Without write permission the file shows the read-only bit: 0x20 becomes 0x21.
    chmod((root + "/data/locked.blf").c_str(), 0444);
    // A leading point makes a file hidden, and it is listed with its point although IsDosName
    // refuses such a name.
    MakeFile("data/.hidden.blf");
    MakeFile("data/a long name.blf");  // not a DOS name: never listed
    // Eleven characters before the point are too many, so this one is left out of every listing
    // and not shortened.
    MakeFile("data/toolongname.blf");
    MakeDir("data/sub.dir");
    using List = std::vector<std::pair<std::string, int>>;
    bool root_user = geteuid() == 0;  // root may write any file
    int locked = root_user ? 0x20 : 0x21;
    struct Case {
        const char* pattern;
        uint8_t attr;
        List expected;
    } cases[] = {
        {"C:\\DATA\\*.BLF", 0, {{"ALPHA.BLF", 0x20}, {"LOCKED.BLF", locked}, {"ORDERS.BLF", 0x20}}},
        {"C:\\DATA\\*.BLF",
         AttrHidden,
         {{".HIDDEN.BLF", 0x22},
          {"ALPHA.BLF", 0x20},
          {"LOCKED.BLF", locked},
          {"ORDERS.BLF", 0x20}}},
        {"C:\\DATA\\*.*",
         AttrDirectory,
         {{".", 0x10},
          {"..", 0x10},
          {"ALPHA.BLF", 0x20},
          {"LOCKED.BLF", locked},
          {"ORDERS.BLF", 0x20},
          {"SUB.DIR", 0x10}}},
        {"C:/data/o*.*", AttrAnyFile, {{"ORDERS.BLF", 0x20}}},
        {"C:\\*.*", AttrDirectory, {{"DATA", 0x10}}},  // no "." or ".." at a drive root
        {"C:\\DATA\\*.K1", AttrAnyFile, {}},
    };
    for (const Case& c : cases) {
        int16_t end = 0;
        EXPECT_EQ(Search(c.pattern, c.attr, end), c.expected) << c.pattern;
        // A pattern that matches nothing, such as *.K1, ends with the same code as a listing that
        // has run out.
        EXPECT_EQ(end, DosNoMoreFiles) << c.pattern;
    }

    DosSearchRec rec;
    ASSERT_EQ(DosFindFirst("C:\\DATA\\ORDERS.BLF", 0, rec), DosOk);
    EXPECT_EQ(rec.size, 5);
    // The upper seven bits of a packed DOS time count years from 1980, so the shift by 25 leaves
    // the year; 20 or more means 2000 or later.
    EXPECT_GE(rec.time >> 25, 2000u - 1980u);  // a plausible packed year
}

// A name without wildcards finds what a listing would: the least host variant of the name, a
// later variant when the least is a directory, the hidden form first, a name DOS truncates.
TEST_F(DirSearchTest, ExactNamesFindWhatTheListingFinds) {
    // Each file has a different length, so the size tells which host file stands behind the shared
    // DOS name. SIDE.lan sorts before side.lan because capitals have the lower codes, hence size
    // 2.
    MakeFile("exact/side.lan", "1");
    MakeFile("exact/SIDE.lan", "22");
    MakeFile("exact/.side.lan", "333");
    // The directory is the lesser of the two host names. Without AttrDirectory it is passed over
    // and menu.iwf with its 4 bytes is found; with it, the directory is the one entry listed.
    MakeDir("exact/MENU.IWF");
    MakeFile("exact/menu.iwf", "4444");
    MakeDir("exact/only.dir");
    using List = std::vector<std::pair<std::string, int>>;
    struct Case {
        const char* pattern;
        uint8_t attr;
        List expected;
        int32_t size;  // of the first found; -1 for a directory
    } cases[] = {
        {"C:\\EXACT\\SIDE.LAN", 0, {{"SIDE.LAN", 0x20}}, 2},
        {"C:\\EXACT\\side.lan", AttrHidden, {{".SIDE.LAN", 0x22}, {"SIDE.LAN", 0x20}}, 3},
        {"C:\\EXACT\\MENU.IWF", 0, {{"MENU.IWF", 0x20}}, 4},
        {"C:\\EXACT\\MENU.IWF", AttrDirectory, {{"MENU.IWF", 0x10}}, -1},
        {"C:\\EXACT\\ONLY.DIR", AttrHidden, {}, 0},
        {"C:\\EXACT\\ONLY.DIR", AttrDirectory, {{"ONLY.DIR", 0x10}}, -1},
        {"C:\\EXACT\\SIDE.LANX", 0, {{"SIDE.LAN", 0x20}}, 2},
        {"C:\\EXACT\\NONE.LAN", AttrHidden, {}, 0},
    };
    for (const Case& c : cases) {
        int16_t end = 0;
        EXPECT_EQ(Search(c.pattern, c.attr, end), c.expected) << c.pattern;
        EXPECT_EQ(end, DosNoMoreFiles) << c.pattern;
        // Search gives back names and attributes only, so a second find-first fetches the size of
        // the first entry.
        DosSearchRec rec;
        // Nothing was found, or a directory was, and then there is no size to compare.
        if (c.expected.empty() || c.size < 0) continue;
        ASSERT_EQ(DosFindFirst(c.pattern, c.attr, rec), DosOk) << c.pattern;
        EXPECT_EQ(rec.size, c.size) << c.pattern;
    }
    DosSearchRec rec;
    // A missing directory is told apart from a missing name in an existing one, which gives
    // DosNoMoreFiles above.
    EXPECT_EQ(DosFindFirst("C:\\NOPE\\SIDE.LAN", 0, rec), DosPathNotFound);
    // SIDE.LAN is a file, so a path leading through it is no path either.
    EXPECT_EQ(DosFindFirst("C:\\EXACT\\SIDE.LAN\\X.LAN", 0, rec), DosPathNotFound);
}

TEST_F(DirSearchTest, ErrorsAndOddPatterns) {
    DosSearchRec rec;
    EXPECT_EQ(DosFindFirst("C:\\NOPE\\*.*", 0, rec), DosPathNotFound);
    EXPECT_EQ(DosFindFirst("Q:\\*.*", 0, rec), DosInvalidDrive);
    // Ninety characters are more than a path may have; the pattern is refused, not cut short.
    EXPECT_EQ(DosFindFirst(std::string(90, '*').c_str(), 0, rec), DosPathNotFound);
    EXPECT_EQ(DosFindFirst("", 0, rec), DosNoMoreFiles);
    EXPECT_EQ(DosFindFirst("C:\\\xFF\x01?*.*", AttrAnyFile, rec), DosNoMoreFiles);
    // Going on after a failed find-first must end quietly, with the record left by that failure.
    EXPECT_EQ(DosFindNext(rec), DosNoMoreFiles);
    // Host names differing only in case are listed once.
    MakeFile("same.txt");
    // Both host names read SAME.TXT in DOS terms, so one entry stands for the two.
    MakeFile("SAME.txt");
    int16_t end = 0;
    EXPECT_EQ(Search("*.TXT", 0, end).size(), 1u);
}

}  // namespace
