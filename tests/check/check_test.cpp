// The check: the damaged-file corpus and damaged index files each give their exact problem
// lines, a sound file gives none, the exit statuses, the JSON form read back, and a check beside
// a process that holds locks on every file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "check_fixture.h"
#include "platform/exit_status.h"
#include "support/damaged_files.h"
#include "support/library_json_report.h"

namespace {

// Slot n starts at byte n * R, with slot 0 taken by the status record, so slot 10 is at byte 2550.
// R has to equal the layout's record length.
constexpr size_t R = 255;
// A page is 5 bytes of head (the item count in byte 0, then the left child) and room for 36 items
// of 29 bytes: 36 * 29 + 5 = 1049. An item begins with its four-byte record number and takes 9
// bytes more than the key length. Key length 12 gives 36 * 21 + 5 = 761, the other page size named
// in the expected lines.
constexpr size_t P = 36 * (20 + 9) + 5;  // index 1's page size (key length 20)

std::string Tag(int i) {
    char text[8];
    std::snprintf(text, sizeof text, "R%03d", i);
    return text;
}

// The report without its summary line (the last).
std::string ProblemLines(const std::string& report) {
    // The search starts two characters from the end to pass over the newline that closes the
    // summary line. For "a\nb\n" it finds the newline after a, and the result is "a\n". A report
    // of one line has no earlier newline and gives an empty string.
    size_t end = report.rfind('\n', report.size() - 2);
    return end == std::string::npos ? "" : report.substr(0, end + 1);
}

// Lines "ORDERS.K1 slot n: the record's key "Rnnn" is missing" for each n given.
std::string MissingKeys(const std::vector<int>& slots) {
    std::string lines;
    for (int n : slots)
        lines += "ORDERS.K1 slot " + std::to_string(n) + ": the record's key \"" + Tag(n) +
                 "\" is missing\n";
    return lines;
}
std::vector<int> Span(int first, int last) {
    std::vector<int> out;
    for (int i = first; i <= last; ++i) out.push_back(i);
    return out;
}

void PutByteAt(std::vector<uint8_t>& bytes, size_t offset, uint8_t value) {
    bytes.at(offset) = value;
}
void PutIntAt(std::vector<uint8_t>& bytes, size_t offset, int32_t value) {
    // PutI32 gets a bare pointer and cannot know where the buffer ends, so room for all four bytes
    // is checked first. A failed ASSERT leaves this helper alone: the test is marked failed and
    // goes on with the bytes unedited.
    ASSERT_LE(offset + 4, bytes.size());
    PutI32(bytes.data() + offset, value);
}
// Pages count from 0, page 0 being the index's status record, and items count from 1. ItemAt(4, 3)
// is 4 * 1049 + 5 + 2 * 29 = 4259, the first byte of the third item's record number. The start of
// item n + 1 is also the end of item n, so two calls can serve as a range.
size_t ItemAt(int32_t page, int item) {
    return page * P + 5 + static_cast<size_t>(item - 1) * (20 + 9);
}

// The sound file of the index cases: 80 records tagged R001 to R080 in field 16, of which
// slots 2 to 6 are deleted again (their keys inserted and removed, which releases a page).
// Index 1 then holds a root (page 3: R038, R057) over leaves page 1 (R001..R037), page 4
// (R039..R056) and page 5 (R058..R080); page 2 is released.
struct SoundTree {
    // The index has to be built from this image: WriteIndexes inserts the keys of slots whose mark
    // is 0 and then removes the listed ones, so slots 2 to 6 must still be live with their tags
    // when it reads them.
    std::vector<uint8_t> live;  // all 80 records live
    std::vector<uint8_t> data;  // slots 2 to 6 deleted
    SoundTree() {
        DataFileBuilder all(255), deleted(255);
        for (int i = 1; i <= 80; ++i) {
            all.AddRaw(TaggedRecord(Tag(i)));
            if (i >= 2 && i <= 6)
                deleted.AddRaw(std::vector<uint8_t>(R, 0));
            else
                deleted.AddRaw(TaggedRecord(Tag(i)));
        }
        // The stored count includes the status record's slot 0: 80 + 1 = 81. Another number would
        // bring a status record line into the reports of the sound file.
        all.storedSlotCount = deleted.storedSlotCount = 81;
        // The first number is the head of the chain, so slot 6 links to 5 and so on down to 2. The
        // chain is also what tells slots 2 to 6 from live records, as their bytes were added as
        // zeros and a mark of 0 means a live record.
        deleted.chain = {6, 5, 4, 3, 2};
        live = all.Bytes();
        data = deleted.Bytes();
    }
};

class CheckFiles : public CheckTest {
  public:
    // Writes the sound tree's files; `removedToo` are keys removed from the index after the
    // deleted slots' keys (records that stay live).
    void WriteSoundTree(const std::vector<int32_t>& removedToo = {}) {
        SoundTree tree;
        // The deleted slots' keys go first, since the page numbers the cases rely on come from
        // this exact sequence of insertions and removals. A further key such as 70 then leaves
        // page 5 with 22 of its 23 entries, still at least 18, so the page does not become
        // underfull.
        std::vector<int32_t> removed = {2, 3, 4, 5, 6};
        removed.insert(removed.end(), removedToo.begin(), removedToo.end());
        WriteIndexes(tree.live, FirstIndexOnly(), removed);
        WriteFileBytes(Host("ORDERS.BLF"), tree.data);
    }
    void Change(const std::string& name, const std::function<void(std::vector<uint8_t>&)>& edit) {
        std::vector<uint8_t> bytes = ReadFileBytes(Host(name));
        edit(bytes);
        WriteFileBytes(Host(name), bytes);
    }
};

TEST_F(CheckFiles, TheDamagedFileCorpusGivesItsProblemLines) {
    const FieldTable table = ThisBuildTables().fileSet.at(0).fieldTable;
    const DamagedRecordLayout layout{table.recordLength, table.fields[3].offset,
                                     table.fields[15].offset, table.fields[15].size};
    // The first index is built from the damaged file's records, so the lines are the data
    // file's own; the memo chain of A is slots 1, 2, that of C slot 6, slot 4 is deleted.
    const std::string tooLong = "ORDERS.BLF slot 5: warning: field ";
    // The corpus file with length bytes of 255 needs this prefix 16 times, for fields 1 to 17
    // without field 4, which holds a memo chain and gives no length line.
    struct Case {
        std::string damage;
        std::string lines;
    };
    // One damage can show in several places: when C in slot 7 turns into a memo record, its chain
    // loses its owner, so slots 6 and 7 are both reported. The file holds 8 slots with the status
    // record, so a link of 8 is the first number outside slots 1 to 7. The file with the partial
    // record has 8 * 255 + 127 = 2167 bytes.
    const Case cases[] = {
        {"no damage", ""},
        {"SlotMark of B flipped to 1",
         "ORDERS.BLF slot 5: a deleted slot (link 1) that the deleted-slot chain does not reach\n"},
        {"SlotMark of A flipped in its top bit",
         "ORDERS.BLF slot 3: slot mark -2147483648 is neither a record (0), a memo record (-2) "
         "nor a deleted slot's link (-1, or slots 1 to 7)\n"
         "ORDERS.BLF slot 1: a memo record that no record's memo chain reaches\n"
         "ORDERS.BLF slot 2: a memo record that no record's memo chain reaches\n"},
        {"SlotMark of C flipped to the memo mark",
         "ORDERS.BLF slot 6: a memo record that no record's memo chain reaches\n"
         "ORDERS.BLF slot 7: a memo record that no record's memo chain reaches\n"},
        {"SlotMark of the deleted slot flipped to 0",
         "ORDERS.BLF slot 4: a live record on the deleted-slot chain (its first slot)\n"
         "ORDERS.BLF: the status record counts 1 deleted slots, the deleted-slot chain holds 0\n"},
        {"SlotMark of memo c1 flipped to 0",
         "ORDERS.BLF slot 6: warning: field 1 has a length byte of 99, above its capacity of 12\n"
         "ORDERS.BLF slot 6: warning: field 2 has a length byte of 32, above its capacity of 12\n"
         "ORDERS.BLF slot 7: the memo chain of field 4 runs into slot 6, a live record\n"},
        {"memo link past the end",
         "ORDERS.BLF slot 1: links the memo chain of slot 3 to 9999, outside the file (slots 1 "
         "to 7)\n"
         "ORDERS.BLF slot 2: a memo record that no record's memo chain reaches\n"},
        {"memo link equal to the slot count",
         "ORDERS.BLF slot 1: links the memo chain of slot 3 to 8, outside the file (slots 1 to "
         "7)\n"
         "ORDERS.BLF slot 2: a memo record that no record's memo chain reaches\n"},
        {"negative memo link",
         "ORDERS.BLF slot 1: links the memo chain of slot 3 to -5, outside the file (slots 1 to "
         "7)\n"
         "ORDERS.BLF slot 2: a memo record that no record's memo chain reaches\n"},
        {"memo chain looping back to its head",
         "ORDERS.BLF slot 3: the memo chain of field 4 loops back to memo record 1\n"},
        {"memo link to its own slot",
         "ORDERS.BLF slot 7: the memo chain of field 4 loops back to memo record 6\n"},
        {"memo head past the end",
         "ORDERS.BLF slot 3: field 4 names memo record 5000, outside the file (slots 1 to 7)\n"
         "ORDERS.BLF slot 1: a memo record that no record's memo chain reaches\n"
         "ORDERS.BLF slot 2: a memo record that no record's memo chain reaches\n"},
        {"negative memo head",
         "ORDERS.BLF slot 7: field 4 names memo record -1, outside the file (slots 1 to 7)\n"
         "ORDERS.BLF slot 6: a memo record that no record's memo chain reaches\n"},
        {"memo chain running into a live record",
         "ORDERS.BLF slot 7: the memo chain of field 4 runs into slot 5, a live record\n"},
        {"memo chain running into a deleted slot",
         "ORDERS.BLF slot 7: the memo chain of field 4 runs into slot 4, a deleted slot\n"},
        {"two records sharing one chain",
         "ORDERS.BLF slot 7: the memo chain of field 4 shares memo record 6 with the chain of "
         "field 4 of slot 5\n"},
        {"length bytes above their fields' capacity",
         tooLong + "1 has a length byte of 255, above its capacity of 12\n" + tooLong +
             "2 has a length byte of 255, above its capacity of 12\n" + tooLong +
             "3 has a length byte of 255, above its capacity of 12\n" + tooLong +
             "5 has a length byte of 255, above its capacity of 4\n" + tooLong +
             "6 has a length byte of 255, above its capacity of 5\n" + tooLong +
             "7 has a length byte of 255, above its capacity of 15\n" + tooLong +
             "8 has a length byte of 255, above its capacity of 20\n" + tooLong +
             "9 has a length byte of 255, above its capacity of 12\n" + tooLong +
             "10 has a length byte of 255, above its capacity of 12\n" + tooLong +
             "11 has a length byte of 255, above its capacity of 5\n" + tooLong +
             "12 has a length byte of 255, above its capacity of 7\n" + tooLong +
             "13 has a length byte of 255, above its capacity of 30\n" + tooLong +
             "14 has a length byte of 255, above its capacity of 8\n" + tooLong +
             "15 has a length byte of 255, above its capacity of 20\n" + tooLong +
             "16 has a length byte of 255, above its capacity of 43\n" + tooLong +
             "17 has a length byte of 255, above its capacity of 14\n"},
        {"garbage status record",
         "ORDERS.BLF: the status record gives a record length of 17, this application's records "
         "are 255 bytes\n"
         "ORDERS.BLF: the status record counts -1077504045 slots, the file holds 8\n"
         "ORDERS.BLF: the status record's first free slot 12345 lies outside the file (slots 1 "
         "to 7)\n"
         "ORDERS.BLF: the status record counts -7 deleted slots, the deleted-slot chain holds 0\n"
         "ORDERS.BLF slot 4: a deleted slot (link -1) that the deleted-slot chain does not "
         "reach\n"},
        {"partial last record",
         "ORDERS.BLF: 2167 bytes is not the status record and whole records of 255 bytes (127 "
         "bytes after slot 7)\n"},
    };
    int checked = 0;
    for (const DamagedFile& damaged : DamagedDataFiles(layout)) {
        SCOPED_TRACE(damaged.damage);
        WriteFileBytes(Host("ORDERS.BLF"), damaged.bytes);
        // The index left by the previous round belongs to other records, and the branch for short
        // files writes no new one. remove returns false without throwing when there is no such
        // file, as in the first round.
        std::filesystem::remove(Host("ORDERS.K1"));
        if (damaged.haltCode != 0) {
            // Too short for a status record: not a data file, whatever else.
            FileCheck check = Check();
            EXPECT_EQ(check.verdict, CheckVerdict::NotADataFile);
            EXPECT_EQ(PlainReport(check),
                      "ORDERS.BLF: not a data file of this application: " +
                          std::to_string(damaged.bytes.size()) +
                          " bytes, shorter than its status record of 255 bytes\n");
            ++checked;
            continue;
        }
        // The keys are taken from the damaged bytes, so the index agrees with whatever slots are
        // still marked 0. In the file with the partial record the loop in WriteIndexes ends at
        // slot 7, as slot 8 would need 9 * 255 = 2295 bytes and there are 2167.
        WriteIndexes(damaged.bytes, FirstIndexOnly());
        FileCheck check = Check();
        if (damaged.damage == "slots of noise") {
            // Six slots of random bytes and a record of noise after C: every mark that is no
            // link, the noise record's length bytes, the one memo mark no chain reaches.
            EXPECT_EQ(check.problems.counts[0][int(ProblemKind::SlotMark)], 5);
            EXPECT_EQ(check.problems.counts[0][int(ProblemKind::FieldLength)], 16);
            EXPECT_EQ(check.problems.counts[0][int(ProblemKind::MemoChain)], 1);
            EXPECT_EQ(check.problems.counts[0][int(ProblemKind::StatusRecord)], 1);
            // The 16 length bytes are warnings and stay out of Total(): 5 slot marks, 1 memo chain
            // and 1 status record make 7.
            EXPECT_EQ(check.problems.Total(), 7);
            EXPECT_EQ(check.problems.Warnings(), 16);
            ++checked;
            continue;
        }
        bool found = false;
        for (const Case& c : cases) {
            if (c.damage != damaged.damage) continue;
            found = true;
            ++checked;
            EXPECT_EQ(ProblemLines(PlainReport(check)), c.lines);
            EXPECT_EQ(JsonReport(check), LibraryJsonReport(check));
            // Warnings alone (length bytes: a rebuild keeps records whole) leave a file sound.
            std::istringstream lines(c.lines);
            // The verdict is worked out from the expected lines: one line without ": warning: " is
            // enough for a rebuild. The memo c1 case has two warnings and one problem, so it needs
            // one; the length byte case has warnings alone and is sound; an empty text runs the
            // loop zero times and is sound too.
            bool problem = false;
            for (std::string line; std::getline(lines, line);)
                problem |= line.find(": warning: ") == std::string::npos;
            EXPECT_EQ(check.verdict, problem ? CheckVerdict::NeedsRebuild : CheckVerdict::Sound);
        }
        EXPECT_TRUE(found) << "a damage without its expected lines";
    }
    EXPECT_EQ(checked, static_cast<int>(DamagedDataFiles(layout).size()));
}

TEST_F(CheckFiles, DamagedIndexFilesGiveTheirProblemLines) {
    struct Case {
        std::string damage;
        std::function<void(CheckFiles&)> damageIt;
        // Holds the consequences of an edit as well. A count of 17 on page 4 hides its 18th entry,
        // R056. With page 4 as the root, R039 to R056 are what can be reached, so 1, 7 to 38 and
        // 57 to 80 are missing. Cutting 100 bytes from 6 * 1049 = 6294 leaves five whole pages,
        // which loses page 5 with R058 to R080.
        std::string lines;
    };
    auto index = [](std::function<void(std::vector<uint8_t>&)> edit) {
        // `edit` is captured by copy because the inner lambda outlives the call that made it; a
        // reference would dangle by the time the case runs.
        return [edit](CheckFiles& t) { t.Change("ORDERS.K1", edit); };
    };
    // The edits at bytes 0, 4 and 8 fall in the index's status record: the head of the
    // released-page chain (-1 for none), the number of pages on it, and the root page.
    const Case cases[] = {
        {"a page out of order", index([](std::vector<uint8_t>& b) {
             // Swaps whole items 1 and 2 of page 4, 29 bytes each, with the first saved before it
             // is overwritten. Record numbers move along with their keys, so no key goes missing
             // and the order is the one thing wrong.
             std::vector<uint8_t> first(b.begin() + ItemAt(4, 1), b.begin() + ItemAt(4, 2));
             std::copy(b.begin() + ItemAt(4, 2), b.begin() + ItemAt(4, 3),
                       b.begin() + ItemAt(4, 1));
             std::copy(first.begin(), first.end(), b.begin() + ItemAt(4, 2));
         }),
         "ORDERS.K1 page 4: item 2: entry \"R039\"/39 does not follow \"R040\"/40 in entry "
         "order\n"},
        {"an underfull page", index([](std::vector<uint8_t>& b) { PutByteAt(b, 4 * P, 17); }),
         "ORDERS.K1 page 4: holds 17 items; every page but the root holds 18 to 36\n" +
             MissingKeys({56})},
        {"a wrong root", index([](std::vector<uint8_t>& b) { PutIntAt(b, 8, 4); }),
         "ORDERS.K1 page 1: neither in the tree nor on the released-page chain (a lost page)\n"
         "ORDERS.K1 page 3: neither in the tree nor on the released-page chain (a lost page)\n"
         "ORDERS.K1 page 5: neither in the tree nor on the released-page chain (a lost page)\n"
         "ORDERS.K1: the status record names page 4 as the root, but page 3 holds it as a "
         "child\n" +
             MissingKeys({1}) + MissingKeys(Span(7, 38)) + MissingKeys(Span(57, 80))},
        {"a lost released page", index([](std::vector<uint8_t>& b) {
             // Head and count change together, so the empty chain agrees with its count, and page
             // 2, which it used to hold, is the single finding.
             PutIntAt(b, 0, -1);
             PutIntAt(b, 4, 0);
         }),
         "ORDERS.K1 page 2: neither in the tree nor on the released-page chain (a lost page)\n"},
        {"a released page also in the tree",
         index([](std::vector<uint8_t>& b) { PutIntAt(b, 0, 4); }),
         // Page 4's first bytes, read as a link (item count 18, left child 0), end the chain.
         "ORDERS.K1 page 4: in the tree and on the released-page chain\n"
         "ORDERS.K1 page 4: links the released-page chain to 18, outside the file\n"
         "ORDERS.K1 page 2: neither in the tree nor on the released-page chain (a lost page)\n"},
        {"an entry with the wrong record number",
         index([](std::vector<uint8_t>& b) { PutIntAt(b, ItemAt(4, 3), 42); }),
         MissingKeys({41}) +
             "ORDERS.K1 slot 42: 2 entries name the record; its key \"R042\" belongs there "
             "once\n"},
        {"an entry naming a slot outside the data file",
         index([](std::vector<uint8_t>& b) { PutIntAt(b, ItemAt(4, 3), 500); }),
         "ORDERS.K1 page 4: entry \"R041\"/500 names a slot outside the data file (slots 1 to "
         "80)\n" +
             MissingKeys({41})},
        {"a missing entry", [](CheckFiles& t) { t.WriteSoundTree({70}); }, MissingKeys({70})},
        {"an entry whose record now gives another key",
         [](CheckFiles& t) {
             t.Change("ORDERS.BLF", [](std::vector<uint8_t>& b) {
                 std::vector<uint8_t> record = TaggedRecord("R010x");
                 std::copy(record.begin(), record.end(), b.begin() + 10 * R);
             });
         },
         "ORDERS.K1 slot 10: the entry of the record holds the key \"R010\", the record gives "
         "\"R010X\"\n"},
        {"an entry naming a deleted slot",
         [](CheckFiles& t) {
             // Three writes keep the data file itself in order: slot 20 links to the old head 6,
             // the status record names 20 as the new head, and the deleted count goes from 5 to 6.
             // Leaving one out would add lines about the data file to the one about the index.
             t.Change("ORDERS.BLF", [](std::vector<uint8_t>& b) {
                 PutIntAt(b, 20 * R, 6);  // slot 20 at the head of the chain
                 PutIntAt(b, 0, 20);
                 PutIntAt(b, 4, 6);
             });
         },
         "ORDERS.K1 page 1: entry \"R020\"/20 names slot 20, a deleted slot\n"},
        {"a missing index file",
         [](CheckFiles& t) { std::filesystem::remove(t.Host("ORDERS.K1")); },
         "ORDERS.K1: missing\n"},
        {"an index of another key length",
         [](CheckFiles& t) {
             GeneratedTables tables = FirstIndexOnly();
             // Pages come out at 761 bytes where the check, run with key length 20, expects 1049.
             // It then reads no page, which is why no missing keys are listed.
             tables.fileSet[0].KeyLength = {12, 0, 0, 0};
             t.WriteIndexes(SoundTree().live, tables, {2, 3, 4, 5, 6});
         },
         "ORDERS.K1: the status record names pages of 761 bytes, but key length 20 needs pages "
         "of 1049 bytes; its pages are not read\n"},
        {"a torn last page", index([](std::vector<uint8_t>& b) { b.resize(b.size() - 100); }),
         "ORDERS.K1: 6194 bytes is not whole pages of 1049 bytes\n"
         "ORDERS.K1: the status record counts 6 slots, the file holds 5\n"
         "ORDERS.K1 page 3: names child page 5, outside the file\n" +
             MissingKeys(Span(58, 80))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damage);
        WriteSoundTree();
        c.damageIt(*this);
        FileCheck check = Check();
        EXPECT_EQ(ProblemLines(PlainReport(check)), c.lines);
        EXPECT_EQ(JsonReport(check), LibraryJsonReport(check));
        EXPECT_EQ(check.verdict, CheckVerdict::NeedsRebuild);
        // The index files read one after another on this thread give the same report.
        CheckIndexesOnThreads = false;
        EXPECT_EQ(PlainReport(Check()), PlainReport(check));
        // The switch outlives this test, so it has to be set back. An EXPECT that fails still gets
        // here; an ASSERT above would return with the switch off for the cases and tests that
        // follow.
        CheckIndexesOnThreads = true;
    }
}

TEST_F(CheckFiles, ASoundFileGivesNoProblemAndItsFigures) {
    WriteSoundTree();
    FileCheck check = Check();
    // 80 slots less 5 deleted leave 75 records. The index has an entry for each: 2 in the root and
    // 32, 18 and 23 in the leaves. Its 4 pages are the root and the leaves; the released page 2 is
    // not counted.
    EXPECT_EQ(PlainReport(check),
              "ORDERS.BLF: sound: 75 records, 0 memo records, 5 deleted slots; 1 index file\n");
    EXPECT_EQ(check.slots, 80);
    ASSERT_EQ(check.indexes.size(), 1u);
    EXPECT_EQ(check.indexes[0].entries, 75);
    EXPECT_EQ(check.indexes[0].pages, 4);

    // The corpus's sound file with all four of this build's indexes.
    const FieldTable table = ThisBuildTables().fileSet.at(0).fieldTable;
    const DamagedFile sound = DamagedDataFiles({table.recordLength, table.fields[3].offset,
                                                table.fields[15].offset, table.fields[15].size})[0];
    WriteFileBytes(Host("ORDERS.BLF"), sound.bytes);
    WriteIndexes(sound.bytes, ThisBuildTables());
    EXPECT_EQ(Report(ThisBuildTables()),
              "ORDERS.BLF: sound: 3 records, 3 memo records, 1 deleted slot; 4 index files\n");
}

// An index that refuses duplicates holds one record of a key (the duplicate window's F10 leaves
// both records in place): a warning, the file still sound; a key missing altogether is not.
TEST_F(CheckFiles, ARecordLeftOutOfARefusingIndexIsAWarning) {
    GeneratedTables refusing = FirstIndexOnly();
    refusing.fileSet[0].IndexFlag = {0, 1, 1, 1};
    DataFileBuilder b(255);
    // Keys are compared in capitals, so slot 3 gives the key of slot 1 again and index 1 does not
    // take it. Slot 4 goes in and is taken out afterwards, which leaves its key without a holder.
    for (const char* tag : {"same", "other", "SAME", "last"}) b.AddRaw(TaggedRecord(tag));
    b.storedSlotCount = 5;
    WriteFileBytes(Host("ORDERS.BLF"), b.Bytes());
    WriteIndexes(b.Bytes(), refusing, {4});
    EXPECT_EQ(Report(refusing),
              "ORDERS.K1 slot 3: warning: the record's key \"SAME\" is held by slot 1; this index "
              "refuses a second entry with it\n"
              "ORDERS.K1 slot 4: the record's key \"LAST\" is missing\n"
              "ORDERS.BLF: needs a rebuild: 4 records, 0 memo records, 0 deleted slots; 1 index "
              "file; 1 problem (index entries 1); 1 warning (shared key 1)\n");
}

TEST_F(CheckFiles, ProblemsBeyondAHundredOfAKindAreCountedNotListed) {
    DataFileBuilder b(255);
    for (int i = 1; i <= 150; ++i) {
        std::vector<uint8_t> slot(R, 0);
        // A mark of -9 is neither a record (0), a memo record (-2) nor a link (-1, or 1 to 150),
        // so each slot gives exactly one problem. With no slot marked 0 the index file is written
        // without entries, and being present it adds no line.
        PutI32(slot.data(), -9);
        b.AddRaw(slot);
    }
    b.storedSlotCount = 151;
    WriteFileBytes(Host("ORDERS.BLF"), b.Bytes());
    WriteIndexes(b.Bytes(), FirstIndexOnly());
    std::istringstream lines(Report());
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) all.push_back(line);
    // 100 listed problems, one line for the other 50 and the summary make 102. This is an ASSERT
    // because the indexing below needs these lines to exist.
    ASSERT_EQ(all.size(), 102u);
    EXPECT_EQ(all[99].rfind("ORDERS.BLF slot 100: slot mark -9 is neither", 0), 0u) << all[99];
    EXPECT_EQ(all[100], "ORDERS.BLF: 50 more problems of kind \"slot mark\" not listed");
    EXPECT_EQ(all[101],
              "ORDERS.BLF: needs a rebuild: 0 records, 0 memo records, 0 deleted slots; 1 index "
              "file; 150 problems (slot mark 150)");
}

