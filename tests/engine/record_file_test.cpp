// Record files and I/O error trapping: the fatal log, the halt screen, the lock prompt of the key
// attempt loop, and failures of the host (unwritable directory, disk full, locks).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <string>

#include "engine_fixture.h"
#include "platform/byte_order.h"
#include "support/data_file_builder.h"

namespace {

using RecordFileTest = EngineTest;

TEST_F(RecordFileTest, FatalLogLines) {
    std::string longPath = "C:\\" + std::string(60, 'D') + "\\ORDERS.BLF";  // 74 characters
    struct Case {
        int16_t status;
        std::string path;
        RecordNumber record;
        std::string log;
    } cases[] = {
        // Without a path the log has four lines; a code without a text is "UnRecognized".
        {162, "", 7, ExpectedLog("Error 162UnRecognized")},
        {1003, "C:\\ORDERS.BLF", 0,
         ExpectedLog("Error 1003Data File created with different record size", "C:\\ORDERS.BLF",
                     "0")},
        {100, longPath, -5, ExpectedLog("Error 100Disk read error", longPath.substr(0, 66), "-5")},
    };
    for (const Case& c : cases) {
        EngineStatus = c.status;
        EXPECT_TRUE(WriteFatalLog(c.path, c.record));
        EXPECT_EQ(Log(), c.log) << c.status;
    }
}

// A lock that outlasts the key operations' budget asks the operator: R gives another budget,
// A halts with the lock's code; a lock is never logged.
TEST_F(RecordFileTest, KeyAttemptLoopAsksAfterEveryBudget) {
    SharedAccess = true;
    RecordFile index;
    index.path = "C:\\ORDERS.K1";
    int attempts = 0;
    int lockedAttempts = 0;
    auto inner = [&] {
        ++attempts;
        if (attempts <= lockedAttempts) {
            EngineStatus = CodeDiskRead;
            NoteFailure(index, 3);
        }
    };
    std::string prompt;
    auto capturePrompt = [&] { prompt = Row(1); };

    lockedAttempts = 1500;
    device.Call(capturePrompt);
    device.Extended(0x41);  // F7: its scan code is the letter A, yet it is no answer
    device.Text("xr");      // other keys are not an answer; the answer is upper-cased
    RunKeyAttempts(inner);
    EXPECT_EQ(attempts, 1501);
    EXPECT_EQ(prompt, "Unexpected Locked Index ?? \"R\"etry or \"A\"bort Program [R/A] :");
    EXPECT_EQ(Row(1), "");
    EXPECT_FALSE(EngineErrorLatched);
    EXPECT_EQ(EngineStatus, 0);

    attempts = 0;
    lockedAttempts = 1 << 30;
    prompt.clear();
    device.Call(capturePrompt);
    device.Key('A');
    std::vector<std::string> rows = Halt([&] { RunKeyAttempts(inner); });
    EXPECT_EQ(attempts, 1000);
    EXPECT_FALSE(prompt.empty());
    EXPECT_EQ(rows, (std::vector<std::string>{"System Halted Due To Fatal I\\O Error : 100",
                                              "Disk read error", "Press Any Key..."}));
    EXPECT_FALSE(LogExists()) << Log();
}

TEST_F(RecordFileTest, UnwritableDirectoryStillShowsTheHaltScreen) {
    DataFile file;
    CreateDataFile(file, "C:\\ORDERS.BLF", 30);
    CloseDataFile(file);
    chmod(Host("ORDERS.BLF").c_str(), 0666);
    chmod(dir.path().c_str(), 0555);
    int result = RunInChild([&] {
        // Privileges would let the owner of every file write into the directory anyway.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return false;
        OpenDataFile(file, "C:\\ORDERS.BLF", 30);
        uint8_t record[30];
        std::vector<std::string> rows = Halt([&] { ReadRecord(file, 1, record); });
        return rows[0] == "System Halted Due To Fatal I\\O Error : 100" &&
               rows[1] == "Disk read error" && rows[2] == "Press Any Key...";
    });
    chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(LogExists());
}

TEST_F(RecordFileTest, WriteThatCannotCompleteIsADiskWriteError) {
    int result = RunInChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{250, 250};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
        DataFile file;
        CreateDataFile(file, "C:\\ORDERS.BLF", 100);
        uint8_t record[100] = {};
        RecordNumber n = 0;
        AddRecord(file, n, record);
        std::vector<std::string> rows = Halt([&] { AddRecord(file, n, record); });
        return rows[0] == "System Halted Due To Fatal I\\O Error : 101" &&
               rows[1] == "Disk write error";
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Log(), ExpectedLog("Error 101Disk write error", "C:\\ORDERS.BLF", "2"));
}

