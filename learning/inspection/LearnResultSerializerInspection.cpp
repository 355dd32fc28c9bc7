/*
 * Encodes and decodes the inspection records, from single defects up to the whole OrvalisResult,
 * by describing a record once as a list of fields. The same list is handed to sizeOf, write and
 * read, so the three agree on which fields are encoded and in which order. Lists nest: window
 * results hold feature defects, and those hold pad, line and polygon defects. WindowTransInfo goes
 * another way, as a raw block of 256 bytes with fixed offsets, and BoardDefectList has no list of
 * its own but passes straight to its defects.
 */
#include "learning/results/LearnResultSerializer.h"

#include "pipeline/records/OrvalisResult.h"
#include "learning/results/SerializerFields.h"
#include "pipeline/records/DefectRecords.h"
#include "pipeline/records/FeatureDefects.h"
#include "pipeline/records/PlacedDefectList.h"
#include "pipeline/records/WindowTransInfo.h"

using namespace serializerfields;
using bytecodec::RawIn;
using bytecodec::RawOut;

namespace {

// Field lists of the inspection-side records, in encoding order.

const auto defectBaseFields = [](auto& f, auto& v) {
    // The order of these calls is the byte order. This list is also part of the head of the defect
    // records, so moving, adding or dropping a field here shifts the bytes of all of them and of
    // the results that hold them.
    f(v.id);
    f(v.groupId);
    f(v.type);
    f(v.center);
    f(v.box);
    f(v.markId);
    f(v.markCenter);
    f(v.markBox);
};

const auto defectTagFields = [](auto& f, auto& v) {
    f(v.tagId);
    f(v.tagIndex);
    f(v.mode);
};

// The DefectBase and DefectTag head every defect record starts with.
template <class F, class D>
void head(F& f, D& v) {
    // The two bases are encoded as separate records, so a defect's head has the same bytes as a
    // DefectBase followed by a DefectTag written on their own.
    f(asBase<DefectBase>(v));
    f(asBase<DefectTag>(v));
}

// v is const when sizing or writing and mutable when reading; taking it as auto& lets one list
// serve both directions.
const auto padDefectFields = [](auto& f, auto& v) {
    head(f, v);
    f(v.points);
    f(v.contours);
    f(v.refPoints);
    f(v.expectedDiameter);
    f(v.measuredDiameter);
    f(v.depth);
    f(v.length);
    f(v.area);
};

// FeatureExtraDefect uses this list too, so both types must keep these member names, and a change
// here alters the encoding of both.
const auto lineDefectFields = [](auto& f, auto& v) {
    head(f, v);
    f(v.points);
    f(v.refPoints);
    f(v.refWidth);
    f(v.lineWidth);
    f(v.depth);
    f(v.length);
    f(v.area);
};

const auto polygonDefectFields = [](auto& f, auto& v) {
    head(f, v);
    f(v.points);
    f(v.refPoints);
    f(v.depth);
    f(v.length);
    f(v.area);
};

const auto windowDefectFields = [](auto& f, auto& v) {
    head(f, v);
    f(v.contours);
    f(v.point);
    f(v.valueA);
    f(v.valueB);
};

const auto windowPointDefectFields = [](auto& f, auto& v) {
    head(f, v);
    f(v.points);
    f(v.refPoints);
    f(v.valueA);
};

const auto placedDefectFields = [](auto& f, auto& v) {
    head(f, v);
    f(v.points);
    f(v.valueA);
};

// `points` is not part of the encoding.
const auto contourPlacedDefectFields = [](auto& f, auto& v) {
    head(f, v);
    f(v.contours);
};

const auto boardDefectFields = [](auto& f, auto& v) {
    head(f, v);
    f(v.points);
    f(v.refPoints);
    f(v.count);
    f(v.valueA);
    f(v.valueB);
};

const auto featureDefectsFields = [](auto& f, auto& v) {
    f(v.type);
    f(v.subtype);
    f(v.padDefects);
    f(v.lineDefects);
    f(v.extraDefects);
    f(v.polygonDefects);
};

// A window geometry followed by its defect list.
const auto placedListFields = [](auto& f, auto& v) {
    f(v.window);
    f(v.defects);
};

const auto windowResultFields = [](auto& f, auto& v) {
    f(v.window);
    f(v.featureDefects);
    f(v.windowDefects);
    f(v.windowPointDefects);
};

const auto typeGroupsFields = [](auto& f, auto& v) {
    f(v.valueA);
    f(v.valueB);
    f(v.groups);
};

// Nothing in the bytes marks where a field begins, so reading finds a field only by having
// consumed those before it. A changed order here makes bytes written earlier unreadable.
const auto orvalisResultFields = [](auto& f, auto& v) {
    f(v.head);
    f(v.windowsExtra);
    f(v.windows);
    f(v.placedExtra);
    f(v.placedLists);
    f(v.contourPlacedExtra);
    f(v.contourPlacedLists);
    f(v.boardDefects.defects);  // the holder adds nothing
    f(v.boardValue);
    f(v.typeGroups);
};

// The window geometry's raw 256 bytes; 5-7 and 76-79 are padding.
template <class Raw, class W>
void windowFields(Raw& r, W& v) {
    // The offsets leave no gap but the padding. The rectangles fill 12 to 43 with 16 bytes each,
    // the four corners start at 44, 52, 60 and 68 and end at 75, and the three target points run
    // from 228 to 251, just before extraValue. Bytes 80 to 223 are not handled here because the
    // transforms need a conversion of their own.
    r.at(0, v.id);
    // A bool takes the non-template overload of at: writing gives exactly 0 or 1, and reading
    // compares with 0, so a byte such as 7 still gives a valid true.
    r.at(4, v.valid);
    r.at(8, v.regionIndex);
    r.at(12, v.refRect);
    r.at(28, v.onlineRect);
    for (int i = 0; i < 4; ++i) r.at(44 + 8 * i, v.corners[i]);
    r.at(224, v.matchPass);
    for (int i = 0; i < 3; ++i) r.at(228 + 8 * i, v.targetRefPoints[i]);
    r.at(252, v.extraValue);
}

// Each transform is a 2 by 3 matrix of doubles, 6 times 8 = 48 bytes, so the starts lie 48 apart
// and the last one ends at 176 + 48 = 224, where matchPass begins. The order must match the
// affines arrays in both serialize and deserialize.
const std::size_t kAffineOffsets[3] = {80, 128, 176};

}  // namespace

