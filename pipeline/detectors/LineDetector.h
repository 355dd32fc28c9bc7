#pragma once

#include "pipeline/records/DefectRecords.h"
#include "pipeline/records/FeatureCodes.h"
#include "pipeline/records/FeatureDefects.h"
#include "pipeline/records/FeatureItem.h"
#include "pipeline/records/FeatureWork.h"
#include "pipeline/detectors/DetectorSwitch.h"
#include "pipeline/detectors/FeatureDetectorBase.h"
#include "pipeline/detectors/LineDefectModel.h"
#include "pipeline/detectors/SizeRangeRow3.h"
#include "pipeline/detectors/SizeRangeRow6.h"

#include <opencv2/core/types.hpp>

#include <functional>
#include <vector>

// Detector of straight conductor lines (feature::kLineType, kLineSubtype).
// Fits one edge line to a single online contour or a pair of parallel lines
// to two, reports runs of points that leave the line as protrusions
// (defect::kLineProtrusion) and nicks (kLineNick), and on two edges a
// conductor too wide (kLineTooWide) or too narrow (kLineTooNarrow).
class LineDetector : public FeatureDetectorBase {
public:
    struct Params {
        std::vector<SizeRangeRow6> nick_group;
        std::vector<SizeRangeRow6> prot_group;
        float minShrink = 3.0f;  // narrowing in pixels a width check always tolerates
        std::vector<SizeRangeRow3> min_size_group;
        std::vector<SizeRangeRow3> max_size_group;
    };

    LineDetector(const DetectorSwitch& sw, const Params& params) : switch_(sw), params_(params) {}

    bool accepts(int type, int subtype) const override {
        return type == feature::kLineType && subtype == feature::kLineSubtype;
    }
    bool detect(FeatureItem& item, FeatureDefects& defects, int mode) const override;

    // The two paths of detect; they only append.
    void detectSingleEdge(FeatureItem& item, FeatureDefects& defects, int mode) const;
    void doubleEdgeLineDetect(FeatureItem& item, FeatureDefects& defects, int mode) const;

    using FootOf = std::function<cv::Point2f(const cv::Point2f&)>;

    // The model of one widened run [run[0], run[1]] of `deviations` over
    // `points`, with feet on the edge line given by footOf.
    static LineDefectModel get_defect_model(const PoolVector<int>& run, const PoolVector<float>& deviations,
                                            const std::vector<cv::Point2f>& points, const FootOf& footOf);
    // The models of the runs of flags, in run order.
    static std::vector<LineDefectModel> modelsOf(const PoolVector<uchar>& flags, const PoolVector<float>& diffs,
                                                 const std::vector<cv::Point2f>& points, const FootOf& footOf);
    // Appends the record of a run to defects.lineDefects and puts its points
    // at the front of measure.defectPoints.
    static void output_defect(const LineDefectModel& model, const std::vector<cv::Point2f>& points, int code,
                              float refWidth, float lineWidth, int mode, FeatureDefects& defects,
                              LineMeasure& measure);

    const DetectorSwitch& detectorSwitch() const { return switch_; }
    const Params& params() const { return params_; }

private:
    DetectorSwitch switch_;
    Params params_;
};
