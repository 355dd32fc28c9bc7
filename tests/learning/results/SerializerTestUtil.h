/*
 * Helpers that test LearnResultSerializer through its bytes: a value is turned into a byte vector,
 * tests pick fields out of it at fixed offsets, and the same bytes are read back whole or cut
 * short. Both directions advance a cursor passed by reference, and the helpers judge the
 * serializer by where that cursor ends.
 */
#pragma once

#include "learning/results/LearnResultSerializer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace sertest {

using Bytes = std::vector<std::uint8_t>;

// The encoding of v; checks that serialize writes exactly serializedSize bytes.
template <class T>
Bytes encode(const T& v) {
    // One spare byte of 0xEE sits behind the announced size: a write one byte too far changes it.
    // It is removed again before the bytes are returned.
    Bytes out(LearnResultSerializer::serializedSize(v) + 1, 0xEE);
    std::uint8_t* cursor = out.data();
    LearnResultSerializer::serialize(cursor, v);
    EXPECT_EQ(static_cast<std::size_t>(cursor - out.data()), out.size() - 1) << "serialize wrote another count";
    EXPECT_EQ(out.back(), 0xEE) << "serialize wrote past its size";
    out.pop_back();
    return out;
}

// Reads bytes into target; the whole input must be consumed.
template <class T>
bool decode(const Bytes& bytes, T& target) {
    const std::uint8_t* cursor = bytes.data();
    const std::uint8_t* end = bytes.data() + bytes.size();
    if (!LearnResultSerializer::deserialize(cursor, end, target)) return false;
    EXPECT_EQ(cursor, end) << "deserialize consumed another count";
    return true;
}

// Every strict prefix of a valid encoding must be refused, leaving the cursor
// where it was; `same` tells whether the target was left untouched.
template <class T, class Same>
void expectPrefixesRefused(const Bytes& bytes, const T& original, Same same) {
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        // The copy holds exactly n bytes, so a reader that runs on leaves the vector instead of
        // finding the rest of the valid encoding.
        Bytes prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        T target = original;
        const std::uint8_t* cursor = prefix.data();
        ASSERT_FALSE(LearnResultSerializer::deserialize(cursor, prefix.data() + prefix.size(), target))
            << "prefix of " << n << " of " << bytes.size() << " bytes accepted";
        ASSERT_EQ(cursor, prefix.data()) << "cursor moved on a refused read (" << n << " bytes)";
        ASSERT_TRUE(same(target, original)) << "target changed by a refused read (" << n << " bytes)";
    }
}

inline Bytes bytesOf(std::initializer_list<int> values) {
    Bytes b;
    for (int v : values) b.push_back(static_cast<std::uint8_t>(v));
    return b;
}

// memcpy is used because fields follow one another unaligned, such as an int at offset 17. The
// offset is not checked: the caller must know that offset + 4 lies within b.
inline std::int32_t readI32(const Bytes& b, std::size_t offset) {
    std::int32_t v;
    std::memcpy(&v, b.data() + offset, 4);
    return v;
}

inline std::uint64_t readU64(const Bytes& b, std::size_t offset) {
    std::uint64_t v;
    std::memcpy(&v, b.data() + offset, 8);
    return v;
}

inline float readF32(const Bytes& b, std::size_t offset) {
    float v;
    std::memcpy(&v, b.data() + offset, 4);
    return v;
}

inline double readF64(const Bytes& b, std::size_t offset) {
    double v;
    std::memcpy(&v, b.data() + offset, 8);
    return v;
}

}  // namespace sertest
