/*
 * Encodes the three stage results, and the smaller records they are built from, as bytes and reads
 * them back. Small fixed-size records go through a block filled by offset, whereas records with
 * texts or lists are written field by field at a moving cursor. In both styles size, write and
 * read must describe the same layout. Writers cannot check for space, so the buffer has to be
 * sized with serializedSize beforehand; readers report failure through their return value. The
 * stage results open with a common head, handled by three templates, and then add their own
 * fields.
 */
#include "learning/LearnResultSerializer.h"

#include "PCBOfflineDataRef.h"
#include "ZPCBAlgorithm/Registration/PairedTarget.h"
#include "learning/ByteCodec.h"
#include "learning/LearnParamBlocks.h"
#include "learning/SerializerExtraRecords.h"
#include "learning/StageOneResult.h"
#include "learning/StageResultParts.h"
#include "learning/StageThreeResult.h"
#include "learning/StageTwoResult.h"
#include "learning/StationGroup.h"

using bytecodec::RawIn;
using bytecodec::RawOut;
using bytecodec::transact;
using Byte = LearnResultSerializer::Byte;
using S = LearnResultSerializer;

// Raw records: fixed byte tables, padding written as zero and ignored on reading.

std::uint64_t S::serializedSize(const GainBias&) { return 8; }
// Two 4-byte slots. The block reaches the output only through writeTo, so a field set after that
// call would be lost.
void S::serialize(Byte*& cursor, const GainBias& v) {
    RawOut<8> r;
    r.at(0, v.gain);
    r.at(4, v.bias);
    r.writeTo(cursor);
}
// The pattern for all raw readers here: take obtains the full block or the function returns false
// with v unchanged. After that the fields are picked out by offset and nothing else can fail,
// which is why transact is not needed.
bool S::deserialize(const Byte*& cursor, const Byte* end, GainBias& v) {
    RawIn<8> r;
    if (!r.take(cursor, end)) return false;
    r.at(0, v.gain);
    r.at(4, v.bias);
    return true;
}

std::uint64_t S::serializedSize(const MatchPair&) { return 16; }
// Four 4-byte coordinates with the ref point first. PairedTarget further down stores its online
// point first, so the offsets cannot be carried over from one to the other.
void S::serialize(Byte*& cursor, const MatchPair& v) {
    RawOut<16> r;
    r.at(0, v.ref.x);
    r.at(4, v.ref.y);
    r.at(8, v.online.x);
    r.at(12, v.online.y);
    r.writeTo(cursor);
}
bool S::deserialize(const Byte*& cursor, const Byte* end, MatchPair& v) {
    RawIn<16> r;
    if (!r.take(cursor, end)) return false;
    r.at(0, v.ref.x);
    r.at(4, v.ref.y);
    r.at(8, v.online.x);
    r.at(12, v.online.y);
    return true;
}

// Four slots of 4 bytes, 4 * 4 = 16, however narrow found itself may be.
std::uint64_t S::serializedSize(const EtchInfo&) { return 16; }
void S::serialize(Byte*& cursor, const EtchInfo& v) {
    RawOut<16> r;
    r.at(0, v.found);
    // reserved is carried in both directions, so its value survives a round trip.
    r.at(4, v.reserved);
    r.at(8, v.etchSize);
    // etchSize and pixelSizeY1000 are stored as they stand; no scaling happens on either side.
    r.at(12, v.pixelSizeY1000);
    r.writeTo(cursor);
}
bool S::deserialize(const Byte*& cursor, const Byte* end, EtchInfo& v) {
    RawIn<16> r;
    if (!r.take(cursor, end)) return false;
    r.at(0, v.found);
    r.at(4, v.reserved);
    r.at(8, v.etchSize);
    r.at(12, v.pixelSizeY1000);
    return true;
}

// Two 8-byte slots, low at 0 and high at 8.
std::uint64_t S::serializedSize(const GrayLevels&) { return 16; }
void S::serialize(Byte*& cursor, const GrayLevels& v) {
    RawOut<16> r;
    r.at(0, v.low);
    r.at(8, v.high);
    r.writeTo(cursor);
}
bool S::deserialize(const Byte*& cursor, const Byte* end, GrayLevels& v) {
    RawIn<16> r;
    if (!r.take(cursor, end)) return false;
    r.at(0, v.low);
    r.at(8, v.high);
    return true;
}

