// The engine tests' fixture: a temporary directory mapped as C: and made the current directory
// (so KVIOERR.OR lands there), a memory device whose clock reads 14:05:09 on 3 July 2026, and a
// freshly started engine with every setting off.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/exit_status.h"
#include "engine/data_file.h"
#include "engine/record_file.h"
#include "platform/exit_chain.h"
#include "platform/memory_device.h"
#include "platform/platform_start.h"
#include "support/data_file_reader.h"
#include "support/temp_dir.h"

class EngineTest : public testing::Test {
  protected:
    TempDir dir;
    MemoryDevice device;
    std::filesystem::path savedDirectory;

    void SetUp() override {
        savedDirectory = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        const char* argv[] = {"kvfix"};
        StartPlatformForTests(1, argv, dir.DriveMap().c_str(), device);
        device.SetFailureHandler([](const std::string& why) { throw std::runtime_error(why); });
        device.SetClock(WallClock{2026, 7, 3, 5, 14, 5, 9, 0});
        AdoptRecordLength = SharedAccess = CommitDataAfterUpdate = BufferedTransfers = false;
        CommitIndexAfterUpdate = KeysZeroTerminated = false;
        EngineStart();
    }
    void TearDown() override { std::filesystem::current_path(savedDirectory); }

    std::filesystem::path Host(const std::string& name) const { return dir.path() / name; }
    bool LogExists() const { return std::filesystem::exists(Host("KVIOERR.OR")); }
    std::string Log() const {
        std::vector<uint8_t> bytes = ReadFileBytes(Host("KVIOERR.OR"));
        return std::string(bytes.begin(), bytes.end());
    }

    // Row `row` of the screen without its trailing blanks.
    std::string Row(int row) const {
        std::string text = device.RowText(row);
        return text.erase(text.find_last_not_of(' ') + 1);
    }

    // Runs `action`, which must halt the program: one scripted key is consumed and the program
    // ends with the halted status. Gives the three halt rows.
    std::vector<std::string> Halt(const std::function<void()>& action) {
        device.Key('x');
        try {
            action();
            ADD_FAILURE() << "the engine did not halt";
        } catch (const ProgramEnded& ended) {
            EXPECT_EQ(ended.code, ExitHalted);
        }
        EXPECT_TRUE(device.ScriptDone()) << "the halt did not wait for a key";
        return {Row(1), Row(2), Row(3)};
    }
};

// The log the engine writes at the fixture's time.
inline std::string ExpectedLog(const std::string& errorLine, const std::string& path = "",
                               const std::string& record = "") {
    std::string log =
        "Database I/O Fatal Error generated at  14:5:9 7/3/2026\r\n\r\n" + errorLine + "\r\n\r\n";
    if (!path.empty()) log += "File: " + path + "\r\nRecord: " + record + "\r\n";
    return log;
}

// Runs `body` in a forked child and gives its exit code: 0 when body returned true, 1 when it
// returned false or threw, -1 when the child did not exit normally.
inline int RunInChild(const std::function<bool()>& body) {
    pid_t child = fork();
    if (child == 0) {
        bool ok = false;
        try {
            ok = body();
        } catch (...) {
        }
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