// Another process holds fcntl locks on the first four bytes of record 1 and on all of record 3.
// The status record claims 60-byte records; the file is opened with 40 adopted.
TEST_F(RecordFileTest, SharedReadAroundALockHeldByAnotherProcess) {
    DataFileBuilder built(40);
    built.storedRecordLength = 60;
    for (const char* body : {"FIRST", "SECOND", "THIRD"}) built.AddLive(body);
    built.WriteTo(Host("ORDERS.BLF"));
    std::vector<uint8_t> bytes = built.Bytes();

    int locked[2], release[2];
    ASSERT_EQ(pipe(locked), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t child = fork();
    if (child == 0) {
        int fd = open(Host("ORDERS.BLF").c_str(), O_RDWR);
        struct flock first {};
        first.l_type = F_WRLCK;
        first.l_whence = SEEK_SET;
        first.l_start = 40;
        first.l_len = 4;
        struct flock third = first;
        third.l_start = 120;
        third.l_len = 40;
        bool ok = fd >= 0 && fcntl(fd, F_SETLK, &first) == 0 && fcntl(fd, F_SETLK, &third) == 0;
        char reply = ok ? 'L' : 'E';
        char ignored;
        if (write(locked[1], &reply, 1) != 1 || read(release[0], &ignored, 1) < 0) _exit(1);
        _exit(0);
    }
    ASSERT_GT(child, 0);
    char reply = 0;
    ASSERT_EQ(read(locked[0], &reply, 1), 1);
    ASSERT_EQ(reply, 'L');

    SharedAccess = AdoptRecordLength = true;
    DataFile file;
    OpenDataFile(file, "C:\\ORDERS.BLF", 40);
    ASSERT_TRUE(EngineOk);
    uint8_t record[40];

    ReadRecord(file, 1, record);
    EXPECT_TRUE(RecordWasLocked);
    EXPECT_EQ(GetI32(record), -100);
    EXPECT_EQ(std::vector<uint8_t>(record + 4, record + 40),
              std::vector<uint8_t>(bytes.begin() + 44, bytes.begin() + 80));
    EXPECT_FALSE(EngineErrorLatched);

    // A shared operation reloads the status record and its 60: the read around the lock still
    // takes record 1 of 40 bytes, and nothing past the caller's 40.
    EXPECT_EQ(RecordSlotCount(file), 4);
    uint8_t guarded[40 + 24];
    std::memset(guarded, 0xEE, sizeof guarded);
    ReadRecord(file, 1, guarded);
    EXPECT_TRUE(RecordWasLocked);
    EXPECT_EQ(std::vector<uint8_t>(guarded + 4, guarded + 40),
              std::vector<uint8_t>(bytes.begin() + 44, bytes.begin() + 80));
    EXPECT_EQ(std::vector<uint8_t>(guarded + 40, guarded + sizeof guarded),
              std::vector<uint8_t>(24, 0xEE));

    ReadRecord(file, 2, record);
    EXPECT_FALSE(RecordWasLocked);
    EXPECT_EQ(std::vector<uint8_t>(record, record + 40),
              std::vector<uint8_t>(bytes.begin() + 80, bytes.begin() + 120));

    // Locked past its first four bytes: the data operation gives up with the lock latched,
    // without a halt, until an attempt clears it.
    ReadRecord(file, 3, record);
    EXPECT_TRUE(EngineErrorLatched);
    EXPECT_EQ(EngineStatus, CodeDiskRead);
    EXPECT_FALSE(LogExists());

    ASSERT_EQ(write(release[1], "x", 1), 1);
    int status = 0;
    waitpid(child, &status, 0);
    for (int fd : {locked[0], locked[1], release[0], release[1]}) close(fd);
}

}  // namespace
