// The index tests' fixture: the engine fixture with helpers that build index files through the
// engine and read them back through the file-format reader.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "engine/index_file.h"
#include "engine_fixture.h"
#include "support/index_checker.h"
#include "support/index_reader.h"

// The key of entry i: three digits, so that keys sort as their numbers do.
inline std::string NumberKey(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "%03d", i);
    return text;
}

class IndexTest : public EngineTest {
  protected:
    IndexFile index;
    std::string name = "ORDERS.K1";
    int keyLength = 5;
    bool duplicates = false;

    void Create(int length = 5, bool allowDuplicates = false) {
        keyLength = length > MaxKeyLength ? MaxKeyLength : length;
        duplicates = allowDuplicates;
        CreateIndexFile(index, ShortStr<255>("C:\\" + name), static_cast<uint8_t>(length),
                        allowDuplicates);
        ASSERT_TRUE(EngineOk);
    }
    bool Insert(const std::string& key, RecordNumber n) {
        IndexKey k(key);
        InsertKey(index, n, k);
        return EngineOk;
    }
    // Entries NumberKey(i) with record number i, in the order given.
    void InsertNumbers(const std::vector<int>& numbers) {
        for (int i : numbers) ASSERT_TRUE(Insert(NumberKey(i), i)) << i;
    }
    bool Remove(const std::string& key, RecordNumber& n) {
        IndexKey k(key);
        RemoveKey(index, n, k);
        return EngineOk;
    }
    bool Remove(int i) {
        RecordNumber n = i;
        return Remove(NumberKey(i), n);
    }

    IndexImage Image() const {
        IndexImage image;
        std::string error;
        EXPECT_TRUE(
            ReadIndexImage(Host(name).string(), keyLength, KeysZeroTerminated, image, error))
            << error;
        return image;
    }
    // Commits, checks the file and gives its image.
    IndexImage Committed() {
        CommitIndexFile(index);
        IndexImage image = Image();
        EXPECT_EQ(ProblemText(CheckIndexImage(image, duplicates)), "");
        return image;
    }
    static std::vector<int> Records(const IndexImage& image, int32_t page) {
        std::vector<int> records;
        for (const IndexItemImage& item : ReadIndexPage(image, page).items)
            records.push_back(item.recordNumber);
        return records;
    }
};

// The numbers from..to.
inline std::vector<int> Span(int from, int to) {
    std::vector<int> numbers;
    for (int i = from; i <= to; ++i) numbers.push_back(i);
    return numbers;
}
