#pragma once

#include "foundation/geometry/AffineTransformer.h"
#include "learning/results/StationGroup.h"

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include <string>
#include <vector>

struct AlignTargetSet;
struct CornerTarget;

// Calibration of one camera station, read from the two JSON values of the
// learn set: the station JSON (station groups, minification scale) and the CCD
// JSON (angle, pixel size, x offset, image-to-table transform). Missing keys
// keep the defaults. A value of the wrong JSON type, a minification scale
// below 1 or a singular image-to-table transform make the calibration fail:
// ok() is false, failure() says why and every member is back at its default.
// The constructor never throws.
class Calibrator {
public:
    Calibrator(const nlohmann::json& stationJson, const nlohmann::json& ccdJson);

    bool ok() const { return failure_.empty(); }
    const std::string& failure() const { return failure_; }

    int getMinificationScale() const { return up.minificationScale; }
    cv::Point2f getPixelSize() const { return pixelSize; }
    double getXOffset() const { return xOffset; }

    // 0 when the station aligns no group, else 1 (left) or 2 (right); the up
    // group is asked first.
    AlignType getAlignType(int stationId) const;

    // As getAlignType, with each group's align station taken from its members
    // (the first for a RIGHT group, the last for a LEFT one), answering 1 for
    // a RIGHT group and 2 for a LEFT group.
    AlignType getAlignTypeByMembers(int stationId) const;

    // The first corner target of the set's cornerTargets (or cornerTargets2)
    // marking that corner; null for corner 0 or when none does.
    static const CornerTarget* getCornerTarget(const AlignTargetSet& targets, int corner);
    static const CornerTarget* getCornerTarget2(const AlignTargetSet& targets, int corner);

    StationGroup up;
    StationGroup down;
    double ccdAngle = 0.0;
    double xOffset = 0.0;
    cv::Point2f pixelSize{0.f, 0.f};
    AffineTransformer imageToTable;
    AffineTransformer tableToImage;

private:
    bool readStationJson(const nlohmann::json& stationJson);
    bool readCcdJson(const nlohmann::json& ccdJson);
    bool readGroup(const nlohmann::json& element, StationGroup& group);
    bool fail(const std::string& why);

    std::string failure_;
};
