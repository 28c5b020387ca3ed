// Child processes with the test's environment, and polling.
#include "command_run.h"

#include <cstring>
#include <thread>

// Builds a child's environment out of the test's own and hands it to RunCommandWith; apart from
// that, waits on a condition by polling. Inherited entries that are given anew are dropped before
// the extra ones are appended, so the child does not see both values.
CommandResult RunCommand(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extraEnvironment, const char* outputPath) {
    // The test's environment, less the names `extraEnvironment` gives anew.
    auto givenAnew = [&](const std::string& entry) {
        for (const std::string& extra : extraEnvironment) {
            size_t equals = extra.find('=');
            // The comparison takes in the "=", so an extra KV=1 replaces KV=0 but leaves KVPATH
            // alone.
            if (equals != std::string::npos &&
                std::strncmp(extra.c_str(), entry.c_str(), equals + 1) == 0)
                return true;
        }
        return false;
    };
    CommandSetup setup;
    setup.outputPath = outputPath;
    for (const std::string& entry : TestEnvironment())
        if (!givenAnew(entry)) setup.environment.push_back(entry);
    setup.environment.insert(setup.environment.end(), extraEnvironment.begin(),
                             extraEnvironment.end());
    return RunCommandWith(argv, setup);
}

bool PollUntil(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Tested before the clock, so even a zero limit gives it one try.
        if (ready()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}
