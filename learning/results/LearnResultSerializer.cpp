/*
 * Implements the leaves of the encoding: scalars, small OpenCV values, strings and matrices.
 * Single scalars lean on put and get, which copy the bytes and move the cursor. Values made of
 * several numbers check their whole size with fits first, so a short input stops them before v or
 * cursor changes. Strings and matrices learn their size only from the input, so they read through
 * a local pointer p and set cursor once everything has succeeded.
 */
#include "learning/results/LearnResultSerializer.h"

#include "learning/results/ByteCodec.h"
#include "learning/results/SerializerExtraRecords.h"

using bytecodec::get;
using bytecodec::put;
using bytecodec::transact;
using Byte = LearnResultSerializer::Byte;

std::uint64_t LearnResultSerializer::serializedSize(int) { return 4; }
void LearnResultSerializer::serialize(Byte*& cursor, int v) { put(cursor, static_cast<std::int32_t>(v)); }
bool LearnResultSerializer::deserialize(const Byte*& cursor, const Byte* end, int& v) {
    // The fixed-width local makes the read take four bytes whatever the width of int, and v is set
    // only after the read has succeeded.
    std::int32_t x = 0;
    if (!get(cursor, end, x)) return false;
    v = x;
    return true;
}

std::uint64_t LearnResultSerializer::serializedSize(float) { return 4; }
void LearnResultSerializer::serialize(Byte*& cursor, float v) { put(cursor, v); }
bool LearnResultSerializer::deserialize(const Byte*& cursor, const Byte* end, float& v) {
    return get(cursor, end, v);
}

std::uint64_t LearnResultSerializer::serializedSize(double) { return 8; }
void LearnResultSerializer::serialize(Byte*& cursor, double v) { put(cursor, v); }
bool LearnResultSerializer::deserialize(const Byte*& cursor, const Byte* end, double& v) {
    return get(cursor, end, v);
}

std::uint64_t LearnResultSerializer::serializedSize(unsigned char) { return 1; }
void LearnResultSerializer::serialize(Byte*& cursor, unsigned char v) { put(cursor, v); }
bool LearnResultSerializer::deserialize(const Byte*& cursor, const Byte* end, unsigned char& v) {
    return get(cursor, end, v);
}

std::uint64_t LearnResultSerializer::serializedSize(bool) { return 1; }
void LearnResultSerializer::serialize(Byte*& cursor, bool v) { put(cursor, static_cast<Byte>(v ? 1 : 0)); }
bool LearnResultSerializer::deserialize(const Byte*& cursor, const Byte* end, bool& v) {
    Byte b = 0;
    if (!get(cursor, end, b)) return false;
    v = b != 0;
    return true;
}

std::uint64_t LearnResultSerializer::serializedSize(std::uint64_t) { return 8; }
void LearnResultSerializer::serialize(Byte*& cursor, std::uint64_t v) { put(cursor, v); }
bool LearnResultSerializer::deserialize(const Byte*& cursor, const Byte* end, std::uint64_t& v) {
    return get(cursor, end, v);
}

std::uint64_t LearnResultSerializer::serializedSize(SeriesKind) { return 4; }
void LearnResultSerializer::serialize(Byte*& cursor, SeriesKind v) { serialize(cursor, static_cast<int>(v)); }
bool LearnResultSerializer::deserialize(const Byte*& cursor, const Byte* end, SeriesKind& v) {
    int x = 0;
    if (!deserialize(cursor, end, x)) return false;
    // SeriesKind has int as its underlying type, so the cast is defined for each int32 value, and
    // a number outside the named kinds passes through unchanged.
    v = static_cast<SeriesKind>(x);
    return true;
}

std::uint64_t LearnResultSerializer::serializedSize(const EmptyTag&) { return 1; }
// The tag has no data but still takes one byte. Vector reads reject a count above the number of
// bytes left, so three tags must fill at least three bytes to be accepted.
void LearnResultSerializer::serialize(Byte*& cursor, const EmptyTag&) { put(cursor, Byte{0}); }
bool LearnResultSerializer::deserialize(const Byte*& cursor, const Byte* end, EmptyTag&) {
    if (!fits(cursor, end, 1)) return false;
    ++cursor;
    return true;
}

std::uint64_t LearnResultSerializer::serializedSize(const cv::Point&) { return 8; }
void LearnResultSerializer::serialize(Byte*& cursor, const cv::Point& v) {
    serialize(cursor, v.x);
    serialize(cursor, v.y);
}
bool LearnResultSerializer::deserialize(const Byte*& cursor, const Byte* end, cv::Point& v) {
    // With 6 bytes left, x alone would be read and the cursor moved by 4 before y failed. Testing
    // for 8 first keeps both as they were; the other fixed-size OpenCV values below do the same.
    if (!fits(cursor, end, 8)) return false;
    return deserialize(cursor, end, v.x) && deserialize(cursor, end, v.y);
}

std::uint64_t LearnResultSerializer::serializedSize(const cv::Point2f&) { return 8; }
void LearnResultSerializer::serialize(Byte*& cursor, const cv::Point2f& v) {
    put(cursor, v.x);
    put(cursor, v.y);
}
bool LearnResultSerializer::deserialize(const Byte*& cursor, const Byte* end, cv::Point2f& v) {
    if (!fits(cursor, end, 8)) return false;
    return get(cursor, end, v.x) && get(cursor, end, v.y);
}

