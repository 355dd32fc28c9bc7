/*
 * Turns learned results into a flat run of bytes and back. A caller asks serializedSize for the
 * room needed, allocates it, runs serialize, and later hands the bytes and their end to
 * deserialize. Values are taken apart by overload: a container calls the same three names on its
 * elements, down to the scalars. The bytes carry no type marks, so reading must ask for the same
 * types in the same order as writing did. No state is shared between calls; the cursor passed by
 * reference is what links one call to the next.
 */
#pragma once

#include "platform/offlinedata/OptionalValue.h"
#include "ZPCBAlgorithm/Binarization/Binarization.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>
#include <vector>

// Names are enough here because the overloads take these records by reference. The full
// definitions are needed where a record is encoded, or where a vector or OptionalValue of it is
// instantiated.
struct EmptyTag;
struct LabelledPair;
struct SeriesPair;
struct ScalarResult;
struct SeriesResult;
// This enum is passed by value below, so the compiler must know its size. The fixed underlying
// type gives that without the enumerators, and it must agree with the enum's definition.
enum class SeriesKind : int;
struct GrayLevels;
struct MatchPair;
struct GainBias;
struct LearnResultHeader;
struct EtchInfo;
struct BoardCornerInfo;
struct MappedCorner;
struct StationGroup;
struct StageOneResult;
struct StageTwoResult;
struct StageThreeResult;
struct ColorWeight;
struct HistStats;
struct PanelStats;
struct PairedTarget;
struct WindowTransInfo;
struct DefectBase;
struct DefectTag;
struct PadDefect;
struct LineDefect;
struct FeatureExtraDefect;
struct PolygonDefect;
struct WindowDefect;
struct WindowPointDefect;
struct PlacedDefect;
struct ContourPlacedDefect;
struct BoardDefect;
struct FeatureDefects;
struct PlacedDefectList;
struct ContourPlacedDefectList;
struct WindowResult;
struct DefectTypeGroups;
struct BoardDefectList;
struct OrvalisResult;
class PCBOfflineDataRef;

// Flat little-endian encoding of the learned result records: three overload
// sets over one list of types.
//   serializedSize(v)            bytes the encoding of v takes
//   serialize(cursor, v)         writes v at cursor and advances it; the caller
//                                provides serializedSize(v) bytes
//   deserialize(cursor, end, v)  reads one value from [cursor, end) into v and
//                                advances cursor. Input is untrusted: a read that
//                                would pass end, a negative or oversized count or
//                                length, or an unknown matrix type returns false
//                                and leaves both cursor and v as they were.
// Fields a record's encoding leaves out keep what the target object held.
class LearnResultSerializer {
public:
    using Byte = std::uint8_t;

    // Scalars and small OpenCV values.
    static std::uint64_t serializedSize(int v);
    // An int takes four bytes, low byte first: 258 becomes 02 01 00 00. Vector counts go through
    // this overload too, so changing its width would change the encoding of vectors as well.
    static void serialize(Byte*& cursor, int v);
    static bool deserialize(const Byte*& cursor, const Byte* end, int& v);

    static std::uint64_t serializedSize(float v);
    static void serialize(Byte*& cursor, float v);
    static bool deserialize(const Byte*& cursor, const Byte* end, float& v);

    // The static type of the argument picks the overload: 1.0 is written as 8 bytes and 1.0f as 4.
    // Changing a field from float to double therefore changes the encoding without any compile
    // error.
    static std::uint64_t serializedSize(double v);
    static void serialize(Byte*& cursor, double v);
    static bool deserialize(const Byte*& cursor, const Byte* end, double& v);

    // A char or short passed to serialize promotes to int and takes 4 bytes, not one or two.
    // deserialize takes a reference and does not convert, so such a variable cannot be read back
    // directly; go through an int.
    static std::uint64_t serializedSize(unsigned char v);
    static void serialize(Byte*& cursor, unsigned char v);
    static bool deserialize(const Byte*& cursor, const Byte* end, unsigned char& v);

    // A one-byte flag; any non-zero byte reads as true.
    static std::uint64_t serializedSize(bool v);
    static void serialize(Byte*& cursor, bool v);
    static bool deserialize(const Byte*& cursor, const Byte* end, bool& v);

    static std::uint64_t serializedSize(std::uint64_t v);
    static void serialize(Byte*& cursor, std::uint64_t v);
    static bool deserialize(const Byte*& cursor, const Byte* end, std::uint64_t& v);

    // SeriesResult's kind, as int32.
    static std::uint64_t serializedSize(SeriesKind v);
    static void serialize(Byte*& cursor, SeriesKind v);
    static bool deserialize(const Byte*& cursor, const Byte* end, SeriesKind& v);

