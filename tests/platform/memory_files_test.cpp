// The in-memory file system against the host: the same calls on a host directory and on a
// memory root give the same results, errors and observable state; and the DOS file services
// run over it.
#include "platform/memory_files.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "platform/dos_paths.h"
#include "platform_fixture.h"
#include "support/temp_dir.h"

namespace {

// One side of the comparison: a table of calls, a root directory and the descriptors opened.
struct Side {
    // Steps reach the file system only through this table, so one script can drive either side
    // unchanged.
    const HostFileCalls& calls;
    std::string root;
    // Keyed by a label from the script, because the descriptor numbers differ between the sides.
    // An entry stays after its descriptor is closed, which lets a step use a closed handle on
    // purpose.
    std::map<std::string, int> handles;

    std::string Path(const std::string& name) const {
        // The empty name stands for the root directory itself.
        return name.empty() ? root : root + "/" + name;
    }
    int Fd(const std::string& handle) const {
        auto found = handles.find(handle);
        // An unknown label becomes -1, which the host rejects with EBADF; the "bad descriptor"
        // step relies on this.
        return found == handles.end() ? -1 : found->second;
    }
};

// Turns a result into text that can be compared across the sides. A failure takes its name from
// errno, so this has to run before another call can overwrite it; a missing file, for example,
// gives "error ENOENT".
std::string Outcome(long result) {
    if (result < 0) return std::string("error ") + strerrorname_np(errno);
    return "ok " + std::to_string(result);
}

// "ok" or the error, for calls whose success value is a descriptor or does not matter.
std::string Done(long result) {
    // Drops the number on success, since a descriptor of 5 on the host and a much larger one in
    // memory are both correct. Failures keep their errno name.
    return result < 0 ? Outcome(result) : "ok";
}

std::string Open(Side& side, const std::string& handle, const std::string& name, int flags,
                 mode_t mode = 0666) {
    // The label is recorded only when the open succeeds, so a failed open leaves an earlier
    // descriptor under the same label in place. The mode matters only when the flags make the call
    // create a file.
    const int fd = side.calls.open(side.Path(name).c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0) side.handles[handle] = fd;
    return Done(fd);
}

std::string Close(Side& side, const std::string& handle) {
    return Done(side.calls.close(side.Fd(handle)));
}

// Shows only what both sides can be expected to share: type, permission bits, size and link count.
// Inode numbers and times are left out because they would differ. The mask 07777 removes the type
// bits, so a new file with mode 0640 under a umask of 022 reads "file 0640 size 0 links 1".
std::string Shown(const struct stat& info) {
    char text[96];
    snprintf(text, sizeof text, "%s %04o size %lld links %lu",
             S_ISDIR(info.st_mode)   ? "dir"
             : S_ISREG(info.st_mode) ? "file"
                                     : "other",
             static_cast<unsigned>(info.st_mode & 07777), static_cast<long long>(info.st_size),
             static_cast<unsigned long>(info.st_nlink));
    return text;
}

std::string Stat(Side& side, const std::string& name) {
    struct stat info;
    if (side.calls.stat(side.Path(name).c_str(), &info) != 0) return Outcome(-1);
    // A directory's size is the file system's own affair.
    if (S_ISDIR(info.st_mode)) info.st_size = 0;
    return Shown(info);
}

// Asks through the descriptor instead of a name, so it still works on a file whose last name has
// been unlinked.
std::string Fstat(Side& side, const std::string& handle) {
    struct stat info;
    if (side.calls.fstat(side.Fd(handle), &info) != 0) return Outcome(-1);
    if (S_ISDIR(info.st_mode)) info.st_size = 0;
    return Shown(info);
}

std::string Pwrite(Side& side, const std::string& handle, const std::string& bytes, off_t at) {
    return Outcome(side.calls.pwrite(side.Fd(handle), bytes.data(), bytes.size(), at));
}

std::string Pread(Side& side, const std::string& handle, size_t count, off_t at) {
    // The filler exposes a call that reports more bytes than it stored: the surplus would show up
    // as question marks.
    std::string bytes(count, '?');
    ssize_t got = side.calls.pread(side.Fd(handle), bytes.data(), count, at);
    if (got < 0) return Outcome(got);
    bytes.resize(static_cast<size_t>(got));
    // Makes the zero bytes of a hole visible. After "hello" at 0 and a byte at 9000, twelve bytes
    // from 0 read as "hello.......".
    std::replace(bytes.begin(), bytes.end(), '\0', '.');
    return "read \"" + bytes + "\"";
}

std::string Write(Side& side, const std::string& handle, const std::string& bytes) {
    return Outcome(side.calls.write(side.Fd(handle), bytes.data(), bytes.size()));
}

// Unlike Pread, this starts at the descriptor's current position and moves it on by the bytes
// read, so the result depends on the steps before it.
std::string Read(Side& side, const std::string& handle, size_t count) {
    std::string bytes(count, '?');
    ssize_t got = side.calls.read(side.Fd(handle), bytes.data(), count);
    if (got < 0) return Outcome(got);
    bytes.resize(static_cast<size_t>(got));
    return "read \"" + bytes + "\"";
}

std::string List(Side& side, const std::string& name) {
    std::vector<std::string> names;
    if (side.calls.list(side.Path(name).c_str(), names) != 0) return Outcome(-1);
    // The host returns directory entries in no fixed order; sorting keeps that from counting as a
    // difference.
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& entry : names) text += entry + " ";
    return text;
}

