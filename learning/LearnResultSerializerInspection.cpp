/*
 * Turns defect records, window geometry and the results that hold them into a flat run of bytes
 * and back. Each type has a size, a write and a read function, and the three must agree on the
 * order and width of the fields, because no field names are written. Writers move one shared
 * cursor forward and are given no end pointer, so the caller must first provide as many bytes as
 * serializedSize reports. Readers also get the end, take the fields in written order and stop at
 * the first failure. Larger records call the functions of smaller ones, up to OrvalisResult.
 */
#include "learning/LearnResultSerializer.h"

#include "learning/ByteCodec.h"
#include "pipeline/DefectRecords.h"
#include "learning/OrvalisResult.h"
#include "pipeline/FeatureDefects.h"
#include "pipeline/PlacedDefectList.h"
#include "pipeline/WindowTransInfo.h"

using bytecodec::RawIn;
using bytecodec::RawOut;
using bytecodec::transact;
using Byte = LearnResultSerializer::Byte;
using S = LearnResultSerializer;

// The constant covers the eight fields written below and has to change with them. With 4-byte ids
// and type, 8-byte points and 16-byte boxes the sum is 4 + 4 + 4 + 8 + 16 + 4 + 8 + 16 = 64.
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
// Fills v directly, field by field. The check at the top asks for all 64 bytes, so input that is
// too short is refused before the first field changes. The && chain runs left to right, which
// makes its order the read order; it has to match serialize.
bool S::deserialize(const Byte*& cursor, const Byte* end, DefectBase& v) {
    if (!fits(cursor, end, 64)) return false;
    return deserialize(cursor, end, v.id) && deserialize(cursor, end, v.groupId) &&
           deserialize(cursor, end, v.type) && deserialize(cursor, end, v.center) &&
           deserialize(cursor, end, v.box) && deserialize(cursor, end, v.markId) &&
           deserialize(cursor, end, v.markCenter) && deserialize(cursor, end, v.markBox);
}

// Three fields of 4 bytes each, so a fourth one would need a new constant here and in the check in
// deserialize.
std::uint64_t S::serializedSize(const DefectTag&) { return 12; }
void S::serialize(Byte*& cursor, const DefectTag& v) {
    serialize(cursor, v.tagId);
    serialize(cursor, v.tagIndex);
    serialize(cursor, v.mode);
}
// Works in place like the DefectBase reader, with its own check for the full 12 bytes before the
// first field is assigned.
bool S::deserialize(const Byte*& cursor, const Byte* end, DefectTag& v) {
    if (!fits(cursor, end, 12)) return false;
    return deserialize(cursor, end, v.tagId) && deserialize(cursor, end, v.tagIndex) &&
           deserialize(cursor, end, v.mode);
}

namespace {

// The DefectBase and DefectTag head every record starts with.
template <class D>
std::uint64_t headSize(const D& v) {
    // The casts choose the two base overloads. Without them the call would pick the overload for D
    // itself, which calls headSize again and would recurse without end. The result is 64 + 12 = 76
    // for every record type.
    return S::serializedSize(static_cast<const DefectBase&>(v)) + S::serializedSize(static_cast<const DefectTag&>(v));
}
template <class D>
void writeHead(Byte*& cursor, const D& v) {
    // Base part first, then tag, as readHead expects. The casts matter here too: they keep the
    // call from going back to the writer of D.
    S::serialize(cursor, static_cast<const DefectBase&>(v));
    S::serialize(cursor, static_cast<const DefectTag&>(v));
}
template <class D>
bool readHead(const Byte*& cursor, const Byte* end, D& v) {
    // If the tag fails after the base part was read, v already holds new base fields. The record
    // readers below therefore call this from inside transact.
    return S::deserialize(cursor, end, static_cast<DefectBase&>(v)) &&
           S::deserialize(cursor, end, static_cast<DefectTag&>(v));
}

}  // namespace