    static std::uint64_t serializedSize(const EmptyTag& v);
    static void serialize(Byte*& cursor, const EmptyTag& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, EmptyTag& v);

    // Point and Point2f both take 8 bytes, so reading one as the other succeeds and gives wrong
    // coordinates. Only the order of the calls keeps them apart.
    static std::uint64_t serializedSize(const cv::Point& v);
    static void serialize(Byte*& cursor, const cv::Point& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, cv::Point& v);

    static std::uint64_t serializedSize(const cv::Point2f& v);
    static void serialize(Byte*& cursor, const cv::Point2f& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, cv::Point2f& v);

    // Width goes first, then height. The matrix overloads store their shape through this one,
    // which is why columns come before rows there, the reverse of the cv::Mat constructor.
    static std::uint64_t serializedSize(const cv::Size& v);
    static void serialize(Byte*& cursor, const cv::Size& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, cv::Size& v);

    // Four floats, 16 bytes. The bits are copied unchanged, so negative sizes and NaN come back as
    // they were written.
    static std::uint64_t serializedSize(const cv::Rect2f& v);
    static void serialize(Byte*& cursor, const cv::Rect2f& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, cv::Rect2f& v);

    static std::uint64_t serializedSize(const cv::Vec3d& v);
    static void serialize(Byte*& cursor, const cv::Vec3d& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, cv::Vec3d& v);

    // Containers.
    static std::uint64_t serializedSize(const std::string& v);
    // The length prefix takes 8 bytes, not 4 as a vector's count does, and no terminator follows,
    // so "abc" takes 11 bytes. Zero bytes inside the text survive, since the length alone marks
    // its end.
    static void serialize(Byte*& cursor, const std::string& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, std::string& v);

    // Type, columns, rows, then the packed pixel bytes when not empty. A read
    // always gives a new buffer, so other headers of the old matrix are untouched.
    static std::uint64_t serializedSize(const cv::Mat& v);
    static void serialize(Byte*& cursor, const cv::Mat& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, cv::Mat& v);

    // The allocator is a template parameter so that vectors with a custom allocator match too. It
    // leaves no trace in the bytes, so a vector may be read back with another allocator.
    template <class T, class A>
    static std::uint64_t serializedSize(const std::vector<T, A>& v);
    template <class T, class A>
    static void serialize(Byte*& cursor, const std::vector<T, A>& v);
    template <class T, class A>
    static bool deserialize(const Byte*& cursor, const Byte* end, std::vector<T, A>& v);

    // The payload is encoded whether or not the flag is set, so an unset value takes no less room
    // for being unset, and its `data` still comes back.
    template <class T>
    static std::uint64_t serializedSize(const OptionalValue<T>& v);
    template <class T>
    static void serialize(Byte*& cursor, const OptionalValue<T>& v);
    template <class T>
    static bool deserialize(const Byte*& cursor, const Byte* end, OptionalValue<T>& v);

    // Raw fixed-size records: their bytes, every padding byte written as 0.
    static std::uint64_t serializedSize(const GainBias& v);
    // GainBias is two floats, 8 bytes, and a static_assert beside its definition pins that. A new
    // member would fail that check at build time before it could shift the bytes of stored
    // results.
    static void serialize(Byte*& cursor, const GainBias& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, GainBias& v);

    static std::uint64_t serializedSize(const MatchPair& v);
    static void serialize(Byte*& cursor, const MatchPair& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, MatchPair& v);

    static std::uint64_t serializedSize(const EtchInfo& v);
    static void serialize(Byte*& cursor, const EtchInfo& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, EtchInfo& v);

    static std::uint64_t serializedSize(const GrayLevels& v);
    static void serialize(Byte*& cursor, const GrayLevels& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, GrayLevels& v);

    static std::uint64_t serializedSize(const MappedCorner& v);
    static void serialize(Byte*& cursor, const MappedCorner& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, MappedCorner& v);

    static std::uint64_t serializedSize(const BoardCornerInfo& v);
    static void serialize(Byte*& cursor, const BoardCornerInfo& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, BoardCornerInfo& v);

    static std::uint64_t serializedSize(const ColorWeight& v);
    static void serialize(Byte*& cursor, const ColorWeight& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, ColorWeight& v);

    static std::uint64_t serializedSize(const HistStats& v);
    static void serialize(Byte*& cursor, const HistStats& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, HistStats& v);

    static std::uint64_t serializedSize(const Binarization::Params& v);
    static void serialize(Byte*& cursor, const Binarization::Params& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, Binarization::Params& v);

