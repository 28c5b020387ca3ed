// The attribute settings file and the start-up of the dialogs unit.
#include "dialogs/utilities.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "dialogs/screen_saver.h"
#include "platform/dos_paths.h"
#include "platform/exit_chain.h"
#include "platform/memory_device.h"
#include "platform/platform_start.h"
#include "runtime/global_space.h"
#include "screen/cursor.h"
#include "screen/key_reader.h"
#include "screen/video.h"
#include "screen/window_file.h"
#include "screen/window_manager.h"
#include "support/temp_dir.h"

namespace {

// Runs the settings reader and the start-up of the dialogs unit against real files in a temporary
// directory mapped as drive C:. ReadSettings writes a settings file, puts the globals at known
// start values, scripts one key for each error screen expected and then reads the file; a callback
// copies each error line while its screen is up. The attributes, message table, windows and search
// path are globals, so TearDown closes the windows, ends the program and resets what later tests
// could trip over.
class UtilitiesTest : public testing::Test {
  protected:
    TempDir root;
    MemoryDevice device;
    // Row 2 of every settings error screen shown, in order.
    std::vector<std::string> errorRows;

    void SetUp() override {
        startDir_ = std::filesystem::current_path();
        Start("C=" + root.path().string());
        UtilMessages = MessageTable{};
        UtilMessages.texts.assign(35, "");
        UtilMessages.texts[23 - 1] = "Settings error in";
        UtilMessages.texts[24 - 1] = "Bad value";
        UtilMessages.texts[25 - 1] = "in line";
        UtilMessages.texts[26 - 1] = "Unknown name in line";
        UtilMessages.endMark = true;
    }
    void TearDown() override {
        // Closes from the top down until no window is left; this comes before the pointers to them
        // are cleared.
        while (TopWindow) {
            Window* w = TopWindow;
            CloseWindow(w);
        }
        for (Window*& w : UtilWindows) w = nullptr;
        try {
            // EndProgram leaves by throwing ProgramEnded, which is swallowed so that the directory
            // and globals below are still restored.
            EndProgram(0);
        } catch (const ProgramEnded&) {
        }
        std::filesystem::current_path(startDir_);
        SearchPath = "";
        IdleHook = nullptr;
    }

    void Start(const std::string& driveMap) {
        const char* argv[] = {"kvfix"};
        StartPlatformForTests(1, argv, driveMap.c_str(), device);
        device.SetFailureHandler([](const std::string& why) { throw std::runtime_error(why); });
        StartCursorUnit();
        StartKeyboard();
        StartVideo();
    }

    // Reads `contents` as KVATTR.SET from the start values, with `keys` keys for error screens.
    void ReadSettings(const std::string& contents, int keys, bool snow = false) {
        // Binary mode keeps the line ends and the Ctrl-Z exactly as the case gives them, and the
        // temporary stream closes before the file is read.
        std::ofstream(root.path() / "KVATTR.SET", std::ios::binary) << contents;
        AttrAV = 0x70;
        AttrIV = 0x07;
        AttrEV = 0x0F;
        SnowCheck = snow;
        errorRows.clear();
        // The keys are queued before the read, because each error screen blocks until it gets one.
        for (int i = 0; i < keys; ++i)
            ExpectErrorScreen([this] { errorRows.push_back(Trimmed(device.RowText(2))); });
        ReadAttributeSettings("KVATTR.SET");
    }
    // Runs `look` while the next error screen waits for its key, then presses Enter. The wait
    // keeps the look apart from the key before it, which the keyboard takes in the same poll.
    template <typename Look>
    void ExpectErrorScreen(Look look) {
        device.Wait(50);
        device.Call(look);
        device.Enter();
    }
    static std::string Trimmed(std::string text) {
        // For a row of blanks the search gives npos, and npos + 1 wraps to 0, so the whole text is
        // erased.
        return text.erase(text.find_last_not_of(' ') + 1);
    }

