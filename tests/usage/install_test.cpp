// make install's rules, run into a temporary DESTDIR: the layout under the prefix, and the
// installed program started through its link with no environment at all, in a real terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "command_run.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Installs the build tree's program under `prefix` inside `destdir`, as make install does.
CommandResult Install(const fs::path& destdir, const std::string& prefix) {
    return RunCommand({KVFIX_CMAKE_COMMAND, "--install", KVFIX_BINARY_DIR, "--prefix", prefix},
                      {"DESTDIR=" + destdir.string()});
}

TEST(Install, PutsTheProgramWithItsSideFilesUnderThePrefixAndLinksItFromBin) {
    TempDir destdir;
    for (const std::string prefix : {"/usr/local", "/opt/kv"}) {
        SCOPED_TRACE(prefix);
        CommandResult install = Install(destdir.path(), prefix);
        ASSERT_EQ(install.exitCode, 0) << install.output << install.errors;

        fs::path root = destdir.path() / prefix.substr(1);
        fs::path lib = root / "lib/kvfix";
        EXPECT_EQ(access((lib / "kvfix").c_str(), X_OK), 0);
        EXPECT_GT(fs::file_size(lib / "KVLANG.LAN"), 0u);
        EXPECT_GT(fs::file_size(lib / "KV_UTIL.IWF"), 0u);
        EXPECT_TRUE(fs::is_regular_file(root / "share/man/man1/kvfix.1"));
        EXPECT_TRUE(fs::is_regular_file(root / "share/bash-completion/completions/kvfix"));
        ASSERT_TRUE(fs::is_symlink(root / "bin/kvfix"));
        // Relative, so the tree still works when DESTDIR is left behind.
        EXPECT_EQ(fs::read_symlink(root / "bin/kvfix"), "../lib/kvfix/kvfix");

        CommandResult version = RunCommand({(root / "bin/kvfix").string(), "--version"});
        EXPECT_EQ(version.output, "kvfix " KVFIX_VERSION "\n");
    }
    // Installing again over an installed tree replaces it.
    EXPECT_EQ(Install(destdir.path(), "/usr/local").exitCode, 0);
}

// The program finds its side files beside its real self, through the link, with no KVPATH, no
// PATH and no KVDRIVES; Esc in the selection window then ends it and touches no file.
TEST(Install, InstalledProgramReachesTheSelectionWindowWithNoEnvironment) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    TempDir destdir;
    CommandResult install = Install(destdir.path(), "/usr/local");
    ASSERT_EQ(install.exitCode, 0) << install.output << install.errors;
    fs::path data = destdir.path() / "data";
    fs::create_directory(data);
    const std::string bytes = "not a data file, only a name to list";
    std::ofstream(data / "ORDERS.BLF", std::ios::binary) << bytes;

    // The shell that starts kvfix writes its exit code down: tmux does not always reap a pane's
    // process, so its own record of the exit status may never come.
    OwnTmuxServer tmux("usage", {TestEnvironment()});
    std::string program = (destdir.path() / "usr/local/bin/kvfix").string();
    fs::path status = destdir.path() / "status";
    CommandResult started =
        tmux.Run({"start-server", ";", "set-option", "-g", "remain-on-exit", "on", ";",
                  "new-session", "-d", "-s", "kvfix", "-x", "80", "-y", "25", "-c", data.string(),
                  "env -i TERM=tmux-256color LANG=C.UTF-8 " + ShellWord(program) + "; echo $? >" +
                      ShellWord(status.string())});
    ASSERT_EQ(started.exitCode, 0) << started.errors;

    std::string screen;
    auto capture = [&] {
        screen = tmux.Run({"capture-pane", "-p", "-t", "kvfix"}).output;
        return screen;
    };
    // The title and the key help come from the program and its language file, the entry from
    // the directory it started in.
    bool shown = PollUntil([&] {
        capture();
        return screen.find("*.BLF") != std::string::npos &&
               screen.find("Enter choose or open") != std::string::npos &&
               screen.find("ORDERS.BLF") != std::string::npos;
    });
    ASSERT_TRUE(shown) << "the selection window did not appear; the screen:\n" << screen;

    tmux.Run({"send-keys", "-t", "kvfix", "Escape"});
    // The box that follows closes after 4 seconds or at a key.
    PollUntil([&] { return capture().find("Enter choose or open") == std::string::npos; });
    tmux.Run({"send-keys", "-t", "kvfix", "Space"});
    std::string code;
    bool ended = PollUntil([&] {
        std::ifstream in(status);
        return static_cast<bool>(std::getline(in, code));
    });
    ASSERT_TRUE(ended) << "kvfix did not end; the screen:\n" << capture();
    EXPECT_EQ(code, "10");  // nothing chosen

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(data))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"ORDERS.BLF"});
    std::ifstream in(data / "ORDERS.BLF", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
}

}  // namespace
