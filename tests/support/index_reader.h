// Index files read from the file format (never through the engine), for tests: the product's
// reader of the check (check/check.h), with the entries of a file by its path.
#pragma once

#include <string>
#include <vector>

#include "check/check.h"

// The entries of the file in tree order; empty when it cannot be read.
std::vector<IndexEntryImage> ReadIndexEntries(const std::string& hostPath, int keyLength,
                                              bool zeroTerminated = false);
