// ShortStr<N>: a length-prefixed text of at most N bytes (code page 437), N from 0 to 255.
// Every construction and assignment cuts to the capacity, so no caller can overflow one.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

template <int N>
struct ShortStr {
    static_assert(N >= 0 && N <= 255, "ShortStr capacity is 0 to 255");
    static constexpr int Capacity = N;

    uint8_t len = 0;
    uint8_t data[N > 0 ? N : 1] = {};

    ShortStr() = default;
    ShortStr(const char* text) { Assign(text, text ? std::strlen(text) : 0); }
    ShortStr(std::string_view text) { Assign(text.data(), text.size()); }
    ShortStr(const std::string& text) { Assign(text.data(), text.size()); }
    template <int M>
    ShortStr(const ShortStr<M>& other) {
        Assign(reinterpret_cast<const char*>(other.data), other.len);
    }
    template <int M>
    ShortStr& operator=(const ShortStr<M>& other) {
        Assign(reinterpret_cast<const char*>(other.data), other.len);
        return *this;
    }
    ShortStr& operator=(const char* text) {
        Assign(text, text ? std::strlen(text) : 0);
        return *this;
    }
    ShortStr& operator=(std::string_view text) {
        Assign(text.data(), text.size());
        return *this;
    }
    ShortStr& operator=(const std::string& text) {
        Assign(text.data(), text.size());
        return *this;
    }

    // Replaces the contents with the first `count` bytes of `bytes`, cut to the capacity.
    void Assign(const void* bytes, size_t count) {
        if (count > static_cast<size_t>(N)) count = N;
        if (count > 0) std::memmove(data, bytes, count);
        len = static_cast<uint8_t>(count);
    }

    int Length() const { return len; }
    bool Empty() const { return len == 0; }
    // 0-based byte access; positions at or past the length read as 0.
    uint8_t operator[](int i) const { return (i >= 0 && i < len) ? data[i] : 0; }
    // 1-based byte access, as the descriptions count characters.
    uint8_t At(int position) const { return (*this)[position - 1]; }
    void Set(int position, uint8_t value) {
        if (position >= 1 && position <= len) data[position - 1] = value;
    }
    uint8_t Last() const { return len ? data[len - 1] : 0; }

    // Appends what fits; the rest is cut.
    void Append(uint8_t ch) {
        if (len < N) data[len++] = ch;
    }
    void Append(const void* bytes, size_t count) {
        size_t room = static_cast<size_t>(N - len);
        if (count > room) count = room;
        if (count > 0) std::memcpy(data + len, bytes, count);
        len = static_cast<uint8_t>(len + count);
    }
    void Append(const char* text) { Append(text, std::strlen(text)); }
    template <int M>
    void Append(const ShortStr<M>& other) {
        Append(other.data, other.len);
    }
    void Truncate(int length) {
        if (length < 0) length = 0;
        if (length < len) len = static_cast<uint8_t>(length);
    }
    // The `count` characters from 1-based `position`, as far as they exist.
    ShortStr Copy(int position, int count) const {
        ShortStr result;
        if (position < 1) position = 1;
        if (position > len || count <= 0) return result;
        int available = len - position + 1;
        result.Assign(data + position - 1, static_cast<size_t>(count < available ? count : available));
        return result;
    }
    // 1-based position of the first occurrence of `ch`, 0 when absent.
    int Find(uint8_t ch) const {
        const void* at = len ? std::memchr(data, ch, len) : nullptr;
        return at ? static_cast<int>(static_cast<const uint8_t*>(at) - data) + 1 : 0;
    }

    std::string_view View() const { return {reinterpret_cast<const char*>(data), len}; }
    std::string Str() const { return std::string(View()); }
};

// Comparison by byte values, shorter text first on a common prefix.
template <int N, int M>
bool operator==(const ShortStr<N>& a, const ShortStr<M>& b) {
    return a.View() == b.View();
}
template <int N>
bool operator==(const ShortStr<N>& a, const char* b) {
    return a.View() == std::string_view(b);
}
template <int N, int M>
int CompareText(const ShortStr<N>& a, const ShortStr<M>& b) {
    int common = a.len < b.len ? a.len : b.len;
    int c = common ? std::memcmp(a.data, b.data, static_cast<size_t>(common)) : 0;
    if (c != 0) return c < 0 ? -1 : 1;
    return a.len == b.len ? 0 : (a.len < b.len ? -1 : 1);
}
template <int N, int M>
bool operator<(const ShortStr<N>& a, const ShortStr<M>& b) {
    return CompareText(a, b) < 0;
}
template <int N, int M>
ShortStr<255> operator+(const ShortStr<N>& a, const ShortStr<M>& b) {
    ShortStr<255> result(a);
    result.Append(b);
    return result;
}
template <int N>
ShortStr<255> operator+(const ShortStr<N>& a, const char* b) {
    ShortStr<255> result(a);
    result.Append(b);
    return result;
}
template <int N>
ShortStr<255> operator+(const char* a, const ShortStr<N>& b) {
    ShortStr<255> result(a);
    result.Append(b);
    return result;
}

using Text = ShortStr<255>;
using PathText = ShortStr<79>;
