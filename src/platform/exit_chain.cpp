// The chain of exit steps, run newest first by EndProgram, and the device's shutdown after them.
#include "platform/exit_chain.h"

#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <vector>

#include "platform/device.h"

namespace {
std::vector<ExitStep>& Steps() {
    static std::vector<ExitStep> steps;
    return steps;
}
Terminator CurrentTerminator = nullptr;
FinalStep CurrentFinalStep = nullptr;
}  // namespace

void RegisterExitStep(ExitStep step) {
    if (step) Steps().push_back(step);
}

void EndProgram(int code) {
    // Each step is taken off the chain before it runs, so a step that ends the program again
    // does not run twice and the remaining steps still run.
    auto& steps = Steps();
    while (!steps.empty()) {
        ExitStep step = steps.back();
        steps.pop_back();
        step();
    }
    // The last screen is shown before the device lets the terminal go, so a halt message
    // stays readable.
    PresentScreen(true);
    CurrentDevice().Shutdown();
    if (FinalStep step = CurrentFinalStep) {
        CurrentFinalStep = nullptr;
        step(code);
    }
    if (CurrentTerminator) CurrentTerminator(code);
    std::exit(code);
}

void SetTerminator(Terminator terminator) {
    CurrentTerminator = terminator;
}

void SetFinalStep(FinalStep step) {
    CurrentFinalStep = step;
}

void ResetExitChain() {
    Steps().clear();
    CurrentFinalStep = nullptr;
}

namespace {
thread_local bool workerThread = false;
}  // namespace

std::thread StartWorkerThread(std::function<void()> body) {
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    std::thread thread([body = std::move(body)] {
        workerThread = true;
        body();
    });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return thread;
}

bool OnWorkerThread() {
    return workerThread;
}
