// The manual page: it renders without warnings, and it keeps up with the program's version and
// with the names the usage text gives.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "command_run.h"

namespace {

const std::string Page = std::string(KVFIX_SOURCE_DIR) + "/docs/kvfix.1";

bool GroffAvailable() {
    return RunCommand({"groff", "-v"}).exitCode == 0;
}

TEST(ManualPage, RendersWithoutWarnings) {
    if (!GroffAvailable()) GTEST_SKIP() << "groff is not installed";
    CommandResult run = RunCommand({"groff", "-man", "-ww", "-z", Page});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.errors, "");
}

TEST(ManualPage, CarriesTheVersionAndEveryNameOfTheUsage) {
    if (!GroffAvailable()) GTEST_SKIP() << "groff is not installed";
    std::ifstream source(Page);
    std::string heading;
    std::getline(source, heading);
    EXPECT_NE(heading.find("\"kvfix " KVFIX_VERSION "\""), std::string::npos) << heading;

    // Plain text, without hyphenation marks or bold and underline overstrikes.
    CommandResult page = RunCommand({"groff", "-man", "-Tascii", "-P-cbou", Page});
    ASSERT_EQ(page.exitCode, 0) << page.errors;
    CommandResult usage = RunCommand({std::string(KVFIX_BINARY_DIR) + "/kvfix", "--help"});
    ASSERT_EQ(usage.exitCode, 0);
    for (const char* name : {"--help", "-h", "--version", "-LCD", "-CS", "-K", "KVDRIVES", "KVPATH",
                             "PATH", "NO_COLOR", "KVMOUSE", "TERM", "LANG", "KVLANG.LAN",
                             "KV_UTIL.IWF", "KVATTR.SET", "KVIOERR.OR", "--layout",
                             "--print-layout", "KVLAYOUT", "KVFIX.LAY"}) {
        EXPECT_NE(usage.output.find(name), std::string::npos) << "usage lacks " << name;
        EXPECT_NE(page.output.find(name), std::string::npos) << "manual page lacks " << name;
    }
    // The keys of every window the program shows.
    for (const char* section :
         {"Selection window", "During the rebuild", "Duplicate-key window", "Mouse", "EXIT STATUS"})
        EXPECT_NE(page.output.find(section), std::string::npos) << section;
}

}  // namespace