std::uint64_t S::serializedSize(const MappedCorner&) { return 12; }
// The coordinates are cast to 32 bits so that each fills exactly its 4-byte slot, at 4 and at 8.
// The reader needs no cast, because it passes the members themselves to be filled.
void S::serialize(Byte*& cursor, const MappedCorner& v) {
    RawOut<12> r;
    r.at(0, v.mapped);
    r.at(4, static_cast<std::int32_t>(v.corner.x));
    r.at(8, static_cast<std::int32_t>(v.corner.y));
    r.writeTo(cursor);
}
bool S::deserialize(const Byte*& cursor, const Byte* end, MappedCorner& v) {
    RawIn<12> r;
    if (!r.take(cursor, end)) return false;
    r.at(0, v.mapped);
    r.at(4, v.corner.x);
    r.at(8, v.corner.y);
    return true;
}

// found and the corner lie in the first 12 bytes, and the matrix starts at 16. Its six values of 8
// bytes end at 16 + 6 * 8 = 64.
std::uint64_t S::serializedSize(const BoardCornerInfo&) { return 64; }
void S::serialize(Byte*& cursor, const BoardCornerInfo& v) {
    RawOut<64> r;
    r.at(0, v.found);
    r.at(4, v.corner.x);
    r.at(8, v.corner.y);
    // For i = 5 the offset is 16 + 40 = 56, the last slot of the block. Starting at 16 instead of
    // 12 keeps each value on a multiple of 8.
    for (int i = 0; i < 6; ++i) r.at(16 + 8 * i, v.tableToImage.val[i]);
    r.writeTo(cursor);
}
bool S::deserialize(const Byte*& cursor, const Byte* end, BoardCornerInfo& v) {
    RawIn<64> r;
    if (!r.take(cursor, end)) return false;
    r.at(0, v.found);
    r.at(4, v.corner.x);
    r.at(8, v.corner.y);
    for (int i = 0; i < 6; ++i) r.at(16 + 8 * i, v.tableToImage.val[i]);
    return true;
}

// Five 4-byte slots; valid has the last one, from 16 to 19, to itself.
std::uint64_t S::serializedSize(const ColorWeight&) { return 20; }
void S::serialize(Byte*& cursor, const ColorWeight& v) {
    RawOut<20> r;
    r.at(0, v.r);
    r.at(4, v.g);
    r.at(8, v.b);
    r.at(12, v.bias);
    r.at(16, v.valid);
    r.writeTo(cursor);
}
bool S::deserialize(const Byte*& cursor, const Byte* end, ColorWeight& v) {
    RawIn<20> r;
    if (!r.take(cursor, end)) return false;
    r.at(0, v.r);
    r.at(4, v.g);
    r.at(8, v.b);
    r.at(12, v.bias);
    r.at(16, v.valid);
    return true;
}

// Offsets advance by 8 except at 32 and 36, where lamLowGL and lamPeakGL share one 8-byte stretch.
// Six steps of 8 and that shared stretch make 7 * 8 = 56.
std::uint64_t S::serializedSize(const HistStats&) { return 56; }
void S::serialize(Byte*& cursor, const HistStats& v) {
    RawOut<56> r;
    r.at(0, v.conductorGL);
    r.at(8, v.conMass);
    r.at(16, v.lamMedianGL);
    r.at(24, v.lamLowMass);
    r.at(32, v.lamLowGL);
    r.at(36, v.lamPeakGL);
    r.at(40, v.lamPeakMass);
    r.at(48, v.lamHighGL);
    r.writeTo(cursor);
}
// The offsets repeat the writer's table by hand. Moving a field means changing it in both
// functions, as nothing ties the two lists together.
bool S::deserialize(const Byte*& cursor, const Byte* end, HistStats& v) {
    RawIn<56> r;
    if (!r.take(cursor, end)) return false;
    r.at(0, v.conductorGL);
    r.at(8, v.conMass);
    r.at(16, v.lamMedianGL);
    r.at(24, v.lamLowMass);
    r.at(32, v.lamLowGL);
    r.at(36, v.lamPeakGL);
    r.at(40, v.lamPeakMass);
    r.at(48, v.lamHighGL);
    return true;
}