std::uint64_t S::serializedSize(const PadDefect& v) {
    // The 76-byte head, three parts that measure themselves, and five 4-byte numbers from
    // expectedDiameter to area. If the three parts took 100 bytes together, the record would take
    // 76 + 100 + 20 = 196.
    return headSize(v) + serializedSize(v.points) + serializedSize(v.contours) + serializedSize(v.refPoints) + 5 * 4;
}
// The parts of varying length come before the numbers, so expectedDiameter and the fields after it
// have no fixed offset. They can be reached only by reading points, contours and refPoints first.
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
    // The lambda captures only end and reads through p and t, which transact hands to it. Using
    // cursor or v in here would bypass transact. A false from any step ends the chain and becomes
    // the result for the caller.
    return transact(cursor, v, [end](const Byte*& p, PadDefect& t) {
        return readHead(p, end, t) && deserialize(p, end, t.points) && deserialize(p, end, t.contours) &&
               deserialize(p, end, t.refPoints) && deserialize(p, end, t.expectedDiameter) &&
               deserialize(p, end, t.measuredDiameter) && deserialize(p, end, t.depth) &&
               deserialize(p, end, t.length) && deserialize(p, end, t.area);
    });
}

std::uint64_t S::serializedSize(const LineDefect& v) {
    // Same make-up as PadDefect but without contours; the 5 * 4 covers refWidth, lineWidth, depth,
    // length and area.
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
    // refWidth and lineWidth are neighbours of equal size. Reading them in the wrong order would
    // still succeed and just exchange their values, so compare any change here with serialize.
    return transact(cursor, v, [end](const Byte*& p, LineDefect& t) {
        return readHead(p, end, t) && deserialize(p, end, t.points) && deserialize(p, end, t.refPoints) &&
               deserialize(p, end, t.refWidth) && deserialize(p, end, t.lineWidth) &&
               deserialize(p, end, t.depth) && deserialize(p, end, t.length) && deserialize(p, end, t.area);
    });
}

std::uint64_t S::serializedSize(const FeatureExtraDefect& v) {
    // An extra defect has exactly the bytes of a LineDefect. The cast selects that overload;
    // without it the function would call itself.
    return serializedSize(static_cast<const LineDefect&>(v));
}
void S::serialize(Byte*& cursor, const FeatureExtraDefect& v) {
    serialize(cursor, static_cast<const LineDefect&>(v));
}
// Only the LineDefect part of v is filled. A member added to FeatureExtraDefect would be neither
// written nor read until these three functions stop delegating.
bool S::deserialize(const Byte*& cursor, const Byte* end, FeatureExtraDefect& v) {
    return deserialize(cursor, end, static_cast<LineDefect&>(v));
}

std::uint64_t S::serializedSize(const PolygonDefect& v) {
    // Three closing numbers instead of five, since a polygon record carries no pair of widths: 76
    // + points + refPoints + 12.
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
    // point is measured by its own overload, while valueA and valueB are counted as 2 * 4.
    return headSize(v) + serializedSize(v.contours) + serializedSize(v.point) + 2 * 4;
}
void S::serialize(Byte*& cursor, const WindowDefect& v) {
    writeHead(cursor, v);
    serialize(cursor, v.contours);
    serialize(cursor, v.point);
    serialize(cursor, v.valueA);
    serialize(cursor, v.valueB);
}
// contours has to be read before point, because its length decides where point starts.
bool S::deserialize(const Byte*& cursor, const Byte* end, WindowDefect& v) {
    return transact(cursor, v, [end](const Byte*& p, WindowDefect& t) {
        return readHead(p, end, t) && deserialize(p, end, t.contours) && deserialize(p, end, t.point) &&
               deserialize(p, end, t.valueA) && deserialize(p, end, t.valueB);
    });
}

std::uint64_t S::serializedSize(const WindowPointDefect& v) {
    // Only one 4-byte number follows the two lists.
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

// The 8 is valueA, twice the width that the member of the same name has in WindowPointDefect. The
// two size formulas are therefore not interchangeable.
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

// Nothing of fixed size follows the head, so the record ends where contours ends.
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
    // The 3 * 4 stands for count, valueA and valueB, which are written in that order after the
    // lists.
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
    // The leading 8 is type and subtype together; the four lists report their own sizes.
    return 8 + serializedSize(v.padDefects) + serializedSize(v.lineDefects) + serializedSize(v.extraDefects) +
           serializedSize(v.polygonDefects);
}
void S::serialize(Byte*& cursor, const FeatureDefects& v) {
    serialize(cursor, v.type);
    serialize(cursor, v.subtype);
    serialize(cursor, v.padDefects);
    serialize(cursor, v.lineDefects);
    serialize(cursor, v.extraDefects);
    serialize(cursor, v.polygonDefects);
}
// An element of extraDefects has the same bytes as one of lineDefects. Reading those two lists in
// the wrong order could therefore pass without an error and leave the defects in the wrong list.
bool S::deserialize(const Byte*& cursor, const Byte* end, FeatureDefects& v) {
    return transact(cursor, v, [end](const Byte*& p, FeatureDefects& t) {
        return deserialize(p, end, t.type) && deserialize(p, end, t.subtype) &&
               deserialize(p, end, t.padDefects) && deserialize(p, end, t.lineDefects) &&
               deserialize(p, end, t.extraDefects) && deserialize(p, end, t.polygonDefects);
    });
}

