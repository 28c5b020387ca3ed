// Sample data files: live records with repeated keys and accented letters, memo chains (some
// broken, some orphaned), and deleted slots on the deleted-slot chain.
#include "sample_data.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "layout/layout.h"
#include "platform/byte_order.h"
#include "seeded_random.h"

namespace {

const char* const FirstNames[] = {"anna",  "Bernd", "Chloé", "dieter", "Émile", "Frida", "günter",
                                  "Hanna", "Ines",  "jörg",  "Karin",  "Lena",  "Mäx",   "Nora"};
const char* const LastNames[] = {"Müller", "schmidt", "Schneider", "fischer",  "Weber",   "Meyer",
                                 "wagner", "Becker",  "Schulz",    "Hoffmann", "Schäfer", "koch"};
const char* const Cities[] = {"Berlin", "Köln", "München", "Hamburg", "Zürich", "Genève"};
const char* const Words[] = {"ledger", "invoice", "order",  "crate",   "pallet", "spare part",
                             "filter", "valve",   "gasket", "bearing", "pump",   "hose"};

// UTF-8 sample words to code page 437 (only the letters used above).
std::string ToCodePage437(const std::string& utf8) {
    static const struct {
        const char* utf8;
        char cp437;
    } map[] = {{"é", '\x82'}, {"É", '\x90'}, {"ä", '\x84'}, {"ö", '\x94'}, {"ü", '\x81'},
               {"è", '\x8A'}, {"Ä", '\x8E'}, {"Ö", '\x99'}, {"Ü", '\x9A'}};
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        bool mapped = false;
        for (const auto& m : map) {
            size_t n = std::strlen(m.utf8);
            if (utf8.compare(i, n, m.utf8) == 0) {
                out += m.cp437;
                i += n;
                mapped = true;
                break;
            }
        }
        if (!mapped) out += utf8[i++];
    }
    return out;
}

void PutText(std::vector<uint8_t>& record, const FieldDescriptor& field, const std::string& text) {
    size_t length = std::min(text.size(), static_cast<size_t>(field.size - 1));
    record[field.offset] = static_cast<uint8_t>(length);
    std::memcpy(record.data() + field.offset + 1, text.data(), length);
}

template <size_t N>
std::string Pick(SeededRandom& random, const char* const (&words)[N]) {
    return ToCodePage437(words[random.Below(static_cast<int>(N))]);
}

// The text fields of one live record; `keySeed` decides the key fields, so records that share
// it share every key.
void FillLiveRecord(std::vector<uint8_t>& record, const FieldTable& table, SeededRandom& random,
                    uint64_t keySeed) {
    SeededRandom keys{keySeed};
    char number[64];
    auto field = [&](int n) -> const FieldDescriptor& { return table.fields[n - 1]; };
    PutText(record, field(1), Pick(keys, FirstNames));
    PutText(record, field(2), Pick(keys, LastNames));
    PutText(record, field(3), Pick(random, Cities));
    PutText(record, field(5), std::to_string(random.Below(10000)));
    PutText(record, field(6), std::to_string(10000 + random.Below(90000)));
    PutText(record, field(7), Pick(random, Words) + " " + Pick(random, Words));
    PutText(record, field(8), Pick(random, Cities) + " " + std::to_string(random.Below(200)));
    PutText(record, field(9), "+49 " + std::to_string(random.Below(1000000)));
    PutText(record, field(10), "+49 " + std::to_string(random.Below(1000000)));
    PutText(record, field(11), std::to_string(random.Below(99999)));
    std::snprintf(number, sizeof number, "%d.%02d", random.Below(9999), random.Below(100));
    PutText(record, field(12), number);
    PutText(record, field(13), Pick(random, Words) + " for " + Pick(random, FirstNames));
    std::snprintf(number, sizeof number, "%02d%02d%04d", 1 + random.Below(28), 1 + random.Below(12),
                  1990 + random.Below(36));
    PutText(record, field(14), number);
    std::snprintf(number, sizeof number, "c%05u-%s", static_cast<unsigned>(keys.Below(100000)),
                  Pick(keys, Words).c_str());
    PutText(record, field(15), number);
    PutText(record, field(16),
            Pick(keys, Words) + " " + Pick(keys, Words) + " " + Pick(keys, Cities) + " #" +
                std::to_string(keys.Below(1000)));
    std::snprintf(number, sizeof number, "k%06d", keys.Below(1000000));
    PutText(record, field(17), number);
}

