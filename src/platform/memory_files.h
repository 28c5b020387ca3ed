// A file system in memory behind the host file calls (host_files.h), for the fuzz targets and
// tests: every host path at or under one root directory (and any directories copied in) is
// served from memory (files with their
// bytes, permission bits, owner and stamps; directories; hard links; whole-file locks between
// open handles), every other path from the host. Descriptors of memory files are numbered from
// MemoryHandleBase, apart from the host's.
//
// It answers as the host does, errno for errno, for what the file services use: creation with
// and without O_EXCL, positioned and sequential transfers (holes read as zeros), sizes, renames
// over a name or refused with RENAME_NOREPLACE, removal of an open file (its handles keep the
// data), directory listings, permission bits against the effective user (root writes anything),
// fcntl whole-file locks of open file descriptions. Beyond the host it differs in this: no
// symbolic links, no other process (nothing else locks or writes a memory file), no full disk,
// and the host's working directory cannot enter a directory below the root.
#pragma once

#include <string>

#include "platform/host_files.h"

constexpr int MemoryHandleBase = 1 << 24;

// Serves everything under `root` (an existing host directory, canonical, whose own contents are
// hidden from then on) from memory, starting empty, and installs the memory calls.
void UseMemoryFiles(const std::string& root);
// Serves the host directory `directory` (canonical) from memory too, holding a copy of its
// regular files as they are now (read once; subdirectories are left out). For files that do not
// change while the memory calls are in use, such as the side files beside the program. False
// when it cannot be read.
bool CopyIntoMemory(const std::string& directory);
// Closes every memory descriptor and puts every mount back as it started: the root empty, a
// copied directory with its copies as they were read.
void ClearMemoryFiles();
// The host's own calls again; everything held in memory is freed.
void StopMemoryFiles();
// The memory calls (forwarding outside the root), for a caller that installs them itself.
const HostFileCalls& MemoryFileCalls();
