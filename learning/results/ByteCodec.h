#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

// Byte-level helpers behind LearnResultSerializer. The target is little-endian
// x86-64, so values are copied as they lie in memory, byte-wise (no alignment).
namespace bytecodec {

using Byte = std::uint8_t;

template <class T>
inline void put(Byte*& cursor, const T& v) {
    std::memcpy(cursor, &v, sizeof(T));
    cursor += sizeof(T);
}

// Reads a T when the bytes are there; leaves cursor and v alone otherwise.
template <class T>
inline bool get(const Byte*& cursor, const Byte* end, T& v) {
    if (cursor > end || static_cast<std::size_t>(end - cursor) < sizeof(T)) return false;
    std::memcpy(&v, cursor, sizeof(T));
    cursor += sizeof(T);
    return true;
}

// A fixed-size raw record being assembled: starts all zero, so every byte no
// field covers (the padding) is written as 0.
template <std::size_t N>
struct RawOut {
    Byte bytes[N] = {};
    template <class T>
    void at(std::size_t offset, const T& v) {
        static_assert(sizeof(T) <= N, "field larger than record");
        std::memcpy(bytes + offset, &v, sizeof(T));
    }
    void at(std::size_t offset, bool v) { bytes[offset] = v ? 1 : 0; }
    void writeTo(Byte*& cursor) const {
        std::memcpy(cursor, bytes, N);
        cursor += N;
    }
};

// A fixed-size raw record being taken apart; padding bytes are ignored.
template <std::size_t N>
struct RawIn {
    const Byte* bytes = nullptr;
    // Claims the record's N bytes at cursor; false when fewer remain.
    bool take(const Byte*& cursor, const Byte* end) {
        if (cursor > end || static_cast<std::size_t>(end - cursor) < N) return false;
        bytes = cursor;
        cursor += N;
        return true;
    }
    template <class T>
    void at(std::size_t offset, T& v) const {
        std::memcpy(&v, bytes + offset, sizeof(T));
    }
    // Any non-zero byte is true (a bool must never hold another bit pattern).
    void at(std::size_t offset, bool& v) const { v = bytes[offset] != 0; }
};

// A raw record's field list `fields(raw, record)` serves both directions:
// with RawOut it writes the fields at their offsets, with RawIn it reads them.
template <std::size_t N, class R, class Fields>
inline void writeRaw(Byte*& cursor, const R& v, Fields fields) {
    RawOut<N> raw;
    fields(raw, v);
    raw.writeTo(cursor);
}

template <std::size_t N, class R, class Fields>
inline bool readRaw(const Byte*& cursor, const Byte* end, R& v, Fields fields) {
    RawIn<N> raw;
    if (!raw.take(cursor, end)) return false;
    fields(raw, v);
    return true;
}

// Runs read(p, tmp) on a copy of v at a copy of cursor and commits both only
// when the whole read succeeded, so a failed read leaves no half-built object.
template <class T, class Read>
inline bool transact(const Byte*& cursor, T& v, Read read) {
    const Byte* p = cursor;
    T tmp(v);
    if (!read(p, tmp)) return false;
    v = std::move(tmp);
    cursor = p;
    return true;
}

}  // namespace bytecodec
