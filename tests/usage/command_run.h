// Running the built programs as a user runs them: a child process with the test's environment
// and its own standard input, output and error, and waits on a program in a real terminal.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/command_run.h"

// Runs argv[0] (looked up in PATH when it has no "/") with argv, standard input from /dev/null,
// and the environment of the test with `extraEnvironment` ("NAME=value") added. Standard output
// goes to `outputPath` when it is given, else it is captured like standard error.
CommandResult RunCommand(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extraEnvironment = {},
                         const char* outputPath = nullptr);

// Polls `ready` every 100 ms until it holds or `limit` has passed; true when it held. Only for
// waiting on a real program in a real terminal, with a limit far beyond what it needs.
bool PollUntil(const std::function<bool()>& ready,
               std::chrono::milliseconds limit = std::chrono::seconds(45));
