// Child processes, shell words and the test's own tmux servers.
#include "support/command_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "support/temp_dir.h"

// Commands are started with posix_spawnp from an argument list, an environment and file
// redirections, then waited for, and the captured files are read back into a CommandResult. The
// tmux server class uses the same runner: each call puts its arguments after the socket name fixed
// in the constructor, and the destructor sends kill-server that way. The exit code stays -1 unless
// the child exits normally.
extern char** environ;

namespace {

std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// The streams go to files rather than pipes, so that neither can fill up while the other is
// read, and the wait ends with the command even if something it started keeps them open.
CommandResult RunCommandWith(const std::vector<std::string>& argv, const CommandSetup& setup) {
    CommandResult result;
    // argv[0] is read below, so an empty list gives the default result, with no error text.
    if (argv.empty()) return result;
    TempDir capture;
    std::string outPath = setup.outputPath ? setup.outputPath : (capture.path() / "out").string();
    std::string errPath = (capture.path() / "err").string();

    std::vector<char*> args, environment;
    // These arrays only borrow the strings of argv and setup, and each must end with a null
    // pointer.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    for (const std::string& entry : setup.environment)
        environment.push_back(const_cast<char*>(entry.c_str()));
    environment.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (setup.errorsWithOutput) {
        // File actions run in the order added, so standard output is already open on its file
        // here. Both streams then share one file offset and do not overwrite each other.
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    pid_t child = 0;
    int failed = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, so errno is not consulted.
    if (failed != 0) {
        std::string reason = "cannot run " + argv[0] + ": " + std::strerror(failed);
        (setup.errorsWithOutput ? result.output : result.errors) = reason;
        return result;
    }

    int status = 0;
    // A signal handled in the test process can interrupt the wait; it is then repeated, so that
    // the status read below is the child's.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (!setup.outputPath) result.output = FileText(outPath);
    if (!setup.errorsWithOutput) result.errors = FileText(errPath);
    return result;
}

std::vector<std::string> TestEnvironment() {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) environment.push_back(*entry);
    return environment;
}

std::string ShellWord(const std::string& text) {
    std::string word = "'";
    // A quote closes the word, adds an escaped quote and reopens it: it's becomes 'it'\''s'. Empty
    // text gives '', still one word.
    for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

bool TmuxAvailable() {
    return RunCommandWith({"tmux", "-V"}, {TestEnvironment()}).exitCode == 0;
}

OwnTmuxServer::OwnTmuxServer(const std::string& label, CommandSetup setup)
    : setup_(std::move(setup)) {
    // Shared by all instances, so two servers with the same label in one process get different
    // sockets.
    static std::atomic<int> servers{0};
    socket_ = "kvfix-" + label + "-" + std::to_string(getpid()) + "-" + std::to_string(servers++);
}

OwnTmuxServer::~OwnTmuxServer() {
    Run({"kill-server"});
}

CommandResult OwnTmuxServer::Run(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"tmux", "-L", socket_, "-f", "/dev/null"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommandWith(argv, setup_);
}
