/*
 * Turns the parsed manifest into the blocks of a PCBOfflineDataImpl and checks the values on the
 * way. Node pairs a JSON value with its path, so a failed check raises DataSetError with the
 * place, such as "manifest.json.board.windows[3].rect". Free functions convert plain values, and
 * RecordReader those records that need image files or the size limit. The order in read matters:
 * the reference image gives the limits for what follows, and border masks come before the windows
 * that refer to them. Blocks are filled as they are read, so an error leaves data partly filled.
 */
#include "platform/offlinedata/ManifestReader.h"

#include "platform/offlinedata/DataSetError.h"
#include "platform/offlinedata/ManifestFormat.h"
#include "platform/offlinedata/PCBOfflineDataImpl.h"
#include "platform/offlinedata/ResultStore.h"

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>

using nlohmann::json;

namespace {

// Sizes, margins and paddings may reach the larger side of the reference
// image, and never less than this, so that every built-in default (a search
// half-size of 1024) stays valid on a small board.
constexpr int kMinSizeLimit = 4096;

// A manifest value together with its place, for error messages.
class Node {
public:
    Node(const json& value, std::string where) : value_(value), where_(std::move(where)) {}

    const json& value() const { return value_; }
    const std::string& where() const { return where_; }

    [[noreturn]] void fail(const std::string& what) const { throw DataSetError(where_ + ": " + what); }

    // False as well when the value is no object, so an optional field of such a parent reads as
    // left out, where child would raise an error.
    bool has(const char* key) const { return value_.is_object() && value_.contains(key); }

    Node child(const char* key) const {
        if (!value_.is_object()) fail("expected an object");
        auto it = value_.find(key);
        // Only an absent key is missing. A key with the value null is found and handed on, which
        // the image fields use to mean an empty image.
        if (it == value_.end()) throw DataSetError(where_ + "." + key + ": missing");
        return Node(*it, where_ + "." + key);
    }

    // Does not check i: indexing a const json array past its end is undefined, so arraySize has to
    // be called first.
    Node at(size_t i) const { return Node(value_[i], where_ + "[" + std::to_string(i) + "]"); }

    size_t arraySize() const {
        if (!value_.is_array()) fail("expected an array");
        return value_.size();
    }

    // For tuples of fixed length; a longer array is refused just like a shorter one, so extra
    // numbers are not dropped silently.
    size_t arraySize(size_t expected) const {
        if (!value_.is_array() || value_.size() != expected) {
            fail("expected an array of " + std::to_string(expected) + " numbers");
        }
        return expected;
    }

    // Integers are accepted too and converted to double.
    double number() const {
        if (!value_.is_number()) fail("expected a number");
        const double v = value_.get<double>();
        // The range checks further on rely on this: NaN compares false with everything, so a test
        // such as t < 0 || t > 1 would let it through.
        if (!std::isfinite(v)) fail("expected a finite number");
        return v;
    }

    float floatNumber() const {
        const double v = number();
        // Converting a double outside the float range is undefined, so it is tested first; 1e39,
        // for example, is above the float maximum of about 3.4e38.
        if (std::fabs(v) > std::numeric_limits<float>::max()) fail("number out of the float range");
        return static_cast<float>(v);
    }

    int integer() const {
        // A number written with a fraction, such as 3.0, is stored as floating point and refused
        // here.
        if (!value_.is_number_integer()) fail("expected an integer");
        // The parser stores non-negative integers as unsigned. They are compared in that type
        // because 18446744073709551615 read as a signed 64-bit value would turn into -1 and pass
        // the range test.
        if (value_.is_number_unsigned()) {
            if (value_.get<unsigned long long>() > static_cast<unsigned long long>(std::numeric_limits<int>::max())) {
                fail("integer out of range");
            }
            return static_cast<int>(value_.get<unsigned long long>());
        }
        const long long v = value_.get<long long>();
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) fail("integer out of range");
        return static_cast<int>(v);
    }

    bool boolean() const {
        if (!value_.is_boolean()) fail("expected true or false");
        return value_.get<bool>();
    }

    std::string text() const {
        if (!value_.is_string()) fail("expected a string");
        return value_.get<std::string>();
    }

private:
    // A reference into the parsed document, not a copy: the document must outlive the Node and
    // those made from it by child and at.
    const json& value_;
    std::string where_;
};

