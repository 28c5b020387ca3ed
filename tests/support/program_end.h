// Running a piece of the program that must end it, in a test.
#pragma once

#include "platform/exit_chain.h"

// The exit code `action` ended the program with; -1 when it returned instead.
template <typename Action>
int ExitCodeOf(Action action) {
    try {
        action();
    } catch (const ProgramEnded& ended) {
        return ended.code;
    }
    return -1;
}