  private:
    std::filesystem::path startDir_;
};

TEST_F(UtilitiesTest, SettingsLinesSetTheAttributesAndTheSnowCheck) {
    const std::string nameError = "Unknown name in line :";
    struct Case {
        std::string contents;
        bool snowBefore;
        uint8_t av, iv, ev;
        bool snow;
        std::vector<std::string> errors;
    };
    // A value is reduced to its low byte: 300 gives 300 - 256 = 44, while 256 gives 0 and is
    // reported as bad. Bad numbers still store 0, but a bad SNOW value leaves the flag as it was.
    // A number under an unknown name is reported and yet lands in AttrAV, as XY=5 shows.
    const Case cases[] = {
        {"SNOW=Y\r\n", false, 0x70, 0x07, 0x0F, true, {}},
        {"  snow = yes\n", false, 0x70, 0x07, 0x0F, true, {}},
        {"SNOW=No", true, 0x70, 0x07, 0x0F, false, {}},
        {"SNOW=\n", true, 0x70, 0x07, 0x0F, true, {"Bad value : , in line :"}},
        {"AV=300\n", false, 44, 0x07, 0x0F, false, {}},
        {"AV=256\n", false, 0, 0x07, 0x0F, false, {"Bad value : 256, in line :"}},
        {"av=12ab\n", false, 0, 0x07, 0x0F, false, {"Bad value : 12AB, in line :"}},
        {"IV=00000000071\n", false, 0x70, 7, 0x0F, false, {}},  // ten value characters
        {"HELLO\n",
         false,
         0,
         0x07,
         0x0F,
         false,
         {nameError, nameError, "Bad value : HELLO, in line :"}},
        {"XY=5\n", false, 5, 0x07, 0x0F, false, {nameError}},
        {"EV=1\nIV=2\nEV=3\n", false, 0x70, 2, 3, false, {}},  // the last line wins
        {"AV=1" + std::string(90, ' ') + "2\nEV=9", false, 1, 0x07, 9, false, {}},  // 80 kept
        {"", false, 0x70, 0x07, 0x0F, false, {}},
        {"   \n\n  \r\n", false, 0x70, 0x07, 0x0F, false, {}},
        {"EV=4\x1A"
         "AV=5\n",
         false,
         0x70,
         0x07,
         4,
         false,
         {}},  // Ctrl-Z ends a text file
    };
    for (const Case& c : cases) {
        ReadSettings(c.contents, static_cast<int>(c.errors.size()), c.snowBefore);
        EXPECT_EQ(AttrAV, c.av) << c.contents;
        EXPECT_EQ(AttrIV, c.iv) << c.contents;
        EXPECT_EQ(AttrEV, c.ev) << c.contents;
        EXPECT_EQ(SnowCheck, c.snow) << c.contents;
        EXPECT_EQ(errorRows, c.errors) << c.contents;
        // A key left in the script would mean fewer error screens than the case expects.
        EXPECT_TRUE(device.ScriptDone()) << c.contents;  // one key per error screen, no more
    }
}

TEST_F(UtilitiesTest, TheErrorScreenNamesTheFileAndShowsTheLine) {
    // The literal is split so that the 6 is not read as part of the hex escape.
    const std::string value =
        "25\xFF"
        "6";  // an FFh in the file is shown, not taken as an escape
    std::vector<std::string> rows;
    std::vector<uint8_t> attrs;
    std::ofstream(root.path() / "KVATTR.SET", std::ios::binary) << "av = " + value;
    // The rows are copied inside the callback, while the error screen is still waiting for its
    // key.
    ExpectErrorScreen([&] {
        for (int row = 1; row <= 4; ++row) rows.push_back(Trimmed(device.RowText(row)));
        attrs = {device.AttrAt(1, 1), device.AttrAt(80, 8)};
    });
    ReadAttributeSettings("KVATTR.SET");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], "****** Settings error in KVATTR.SET ******");
    EXPECT_EQ(rows[1], "Bad value : " + value + ", in line :");
    // The line is shown as the reader holds it, with the name in capitals and the blanks around
    // the equals sign gone.
    EXPECT_EQ(rows[2], "AV=" + value);
    EXPECT_EQ(rows[3], "");
    EXPECT_EQ(attrs, (std::vector<uint8_t>{0x0F, 0x0F}));
}

TEST_F(UtilitiesTest, AMissingSettingsFileChangesNothing) {
    AttrAV = 0x70;
    // No key is scripted, since a missing file must not bring up an error screen.
    ReadAttributeSettings("NOFILE.SET");
    EXPECT_EQ(AttrAV, 0x70);
}

// The whole start-up with the side files the build makes.
TEST_F(UtilitiesTest, StartUpLoadsTheShippedMessagesAndWindows) {
    // The current directory becomes C:\, where the settings file is written and which
    // DataDirectory must name afterwards.
    std::filesystem::current_path(root.path());
    // Maps D: to the root of the file system as well, so that the build directory has a DOS path
    // for the search path.
    Start("C=" + root.path().string() + ";D=/");
    PathText binary;
    ASSERT_TRUE(UserPathToDos(KVFIX_BINARY_DIR, binary));
    SearchPath = binary;
    std::ofstream(root.path() / "KVATTR.SET") << "SNOW=Y\n";
    // SetUp left 35 texts in the table, so it is emptied to prove that the count of 35 below comes
    // from the loaded file.
    UtilMessages = MessageTable{};

    StartUtilities();
    EXPECT_EQ(UtilMessages.Count(), 35);
    std::string row10 = device.RowText(10);
    EXPECT_NE(row10.find(UtilMessages[20].Str()), std::string::npos);
    // The index of the first non-blank equals the number of blanks before the centred text: a
    // message of 21 characters would start at (80 - 21) / 2 = 29.
    EXPECT_EQ(row10.find_first_not_of(' '), static_cast<size_t>((80 - UtilMessages[20].len) / 2));
    EXPECT_EQ(ScreenSaverDelay, 150);
    EXPECT_EQ(IdleHook, &ScreenSaverCheck);
    EXPECT_EQ(ScreenSaverDisplay, &ScreenSaverClock);
    // True because the settings file written above was read during start-up.
    EXPECT_TRUE(SnowCheck);
    EXPECT_EQ(DataDirectory, "C:\\");
    for (Window* w : UtilWindows) {
        ASSERT_NE(w, nullptr);
        // The windows are loaded but stay hidden until something shows them.
        EXPECT_EQ(w->shown, 0);
    }
}

}  // namespace