// Size, write and read must name the same list, here and in the trios below that use one. A
// different list in just one of them would give a wrong size or misread the bytes.
std::uint64_t S::serializedSize(const DefectBase& v) { return sizeOf(v, defectBaseFields); }
void S::serialize(Byte*& cursor, const DefectBase& v) { write(cursor, v, defectBaseFields); }
bool S::deserialize(const Byte*& cursor, const Byte* end, DefectBase& v) {
    return read(cursor, end, v, defectBaseFields);
}

std::uint64_t S::serializedSize(const DefectTag& v) { return sizeOf(v, defectTagFields); }
void S::serialize(Byte*& cursor, const DefectTag& v) { write(cursor, v, defectTagFields); }
bool S::deserialize(const Byte*& cursor, const Byte* end, DefectTag& v) {
    return read(cursor, end, v, defectTagFields);
}

std::uint64_t S::serializedSize(const PadDefect& v) { return sizeOf(v, padDefectFields); }
void S::serialize(Byte*& cursor, const PadDefect& v) { write(cursor, v, padDefectFields); }
bool S::deserialize(const Byte*& cursor, const Byte* end, PadDefect& v) {
    return read(cursor, end, v, padDefectFields);
}

std::uint64_t S::serializedSize(const LineDefect& v) { return sizeOf(v, lineDefectFields); }
void S::serialize(Byte*& cursor, const LineDefect& v) { write(cursor, v, lineDefectFields); }
bool S::deserialize(const Byte*& cursor, const Byte* end, LineDefect& v) {
    return read(cursor, end, v, lineDefectFields);
}

std::uint64_t S::serializedSize(const FeatureExtraDefect& v) { return sizeOf(v, lineDefectFields); }
void S::serialize(Byte*& cursor, const FeatureExtraDefect& v) { write(cursor, v, lineDefectFields); }
bool S::deserialize(const Byte*& cursor, const Byte* end, FeatureExtraDefect& v) {
    return read(cursor, end, v, lineDefectFields);
}

std::uint64_t S::serializedSize(const PolygonDefect& v) { return sizeOf(v, polygonDefectFields); }
void S::serialize(Byte*& cursor, const PolygonDefect& v) { write(cursor, v, polygonDefectFields); }
bool S::deserialize(const Byte*& cursor, const Byte* end, PolygonDefect& v) {
    return read(cursor, end, v, polygonDefectFields);
}

std::uint64_t S::serializedSize(const WindowDefect& v) { return sizeOf(v, windowDefectFields); }
void S::serialize(Byte*& cursor, const WindowDefect& v) { write(cursor, v, windowDefectFields); }
bool S::deserialize(const Byte*& cursor, const Byte* end, WindowDefect& v) {
    return read(cursor, end, v, windowDefectFields);
}

std::uint64_t S::serializedSize(const WindowPointDefect& v) { return sizeOf(v, windowPointDefectFields); }
void S::serialize(Byte*& cursor, const WindowPointDefect& v) { write(cursor, v, windowPointDefectFields); }
bool S::deserialize(const Byte*& cursor, const Byte* end, WindowPointDefect& v) {
    return read(cursor, end, v, windowPointDefectFields);
}

std::uint64_t S::serializedSize(const PlacedDefect& v) { return sizeOf(v, placedDefectFields); }
void S::serialize(Byte*& cursor, const PlacedDefect& v) { write(cursor, v, placedDefectFields); }
bool S::deserialize(const Byte*& cursor, const Byte* end, PlacedDefect& v) {
    return read(cursor, end, v, placedDefectFields);
}