std::string FindIgnoringCase(Side& side, const std::string& directory, const std::string& name) {
    // A success that never sets the result would show as "?", distinct from an empty answer.
    std::string found = "?";
    if (side.calls.findIgnoringCase(side.Path(directory).c_str(), name, found) != 0)
        return Outcome(-1);
    return "found \"" + found + "\"";
}

// Asks whether a write lock on the whole file would be granted, without taking one. The length
// left at zero means up to the end of the file, however far it grows. If something is in the way,
// the call overwrites the structure with that lock; otherwise it only sets the type to F_UNLCK.
std::string LockTest(Side& side, const std::string& handle, int command) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (side.calls.lock(side.Fd(handle), command, &lock) != 0) return Outcome(-1);
    return lock.l_type == F_UNLCK ? "free" : "locked";
}

// Takes, changes or, with F_UNLCK, releases a lock on the whole file without waiting. An F_OFD
// lock belongs to the open file, not to the process, so two opens in this one test process can
// conflict. The zeroed structure matters here: Linux requires l_pid to be 0 for these commands.
std::string LockWhole(Side& side, const std::string& handle, short type = F_WRLCK) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return Done(side.calls.lock(side.Fd(handle), F_OFD_SETLK, &lock));
}

using Script = std::vector<std::pair<const char*, std::function<std::string(Side&)>>>;

// Runs the script on the host directory and on the memory root, and expects every step's
// outcome to be the same.
void Compare(const Script& script) {
    // Two separate directories keep the sides apart; names shown in an outcome must therefore not
    // include the root.
    TempDir host, memory;
    Side hostSide{HostCallsOfTheHost(), host.path().string(), {}};
    Side memorySide{MemoryFileCalls(), memory.path().string(), {}};
    // Has to come before the first step, so that the memory table knows which root it serves.
    UseMemoryFiles(memorySide.root);
    for (const auto& [what, step] : script) {
        // Each step runs once per side, and its text is complete before the other side starts, so
        // the errno it names is its own. Steps build on the files and handles of earlier ones, and
        // a mismatch does not stop the script, so the first one reported is the one to look at.
        const std::string onHost = step(hostSide);
        const std::string inMemory = step(memorySide);
        EXPECT_EQ(inMemory, onHost) << what;
    }
    // Closes what the script left open, while the memory files are still in use. Labels already
    // closed are tried again, and their failure is ignored.
    for (auto& side : {&hostSide, &memorySide})
        for (const auto& [name, fd] : side->handles) side->calls.close(fd);
    StopMemoryFiles();
}

