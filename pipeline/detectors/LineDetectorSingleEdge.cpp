/*
 * Checks a conductor of which a single edge is visible: it fits one line to the first online
 * contour, thresholds the signed distances of the points to it and turns the flagged runs into
 * protrusion and nick records. With no opposite edge there is no width check. The item must come
 * with its info and at least one online contour.
 */
#include "pipeline/detectors/LineDetector.h"

#include "foundation/models/LineModel.h"
#include "foundation/image/ProfileRuns.h"
#include "pipeline/detectors/SelectGroup.h"
#include "platform/offlinedata/LearnWindow.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <iostream>

void LineDetector::detectSingleEdge(FeatureItem& item, FeatureDefects& defects, int mode) const {
    const LearnFeature& info = *item.info;
    if (info.linePoints.size() < 2) {
        std::cout << "LineDetector line point number error: " << info.linePoints.size() << std::endl;
        return;
    }
    const cv::Point2f p0 = info.linePoints[0], p1 = info.linePoints[1];
    const float angle = cv::fastAtan2(p0.y - p1.y, p0.x - p1.x);

    const CEL& cel = item.onlineCels[0];
    std::vector<cv::Point2f> points;
    points.reserve(cel.points.size());
    for (const CELPoint& p : cel.points) points.push_back(p.pos);
    LineModel model;
    model.fit(points, angle);

    // A single edge carries the size correction of both.
    const float refWidth = info.nominalWidth - 2.f * switch_.offset;
    LineMeasure& measure = item.work.lineMeasure;
    measure.width = 0.f;
    // A stretch of edge needs two points; with fewer, no ends are recorded.
    if (points.size() > 1) {
        measure.edge0.push_back(model.foot(points.front()));
        measure.edge0.push_back(model.foot(points.back()));
    }

    const SizeRangeRow6 nickRow = selectGroup(params_.nick_group, refWidth);
    const SizeRangeRow6 protRow = selectGroup(params_.prot_group, refWidth);
    // The smaller tolerance wins: a nominal width of 30 with offset 1 gives 28, so a ratio of 0.1
    // allows 2.8 and a limit of 2 lowers that to 2. The low threshold is then 1.
    const float nickThr = std::min(refWidth * nickRow.ratio, nickRow.limit);
    const float protThr = std::min(refWidth * protRow.ratio, protRow.limit);

    PoolVector<float> protDiffs(points.size()), nickDiffs(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        protDiffs[i] = model.signedDistance(points[i]);
        // Negated so that nicks are positive as well and pass through the same thresholding.
        nickDiffs[i] = -protDiffs[i];
    }
    PoolVector<uchar> isProt, isNick;
    hysteresisThreshold(protDiffs, protThr, protThr / 2.f, isProt);
    hysteresisThreshold(nickDiffs, nickThr, nickThr / 2.f, isNick);

    const FootOf footOf = [&model](const cv::Point2f& p) { return model.foot(p); };
    const std::vector<LineDefectModel> protModels = modelsOf(isProt, protDiffs, points, footOf);
    const std::vector<LineDefectModel> nickModels = modelsOf(isNick, nickDiffs, points, footOf);
    // The line width is passed as 0 because one edge gives none.
    for (const LineDefectModel& m : protModels)
        output_defect(m, points, defect::kLineProtrusion, refWidth, 0.f, mode, defects, measure);
    for (const LineDefectModel& m : nickModels)
        output_defect(m, points, defect::kLineNick, refWidth, 0.f, mode, defects, measure);
}
