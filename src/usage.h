// The informational parameters of the kvfix command: "--help" (or "-h") and "--version".
//
// They are answered before the platform starts, so they work without a terminal and change
// nothing. Each is recognised only as the whole first parameter; every other parameter, "-H"
// and "/?" included, keeps the meaning the program gives it (a directory or a switch).
#pragma once

// When argv[1] is exactly "--help", "-h" or "--version": writes the usage or the version line to
// standard output and ends the program, with exit code 0, or 1 when the text could not be
// written. Returns, doing nothing, for any other command line.
void AnswerInformationRequest(int argc, const char* const* argv);
