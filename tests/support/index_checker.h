// The index checker: reads an index file from the file format (never through the engine) and
// lists every way it breaks the tree and file rules. An empty list is a sound file.
//
// Checked: the file is whole records of the page size and the status record names that size;
// StoredSlotCount equals the records in the file; StoredRoot names the root (0 only for an empty
// tree) and every page is reached from it exactly once; the root holds 1 to 36 items and every
// other page 18 to 36; all leaves are at one depth and inner pages have all their children;
// key length bytes fit the key length; entries ascend strictly in entry order (byte order, and
// with duplicates the record number, unsigned, between equal keys), so each is there once; the
// deleted-slot chain holds exactly the slots that are not pages, FreeCount of them.
#pragma once

#include <string>
#include <vector>

#include "support/index_reader.h"

std::vector<std::string> CheckIndexImage(const IndexImage& image, bool allowDuplicates);
std::vector<std::string> CheckIndexFile(const std::string& hostPath, int keyLength,
                                        bool allowDuplicates, bool zeroTerminated = false);
// The problems joined one a line, for test failure messages.
std::string ProblemText(const std::vector<std::string>& problems);