// RunCheck's report and exit status for a run over several files.
struct RunResult {
    int status = -1;
    std::string out;
};

class CheckRuns : public CheckFiles {
  public:
    RunResult Run(const std::vector<std::string>& paths, bool json = false,
                  const GeneratedTables& tables = FirstIndexOnly()) {
        // RunCheck writes to a FILE, so its output is caught in a temporary file that the library
        // removes on fclose. It is not made in the test's directory, where the lock test counts
        // the files.
        std::FILE* out = std::tmpfile();
        RunResult result;
        result.status = RunCheck(paths, json, tables, out);
        std::rewind(out);
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) result.out.append(buffer, n);
        std::fclose(out);
        return result;
    }
};

TEST_F(CheckRuns, TheExitStatusTellsSoundFromProblemsFromUnreadable) {
    WriteSoundTree();
    std::filesystem::create_directory(Host("bad"));
    std::filesystem::copy_file(Host("ORDERS.BLF"), Host("bad/ORDERS.BLF"));
    WriteFileBytes(Host("SHORT.BLF"), std::vector<uint8_t>(100, 0));
    struct Case {
        std::vector<std::string> paths;
        int status;
        std::string lastLine;
    };
    // The report names a file the way the caller wrote it, small letters and drive included. The
    // status is the worst over the files, whatever their order: the last case ends with a sound
    // file, yet the short one before it decides.
    const Case cases[] = {
        {{"ORDERS.BLF"}, ExitDone, "ORDERS.BLF: sound: 75 records"},
        {{"orders.blf"}, ExitDone, "orders.blf: sound: 75 records"},
        {{"C:\\ORDERS.BLF"}, ExitDone, "C:\\ORDERS.BLF: sound: 75 records"},
        {{(dir.path() / "ORDERS.BLF").string()},
         ExitDone,
         (dir.path() / "ORDERS.BLF").string() + ": sound: 75 records"},
        {{"ORDERS.BLF", "bad/ORDERS.BLF"},
         ExitCheckProblems,
         "bad/ORDERS.BLF: needs a rebuild: 75 records"},
        {{"NONE.BLF"}, ExitCheckUnreadable, "NONE.BLF: cannot be read: file not found"},
        {{"Q:\\ORDERS.BLF"}, ExitCheckUnreadable, "Q:\\ORDERS.BLF: cannot be read: no such drive"},
        {{"bad"}, ExitCheckUnreadable, "bad: cannot be read: access denied"},
        {{"SHORT.BLF"},
         ExitCheckUnreadable,
         "SHORT.BLF: not a data file of this application: 100 bytes, shorter"},
        {{"bad/ORDERS.BLF", "SHORT.BLF", "ORDERS.BLF"}, ExitCheckUnreadable, "ORDERS.BLF: sound"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paths.front());
        RunResult run = Run(c.paths);
        EXPECT_EQ(run.status, c.status);
        // For output of a single line rfind gives npos, and npos + 1 is 0, so substr then takes
        // the whole text.
        std::string last = run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1);
        EXPECT_EQ(last.rfind(c.lastLine, 0), 0u) << run.out;
    }
    // A data file the description does not know.
    GeneratedTables named = FirstIndexOnly();
    named.fileSet[0].dataName = "CUSTOMER.BLF";
    RunResult run = Run({"ORDERS.BLF"}, false, named);
    EXPECT_EQ(run.status, ExitCheckUnreadable);
    EXPECT_EQ(run.out,
              "ORDERS.BLF: not a data file of this application: the application's description "
              "has no data file ORDERS.BLF\n");
}

