// Running a command as a child process for a test: standard input from /dev/null, the
// environment the test chooses, its output and exit status captured. Also quoting for the shell
// and a tmux server on a socket of the test's own.
#pragma once

#include <string>
#include <vector>

struct CommandResult {
    int exitCode = -1;  // -1: it could not be started, or a signal ended it
    std::string output;
    std::string errors;
};

// How a command runs: its whole environment ("NAME=value" entries), where its standard output
// goes (the file `outputPath` when given, else captured in `output`), and whether its standard
// error joins `output` instead of being captured in `errors`.
struct CommandSetup {
    std::vector<std::string> environment;
    const char* outputPath = nullptr;
    bool errorsWithOutput = false;
};

// Runs argv[0] (looked up in PATH when it has no "/") with argv and waits for it to end, with no
// time limit. When it cannot be started, the reason is put where its standard error would go.
CommandResult RunCommandWith(const std::vector<std::string>& argv, const CommandSetup& setup);

// The environment of the test process, as it stands.
std::vector<std::string> TestEnvironment();

// `text` as one word for sh, in single quotes.
std::string ShellWord(const std::string& text);

// Whether a tmux can be run from the PATH.
bool TmuxAvailable();

// A tmux server on a socket named for `label`, this test process and a count, so that servers of
// parallel tests never meet; it alone is killed at the end.
class OwnTmuxServer {
  public:
    // Its tmux commands run as `setup` says.
    OwnTmuxServer(const std::string& label, CommandSetup setup);
    ~OwnTmuxServer();
    OwnTmuxServer(const OwnTmuxServer&) = delete;
    OwnTmuxServer& operator=(const OwnTmuxServer&) = delete;

    // tmux -L <own socket> -f /dev/null followed by `args`.
    CommandResult Run(const std::vector<std::string>& args) const;

  private:
    std::string socket_;
    CommandSetup setup_;
};
