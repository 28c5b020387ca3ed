// Text helpers: padding, centring, blank removal and number conversion.
#include "dialogs/text_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/memory_device.h"
#include "platform/platform_start.h"
#include "support/temp_dir.h"

// Pins down the edge cases of the dialog text helpers: widths too small or negative, results cut
// at 255 characters, escape bytes, searches and numbers out of range. The tests are independent
// plain calls compared with fixed results; just the directory test needs a started platform and a
// real directory on disk.
TEST(TextHelpers, PadAndCentre) {
    struct Case {
        const char* text;
        int16_t width;
        int16_t padRight;
        const char* padded;
    } cases[] = {
        {"AB", 5, 1, "AB   "}, {"AB", 5, 0, "   AB"}, {"ABCDEF", 5, 1, "ABCDEF"},
        {"", 0, 1, ""},         {"AB", -3, 0, "AB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PadText(c.text, c.width, c.padRight).Str(), c.padded) << c.text << " " << c.width;

    EXPECT_EQ(CentreText("abc", 10).Str(), "   abc    ");  // the odd blank goes after
    EXPECT_EQ(CentreText("", 4).Str(), "    ");
    EXPECT_EQ(CentreText("ABCD", 4).Str(), "ABCD");
    // Text wider than the field comes back whole, not cut to the width.
    EXPECT_EQ(CentreText("ABCDE", 4).Str(), "ABCDE");
    EXPECT_EQ(PadText("x", 300, 1).Length(), 255);  // cut to the result's capacity
}

TEST(TextHelpers, BlanksAndRepeats) {
    EXPECT_EQ(RemoveSpaces(" A B ").Str(), "AB");
    EXPECT_EQ(RemoveSpaces("A\tB").Str(), "A\tB");
    EXPECT_TRUE(IsBlank(""));
    EXPECT_TRUE(IsBlank("   "));
    // A tab is not a blank here, just as RemoveSpaces keeps it.
    EXPECT_FALSE(IsBlank(" \t "));
    EXPECT_EQ(RepeatChar(0, 'x').Str(), "");
    EXPECT_EQ(RepeatChar(-3, 'x').Str(), "");
    EXPECT_EQ(RepeatChar(3, 0xC4).Str(), "\xC4\xC4\xC4");
    EXPECT_EQ(RepeatChar(300, 'x').Length(), 255);
    EXPECT_EQ(MaxByte(200, 100), 200);
    // The bytes compare as unsigned; as signed values 0x80 would be negative and lose to 0x7F.
    EXPECT_EQ(MaxByte(0x7F, 0x80), 0x80);
}

// FFh comes out twice, while its neighbours FEh and 01h pass unchanged.
TEST(TextHelpers, LiteralDoublesOnlyTheEscape) {
    EXPECT_EQ(Literal("A\xFF\x01Z").Str(), "A\xFF\xFF\x01Z");
    EXPECT_EQ(Literal("\xFE\xFF").Str(), "\xFE\xFF\xFF");
    EXPECT_EQ(Literal("plain").Str(), "plain");
    EXPECT_EQ(Literal("").Str(), "");
    // The literal is split before the a, which would otherwise be read as another hex digit of the
    // escape.
    EXPECT_EQ(Literal("\xFF\xFF" "a\xFF").Str(), "\xFF\xFF\xFF\xFF" "a\xFF\xFF");
    // Cut at the capacity, the doubled escape too.
    EXPECT_EQ(Literal(Text(std::string(200, '\xFF'))).Str(), std::string(255, '\xFF'));
    // The doubled text would need 256 characters, so just the first FFh of the pair fits.
    EXPECT_EQ(Literal(Text(std::string(254, 'a') + "\xFF")).Str(), std::string(254, 'a') + "\xFF");
}

TEST(TextHelpers, FindGivesTheFirstPositionWithinTheLength) {
    Text full(std::string(254, 'a') + "b");
    Text cut("xyz");
    // Takes the z off the end by length, so a search must stop at position 2 and give 0, not
    // found.
    cut.Truncate(2);
    const struct {
        Text text;
        uint8_t byte;
        int position;
    } cases[] = {
        {Text(""), 'a', 0},  {Text("abcabc"), 'c', 3}, {Text("abc"), 'd', 0},
        {Text("AB"), 0, 0},  {full, 'b', 255},         {cut, 'z', 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text.Find(c.byte), c.position) << c.text.Str();
}

TEST(TextHelpers, NumbersToTextAndBack) {
    EXPECT_EQ(IntToText(7, 2).Str(), " 7");
    // The width is a minimum: a longer number is kept whole.
    EXPECT_EQ(IntToText(152, 2).Str(), "152");
    EXPECT_EQ(IntToText(-5, 0).Str(), "-5");
    EXPECT_EQ(IntToText(INT32_MIN, 0).Str(), "-2147483648");

    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {
        {" 1 2 ", 12},      {"12AB", 0},          {"", 0},          {"   ", 0},
        {"-42", -42},       {"+7", 7},            {"-", 0},         {"2147483647", 2147483647},
        {"2147483648", 0},  {"-2147483648", INT32_MIN},              {"99999999999999", 0},
    };
    // Blanks are ignored even between digits, so " 1 2 " gives 12. Malformed and out-of-range
    // texts give 0, which a caller cannot tell from a real zero.
    for (const Case& c : cases) EXPECT_EQ(TextToInt(c.text), c.value) << '"' << c.text << '"';
}

TEST(TextHelpers, DirectoryExists) {
    TempDir root;
    std::filesystem::create_directory(root.path() / "sub");
    MemoryDevice device;
    const char* argv[] = {"kvfix"};
    std::string driveMap = root.DriveMap();
    StartPlatformForTests(1, argv, driveMap.c_str(), device);

    EXPECT_TRUE(DirectoryExists("C:\\"));     // a root without files answers "no more files"
    // Created as "sub" in lower case, but found under either case and with or without a closing
    // backslash.
    EXPECT_TRUE(DirectoryExists("C:\\SUB"));
    EXPECT_TRUE(DirectoryExists("C:\\sub\\"));
    EXPECT_FALSE(DirectoryExists("C:\\MISSING"));
    EXPECT_FALSE(DirectoryExists("C:\\MISSING\\DEEPER"));
    EXPECT_FALSE(DirectoryExists("Q:\\"));    // unmapped drive
}
