#pragma once

#include "foundation/contour/CEL.h"
#include "pipeline/records/DefectRecords.h"
#include "pipeline/detectors/DefectSegment.h"
#include "pipeline/detectors/DetectorSwitch.h"
#include "pipeline/detectors/FeatureDetectorBase.h"
#include "pipeline/detectors/SizeRangeRow3.h"
#include "pipeline/detectors/SizeRangeRow6.h"

#include <vector>

// Detector of round pads (feature::kJoinedPadType or kPadType,
// kCircleSubtype). A pad whose pad flags are all set and whose expected
// radius lies strictly between 10 and 100 is checked against a fitted
// circle: size (defect::kPadTooLarge, kPadTooSmall), then protrusions
// (kPadProtrusion) and nicks (kPadNick) on the contours laid onto the
// circle. Every other pad is compared with its reference contour
// (kPadProtrusion, kPadNick). The tables are keyed by the expected diameter,
// the switch's offset taken off the radius first.
class CirclePadDetector : public FeatureDetectorBase {
public:
    struct Params {
        std::vector<SizeRangeRow6> nick_group;
        std::vector<SizeRangeRow6> prot_group;
        std::vector<SizeRangeRow3> min_size_group;  // allowed relative shrinking
        std::vector<SizeRangeRow3> max_size_group;  // allowed relative growth
    };

    CirclePadDetector(const DetectorSwitch& detectorSwitch, const Params& params);

    bool accepts(int type, int subtype) const override;
    bool detect(FeatureItem& item, FeatureDefects& defects, int mode) const override;

    // The two paths; every point they report is in window coordinates.
    bool detectCircle(FeatureItem& item, FeatureDefects& defects, int mode) const;
    bool detectContour(FeatureItem& item, FeatureDefects& defects, int mode) const;

    // The defect for one segment of the contour comparison: the online and
    // reference stretches it spans on the contours as given (not aligned).
    static void converToDefect(PadDefect& out, const DefectSegment& segment, const CEL& online,
                               const CEL& reference);

    const DetectorSwitch& detectorSwitch() const { return switch_; }
    const Params& params() const { return params_; }

private:
    DetectorSwitch switch_;
    Params params_;
};
