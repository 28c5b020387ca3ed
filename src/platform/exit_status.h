// The exit statuses of kvfix, one for each way a run can end, so that a script can tell success
// from every kind of failure. The run-time error report keeps its own number (2 to 6, 100 and
// up), so the statuses below stay clear of those numbers.
#pragma once

enum ExitStatus : int {
    ExitDone = 0,              // every data file taken on was rebuilt (a check: all sound)
    ExitCannotStart = 1,       // no usable terminal, a bad command line or layout, a missing side file
    ExitNothingChosen = 10,    // Esc in the selection window: no data file was taken on
    ExitStopped = 11,          // the operator (or SIGINT/SIGTERM in batch mode) stopped the rebuild
    ExitRefused = 12,          // a data file was refused before anything changed
    ExitHalted = 13,           // a file error halted the run; the old files are kept
    ExitHungUp = 14,           // the terminal went away; the run was stopped, nothing changed
    ExitSwapFailed = 15,       // the new files could not take the old ones' place
    ExitOutOfMemory = 16,      // the out-of-memory box ended the program
    ExitCheckProblems = 20,    // a check found problems: the file needs a rebuild
    ExitCheckUnreadable = 21,  // a check could not read a file, or it is not a data file
};
