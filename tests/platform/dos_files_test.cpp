// DOS file handles: transfers, errors as DOS codes, rename and replace, write faults, locks.
#include "platform/dos_files.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/dos_paths.h"
#include "platform_fixture.h"
#include "support/temp_dir.h"

namespace {

class DosFilesTest : public PlatformTest {};

// The mode is set after writing, since the umask would narrow the one given at creation. The
// unnamed stream is closed by then, so a mode without write permission does no harm.
void MakeHostFile(const std::string& path, const std::string& contents, mode_t mode) {
    std::ofstream(path, std::ios::binary) << contents;
    chmod(path.c_str(), mode);
}
// Takes a host path as it is, for files that lie outside every drive of the test.
std::string ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// The umask can be read only by setting it, so it is zero for a moment and then put back. It
// belongs to the whole process: no other thread should be making files meanwhile.
mode_t CurrentUmask() {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

TEST_F(DosFilesTest, PositionedAndSequentialTransfers) {
    DosHandle handle;
    ASSERT_EQ(DosCreate("C:\\DATA.BIN", handle), DosOk);
    uint32_t moved = 0;
    // Writing at 4 in an empty file leaves a gap of four bytes, which the next write fills. The
    // file then holds abcdWXYZ, 8 bytes and not more.
    EXPECT_EQ(DosWriteAt(handle, 4, "WXYZ", 4, moved), DosOk);
    EXPECT_EQ(moved, 4u);
    EXPECT_EQ(DosWriteAt(handle, 0, "abcd", 4, moved), DosOk);
    // Starts as a value that is no success, so DosOk below must have been stored by the call.
    int16_t error = -1;
    EXPECT_EQ(DosFileSize(handle, error), 8);
    EXPECT_EQ(error, DosOk);

    char buffer[16] = {};
    EXPECT_EQ(DosReadAt(handle, 2, buffer, 4, moved), DosOk);
    // The buffer has no closing zero and keeps bytes of earlier reads; only the count moved says
    // how much of it is valid.
    EXPECT_EQ(std::string(buffer, moved), "cdWX");
    // A read running past the end moves what there is and still succeeds.
    EXPECT_EQ(DosReadAt(handle, 6, buffer, 10, moved), DosOk);
    // Ten bytes were asked for from offset 6, but only bytes 6 and 7 exist.
    EXPECT_EQ(std::string(buffer, moved), "YZ");
    // Starting past the end is no error either; a count of 0 is the only sign of it.
    EXPECT_EQ(DosReadAt(handle, 100, buffer, 10, moved), DosOk);
    EXPECT_EQ(moved, 0u);

    DosHandle second;
    ASSERT_EQ(DosDuplicate(handle, second), DosOk);
    // The read that follows goes by this position: three bytes from offset 3 are dWX.
    EXPECT_EQ(DosSeek(second, 3), DosOk);
    EXPECT_EQ(DosRead(second, buffer, 3, moved), DosOk);
    EXPECT_EQ(std::string(buffer, moved), "dWX");
    EXPECT_EQ(DosCommit(second), DosOk);
    EXPECT_EQ(DosClose(second), DosOk);
    // Closing the duplicate did not close the original, which still needs its own close.
    EXPECT_EQ(DosClose(handle), DosOk);

    // Create makes the file afresh: an existing one is left with its bytes to whoever holds it.
    DosHandle holder;
    ASSERT_EQ(DosOpen("C:\\DATA.BIN", DosAccess::ReadOnly, holder), DosOk);
    // The lower-case spelling reaches the same file. The new handle sees an empty file, while the
    // holder opened before it still sees all 8 bytes.
    ASSERT_EQ(DosCreate("c:\\data.bin", handle), DosOk);
    EXPECT_EQ(DosFileSize(handle, error), 0);
    EXPECT_EQ(DosFileSize(holder, error), 8);
    DosClose(holder);
    DosClose(handle);

    std::string whole;
    // 40000 bytes do not fit a signed 16-bit count, so the whole-file read is tried beyond that
    // size.
    MakeFile("side.txt", std::string(40000, 'q'));
    EXPECT_EQ(DosReadWholeFile("C:\\SIDE.TXT", whole), DosOk);
    EXPECT_EQ(whole, std::string(40000, 'q'));
    EXPECT_EQ(DosReadWholeFile("C:\\NONE.TXT", whole), DosFileNotFound);
}

TEST_F(DosFilesTest, HostErrorsAsDosCodes) {
    MakeDir("dir");
    MakeFile("ro.txt", "r");
    chmod((root + "/ro.txt").c_str(), 0444);
    ASSERT_EQ(mkfifo((root + "/pipe").c_str(), 0600), 0);
    // Starts as a number that is not NoHandle, so the check after the first failed open proves
    // that the handle was reset.
    DosHandle handle = 99;
    EXPECT_EQ(DosOpen("C:\\MISSING.TXT", DosAccess::ReadOnly, handle), DosFileNotFound);
    EXPECT_EQ(handle, NoHandle);
    EXPECT_EQ(DosOpen("C:\\NODIR\\X.TXT", DosAccess::ReadOnly, handle), DosPathNotFound);
    EXPECT_EQ(DosOpen("C:\\DIR", DosAccess::ReadOnly, handle), DosAccessDenied);
    EXPECT_EQ(DosCreate("C:\\DIR", handle), DosAccessDenied);
    // A FIFO is refused at once instead of blocking the program.
    EXPECT_EQ(DosOpen("C:\\PIPE", DosAccess::ReadOnly, handle), DosAccessDenied);
    // Permission bits do not stop root, so these two refusals can be seen only by another user.
    if (geteuid() != 0) {
        EXPECT_EQ(DosOpen("C:\\RO.TXT", DosAccess::ReadWrite, handle), DosAccessDenied);
        // Create is refused too, although it makes a new file: an existing read-only one must not
        // be displaced.
        EXPECT_EQ(DosCreate("C:\\RO.TXT", handle), DosAccessDenied);
    }
    EXPECT_EQ(DosCreate("Q:\\X.TXT", handle), DosInvalidDrive);
    EXPECT_EQ(DosCreate(("C:\\" + std::string(80, 'L')).c_str(), handle), DosPathNotFound);
    EXPECT_FALSE(HostExists(std::string(77, 'L')));  // never cut into another name

    char byte;
    uint32_t moved;
    int16_t error;
    // The two invalid cases are the reserved NoHandle and a number that was never opened; both
    // must be caught before any transfer.
    EXPECT_EQ(DosReadAt(NoHandle, 0, &byte, 1, moved), DosInvalidHandle);
    EXPECT_EQ(DosWriteAt(987, 0, &byte, 1, moved), DosInvalidHandle);
    EXPECT_EQ(DosClose(987), DosInvalidHandle);
    // The size has no room for an error code, so -1 marks the failure and the code comes through
    // the parameter.
    EXPECT_EQ(DosFileSize(987, error), -1);
    EXPECT_EQ(error, DosInvalidHandle);

    // Several host errors share one DOS code: a missing permission, a read-only file system and a
    // directory all give 5, and a full disk and a file grown too large both give 101.
    struct {
        int err;
        int16_t dos;
    } map[] = {{ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4}, {EACCES, 5}, {EROFS, 5},    {EISDIR, 5},
               {EPERM, 5},  {EBADF, 6},   {ENOMEM, 8}, {ENXIO, 15}, {ENOSPC, 101}, {EFBIG, 101}};
    for (auto m : map) EXPECT_EQ(DosErrorFromHost(m.err), m.dos) << std::strerror(m.err);
}

TEST_F(DosFilesTest, DeleteRenameAndReplace) {
    MakeFile("old.tmp", "new contents");
    MakeFile("target.blf", "old contents");
    MakeDir("dir");
    // D: is a directory inside C:, so both drives lie on one host file system. The rename between
    // them is still refused, because the drive letters count and not the host device.
    Start("C=" + root + ";D=" + root + "/dir");
    EXPECT_EQ(DosRename("C:\\OLD.TMP", "C:\\TARGET.BLF"), DosAccessDenied);  // never replaces
    EXPECT_EQ(DosRename("C:\\OLD.TMP", "D:\\OLD.TMP"), DosNotSameDevice);
    EXPECT_EQ(DosRename("C:\\NONE.TMP", "C:\\X.TMP"), DosFileNotFound);
    EXPECT_EQ(DosRename("C:\\OLD.TMP", "C:\\old.TMP"), DosOk);  // the same file: nothing to do
    // The two files get different modes so that the result shows whose bits survive the
    // replacement.
    chmod((root + "/target.blf").c_str(), 0640);
    chmod((root + "/old.tmp").c_str(), 0600);
    EXPECT_EQ(DosReplace("C:\\OLD.TMP", "C:\\TARGET.BLF"), DosOk);
    EXPECT_EQ(ReadHost("target.blf"), "new contents");
    struct stat replaced;
    ASSERT_EQ(stat((root + "/target.blf").c_str(), &replaced), 0);
    EXPECT_EQ(replaced.st_mode & 07777, 0600u);  // the new file's own bits: nothing through a name
    EXPECT_FALSE(HostExists("old.tmp"));
    // The replaced file keeps the host spelling it had; a second one in capitals would be another
    // file to the host.
    EXPECT_FALSE(HostExists("TARGET.BLF"));

    EXPECT_EQ(DosDelete("C:\\TARGET.BLF"), DosOk);
    EXPECT_FALSE(HostExists("target.blf"));
    EXPECT_EQ(DosDelete("C:\\TARGET.BLF"), DosFileNotFound);
    EXPECT_EQ(DosDelete("C:\\DIR"), DosAccessDenied);
    EXPECT_TRUE(HostExists("dir"));
}

// Whatever is planted at the name of a file about to be made, nothing outside is written: a link
// is removed (never followed), and the new file starts with NewFileMode.
TEST_F(DosFilesTest, CreateNeverWritesThroughAPlantedLink) {
    // A second temporary directory, outside the tree the drives are mapped to, where any write
    // through a link would show.
    TempDir outside;
    const std::string victim = (outside.path() / "victim").string();
    MakeHostFile(victim, "outside", 0600);
    ASSERT_EQ(symlink(victim.c_str(), (root + "/planted.tmp").c_str()), 0);
    // This link points to nothing: a create that followed it would make the file "none" outside.
    ASSERT_EQ(symlink((outside.path() / "none").c_str(), (root + "/dangling.tmp").c_str()), 0);
    // A mode other than the usual one, so the check below shows that new files really take it. It
    // is a global setting and is put back after the loop for the tests that follow.
    NewFileMode = 0640;
    for (const char* name : {"C:\\PLANTED.TMP", "C:\\DANGLING.TMP"}) {
        DosHandle handle;
        ASSERT_EQ(DosCreate(name, handle), DosOk) << name;
        uint32_t moved = 0;
        EXPECT_EQ(DosWrite(handle, "new", 3, moved), DosOk);
        DosClose(handle);
    }
    NewFileMode = 0666;
    struct stat info;
    // lstat looks at the name itself; stat would follow a link that was still there and report a
    // regular file as well.
    ASSERT_EQ(lstat((root + "/planted.tmp").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // The umask still applies: 0640 stays 0640 under 022 and becomes 0600 under 077.
    EXPECT_EQ(info.st_mode & 0777, 0640u & ~CurrentUmask());
    EXPECT_EQ(ReadHost("planted.tmp"), "new");
    ASSERT_EQ(stat(victim.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadHostFile(victim), "outside");
    EXPECT_FALSE(std::filesystem::exists(outside.path() / "none"));
}

TEST_F(DosFilesTest, WriteThatCannotCompleteIsAWriteFault) {
    DosHandle handle;
    ASSERT_EQ(DosCreate("C:\\BIG.DAT", handle), DosOk);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    // Only the soft limit is lowered; the hard one stays, so the process may raise it again
    // afterwards.
    small.rlim_cur = 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    char data[100] = {};
    uint32_t moved = 99;
    // With a limit of 10 the host takes 10 of the 100 bytes. The short write is reported as a
    // fault, yet the count still says what was moved.
    int16_t partial = DosWriteAt(handle, 0, data, sizeof data, moved);
    uint32_t partialMoved = moved;
    // Offset 20 lies past the limit, so nothing can be written. The host also raises SIGXFSZ here,
    // whose default action ends the process, so the test depends on that signal not being left at
    // its default.
    int16_t beyond = DosWriteAt(handle, 20, data, 5, moved);
    uint32_t beyondMoved = moved;
    // The limit holds for every file of the process, so it is lifted before the checks; the
    // results wait in local variables until then.
    setrlimit(RLIMIT_FSIZE, &saved);
    DosClose(handle);
    EXPECT_EQ(partial, DosWriteFault);
    EXPECT_EQ(partialMoved, 10u);
    EXPECT_EQ(beyond, DosWriteFault);
    EXPECT_EQ(beyondMoved, 0u);
}

// A process never conflicts with its own fcntl locks, so the lock has to be held by a child. The
// two pipes keep the order: the child reports on ready once it has the lock and holds it until
// release is written.
TEST_F(DosFilesTest, RegionLockHeldByAnotherProcess) {
    MakeFile("shared.blf", std::string(100, 'x'));
    std::string host = DriveRoot('C') + "/shared.blf";
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int fd = open(host.c_str(), O_RDWR);
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 10;
        lock.l_len = 5;
        // A failed lock is reported as well, so the parent fails at once instead of testing
        // against no lock.
        char byte = fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
        // The read blocks until the parent is done with its checks, and this keeps the process,
        // and with it the lock, alive.
        if (write(ready[1], &byte, 1) != 1 || read(release[0], &byte, 1) < 0) _exit(1);
        // _exit leaves out the exit handlers and buffered output copied from the parent, which
        // would otherwise run or appear twice.
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    DosHandle handle;
    ASSERT_EQ(DosOpen("C:\\SHARED.BLF", DosAccess::ReadOnly, handle), DosOk);
    // The lock covers bytes 10 to 14. Eleven bytes from 0 reach byte 10 and ten do not; a region
    // from 14 touches the last locked byte and one from 15 misses it.
    EXPECT_TRUE(DosRegionLockedByOther(handle, 0, 11));
    EXPECT_TRUE(DosRegionLockedByOther(handle, 14, 50));
    EXPECT_FALSE(DosRegionLockedByOther(handle, 15, 50));
    EXPECT_FALSE(DosRegionLockedByOther(handle, 0, 10));
    // An empty region is never locked. It needs care because fcntl reads a length of 0 as "to the
    // end of the file".
    EXPECT_FALSE(DosRegionLockedByOther(handle, 10, 0));
    // The failure is only noted, so the handles and the child are still dealt with below.
    if (write(release[1], "x", 1) != 1) ADD_FAILURE();
    int status = 0;
    // The lock ends with the child, so the parent must wait for it before asking again.
    waitpid(child, &status, 0);
    EXPECT_FALSE(DosRegionLockedByOther(handle, 0, 100));
    DosClose(handle);
    for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

}  // namespace