// Walks through the ways a path can fail. A missing directory on the way gives ENOENT, a file used
// as one gives ENOTDIR, and the memory side must tell them apart just as the host does. The label
// "x" marks opens that are meant to fail. Modes are compared after the umask, so the memory side
// has to apply the umask of the process too.
TEST(MemoryFiles, CreateOpenAndPathErrorsAsOnTheHost) {
    Compare({
        {"create", [](Side& s) { return Open(s, "a", "A", O_RDWR | O_CREAT | O_EXCL, 0640); }},
        {"mode after umask", [](Side& s) { return Stat(s, "A"); }},
        {"create again, exclusive",
         [](Side& s) { return Open(s, "x", "A", O_RDWR | O_CREAT | O_EXCL); }},
        {"open without create", [](Side& s) { return Open(s, "x", "MISSING", O_RDONLY); }},
        {"missing directory on the way", [](Side& s) { return Open(s, "x", "NO/A", O_RDONLY); }},
        {"file on the way", [](Side& s) { return Open(s, "x", "A/B", O_RDWR | O_CREAT); }},
        {"file named as a directory", [](Side& s) { return Stat(s, "A/"); }},
        {"mkdir", [](Side& s) { return Done(s.calls.mkdir(s.Path("D").c_str(), 0777)); }},
        {"mkdir again", [](Side& s) { return Done(s.calls.mkdir(s.Path("D").c_str(), 0777)); }},
        {"mkdir below a missing one",
         [](Side& s) { return Done(s.calls.mkdir(s.Path("N/E").c_str(), 0777)); }},
        {"directory for writing", [](Side& s) { return Open(s, "x", "D", O_RDWR); }},
        {"create over a directory", [](Side& s) { return Open(s, "x", "D", O_WRONLY | O_CREAT); }},
        {"directory for reading",
         [](Side& s) { return Open(s, "d", "D", O_RDONLY | O_DIRECTORY); }},
        {"file as a directory", [](Side& s) { return Open(s, "x", "A", O_RDONLY | O_DIRECTORY); }},
        {"read a directory", [](Side& s) { return Read(s, "d", 4); }},
        {"sync a directory", [](Side& s) { return Done(s.calls.fsync(s.Fd("d"))); }},
        {"path with . and ..", [](Side& s) { return Stat(s, "D/../A"); }},
        {"access of a file",
         [](Side& s) { return Done(s.calls.access(s.Path("A").c_str(), W_OK)); }},
        {"access of a missing file",
         [](Side& s) { return Done(s.calls.access(s.Path("M").c_str(), R_OK)); }},
        {"a bad descriptor", [](Side& s) { return Close(s, "never opened"); }},
        {"the root", [](Side& s) { return Stat(s, ""); }},
    });
}

