#pragma once

#include "ZPCBAlgorithm/Registration/PairedTarget.h"
#include "ZPCBAlgorithm/Registration/RegistrationMapper.h"
#include "pipeline/records/OnlineWinInfo.h"
#include "tests/pipeline/microreg/MicroRegShapes.h"
#include "pipeline/microreg/WindowMatcher.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <vector>

// Windows for the window-matcher tests, made the way contour extraction
// leaves them: reference contours in window coordinates, online contour
// pieces in online-image coordinates (here the true outlines, sampled
// afresh and mapped by the truth), the transform from a mapper and the
// online contours rebuilt through it.
namespace microtest {

struct Outline {
    std::vector<cv::Point2d> points;  // window-local
    bool closed = true;
};

inline OnlineWinInfo makeWindow(int id, const cv::Rect2f& refRect, const std::vector<Outline>& outlines,
                                const PointMap& truth, const RegistratorBase& mapper) {
    OnlineWinInfo w;
    w.trans.id = id;
    w.trans.setRefRect(refRect, mapper);
    w.trans.valid = true;
    const cv::Point2d tl(refRect.x, refRect.y);
    std::vector<CEL> ref;
    for (size_t k = 0; k < outlines.size(); ++k) {
        ref.push_back(sampled(outlines[k].points, outlines[k].closed));
        const CEL online =
            sampled(outlines[k].points, outlines[k].closed, [&](cv::Point2d p) { return truth(p + tl); }, 1.0, 0.3);
        ContourItem item;
        item.id = static_cast<int>(k);
        for (const CELPoint& p : online.points) item.points.push_back(p.pos);
        w.onlineContours.contours.push_back(item);
    }
    w.refCels = setOf(ref);
    WindowMatcher::rebuildOnlineCels(w);
    return w;
}

inline std::vector<Outline> structuredOutlines() {
    std::vector<Outline> out;
    for (const auto& poly : windowLayout()) out.push_back({poly, true});
    return out;
}

inline RegistrationMapper mapperWith(const std::vector<PairedTarget>& targets) {
    RegistrationMapper mapper{RegistrationMapper::Params()};
    if (!targets.empty()) mapper.addTargets(targets);
    return mapper;
}

// Targets at the given reference points, placed online by the truth plus an error.
inline std::vector<PairedTarget> targetsAt(const std::vector<cv::Point2d>& refPoints, const PointMap& truth,
                                           cv::Point2d error, int firstIndex = 0) {
    std::vector<PairedTarget> out;
    for (size_t i = 0; i < refPoints.size(); ++i) {
        out.emplace_back(firstIndex + static_cast<int>(i), cv::Point2f(truth(refPoints[i]) + error),
                         cv::Point2f(refPoints[i]));
    }
    return out;
}

// Largest distance between a window's corners and the truth of its reference corners.
inline double cornerError(const WindowTransInfo& t, const PointMap& truth) {
    const cv::Rect2f& r = t.refRect;
    const cv::Point2d ref[4] = {{r.x, r.y}, {r.x + r.width, r.y}, {r.x + r.width, r.y + r.height}, {r.x, r.y + r.height}};
    double worst = 0;
    for (int i = 0; i < 4; ++i) worst = std::max(worst, cv::norm(cv::Point2d(t.corners[i]) - truth(ref[i])));
    return worst;
}

}  // namespace microtest
