/*
 * Renders one inspection window over its piece of the online image. showOnlineWindow cuts out the
 * grown rectangle, enlarges it and computes the offset that ties online-window points to the
 * clipped crop; the helpers must get that same offset and scale. Window-local points pass through
 * trans.toOnlineWindow before they are drawn. Contour sets come first, then control-point pairs,
 * then the detectors' measurements, so later layers cover earlier ones.
 */
#include "pipeline/visualization/Visualization.h"

#include "foundation/base/ZAssert.h"
#include "pipeline/records/FeatureCodes.h"
#include "pipeline/records/OnlineWinInfo.h"
#include "pipeline/visualization/CanvasMath.h"

#include "platform/offlinedata/LearnWindow.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

cv::Mat Visualization::showOnlineWindow(OnlineWinInfo& window, cv::Mat& image, float scale) {
    Z_Assert(image.type() == CV_8UC1);
    // The margin test is negated as a whole so that a NaN margin, which fails both comparisons,
    // also returns the empty image.
    if (!canvas::usableScale(scale) || !(margin >= 0.f && margin <= kMaxCanvasSide)) return cv::Mat();
    const cv::Rect2f& online = window.trans.onlineRect;
    const double drawX = static_cast<double>(online.x) - margin;
    const double drawY = static_cast<double>(online.y) - margin;
    const double drawW = static_cast<double>(online.width) + 2.0 * margin;
    const double drawH = static_cast<double>(online.height) + 2.0 * margin;
    if (!std::isfinite(drawX) || !std::isfinite(drawY) || !std::isfinite(drawW) || !std::isfinite(drawH))
        return cv::Mat();
    // The grown rectangle clipped to the image: a window at the image edge
    // shows the part that exists, one outside it gives nothing.
    const double realX = std::floor(drawX);
    const double realY = std::floor(drawY);
    const double x0 = std::max(realX, 0.0);
    const double y0 = std::max(realY, 0.0);
    // With online.x = 20.5, width 100 and margin 36, drawX is -15.5 and realX is -16, so the crop
    // runs from 0 to 156 in an image at least that wide.
    const double x1 = std::min(realX + std::ceil(drawW), static_cast<double>(image.cols));
    const double y1 = std::min(realY + std::ceil(drawH), static_cast<double>(image.rows));
    if (x1 <= x0 || y1 <= y0) return cv::Mat();
    // cv::resize derives its size from the factors with the same rounding, so this tests the
    // canvas it will make. A side that rounds to 0 is refused too.
    if (!canvas::sideFits(std::nearbyint((x1 - x0) * scale), kMaxCanvasSide) ||
        !canvas::sideFits(std::nearbyint((y1 - y0) * scale), kMaxCanvasSide))
        return cv::Mat();

    const cv::Rect crop(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                        static_cast<int>(y1 - y0));
    cv::Mat show;
    // Nearest-neighbour keeps source pixels as plain blocks. The result is a new matrix, so the
    // drawing below does not touch the caller's image.
    cv::resize(image(crop), show, cv::Size(), scale, scale, cv::INTER_NEAREST);
    cv::cvtColor(show, show, cv::COLOR_GRAY2BGR);
    // Makes up for the margin cut off by clipping and the fraction dropped by floor. In the
    // example above it is -15.5, so window point 0 lands at (0.5 + 36 - 15.5) x scale = 21 x
    // scale, which is image position 20.5 plus the half pixel.
    const cv::Point2f offset(static_cast<float>(drawX - x0), static_cast<float>(drawY - y0));
    const WindowTransInfo& trans = window.trans;

    for (const CEL& cel : window.refCels) {
        drawContour(show, trans.toOnlineWindow(celPoints(cel)), cv::Scalar(0, 128, 128), cv::Scalar(0, 255, 255),
                    scale, offset);
        // begin, middle and end are positions within this contour; (k + 1) % 3 closes them to a
        // triangle.
        for (const FixedThinInfo& thin : cel.fixedThinInfos) {
            const cv::Point2f p[3] = {trans.toOnlineWindow(cel.at(thin.begin).pos),
                                      trans.toOnlineWindow(cel.at(thin.middle).pos),
                                      trans.toOnlineWindow(cel.at(thin.end).pos)};
            for (int k = 0; k < 3; ++k) {
                drawCircle(show, p[k], 3, 1, cv::Scalar(255, 0, 128), scale, offset);
                drawLine(show, p[k], p[(k + 1) % 3], 1, cv::Scalar(255, 0, 32), scale, offset);
            }
        }
    }
    drawWindowCels(show, window.celsA, trans, cv::Scalar(104, 64, 89), cv::Scalar(137, 107, 126), scale, offset);
    drawWindowCels(show, window.onlineCels, trans, cv::Scalar(255, 0, 0), cv::Scalar(255, 255, 0), scale, offset);
    drawWindowCels(show, window.celsC, trans, cv::Scalar(76, 69, 1), cv::Scalar(110, 103, 26), scale, offset);
    showCtrlPoints(show, window, scale, offset);
    showFeatures(show, window, scale, offset);
    return show;
}