// Eight 8-byte slots followed by four 32-bit integers: 8 * 8 + 4 * 4 = 80.
std::uint64_t S::serializedSize(const BinarizationParamsBlock&) { return 80; }
void S::serialize(Byte*& cursor, const BinarizationParamsBlock& v) {
    RawOut<80> r;
    r.at(0, v.lowThreshOffset);
    r.at(8, v.midThreshOffset);
    r.at(16, v.maxLowThresh);
    r.at(24, v.maxMidThresh);
    r.at(32, v.laminateLowGrayLevel);
    r.at(40, v.laminateHighGrayLevel);
    r.at(48, v.conductorGrayLevel);
    r.at(56, v.lamTailCount);
    // From here on the slots are 4 bytes wide, and the casts hold the values to that width.
    // erosionSize is split into width and height, so its own memory layout plays no part.
    r.at(64, static_cast<std::int32_t>(v.windowSize));
    r.at(68, static_cast<std::int32_t>(v.padding));
    r.at(72, static_cast<std::int32_t>(v.erosionSize.width));
    r.at(76, static_cast<std::int32_t>(v.erosionSize.height));
    r.writeTo(cursor);
}
bool S::deserialize(const Byte*& cursor, const Byte* end, BinarizationParamsBlock& v) {
    RawIn<80> r;
    if (!r.take(cursor, end)) return false;
    r.at(0, v.lowThreshOffset);
    r.at(8, v.midThreshOffset);
    r.at(16, v.maxLowThresh);
    r.at(24, v.maxMidThresh);
    r.at(32, v.laminateLowGrayLevel);
    r.at(40, v.laminateHighGrayLevel);
    r.at(48, v.conductorGrayLevel);
    r.at(56, v.lamTailCount);
    r.at(64, v.windowSize);
    r.at(68, v.padding);
    r.at(72, v.erosionSize.width);
    r.at(76, v.erosionSize.height);
    return true;
}

// A 4-byte index and two points of two 4-byte coordinates: 4 + 2 * 8 = 20.
std::uint64_t S::serializedSize(const PairedTarget&) { return 20; }
void S::serialize(Byte*& cursor, const PairedTarget& v) {
    RawOut<20> r;
    r.at(0, v.index);
    // The online point comes before the ref point. Exchanging them in only one of the two
    // functions would still read without error but would swap the sides of every pair.
    r.at(4, v.onlinePt.x);
    r.at(8, v.onlinePt.y);
    r.at(12, v.refPt.x);
    r.at(16, v.refPt.y);
    r.writeTo(cursor);
}
bool S::deserialize(const Byte*& cursor, const Byte* end, PairedTarget& v) {
    RawIn<20> r;
    if (!r.take(cursor, end)) return false;
    r.at(0, v.index);
    r.at(4, v.onlinePt.x);
    r.at(8, v.onlinePt.y);
    r.at(12, v.refPt.x);
    r.at(16, v.refPt.y);
    return true;
}

// Records of the learning side.

std::uint64_t S::serializedSize(const LearnResultHeader& v) {
    // All three parts are measured by call, so the size follows the lengths of the two texts.
    return serializedSize(v.flag) + serializedSize(v.firstText) + serializedSize(v.secondText);
}
void S::serialize(Byte*& cursor, const LearnResultHeader& v) {
    serialize(cursor, v.flag);
    serialize(cursor, v.firstText);
    serialize(cursor, v.secondText);
}
bool S::deserialize(const Byte*& cursor, const Byte* end, LearnResultHeader& v) {
    // The texts make the length unknown in advance, so there is no single check for the whole
    // record. Each step tests the remaining input itself, and the first failure ends the read.
    return transact(cursor, v, [end](const Byte*& p, LearnResultHeader& t) {
        return deserialize(p, end, t.flag) && deserialize(p, end, t.firstText) && deserialize(p, end, t.secondText);
    });
}