cv::Point point(const Node& n) {
    n.arraySize(2);
    return cv::Point(n.at(0).integer(), n.at(1).integer());
}

cv::Point2f point2f(const Node& n) {
    n.arraySize(2);
    return cv::Point2f(n.at(0).floatNumber(), n.at(1).floatNumber());
}

cv::Size size(const Node& n) {
    n.arraySize(2);
    const cv::Size s(n.at(0).integer(), n.at(1).integer());
    // Zero is allowed in either direction.
    if (s.width < 0 || s.height < 0) n.fail("negative size");
    return s;
}

// The largest size, margin or padding the reference image allows.
int sizeLimit(const cv::Mat& reference) { return std::max({reference.cols, reference.rows, kMinSizeLimit}); }

std::string beyondLimit(long long value, int limit) {
    return std::to_string(value) + " is beyond the limit " + std::to_string(limit) +
           " (the larger side of the reference image, at least " + std::to_string(kMinSizeLimit) + ")";
}

// Both ends are inclusive: with least 1 and limit 4096, the values 1 and 4096 pass while 0 and
// 4097 fail.
int boundedInteger(const Node& n, int least, int limit) {
    const int v = n.integer();
    if (v < least) n.fail(std::to_string(v) + " is below " + std::to_string(least));
    if (v > limit) n.fail(beyondLimit(v, limit));
    return v;
}

// size has already refused negative sides, so only the upper end is left to test. The message
// quotes the larger side, which is beyond the limit whenever either one is.
cv::Size boundedSize(const Node& n, int limit) {
    const cv::Size s = size(n);
    if (s.width > limit || s.height > limit) n.fail(beyondLimit(std::max(s.width, s.height), limit));
    return s;
}

cv::Rect2f rect2f(const Node& n) {
    n.arraySize(4);
    const cv::Rect2f r(n.at(0).floatNumber(), n.at(1).floatNumber(), n.at(2).floatNumber(), n.at(3).floatNumber());
    if (r.width < 0 || r.height < 0) n.fail("negative width or height");
    return r;
}

// Calls item on the elements in order, each with its own index in the path. The first bad element
// ends the whole read through its exception, so no shortened list comes back. T has to be named by
// the caller, since it cannot be deduced from item.
template <typename T, typename F>
std::vector<T> list(const Node& n, F&& item) {
    std::vector<T> out;
    const size_t count = n.arraySize();
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) out.push_back(item(n.at(i)));
    return out;
}

// A list field that may be left out (an empty list).
template <typename T, typename F>
std::vector<T> optionalList(const Node& parent, const char* key, F&& item) {
    if (!parent.has(key)) return {};
    return list<T>(parent.child(key), item);
}

std::vector<cv::Point2f> polygon(const Node& n) { return list<cv::Point2f>(n, point2f); }

// Control points of windows and of features both come through here and are rounded to float alike.
// Connection ends are later found by comparing such keys for equality, so the two must not be
// converted differently.
PointKey pointKey(const Node& n) {
    const cv::Point2f p = point2f(n);
    return PointKey(p.x, p.y);
}

// Takes the six numbers row by row: number 4 goes to row 4 / 3 = 1, column 4 % 3 = 1. The list [1,
// 0, 5, 0, 1, 7] therefore becomes the rows (1, 0, 5) and (0, 1, 7), a shift by (5, 7).
cv::Mat transform(const Node& n) {
    n.arraySize(6);
    cv::Mat m(2, 3, CV_64F);
    for (int i = 0; i < 6; ++i) m.at<double>(i / 3, i % 3) = n.at(static_cast<size_t>(i)).number();
    return m;
}

// A block that is present counts as loaded unless it says false; its other fields are read in both
// cases.
bool loadedFlag(const Node& block) { return block.has("loaded") ? block.child("loaded").boolean() : true; }

// A file of fewer than 8 bytes, or one that cannot be opened, makes the read fail and so counts as
// not PNG.
bool isPng(const std::string& file) {
    static const char kSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    char head[8] = {};
    std::ifstream in(file, std::ios::binary);
    return in.read(head, sizeof head) && std::equal(head, head + 8, kSignature);
}

// Reads the records that hold an image or a size bounded by the reference image. It keeps only a
// reference to the folder, which must outlive it.
class RecordReader {
public:
    RecordReader(const DataSetFolder& folder, int sizeLimit) : folder_(folder), sizeLimit_(sizeLimit) {}

