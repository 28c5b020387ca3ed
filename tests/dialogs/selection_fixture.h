// A temporary directory mapped as drive C:, a started screen and keyboard on the memory device,
// and the KV_UTIL messages the file selection uses, built in code.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "dialogs/utilities.h"
#include "platform/memory_device.h"
#include "platform/platform_start.h"
#include "screen/cursor.h"
#include "screen/key_reader.h"
#include "screen/video.h"
#include "screen/window_file.h"
#include "screen/window_manager.h"
#include "support/temp_dir.h"

// Gives file selection tests a temporary directory to fill and a freshly started platform whose
// drive C: is that directory. SetUp saves the current directory and calls Start, which a test may
// call again with another drive map or program arguments; MakeFile and MakeDir then add entries
// below the root. TearDown returns to the saved directory before the members, and with them the
// temporary directory, are destroyed.
class SelectionTest : public testing::Test {
  protected:
    static constexpr const char* ParentLabel = "PARENT";

    void SetUp() override {
        startDir_ = std::filesystem::current_path();
        Start("C=" + root.path().string());
    }
    void TearDown() override {
        std::filesystem::current_path(startDir_);
        UtilWindows[3] = nullptr;
    }

    // Restarts the platform and the units below the dialogs with `driveMap` and `args`.
    void Start(const std::string& driveMap, std::vector<const char*> args = {}) {
        // The program name goes first, as argv[0], so callers pass just the real arguments.
        args.insert(args.begin(), "kvfix");
        StartPlatformForTests(static_cast<int>(args.size()), args.data(), driveMap.c_str(),
                              device);
        device.SetFailureHandler([](const std::string& why) { throw std::runtime_error(why); });
        StartCursorUnit();
        StartKeyboard();
        StartVideo();
        RedrawScreen();
        UtilMessages = MessageTable{};
        // Messages are numbered from 1, hence the "- 1" below; numbers not set here stay empty
        // texts.
        UtilMessages.texts.assign(40, "");
        UtilMessages.texts[7 - 1] = "No help here";
        UtilMessages.texts[9 - 1] = "INVALID FUNCTION";
        UtilMessages.texts[10 - 1] = "UNKNOWN ERROR";
        UtilMessages.texts[11 - 1] = "DOS error ";
        UtilMessages.texts[33 - 1] = "Reading the directory";
        UtilMessages.texts[34 - 1] = ParentLabel;
        UtilMessages.texts[35 - 1] = "Enter choose  Esc leave  F1 help";
        UtilMessages.endMark = true;
        // Clears the global pointer so that a restart does not begin with a window from before it.
        UtilWindows[3] = nullptr;
        DataDirectory = "C:\\";
    }

    void MakeFile(const std::string& relative) {
        std::filesystem::path path = root.path() / relative;
        std::filesystem::create_directories(path.parent_path());
        // The temporary stream closes at the end of the statement, so the file is complete on
        // return.
        std::ofstream(path) << "x";
    }
    void MakeDir(const std::string& relative) {
        std::filesystem::create_directories(root.path() / relative);
    }

    TempDir root;
    MemoryDevice device;

  private:
    std::filesystem::path startDir_;
};
