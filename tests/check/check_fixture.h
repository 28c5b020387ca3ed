// The check's tests: a temporary directory mapped as C: and made the current directory, the
// engine started on a memory device to build sound index files, and the check run on the files
// with a description of this build's layout that keeps only the first index (keyed on field 16).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "check/check.h"
#include "engine/index_file.h"
#include "engine/record_file.h"
#include "platform/byte_order.h"
#include "platform/memory_device.h"
#include "platform/platform_start.h"
#include "support/data_file_builder.h"
#include "support/data_file_reader.h"
#include "support/temp_dir.h"

// This build's description with only index 1 (field 16, 20 characters).
inline GeneratedTables FirstIndexOnly() {
    GeneratedTables tables = ThisBuildTables();
    tables.fileSet[0].KeyLength = {20, 0, 0, 0};
    return tables;
}

// A live record of this build's layout whose field 16 (index 1's key) holds `tag`.
inline std::vector<uint8_t> TaggedRecord(const std::string& tag) {
    std::vector<uint8_t> slot(255, 0);
    const FieldDescriptor field = ThisBuildTables().fileSet[0].fieldTable.fields[15];
    slot[field.offset] = static_cast<uint8_t>(tag.size());
    std::copy(tag.begin(), tag.end(), slot.begin() + field.offset + 1);
    return slot;
}

class CheckTest : public ::testing::Test {
  public:
    TempDir dir;
    MemoryDevice device;
    std::filesystem::path saved;

    void SetUp() override {
        saved = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        const char* argv[] = {"kvfix"};
        StartPlatformForTests(1, argv, dir.DriveMap().c_str(), device);
        AdoptRecordLength = SharedAccess = CommitDataAfterUpdate = false;
        CommitIndexAfterUpdate = KeysZeroTerminated = false;
        EngineStart();
    }
    void TearDown() override { std::filesystem::current_path(saved); }

    std::filesystem::path Host(const std::string& name) const { return dir.path() / name; }

    // Writes each index of `tables` for the data file `bytes` (records of 255 bytes) through the
    // engine: the key of every slot whose mark is 0, in slot order, as a rebuild inserts them.
    // `removed` slots are inserted and then removed again, which releases pages.
    void WriteIndexes(const std::vector<uint8_t>& bytes, const GeneratedTables& tables,
                      const std::vector<int32_t>& removed = {}) {
        const DataFileLayout& layout = tables.fileSet[0];
        const size_t R = layout.fieldTable.recordLength;
        for (int j = 1; j <= IndexSlots; ++j) {
            if (layout.KeyLength[j - 1] == 0) continue;
            IndexFile index;
            CreateIndexFile(index, "C:\\ORDERS.K" + std::to_string(j), layout.KeyLength[j - 1],
                            layout.IndexFlag[j - 1] != 0);
            auto keyOf = [&](int32_t s) {
                std::vector<uint8_t> record(bytes.begin() + s * R, bytes.begin() + (s + 1) * R);
                return RecordKey(record, layout, j);
            };
            for (int32_t s = 1; static_cast<size_t>(s + 1) * R <= bytes.size(); ++s) {
                if (GetI32(bytes.data() + s * R) != 0) continue;
                IndexKey key = keyOf(s);
                InsertKey(index, s, key);
            }
            for (int32_t s : removed) {
                IndexKey key = keyOf(s);
                RecordNumber n = s;
                RemoveKey(index, n, key);
            }
            CloseIndexFile(index);
        }
    }

    FileCheck Check(const GeneratedTables& tables = FirstIndexOnly(),
                    const std::string& path = "ORDERS.BLF") {
        return CheckDataFile(path, tables);
    }
    std::string Report(const GeneratedTables& tables = FirstIndexOnly(),
                       const std::string& path = "ORDERS.BLF") {
        return PlainReport(Check(tables, path));
    }
};