    // An 8-bit single-channel image file, or an empty image for null.
    cv::Mat image(const Node& n) const {
        if (n.value().is_null()) return cv::Mat();
        const std::string file = folder_.resolve(n.text(), n.where()).string();
        // Only the PNG decoder sees the file: imread would pick any decoder
        // by content.
        if (!isPng(file)) n.fail("cannot decode image \"" + n.text() + "\": not a PNG file");
        cv::Mat img;
        try {
            // IMREAD_UNCHANGED keeps the depth and channels of the file, so the type test below
            // judges what is stored. The default mode would turn the image into 8-bit colour
            // first.
            img = cv::imread(file, cv::IMREAD_UNCHANGED);
        } catch (const cv::Exception&) {
            // A decoder that throws is treated like one that returns nothing, so both end in the
            // same message with the field's place.
            img.release();
        }
        if (img.empty()) n.fail("cannot decode image \"" + n.text() + "\"");
        if (img.type() != CV_8UC1) n.fail("image \"" + n.text() + "\" is not 8-bit single-channel");
        return img;
    }

    CornerTarget cornerTarget(const Node& n) const {
        CornerTarget t;
        t.image = image(n.child(manifest::kImage));
        t.loc = point(n.child("loc"));
        t.corner = n.child("corner").integer();
        return t;
    }

    AlignTarget alignTarget(const Node& n) const {
        AlignTarget t;
        t.image = image(n.child(manifest::kImage));
        t.loc = point(n.child("loc"));
        t.uniqueSize = boundedSize(n.child("uniqueSize"), sizeLimit_);
        return t;
    }

    RefTarget refTarget(const Node& n) const {
        RefTarget t;
        t.refLoc = point(n.child("loc"));
        t.templateImage = image(n.child(manifest::kImage));
        t.areaSize = boundedSize(n.child("areaSize"), sizeLimit_);
        return t;
    }

    BorderMask borderMask(const Node& n) const {
        BorderMask m;
        m.origin = point(n.child("origin"));
        m.mask = image(n.child("mask"));
        return m;
    }

    ThresholdRecord thresholdRecord(const Node& n) const {
        ThresholdRecord r;
        r.loc = point(n.child("loc"));
        r.image = image(n.child(manifest::kImage));
        r.pieces = list<ThresholdPiece>(n.child("pieces"), [](const Node& p) {
            ThresholdPiece piece;
            piece.transform = transform(p.child("transform"));
            return piece;
        });
        return r;
    }

private:
    const DataSetFolder& folder_;
    const int sizeLimit_;
};

// Reads an [index, fraction] pair and checks it against the contour's own points: with 5 points
// the index may be 0 to 4, and a contour without points has no valid position.
RefCELIndex celIndex(const Node& n, size_t pointCount, bool allowMarker) {
    n.arraySize(2);
    RefCELIndex i;
    i.index = n.at(0).integer();
    i.t = n.at(1).floatNumber();
    // The marker -1 is let through before the range tests, so its fraction is not limited to [0,
    // 1].
    if (allowMarker && i.index == -1) return i;
    if (i.index < 0 || static_cast<size_t>(i.index) >= pointCount) n.fail("position outside the contour");
    if (i.t < 0.f || i.t > 1.f) n.fail("fraction outside [0, 1]");
    return i;
}

RefCEL contour(const Node& n) {
    RefCEL c;
    c.id = n.child("id").integer();
    c.sourceId = n.child("sourceId").integer();
    c.enabled = n.child("enabled").boolean();
    c.matched = n.child("matched").boolean();
    c.length = n.child("length").floatNumber();
    c.maxSegment = n.child("maxSegment").floatNumber();
    c.points = list<RefCELPoint>(n.child("points"), [](const Node& p) {
        RefCELPoint point;
        const size_t k = p.arraySize();
        // The direction is optional; with two numbers dir keeps its default.
        if (k != 2 && k != 4) p.fail("expected [x, y] or [x, y, dx, dy]");
        point.pos = cv::Point2f(p.at(0).floatNumber(), p.at(1).floatNumber());
        if (k == 4) point.dir = cv::Point2f(p.at(2).floatNumber(), p.at(3).floatNumber());
        return point;
    });
    // Keys and thin parts are positions among the points, so the points must be read before them.
    const size_t n_points = c.points.size();
    // A key has to be a real position, whereas the three positions of a thin part may be the
    // marker -1.
    c.keys = optionalList<RefCELIndex>(n, "keys", [&](const Node& k) { return celIndex(k, n_points, false); });
    c.fixedThinInfos = optionalList<RefFixedThinInfo>(n, "thinParts", [&](const Node& t) {
        RefFixedThinInfo info;
        info.begin = celIndex(t.child("begin"), n_points, true);
        info.middle = celIndex(t.child("middle"), n_points, true);
        info.end = celIndex(t.child("end"), n_points, true);
        info.value = t.child("value").floatNumber();
        return info;
    });
    return c;
}