// The 8 is alignMode and alignStation together; members adds its own size.
std::uint64_t S::serializedSize(const StationGroup& v) { return 8 + serializedSize(v.members); }
void S::serialize(Byte*& cursor, const StationGroup& v) {
    serialize(cursor, v.alignMode);
    serialize(cursor, v.alignStation);
    serialize(cursor, v.members);
}
bool S::deserialize(const Byte*& cursor, const Byte* end, StationGroup& v) {
    return transact(cursor, v, [end](const Byte*& p, StationGroup& t) {
        return deserialize(p, end, t.alignMode) && deserialize(p, end, t.alignStation) &&
               deserialize(p, end, t.members);
    });
}

std::uint64_t S::serializedSize(const PCBOfflineDataRef& v) {
    // The 4 is id; each of the three paths is measured separately.
    return 4 + serializedSize(v.path1) + serializedSize(v.path2) + serializedSize(v.path3);
}
void S::serialize(Byte*& cursor, const PCBOfflineDataRef& v) {
    serialize(cursor, v.id);
    serialize(cursor, v.path1);
    serialize(cursor, v.path2);
    serialize(cursor, v.path3);
}
bool S::deserialize(const Byte*& cursor, const Byte* end, PCBOfflineDataRef& v) {
    // Reads into locals through a private copy of the cursor. A failure in any of the four fields
    // leaves both v and the caller's cursor as they were.
    const Byte* p = cursor;
    int id = 0;
    std::string path1, path2, path3;
    if (!deserialize(p, end, id) || !deserialize(p, end, path1) || !deserialize(p, end, path2) ||
        !deserialize(p, end, path3))
        return false;
    // Reached only when everything was read. The strings are moved because the locals are no
    // longer needed, and the cursor advances last, past exactly the bytes used.
    v.id = id;
    v.path1 = std::move(path1);
    v.path2 = std::move(path2);
    v.path3 = std::move(path3);
    cursor = p;
    return true;
}

namespace {

// header, up, down and status: the head all three stage results share.
template <class R>
std::uint64_t commonHeadSize(const R& v) {
    // R needs no common base class, just members with these four names. The size of each is found
    // by overload, so a change in one of their encodings reaches all three stages by itself.
    return S::serializedSize(v.header) + S::serializedSize(v.up) + S::serializedSize(v.down) +
           S::serializedSize(v.status);
}
template <class R>
void writeCommonHead(Byte*& cursor, const R& v) {
    // The stage writers call this first, so a change of order here shifts the bytes of every stage
    // result and must be repeated in readCommonHead.
    S::serialize(cursor, v.header);
    S::serialize(cursor, v.up);
    S::serialize(cursor, v.down);
    S::serialize(cursor, v.status);
}
template <class R>
bool readCommonHead(const Byte*& cursor, const Byte* end, R& v) {
    // Fills v in place and can stop halfway, for instance with header read and up failed. The
    // stage readers therefore call it within transact.
    return S::deserialize(cursor, end, v.header) && S::deserialize(cursor, end, v.up) &&
           S::deserialize(cursor, end, v.down) && S::deserialize(cursor, end, v.status);
}

}  // namespace

// After the head come 40 fixed bytes: 4 for imageCols, 4 for reserved, 8 for refPixelSize, 8 for
// xOffset and 16 for match.
std::uint64_t S::serializedSize(const StageOneResult& v) { return commonHeadSize(v) + 4 + 4 + 8 + 8 + 16; }
void S::serialize(Byte*& cursor, const StageOneResult& v) {
    writeCommonHead(cursor, v);
    serialize(cursor, v.imageCols);
    serialize(cursor, v.reserved);
    serialize(cursor, v.refPixelSize);
    serialize(cursor, v.xOffset);
    serialize(cursor, v.match);
}
bool S::deserialize(const Byte*& cursor, const Byte* end, StageOneResult& v) {
    // t is the whole stage result, so the common head and the stage's own fields succeed or fail
    // as one read.
    return transact(cursor, v, [end](const Byte*& p, StageOneResult& t) {
        return readCommonHead(p, end, t) && deserialize(p, end, t.imageCols) && deserialize(p, end, t.reserved) &&
               deserialize(p, end, t.refPixelSize) && deserialize(p, end, t.xOffset) &&
               deserialize(p, end, t.match);
    });
}

