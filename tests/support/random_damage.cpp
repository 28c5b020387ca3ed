// Random damage: slot marks flipped, memo links and heads sent past the end, backwards, into
// loops, live records and deleted slots, chains shared, length bytes above their capacity,
// slots of noise, a garbage status record and a torn last record.
#include "support/random_damage.h"

#include "platform/byte_order.h"

namespace {

// Breaks a data file held in memory, one random damage at a time. DamageRandomly wraps the bytes,
// the field table and the generator in a Damaging and calls Once until enough damages have taken
// hold. Once draws candidate slots, picks a kind and writes straight into the caller's bytes, so
// each damage sees the ones before it. Every choice comes from the one SoakRandom, which makes the
// order of the draws part of what a seed means: an added or moved draw changes all later damage.
constexpr int32_t MemoMark = -2;

// Holds references only, so the caller's vector, table and generator must outlive it. Pointers
// from At do not survive the push_back of a torn record, so they are taken afresh for each write.
struct Damaging {
    std::vector<uint8_t>& bytes;
    const FieldTable& table;
    SoakRandom& random;
    // Must stay declared after table, since members are initialised in that order.
    int32_t R = table.recordLength;

    // Whole slots only: 1000 bytes with R 128 give 7, and the torn tail is not counted.
    int32_t Slots() const { return static_cast<int32_t>(bytes.size() / static_cast<size_t>(R)); }
    uint8_t* At(int32_t slot, int32_t offset = 0) {
        return bytes.data() + static_cast<size_t>(slot) * static_cast<size_t>(R) +
               static_cast<size_t>(offset);
    }
    int32_t Mark(int32_t slot) { return GetI32(At(slot)); }
    // A random slot whose mark is live (0), memo (-2) or deleted (anything else); 0 when the
    // file holds none (a few tries at random, then a walk from a random start).
    int32_t SlotOf(int kind) {
        const int32_t slots = Slots();
        // Slot 0 is the status record and never a candidate, which leaves 0 free to mean that none
        // was found.
        if (slots < 2) return 0;
        auto fits = [&](int32_t n) {
            int32_t mark = Mark(n);
            return kind == 0   ? mark == 0
                   : kind == 1 ? mark == MemoMark
                               : mark != 0 && mark != MemoMark;
        };
        const int32_t start =
            1 + static_cast<int32_t>(random.Below(static_cast<uint64_t>(slots - 1)));
        for (int32_t i = 0; i < slots - 1; ++i) {
            // Wraps round within slots 1 to slots - 1, so each is tried once: with 5 slots and
            // start 3 the order is 3, 4, 1, 2.
            int32_t n = 1 + (start - 1 + i) % (slots - 1);
            if (fits(n)) return n;
        }
        return 0;
    }
    // The letter only parts memo fields from the rest: 'M' draws among the memo fields, another
    // letter among all the others. Null when that group is empty.
    const FieldDescriptor* FieldOf(char type) {
        std::vector<const FieldDescriptor*> fields;
        for (const FieldDescriptor& field : table.fields)
            if ((type == 'M') == (field.type == 'M')) fields.push_back(&field);
        return fields.empty() ? nullptr : fields[random.Below(fields.size())];
    }