    static std::uint64_t serializedSize(const PairedTarget& v);
    static void serialize(Byte*& cursor, const PairedTarget& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, PairedTarget& v);

    // Records of the learning side.
    static std::uint64_t serializedSize(const LearnResultHeader& v);
    static void serialize(Byte*& cursor, const LearnResultHeader& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, LearnResultHeader& v);

    // The minification scale is not encoded and survives a read.
    static std::uint64_t serializedSize(const StationGroup& v);
    static void serialize(Byte*& cursor, const StationGroup& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, StationGroup& v);

    // The data-set reference head: id and the three paths; kind and data set
    // are not encoded and survive a read.
    static std::uint64_t serializedSize(const PCBOfflineDataRef& v);
    static void serialize(Byte*& cursor, const PCBOfflineDataRef& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, PCBOfflineDataRef& v);

    static std::uint64_t serializedSize(const StageOneResult& v);
    static void serialize(Byte*& cursor, const StageOneResult& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, StageOneResult& v);

    static std::uint64_t serializedSize(const PanelStats& v);
    static void serialize(Byte*& cursor, const PanelStats& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, PanelStats& v);

    static std::uint64_t serializedSize(const StageTwoResult& v);
    static void serialize(Byte*& cursor, const StageTwoResult& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, StageTwoResult& v);

    static std::uint64_t serializedSize(const StageThreeResult& v);
    static void serialize(Byte*& cursor, const StageThreeResult& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, StageThreeResult& v);

    static std::uint64_t serializedSize(const LabelledPair& v);
    static void serialize(Byte*& cursor, const LabelledPair& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, LabelledPair& v);

    static std::uint64_t serializedSize(const SeriesPair& v);
    static void serialize(Byte*& cursor, const SeriesPair& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, SeriesPair& v);

    static std::uint64_t serializedSize(const ScalarResult& v);
    static void serialize(Byte*& cursor, const ScalarResult& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, ScalarResult& v);

    static std::uint64_t serializedSize(const SeriesResult& v);
    static void serialize(Byte*& cursor, const SeriesResult& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, SeriesResult& v);

    // Records of the inspection side.
    static std::uint64_t serializedSize(const DefectBase& v);
    static void serialize(Byte*& cursor, const DefectBase& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, DefectBase& v);

    static std::uint64_t serializedSize(const DefectTag& v);
    static void serialize(Byte*& cursor, const DefectTag& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, DefectTag& v);

    static std::uint64_t serializedSize(const PadDefect& v);
    static void serialize(Byte*& cursor, const PadDefect& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, PadDefect& v);

    static std::uint64_t serializedSize(const LineDefect& v);
    static void serialize(Byte*& cursor, const LineDefect& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, LineDefect& v);

    static std::uint64_t serializedSize(const FeatureExtraDefect& v);
    static void serialize(Byte*& cursor, const FeatureExtraDefect& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, FeatureExtraDefect& v);

    static std::uint64_t serializedSize(const PolygonDefect& v);
    static void serialize(Byte*& cursor, const PolygonDefect& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, PolygonDefect& v);

    static std::uint64_t serializedSize(const WindowDefect& v);
    static void serialize(Byte*& cursor, const WindowDefect& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, WindowDefect& v);

    static std::uint64_t serializedSize(const WindowPointDefect& v);
    static void serialize(Byte*& cursor, const WindowPointDefect& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, WindowPointDefect& v);

    static std::uint64_t serializedSize(const PlacedDefect& v);
    static void serialize(Byte*& cursor, const PlacedDefect& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, PlacedDefect& v);

    // `points` is not encoded and survives a read.
    static std::uint64_t serializedSize(const ContourPlacedDefect& v);
    // The old `points` survives only when the caller reads into an existing object. As a vector
    // element the target is created during the read, so its `points` is then a default one.
    static void serialize(Byte*& cursor, const ContourPlacedDefect& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, ContourPlacedDefect& v);

    static std::uint64_t serializedSize(const BoardDefect& v);
    static void serialize(Byte*& cursor, const BoardDefect& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, BoardDefect& v);

    static std::uint64_t serializedSize(const FeatureDefects& v);
    static void serialize(Byte*& cursor, const FeatureDefects& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, FeatureDefects& v);

    // This record takes 256 bytes whatever it holds, so a second geometry written straight after
    // the first starts 256 bytes later.
    static std::uint64_t serializedSize(const WindowTransInfo& v);
    static void serialize(Byte*& cursor, const WindowTransInfo& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, WindowTransInfo& v);

    static std::uint64_t serializedSize(const PlacedDefectList& v);
    static void serialize(Byte*& cursor, const PlacedDefectList& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, PlacedDefectList& v);

