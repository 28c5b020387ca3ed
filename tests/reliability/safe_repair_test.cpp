// Safe repair: a data file kvfix must not rebuild is refused with a box before anything is made
// or changed; the new files keep the old ones' owner and permission bits; links and files planted
// at the names kvfix makes are never followed or used; a second kvfix on the same file, and a
// program writing the data file meanwhile, never cost a record; -B keeps the replaced files.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <set>

#include "driver/rebuild.h"
#include "platform/byte_order.h"
#include "platform/exit_status.h"
#include "platform/fault_injection.h"
#include "reliability_fixture.h"
#include "sample_data.h"
#include "support/data_file_builder.h"
#include "support/index_checker.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> SmallSample(const fs::path& dir, int32_t slots = 40) {
    SampleSettings settings;
    settings.slots = slots;
    settings.seed = 9;
    SampleSummary summary;
    std::string error;
    EXPECT_TRUE(WriteSampleDataFile((dir / DataName).string(), settings, summary, error)) << error;
    return ReadFileBytes(dir / DataName);
}

// Every entry of the directory with its bytes (a directory as an empty image), by name.
std::map<std::string, std::vector<uint8_t>> DirectoryImage(const fs::path& dir) {
    std::map<std::string, std::vector<uint8_t>> image;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        image[name] = entry.is_regular_file() && !entry.is_symlink() ? ReadFileBytes(entry.path())
                                                                     : std::vector<uint8_t>();
    }
    return image;
}

