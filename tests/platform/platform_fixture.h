// A temporary directory mapped as drive C:, a memory device whose failures throw, and a clean
// platform for each test.
#pragma once

#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/memory_device.h"
#include "platform/platform_start.h"
#include "support/temp_dir.h"

// Lets a test run against a scratch directory and an in-memory device, with device failures turned
// into exceptions a test can expect. SetUp records the working directory, installs the throwing
// handler and only then starts the platform on the drive map; a test may call Start again with
// another map. TearDown detaches the device and changes back to the recorded directory. The file
// helpers work on the host side, under the same root.
struct DeviceFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class PlatformTest : public testing::Test {
  protected:
    void SetUp() override {
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        startDir_ = cwd;
        device.SetFailureHandler([](const std::string& why) { throw DeviceFailure(why); });
        Start(tempDir.DriveMap());
    }
    void TearDown() override {
        // Must come before the fixture's members are destroyed, since the platform was given a
        // reference to device.
        SetDevice(nullptr);
        if (chdir(startDir_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << startDir_;
    }

    void Start(const std::string& driveMap) {
        const char* argv[] = {"kvfix"};
        StartPlatformForTests(1, argv, driveMap.c_str(), device);
    }
    // Creates a host file under the mapped root with the given contents.
    void MakeFile(const std::string& relative, const std::string& contents = "") {
        std::filesystem::path path = std::filesystem::path(root) / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << contents;
    }
    void MakeDir(const std::string& relative) {
        std::filesystem::create_directories(std::filesystem::path(root) / relative);
    }
    // A missing file reads as an empty string; HostExists tells the two apart.
    std::string ReadHost(const std::string& relative) {
        std::ifstream in(std::filesystem::path(root) / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool HostExists(const std::string& relative) {
        return std::filesystem::exists(std::filesystem::path(root) / relative);
    }

    TempDir tempDir;
    // Declared after tempDir because members initialize in declaration order and this one reads
    // its path.
    std::string root = tempDir.path().string();
    MemoryDevice device;

  private:
    std::string startDir_;
};