RefCELs contours(const Node& n) {
    RefCELs set;
    set.cels = list<RefCEL>(n.child("contours"), contour);
    set.count = n.child("count").integer();
    set.indexed = n.child("indexed").boolean();
    set.tag = n.child("tag").boolean();
    return set;
}

// Only type and subtype are required; any other field left out becomes an empty list or zero.
LearnFeature feature(const Node& n) {
    LearnFeature f;
    f.type = n.child("type").integer();
    f.subtype = n.child("subtype").integer();
    f.ctrlPoints = optionalList<PointKey>(n, "ctrlPoints", pointKey);
    f.refCenter = n.has("refCenter") ? point2f(n.child("refCenter")) : cv::Point2f();
    f.size = n.has("size") ? n.child("size").floatNumber() : 0.f;
    f.circleFlags = optionalList<int>(n, "circleFlags", [](const Node& v) { return v.integer(); });
    f.padFlags = optionalList<int>(n, "padFlags", [](const Node& v) { return v.integer(); });
    f.linePoints = optionalList<cv::Point2f>(n, "linePoints", point2f);
    f.nominalWidth = n.has("nominalWidth") ? n.child("nominalWidth").floatNumber() : 0.f;
    return f;
}

LearnWindow window(const Node& n, size_t regionCount) {
    LearnWindow w;
    w.regionIndex = n.child("regionIndex").integer();
    // read uses this index on the border masks without testing it again. With no masks at all, no
    // window is accepted.
    if (w.regionIndex < 0 || static_cast<size_t>(w.regionIndex) >= regionCount) {
        n.child("regionIndex").fail("no border mask with this index (" + std::to_string(regionCount) + " given)");
    }
    w.rect = rect2f(n.child("rect"));
    w.features = optionalList<LearnFeature>(n, "features", feature);
    w.cels = contours(n.child("cels"));
    w.ctrlPoints = optionalList<PointKey>(n, "ctrlPoints", pointKey);
    // Control points belong to keys by their running position across all contours: contours with 2
    // and 3 keys need exactly 5 points, and the first key of the second contour owns point 2,
    // counted from 0. One point too few or too many would shift or break that pairing.
    size_t keys = 0;
    for (const RefCEL& c : w.cels.cels) keys += c.keys.size();
    if (keys != w.ctrlPoints.size()) {
        n.fail("holds " + std::to_string(w.ctrlPoints.size()) + " control points for " + std::to_string(keys) +
               " contour keys");
    }
    return w;
}

std::string sizeText(cv::Size s) { return std::to_string(s.width) + " x " + std::to_string(s.height); }

std::string setName(const Node& n) {
    const std::string name = n.text();
    // The name is part of every result file's name in the result store.
    if (!ResultStore::isSafeSetName(name)) {
        std::string shown;
        // The error text travels as a C string through what(), where a NUL would cut it short, so
        // it is spelled out. The 64-character cut keeps an overlong name from filling the log.
        for (char c : name.substr(0, 64)) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
        n.fail("\"" + shown +
               "\" cannot name result files (empty, a leading dot, '/', '\\', NUL or over 200 characters)");
    }
    return name;
}