// A text of at most `capacity` characters for a field of another layout, from its type and
// picture: digits for a number (with two decimals when the picture has a point) or for a
// picture of "#" places, words else.
std::string AnyFieldText(const FieldDescriptor& field, SeededRandom& random) {
    const size_t capacity = static_cast<size_t>(field.size - 1);
    std::string text;
    if (field.type == 'N') {
        const bool point = field.picture.Str().find('.') != std::string::npos;
        text = std::to_string(random.Below(100000));
        if (point && capacity >= 4) {
            text += '.';
            text += std::to_string(10 + random.Below(90));
        }
    } else if (field.picture.Str().find('#') != std::string::npos) {
        // A text of digits (a date, a code): one digit for each place the text has.
        for (size_t i = 0; i < capacity; ++i) text += static_cast<char>('0' + random.Below(10));
    } else {
        text = Pick(random, Words);
        while (text.size() < capacity && random.Below(3) != 0) {
            text += ' ';
            text += random.Below(2) ? Pick(random, Cities) : Pick(random, FirstNames);
        }
    }
    return text.substr(0, std::min(text.size(), capacity));
}

// The text fields of one live record of another layout: the fields a key recipe uses come
// from `keySeed`, so records that share it share every key.
void FillAnyRecord(std::vector<uint8_t>& record, const DataFileLayout& layout, SeededRandom& random,
                   uint64_t keySeed) {
    SeededRandom keys{keySeed};
    const FieldTable& table = layout.fieldTable;
    for (size_t i = 0; i < table.fields.size(); ++i) {
        const FieldDescriptor& field = table.fields[i];
        if (field.type == 'M') continue;
        bool keyField = false;
        for (const KeyRecipe& recipe : layout.recipes)
            for (const KeyPiece& piece : recipe) keyField = keyField || piece.field == i + 1;
        PutText(record, field, AnyFieldText(field, keyField ? keys : random));
    }
}

// Whether two field tables lay their records out alike (field names aside).
bool SameRecordLayout(const FieldTable& a, const FieldTable& b) {
    if (a.recordLength != b.recordLength || a.fields.size() != b.fields.size()) return false;
    for (size_t i = 0; i < a.fields.size(); ++i) {
        FieldDescriptor x = a.fields[i], y = b.fields[i];
        x.name = y.name;
        if (!(x == y)) return false;
    }
    return true;
}

enum class Kind : uint8_t { Live, Memo, Deleted };

}  // namespace

