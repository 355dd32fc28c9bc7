/*
 * Encodes defect records as a flat run of bytes and reads them back within a given end. Each type
 * has three functions that must change together: the size, the writer and the reader, with the
 * fields in the same order in the last two. Most records open with the shared head and add their
 * own lists and numbers. The composite readers work inside transact, while the two head parts
 * check their fixed length first. FeatureDefects gathers four lists of such records and has no
 * head of its own.
 */
#include "learning/LearnResultSerializer.h"

#include "learning/ByteCodec.h"
#include "pipeline/DefectRecords.h"
#include "pipeline/FeatureDefects.h"

using bytecodec::transact;
using Byte = LearnResultSerializer::Byte;
using S = LearnResultSerializer;

// The 64 bytes cover all eight fields written below, and the reader checks for the same number, so
// a new or resized field changes all three functions.
std::uint64_t S::serializedSize(const DefectBase&) { return 64; }
void S::serialize(Byte*& cursor, const DefectBase& v) {
    serialize(cursor, v.id);
    serialize(cursor, v.groupId);
    serialize(cursor, v.type);
    serialize(cursor, v.center);
    serialize(cursor, v.box);
    serialize(cursor, v.markId);
    serialize(cursor, v.markCenter);
    serialize(cursor, v.markBox);
}
bool S::deserialize(const Byte*& cursor, const Byte* end, DefectBase& v) {
    // The length is checked once for the whole block, so input that is too short is refused before
    // the first field is read and v is still untouched.
    if (!fits(cursor, end, 64)) return false;
    // The && chain runs from left to right and stops at the first failure, which keeps the reads
    // in the order of the writes.
    return deserialize(cursor, end, v.id) && deserialize(cursor, end, v.groupId) &&
           deserialize(cursor, end, v.type) && deserialize(cursor, end, v.center) &&
           deserialize(cursor, end, v.box) && deserialize(cursor, end, v.markId) &&
           deserialize(cursor, end, v.markCenter) && deserialize(cursor, end, v.markBox);
}

// Three fields share these 12 bytes; as with DefectBase, the number appears again in the reader's
// check.
std::uint64_t S::serializedSize(const DefectTag&) { return 12; }
void S::serialize(Byte*& cursor, const DefectTag& v) {
    serialize(cursor, v.tagId);
    serialize(cursor, v.tagIndex);
    serialize(cursor, v.mode);
}
bool S::deserialize(const Byte*& cursor, const Byte* end, DefectTag& v) {
    if (!fits(cursor, end, 12)) return false;
    return deserialize(cursor, end, v.tagId) && deserialize(cursor, end, v.tagIndex) &&
           deserialize(cursor, end, v.mode);
}

namespace {

// The DefectBase and DefectTag head every record starts with.
template <class D>
std::uint64_t headSize(const D& v) {
    // The casts choose the overloads for the two bases. Passing v itself would pick the overload
    // for the record type, which calls headSize again without end. The sum is 64 + 12 = 76 bytes
    // for every record.
    return S::serializedSize(static_cast<const DefectBase&>(v)) + S::serializedSize(static_cast<const DefectTag&>(v));
}
// The base goes before the tag, the order in which readHead expects them.
template <class D>
void writeHead(Byte*& cursor, const D& v) {
    S::serialize(cursor, static_cast<const DefectBase&>(v));
    S::serialize(cursor, static_cast<const DefectTag&>(v));
}
template <class D>
bool readHead(const Byte*& cursor, const Byte* end, D& v) {
    // The base may be read and the tag then fail, with the cursor already 64 bytes on. Nothing
    // here steps it back, so the record readers call this inside transact.
    return S::deserialize(cursor, end, static_cast<DefectBase&>(v)) &&
           S::deserialize(cursor, end, static_cast<DefectTag&>(v));
}

}  // namespace