    static std::uint64_t serializedSize(const ContourPlacedDefectList& v);
    static void serialize(Byte*& cursor, const ContourPlacedDefectList& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, ContourPlacedDefectList& v);

    static std::uint64_t serializedSize(const WindowResult& v);
    static void serialize(Byte*& cursor, const WindowResult& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, WindowResult& v);

    // The holder adds nothing: its list is the encoding.
    static std::uint64_t serializedSize(const BoardDefectList& v);
    static void serialize(Byte*& cursor, const BoardDefectList& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, BoardDefectList& v);

    static std::uint64_t serializedSize(const OrvalisResult& v);
    static void serialize(Byte*& cursor, const OrvalisResult& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, OrvalisResult& v);

    static std::uint64_t serializedSize(const DefectTypeGroups& v);
    static void serialize(Byte*& cursor, const DefectTypeGroups& v);
    static bool deserialize(const Byte*& cursor, const Byte* end, DefectTypeGroups& v);

private:
    // True when [cursor, end) holds at least n bytes.
    static bool fits(const Byte* cursor, const Byte* end, std::uint64_t n) {
        // The order test comes first: a cursor past end would give a negative distance, which
        // turns into a huge unsigned number and would pass. Comparing the distance with n, rather
        // than cursor + n with end, avoids an overflow when n comes from the input, as with a
        // string length near 2^64.
        return cursor <= end && static_cast<std::uint64_t>(end - cursor) >= n;
    }
};

// Visits each element, since elements of one type may differ in size. The strings "a" and "bcd"
// take 4 + 9 + 11 = 24 bytes, and an empty vector takes 4.
template <class T, class A>
std::uint64_t LearnResultSerializer::serializedSize(const std::vector<T, A>& v) {
    std::uint64_t n = serializedSize(static_cast<int>(v.size()));
    for (const T& e : v) n += serializedSize(e);
    return n;
}

template <class T, class A>
void LearnResultSerializer::serialize(Byte*& cursor, const std::vector<T, A>& v) {
    // The count is stored as an int32, so the vector may hold at most 2147483647 elements. It goes
    // first because the reader needs it to know when to stop.
    serialize(cursor, static_cast<int>(v.size()));
    // The element type selects the overload: a record goes to its own function, and a vector
    // inside a vector comes back to this template.
    for (const T& e : v) serialize(cursor, e);
}

// Decodes into a local vector and swaps it in at the end, so a failure in the last element still
// leaves v and cursor as they were. On success the old contents are replaced, not appended to.
template <class T, class A>
bool LearnResultSerializer::deserialize(const Byte*& cursor, const Byte* end, std::vector<T, A>& v) {
    const Byte* p = cursor;
    int count = 0;
    // The bytes FF FF FF FF read as -1 and stop here. The sign must be tested before the cast
    // below, which would turn a negative count into a huge unsigned one.
    if (!deserialize(p, end, count) || count < 0) return false;
    // Every element takes at least one byte, so a larger count cannot be honest.
    if (!fits(p, end, static_cast<std::uint64_t>(count))) return false;
    // Nothing is reserved, so memory grows with the elements really decoded and not with the count
    // claimed.
    std::vector<T, A> read;
    for (int i = 0; i < count; ++i) {
        // The element type needs a default constructor. Fields that its encoding leaves out get
        // their default values here, not those of the old element at the same index.
        read.emplace_back();
        if (!deserialize(p, end, read.back())) return false;
    }
    // The swap takes constant time and moves the old elements into read, which frees them on
    // return.
    v.swap(read);
    cursor = p;
    return true;
}

template <class T>
std::uint64_t LearnResultSerializer::serializedSize(const OptionalValue<T>& v) {
    return serializedSize(v.has) + serializedSize(v.data);
}

template <class T>
void LearnResultSerializer::serialize(Byte*& cursor, const OptionalValue<T>& v) {
    serialize(cursor, v.has);
    serialize(cursor, v.data);
}

template <class T>
bool LearnResultSerializer::deserialize(const Byte*& cursor, const Byte* end, OptionalValue<T>& v) {
    const Byte* p = cursor;
    // Starts from a fresh object, so parts of the payload that are not encoded come from a default
    // OptionalValue and not from v.
    OptionalValue<T> read;
    // data is read even when has came back false, because the writer puts the payload there in
    // both cases. Skipping it would leave the cursor in front of it and shift whatever is read
    // next.
    if (!deserialize(p, end, read.has) || !deserialize(p, end, read.data)) return false;
    v = std::move(read);
    cursor = p;
    return true;
}
