/*
 * Turns the station JSON and the CCD JSON into one calibration, then answers which side a station
 * aligns and which corner target marks a corner. The CCD JSON is read only when the station JSON
 * succeeded. Readers write members as they go and stop at the first error, which fail() records;
 * the constructor then resets the whole object, so callers see either a complete calibration or
 * the defaults with a reason.
 */
#include "learning/calibration/Calibrator.h"

#include "platform/offlinedata/AlignTargets.h"

#include <cmath>
#include <limits>
#include <vector>

using nlohmann::json;

namespace {

// A JSON number or boolean as the int it converts to (fractions truncated);
// false for other types and for values outside int's range.
bool toInt(const json& v, int& out) {
    // The JSON library does not count booleans as numbers, so they are handled before the number
    // test.
    if (v.is_boolean()) {
        out = v.get<bool>() ? 1 : 0;
        return true;
    }
    if (!v.is_number()) return false;
    const double d = v.get<double>();
    // is_number_integer() is also true for unsigned values, hence the second test. Signed values
    // are compared exactly as 64-bit integers; an unsigned 4000000000 goes to the check on the
    // double below and is refused instead of wrapping to a negative int.
    if (v.is_number_integer() && !v.is_number_unsigned()) {
        const auto i = v.get<std::int64_t>();
        if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) return false;
        out = static_cast<int>(i);
        return true;
    }
    // The negated test also refuses NaN, for which both comparisons are false. Truncating first
    // lets 2147483647.5 pass as 2147483647, and -0.7 gives 0.
    if (!(std::trunc(d) >= std::numeric_limits<int>::min() && std::trunc(d) <= std::numeric_limits<int>::max()))
        return false;
    out = static_cast<int>(d);
    return true;
}

bool toDouble(const json& v, double& out) {
    if (!v.is_number() && !v.is_boolean()) return false;
    out = v.is_boolean() ? (v.get<bool>() ? 1.0 : 0.0) : v.get<double>();
    return true;
}

bool toDoubles(const json& v, std::vector<double>& out) {
    if (!v.is_array()) return false;
    // The caller reuses one vector for several keys, so old values must go first. After a false
    // return the vector may hold the elements read before the bad one.
    out.clear();
    for (const json& e : v) {
        double d = 0;
        if (!toDouble(e, d)) return false;
        out.push_back(d);
    }
    return true;
}

// The result points into the list, so it is valid only while that vector is alive and unchanged.
const CornerTarget* firstForCorner(const std::vector<CornerTarget>& list, int corner) {
    if (corner == 0) return nullptr;
    for (const CornerTarget& t : list)
        if (t.corner == corner) return &t;
    return nullptr;
}

bool isFinite(const cv::Matx23d& m) {
    for (double d : m.val)
        if (!std::isfinite(d)) return false;
    return true;
}

}  // namespace

Calibrator::Calibrator(const json& stationJson, const json& ccdJson) {
    if (readStationJson(stationJson)) readCcdJson(ccdJson);
    if (!ok()) {
        // A failed calibration keeps nothing half-read.
        const std::string why = failure_;
        *this = Calibrator(json(), json());
        // The nested construction gets two null values, which both readers accept as nothing to
        // read, so it cannot fail and recurse again. The assignment also clears failure_, which is
        // why the reason is copied beforehand and put back here.
        failure_ = why;
    }
}

// Returns false so that a reader can record the reason and stop in one statement. The reason must
// not be empty, because ok() tests only for an empty text.
bool Calibrator::fail(const std::string& why) {
    failure_ = why;
    return false;
}

bool Calibrator::readStationJson(const json& stationJson) {
    // A value that is not an object, null included, counts as nothing to read and leaves the
    // defaults without failing.
    if (!stationJson.is_object()) return true;
    if (stationJson.contains("StationGroups")) {
        // Iterated as the JSON library iterates: an object's values, a scalar as
        // one element, null as none. Elements that are not objects are skipped.
        for (const json& element : stationJson["StationGroups"]) {
            if (!element.is_object() || !element.contains("GroupName")) continue;
            const json& name = element["GroupName"];
            if (!name.is_string()) return fail("GroupName is not a string");
            // A later element with the same GroupName is read into the same group and replaces
            // only the fields it holds.
            if (name.get<std::string>() == "UpStation" && !readGroup(element, up)) return false;
            if (name.get<std::string>() == "DownStation" && !readGroup(element, down)) return false;
        }
    }
    if (stationJson.contains("MinificationScale")) {
        int scale = 0;
        if (!toInt(stationJson["MinificationScale"], scale)) return fail("MinificationScale is not an integer");
        if (scale < 1) return fail("MinificationScale must be at least 1");
        // The one scale goes to both groups; getMinificationScale() reads the up group's copy.
        up.minificationScale = scale;
        down.minificationScale = scale;
    }
    return true;
}