// Positioned calls leave the file position alone, so after writing at 0 and 9000 the first
// sequential write still lands at 0 and turns "hello" into "HEllo". The file is then 9001 bytes
// long: a read of 8 bytes at 8995 returns only 6, five zeros and the X, and one at 9001 returns
// none without failing.
TEST(MemoryFiles, TransfersSizesAndHolesAsOnTheHost) {
    Compare({
        {"create", [](Side& s) { return Open(s, "a", "A", O_RDWR | O_CREAT | O_EXCL); }},
        {"write at 0", [](Side& s) { return Pwrite(s, "a", "hello", 0); }},
        {"write past a hole", [](Side& s) { return Pwrite(s, "a", "X", 9000); }},
        {"size", [](Side& s) { return Fstat(s, "a"); }},
        {"read over the hole", [](Side& s) { return Pread(s, "a", 12, 0); }},
        {"read across a page", [](Side& s) { return Pread(s, "a", 8, 8995); }},
        {"read at the end", [](Side& s) { return Pread(s, "a", 4, 9001); }},
        {"read past the end", [](Side& s) { return Pread(s, "a", 4, 20000); }},
        {"negative offset", [](Side& s) { return Pread(s, "a", 4, -1); }},
        {"sequential write", [](Side& s) { return Write(s, "a", "HE"); }},
        {"seek", [](Side& s) { return Outcome(s.calls.lseek(s.Fd("a"), 1, SEEK_SET)); }},
        {"sequential read", [](Side& s) { return Read(s, "a", 3); }},
        {"seek from the end",
         [](Side& s) { return Outcome(s.calls.lseek(s.Fd("a"), -2, SEEK_END)); }},
        {"seek before the start",
         [](Side& s) { return Outcome(s.calls.lseek(s.Fd("a"), -1, SEEK_SET)); }},
        {"a copy shares the position",
         [](Side& s) {
             // A duplicated descriptor shares one position with its original. The seek to two
             // before the end left it at 8999, and the failed seek did not move it; one byte read
             // through the copy moves it to 9000, so the original then gets just the final X.
             const int copy = s.calls.fcntl(s.Fd("a"), F_DUPFD_CLOEXEC, 0);
             // Recorded so that Compare closes the copy as well.
             if (copy >= 0) s.handles["copy"] = copy;
             return Read(s, "copy", 1);
         }},
        {"the original moved too", [](Side& s) { return Read(s, "a", 5); }},
        {"read-only handle", [](Side& s) { return Open(s, "r", "A", O_RDONLY); }},
        {"write through it", [](Side& s) { return Pwrite(s, "r", "no", 0); }},
        {"access mode",
         [](Side& s) { return Outcome(s.calls.fcntl(s.Fd("r"), F_GETFL, 0) & O_ACCMODE); }},
        {"write-only handle", [](Side& s) { return Open(s, "w", "A", O_WRONLY | O_TRUNC); }},
        {"read through it", [](Side& s) { return Pread(s, "w", 1, 0); }},
        {"truncated", [](Side& s) { return Fstat(s, "r"); }},
        {"sync", [](Side& s) { return Done(s.calls.fsync(s.Fd("w"))); }},
        {"close", [](Side& s) { return Close(s, "w"); }},
        {"close again", [](Side& s) { return Close(s, "w"); }},
        {"a closed handle", [](Side& s) { return Pwrite(s, "w", "x", 0); }},
        {"permission bits", [](Side& s) { return Done(s.calls.fchmod(s.Fd("a"), 0444)); }},
        {"write permission",
         [](Side& s) { return Done(s.calls.access(s.Path("A").c_str(), W_OK)); }},
        {"open a read-only file for writing", [](Side& s) { return Open(s, "x", "A", O_WRONLY); }},
        {"after chmod", [](Side& s) { return Stat(s, "A"); }},
    });
}

