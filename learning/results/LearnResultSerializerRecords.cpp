/*
 * Turns learning records into bytes and back by driving one description per record in three ways:
 * size, write and bounded read. Fixed-size records give byte offsets to writeRaw and readRaw; the
 * others give a field list to sizeOf, write and read, which call the serializer again for each
 * field, so a stage result descends through its header, station groups and raw blocks. The caller
 * sizes first, allocates, then writes, because the writers get a cursor but no end. Changing a
 * list, an offset or a raw size changes the byte format, so earlier blobs no longer match.
 */
#include "learning/results/LearnResultSerializer.h"

#include "platform/offlinedata/PCBOfflineDataRef.h"
#include "ZPCBAlgorithm/Registration/PairedTarget.h"
#include "learning/results/LearnParamBlocks.h"
#include "learning/results/SerializerExtraRecords.h"
#include "learning/results/SerializerFields.h"
#include "learning/results/StageOneResult.h"
#include "learning/results/StageResultParts.h"
#include "learning/results/StageThreeResult.h"
#include "learning/results/StageTwoResult.h"
#include "learning/results/StationGroup.h"

using namespace serializerfields;
using bytecodec::readRaw;
using bytecodec::writeRaw;

namespace {

// Raw records: each field at its byte offset; the bytes between are padding.

const auto gainBiasRaw = [](auto& r, auto& v) {
    // The auto parameters let one list serve the const record of serialize and the mutable one of
    // deserialize. Two four-byte slots make up the 8 bytes.
    r.at(0, v.gain);
    r.at(4, v.bias);
};

const auto matchPairRaw = [](auto& r, auto& v) {
    // Reference side first, the reverse of pairedTargetRaw, which puts the online point ahead of
    // the reference point.
    r.at(0, v.ref);
    r.at(8, v.online);
};

const auto etchInfoRaw = [](auto& r, auto& v) {
    // The one-byte bool leaves bytes 1 to 3 as a gap before the float at 4. The offsets repeat
    // those pinned by the static_assert on EtchInfo, so a layout change has to reach both places.
    r.at(0, v.found);
    r.at(4, v.reserved);
    r.at(8, v.etchSize);
    r.at(12, v.pixelSizeY1000);
};

const auto grayLevelsRaw = [](auto& r, auto& v) {
    r.at(0, v.low);
    r.at(8, v.high);
};

const auto mappedCornerRaw = [](auto& r, auto& v) {
    r.at(0, v.mapped);
    r.at(4, v.corner);
};

const auto boardCornerRaw = [](auto& r, auto& v) {
    r.at(0, v.found);
    r.at(4, v.corner);
    // val is the matrix's array of six doubles in row order, 48 bytes from 16 to 63. The corner
    // ends at byte 11, so 12 to 15 are a gap that keeps the doubles on an eight-byte boundary.
    r.at(16, v.tableToImage.val);
};

const auto colorWeightRaw = [](auto& r, auto& v) {
    r.at(0, v.r);
    r.at(4, v.g);
    r.at(8, v.b);
    r.at(12, v.bias);
    r.at(16, v.valid);
};

const auto histStatsRaw = [](auto& r, auto& v) {
    r.at(0, v.conductorGL);
    r.at(8, v.conMass);
    r.at(16, v.lamMedianGL);
    r.at(24, v.lamLowMass);
    // The spacing shrinks here: lamLowGL and lamPeakGL take four-byte slots at 32 and 36, which
    // brings lamPeakMass back to an eight-byte boundary at 40. Continuing in steps of eight would
    // misplace the fields that follow.
    r.at(32, v.lamLowGL);
    r.at(36, v.lamPeakGL);
    r.at(40, v.lamPeakMass);
    r.at(48, v.lamHighGL);
};

const auto binarizationRaw = [](auto& r, auto& v) {
    r.at(0, v.lowThreshOffset);
    r.at(8, v.midThreshOffset);
    r.at(16, v.maxLowThresh);
    r.at(24, v.maxMidThresh);
    r.at(32, v.laminateLowGrayLevel);
    r.at(40, v.laminateHighGrayLevel);
    r.at(48, v.conductorGrayLevel);
    r.at(56, v.lamTailCount);
    r.at(64, v.windowSize);
    // Despite its name this is a real member and is encoded, unlike the unnamed gaps between
    // offsets. It takes bytes 68 to 71, and erosionSize then has the slot from 72 to the end at
    // 80.
    r.at(68, v.padding);
    r.at(72, v.erosionSize);
};

const auto pairedTargetRaw = [](auto& r, auto& v) {
    r.at(0, v.index);
    r.at(4, v.onlinePt);
    r.at(12, v.refPt);
};

// Field lists of the records, in encoding order.

const auto headerFields = [](auto& f, auto& v) {
    // The texts make the length depend on the content, so whatever follows a header has no fixed
    // offset and can be found only by reading in order.
    f(v.flag);
    f(v.firstText);
    f(v.secondText);
};

// The minification scale is not encoded.
const auto stationGroupFields = [](auto& f, auto& v) {
    f(v.alignMode);
    f(v.alignStation);
    f(v.members);
};

// kind and the data set are not encoded.
const auto dataSetHeadFields = [](auto& f, auto& v) {
    f(v.id);
    f(v.path1);
    f(v.path2);
    f(v.path3);
};

// header, up, down and status: the head the three stage results share.
template <class F, class R>
void commonHead(F& f, R& v) {
    // Passing header, up and down to f re-enters the serializer with their own lists. An edit here
    // shifts the encoding of all three stage results at once.
    f(v.header);
    f(v.up);
    f(v.down);
    f(v.status);
}

const auto stageOneFields = [](auto& f, auto& v) {
    commonHead(f, v);
    f(v.imageCols);
    f(v.reserved);
    f(v.refPixelSize);
    f(v.xOffset);
    f(v.match);
};

const auto panelStatsFields = [](auto& f, auto& v) {
    f(v.conHist);
    f(v.lamHist);
    f(v.histStats);
};

const auto stageTwoFields = [](auto& f, auto& v) {
    commonHead(f, v);
    f(v.etch);
    f(v.colorMode);
    f(v.colorWeight);
    f(v.gainBias);
    f(v.reservedFloat);
    f(v.binarization);
    f(v.grayLevels);
    f(v.panelStats);
    f(v.conRgb);
    f(v.lamRgb);
    f(v.registrationPairs);
};

const auto stageThreeFields = [](auto& f, auto& v) {
    commonHead(f, v);
    f(v.reservedPoint1);
    f(v.reservedPoint2);
    f(v.floatParam);
    f(v.extraParam);
    f(v.imageSize);
    f(v.boardCorner);
    f(v.mappedCorner);
};

const auto labelledPairFields = [](auto& f, auto& v) {
    f(v.label);
    f(v.first);
    f(v.second);
};

const auto seriesPairFields = [](auto& f, auto& v) {
    f(v.firstName);
    f(v.secondName);
    // Both names come before both vectors. Pairing each name with its values would make a reader
    // take the second name's bytes for the first values.
    f(v.firstValues);
    f(v.secondValues);
};

const auto scalarResultFields = [](auto& f, auto& v) {
    // The same three leading fields as LearnResultHeader, but held by this struct directly, so an
    // edit to headerFields does not reach them.
    f(v.flag);
    f(v.firstText);
    f(v.secondText);
    f(v.value);
    f(v.valueFlag);
    f(v.pair);
};

const auto seriesResultFields = [](auto& f, auto& v) {
    f(v.number);
    // EmptyTag holds no data yet still adds one zero byte; dropping this line would shift kind and
    // all that follows by one.
    f(v.marker);
    f(v.kind);
    f(v.pair);
    f(v.series);
};

}  // namespace