std::uint64_t S::serializedSize(const PanelStats& v) {
    // No literals here: even histStats is measured by call, so the sum stays right if its layout
    // changes.
    return serializedSize(v.conHist) + serializedSize(v.lamHist) + serializedSize(v.histStats);
}
void S::serialize(Byte*& cursor, const PanelStats& v) {
    serialize(cursor, v.conHist);
    serialize(cursor, v.lamHist);
    serialize(cursor, v.histStats);
}
// conHist must be read before lamHist; the names are not in the stream, so only the position tells
// the two apart.
bool S::deserialize(const Byte*& cursor, const Byte* end, PanelStats& v) {
    return transact(cursor, v, [end](const Byte*& p, PanelStats& t) {
        return deserialize(p, end, t.conHist) && deserialize(p, end, t.lamHist) && deserialize(p, end, t.histStats);
    });
}

std::uint64_t S::serializedSize(const StageTwoResult& v) {
    // The literals follow the write order: etch 16, colorMode 4, colorWeight 20, gainBias 8,
    // reservedFloat 4, binarization 80 and grayLevels 16, together 148. Then come panelStats and
    // 24 each for conRgb and lamRgb. A raw record that changes its size needs its literal changed
    // here as well.
    return commonHeadSize(v) + 16 + 4 + 20 + 8 + 4 + 80 + 16 + serializedSize(v.panelStats) + 24 + 24 +
           serializedSize(v.registrationPairs);
}
void S::serialize(Byte*& cursor, const StageTwoResult& v) {
    writeCommonHead(cursor, v);
    serialize(cursor, v.etch);
    serialize(cursor, v.colorMode);
    serialize(cursor, v.colorWeight);
    serialize(cursor, v.gainBias);
    serialize(cursor, v.reservedFloat);
    serialize(cursor, v.binarization);
    serialize(cursor, v.grayLevels);
    // First part after the head whose size is not a literal in the sum above, so conRgb and the
    // fields behind it start at an offset that depends on it.
    serialize(cursor, v.panelStats);
    serialize(cursor, v.conRgb);
    serialize(cursor, v.lamRgb);
    serialize(cursor, v.registrationPairs);
}
bool S::deserialize(const Byte*& cursor, const Byte* end, StageTwoResult& v) {
    // registrationPairs is read last. If it fails, the many fields already read into t do not
    // count and the call returns false.
    return transact(cursor, v, [end](const Byte*& p, StageTwoResult& t) {
        return readCommonHead(p, end, t) && deserialize(p, end, t.etch) && deserialize(p, end, t.colorMode) &&
               deserialize(p, end, t.colorWeight) && deserialize(p, end, t.gainBias) &&
               deserialize(p, end, t.reservedFloat) && deserialize(p, end, t.binarization) &&
               deserialize(p, end, t.grayLevels) && deserialize(p, end, t.panelStats) &&
               deserialize(p, end, t.conRgb) && deserialize(p, end, t.lamRgb) &&
               deserialize(p, end, t.registrationPairs);
    });
}

// Adds 8 + 8 + 4 + 4 + 8 + 64 + 12 = 108 bytes to the head. The 64 and 12 are the sizes of the two
// corner records and must stay equal to their overloads.
std::uint64_t S::serializedSize(const StageThreeResult& v) { return commonHeadSize(v) + 8 + 8 + 4 + 4 + 8 + 64 + 12; }
void S::serialize(Byte*& cursor, const StageThreeResult& v) {
    writeCommonHead(cursor, v);
    serialize(cursor, v.reservedPoint1);
    serialize(cursor, v.reservedPoint2);
    serialize(cursor, v.floatParam);
    serialize(cursor, v.extraParam);
    serialize(cursor, v.imageSize);
    // The corner records arrive as finished raw blocks, gaps included, so the reader must also
    // take them whole through their own overloads.
    serialize(cursor, v.boardCorner);
    serialize(cursor, v.mappedCorner);
}
bool S::deserialize(const Byte*& cursor, const Byte* end, StageThreeResult& v) {
    return transact(cursor, v, [end](const Byte*& p, StageThreeResult& t) {
        return readCommonHead(p, end, t) && deserialize(p, end, t.reservedPoint1) &&
               deserialize(p, end, t.reservedPoint2) && deserialize(p, end, t.floatParam) &&
               deserialize(p, end, t.extraParam) && deserialize(p, end, t.imageSize) &&
               deserialize(p, end, t.boardCorner) && deserialize(p, end, t.mappedCorner);
    });
}