// Follows two files through renames and links while descriptors to them stay open. A starts with
// "old" and B with "new". After B is renamed over A, the name A gives "new", while the descriptor
// "a" still reads "old": a file lives until its last name and its last descriptor are gone.
TEST(MemoryFiles, RenameUnlinkLinkAndListingAsOnTheHost) {
    Compare({
        {"create A", [](Side& s) { return Open(s, "a", "A", O_RDWR | O_CREAT | O_EXCL); }},
        {"fill A", [](Side& s) { return Pwrite(s, "a", "old", 0); }},
        {"create B", [](Side& s) { return Open(s, "b", "B", O_RDWR | O_CREAT | O_EXCL); }},
        {"fill B", [](Side& s) { return Pwrite(s, "b", "new", 0); }},
        {"dirs",
         [](Side& s) {
             // D-1 starts with the same letter as D, so code that finds the contents of D by a
             // bare name prefix would wrongly catch it when listing or moving D.
             return Done(s.calls.mkdir(s.Path("D").c_str(), 0777)) +
                    Done(s.calls.mkdir(s.Path("D-1").c_str(), 0777)) +
                    Done(s.calls.mkdir(s.Path("E").c_str(), 0777)) +
                    Open(s, "e", "E/IN", O_WRONLY | O_CREAT);
         }},
        {"listing", [](Side& s) { return List(s, ""); }},
        {"names ignoring case",
         [](Side& s) {
             // With both "ab" and "AB" present, "Ab" fits two names and the sides must pick the
             // same one. The search covers one directory only: "in" matches inside E, not from the
             // root. The last two look in a file and in a missing directory.
             return Open(s, "lower", "ab", O_WRONLY | O_CREAT) +
                    Open(s, "upper", "AB", O_WRONLY | O_CREAT) + FindIgnoringCase(s, "", "Ab") +
                    FindIgnoringCase(s, "", "d") + FindIgnoringCase(s, "", "in") +
                    FindIgnoringCase(s, "E", "in") + FindIgnoringCase(s, "", "NONE") +
                    FindIgnoringCase(s, "A", "x") + FindIgnoringCase(s, "M", "x");
         }},
        {"listing below", [](Side& s) { return List(s, "E"); }},
        {"listing of a file", [](Side& s) { return List(s, "A"); }},
        {"listing of a missing one", [](Side& s) { return List(s, "M"); }},
        {"no-replace over a name",
         [](Side& s) {
             // With RENAME_NOREPLACE an existing target is an error (EEXIST), so A and B both keep
             // their contents for the steps below.
             return Done(
                 s.calls.rename(s.Path("B").c_str(), s.Path("A").c_str(), RENAME_NOREPLACE));
         }},
        {"no-replace onto itself",
         [](Side& s) {
             // The flag also refuses a file's own name, which a plain rename would accept as
             // nothing to do.
             return Done(
                 s.calls.rename(s.Path("B").c_str(), s.Path("B").c_str(), RENAME_NOREPLACE));
         }},
        {"rename a missing one",
         [](Side& s) { return Done(s.calls.rename(s.Path("M").c_str(), s.Path("Z").c_str(), 0)); }},
        {"rename over a name",
         [](Side& s) { return Done(s.calls.rename(s.Path("B").c_str(), s.Path("A").c_str(), 0)); }},
        {"the name has the new file",
         [](Side& s) { return Open(s, "a2", "A", O_RDONLY) + Pread(s, "a2", 9, 0); }},
        {"the replaced file stays readable", [](Side& s) { return Pread(s, "a", 9, 0); }},
        {"the old name is gone", [](Side& s) { return Stat(s, "B"); }},
        {"the open file follows its name",
         [](Side& s) {
             char target[4096];
             // This link shows where an open file is now. Descriptor "b" was opened as B, which
             // has since been renamed, so the answer ends in "/A".
             const std::string fd = "/proc/self/fd/" + std::to_string(s.Fd("b"));
             ssize_t length = s.calls.readlink(fd.c_str(), target, sizeof target);
             if (length < 0) return Outcome(length);
             // readlink writes no terminating zero, so the length it returns sets the end of the
             // string.
             std::string path(target, static_cast<size_t>(length));
             // The root is cut off because it differs between the sides.
             return path.substr(s.root.size());
         }},
        {"file over a directory",
         [](Side& s) { return Done(s.calls.rename(s.Path("A").c_str(), s.Path("D").c_str(), 0)); }},
        {"directory over a file",
         [](Side& s) { return Done(s.calls.rename(s.Path("D").c_str(), s.Path("A").c_str(), 0)); }},
        {"directory into itself",
         [](Side& s) {
             // Moving a directory below itself would detach it from the tree, so the host refuses
             // with EINVAL.
             return Done(s.calls.rename(s.Path("E").c_str(), s.Path("E/F").c_str(), 0));
         }},
        {"directory over a full one",
         [](Side& s) { return Done(s.calls.rename(s.Path("D").c_str(), s.Path("E").c_str(), 0)); }},
        {"directory with its files",
         [](Side& s) { return Done(s.calls.rename(s.Path("E").c_str(), s.Path("D").c_str(), 0)); }},
        {"moved below", [](Side& s) { return List(s, "D") + Stat(s, "D/IN") + Stat(s, "E"); }},
        {"link",
         [](Side& s) { return Done(s.calls.link(s.Path("A").c_str(), s.Path("C").c_str())); }},
        {"two names", [](Side& s) { return Stat(s, "C"); }},
        {"link onto a name",
         [](Side& s) { return Done(s.calls.link(s.Path("A").c_str(), s.Path("C").c_str())); }},
        {"link a directory",
         [](Side& s) { return Done(s.calls.link(s.Path("D").c_str(), s.Path("L").c_str())); }},
        {"rename onto the other link",
         [](Side& s) {
             // A and C are two names of one file here. Renaming one onto the other succeeds and
             // changes nothing, so A must still exist; the unlink steps below count on both names
             // being there.
             return Done(s.calls.rename(s.Path("A").c_str(), s.Path("C").c_str(), 0)) +
                    Stat(s, "A");
         }},
        {"unlink an open file",
         [](Side& s) { return Done(s.calls.unlink(s.Path("C").c_str())) + Stat(s, "C"); }},
        {"one name left", [](Side& s) { return Fstat(s, "a2") + Pread(s, "a2", 9, 0); }},
        {"unlink the last name", [](Side& s) { return Done(s.calls.unlink(s.Path("A").c_str())); }},
        {"the open file keeps its data",
         [](Side& s) { return Fstat(s, "a2") + Pread(s, "a2", 9, 0); }},
        {"unlink a directory", [](Side& s) { return Done(s.calls.unlink(s.Path("D").c_str())); }},
        {"unlink a missing one", [](Side& s) { return Done(s.calls.unlink(s.Path("A").c_str())); }},
        {"listing after", [](Side& s) { return List(s, ""); }},
    });
}