TEST_F(CheckRuns, TheJsonFormGivesTheSameContentOneObjectAFile) {
    WriteSoundTree({70});
    WriteFileBytes(Host("SHORT.BLF"), std::vector<uint8_t>(10, 0));
    RunResult run = Run({"ORDERS.BLF", "SHORT.BLF"}, true);
    EXPECT_EQ(run.status, ExitCheckUnreadable);
    std::istringstream lines(run.out);
    std::string first, second, rest;
    ASSERT_TRUE(std::getline(lines, first));
    ASSERT_TRUE(std::getline(lines, second));
    EXPECT_FALSE(std::getline(lines, rest));

    nlohmann::json a = nlohmann::json::parse(first);
    EXPECT_EQ(a["file"], "ORDERS.BLF");
    EXPECT_EQ(a["verdict"], "needs-rebuild");
    EXPECT_EQ(a["slots"], 80);
    EXPECT_EQ(a["records"], 75);
    EXPECT_EQ(a["memo_records"], 0);
    EXPECT_EQ(a["deleted_slots"], 5);
    ASSERT_EQ(a["indexes"].size(), 1u);
    EXPECT_EQ(a["indexes"][0]["file"], "ORDERS.K1");
    EXPECT_EQ(a["indexes"][0]["present"], true);
    EXPECT_EQ(a["indexes"][0]["entries"], 74);
    ASSERT_EQ(a["problems"].size(), 1u);
    EXPECT_EQ(a["problems"][0]["file"], "ORDERS.K1");
    EXPECT_EQ(a["problems"][0]["where"], "slot 70");
    EXPECT_EQ(a["problems"][0]["kind"], "index entries");
    EXPECT_EQ(a["problems"][0]["text"], "the record's key \"R070\" is missing");
    EXPECT_EQ(a["problem_counts"], nlohmann::json({{"index entries", 1}}));
    EXPECT_TRUE(a["warnings"].empty());
    EXPECT_EQ(a["not_listed"], 0);

    nlohmann::json b = nlohmann::json::parse(second);
    EXPECT_EQ(b["verdict"], "not-a-data-file");
    EXPECT_EQ(b["reason"], "10 bytes, shorter than its status record of 255 bytes");
    EXPECT_TRUE(b["problems"].empty());

    // Keys are shown in UTF-8, the code page's glyphs, quotes escaped.
    WriteSoundTree();
    Change("ORDERS.BLF", [](std::vector<uint8_t>& bytes) {
        // Byte 0x82 is é in DOS code pages such as 437; the key is put in capitals, so É is
        // expected, C3 89 in UTF-8. The backslash before the inner quote belongs to the message
        // itself: the parser has already undone JSON's own escaping.
        std::vector<uint8_t> record = TaggedRecord("R010\x82\"");
        std::copy(record.begin(), record.end(), bytes.begin() + 10 * R);
    });
    nlohmann::json c = nlohmann::json::parse(Run({"ORDERS.BLF"}, true).out);
    EXPECT_EQ(c["problems"][0]["text"],
              "the entry of the record holds the key \"R010\", the record gives "
              "\"R010\xC3\x89\\\"\"");
}

