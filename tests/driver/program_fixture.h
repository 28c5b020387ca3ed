// Program tests: the whole start-up and rebuild on the memory device, with a temporary
// directory as drive C: (the current directory) and the build directory as drive D: (the
// program's own directory, where the side files are).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "driver/rebuild.h"
#include "platform/dos_system.h"
#include "platform/exit_chain.h"
#include "platform/memory_device.h"
#include "platform/platform_start.h"
#include "support/data_file_builder.h"
#include "support/data_file_reader.h"
#include "support/index_checker.h"
#include "support/index_reader.h"
#include "support/temp_dir.h"

struct ScriptFailure {
    std::string why;
};

class ProgramTest : public ::testing::Test {
  protected:
    TempDir root;
    MemoryDevice device;
    int exitCode = -1;
    GeneratedTables ranWith = ThisBuildTables();
    // Whether the run looks for a layout file beside the chosen data file, as the program does
    // when no layout is named.
    bool searchLayout = false;

    void SetUp() override {
        ASSERT_EQ(chdir(root.path().c_str()), 0);
        device.SetFailureHandler([](const std::string& why) { throw ScriptFailure{why}; });
    }

    // Runs kvfix with `args` until it ends; the screen stays readable on the device.
    void Run(std::vector<std::string> args = {},
             const GeneratedTables& tables = ThisBuildTables()) {
        ranWith = tables;
        std::vector<const char*> argv{"kvfix"};
        for (const std::string& a : args) argv.push_back(a.c_str());
        std::string driveMap = root.DriveMap() + ";D=" + KVFIX_BINARY_DIR;
        StartPlatformForTests(static_cast<int>(argv.size()), argv.data(), driveMap.c_str(), device);
        SetProgramPathForTests("D:\\KVFIX");
        SearchLayoutAfterChoice = searchLayout;
        RunLayoutName.clear();
        try {
            RunProgram(tables);
        } catch (const ProgramEnded& end) {
            exitCode = end.code;
        } catch (const ScriptFailure& failure) {
            ADD_FAILURE() << "script: " << failure.why << "\n" << device.ScreenText();
        }
    }

    // The check of the data file `name` and its index files, under the description the last
    // run used: after a whole rebuild it finds nothing.
    void ExpectCheckFindsNothing(const std::string& name = "ORDERS.BLF") const {
        EXPECT_EQ(CheckReportOf(HostPath(name), ranWith), "");
    }

    std::filesystem::path HostFile(const std::string& name) const { return root.path() / name; }
    std::string HostPath(const std::string& name) const { return HostFile(name).string(); }

    // The screen row `row` of the memory device, as code page 437 bytes.
    std::string Row(int row, int column = 1, int count = -1) const {
        return device.RowText(row, column, count);
    }
    bool ScreenShows(const std::string& text) const {
        return device.ScreenText().find(text) != std::string::npos;
    }
};

// The bytes after the SlotMark of a record of this build's layout: each (field, text) pair is
// stored as the field's length-prefixed text, and `memo` in field 4.
std::string RecordBody(std::initializer_list<std::pair<int, std::string>> texts, int32_t memo = 0);
// A record builder of 255-byte records (this build's record length).
inline DataFileBuilder ThisBuildFile() {
    return DataFileBuilder(255);
}
// The text of field `field` of a record read back (slot bytes including the SlotMark).
std::string FieldOf(const std::vector<uint8_t>& slot, int field);
int32_t MemoFieldOf(const std::vector<uint8_t>& slot);
