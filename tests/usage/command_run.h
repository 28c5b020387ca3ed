// Running the built programs as a user runs them: a child process with its own standard input,
// output and error, and a tmux server of the test's own for the full-screen program.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct CommandResult {
    int exitCode = -1;  // -1: it could not be started, or a signal ended it
    std::string output;
    std::string errors;
};

// Runs argv[0] (looked up in PATH when it has no "/") with argv, standard input from /dev/null,
// and the environment of the test with `extraEnvironment` ("NAME=value") added. Standard output
// goes to `outputPath` when it is given, else it is captured like standard error.
CommandResult RunCommand(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extraEnvironment = {},
                         const char* outputPath = nullptr);

// `text` as one word for the shell, in single quotes.
std::string ShellWord(const std::string& text);

// Polls `ready` every 100 ms until it holds or `limit` has passed; true when it held. Only for
// waiting on a real program in a real terminal, with a limit far beyond what it needs.
bool PollUntil(const std::function<bool()>& ready,
               std::chrono::milliseconds limit = std::chrono::seconds(45));

// A tmux server on a socket named for this test process, killed (it alone) at the end.
class OwnTmuxServer {
  public:
    OwnTmuxServer();
    ~OwnTmuxServer();
    OwnTmuxServer(const OwnTmuxServer&) = delete;
    OwnTmuxServer& operator=(const OwnTmuxServer&) = delete;

    // tmux -L <own socket> -f /dev/null followed by `args`.
    CommandResult Run(const std::vector<std::string>& args) const;

  private:
    std::string socket_;
};

// Whether a tmux can be run.
bool TmuxAvailable();