bool Calibrator::readGroup(const json& element, StationGroup& group) {
    if (element.contains("Members")) {
        const json& members = element["Members"];
        if (!members.is_array()) return fail("Members is not an array");
        std::vector<int> read;
        for (const json& m : members) {
            int id = 0;
            if (!toInt(m, id)) return fail("Members holds a value that is not an integer");
            read.push_back(id);
        }
        group.members = read;
    }
    if (!element.contains("AlignMode")) return true;
    const json& mode = element["AlignMode"];
    if (!mode.is_string()) return fail("AlignMode is not a string");
    // The align station is picked from the members, so they must be read before the mode. Without
    // members the mode is ignored and the group keeps its align fields.
    if (group.members.empty()) return true;
    // With members 3, 4, 5, LEFT gives mode 0 and station 3, RIGHT gives mode 1 and station 5.
    // Another text changes neither field and is not a failure.
    if (mode.get<std::string>() == "LEFT") {
        group.alignMode = 0;
        group.alignStation = group.members.front();
    } else if (mode.get<std::string>() == "RIGHT") {
        group.alignMode = 1;
        group.alignStation = group.members.back();
    }
    return true;
}

bool Calibrator::readCcdJson(const json& ccdJson) {
    if (!ccdJson.is_object()) return true;
    if (ccdJson.contains("ccdAngle") && !toDouble(ccdJson["ccdAngle"], ccdAngle))
        return fail("ccdAngle is not a number");
    std::vector<double> values;
    if (ccdJson.contains("pixelSize")) {
        if (!toDoubles(ccdJson["pixelSize"], values)) return fail("pixelSize is not an array of numbers");
        // An array of numbers with another length is ignored, not refused; the same holds for
        // imageToTable below.
        if (values.size() == 2)
            pixelSize = cv::Point2f(static_cast<float>(values[0]), static_cast<float>(values[1]));
    }
    if (ccdJson.contains("xOffset") && !toDouble(ccdJson["xOffset"], xOffset)) return fail("xOffset is not a number");
    if (ccdJson.contains("imageToTable")) {
        if (!toDoubles(ccdJson["imageToTable"], values)) return fail("imageToTable is not an array of numbers");
        if (values.size() == 6) {
            // The six values fill the 2x3 matrix row by row, so the third and sixth are the
            // translation and take no part in the determinant.
            const cv::Matx23d m(values[0], values[1], values[2], values[3], values[4], values[5]);
            const double det = m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0);
            // A NaN determinant does not equal 0, so the finite check is needed beside the zero
            // test.
            if (!isFinite(m) || det == 0.0) return fail("imageToTable is singular");
            imageToTable = AffineTransformer(m);
            tableToImage = imageToTable.inv();
            // A determinant that is tiny but not 0 can still overflow the inverse, so the inverse
            // is checked as well.
            if (!isFinite(tableToImage.getMatrix())) return fail("imageToTable is singular");
        }
    }
    return true;
}

AlignType Calibrator::getAlignType(int stationId) const {
    const StationGroup* group = nullptr;
    if (stationId == up.alignStation)
        group = &up;
    else if (stationId == down.alignStation)
        group = &down;
    if (group == nullptr) return AlignNone;
    return group->alignMode != 0 ? AlignRight : AlignLeft;
}

AlignType Calibrator::getAlignTypeByMembers(int stationId) const {
    for (const StationGroup* group : {&up, &down}) {
        if (group->members.empty()) continue;
        // This is the end opposite to the one readGroup stores as alignStation. With members 3, 4,
        // 5 a LEFT group answers 2 for station 5, and a RIGHT group answers 1 for station 3.
        const int station = group->alignMode != 0 ? group->members.front() : group->members.back();
        if (station == stationId) return static_cast<AlignType>(group->alignMode != 0 ? 1 : 2);
    }
    return AlignNone;
}

const CornerTarget* Calibrator::getCornerTarget(const AlignTargetSet& targets, int corner) {
    return firstForCorner(targets.cornerTargets, corner);
}

const CornerTarget* Calibrator::getCornerTarget2(const AlignTargetSet& targets, int corner) {
    return firstForCorner(targets.cornerTargets2, corner);
}