// Window geometry: 256 raw bytes, padding at 5-7 and 76-79 written as zero.
std::uint64_t S::serializedSize(const WindowTransInfo&) { return 256; }
void S::serialize(Byte*& cursor, const WindowTransInfo& v) {
    // The block is filled by offset and sent out in one go by writeTo. The order of the at calls
    // is thus free, unlike in the field-by-field writers; only the offsets must match the reader.
    RawOut<256> r;
    // The cast fixes the stored width at 4 bytes, whatever integer type the member has.
    r.at(0, static_cast<std::int32_t>(v.id));
    r.at(4, v.valid);
    r.at(8, static_cast<std::int32_t>(v.regionIndex));
    r.at(12, v.refRect);
    r.at(28, v.onlineRect);
    // Corners of 8 bytes start at 44, 52, 60 and 68 and end at 76. The gap up to 80 puts the
    // matrices on a multiple of 8.
    for (int i = 0; i < 4; ++i) r.at(44 + 8 * i, v.corners[i]);
    // Each matrix is six doubles, 48 bytes, giving starts at 80, 128 and 176 and an end at 224.
    r.at(80, v.refToOnline.getMatrix().val);
    r.at(128, v.onlineToRef.getMatrix().val);
    r.at(176, v.windowToOnline.getMatrix().val);
    r.at(224, static_cast<std::int32_t>(v.matchPass));
    // Points start at 228, 236 and 244 and end at 252, which leaves the last four bytes for
    // extraValue.
    for (int i = 0; i < 3; ++i) r.at(228 + 8 * i, v.targetRefPoints[i]);
    r.at(252, v.extraValue);
    r.writeTo(cursor);
}
bool S::deserialize(const Byte*& cursor, const Byte* end, WindowTransInfo& v) {
    RawIn<256> r;
    // The whole block is taken before any member is assigned, so a failure here leaves v as it
    // was. No later step can return false.
    if (!r.take(cursor, end)) return false;
    r.at(0, v.id);
    r.at(4, v.valid);
    r.at(8, v.regionIndex);
    r.at(12, v.refRect);
    r.at(28, v.onlineRect);
    for (int i = 0; i < 4; ++i) r.at(44 + 8 * i, v.corners[i]);
    // One buffer serves all three matrices. Each transformer must be built before the next r.at
    // overwrites m. Both directions are read from the stream, so neither is computed by inverting
    // the other.
    cv::Matx23d m;
    r.at(80, m.val);
    v.refToOnline = AffineTransformer(m);
    r.at(128, m.val);
    v.onlineToRef = AffineTransformer(m);
    r.at(176, m.val);
    v.windowToOnline = AffineTransformer(m);
    r.at(224, v.matchPass);
    for (int i = 0; i < 3; ++i) r.at(228 + 8 * i, v.targetRefPoints[i]);
    r.at(252, v.extraValue);
    return true;
}

// 256 is the fixed size of the window record and must follow the WindowTransInfo overload if that
// layout grows.
std::uint64_t S::serializedSize(const PlacedDefectList& v) { return 256 + serializedSize(v.defects); }
void S::serialize(Byte*& cursor, const PlacedDefectList& v) {
    serialize(cursor, v.window);
    serialize(cursor, v.defects);
}
bool S::deserialize(const Byte*& cursor, const Byte* end, PlacedDefectList& v) {
    // The window reader works in place, and defects may still fail after it has succeeded, so the
    // pair is read under transact.
    return transact(cursor, v, [end](const Byte*& p, PlacedDefectList& t) {
        return deserialize(p, end, t.window) && deserialize(p, end, t.defects);
    });
}