// The size appears three times per raw record: as the returned value and as the template argument
// of both calls. They must agree, because the returned sizes are summed to allocate the buffer
// before writeRaw fills it.
std::uint64_t S::serializedSize(const GainBias&) { return 8; }
void S::serialize(Byte*& cursor, const GainBias& v) { writeRaw<8>(cursor, v, gainBiasRaw); }
bool S::deserialize(const Byte*& cursor, const Byte* end, GainBias& v) { return readRaw<8>(cursor, end, v, gainBiasRaw); }

std::uint64_t S::serializedSize(const MatchPair&) { return 16; }
void S::serialize(Byte*& cursor, const MatchPair& v) { writeRaw<16>(cursor, v, matchPairRaw); }
bool S::deserialize(const Byte*& cursor, const Byte* end, MatchPair& v) {
    return readRaw<16>(cursor, end, v, matchPairRaw);
}

std::uint64_t S::serializedSize(const EtchInfo&) { return 16; }
void S::serialize(Byte*& cursor, const EtchInfo& v) { writeRaw<16>(cursor, v, etchInfoRaw); }
bool S::deserialize(const Byte*& cursor, const Byte* end, EtchInfo& v) { return readRaw<16>(cursor, end, v, etchInfoRaw); }

std::uint64_t S::serializedSize(const GrayLevels&) { return 16; }
void S::serialize(Byte*& cursor, const GrayLevels& v) { writeRaw<16>(cursor, v, grayLevelsRaw); }
bool S::deserialize(const Byte*& cursor, const Byte* end, GrayLevels& v) {
    return readRaw<16>(cursor, end, v, grayLevelsRaw);
}