// 1. Decide every slot's kind from the seed.
// 2. Hand the memo slots out as chains of one to three records to live records (field 4),
//    keeping some back as orphans and letting a few chains end in a link past the file's end.
// 3. Link the deleted slots into the deleted-slot chain.
// 4. Write the status record and every slot in order.
bool WriteSampleDataFile(const std::string& hostPath, const SampleSettings& settings,
                         SampleSummary& summary, std::string& error) {
    const FieldTable& table = settings.layout.fieldTable;
    // This build's layout keeps its own filler, so its sample files stay what they have been.
    const bool builtIn = SameRecordLayout(table, ThisBuildTables().fileSet.at(0).fieldTable);
    const FieldDescriptor* memoField = nullptr;
    for (const FieldDescriptor& field : table.fields)
        if (field.type == 'M' && memoField == nullptr) memoField = &field;
    // Without a memo field no record could own a chain: no memo slots then.
    const int memoPercent = memoField ? settings.memoPercent : 0;
    const int32_t length = table.recordLength;
    const int32_t slots = std::max<int32_t>(settings.slots, 0);
    SeededRandom random{settings.seed};
    summary = {};

    // 1.
    std::vector<Kind> kinds(static_cast<size_t>(slots) + 1, Kind::Live);
    std::vector<int32_t> memoSlots, liveSlots;
    for (int32_t s = 1; s <= slots; ++s) {
        int roll = random.Below(100);
        Kind kind = roll < settings.deletedPercent                 ? Kind::Deleted
                    : roll < settings.deletedPercent + memoPercent ? Kind::Memo
                                                                   : Kind::Live;
        kinds[static_cast<size_t>(s)] = kind;
        if (kind == Kind::Memo) memoSlots.push_back(s);
        if (kind == Kind::Live) liveSlots.push_back(s);
    }

    // 2. chainOf[s]: the head of the memo chain of live slot s; linkOf[m]: memo m's next link.
    std::vector<int32_t> headOf(static_cast<size_t>(slots) + 1, 0), linkOf(headOf);
    for (size_t i = memoSlots.size(); i > 1; --i)
        std::swap(memoSlots[i - 1],
                  memoSlots[static_cast<size_t>(random.Below(static_cast<int>(i)))]);
    size_t orphans = memoSlots.size() * static_cast<size_t>(settings.orphanPercent) / 100;
    size_t next = orphans;
    int broken = settings.brokenLinks;
    while (next < memoSlots.size() && !liveSlots.empty()) {
        int32_t owner =
            liveSlots[static_cast<size_t>(random.Below(static_cast<int>(liveSlots.size())))];
        if (headOf[static_cast<size_t>(owner)] != 0) {
            // The slot already has a chain: this memo record becomes an orphan instead.
            ++next;
            ++orphans;
            continue;
        }
        size_t chainLength =
            std::min<size_t>(1 + static_cast<size_t>(random.Below(3)), memoSlots.size() - next);
        headOf[static_cast<size_t>(owner)] = memoSlots[next];
        for (size_t k = 0; k + 1 < chainLength; ++k)
            linkOf[static_cast<size_t>(memoSlots[next + k])] = memoSlots[next + k + 1];
        if (broken > 0) {
            linkOf[static_cast<size_t>(memoSlots[next + chainLength - 1])] = slots + 1000;
            --broken;
            ++summary.brokenLinks;
        }
        next += chainLength;
    }
    summary.orphanMemo = static_cast<int32_t>(orphans);

    // 3. The chain runs from the last deleted slot down to the first.
    int32_t firstFree = -1, freeCount = 0;
    std::vector<int32_t> chainNext(static_cast<size_t>(slots) + 1, -1);
    for (int32_t s = 1; s <= slots; ++s) {
        if (kinds[static_cast<size_t>(s)] != Kind::Deleted) continue;
        chainNext[static_cast<size_t>(s)] = firstFree;
        firstFree = s;
        ++freeCount;
    }

    // 4.
    std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(hostPath.c_str(), "wb"), std::fclose);
    if (!out) {
        error = "cannot create " + hostPath;
        return false;
    }
    std::vector<uint8_t> record(static_cast<size_t>(length), 0);
    PutI32(record.data() + 0, firstFree);
    PutI32(record.data() + 4, freeCount);
    PutI32(record.data() + 8, 0);
    PutI32(record.data() + 12, slots + 1);
    PutI32(record.data() + 16, length);
    bool ok = std::fwrite(record.data(), 1, record.size(), out.get()) == record.size();
    for (int32_t s = 1; s <= slots && ok; ++s) {
        std::fill(record.begin(), record.end(), 0);
        switch (kinds[static_cast<size_t>(s)]) {
            case Kind::Deleted:
                PutI32(record.data(), chainNext[static_cast<size_t>(s)]);
                ++summary.deleted;
                break;
            case Kind::Memo: {
                PutI32(record.data(), -2);
                std::string text = "memo of slot " + std::to_string(s) + ": " + Pick(random, Words);
                std::memcpy(record.data() + 4, text.data(),
                            std::min<size_t>(text.size(), record.size() - 8));
                PutI32(record.data() + length - 4, linkOf[static_cast<size_t>(s)]);
                ++summary.memo;
                break;
            }
            case Kind::Live: {
                PutI32(record.data(), 0);
                // A repeated record takes the key seed of an earlier one (by a small pool).
                uint64_t keySeed = random.Percent(settings.repeatedPercent)
                                       ? settings.seed * 1000003u +
                                             static_cast<uint64_t>(random.Below(settings.keyPool))
                                       : random.Next();
                if (builtIn)
                    FillLiveRecord(record, table, random, keySeed);
                else
                    FillAnyRecord(record, settings.layout, random, keySeed);
                if (memoField)
                    PutI32(record.data() + memoField->offset, headOf[static_cast<size_t>(s)]);
                ++summary.live;
                break;
            }
        }
        ok = std::fwrite(record.data(), 1, record.size(), out.get()) == record.size();
    }
    if (!ok || std::fflush(out.get()) != 0) {
        error = "cannot write " + hostPath;
        return false;
    }
    return true;
}
