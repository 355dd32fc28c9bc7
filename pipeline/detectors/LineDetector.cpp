/*
 * Picks the line check by the number of online contours and supplies the steps for turning flagged
 * points into defect records. Flags become runs, each run becomes a model with depth, length and
 * area measured against the edge line, and the model is written out as a record. Flags, deviations
 * and points share one index, so they must describe the same points in the same order.
 */
#include "pipeline/detectors/LineDetector.h"

#include "foundation/image/ProfileRuns.h"
#include "platform/offlinedata/LearnWindow.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <iostream>

bool LineDetector::detect(FeatureItem& item, FeatureDefects& defects, int mode) const {
    // Without its record the line has no reference points or width to measure against.
    if (!switch_.anyEnabled() || item.info == nullptr) return false;
    const size_t cels = item.onlineCels.size();
    if (cels == 1) {
        detectSingleEdge(item, defects, mode);
    } else if (cels == 2) {
        doubleEdgeLineDetect(item, defects, mode);
    } else {
        // Any other count, zero included, is only logged and adds no defect.
        std::cout << "LineDetector cel number error: " << cels << std::endl;
    }
    // Records already present on entry count too, since the two paths only append.
    return !defects.lineDefects.empty();
}

std::vector<LineDefectModel> LineDetector::modelsOf(const PoolVector<uchar>& flags, const PoolVector<float>& diffs,
                                                    const std::vector<cv::Point2f>& points, const FootOf& footOf) {
    PoolVector<PoolVector<int>> runs;
    maskToRuns(flags, runs);
    std::vector<LineDefectModel> models;
    for (const PoolVector<int>& run : runs) models.push_back(get_defect_model(run, diffs, points, footOf));
    return models;
}

LineDefectModel LineDetector::get_defect_model(const PoolVector<int>& run, const PoolVector<float>& deviations,
                                               const std::vector<cv::Point2f>& points, const FootOf& footOf) {
    LineDefectModel m;
    m.begin = static_cast<size_t>(run[0]);
    m.end = static_cast<size_t>(run[1]);
    // The run's end is left out here but used for length and area: a run of 3 to 7 takes its depth
    // from points 3 to 6. Starting at 0 keeps the depth from going negative.
    for (size_t i = m.begin; i < m.end; ++i) m.depth = std::max(m.depth, deviations[i]);
    const cv::Point2f a = points[m.begin];
    const cv::Point2f b = points[m.end];
    const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
    m.length = static_cast<float>(std::sqrt(dx * dx + dy * dy));
    m.footBegin = footOf(a);
    m.footEnd = footOf(b);
    std::vector<cv::Point2f> outline(points.begin() + static_cast<std::ptrdiff_t>(m.begin),
                                     points.begin() + static_cast<std::ptrdiff_t>(m.end) + 1);
    // The far foot comes first so that the outline returns along the edge line without crossing
    // itself. Points (0,2) and (10,2) with feet (10,0) and (0,0) give 20; with the feet exchanged
    // the two halves would cancel to 0.
    outline.push_back(m.footEnd);
    outline.push_back(m.footBegin);
    m.area = static_cast<float>(cv::contourArea(outline));
    return m;
}

void LineDetector::output_defect(const LineDefectModel& model, const std::vector<cv::Point2f>& points, int code,
                                 float refWidth, float lineWidth, int mode, FeatureDefects& defects,
                                 LineMeasure& measure) {
    LineDefect d;
    d.type = code;
    // Point end is not copied, although footEnd below is its foot.
    d.points.assign(points.begin() + static_cast<std::ptrdiff_t>(model.begin),
                    points.begin() + static_cast<std::ptrdiff_t>(model.end));
    d.refPoints = {model.footBegin, model.footEnd};
    d.refWidth = refWidth;
    d.lineWidth = lineWidth;
    d.depth = model.depth;
    d.length = model.length;
    d.area = model.area;
    d.mode = mode;
    defects.lineDefects.push_back(d);
    // Inserting at the front puts the points of a later run before those of an earlier one, while
    // each run keeps its own order.
    measure.defectPoints.insert(measure.defectPoints.begin(), d.points.begin(), d.points.end());
}