std::uint64_t S::serializedSize(const MappedCorner&) { return 12; }
void S::serialize(Byte*& cursor, const MappedCorner& v) { writeRaw<12>(cursor, v, mappedCornerRaw); }
bool S::deserialize(const Byte*& cursor, const Byte* end, MappedCorner& v) {
    return readRaw<12>(cursor, end, v, mappedCornerRaw);
}

std::uint64_t S::serializedSize(const BoardCornerInfo&) { return 64; }
void S::serialize(Byte*& cursor, const BoardCornerInfo& v) { writeRaw<64>(cursor, v, boardCornerRaw); }
bool S::deserialize(const Byte*& cursor, const Byte* end, BoardCornerInfo& v) {
    return readRaw<64>(cursor, end, v, boardCornerRaw);
}

std::uint64_t S::serializedSize(const ColorWeight&) { return 20; }
void S::serialize(Byte*& cursor, const ColorWeight& v) { writeRaw<20>(cursor, v, colorWeightRaw); }
bool S::deserialize(const Byte*& cursor, const Byte* end, ColorWeight& v) {
    return readRaw<20>(cursor, end, v, colorWeightRaw);
}

std::uint64_t S::serializedSize(const HistStats&) { return 56; }
void S::serialize(Byte*& cursor, const HistStats& v) { writeRaw<56>(cursor, v, histStatsRaw); }
bool S::deserialize(const Byte*& cursor, const Byte* end, HistStats& v) {
    return readRaw<56>(cursor, end, v, histStatsRaw);
}

std::uint64_t S::serializedSize(const Binarization::Params&) { return 80; }
void S::serialize(Byte*& cursor, const Binarization::Params& v) { writeRaw<80>(cursor, v, binarizationRaw); }
bool S::deserialize(const Byte*& cursor, const Byte* end, Binarization::Params& v) {
    return readRaw<80>(cursor, end, v, binarizationRaw);
}

std::uint64_t S::serializedSize(const PairedTarget&) { return 20; }
void S::serialize(Byte*& cursor, const PairedTarget& v) { writeRaw<20>(cursor, v, pairedTargetRaw); }
bool S::deserialize(const Byte*& cursor, const Byte* end, PairedTarget& v) {
    return readRaw<20>(cursor, end, v, pairedTargetRaw);
}

// Size, writer and reader share one list, which keeps the reported size equal to the bytes written
// as long as the nested overloads agree as well. The field-list records below follow the same
// pattern.
std::uint64_t S::serializedSize(const LearnResultHeader& v) { return sizeOf(v, headerFields); }
void S::serialize(Byte*& cursor, const LearnResultHeader& v) { write(cursor, v, headerFields); }
bool S::deserialize(const Byte*& cursor, const Byte* end, LearnResultHeader& v) {
    return read(cursor, end, v, headerFields);
}