// "one" and "two" open the same file separately and so own their locks separately: a lock through
// "one" blocks "two" but not a second request through "one". An F_GETLK query counts as a
// different owner and meets that lock even through "one". The handle "reader" cannot take a write
// lock, because it was not opened for writing.
TEST(MemoryFiles, WholeFileLocksOfOpenFilesAsOnTheHost) {
    Compare({
        {"open twice",
         [](Side& s) {
             return Open(s, "one", "A", O_RDWR | O_CREAT) + Open(s, "two", "A", O_RDWR) +
                    Open(s, "reader", "A", O_RDONLY);
         }},
        {"free",
         [](Side& s) { return LockTest(s, "two", F_OFD_GETLK) + LockTest(s, "two", F_GETLK); }},
        {"lock one", [](Side& s) { return LockWhole(s, "one"); }},
        {"lock it again", [](Side& s) { return LockWhole(s, "one"); }},
        {"lock two", [](Side& s) { return LockWhole(s, "two"); }},
        {"seen from two", [](Side& s) { return LockTest(s, "two", F_OFD_GETLK); }},
        {"not seen from one", [](Side& s) { return LockTest(s, "one", F_OFD_GETLK); }},
        {"a process lock meets it", [](Side& s) { return LockTest(s, "one", F_GETLK); }},
        {"a write lock through a reader", [](Side& s) { return LockWhole(s, "reader"); }},
        {"a copy keeps it",
         [](Side& s) {
             // The copy refers to the same open file and therefore holds the same lock. Closing
             // "one" does not release it; "two" gets the lock only once the copy is closed as
             // well.
             const int copy = s.calls.fcntl(s.Fd("one"), F_DUPFD_CLOEXEC, 0);
             if (copy >= 0) s.handles["copy"] = copy;
             return Close(s, "one") + LockWhole(s, "two");
         }},
        {"closing the last copy lets it go",
         [](Side& s) { return Close(s, "copy") + LockWhole(s, "two"); }},
        {"unlock",
         [](Side& s) { return LockWhole(s, "two", F_UNLCK) + LockTest(s, "reader", F_OFD_GETLK); }},
    });
}