// Records the format carries but the library never fills.

std::uint64_t S::serializedSize(const LabelledPair& v) { return serializedSize(v.label) + 8; }
void S::serialize(Byte*& cursor, const LabelledPair& v) {
    serialize(cursor, v.label);
    serialize(cursor, v.first);
    serialize(cursor, v.second);
}
bool S::deserialize(const Byte*& cursor, const Byte* end, LabelledPair& v) {
    return transact(cursor, v, [end](const Byte*& p, LabelledPair& t) {
        return deserialize(p, end, t.label) && deserialize(p, end, t.first) && deserialize(p, end, t.second);
    });
}

std::uint64_t S::serializedSize(const SeriesPair& v) {
    // Four parts that measure themselves; nothing in this record has a fixed size.
    return serializedSize(v.firstName) + serializedSize(v.secondName) + serializedSize(v.firstValues) +
           serializedSize(v.secondValues);
}
// Both names come first and both value lists after them, not name and values series by series. A
// reader has to pass secondName before it reaches firstValues.
void S::serialize(Byte*& cursor, const SeriesPair& v) {
    serialize(cursor, v.firstName);
    serialize(cursor, v.secondName);
    serialize(cursor, v.firstValues);
    serialize(cursor, v.secondValues);
}
bool S::deserialize(const Byte*& cursor, const Byte* end, SeriesPair& v) {
    return transact(cursor, v, [end](const Byte*& p, SeriesPair& t) {
        return deserialize(p, end, t.firstName) && deserialize(p, end, t.secondName) &&
               deserialize(p, end, t.firstValues) && deserialize(p, end, t.secondValues);
    });
}

std::uint64_t S::serializedSize(const ScalarResult& v) {
    // The fixed share is 1 + 4 + 1 = 6 bytes for flag, value and valueFlag. Fields are packed end
    // to end without the gaps of the raw records, so value may start at any offset.
    return 1 + serializedSize(v.firstText) + serializedSize(v.secondText) + 4 + 1 + serializedSize(v.pair);
}
void S::serialize(Byte*& cursor, const ScalarResult& v) {
    serialize(cursor, v.flag);
    serialize(cursor, v.firstText);
    serialize(cursor, v.secondText);
    serialize(cursor, v.value);
    serialize(cursor, v.valueFlag);
    serialize(cursor, v.pair);
}
bool S::deserialize(const Byte*& cursor, const Byte* end, ScalarResult& v) {
    // With one-byte flags and no padding, a skipped or doubled field shifts everything behind it,
    // so this chain has to mirror serialize step by step.
    return transact(cursor, v, [end](const Byte*& p, ScalarResult& t) {
        return deserialize(p, end, t.flag) && deserialize(p, end, t.firstText) &&
               deserialize(p, end, t.secondText) && deserialize(p, end, t.value) &&
               deserialize(p, end, t.valueFlag) && deserialize(p, end, t.pair);
    });
}

std::uint64_t S::serializedSize(const SeriesResult& v) {
    // The first 4 is number and the second is kind, which is stored as an int; marker lies between
    // them and measures itself.
    return 4 + serializedSize(v.marker) + 4 + serializedSize(v.pair) + serializedSize(v.series);
}
void S::serialize(Byte*& cursor, const SeriesResult& v) {
    serialize(cursor, v.number);
    serialize(cursor, v.marker);
    // The cast sends the enum through the int overload, which fits the 4 bytes counted for it.
    serialize(cursor, static_cast<int>(v.kind));
    serialize(cursor, v.pair);
    serialize(cursor, v.series);
}
bool S::deserialize(const Byte*& cursor, const Byte* end, SeriesResult& v) {
    return transact(cursor, v, [end](const Byte*& p, SeriesResult& t) {
        // A SeriesKind cannot bind to an int reference, so the number goes into a local first and
        // is converted after it was read. It has to be read at this point, between marker and
        // pair, which splits the usual single chain in two.
        int kind = 0;
        if (!deserialize(p, end, t.number) || !deserialize(p, end, t.marker) || !deserialize(p, end, kind))
            return false;
        t.kind = static_cast<SeriesKind>(kind);
        return deserialize(p, end, t.pair) && deserialize(p, end, t.series);
    });
}