// A process holding every file open with write locks (fcntl and flock), as a running rebuild or
// application may: the check still reads them, changes nothing and creates nothing.
TEST_F(CheckRuns, FilesUnderAnotherProcesssLocksAreCheckedReadOnly) {
    WriteSoundTree();
    std::filesystem::remove(Host("ORDERS.K1"));
    GeneratedTables two = FirstIndexOnly();
    two.fileSet[0].KeyLength = {20, 12, 0, 0};
    WriteIndexes(SoundTree().live, two, {2, 3, 4, 5, 6});
    std::filesystem::remove(Host("ORDERS.K1"));  // missing: must stay missing
    const std::vector<std::string> names = {"ORDERS.BLF", "ORDERS.K2"};
    std::vector<std::vector<uint8_t>> before;
    for (const std::string& name : names) before.push_back(ReadFileBytes(Host(name)));

    // The pipes keep the two processes in step: the child writes to `ready` once it has tried its
    // locks and then waits on `release`, so the locks are held during the whole run. A separate
    // process is needed because fcntl locks do not conflict within one process.
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t child = fork();
    if (child == 0) {
        bool locked = true;
        for (const std::string& name : names) {
            // The descriptors stay open until the child ends, as closing one would drop the locks
            // on its file.
            int fd = open(Host(name).c_str(), O_RDWR);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            // F_SETLK and LOCK_NB fail at once instead of waiting, so a lock that cannot be had is
            // answered with n and does not hang the test.
            locked = locked && fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 &&
                     flock(fd, LOCK_EX | LOCK_NB) == 0;
        }
        char answer = locked ? 'y' : 'n';
        (void)!write(ready[1], &answer, 1);
        (void)!read(release[0], &answer, 1);
        // _exit runs no exit handlers or destructors and does not flush the stdio buffers copied
        // by fork, so the parent's pending output is not written twice.
        _exit(0);
    }
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y');

    RunResult run = Run({"ORDERS.BLF"}, false, two);
    (void)!write(release[1], "x", 1);
    int status = 0;
    waitpid(child, &status, 0);

    EXPECT_EQ(run.status, ExitCheckProblems);
    EXPECT_EQ(run.out,
              "ORDERS.K1: missing\n"
              "ORDERS.BLF: needs a rebuild: 75 records, 0 memo records, 5 deleted slots; 1 index "
              "file; 1 problem (index file 1)\n");
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(ReadFileBytes(Host(names[i])), before[i]) << names[i];
    EXPECT_FALSE(std::filesystem::exists(Host("ORDERS.K1")));
    // The data file and ORDERS.K2 are the two files expected. Counting also catches a new file of
    // another name, which the look for ORDERS.K1 would miss.
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, names.size()) << "the check created a file";
    for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

}  // namespace