    // One damage; its description, or "" when the file holds nothing it can be done to.
    std::string Once() {
        const int32_t slots = Slots();
        // Drawn before the kind is known, whichever of them it will use. A 0 here makes the cases
        // below give up with "".
        const int32_t live = SlotOf(0), memo = SlotOf(1), deleted = SlotOf(2);
        const FieldDescriptor* memoField = FieldOf('M');
        const FieldDescriptor* textField = FieldOf('C');
        const std::string at = " (slot ";
        // Kinds with several case labels come up more often: bad memo links have 4 chances in 17,
        // bad memo heads 2. The default is reached by 16 alone.
        switch (random.Below(17)) {
            case 0:
                if (!live) return "";
                // Gives 1 to slots, so with 10 slots the mark may also be 10, one past the last
                // slot.
                PutI32(At(live),
                       1 + static_cast<int32_t>(random.Below(static_cast<uint64_t>(slots))));
                return "mark of a live record flipped to a slot" + at + std::to_string(live) + ")";
            case 1:
                if (!live) return "";
                // Neither 0 nor -2, so later damages take this slot for a deleted one.
                PutI32(At(live), INT32_MIN);
                return "mark of a live record flipped in its top bit" + at + std::to_string(live) +
                       ")";
            case 2:
                if (!live) return "";
                PutI32(At(live), MemoMark);
                return "mark of a live record flipped to the memo mark" + at +
                       std::to_string(live) + ")";
            case 3:
                if (!deleted) return "";
                PutI32(At(deleted), 0);
                return "mark of a deleted slot flipped to 0" + at + std::to_string(deleted) + ")";
            case 4:
                if (!memo) return "";
                PutI32(At(memo), 0);
                return "mark of a memo record flipped to 0" + at + std::to_string(memo) + ")";
            case 5:
            case 6:
            case 7:
            case 8: {
                if (!memo) return "";
                // Runs parallel to what, as one index picks from both. With 10 slots the links are
                // 5010, 10, -5 or the record's own slot.
                const int32_t targets[] = {slots + 5000, slots, -5, memo};
                const char* what[] = {"past the end", "equal to the slot count", "negative",
                                      "to its own slot"};
                const int which = static_cast<int>(random.Below(4));
                PutI32(At(memo, R - 4), targets[which]);
                return std::string("memo link ") + what[which] + at + std::to_string(memo) + ")";
            }
            case 9: {
                // The second draw may land on the same record, which then links to itself.
                const int32_t other = SlotOf(1);
                if (!memo || !other) return "";
                PutI32(At(memo, R - 4), other);
                return "memo link into another chain or a loop" + at + std::to_string(memo) + ")";
            }
            case 10:
                if (!memo || !(live || deleted)) return "";
                // A live record is preferred; a deleted slot serves only when there is no live
                // one.
                PutI32(At(memo, R - 4), live ? live : deleted);
                return "memo chain running into a live record or a deleted slot" + at +
                       std::to_string(memo) + ")";
            case 11:
            case 12: {
                if (!live || memoField == nullptr) return "";
                const bool past = random.OneIn(2);
                PutI32(At(live, memoField->offset), past ? slots + 5000 : -1);
                return std::string("memo head ") + (past ? "past the end" : "negative") + at +
                       std::to_string(live) + ")";
            }
            case 13: {
                const int32_t other = SlotOf(0);
                // Needs two different live records; drawing the same one twice counts as nothing
                // done, and DamageRandomly tries again.
                if (!live || !other || other == live || memoField == nullptr) return "";
                PutI32(At(live, memoField->offset), GetI32(At(other, memoField->offset)));
                return "two records sharing one chain" + at + std::to_string(live) + " and " +
                       std::to_string(other) + ")";
            }
            case 14:
                if (!live || textField == nullptr) return "";
                *At(live, textField->offset) = 0xFF;
                return "a length byte above its field's capacity" + at + std::to_string(live) + ")";
            case 15: {
                if (slots < 2) return "";
                const int32_t noise =
                    1 + static_cast<int32_t>(random.Below(static_cast<uint64_t>(slots - 1)));
                // Covers the mark and the link too, so the slot may afterwards count as another
                // kind.
                for (int32_t i = 0; i < R; ++i) *At(noise, i) = static_cast<uint8_t>(random.Next());
                return "a slot of noise" + at + std::to_string(noise) + ")";
            }
            default:
                if (random.OneIn(2)) {
                    for (int32_t i = 0; i < 20; ++i)
                        *At(0, i) = static_cast<uint8_t>(random.Next());
                    return "garbage status record";
                }
                for (int32_t i = 0;
                     i < 1 + static_cast<int32_t>(random.Below(static_cast<uint64_t>(R - 1))); ++i)
                    bytes.push_back(static_cast<uint8_t>(random.Next()));
                return "a torn last record";
        }
    }
};

}  // namespace

// The state steps by an odd constant, so it runs through all 64-bit values before it repeats.
// Unsigned overflow wraps by definition, which keeps the numbers the same on every platform.
uint64_t SoakRandom::Next() {
    // splitmix64
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::vector<std::string> DamageRandomly(std::vector<uint8_t>& bytes, const FieldTable& table,
                                        int count, SoakRandom& random) {
    std::vector<std::string> done;
    // A record length of 0 would divide by zero in Slots, and a file below one record has no
    // status record to damage.
    if (table.recordLength == 0 || bytes.size() < table.recordLength) return done;
    Damaging damaging{bytes, table, random};
    // Some kinds may never fit, such as memo damage in a file without memo records, so the tries
    // are capped: a count of 3 allows 30, and the list may come back shorter than count.
    for (int tries = 0; static_cast<int>(done.size()) < count && tries < 10 * count; ++tries) {
        std::string what = damaging.Once();
        if (!what.empty()) done.push_back(what);
    }
    return done;
}