// A child process that holds a file the way `hold` sets up, until the object goes.
class Holder {
  public:
    explicit Holder(const std::function<void()>& hold) {
        int ready[2], release[2];
        if (pipe(ready) != 0 || pipe(release) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(release[1]);
            hold();
            char byte = 1;
            if (write(ready[1], &byte, 1) != 1) _exit(1);
            while (read(release[0], &byte, 1) > 0) {
            }
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        release_ = release[1];
        char byte;
        held_ = read(ready[0], &byte, 1) == 1;
        close(ready[0]);
    }
    ~Holder() {
        close(release_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    bool held() const { return held_; }

  private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool held_ = false;
};

// A small tmpfs mounted over a directory (root only); gone with the object.
class SmallFileSystem {
  public:
    SmallFileSystem(const fs::path& dir, const char* size) : dir_(dir) {
        std::string options = std::string("size=") + size;
        mounted_ = mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    bool MakeReadOnly() const {
        return mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

  private:
    fs::path dir_;
    bool mounted_ = false;
};

// What a case holds while kvfix runs: file handles, children, a mount.
struct Held {
    std::vector<int> handles;
    std::vector<std::unique_ptr<Holder>> children;
    std::unique_ptr<SmallFileSystem> small;
    ~Held() {
        for (int handle : handles) close(handle);
        children.clear();
    }
};

int LockWhole(const fs::path& path, int command) {
    int fd = open(path.c_str(), O_RDWR);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return fd >= 0 && fcntl(fd, command, &lock) == 0 ? fd : -1;
}

// A data file of 7 slots of which `suspect` carry a mark no data file holds.
void SuspectSlots(const fs::path& dir, int suspect) {
    DataFileBuilder file(255);
    for (int i = 0; i < 5; ++i) file.AddLive("record " + std::to_string(i));
    file.AddDeleted();
    file.AddDeleted();
    for (int n = 1; n <= suspect; ++n) PutI32(file.Slot(n).data(), 0x41414141);
    file.WriteTo(dir / DataName);
}

struct RefusalCase {
    const char* what;
    // Makes the case in `dir` (which holds a small sample); a text when it cannot be made here.
    std::function<std::string(const fs::path& dir, Held& held)> setup;
    const char* refused;  // the file the box names; nullptr: rebuilt, not refused
    int message;
};

const RefusalCase Cases[] = {
    {"a text file",
     [](const fs::path& dir, Held&) {
         std::ifstream readme(fs::path(KVFIX_SOURCE_DIR) / "README.md", std::ios::binary);
         std::ofstream(dir / DataName, std::ios::binary) << readme.rdbuf();
         return std::string();
     },
     "ORDERS.BLF", 26},
    {"a file shorter than one record",
     [](const fs::path& dir, Held&) {
         WriteFileBytes(dir / DataName, std::vector<uint8_t>(200, 0));
         return std::string();
     },
     "ORDERS.BLF", 26},
    {"4 of 7 slots with marks no data file holds",
     [](const fs::path& dir, Held&) {
         SuspectSlots(dir, 4);
         return std::string();
     },
     "ORDERS.BLF", 26},
    {"3 of 7 slots with marks no data file holds",
     [](const fs::path& dir, Held&) {
         SuspectSlots(dir, 3);
         return std::string();
     },
     nullptr, 0},
    {"the data file locked by another kvfix",
     [](const fs::path& dir, Held& held) {
         held.handles.push_back(LockWhole(dir / DataName, F_OFD_SETLK));
         return held.handles.back() < 0 ? std::string("no lock") : std::string();
     },
     "ORDERS.BLF", 27},
    {"an index file with a record locked by a program",
     [](const fs::path& dir, Held& held) {
         WriteFileBytes(dir / "ORDERS.K2", std::vector<uint8_t>(600, 0));
         auto child = std::make_unique<Holder>([dir] {
             if (LockWhole(dir / "ORDERS.K2", F_SETLK) < 0) _exit(1);
         });
         bool ok = child->held();
         held.children.push_back(std::move(child));
         return ok ? std::string() : std::string("no lock");
     },
     "ORDERS.K2", 27},
    {"the data file open for writing in another program",
     [](const fs::path& dir, Held& held) {
         auto child = std::make_unique<Holder>([dir] {
             if (open((dir / DataName).c_str(), O_WRONLY) < 0) _exit(1);
         });
         bool ok = child->held();
         held.children.push_back(std::move(child));
         return ok ? std::string() : std::string("not held");
     },
     "ORDERS.BLF", 28},
    {"an index file's name taken by a directory",
     [](const fs::path& dir, Held&) {
         fs::create_directory(dir / "ORDERS.K3");
         return std::string();
     },
     "ORDERS.K3", 31},
    {"a read-only index file",
     [](const fs::path& dir, Held&) {
         if (geteuid() == 0) return std::string("root may write any file");
         WriteFileBytes(dir / "ORDERS.K2", {1, 2, 3});
         fs::permissions(dir / "ORDERS.K2", fs::perms::owner_read);
         return std::string();
     },
     "ORDERS.K2", 31},
    {"a link to a file outside every drive",
     [](const fs::path& dir, Held&) {
         static TempDir outside;
         SmallSample(outside.path());
         fs::remove(dir / DataName);
         fs::create_symlink(outside.path() / DataName, dir / DataName);
         return std::string();
     },
     "ORDERS.BLF", 32},
    {"a directory that cannot be written",
     [](const fs::path& dir, Held& held) {
         if (geteuid() != 0) {
             fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
             return std::string();
         }
         std::vector<uint8_t> bytes = ReadFileBytes(dir / DataName);
         held.small = std::make_unique<SmallFileSystem>(dir, "1m");
         if (!held.small->mounted()) return std::string("no tmpfs mount here");
         WriteFileBytes(dir / DataName, bytes);
         return held.small->MakeReadOnly() ? std::string() : std::string("no read-only remount");
     },
     "ORDERS.BLF", 29},
    {"not enough free space",
     [](const fs::path& dir, Held& held) {
         held.small = std::make_unique<SmallFileSystem>(dir, "64k");
         if (!held.small->mounted()) return std::string("no tmpfs mount here (root only)");
         SmallSample(dir, 200);  // 51 KB: no room for a second copy
         return std::string();
     },
     "ORDERS.BLF", 30},
};

}  // namespace

TEST(SafeRepair, EachRefusalIsABoxAndChangesNothing) {
    int refused = 0, rebuilt = 0, skipped = 0;
    for (const RefusalCase& c : Cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        SmallSample(dir.path());
        std::string why;
        {
            Held held;
            why = c.setup(dir.path(), held);
            if (!why.empty()) {
                std::printf("[ skipped  ] %s: %s\n", c.what, why.c_str());
                ++skipped;
                continue;
            }
            const auto before = DirectoryImage(dir.path());
            std::string box;
            MemoryDevice device;
            device.Enter();
            device.Call([&] { box = device.ScreenText(); });
            if (c.refused == nullptr) device.Wait(20000);
            device.Key(' ');
            RunOutcome run = RunKvfix(dir.path(), device);
            if (c.refused == nullptr) {
                EXPECT_EQ(run.exitCode, 0) << run.failure << run.screen;
                EXPECT_EQ(RefusalReason.Str(), "");
                EXPECT_TRUE(fs::exists(dir.path() / "ORDERS.K1"));
                ++rebuilt;
                continue;
            }
            ++refused;
            EXPECT_EQ(run.exitCode, ExitRefused) << run.failure << run.screen;
            const std::string text =
                std::string(c.refused) + ": " + RebuildMessages[c.message].Str();
            EXPECT_NE(box.find(text), std::string::npos) << "no box with \"" << text << "\"\n"
                                                         << box;
            EXPECT_EQ(RefusalReason.Str(), RebuildMessages[c.message].Str());
            EXPECT_FALSE(run.Halted());
            EXPECT_TRUE(DirectoryImage(dir.path()) == before) << "a file was made or changed";
        }
        fs::permissions(dir.path(), fs::perms::owner_all);
    }
    std::printf("[ figures  ] %d refused, %d rebuilt, %d cases cannot be made here\n", refused,
                rebuilt, skipped);
}

// A second kvfix started while the first is paused is refused with a box; the first goes on to
// a whole, sound rebuild.
TEST(SafeRepair, ASecondRunOnTheSameFileIsRefusedAndTheFirstIsUnharmed) {
    TempDir dir;
    SmallSample(dir.path(), 400);
    int paused[2], resume[2];
    ASSERT_EQ(pipe(paused), 0);
    ASSERT_EQ(pipe(resume), 0);
    pid_t first = fork();
    if (first == 0) {
        close(paused[0]);
        close(resume[1]);
        MemoryDevice device;
        device.Enter();
        device.Key('p');
        device.Call([&] {
            char byte = 1;
            if (write(paused[1], &byte, 1) != 1 || read(resume[0], &byte, 1) != 1) _exit(98);
        });
        device.F(10);
        device.Wait(20000);
        device.Key(' ');
        RunOutcome outcome = RunKvfix(dir.path(), device);
        _exit(outcome.exitCode < 0 ? 99 : outcome.exitCode);
    }
    close(paused[1]);
    close(resume[0]);
    char byte = 0;
    ASSERT_EQ(read(paused[0], &byte, 1), 1) << "the first run did not pause";

    MemoryDevice device;
    device.Enter();
    device.Key(' ');
    RunOutcome second = RunKvfix(dir.path(), device);
    EXPECT_EQ(second.exitCode, ExitRefused) << second.failure << second.screen;
    EXPECT_EQ(RefusalReason.Str(), RebuildMessages[27].Str());
    EXPECT_FALSE(second.Halted());

    ASSERT_EQ(write(resume[1], &byte, 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(first, &status, 0), first);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const int keyLengths[] = {20, 12, 5, 11};
    for (int j = 1; j <= 4; ++j) {
        std::string index = (dir.path() / ("ORDERS.K" + std::to_string(j))).string();
        EXPECT_EQ(ProblemText(CheckIndexFile(index, keyLengths[j - 1], true)), "") << j;
    }
    EXPECT_EQ(SetImages(ReadRunFiles(dir.path())).size(), ReadRunFiles(dir.path()).size());
}

// Run as root on files of another user: each new file is given that user's owner, group and
// permission bits (an index file that had no predecessor, the data file's).
TEST(SafeRepair, OwnerGroupAndModeOfTheReplacedFilesAreKept) {
    if (geteuid() != 0) GTEST_SKIP() << "giving files to another user needs root";
    TempDir dir;
    SmallSample(dir.path());
    WriteFileBytes(dir.path() / "ORDERS.K1", {1, 2, 3});
    ASSERT_EQ(chown((dir.path() / DataName).c_str(), 4321, 4322), 0);
    ASSERT_EQ(chmod((dir.path() / DataName).c_str(), 0600), 0);
    ASSERT_EQ(chown((dir.path() / "ORDERS.K1").c_str(), 4321, 4323), 0);
    ASSERT_EQ(chmod((dir.path() / "ORDERS.K1").c_str(), 0640), 0);
    // The new files are that user's from the start: during the pass too.
    struct stat during = {};
    MemoryDevice device;
    device.Enter();
    device.Call([&] { stat((dir.path() / "ORDERS.TMP").c_str(), &during); });
    device.Wait(20000);
    device.Key(' ');
    RunOutcome run = RunKvfix(dir.path(), device);
    ASSERT_EQ(run.exitCode, 0) << run.failure;
    EXPECT_EQ(during.st_uid, 4321u);
    EXPECT_EQ(during.st_mode & 0777, 0600u);

    struct Expected {
        const char* name;
        uid_t owner;
        gid_t group;
        mode_t mode;
    } files[] = {{"ORDERS.BLF", 4321, 4322, 0600},
                 {"ORDERS.K1", 4321, 4323, 0640},
                 {"ORDERS.K2", 4321, 4322, 0600},
                 {"ORDERS.K4", 4321, 4322, 0600}};
    for (const Expected& e : files) {
        struct stat info;
        ASSERT_EQ(lstat((dir.path() / e.name).c_str(), &info), 0) << e.name;
        EXPECT_EQ(info.st_uid, e.owner) << e.name;
        EXPECT_EQ(info.st_gid, e.group) << e.name;
        EXPECT_EQ(info.st_mode & 07777, e.mode) << e.name;
    }
}

// A data file that is a link is rebuilt beside the file it leads to, and stays a link; links
// planted at the TMP name, an index file's name, the report, the lost-and-found file and
// KVIOERR.OR lead nowhere: the files outside
// are never created, truncated or changed.
TEST(SafeRepair, LinksAreNeverWrittenThrough) {
    TempDir dir;
    fs::create_directories(dir.path() / "app" / "real");
    const std::vector<uint8_t> original = SmallSample(dir.path() / "app" / "real");
    fs::create_symlink("real/ORDERS.BLF", dir.path() / "app" / DataName);
    TempDir outside;
    const std::vector<uint8_t> secret = {'s', 'e', 'c', 'r', 'e', 't'};
    for (const char* name : {"tmp", "k1", "log", "rpt", "los"}) {
        WriteFileBytes(outside.path() / name, secret);
        chmod((outside.path() / name).c_str(), 0600);
    }
    fs::create_symlink(outside.path() / "tmp", dir.path() / "app" / "real" / "ORDERS.TMP");
    fs::create_symlink(outside.path() / "k1", dir.path() / "app" / "real" / "ORDERS.K1");
    fs::create_symlink(outside.path() / "none", dir.path() / "app" / "real" / "ORDERS.T2");
    fs::create_symlink(outside.path() / "log", dir.path() / "app" / "KVIOERR.OR");
    fs::create_symlink(outside.path() / "rpt", dir.path() / "app" / "real" / "ORDERS.RPT");
    fs::create_symlink(outside.path() / "los", dir.path() / "app" / "real" / "ORDERS.LOS");

    // A whole run in app/, then one that halts on a failing write (and so writes its log).
    RunOutcome run = RunWholeRebuild(dir.path() / "app");
    ASSERT_EQ(run.exitCode, 0) << run.failure << run.screen;
    EXPECT_TRUE(fs::is_symlink(dir.path() / "app" / DataName));
    EXPECT_NE(ReadFileBytes(dir.path() / "app" / "real" / DataName), original) << "not rebuilt";
    EXPECT_FALSE(fs::is_symlink(dir.path() / "app" / "real" / "ORDERS.K1"));
    EXPECT_TRUE(fs::exists(dir.path() / "app" / "real" / "ORDERS.K4"));
    EXPECT_FALSE(fs::exists(dir.path() / "app" / "ORDERS.K1"));
    EXPECT_FALSE(fs::exists(dir.path() / "app" / "real" / "ORDERS.TMP"));
    EXPECT_FALSE(fs::exists(outside.path() / "none"));
    for (const char* name : {"ORDERS.RPT", "ORDERS.LOS"}) {
        EXPECT_FALSE(fs::is_symlink(dir.path() / "app" / "real" / name)) << name;
        EXPECT_GT(fs::file_size(dir.path() / "app" / "real" / name), 0u) << name;
    }

    WriteFaultPlan plan;
    plan.failAt = 5;
    ArmWriteFaults(plan);
    RunOutcome halted = RunWholeRebuild(dir.path() / "app");
    DisarmWriteFaults();
    EXPECT_TRUE(halted.Halted()) << halted.screen;
    EXPECT_FALSE(fs::is_symlink(dir.path() / "app" / "KVIOERR.OR"));
    EXPECT_EQ(ReadLines(dir.path() / "app" / "KVIOERR.OR").size(), 6u);

    for (const char* name : {"tmp", "k1", "log", "rpt", "los"}) {
        EXPECT_EQ(ReadFileBytes(outside.path() / name), secret) << name;
        struct stat info;
        ASSERT_EQ(stat((outside.path() / name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u) << name;
    }
}

// A TMP file another user made beforehand and holds open is never the new data file: it keeps
// its own bytes, and the new data file is a fresh one.
TEST(SafeRepair, AFilePlantedAtTheTmpNameIsNotUsed) {
    TempDir dir, keep;
    SmallSample(dir.path());
    WriteFileBytes(dir.path() / "ORDERS.TMP", {'p', 'l', 'a', 'n', 't'});
    if (geteuid() == 0) {
        ASSERT_EQ(chown((dir.path() / "ORDERS.TMP").c_str(), 4321, 4321), 0);
    }
    fs::create_hard_link(dir.path() / "ORDERS.TMP", keep.path() / "planted");
    Holder holder([&] {
        if (open((dir.path() / "ORDERS.TMP").c_str(), O_RDWR) < 0) _exit(1);
    });
    ASSERT_TRUE(holder.held());
    RunOutcome run = RunWholeRebuild(dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.failure;
    struct stat data, planted;
    ASSERT_EQ(stat((dir.path() / DataName).c_str(), &data), 0);
    ASSERT_EQ(stat((keep.path() / "planted").c_str(), &planted), 0);
    EXPECT_NE(data.st_ino, planted.st_ino);
    EXPECT_EQ(data.st_uid, geteuid());
    EXPECT_EQ(ReadFileBytes(keep.path() / "planted"),
              (std::vector<uint8_t>{'p', 'l', 'a', 'n', 't'}));
    EXPECT_FALSE(fs::exists(dir.path() / "ORDERS.TMP"));
}

// Another process appends records and rewrites a slot while the rebuild runs: nothing is
// replaced, the box says why, and what it wrote is all still there.
TEST(SafeRepair, ADataFileWrittenDuringTheRunIsNotReplaced) {
    TempDir dir;
    std::vector<uint8_t> changed = SmallSample(dir.path(), 400);
    changed.insert(changed.end(), 1000 * 255, 0);  // 1,000 appended records
    changed[255 * 3 + 10] ^= 0xFF;                 // and a rewritten slot
    std::string box;
    MemoryDevice device;
    device.Enter();
    device.Key('p');
    device.Call([&] { WriteFileBytes(dir.path() / DataName, changed); });
    device.F(10);
    device.Wait(2000);
    device.Call([&] { box = device.ScreenText(); });
    RunOutcome run = RunKvfix(dir.path(), device);
    EXPECT_EQ(run.exitCode, ExitSwapFailed) << run.failure << run.screen;
    EXPECT_NE(box.find("ORDERS.BLF: " + RebuildMessages[36].Str()), std::string::npos) << box;
    EXPECT_EQ(ReadFileBytes(dir.path() / DataName), changed);
    // No temporary file is left (the lost-and-found file of what the pass dropped may be).
    auto left = DirectoryImage(dir.path());
    left.erase("ORDERS.LOS");
    EXPECT_EQ(left.size(), 1u) << "a new file is left";
}

// -B keeps the replaced data file and index files in a new folder named by date and time; the
// row below the summary names it; a second backup never goes into the first one's folder.
TEST(SafeRepair, TheBackupSwitchKeepsTheReplacedFiles) {
    TempDir dir;
    const std::vector<uint8_t> original = SmallSample(dir.path());
    WriteFileBytes(dir.path() / "ORDERS.K2", {'o', 'l', 'd'});
    KeepBackup = true;
    std::string screen;
    MemoryDevice device;
    device.Enter();
    device.Wait(20000);
    device.Call([&] { screen = device.ScreenText(); });
    device.Key(' ');
    RunOutcome run = RunKvfix(dir.path(), device);
    const std::string first = BackupPath;
    RunOutcome again = RunWholeRebuild(dir.path());
    const std::string second = BackupPath;
    KeepBackup = false;
    ASSERT_EQ(run.exitCode, 0) << run.failure;
    ASSERT_EQ(again.exitCode, 0) << again.failure;

    ASSERT_FALSE(first.empty());
    EXPECT_EQ(fs::path(first).parent_path(), dir.path());
    EXPECT_TRUE(fs::path(first).filename().string().starts_with("orders-backup-"));
    EXPECT_NE(first, second);
    EXPECT_EQ(ReadFileBytes(fs::path(first) / DataName), original);
    EXPECT_EQ(ReadFileBytes(fs::path(first) / "ORDERS.K2"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_FALSE(fs::exists(fs::path(first) / "ORDERS.K1"));  // there was none to keep
    EXPECT_EQ(ReadFileBytes(fs::path(second) / DataName),
              ReadFileBytes(fs::path(first).parent_path() / DataName));
    EXPECT_NE(screen.find(RebuildMessages[39].Str()), std::string::npos) << screen;
}