// Shows how one table serves both worlds: paths below the memory root stay in memory, others go to
// the host. Calls that take a descriptor tell them apart by number, with memory handles starting
// at MemoryHandleBase and host ones staying below it.
TEST(MemoryFiles, OutsideTheRootGoesToTheHost) {
    TempDir host, memory;
    UseMemoryFiles(memory.path().string());
    const std::string outside = (host.path() / "OUT").string();
    const std::string inside = (memory.path() / "IN").string();
    const int out = Host->open(outside.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const int in = Host->open(inside.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    ASSERT_GE(in, MemoryHandleBase);
    EXPECT_LT(out, MemoryHandleBase);
    EXPECT_EQ(Host->write(out, "host", 4), 4);
    EXPECT_EQ(Host->write(in, "memory", 6), 6);
    EXPECT_TRUE(std::filesystem::exists(outside));
    EXPECT_FALSE(std::filesystem::exists(inside)) << "a memory file reached the host";
    // The boundary acts like the one between two mounted file systems: a rename cannot cross it
    // and fails with EXDEV.
    EXPECT_EQ(Host->rename(inside.c_str(), (host.path() / "MOVED").c_str(), 0), -1);
    EXPECT_EQ(errno, EXDEV);
    Host->close(out);
    Host->close(in);
    // Empties the memory files without switching them off, so the stat below is still answered
    // from memory.
    ClearMemoryFiles();
    struct stat info;
    EXPECT_NE(Host->stat(inside.c_str(), &info), 0) << "a cleared file is still there";
    StopMemoryFiles();
    // Host is a global pointer, so the plain host table must be back in place for later tests in
    // the same process.
    EXPECT_EQ(Host, &HostCallsOfTheHost());
}

// The DOS services over a memory drive C: resolve names ignoring case, list in DOS order and
// refuse what the host refuses.
class MemoryDriveTest : public PlatformTest {
  protected:
    void SetUp() override {
        // Comes before the base class's set-up, so that whatever that does through the Host table
        // already reaches memory. The fixture's root must therefore be set by then.
        UseMemoryFiles(root);
        PlatformTest::SetUp();
    }
    void TearDown() override {
        // Reverse order of SetUp: the base class cleans up while the memory files are still in
        // place.
        PlatformTest::TearDown();
        StopMemoryFiles();
    }
};

// Names are created in one case and used in another throughout: "orders.k1" is later renamed and
// replaced as "ORDERS.K1". The standard library's is_empty looks at the real directory, past the
// Host table, and so shows that nothing was written there.
TEST_F(MemoryDriveTest, DosServicesRunOverMemory) {
    DosHandle handle;
    ASSERT_EQ(DosCreate("C:\\ORDERS.BLF", handle), DosOk);
    uint32_t moved = 0;
    EXPECT_EQ(DosWriteAt(handle, 0, "RECORDS", 7, moved), DosOk);
    EXPECT_EQ(DosClose(handle), DosOk);
    ASSERT_EQ(DosCreate("C:\\orders.k1", handle), DosOk);
    EXPECT_EQ(DosClose(handle), DosOk);
    EXPECT_TRUE(std::filesystem::is_empty(root)) << "a DOS file reached the host";

    ASSERT_EQ(DosOpen("C:\\Orders.Blf", DosAccess::ReadOnly, handle), DosOk);
    char bytes[8] = {};
    // Asking for 8 bytes of a 7-byte file is no error; the count in moved tells how much arrived.
    EXPECT_EQ(DosReadAt(handle, 0, bytes, 8, moved), DosOk);
    EXPECT_EQ(std::string(bytes, moved), "RECORDS");
    int16_t error;
    EXPECT_EQ(DosFileSize(handle, error), 7);
    EXPECT_EQ(DosClose(handle), DosOk);

    // DosRename refuses a target that exists, while DosReplace overwrites it. After the replace
    // ORDERS.K1 is gone, so opening it reports a missing file; a missing directory on the way
    // gives a different code.
    EXPECT_EQ(DosRename("C:\\ORDERS.K1", "C:\\ORDERS.BLF"), DosAccessDenied);
    EXPECT_EQ(DosReplace("C:\\ORDERS.K1", "C:\\ORDERS.BLF"), DosOk);
    EXPECT_EQ(DosOpen("C:\\ORDERS.K1", DosAccess::ReadOnly, handle), DosFileNotFound);
    EXPECT_EQ(DosOpen("C:\\NO\\ORDERS.K1", DosAccess::ReadOnly, handle), DosPathNotFound);

    ASSERT_EQ(DosCreate("C:\\A.TMP", handle), DosOk);
    EXPECT_EQ(DosClose(handle), DosOk);
    DosSearchRec found;
    std::vector<std::string> names;
    for (int16_t code = DosFindFirst("C:\\*.*", AttrArchive, found); code == DosOk;
         code = DosFindNext(found))
        names.push_back(found.name.Str());
    // A.TMP was created last but comes first, so the order is by name and not by creation.
    // ORDERS.K1 is absent because the replace moved it onto ORDERS.BLF.
    EXPECT_EQ(names, (std::vector<std::string>{"A.TMP", "ORDERS.BLF"}));
    EXPECT_EQ(DosDelete("C:\\a.tmp"), DosOk);
    EXPECT_EQ(DosDelete("C:\\A.TMP"), DosFileNotFound);
}

}  // namespace
