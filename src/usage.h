// The informational options of the kvfix command ("--help" or "-h", "--version" or "-V") and
// the command line's errors, answered before the platform starts, so they work without a
// terminal and change nothing.
#pragma once

#include "options/command_options.h"

// Reads the command line. Answers --help and --version on standard output (exit code 0, or 1
// when the text could not be written whole); ends on a bad command line with one line on
// standard error that points at --help (exit code ExitCannotStart); otherwise returns the
// options.
CommandOptions TakeCommandOptions(int argc, const char* const* argv);