void Visualization::drawWindowCels(cv::Mat& img, const CELs<ClassPageThreadPool>& cels, const WindowTransInfo& trans,
                                   cv::Scalar lineColor, cv::Scalar pointColor, float scale, cv::Point2f offset) {
    for (const CEL& cel : cels)
        drawContour(img, trans.toOnlineWindow(celPoints(cel)), lineColor, pointColor, scale, offset);
}

// Keys are positions in refCels and values positions in onlineCels, so the map must belong to the
// contour sets now in the window. A reference point without an online mate keeps its red circle
// and gets no line.
void Visualization::showCtrlPoints(cv::Mat& img, OnlineWinInfo& window, float scale, cv::Point2f offset) {
    const WindowTransInfo& trans = window.trans;
    for (const auto& entry : window.ctrlMaps.refToOnlineMap) {
        const cv::Point2f refPoint = trans.toOnlineWindow(window.refCels.at(entry.first).pos);
        drawCircle(img, refPoint, 6, 2, cv::Scalar(0, 0, 255), scale, offset);
        if (!entry.second.isValid()) continue;
        const cv::Point2f onlinePoint = trans.toOnlineWindow(window.onlineCels.at(entry.second).pos);
        drawCircle(img, onlinePoint, 6, 2, cv::Scalar(0, 255, 0), scale, offset);
        drawLine(img, refPoint, onlinePoint, 1, cv::Scalar(0, 128, 255), scale, offset);
    }
}

