/*
 * Turns a data set held in memory into a JSON manifest and, on the way, stores its images as PNG
 * files below the writer's folder. write() goes through the blocks one after another; the free
 * helpers turn OpenCV and learn-data values into JSON, and list() applies them to whole vectors in
 * order. Images pass through image(), which puts the file on disk and returns the reference that
 * goes into the manifest. The JSON is handed back to the caller, not saved here, and a
 * DataSetError part way leaves the images written so far in the folder.
 */
#include "platform/offlinedata/ManifestWriter.h"

#include "platform/offlinedata/DataSetError.h"
#include "platform/offlinedata/ManifestFormat.h"
#include "platform/offlinedata/PCBOfflineDataImpl.h"

#include <opencv2/imgcodecs.hpp>

#include <system_error>

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

json point(const cv::Point& p) { return json::array({p.x, p.y}); }
json point2f(const cv::Point2f& p) { return json::array({p.x, p.y}); }
// Width comes first, the reverse of cv::Mat's rows-then-columns order: 20 rows by 30 columns is
// [30, 20].
json size(const cv::Size& s) { return json::array({s.width, s.height}); }
json rect2f(const cv::Rect2f& r) { return json::array({r.x, r.y, r.width, r.height}); }
// Floats widen to double without loss, so narrowing the stored numbers to float gives the same key
// again, as exact comparison needs.
json pointKey(const PointKey& k) { return json::array({k.x, k.y}); }

// Calls item(element, index) in vector order; callers use the index for file names and error
// texts. Starting from json::array() makes an empty vector [] instead of null.
template <typename T, typename F>
json list(const std::vector<T>& items, F&& item) {
    json out = json::array();
    for (size_t i = 0; i < items.size(); ++i) out.push_back(item(items[i], i));
    return out;
}

// Flattens the matrix row by row: rows (1, 0, 5) and (0, 1, 7) become [1, 0, 5, 0, 1, 7]. `record`
// and `piece` serve only the error text. An empty matrix has no rows and is refused as well.
json transform(const cv::Mat& m, size_t record, size_t piece) {
    if (m.rows != 2 || m.cols != 3 || m.channels() != 1) {
        throw DataSetError("board.thresholdRecords[" + std::to_string(record) + "].pieces[" +
                           std::to_string(piece) + "].transform: not a 2x3 matrix");
    }
    // at<double> reads raw elements without converting them, so a float or integer matrix has to
    // become CV_64F first.
    cv::Mat d;
    m.convertTo(d, CV_64F);
    json out = json::array();
    for (int r = 0; r < d.rows; ++r) {
        for (int c = 0; c < d.cols; ++c) out.push_back(d.at<double>(r, c));
    }
    return out;
}

json celIndex(const RefCELIndex& i) { return json::array({i.index, i.t}); }

json contour(const RefCEL& c) {
    json out;
    out["id"] = c.id;
    out["sourceId"] = c.sourceId;
    out["enabled"] = c.enabled;
    out["matched"] = c.matched;
    out["length"] = c.length;
    out["maxSegment"] = c.maxSegment;
    // Four numbers per point, position before direction: pos (3, 4) with dir (1, 0) becomes [3, 4,
    // 1, 0].
    out["points"] = list(c.points, [](const RefCELPoint& p, size_t) {
        return json::array({p.pos.x, p.pos.y, p.dir.x, p.dir.y});
    });
    out["keys"] = list(c.keys, [](const RefCELIndex& k, size_t) { return celIndex(k); });
    out["thinParts"] = list(c.fixedThinInfos, [](const RefFixedThinInfo& t, size_t) {
        return json{{"begin", celIndex(t.begin)},
                    {"middle", celIndex(t.middle)},
                    {"end", celIndex(t.end)},
                    {"value", t.value}};
    });
    return out;
}

// `count` is written as the set holds it, not recomputed from the number of contours.
json contours(const RefCELs& set) {
    return json{{"contours", list(set.cels, [](const RefCEL& c, size_t) { return contour(c); })},
                {"count", set.count},
                {"indexed", set.indexed},
                {"tag", set.tag}};
}

json feature(const LearnFeature& f) {
    return json{{"type", f.type},
                {"subtype", f.subtype},
                {"ctrlPoints", list(f.ctrlPoints, [](const PointKey& k, size_t) { return pointKey(k); })},
                {"refCenter", point2f(f.refCenter)},
                {"size", f.size},
                {"circleFlags", f.circleFlags},
                {"padFlags", f.padFlags},
                {"linePoints", list(f.linePoints, [](const cv::Point2f& p, size_t) { return point2f(p); })},
                {"nominalWidth", f.nominalWidth}};
}

json window(const LearnWindow& w) {
    return json{{"regionIndex", w.regionIndex},
                {"rect", rect2f(w.rect)},
                {"features", list(w.features, [](const LearnFeature& f, size_t) { return feature(f); })},
                {"cels", contours(w.cels)},
                {"ctrlPoints", list(w.ctrlPoints, [](const PointKey& k, size_t) { return pointKey(k); })}};
}

// The JSON library has no conversion for cv::Size, so this overload, which wins over the template
// for that type, writes [width, height]. Neither version looks at `has`; the caller must test it
// first.
json optionalValue(const OptionalValue<cv::Size>& v) { return size(v.value()); }
template <typename T>
json optionalValue(const OptionalValue<T>& v) {
    return json(v.value());
}

}  // namespace