std::uint64_t S::serializedSize(const ContourPlacedDefect& v) { return sizeOf(v, contourPlacedDefectFields); }
void S::serialize(Byte*& cursor, const ContourPlacedDefect& v) { write(cursor, v, contourPlacedDefectFields); }
bool S::deserialize(const Byte*& cursor, const Byte* end, ContourPlacedDefect& v) {
    return read(cursor, end, v, contourPlacedDefectFields);
}

std::uint64_t S::serializedSize(const BoardDefect& v) { return sizeOf(v, boardDefectFields); }
void S::serialize(Byte*& cursor, const BoardDefect& v) { write(cursor, v, boardDefectFields); }
bool S::deserialize(const Byte*& cursor, const Byte* end, BoardDefect& v) {
    return read(cursor, end, v, boardDefectFields);
}

std::uint64_t S::serializedSize(const FeatureDefects& v) { return sizeOf(v, featureDefectsFields); }
void S::serialize(Byte*& cursor, const FeatureDefects& v) { write(cursor, v, featureDefectsFields); }
bool S::deserialize(const Byte*& cursor, const Byte* end, FeatureDefects& v) {
    return read(cursor, end, v, featureDefectsFields);
}

// Constant because the geometry has no part of variable length. It must stay equal to the size
// given to RawOut and RawIn below.
std::uint64_t S::serializedSize(const WindowTransInfo&) { return 256; }
void S::serialize(Byte*& cursor, const WindowTransInfo& v) {
    RawOut<256> r;
    windowFields(r, v);
    const AffineTransformer* affines[3] = {&v.refToOnline, &v.onlineToRef, &v.windowToOnline};
    // val is a plain array of six doubles, so at copies 48 bytes in one go, the first matrix row
    // and then the second.
    for (int i = 0; i < 3; ++i) r.at(kAffineOffsets[i], affines[i]->getMatrix().val);
    r.writeTo(cursor);
}
bool S::deserialize(const Byte*& cursor, const Byte* end, WindowTransInfo& v) {
    RawIn<256> r;
    // This is the only step that can fail, and it comes before v is touched. take also moves
    // cursor past the 256 bytes, so the at calls below need no checks of their own.
    if (!r.take(cursor, end)) return false;
    windowFields(r, v);
    AffineTransformer* affines[3] = {&v.refToOnline, &v.onlineToRef, &v.windowToOnline};
    for (int i = 0; i < 3; ++i) {
        cv::Matx23d m;
        // The matrix is read into a local and the transformer is then built from it, so the object
        // gets its state through its constructor and not through copied bytes.
        r.at(kAffineOffsets[i], m.val);
        *affines[i] = AffineTransformer(m);
    }
    return true;
}

std::uint64_t S::serializedSize(const PlacedDefectList& v) { return sizeOf(v, placedListFields); }
void S::serialize(Byte*& cursor, const PlacedDefectList& v) { write(cursor, v, placedListFields); }
bool S::deserialize(const Byte*& cursor, const Byte* end, PlacedDefectList& v) {
    return read(cursor, end, v, placedListFields);
}

std::uint64_t S::serializedSize(const ContourPlacedDefectList& v) { return sizeOf(v, placedListFields); }
void S::serialize(Byte*& cursor, const ContourPlacedDefectList& v) { write(cursor, v, placedListFields); }
bool S::deserialize(const Byte*& cursor, const Byte* end, ContourPlacedDefectList& v) {
    return read(cursor, end, v, placedListFields);
}

std::uint64_t S::serializedSize(const WindowResult& v) { return sizeOf(v, windowResultFields); }
void S::serialize(Byte*& cursor, const WindowResult& v) { write(cursor, v, windowResultFields); }
bool S::deserialize(const Byte*& cursor, const Byte* end, WindowResult& v) {
    return read(cursor, end, v, windowResultFields);
}

// Forwarding keeps the holder's bytes equal to those of its list, so orvalisResultFields, which
// names the inner list directly, encodes the same as passing the holder would.
std::uint64_t S::serializedSize(const BoardDefectList& v) { return serializedSize(v.defects); }
void S::serialize(Byte*& cursor, const BoardDefectList& v) { serialize(cursor, v.defects); }
bool S::deserialize(const Byte*& cursor, const Byte* end, BoardDefectList& v) {
    return deserialize(cursor, end, v.defects);
}

std::uint64_t S::serializedSize(const DefectTypeGroups& v) { return sizeOf(v, typeGroupsFields); }
void S::serialize(Byte*& cursor, const DefectTypeGroups& v) { write(cursor, v, typeGroupsFields); }
bool S::deserialize(const Byte*& cursor, const Byte* end, DefectTypeGroups& v) {
    return read(cursor, end, v, typeGroupsFields);
}

// Sizing and writing are separate passes over the record, so it must not change between the two
// calls, or the bytes written no longer match the size that was asked for.
std::uint64_t S::serializedSize(const OrvalisResult& v) { return sizeOf(v, orvalisResultFields); }
void S::serialize(Byte*& cursor, const OrvalisResult& v) { write(cursor, v, orvalisResultFields); }
bool S::deserialize(const Byte*& cursor, const Byte* end, OrvalisResult& v) {
    return read(cursor, end, v, orvalisResultFields);
}