// The tests on type and subtype are separate ifs, not a chain: a line feature with the polygon
// subtype goes through both the line and the polygon part. Measured points need the at helper, but
// contour sets must not be converted beforehand, as drawWindowCels does that itself.
void Visualization::showFeatures(cv::Mat& img, OnlineWinInfo& window, float scale, cv::Point2f offset) {
    const WindowTransInfo& trans = window.trans;
    const auto drawSet = [&](const CELs<ClassPageThreadPool>& cels, cv::Scalar line, cv::Scalar point) {
        drawWindowCels(img, cels, trans, line, point, scale, offset);
    };
    const auto at = [&](cv::Point2f p) { return trans.toOnlineWindow(p); };

    for (const FeatureItem& item : window.featureItems) {
        // An item without its learn record has no type to draw by.
        if (!item.matched || item.info == nullptr) continue;
        const int type = item.info->type;
        const int subtype = item.info->subtype;
        const FeatureWork& work = item.work;

        if (type == feature::kLineType) {
            const LineMeasure& m = work.lineMeasure;
            if (!m.edge0.empty() && m.edge0.size() == m.edge1.size()) {
                // Two points make one segment; 5 points draw 0-1 and 2-3 and leave out the last.
                for (size_t i = 0; i + 1 < m.edge0.size(); i += 2) {
                    drawLine(img, at(m.edge0[i]), at(m.edge0[i + 1]), 1, cv::Scalar(100, 100, 100), scale, offset);
                    drawLine(img, at(m.edge1[i]), at(m.edge1[i + 1]), 1, cv::Scalar(100, 150, 100), scale, offset);
                }
            }
            drawSet(item.onlineCels, cv::Scalar(100, 0, 100), cv::Scalar(255, 0, 255));
            for (const cv::Point2f& p : m.defectPoints) drawCircle(img, at(p), 2, 1, cv::Scalar(100, 0, 200), scale, offset);
        }
        if ((type == feature::kJoinedPadType || type == feature::kPadType) && subtype == feature::kCircleSubtype) {
            const MatchRecord& m = work.match;
            // The lists are filled together; a short one ends the pairs.
            const size_t pairs = std::min(m.points.size(), m.mates.size());
            for (size_t i = 0; i < pairs; ++i) {
                // A pair beyond the end of flags counts as outside the inlier radius and gets the
                // darker colour.
                const bool inlier = i < m.flags.size() && m.flags[i] != 0;
                drawLine(img, at(m.points[i]), at(m.mates[i]), 1, cv::Scalar(100, inlier ? 150 : 100, 100), scale,
                         offset);
            }
            for (const cv::Point2f& p : m.mates) drawCircle(img, at(p), 1, 1, cv::Scalar(100, 0, 200), scale, offset);
            const cv::Point2f center = at(m.center);
            drawCircle(img, center, 2, 1, cv::Scalar(200, 200, 0), scale, offset);
            // m.radius is in source pixels while drawCircle takes canvas pixels, hence the factor.
            // The value -1 comes out at 0 or below and is drawn with radius 0.
            drawCircle(img, center, canvas::roundAway(static_cast<double>(m.radius) * scale), 1,
                       cv::Scalar(200, 200, 200), scale, offset);
            // Keeps a radius of 0 out of the division below and skips the -1 case.
            if (m.radius > 0) {
                cv::Mat centerToOnline;
                // The inverse stays a 2x3 CV_64F matrix, as the matrix overload of transform
                // asserts.
                cv::invertAffineTransform(cv::Mat(m.affine), centerToOnline);
                // Degrees between outline points about 5 canvas pixels apart: radius 20 at scale 4
                // has a circumference of about 503, so 5 / 503 x 360 rounds to 4 degrees, giving
                // 90 points. The lower bound of 1 matters for large circles, where a step of 0
                // would keep the loop from ending.
                const int step =
                    std::max(1, canvas::roundAway(5.0 / (static_cast<double>(m.radius) * scale * 2 * kPi) * 360.0));
                std::vector<cv::Point2f> ellipse;
                for (int a = 0; a < 360; a += step) {
                    const double rad = a * kPi / 180.0;
                    const cv::Point2f q(static_cast<float>(center.x + m.radius * std::cos(rad)),
                                        static_cast<float>(center.y + m.radius * std::sin(rad)));
                    ellipse.push_back(transform(q, centerToOnline));
                }
                // The modulo joins the last point to the first. The points were built from the
                // converted center, so the at helper is not applied again.
                for (size_t i = 0; i < ellipse.size(); ++i)
                    drawLine(img, ellipse[i], ellipse[(i + 1) % ellipse.size()], 1, cv::Scalar(100, 100, 200), scale,
                             offset);
            }
            drawSet(item.onlineCels, cv::Scalar(0, 100, 50), cv::Scalar(0, 255, 100));
            for (const cv::Point2f& p : m.mappedPoints)
                drawCircle(img, at(p), 2, 1, cv::Scalar(100, 0, 200), scale, offset);
        }
        // Planes and connections qualify with any subtype, and the polygon subtype qualifies with
        // any type.
        if (type == feature::kPlaneType || type == feature::kConnectionType ||
            subtype == feature::kPolygonSubtype) {
            const MeasurePoints& m = work.measurePoints;
            drawSet(item.onlineCels, cv::Scalar(100, 50, 0), cv::Scalar(255, 100, 0));
            const size_t measures = std::min(m.measureFirst.size(), m.measureSecond.size());
            for (size_t i = 0; i < measures; ++i)
                drawLine(img, at(m.measureFirst[i]), at(m.measureSecond[i]), 1, cv::Scalar(100, 150, 100), scale,
                         offset);
            const size_t defects = std::min(m.defectFirst.size(), m.defectLast.size());
            for (size_t i = 0; i < defects; ++i) {
                const cv::Point2f a = at(m.defectFirst[i]);
                const cv::Point2f b = at(m.defectLast[i]);
                // The line goes first so that the end circles stay on top of it.
                drawLine(img, a, b, 1, cv::Scalar(100, 100, 100), scale, offset);
                drawCircle(img, a, 3, 2, cv::Scalar(100, 100, 255), scale, offset);
                drawCircle(img, b, 3, 2, cv::Scalar(100, 100, 255), scale, offset);
            }
        }
        // A joined pad with one of these subtypes matches none of the tests above, so its contours
        // are drawn once.
        if (type == feature::kJoinedPadType &&
            (subtype == feature::kArcSubtypeA || subtype == feature::kArcSubtypeB))
            drawSet(item.onlineCels, cv::Scalar(0, 50, 100), cv::Scalar(0, 100, 255));
    }
}
