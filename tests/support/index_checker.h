// The tests' checker is the product's (check/check.h); these give its findings as lines, one
// problem each ("page 3: holds 5 items; ..."), so that an empty list is a sound file.
#pragma once

#include <string>
#include <vector>

#include "check/check.h"
#include "support/index_reader.h"

// The index file rules alone: the status record, the tree and the released pages.
std::vector<std::string> CheckIndexImage(const IndexImage& image, bool allowDuplicates);
std::vector<std::string> CheckIndexFile(const std::string& hostPath, int keyLength,
                                        bool allowDuplicates, bool zeroTerminated = false);
// The problems joined one a line, for test failure messages.
std::string ProblemText(const std::vector<std::string>& problems);

// The whole check of the data file at `hostPath` with its index files under `tables`: empty
// when it is sound, else its report (problem lines and summary).
std::string CheckReportOf(const std::string& hostPath,
                          const GeneratedTables& tables = ThisBuildTables());
