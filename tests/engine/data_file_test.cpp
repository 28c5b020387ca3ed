// Data files: the byte layout on disk, the status record across adds, deletes and commits, the
// deleted-slot chain, record lengths, and the failures that are reported or fatal.
#include <cstring>
#include <string>

#include "engine_fixture.h"
#include "platform/byte_order.h"
#include "support/data_file_builder.h"

namespace {

using DataFileTest = EngineTest;

// Runs the data file engine against a temporary host directory mapped as C: and checks both what
// its calls return and what bytes they leave in the file. A typical test creates or opens a file,
// adds and deletes records, commits or closes, then reads the file from the host side. The five
// status fields are compared as one value, so a wrong head, count or length shows beside the
// others. Slot numbers start at 1, because slot 0 holds the status record. The order of deletes
// matters throughout, since it fixes the order in which slots are handed out again.
std::vector<uint8_t> Record(int32_t length, const std::string& body) {
    std::vector<uint8_t> record(static_cast<size_t>(length), 0);
    // The first four bytes stay zero, which is the mark of a live slot, and the body follows them.
    // The caller must keep body.size() + 4 within length: a 24-byte record has room for 20
    // characters.
    std::memcpy(record.data() + 4, body.data(), body.size());
    return record;
}

// The members stand in the order of the first five 32-bit fields of record 0, at offsets 0, 4, 8,
// 12 and 16. The brace lists in the tests rely on that order.
struct Status {
    int32_t firstFree, freeCount, storedRoot, storedSlotCount, recordLength;
    bool operator==(const Status&) const = default;
};
// googletest finds this operator and prints both sides of a failed comparison as numbers instead
// of raw bytes.
std::ostream& operator<<(std::ostream& out, const Status& s) {
    return out << "{" << s.firstFree << ", " << s.freeCount << ", " << s.storedRoot << ", "
               << s.storedSlotCount << ", " << s.recordLength << "}";
}
Status StatusOnDisk(const DataFileContents& file) {
    return {file.firstFree, file.freeCount, file.storedRoot, file.storedSlotCount,
            file.storedRecordLength};
}

TEST_F(DataFileTest, NewFileIsOneStatusRecord) {
    // The length asked for is held to the range 20 to 4096. The lower bound is the room the five
    // status fields need, so 10 becomes 20, and 5000 becomes 4096.
    struct Case {
        uint16_t asked, used;
    } cases[] = {{10, 20},     {0, 20},      {20, 20},     {100, 100},
                 {4096, 4096}, {5000, 4096}, {65535, 4096}};
    for (const Case& c : cases) {
        DataFile file;
        CreateDataFile(file, "C:\\NEW.BLF", c.asked);
        ASSERT_TRUE(EngineOk) << c.asked;
        EXPECT_EQ(RecordSlotCount(file), 1);
        // A new file is one record: -1 at offset 0 for an empty chain, the length in use at offset
        // 16, zeros elsewhere. The stored slot count is zero too, although the engine already
        // counts one slot.
        std::vector<uint8_t> expected(c.used, 0);
        PutI32(&expected[0], -1);
        PutI32(&expected[16], c.used);
        // The file is still open here, so creation itself must have written the record. Comparing
        // whole vectors checks the file size as well.
        EXPECT_EQ(ReadFileBytes(Host("NEW.BLF")), expected) << c.asked;
        CloseDataFile(file);
    }
}

TEST_F(DataFileTest, StatusRecordAfterAddsDeletesAndCommit) {
    const int32_t r = 32;
    DataFile file;
    CreateDataFile(file, "C:\\ORDERS.BLF", r);
    for (int32_t expected = 1; expected <= 6; ++expected) {
        RecordNumber n = 0;
        AddRecord(file, n, Record(r, "REC" + std::to_string(expected)).data());
        EXPECT_EQ(n, expected);
    }
    // A deleted slot's mark takes the former head of the chain. Deleting 5 and then 3 gives 3 -> 5
    // -> -1, which the marks read below confirm.
    DeleteRecord(file, 5);
    DeleteRecord(file, 3);

    // Slots are written at once; record 0 only at commit or close.
    DataFileContents disk = ReadDataFileContents(Host("ORDERS.BLF"));
    // The status fields are still those of creation, while the slot count of 7 comes from the
    // file's length: 7 * 32 = 224 bytes.
    EXPECT_EQ(StatusOnDisk(disk), (Status{-1, 0, 0, 0, r}));
    EXPECT_EQ(disk.SlotCount(), 7);
    EXPECT_EQ(disk.Mark(3), 5);
    EXPECT_EQ(disk.Mark(5), -1);

    CommitDataFile(file);
    disk = ReadDataFileContents(Host("ORDERS.BLF"));
    // After the commit record 0 names slot 3 as head, two free slots, and seven slots with the
    // status record counted among them.
    EXPECT_EQ(StatusOnDisk(disk), (Status{3, 2, 0, 7, r}));
    DeletedChain chain = ReadDeletedChain(disk);
    EXPECT_TRUE(chain.sound);
    EXPECT_EQ(chain.slots, (std::vector<int32_t>{3, 5}));

    // The chain is used most recently deleted first, then the file grows.
    for (int32_t expected : {3, 5, 7}) {
        RecordNumber n = 0;
        AddRecord(file, n, Record(r, "NEW" + std::to_string(expected)).data());
        EXPECT_EQ(n, expected);
    }
    uint8_t record[r];
    ReadRecord(file, 5, record);
    // Building the string from a char pointer stops at the first zero, which the zero padding
    // after the body supplies.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record + 4)), "NEW5");
    EXPECT_EQ(RecordSlotCount(file), 8);
    CloseDataFile(file);

    disk = ReadDataFileContents(Host("ORDERS.BLF"));
    EXPECT_EQ(StatusOnDisk(disk), (Status{-1, 0, 0, 8, r}));
    // Two of the three new records went into slots 3 and 5, so only slot 7 lengthened the file,
    // from 224 to 256 bytes.
    EXPECT_EQ(disk.byteLength, 8 * r);
    // Entry 0 is a placeholder that lets the slot number index the array; the loop starts at 1.
    const char* bodies[] = {"", "REC1", "REC2", "NEW3", "REC4", "NEW5", "REC6", "NEW7"};
    for (int32_t n = 1; n < 8; ++n) {
        EXPECT_EQ(disk.Kind(n), SlotKind::Live) << n;
        EXPECT_EQ(disk.Body(n), bodies[n]) << n;
    }
    EXPECT_FALSE(LogExists());
}

TEST_F(DataFileTest, CommitAfterUpdateWritesTheStatusRecordEachTime) {
    // The fixture turns this setting off again before the next test, so it is not restored here.
    CommitDataAfterUpdate = true;
    DataFile file;
    CreateDataFile(file, "C:\\ORDERS.BLF", 24);
    RecordNumber n = 0;
    AddRecord(file, n, Record(24, "A").data());
    AddRecord(file, n, Record(24, "B").data());
    // Read while the file is open and with no commit call: the count of 3 is the status record and
    // two additions.
    EXPECT_EQ(StatusOnDisk(ReadDataFileContents(Host("ORDERS.BLF"))), (Status{-1, 0, 0, 3, 24}));
    DeleteRecord(file, 1);
    EXPECT_EQ(StatusOnDisk(ReadDataFileContents(Host("ORDERS.BLF"))), (Status{1, 1, 0, 3, 24}));
    CloseDataFile(file);
}

TEST_F(DataFileTest, OpenTakesTheChainAndCountsWholeRecords) {
    DataFileBuilder built(40);
    built.AddLive("ALPHA");  // 1
    built.AddDeleted();      // 2
    built.AddMemo("NOTE", 0);
    built.AddDeleted();  // 4, deleted after 2: the head of the chain
    // Seventeen bytes are less than a record. The file is 5 * 40 + 17 = 217 bytes long, and 217 /
    // 40 gives the five slots expected after opening.
    built.tail.assign(17, 0xEE);
    built.WriteTo(Host("ORDERS.BLF"));

    DataFile file;
    OpenDataFile(file, "C:\\ORDERS.BLF", 40);
    ASSERT_TRUE(EngineOk);
    EXPECT_EQ(RecordSlotCount(file), 5);
    // The chain gives 4 and then 2. The next record goes to slot 5, at byte 200, over the partial
    // tail.
    for (int32_t expected : {4, 2, 5}) {
        RecordNumber n = 0;
        AddRecord(file, n, Record(40, "ADDED").data());
        EXPECT_EQ(n, expected);
    }
    uint8_t record[40];
    ReadRecord(file, 3, record);
    // A memo slot carries the mark -2, and adding records must leave it alone.
    EXPECT_EQ(GetI32(record), -2);
    ReadRecord(file, 0, record);  // the status record can be read
    // The additions have emptied the chain in memory, but nothing is committed yet, so the stored
    // head is still 4.
    EXPECT_EQ(GetI32(record), 4);
    CloseDataFile(file);

    DataFileContents disk = ReadDataFileContents(Host("ORDERS.BLF"));
    EXPECT_EQ(StatusOnDisk(disk), (Status{-1, 0, 0, 6, 40}));
    EXPECT_EQ(disk.Body(5), "ADDED");
}

TEST_F(DataFileTest, AdoptRecordLengthUsesTheCallersLength) {
    DataFileBuilder built(200);
    for (const char* body : {"ONE", "TWO", "THREE"}) built.AddLive(body);
    built.WriteTo(Host("ORDERS.BLF"));
    std::vector<uint8_t> bytes = built.Bytes();

    AdoptRecordLength = true;
    DataFile file;
    OpenDataFile(file, "C:\\ORDERS.BLF", 180);
    ASSERT_TRUE(EngineOk);
    EXPECT_EQ(file.RecordLength, 180);
    // The file holds four slots of 200 bytes. Counted in records of 180 bytes, 800 / 180 still
    // gives 4, with 80 bytes left over.
    EXPECT_EQ(RecordSlotCount(file), 800 / 180);
    uint8_t record[180];
    ReadRecord(file, 1, record);
    // Record 1 now begins at byte 180, inside the built status record, and runs to byte 359. This
    // shows that offsets follow the caller's length and not the stored one.
    EXPECT_EQ(std::vector<uint8_t>(record, record + 180),
              std::vector<uint8_t>(bytes.begin() + 180, bytes.begin() + 360));
    CloseDataFile(file);
    // Closing stores the caller's length in record 0, so the reader is given 180 as well.
    EXPECT_EQ(StatusOnDisk(ReadDataFileContents(Host("ORDERS.BLF"), 180)),
              (Status{-1, 0, 0, 4, 180}));
}

// Failures to create or open are results: nothing is logged and the program goes on (a halt
// would wait for a key the script does not hold).
TEST_F(DataFileTest, CreateAndOpenFailuresAreReported) {
    // Opening a directory as a file must give status 5, unlike a missing file (2) or a missing
    // path (3).
    std::filesystem::create_directory(Host("SUB"));
    std::string tooLong = "C:\\" + std::string(60, 'D') + "\\X.BLF";
    struct Case {
        std::string path;
        int16_t openStatus;
        bool creatable;
    } cases[] = {
        {"C:\\MISSING.BLF", 2, true},
        {"C:\\NODIR\\X.BLF", 3, false},
        {"C:\\SUB", 5, false},
        {tooLong, 3, false},
    };
    for (const Case& c : cases) {
        DataFile file;
        OpenDataFile(file, c.path, 40);
        EXPECT_FALSE(EngineOk) << c.path;
        EXPECT_EQ(EngineStatus, c.openStatus) << c.path;
        EXPECT_FALSE(EngineErrorLatched);
        // A missing file in an existing directory could be created, so that case ends here. The
        // check after the loop then proves that the failed open left no file behind.
        if (c.creatable) continue;
        CreateDataFile(file, c.path, 40);
        EXPECT_FALSE(EngineOk) << c.path;
        // A failed creation is told by EngineOk alone; EngineStatus stays 0, where a failed open
        // gives a code.
        EXPECT_EQ(EngineStatus, 0) << c.path;
    }
    EXPECT_FALSE(LogExists());
    EXPECT_FALSE(std::filesystem::exists(Host("MISSING.BLF")));
}

TEST_F(DataFileTest, FatalFailuresAreLoggedAndHalt) {
    DataFileBuilder wide(200);
    wide.AddLive("ONE");
    std::vector<uint8_t> shortFile(10, 0);
    struct Case {
        const char* name;
        std::function<void(DataFile&)> action;
        int16_t code;
        const char* text;
        const char* record;
    } cases[] = {
        {"read past the end",
         [](DataFile& f) {
             // The new file holds only record 0, so record 1 starts exactly at its end.
             CreateDataFile(f, "C:\\ORDERS.BLF", 30);
             uint8_t record[30];
             ReadRecord(f, 1, record);
         },
         100, "Disk read error", "1"},
        {"delete record 0",
         [](DataFile& f) {
             CreateDataFile(f, "C:\\ORDERS.BLF", 30);
             DeleteRecord(f, 0);
         },
         2000, "Illegal attempt to alter the STATUS record", "0"},
        {"write record 0",
         [](DataFile& f) {
             CreateDataFile(f, "C:\\ORDERS.BLF", 30);
             uint8_t record[30] = {};
             WriteRecord(f, 0, record);
         },
         2000, "Illegal attempt to alter the STATUS record", "0"},
        {"stored record length differs",
         [&](DataFile& f) {
             wide.WriteTo(Host("ORDERS.BLF"));
             OpenDataFile(f, "C:\\ORDERS.BLF", 180);
         },
         1003, "Data File created with different record size", "0"},
        {"shorter than the status record",
         [&](DataFile& f) {
             WriteFileBytes(Host("ORDERS.BLF"), shortFile);
             OpenDataFile(f, "C:\\ORDERS.BLF", 30);
         },
         100, "Disk read error", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log of the former case is removed and the engine started again, so the text compared
        // below belongs to this case alone.
        std::filesystem::remove(Host("KVIOERR.OR"));
        EngineStart();
        DataFile file;
        // The halt leaves the action as an exception. The file is declared outside so that it can
        // still be closed afterwards.
        std::vector<std::string> rows = Halt([&] { c.action(file); });
        EXPECT_EQ(rows, (std::vector<std::string>{
                            "System Halted Due To Fatal I\\O Error : " + std::to_string(c.code),
                            c.text, "Press Any Key..."}));
        // The code and the text stand in the log without a space between them, as in "Error
        // 100Disk read error".
        EXPECT_EQ(Log(), ExpectedLog("Error " + std::to_string(c.code) + c.text, "C:\\ORDERS.BLF",
                                     c.record));
        // This closes the record file underneath. CloseDataFile would also write the status
        // record, which has no place after a halt.
        CloseRecordFile(file.file);
    }
}

// Two stations on one file in shared access see one status record and one chain.
TEST_F(DataFileTest, SharedAccessReloadsTheStatusRecord) {
    SharedAccess = true;
    DataFile first, second;
    CreateDataFile(first, "C:\\ORDERS.BLF", 24);
    OpenDataFile(second, "C:\\ORDERS.BLF", 24);
    RecordNumber n = 0;
    AddRecord(first, n, Record(24, "A").data());
    // The second control block was opened when the file had one slot. Without reloading record 0
    // it would give out slot 1 again, over the first one's record.
    AddRecord(second, n, Record(24, "B").data());
    EXPECT_EQ(n, 2);
    DeleteRecord(first, 1);
    AddRecord(second, n, Record(24, "C").data());
    // Slot 1 was deleted through the other control block, so its reuse here shows that the chain
    // is shared too.
    EXPECT_EQ(n, 1);
    EXPECT_EQ(RecordSlotCount(first), 3);
    CloseDataFile(first);
    CloseDataFile(second);
    DataFileContents disk = ReadDataFileContents(Host("ORDERS.BLF"));
    EXPECT_EQ(StatusOnDisk(disk), (Status{-1, 0, 0, 3, 24}));
    EXPECT_EQ(disk.Body(1), "C");
    EXPECT_EQ(disk.Body(2), "B");
}

}  // namespace
