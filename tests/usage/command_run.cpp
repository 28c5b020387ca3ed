// Child processes and the test's own tmux server.
#include "command_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/temp_dir.h"

extern char** environ;

namespace {

std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

CommandResult RunCommand(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extraEnvironment, const char* outputPath) {
    CommandResult result;
    if (argv.empty()) return result;
    TempDir capture;
    std::string outPath = outputPath ? outputPath : (capture.path() / "out").string();
    std::string errPath = (capture.path() / "err").string();

    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // The test's environment, less the names `extraEnvironment` gives anew.
    auto givenAnew = [&](const char* entry) {
        for (const std::string& extra : extraEnvironment) {
            size_t equals = extra.find('=');
            if (equals != std::string::npos && std::strncmp(extra.c_str(), entry, equals + 1) == 0)
                return true;
        }
        return false;
    };
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry)
        if (!givenAnew(*entry)) environment.push_back(*entry);
    for (const std::string& entry : extraEnvironment)
        environment.push_back(const_cast<char*>(entry.c_str()));
    environment.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = 0;
    int failed = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return result;

    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (!outputPath) result.output = FileText(outPath);
    result.errors = FileText(errPath);
    return result;
}

std::string ShellWord(const std::string& text) {
    std::string word = "'";
    for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

bool PollUntil(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (ready()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

OwnTmuxServer::OwnTmuxServer() : socket_("kvfix-usage-" + std::to_string(getpid())) {}

OwnTmuxServer::~OwnTmuxServer() {
    Run({"kill-server"});
}

CommandResult OwnTmuxServer::Run(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"tmux", "-L", socket_, "-f", "/dev/null"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv);
}

bool TmuxAvailable() {
    return RunCommand({"tmux", "-V"}).exitCode == 0;
}
