// Index pages: packing and unpacking the on-disk layout, stored key texts, the entry order.
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "engine/index_file.h"
#include "platform/byte_order.h"

namespace {

// The page's integers as the file holds them (little-endian): one move where the host is
// little-endian too, else byte by byte.
inline void PutField(uint8_t* p, int32_t v) {
    if constexpr (std::endian::native == std::endian::little)
        std::memcpy(p, &v, 4);
    else
        PutI32(p, v);
}

inline int32_t GetField(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        int32_t v = 0;
        std::memcpy(&v, p, 4);
        return v;
    } else {
        return GetI32(p);
    }
}

// Packing and unpacking for one key length: the sizes are constants, so the copies of the key
// fields are a few moves each instead of a call per item.
template <int L>
void PackFixed(const IndexPage& page, uint8_t* record) {
    constexpr int itemSize = ItemSize(L);
    record[0] = page.ItemCount;
    PutField(record + 1, page.LeftChild);
    uint8_t* out = record + PageHeaderSize;
    const int count = page.ItemCount > PageCapacity ? PageCapacity : page.ItemCount;
    for (int i = 0; i < count; ++i) {
        const PageItem& item = page.Items[i];
        PutField(out, item.RecordNumber);
        PutField(out + 4, item.RightChild);
        std::memcpy(out + ItemHeaderSize, item.KeyField, L + 1);
        out += itemSize;
    }
    // What an entry held above ItemCount depends on the pages it held before: written as zeros.
    std::memset(out, 0, static_cast<size_t>((PageCapacity - count) * itemSize));
}

template <int L>
void UnpackFixed(const uint8_t* record, IndexPage& page) {
    constexpr int itemSize = ItemSize(L);
    page.ItemCount = record[0] > PageCapacity ? PageCapacity : record[0];
    page.LeftChild = GetField(record + 1);
    const uint8_t* in = record + PageHeaderSize;
    for (PageItem& item : page.Items) {
        item.RecordNumber = GetField(in);
        item.RightChild = GetField(in + 4);
        std::memcpy(item.KeyField, in + ItemHeaderSize, L + 1);
        in += itemSize;
    }
}

using PackFunction = void (*)(const IndexPage&, uint8_t*);
using UnpackFunction = void (*)(const uint8_t*, IndexPage&);

template <int... L>
constexpr std::array<PackFunction, sizeof...(L)> PackTable(std::integer_sequence<int, L...>) {
    return {&PackFixed<L>...};
}
template <int... L>
constexpr std::array<UnpackFunction, sizeof...(L)> UnpackTable(std::integer_sequence<int, L...>) {
    return {&UnpackFixed<L>...};
}

constexpr auto packers = PackTable(std::make_integer_sequence<int, MaxKeyLength + 1>{});
constexpr auto unpackers = UnpackTable(std::make_integer_sequence<int, MaxKeyLength + 1>{});

}  // namespace

void PackPage(const IndexPage& page, int keyLength, uint8_t* record) {
    packers[static_cast<size_t>(keyLength)](page, record);
}

void UnpackPage(const uint8_t* record, int keyLength, IndexPage& page) {
    unpackers[static_cast<size_t>(keyLength)](record, page);
}

void StoredKeyText(const PageItem& item, const uint8_t*& chars, int& length) {
    if (KeysZeroTerminated) {
        chars = item.KeyField;
        const void* zero = std::memchr(item.KeyField, 0, MaxKeyLength);
        length = zero ? static_cast<int>(static_cast<const uint8_t*>(zero) - item.KeyField)
                      : MaxKeyLength;
    } else {
        chars = item.KeyField + 1;
        length = item.KeyField[0] > MaxKeyLength ? MaxKeyLength : item.KeyField[0];
    }
}

IndexKey ItemKey(const PageItem& item) {
    const uint8_t* chars = nullptr;
    int length = 0;
    StoredKeyText(item, chars, length);
    IndexKey key;
    key.Assign(chars, static_cast<size_t>(length));
    return key;
}

void SetItemKey(PageItem& item, const IndexKey& key) {
    const size_t length = static_cast<size_t>(key.Length());
    if (KeysZeroTerminated) {
        std::memcpy(item.KeyField, key.data, length);
        item.KeyField[length] = 0;
    } else {
        item.KeyField[0] = key.len;
        std::memcpy(item.KeyField + 1, key.data, length);
    }
}

void CutKey(IndexKey& key, int keyLength) {
    key.Truncate(keyLength);
}

int CompareEntries(const IndexKey& a, int32_t na, const PageItem& b, bool duplicates) {
    const uint8_t* chars = nullptr;
    int length = 0;
    StoredKeyText(b, chars, length);
    const int common = a.len < length ? a.len : length;
    const int c = common > 0 ? std::memcmp(a.data, chars, static_cast<size_t>(common)) : 0;
    if (c != 0) return c < 0 ? -1 : 1;
    if (a.len != length) return a.len < length ? -1 : 1;
    if (!duplicates || na == b.RecordNumber) return 0;
    return static_cast<uint32_t>(na) > static_cast<uint32_t>(b.RecordNumber) ? 1 : -1;
}

// lo and hi close in on the entry; an equal item moves both past it, so lo - hi = 2.
bool SearchPage(const IndexPage& page, const IndexKey& key, int32_t na, bool duplicates, int& mid,
                int& hi) {
    int lo = 1;
    hi = page.ItemCount;
    mid = 0;
    while (lo <= hi) {
        mid = (lo + hi) / 2;
        const int c = CompareEntries(key, na, page.Item(mid), duplicates);
        if (c <= 0) hi = mid - 1;
        if (c >= 0) lo = mid + 1;
    }
    return lo - hi > 1;
}
