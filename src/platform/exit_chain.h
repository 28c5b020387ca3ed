// The program's chain of exit steps and its one way out, EndProgram.
#pragma once

#include <functional>
#include <thread>

using ExitStep = void (*)();

// Puts `step` in front of the chain: it runs before every step registered earlier.
void RegisterExitStep(ExitStep step);

// Runs the exit steps newest first (each once, even if one of them ends the program again),
// then terminates the process with `code`.
[[noreturn]] void EndProgram(int code);

// What EndProgram calls after the exit steps; the default exits the process. Tests install a
// terminator that throws ProgramEnded so that the test can unwind and look at the result.
using Terminator = void (*)(int code);
void SetTerminator(Terminator terminator);

struct ProgramEnded {
    int code;
};

// What runs after the device has let the terminal go, given the exit code: the per-file lines
// on standard output come there, below whatever the device leaves on the screen. Forgotten by
// ResetExitChain.
using FinalStep = void (*)(int code);
void SetFinalStep(FinalStep step);

// Forgets every registered step (tests start each program run from an empty chain).
void ResetExitChain();

// A worker of the program's own thread, running `body`: it never ends the program itself, the
// out-of-memory handler hands its failure back to it (std::bad_alloc: OnWorkerThread), and
// signals are left to the program's thread, whose handlers restore the terminal.
std::thread StartWorkerThread(std::function<void()> body);
bool OnWorkerThread();