std::uint64_t S::serializedSize(const StationGroup& v) { return sizeOf(v, stationGroupFields); }
void S::serialize(Byte*& cursor, const StationGroup& v) { write(cursor, v, stationGroupFields); }
bool S::deserialize(const Byte*& cursor, const Byte* end, StationGroup& v) {
    return read(cursor, end, v, stationGroupFields);
}

std::uint64_t S::serializedSize(const PCBOfflineDataRef& v) { return sizeOf(v, dataSetHeadFields); }
void S::serialize(Byte*& cursor, const PCBOfflineDataRef& v) { write(cursor, v, dataSetHeadFields); }
bool S::deserialize(const Byte*& cursor, const Byte* end, PCBOfflineDataRef& v) {
    return read(cursor, end, v, dataSetHeadFields);
}

std::uint64_t S::serializedSize(const StageOneResult& v) { return sizeOf(v, stageOneFields); }
void S::serialize(Byte*& cursor, const StageOneResult& v) { write(cursor, v, stageOneFields); }
// Nested reads are transactions inside the outer one. If match fails after the header and both
// groups were read, v still has its old header and groups.
bool S::deserialize(const Byte*& cursor, const Byte* end, StageOneResult& v) {
    return read(cursor, end, v, stageOneFields);
}

std::uint64_t S::serializedSize(const PanelStats& v) { return sizeOf(v, panelStatsFields); }
void S::serialize(Byte*& cursor, const PanelStats& v) { write(cursor, v, panelStatsFields); }
bool S::deserialize(const Byte*& cursor, const Byte* end, PanelStats& v) {
    return read(cursor, end, v, panelStatsFields);
}

std::uint64_t S::serializedSize(const StageTwoResult& v) { return sizeOf(v, stageTwoFields); }
void S::serialize(Byte*& cursor, const StageTwoResult& v) { write(cursor, v, stageTwoFields); }
bool S::deserialize(const Byte*& cursor, const Byte* end, StageTwoResult& v) {
    return read(cursor, end, v, stageTwoFields);
}

std::uint64_t S::serializedSize(const StageThreeResult& v) { return sizeOf(v, stageThreeFields); }
void S::serialize(Byte*& cursor, const StageThreeResult& v) { write(cursor, v, stageThreeFields); }
bool S::deserialize(const Byte*& cursor, const Byte* end, StageThreeResult& v) {
    return read(cursor, end, v, stageThreeFields);
}

std::uint64_t S::serializedSize(const LabelledPair& v) { return sizeOf(v, labelledPairFields); }
void S::serialize(Byte*& cursor, const LabelledPair& v) { write(cursor, v, labelledPairFields); }
bool S::deserialize(const Byte*& cursor, const Byte* end, LabelledPair& v) {
    return read(cursor, end, v, labelledPairFields);
}

std::uint64_t S::serializedSize(const SeriesPair& v) { return sizeOf(v, seriesPairFields); }
void S::serialize(Byte*& cursor, const SeriesPair& v) { write(cursor, v, seriesPairFields); }
bool S::deserialize(const Byte*& cursor, const Byte* end, SeriesPair& v) {
    return read(cursor, end, v, seriesPairFields);
}

std::uint64_t S::serializedSize(const ScalarResult& v) { return sizeOf(v, scalarResultFields); }
void S::serialize(Byte*& cursor, const ScalarResult& v) { write(cursor, v, scalarResultFields); }
bool S::deserialize(const Byte*& cursor, const Byte* end, ScalarResult& v) {
    return read(cursor, end, v, scalarResultFields);
}

// pair goes through labelledPairFields and the series elements are SeriesPair records, so a change
// to either of those lists alters this encoding too.
std::uint64_t S::serializedSize(const SeriesResult& v) { return sizeOf(v, seriesResultFields); }
void S::serialize(Byte*& cursor, const SeriesResult& v) { write(cursor, v, seriesResultFields); }
bool S::deserialize(const Byte*& cursor, const Byte* end, SeriesResult& v) {
    return read(cursor, end, v, seriesResultFields);
}