// A border mask is placed at its origin in the reference image and must lie
// inside it; tested in 64 bits so a far origin cannot overflow.
void checkInsideReference(const Node& n, const BorderMask& m, const cv::Mat& reference) {
    // A null mask has no area to place, so it passes here whatever its origin is.
    if (m.mask.empty()) return;
    const long long x = m.origin.x, y = m.origin.y;
    // Touching the edge is allowed: in a reference 1000 wide, a mask 200 wide fits at x = 800 (800
    // + 200 = 1000) but not at 801.
    if (x < 0 || y < 0 || x + m.mask.cols > reference.cols || y + m.mask.rows > reference.rows) {
        n.fail("a " + sizeText(m.mask.size()) + " mask at (" + std::to_string(x) + ", " + std::to_string(y) +
               ") does not lie inside the " + sizeText(reference.size()) + " reference image");
    }
}

// Stage two keeps only the contours on a window's border mask. A window may
// reach past its mask (the filter is there to drop a neighbour's copper),
// but one whose centre lies off the mask belongs to no part of it and would
// lose its contours without a word. A null mask has no part to lie on.
void checkOnMask(const Node& n, const LearnWindow& w, const BorderMask& m) {
    if (m.mask.empty()) n.child("regionIndex").fail("border mask " + std::to_string(w.regionIndex) + " is null");
    const double x0 = m.origin.x, y0 = m.origin.y;
    const double cx = static_cast<double>(w.rect.x) + 0.5 * w.rect.width;
    const double cy = static_cast<double>(w.rect.y) + 0.5 * w.rect.height;
    // The mask's edges count as on it. With a mask from x = 100 to 200, a window at x = 90 and 40
    // wide has its centre at 110 and passes, although it starts left of the mask; at x = 70 the
    // centre is 90 and it fails.
    if (!(cx >= x0 && cy >= y0 && cx <= x0 + m.mask.cols && cy <= y0 + m.mask.rows)) {
        n.child("rect").fail("centre lies off border mask " + std::to_string(w.regionIndex) + " (" +
                             sizeText(m.mask.size()) + " at (" + std::to_string(m.origin.x) + ", " +
                             std::to_string(m.origin.y) + "))");
    }
}

// An absent key leaves the field as it was. A key set to null is not absent and fails the type
// check.
void readOptional(const Node& params, const char* key, OptionalValue<double>& field) {
    if (params.has(key)) field = OptionalValue<double>(params.child(key).number());
}
void readOptional(const Node& params, const char* key, OptionalValue<float>& field) {
    if (params.has(key)) field = OptionalValue<float>(params.child(key).floatNumber());
}
// Every integer and size parameter is a size, margin, padding or slack in
// pixels, or the coarse downscale (a divisor, so at least 1).
void readOptional(const Node& params, const char* key, OptionalValue<int>& field, int limit) {
    const int least = std::string(key) == "coarseDownscale" ? 1 : 0;
    if (params.has(key)) field = OptionalValue<int>(boundedInteger(params.child(key), least, limit));
}
void readOptional(const Node& params, const char* key, OptionalValue<cv::Size>& field, int limit) {
    if (params.has(key)) field = OptionalValue<cv::Size>(boundedSize(params.child(key), limit));
}
// Drops the limit, so that the visitor in read can make the same four-argument call for each field
// type. For int and cv::Size the plain overloads above are preferred to this template, which keeps
// their limit in force. The std::string overload below is still found, by argument-dependent
// lookup, because Node is in the same namespace.
template <typename T>
void readOptional(const Node& params, const char* key, OptionalValue<T>& field, int) {
    readOptional(params, key, field);
}
void readOptional(const Node& params, const char* key, OptionalValue<std::string>& field) {
    if (params.has(key)) field = OptionalValue<std::string>(params.child(key).text());
}

}  // namespace