std::uint64_t LearnResultSerializer::serializedSize(const cv::Size&) { return 8; }
void LearnResultSerializer::serialize(Byte*& cursor, const cv::Size& v) {
    serialize(cursor, v.width);
    serialize(cursor, v.height);
}
bool LearnResultSerializer::deserialize(const Byte*& cursor, const Byte* end, cv::Size& v) {
    if (!fits(cursor, end, 8)) return false;
    return deserialize(cursor, end, v.width) && deserialize(cursor, end, v.height);
}

std::uint64_t LearnResultSerializer::serializedSize(const cv::Rect2f&) { return 16; }
void LearnResultSerializer::serialize(Byte*& cursor, const cv::Rect2f& v) {
    put(cursor, v.x);
    put(cursor, v.y);
    put(cursor, v.width);
    put(cursor, v.height);
}
bool LearnResultSerializer::deserialize(const Byte*& cursor, const Byte* end, cv::Rect2f& v) {
    if (!fits(cursor, end, 16)) return false;
    return get(cursor, end, v.x) && get(cursor, end, v.y) && get(cursor, end, v.width) &&
           get(cursor, end, v.height);
}

std::uint64_t LearnResultSerializer::serializedSize(const cv::Vec3d&) { return 24; }
void LearnResultSerializer::serialize(Byte*& cursor, const cv::Vec3d& v) {
    for (int i = 0; i < 3; ++i) put(cursor, v[i]);
}
bool LearnResultSerializer::deserialize(const Byte*& cursor, const Byte* end, cv::Vec3d& v) {
    if (!fits(cursor, end, 24)) return false;
    // The results of get can be ignored, because the check above has shown that all 3 times 8
    // bytes are there.
    for (int i = 0; i < 3; ++i) get(cursor, end, v[i]);
    return true;
}

std::uint64_t LearnResultSerializer::serializedSize(const std::string& v) { return 8 + v.size(); }
void LearnResultSerializer::serialize(Byte*& cursor, const std::string& v) {
    put(cursor, static_cast<std::uint64_t>(v.size()));
    if (!v.empty()) std::memcpy(cursor, v.data(), v.size());
    cursor += v.size();
}
bool LearnResultSerializer::deserialize(const Byte*& cursor, const Byte* end, std::string& v) {
    const Byte* p = cursor;
    std::uint64_t length = 0;
    // The length is compared with the bytes left before assign runs, so a huge length fails
    // without allocating memory. On failure only p has moved.
    if (!get(p, end, length) || !fits(p, end, length)) return false;
    v.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(length));
    cursor = p + length;
    return true;
}

namespace {

// Every code OpenCV can form: a depth 0..7 and 1..CV_CN_MAX channels.
bool isMatType(int type) { return type >= 0 && type <= CV_MAT_TYPE_MASK; }

}  // namespace

std::uint64_t LearnResultSerializer::serializedSize(const cv::Mat& v) {
    // The 12 bytes are three int32 values for type, columns and rows. A CV_8UC3 image of 2 rows
    // and 3 columns adds 6 pixels of 3 bytes, which makes 30 bytes in all.
    return 12 + (v.empty() ? 0 : static_cast<std::uint64_t>(v.total()) * v.elemSize());
}

void LearnResultSerializer::serialize(Byte*& cursor, const cv::Mat& v) {
    serialize(cursor, v.type());
    // The shape is written for an empty matrix too. It has room for rows and columns only, so the
    // matrix must have at most two dimensions.
    serialize(cursor, cv::Size(v.cols, v.rows));
    if (v.empty()) return;
    // A header over the output bytes: copyTo packs a non-continuous source row by row.
    cv::Mat packed(v.rows, v.cols, v.type(), cursor);
    // packed already has the size and type of v, so copyTo keeps its buffer and the pixels land at
    // cursor.
    v.copyTo(packed);
    cursor += v.total() * v.elemSize();
}

bool LearnResultSerializer::deserialize(const Byte*& cursor, const Byte* end, cv::Mat& v) {
    const Byte* p = cursor;
    int type = 0;
    cv::Size size;
    if (!deserialize(p, end, type) || !deserialize(p, end, size)) return false;
    if (!isMatType(type) || size.width < 0 || size.height < 0) return false;
    // Widened to 64 bits before multiplying. For 100 columns of CV_8UC3 a row is 300 bytes; with
    // 1000 bytes left, 1000 / 300 gives 3, so a height of 4 is refused below.
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(size.width) * CV_ELEM_SIZE(type);
    cv::Mat read;
    if (size.width > 0 && size.height > 0) {
        // Checked in two steps so that the product cannot overflow.
        if (!fits(p, end, rowBytes) || static_cast<std::uint64_t>(size.height) > (end - p) / rowBytes)
            return false;
        // A freshly created matrix is continuous, so one memcpy can fill all its rows.
        read.create(size.height, size.width, type);
        const std::size_t bytes = static_cast<std::size_t>(rowBytes * size.height);
        std::memcpy(read.data, p, bytes);
        p += bytes;
    } else {
        read = cv::Mat(size.height, size.width, type);  // no pixels, but type and shape are kept
    }
    v = read;
    cursor = p;
    return true;
}