std::uint64_t S::serializedSize(const PadDefect& v) {
    // The last term stands for the five numbers written after the lists, two diameters, depth,
    // length and area, at four bytes each. Without the lists the record takes 76 + 20 = 96 bytes.
    return headSize(v) + serializedSize(v.points) + serializedSize(v.contours) + serializedSize(v.refPoints) + 5 * 4;
}
void S::serialize(Byte*& cursor, const PadDefect& v) {
    writeHead(cursor, v);
    serialize(cursor, v.points);
    serialize(cursor, v.contours);
    serialize(cursor, v.refPoints);
    serialize(cursor, v.expectedDiameter);
    serialize(cursor, v.measuredDiameter);
    serialize(cursor, v.depth);
    serialize(cursor, v.length);
    serialize(cursor, v.area);
}
bool S::deserialize(const Byte*& cursor, const Byte* end, PadDefect& v) {
    // The lambda captures only end and works on the cursor p and the record t that transact hands
    // it, so it can't touch cursor or v directly. The other composite readers follow the same
    // pattern.
    return transact(cursor, v, [end](const Byte*& p, PadDefect& t) {
        return readHead(p, end, t) && deserialize(p, end, t.points) && deserialize(p, end, t.contours) &&
               deserialize(p, end, t.refPoints) && deserialize(p, end, t.expectedDiameter) &&
               deserialize(p, end, t.measuredDiameter) && deserialize(p, end, t.depth) &&
               deserialize(p, end, t.length) && deserialize(p, end, t.area);
    });
}

std::uint64_t S::serializedSize(const LineDefect& v) {
    // Same make-up as PadDefect but without contours, and with two widths in place of the two
    // diameters.
    return headSize(v) + serializedSize(v.points) + serializedSize(v.refPoints) + 5 * 4;
}
void S::serialize(Byte*& cursor, const LineDefect& v) {
    writeHead(cursor, v);
    serialize(cursor, v.points);
    serialize(cursor, v.refPoints);
    serialize(cursor, v.refWidth);
    serialize(cursor, v.lineWidth);
    serialize(cursor, v.depth);
    serialize(cursor, v.length);
    serialize(cursor, v.area);
}
bool S::deserialize(const Byte*& cursor, const Byte* end, LineDefect& v) {
    return transact(cursor, v, [end](const Byte*& p, LineDefect& t) {
        return readHead(p, end, t) && deserialize(p, end, t.points) && deserialize(p, end, t.refPoints) &&
               deserialize(p, end, t.refWidth) && deserialize(p, end, t.lineWidth) &&
               deserialize(p, end, t.depth) && deserialize(p, end, t.length) && deserialize(p, end, t.area);
    });
}

std::uint64_t S::serializedSize(const FeatureExtraDefect& v) {
    // The cast selects the LineDefect overload; without it the function would call itself. The
    // encoding is thus exactly that of a LineDefect, and a field added to FeatureExtraDefect alone
    // would not be stored.
    return serializedSize(static_cast<const LineDefect&>(v));
}
void S::serialize(Byte*& cursor, const FeatureExtraDefect& v) {
    serialize(cursor, static_cast<const LineDefect&>(v));
}
bool S::deserialize(const Byte*& cursor, const Byte* end, FeatureExtraDefect& v) {
    // No transact is needed here, since the LineDefect reader already runs inside one.
    return deserialize(cursor, end, static_cast<LineDefect&>(v));
}

std::uint64_t S::serializedSize(const PolygonDefect& v) {
    // Only depth, length and area follow the lists, 3 * 4 = 12 bytes, as this record has no pair
    // of widths or diameters.
    return headSize(v) + serializedSize(v.points) + serializedSize(v.refPoints) + 3 * 4;
}
void S::serialize(Byte*& cursor, const PolygonDefect& v) {
    writeHead(cursor, v);
    serialize(cursor, v.points);
    serialize(cursor, v.refPoints);
    serialize(cursor, v.depth);
    serialize(cursor, v.length);
    serialize(cursor, v.area);
}
bool S::deserialize(const Byte*& cursor, const Byte* end, PolygonDefect& v) {
    return transact(cursor, v, [end](const Byte*& p, PolygonDefect& t) {
        return readHead(p, end, t) && deserialize(p, end, t.points) && deserialize(p, end, t.refPoints) &&
               deserialize(p, end, t.depth) && deserialize(p, end, t.length) && deserialize(p, end, t.area);
    });
}

std::uint64_t S::serializedSize(const WindowDefect& v) {
    // The single point is measured through its own overload, and the 2 * 4 bytes are valueA and
    // valueB.
    return headSize(v) + serializedSize(v.contours) + serializedSize(v.point) + 2 * 4;
}
void S::serialize(Byte*& cursor, const WindowDefect& v) {
    writeHead(cursor, v);
    serialize(cursor, v.contours);
    serialize(cursor, v.point);
    serialize(cursor, v.valueA);
    serialize(cursor, v.valueB);
}
bool S::deserialize(const Byte*& cursor, const Byte* end, WindowDefect& v) {
    return transact(cursor, v, [end](const Byte*& p, WindowDefect& t) {
        return readHead(p, end, t) && deserialize(p, end, t.contours) && deserialize(p, end, t.point) &&
               deserialize(p, end, t.valueA) && deserialize(p, end, t.valueB);
    });
}