void ManifestReader::read(const json& manifest, PCBOfflineDataImpl& data, int& stationId,
                          std::string& name) const {
    const Node root(manifest, manifest::kFile);
    if (!manifest.is_object()) root.fail("expected an object");
    // Format and version are tested before the other fields, so a different kind of file is
    // refused for what it is and not for some missing field.
    if (root.child("format").text() != manifest::kFormat) root.child("format").fail("not a learn-set manifest");
    if (root.child("version").integer() != manifest::kVersion) root.child("version").fail("unsupported version");
    stationId = root.child("stationId").integer();
    name = setName(root.child("name"));
    // The reference image first: it bounds the sizes and places the other images.
    if (root.has("referenceImage")) {
        // The limit of 0 has no effect, as image does not use it; the real limit is known only
        // after this image is read.
        data.referenceImage.image = RecordReader(folder_, 0).image(root.child("referenceImage").child(manifest::kImage));
    }
    // While this is empty, a border mask or critical image with content is refused: the mask
    // cannot lie inside a 0 x 0 image and the critical image cannot match its size.
    const cv::Mat& reference = data.referenceImage.image;
    // A reference of 6000 x 3000 gives 6000; one of 640 x 480, or none, gives 4096.
    const int limit = sizeLimit(reference);
    const RecordReader records(folder_, limit);

    if (root.has("calibration")) {
        const Node n = root.child("calibration");
        data.ccdCalibration.loaded = loadedFlag(n);
        // Both calibration parts are copied as raw JSON; here they only have to be present.
        data.ccdCalibration.stationJson = n.child("station").value();
        data.ccdCalibration.ccdJson = n.child("ccd").value();
    }
    if (root.has("referenceTargets")) {
        const Node n = root.child("referenceTargets");
        AlignTargetSet& set = data.referenceTargets.targets;
        data.referenceTargets.loaded = loadedFlag(n);
        auto corner = [&](const Node& t) { return records.cornerTarget(t); };
        auto align = [&](const Node& t) { return records.alignTarget(t); };
        set.cornerTargets = optionalList<CornerTarget>(n, "cornerTargets", corner);
        set.cornerTargets2 = optionalList<CornerTarget>(n, "cornerTargets2", corner);
        set.type0Targets = optionalList<AlignTarget>(n, "type0Targets", align);
        set.type2Targets = optionalList<AlignTarget>(n, "type2Targets", align);
        set.type1Targets = optionalList<AlignTarget>(n, "type1Targets", align);
    }
    auto target = [&](const Node& t) { return records.refTarget(t); };
    if (root.has("registrationTargets")) {
        const Node n = root.child("registrationTargets");
        data.registrationTargets.loaded = loadedFlag(n);
        data.registrationTargets.targets = optionalList<RefTarget>(n, "targets", target);
    }
    if (root.has("complementTargets")) {
        data.complementTargets.targets = optionalList<RefTarget>(root.child("complementTargets"), "targets", target);
    }
    if (root.has("criticalImage")) {
        const Node n = root.child("criticalImage").child(manifest::kImage);
        data.criticalImage.image = records.image(n);
        const cv::Mat& critical = data.criticalImage.image;
        // A null critical image is accepted; one with content must have exactly the size of the
        // reference image.
        if (!critical.empty() && critical.size() != reference.size()) {
            n.fail(sizeText(critical.size()) + " image, but the reference image is " + sizeText(reference.size()));
        }
    }
    if (root.has("board")) {
        const Node n = root.child("board");
        BoardBlock& board = data.board;
        board.loaded = loadedFlag(n);
        board.pixelValue = n.child("pixelValue").floatNumber();
        // The position is checked while the list is being read, so that the message carries the
        // index of the mask at fault.
        board.borderMasks = optionalList<BorderMask>(n, "borderMasks", [&](const Node& m) {
            BorderMask mask = records.borderMask(m);
            checkInsideReference(m, mask, reference);
            return mask;
        });
        board.thresholdRecords = optionalList<ThresholdRecord>(
            n, "thresholdRecords", [&](const Node& r) { return records.thresholdRecord(r); });
        const size_t regions = board.borderMasks.size();
        // window tests regionIndex against the number of masks before checkOnMask looks one up
        // with it, so the two calls must stay in this order.
        board.windows = optionalList<LearnWindow>(n, "windows", [&](const Node& w) {
            LearnWindow lw = window(w, regions);
            checkOnMask(w, lw, board.borderMasks[static_cast<size_t>(lw.regionIndex)]);
            return lw;
        });
        board.clearances = optionalList<std::vector<cv::Point2f>>(n, "clearances", polygon);
    }
    if (root.has("learnParams")) {
        const Node n = root.child("learnParams");
        // Needed because has answers false on a non-object: a learnParams of the wrong type would
        // otherwise pass as if all its fields were left out.
        if (!manifest["learnParams"].is_object()) n.fail("expected an object");
        // The lookup goes from the visitor's fields to the manifest, so a key in the manifest that
        // the visitor does not name is passed over without a message.
        visitOfflineLearnParams(data.learnParams,
                                [&](const char* key, auto& field) { readOptional(n, key, field, limit); });
    }
}
