#pragma once

#include "foundation/contour/CEL.h"
#include "pipeline/records/DefectRecords.h"
#include "pipeline/records/FeatureCodes.h"
#include "pipeline/detectors/DefectSegment.h"
#include "pipeline/detectors/DetectorSwitch.h"
#include "pipeline/detectors/FeatureDetectorBase.h"

// Detector of polygonal pads (feature::kPadType, kConnectionType,
// kJoinedPadType or kPlaneType with kSquareSubtype or kPolygonSubtype):
// compares the first online contour with the first reference contour and
// reports nicks (defect::kPolygonNick), protrusions (kPolygonProtrusion) and
// long deep protrusions (kPolygonLongProtrusion); long shallow stretches are
// dropped. The switch's offset is the largest length to depth ratio of an
// ordinary defect.
class PolygonDetector : public FeatureDetectorBase {
public:
    struct Params {
        float nick[3] = {2.f, 0.f, 0.f};       // [0]: cap of the nick threshold
        float prot[3] = {2.f, 0.f, 0.f};       // [0]: cap of the protrusion threshold
        float largeNick[3] = {4.f, 0.f, 0.f};  // [0]: least depth of a kept long nick
        float largeProt[3] = {4.f, 0.f, 0.f};  // [0]: least depth of a long protrusion
        float maxOffset = 2.f;                 // largest common offset the comparison removes
    };

    PolygonDetector(const DetectorSwitch& detectorSwitch, const Params& params);

    bool accepts(int type, int subtype) const override;
    // Also appends the comparison's measure lines and the end points of every
    // kept defect to the item's measure points.
    bool detect(FeatureItem& item, FeatureDefects& defects, int mode) const override;

    // The defect for one segment: the online and reference stretches it spans
    // on the contours as given (not aligned).
    static void converToDefect(PolygonDefect& out, const DefectSegment& segment, const CEL& online,
                               const CEL& reference);

    const DetectorSwitch& detectorSwitch() const { return switch_; }
    const Params& params() const { return params_; }

private:
    DetectorSwitch switch_;
    Params params_;
};