std::uint64_t S::serializedSize(const WindowPointDefect& v) {
    // valueA is the only number after the lists and takes four bytes.
    return headSize(v) + serializedSize(v.points) + serializedSize(v.refPoints) + 4;
}
void S::serialize(Byte*& cursor, const WindowPointDefect& v) {
    writeHead(cursor, v);
    serialize(cursor, v.points);
    serialize(cursor, v.refPoints);
    serialize(cursor, v.valueA);
}
bool S::deserialize(const Byte*& cursor, const Byte* end, WindowPointDefect& v) {
    return transact(cursor, v, [end](const Byte*& p, WindowPointDefect& t) {
        return readHead(p, end, t) && deserialize(p, end, t.points) && deserialize(p, end, t.refPoints) &&
               deserialize(p, end, t.valueA);
    });
}

// valueA takes eight bytes here, not the four it has in the window and board records. With points
// encoded in n bytes the record is 76 + n + 8 = 84 + n bytes long.
std::uint64_t S::serializedSize(const PlacedDefect& v) { return headSize(v) + serializedSize(v.points) + 8; }
void S::serialize(Byte*& cursor, const PlacedDefect& v) {
    writeHead(cursor, v);
    serialize(cursor, v.points);
    serialize(cursor, v.valueA);
}
bool S::deserialize(const Byte*& cursor, const Byte* end, PlacedDefect& v) {
    return transact(cursor, v, [end](const Byte*& p, PlacedDefect& t) {
        return readHead(p, end, t) && deserialize(p, end, t.points) && deserialize(p, end, t.valueA);
    });
}

// Nothing follows the contours, so the size is the head plus that one list.
std::uint64_t S::serializedSize(const ContourPlacedDefect& v) { return headSize(v) + serializedSize(v.contours); }
void S::serialize(Byte*& cursor, const ContourPlacedDefect& v) {
    writeHead(cursor, v);
    serialize(cursor, v.contours);
}
bool S::deserialize(const Byte*& cursor, const Byte* end, ContourPlacedDefect& v) {
    return transact(cursor, v, [end](const Byte*& p, ContourPlacedDefect& t) {
        return readHead(p, end, t) && deserialize(p, end, t.contours);
    });
}

std::uint64_t S::serializedSize(const BoardDefect& v) {
    // The 12 bytes at the end are count, valueA and valueB, in that order.
    return headSize(v) + serializedSize(v.points) + serializedSize(v.refPoints) + 3 * 4;
}
void S::serialize(Byte*& cursor, const BoardDefect& v) {
    writeHead(cursor, v);
    serialize(cursor, v.points);
    serialize(cursor, v.refPoints);
    serialize(cursor, v.count);
    serialize(cursor, v.valueA);
    serialize(cursor, v.valueB);
}
bool S::deserialize(const Byte*& cursor, const Byte* end, BoardDefect& v) {
    return transact(cursor, v, [end](const Byte*& p, BoardDefect& t) {
        return readHead(p, end, t) && deserialize(p, end, t.points) && deserialize(p, end, t.refPoints) &&
               deserialize(p, end, t.count) && deserialize(p, end, t.valueA) && deserialize(p, end, t.valueB);
    });
}

std::uint64_t S::serializedSize(const FeatureDefects& v) {
    // The leading 8 bytes are type and subtype together; there is no DefectBase or DefectTag to
    // add.
    return 8 + serializedSize(v.padDefects) + serializedSize(v.lineDefects) + serializedSize(v.extraDefects) +
           serializedSize(v.polygonDefects);
}
void S::serialize(Byte*& cursor, const FeatureDefects& v) {
    serialize(cursor, v.type);
    serialize(cursor, v.subtype);
    // No field is labelled in the bytes written here, so the order pad, line, extra, polygon is
    // what tells the four lists apart. Swapping two of them in the writer alone would make the
    // reader take one kind of defect for another.
    serialize(cursor, v.padDefects);
    serialize(cursor, v.lineDefects);
    serialize(cursor, v.extraDefects);
    serialize(cursor, v.polygonDefects);
}
bool S::deserialize(const Byte*& cursor, const Byte* end, FeatureDefects& v) {
    return transact(cursor, v, [end](const Byte*& p, FeatureDefects& t) {
        return deserialize(p, end, t.type) && deserialize(p, end, t.subtype) &&
               deserialize(p, end, t.padDefects) && deserialize(p, end, t.lineDefects) &&
               deserialize(p, end, t.extraDefects) && deserialize(p, end, t.polygonDefects);
    });
}
