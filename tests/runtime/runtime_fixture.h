// The run-time tests' fixture: a temporary directory mapped as drive C: (and its current
// directory), the platform on the memory device, and the run time's globals put back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/exit_chain.h"
#include "platform/memory_device.h"
#include "platform/platform_start.h"
#include "runtime/dos_memory.h"
#include "runtime/global_space.h"
#include "support/temp_dir.h"
#include "support/program_end.h"

class RuntimeTest : public testing::Test {
  protected:
    TempDir root;
    MemoryDevice device;

    void SetUp() override {
        startDir_ = std::filesystem::current_path();
        Start({});
    }
    void TearDown() override {
        RunExitSteps();
        std::filesystem::current_path(startDir_);
    }

    // Runs the exit steps registered so far, as the end of a program run does.
    static void RunExitSteps() {
        try {
            EndProgram(0);
        } catch (const ProgramEnded&) {
        }
    }

    // Ends the run so far, then restarts the platform with `args` after the program name; C: is
    // the temporary directory unless `driveMap` says otherwise.
    void Start(std::vector<const char*> args, std::string driveMap = "") {
        if (started_) RunExitSteps();
        started_ = true;
        args.insert(args.begin(), "kvfix");
        if (driveMap.empty()) driveMap = root.DriveMap();
        StartPlatformForTests(static_cast<int>(args.size()), args.data(), driveMap.c_str(),
                              device);
        device.SetFailureHandler([](const std::string& why) { throw std::runtime_error(why); });
        ResetDosMemory();
        SearchPath = "";
    }

    // Writes `bytes` into the file at `relative` inside the temporary directory.
    void WriteFile(const std::string& relative, const std::string& bytes) {
        std::filesystem::path path = root.path() / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }


    bool ScreenHas(const std::string& text) const {
        return device.ScreenText().find(text) != std::string::npos;
    }

  private:
    std::filesystem::path startDir_;
    bool started_ = false;
};