// Laid out like PlacedDefectList, with elements that carry contours in place of points and a
// value.
std::uint64_t S::serializedSize(const ContourPlacedDefectList& v) { return 256 + serializedSize(v.defects); }
void S::serialize(Byte*& cursor, const ContourPlacedDefectList& v) {
    serialize(cursor, v.window);
    serialize(cursor, v.defects);
}
bool S::deserialize(const Byte*& cursor, const Byte* end, ContourPlacedDefectList& v) {
    return transact(cursor, v, [end](const Byte*& p, ContourPlacedDefectList& t) {
        return deserialize(p, end, t.window) && deserialize(p, end, t.defects);
    });
}

std::uint64_t S::serializedSize(const WindowResult& v) {
    // The fixed 256-byte window comes first, then three parts whose sizes depend on their
    // contents.
    return 256 + serializedSize(v.featureDefects) + serializedSize(v.windowDefects) +
           serializedSize(v.windowPointDefects);
}
void S::serialize(Byte*& cursor, const WindowResult& v) {
    serialize(cursor, v.window);
    serialize(cursor, v.featureDefects);
    serialize(cursor, v.windowDefects);
    serialize(cursor, v.windowPointDefects);
}
bool S::deserialize(const Byte*& cursor, const Byte* end, WindowResult& v) {
    return transact(cursor, v, [end](const Byte*& p, WindowResult& t) {
        return deserialize(p, end, t.window) && deserialize(p, end, t.featureDefects) &&
               deserialize(p, end, t.windowDefects) && deserialize(p, end, t.windowPointDefects);
    });
}

// Adds no bytes of its own: the encoding is that of defects alone, with no window in front.
std::uint64_t S::serializedSize(const BoardDefectList& v) { return serializedSize(v.defects); }
void S::serialize(Byte*& cursor, const BoardDefectList& v) { serialize(cursor, v.defects); }
bool S::deserialize(const Byte*& cursor, const Byte* end, BoardDefectList& v) {
    return deserialize(cursor, end, v.defects);
}

// The 8 + 4 covers valueA and valueB together, ahead of the groups.
std::uint64_t S::serializedSize(const DefectTypeGroups& v) { return 8 + 4 + serializedSize(v.groups); }
void S::serialize(Byte*& cursor, const DefectTypeGroups& v) {
    serialize(cursor, v.valueA);
    serialize(cursor, v.valueB);
    serialize(cursor, v.groups);
}
bool S::deserialize(const Byte*& cursor, const Byte* end, DefectTypeGroups& v) {
    return transact(cursor, v, [end](const Byte*& p, DefectTypeGroups& t) {
        return deserialize(p, end, t.valueA) && deserialize(p, end, t.valueB) && deserialize(p, end, t.groups);
    });
}

std::uint64_t S::serializedSize(const OrvalisResult& v) {
    // The literals add up to 4 + 8 + 8 + 8 + 8 = 36 bytes for head, the three extras and
    // boardValue. Everything else varies with the content.
    return 4 + 8 + serializedSize(v.windows) + 8 + serializedSize(v.placedLists) + 8 +
           serializedSize(v.contourPlacedLists) + serializedSize(v.boardDefects) + 8 + serializedSize(v.typeGroups);
}
// Each extra is written directly before the list it is named after, while boardValue comes after
// boardDefects. The reader depends on this interleaving.
void S::serialize(Byte*& cursor, const OrvalisResult& v) {
    serialize(cursor, v.head);
    serialize(cursor, v.windowsExtra);
    serialize(cursor, v.windows);
    serialize(cursor, v.placedExtra);
    serialize(cursor, v.placedLists);
    serialize(cursor, v.contourPlacedExtra);
    serialize(cursor, v.contourPlacedLists);
    serialize(cursor, v.boardDefects);
    serialize(cursor, v.boardValue);
    serialize(cursor, v.typeGroups);
}
bool S::deserialize(const Byte*& cursor, const Byte* end, OrvalisResult& v) {
    // This is the outermost transact; the nested records run their own inside it. A failure as
    // late as typeGroups still makes the whole read return false.
    return transact(cursor, v, [end](const Byte*& p, OrvalisResult& t) {
        return deserialize(p, end, t.head) && deserialize(p, end, t.windowsExtra) &&
               deserialize(p, end, t.windows) && deserialize(p, end, t.placedExtra) &&
               deserialize(p, end, t.placedLists) && deserialize(p, end, t.contourPlacedExtra) &&
               deserialize(p, end, t.contourPlacedLists) && deserialize(p, end, t.boardDefects) &&
               deserialize(p, end, t.boardValue) && deserialize(p, end, t.typeGroups);
    });
}
