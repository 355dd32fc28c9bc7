/*
 * Turns a flow's windows and inspection result into pictures and a text list without changing the
 * flow. Defect points are window-local, so both outputs first reduce them to one middle point,
 * which the window's transform then carries into online pixels; the text also gives the reference
 * position.
 */
#include "learning/flow/StageTwoReport.h"

#include "learning/flow/PCBLearningFlow.h"
#include "pipeline/visualization/Visualization.h"

#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <type_traits>
#include <vector>

namespace {

// Both branches produce new pixels, so drawing on the result cannot reach the flow's gray image.
cv::Mat colourOf(const cv::Mat& gray) {
    cv::Mat bgr;
    if (gray.channels() == 1)
        cv::cvtColor(gray, bgr, cv::COLOR_GRAY2BGR);
    else
        bgr = gray.clone();
    return bgr;
}

// The middle of a defect's points (a pad's contours included), window-local.
template <class Record>
cv::Point2f localPlace(const Record& r) {
    std::vector<cv::Point2f> points = r.points;
    // Compiled only for PadDefect, so the other record types need no contours member.
    if constexpr (std::is_same<Record, PadDefect>::value) {
        for (const std::vector<cv::Point2f>& c : r.contours) points.insert(points.end(), c.begin(), c.end());
    }
    cv::Point2f local(0.f, 0.f);
    for (const cv::Point2f& p : points) local += p;
    // Points (0, 0) and (4, 2) give (2, 1). A record without points stays at (0, 0), the window's
    // own origin.
    if (!points.empty()) local *= 1.f / static_cast<float>(points.size());
    return local;
}

template <class Record>
void appendLines(const std::vector<Record>& records, const WindowTransInfo& w, std::string& out) {
    for (const Record& r : records) {
        const cv::Point2f local = localPlace(r);
        // The reference place is a plain shift: local (12, 8) in a window at (300, 200) is (312,
        // 208). The online place needs the window's full transform.
        const cv::Point2f refPlace = local + w.refRect.tl();
        const cv::Point2f online = w.windowToOnline.transform(local);
        char line[160];
        std::snprintf(line, sizeof line, "%d %d %.1f %.1f %.1f %.1f\n", r.type, w.id, refPlace.x, refPlace.y,
                      online.x, online.y);
        out += line;
    }
}

template <class Record>
void placeMarks(std::vector<Record>& records, const WindowTransInfo& w) {
    for (Record& r : records) r.markCenter = w.windowToOnline.transform(localPlace(r));
}

}  // namespace

cv::Scalar StageTwoReport::passColour(bool valid, int matchPass) {
    // Validity is tested first, so an invalid window is gray whatever its pass. Colours are in BGR
    // order.
    if (!valid) return cv::Scalar(128, 128, 128);
    switch (matchPass) {
        case 0: return cv::Scalar(0, 0, 255);
        case 1: return cv::Scalar(0, 255, 0);
        default: return cv::Scalar(0, 255, 255);
    }
}

std::vector<StageTwoReport::View> StageTwoReport::views(const PCBLearningFlow& flow) {
    std::vector<View> out;
    const LearnContext& ctx = flow.context();
    // Checked before colourOf, because cvtColor throws on an empty image.
    if (ctx.windows.empty() || ctx.grayImage.empty()) return out;

    cv::Mat passes = colourOf(ctx.grayImage);
    for (const OnlineWinInfo& w : ctx.windows) {
        std::vector<cv::Point> corners;
        for (const cv::Point2f& c : w.trans.corners) corners.emplace_back(cvRound(c.x), cvRound(c.y));
        cv::polylines(passes, corners, true, passColour(w.trans.valid, w.trans.matchPass), 2, cv::LINE_8);
    }
    out.push_back({"windows_by_pass", passes});

    Visualization vis;
    int shown = 0;
    for (const OnlineWinInfo& w : ctx.windows) {
        if (shown >= kMicroRegistrationViews) break;
        if (!w.trans.valid || w.trans.matchPass <= 0) continue;
        const cv::Mat view = vis.showMicroRegistration(w.refCels, w.onlineCels, {}, {}, 2.f);
        // Only views that were really added count towards the limit, so an empty one lets a later
        // window take its place.
        if (view.empty()) continue;
        out.push_back({"microreg_window_" + std::to_string(w.trans.id), view});
        ++shown;
    }

    cv::Mat result = colourOf(ctx.grayImage);
    // showResult gets the copy with the marks set, as the flow's own records do not have them.
    vis.showResult(markedResult(flow), result);
    out.push_back({"result", result});
    return out;
}

std::string StageTwoReport::defectText(const PCBLearningFlow& flow) {
    std::string out = "# code window ref_x ref_y online_x online_y\n";
    for (const WindowResult& w : flow.inspection().windows) {
        for (const FeatureDefects& d : w.featureDefects) {
            appendLines(d.lineDefects, w.window, out);
            appendLines(d.padDefects, w.window, out);
            appendLines(d.polygonDefects, w.window, out);
        }
    }
    return out;
}

OrvalisResult StageTwoReport::markedResult(const PCBLearningFlow& flow) {
    // Copying the whole result lets placeMarks write into the records while the flow stays const.
    OrvalisResult marked = flow.inspection();
    for (WindowResult& w : marked.windows) {
        for (FeatureDefects& d : w.featureDefects) {
            placeMarks(d.lineDefects, w.window);
            placeMarks(d.padDefects, w.window);
            placeMarks(d.polygonDefects, w.window);
            placeMarks(d.extraDefects, w.window);
        }
    }
    return marked;
}