// Stores the image at folder_/reference but returns the relative reference, so the manifest does
// not depend on where the folder lies. An empty image creates no file.
json ManifestWriter::image(const cv::Mat& img, const std::string& reference) const {
    if (img.empty()) return nullptr;
    // The reader takes 8-bit single-channel images only; anything else would
    // make a set that cannot be read back.
    if (img.type() != CV_8UC1) throw DataSetError("image \"" + reference + "\" is not 8-bit single-channel");
    const fs::path file = folder_ / reference;
    // This form reports through `ec` instead of throwing. If the subfolder cannot be made, imwrite
    // cannot create the file either, and the check below raises the error.
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    bool written = false;
    // imwrite signals some failures by returning false and others by throwing; both end in the
    // same DataSetError.
    try {
        written = cv::imwrite(file.string(), img);
    } catch (const cv::Exception&) {
        written = false;
    }
    if (!written) throw DataSetError("cannot write image \"" + file.string() + "\"");
    return reference;
}

// Blocks are written whatever their `loaded` flag says, and the flag is stored beside them. No
// lock is taken on `data` here, so the caller must keep the set from changing during the call.
json ManifestWriter::write(const PCBOfflineDataImpl& data, int stationId, const std::string& name) const {
    json out;
    out["format"] = manifest::kFormat;
    out["version"] = manifest::kVersion;
    out["stationId"] = stationId;
    out["name"] = name;

    out["calibration"] = json{{"loaded", data.ccdCalibration.loaded},
                              {"station", data.ccdCalibration.stationJson},
                              {"ccd", data.ccdCalibration.ccdJson}};

    const AlignTargetSet& set = data.referenceTargets.targets;
    // File names join the stem and the list position: cornerTargets2[3] goes to
    // targets/corner2_3.png. The target lists share one folder, so each needs a stem of its own,
    // or a later list would overwrite the files of an earlier one. An empty image still uses up
    // its position, which leaves a gap in the numbers.
    auto corners = [&](const std::vector<CornerTarget>& targets, const std::string& stem) {
        return list(targets, [&](const CornerTarget& t, size_t i) {
            return json{{manifest::kImage, image(t.image, "targets/" + stem + "_" + std::to_string(i) + ".png")},
                        {"loc", point(t.loc)},
                        {"corner", t.corner}};
        });
    };
    auto aligns = [&](const std::vector<AlignTarget>& targets, const std::string& stem) {
        return list(targets, [&](const AlignTarget& t, size_t i) {
            return json{{manifest::kImage, image(t.image, "targets/" + stem + "_" + std::to_string(i) + ".png")},
                        {"loc", point(t.loc)},
                        {"uniqueSize", size(t.uniqueSize)}};
        });
    };
    out["referenceTargets"] = json{{"loaded", data.referenceTargets.loaded},
                                   {"cornerTargets", corners(set.cornerTargets, "corner")},
                                   {"cornerTargets2", corners(set.cornerTargets2, "corner2")},
                                   {"type0Targets", aligns(set.type0Targets, "type0")},
                                   {"type2Targets", aligns(set.type2Targets, "type2")},
                                   {"type1Targets", aligns(set.type1Targets, "type1")}};

    auto targets = [&](const std::vector<RefTarget>& list_, const std::string& stem) {
        return list(list_, [&](const RefTarget& t, size_t i) {
            return json{{"loc", point(t.refLoc)},
                        {manifest::kImage,
                         image(t.templateImage, "targets/" + stem + "_" + std::to_string(i) + ".png")},
                        {"areaSize", size(t.areaSize)}};
        });
    };
    out["registrationTargets"] = json{{"loaded", data.registrationTargets.loaded},
                                      {"targets", targets(data.registrationTargets.targets, "registration")}};
    // This block has no `loaded` flag, so only its list is written.
    out["complementTargets"] = json{{"targets", targets(data.complementTargets.targets, "complement")}};
    out["referenceImage"] = json{{manifest::kImage, image(data.referenceImage.image, "images/reference.png")}};
    out["criticalImage"] = json{{manifest::kImage, image(data.criticalImage.image, "images/critical.png")}};

    const BoardBlock& board = data.board;
    json b;
    b["loaded"] = board.loaded;
    b["pixelValue"] = board.pixelValue;
    b["borderMasks"] = list(board.borderMasks, [&](const BorderMask& m, size_t i) {
        return json{{"origin", point(m.origin)},
                    {"mask", image(m.mask, "masks/border_" + std::to_string(i) + ".png")}};
    });
    // The record index is captured by the inner lambda so that a bad matrix can be located: piece
    // 0 of record 2 is reported as board.thresholdRecords[2].pieces[0].transform.
    b["thresholdRecords"] = list(board.thresholdRecords, [&](const ThresholdRecord& r, size_t i) {
        return json{{"loc", point(r.loc)},
                    {manifest::kImage, image(r.image, "thresholds/record_" + std::to_string(i) + ".png")},
                    {"pieces", list(r.pieces, [i](const ThresholdPiece& p, size_t k) {
                         return json{{"transform", transform(p.transform, i, k)}};
                     })}};
    });
    // Array order carries the window ids, so windows must not be skipped or sorted here.
    b["windows"] = list(board.windows, [](const LearnWindow& w, size_t) { return window(w); });
    b["clearances"] = list(board.clearances, [](const std::vector<cv::Point2f>& poly, size_t) {
        return list(poly, [](const cv::Point2f& p, size_t) { return point2f(p); });
    });
    out["board"] = b;

    // Made an object up front so that a set without parameters gives {} and not null.
    json params = json::object();
    // The lambda is generic because the fields differ in type. A field that is not set leaves no
    // key at all, while one set to 0 is written, so the two stay distinguishable.
    visitOfflineLearnParams(data.learnParams, [&](const char* key, const auto& field) {
        if (field.has) params[key] = optionalValue(field);
    });
    out["learnParams"] = params;
    return out;
}
