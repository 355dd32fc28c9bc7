/*
 * Places learn windows in the online image and prepares the contours of those that can be used.
 * generate first collects the indices of the windows inside the reference rectangle, then handles
 * them in a parallel loop where each pass writes only its own record and diagnostic string.
 * prepareWindow checks the copied data before changing it, and whatever fails there or throws ends
 * in dropPreparedData. Messages are printed once the loop is over.
 */
#include "pipeline/windows/OnlineWinInfoGenerator.h"

#include "ZPCBAlgorithm/Registration/RegistratorBase.h"
#include "foundation/geometry/GeometryUtils.h"

#include <cstdio>
#include <exception>

namespace {

size_t keyCount(const CELs<ClassPageThreadPool>& cels) {
    size_t n = 0;
    for (const CEL& c : cels) n += c.keys.size();
    return n;
}

// Every control point -> its key position; the first key of a shared
// control point stays. The CEL's position is its id (checked before).
void mapControlPoints(const LearnWindow& w, OnlineWinInfo& info) {
    // One counter runs across all contours, so control points must be listed contour by contour in
    // key order. With 3 keys on the first contour, the second one starts at ctrlPoints[3].
    size_t n = 0;
    for (size_t c = 0; c < info.refCels.size(); ++c) {
        for (const CELIndex& key : info.refCels[c].keys) {
            const PointKey& p = w.ctrlPoints[n++];
            const CELsIndex at(static_cast<int>(c), key);
            info.ctrlMapsA.pointMap.emplace(p, at);
            info.ctrlMaps.pointMap.emplace(p, at);
            info.ctrlMapsC.pointMap.emplace(p, at);
        }
    }
}

void dropPreparedData(OnlineWinInfo& info) {
    // Only the validity flag and the prepared data are reset; the id and region index stay, so the
    // record can still be traced to its window.
    info.trans.valid = false;
    info.refCels = CELs<ClassPageThreadPool>();
    info.ctrlMapsA = CtrlPointMaps();
    info.ctrlMaps = CtrlPointMaps();
    info.ctrlMapsC = CtrlPointMaps();
}

}  // namespace

OnlineWinInfoGenerator::OnlineWinInfoGenerator(const Params& p) : params(p) {}

OnlineWinInfoGenerator::~OnlineWinInfoGenerator() = default;

cv::Rect2f OnlineWinInfoGenerator::onlineInset(const cv::Rect2f& r) const {
    // Summed in float: an int sum of two large values would wrap around.
    const float m = static_cast<float>(params.padding) + static_cast<float>(params.margin);
    // With padding 16 and margin 32 every side moves in by 48, and a width of 1000 shrinks to 904.
    return cv::Rect2f(r.x + m, r.y + m, r.width - 2 * m, r.height - 2 * m);
}

void OnlineWinInfoGenerator::generate(const std::vector<LearnWindow>& windows, const RegistratorBase& registrator,
                                      const cv::Rect2f& onlineValidRect, const cv::Rect2f& refValidRect,
                                      float contourOffset, std::vector<OnlineWinInfo>& out) const {
    std::vector<int> validWinIds;
    validWinIds.reserve(windows.size() / 3);
    for (size_t i = 0; i < windows.size(); ++i) {
        // The index into `windows` is kept because it becomes the record's id, which differs from
        // its position in `out` once a window is skipped.
        if (isRectInside(windows[i].rect, refValidRect)) validWinIds.push_back(static_cast<int>(i));
    }
    const cv::Rect2f onlineValid = onlineInset(onlineValidRect);

    const int count = static_cast<int>(validWinIds.size());
    out.resize(count);
    // Diagnostics are kept per window and printed after the loop, so that
    // nothing escapes the parallel region and the output does not depend
    // on the thread count.
    std::vector<std::string> diags(count);

#pragma omp parallel for schedule(static)
    for (int k = 0; k < count; ++k) {
        const int i = validWinIds[k];
        const LearnWindow& w = windows[i];
        OnlineWinInfo& info = out[k];
        try {
            info.trans.setRefRect(w.rect, registrator);
            info.trans.regionIndex = w.regionIndex;
            info.trans.id = i;
            info.trans.valid = isRectInside(info.trans.onlineRect, onlineValid);
            // The short circuit leaves out the costly preparation for windows too close to the
            // edge.
            if (info.trans.valid && !prepareWindow(w, contourOffset, info, &diags[k])) dropPreparedData(info);
        } catch (const std::exception& e) {
            dropPreparedData(info);
            // Appended, since prepareWindow may have written lines before the exception.
            diags[k] += placementError("window", i, e);
        } catch (...) {
            dropPreparedData(info);
            diags[k] += "error: window " + std::to_string(i) + " placement failed\n";
        }
    }

    printDiagnostics(diags);
}

std::string OnlineWinInfoGenerator::placementError(const char* what, int i, const std::exception& e) {
    // Some messages, OpenCV's among them, end in a line break; stripping it leaves exactly one at
    // the end.
    std::string reason = e.what();
    while (!reason.empty() && reason.back() == '\n') reason.pop_back();
    return std::string("error: ") + what + " " + std::to_string(i) + " placement failed: " + reason + "\n";
}

void OnlineWinInfoGenerator::printDiagnostics(const std::vector<std::string>& diags) {
    for (const std::string& d : diags) {
        // fputs prints the text as it is, so a percent sign in an error message does no harm.
        if (!d.empty()) std::fputs(d.c_str(), stdout);
    }
}

bool OnlineWinInfoGenerator::prepareWindow(const LearnWindow& w, float contourOffset, OnlineWinInfo& info,
                                           std::string* diag) const {
    // Works on a copy, as the learn data is shared and must stay unchanged.
    info.refCels = w.cels;
    // Guards the unchecked ctrlPoints[n++] in mapControlPoints; surplus control points are
    // accepted. The count is taken before the contours are prepared, so preparation must not add
    // keys.
    if (keyCount(info.refCels) > w.ctrlPoints.size()) {
        *diag += "error: window " + std::to_string(info.trans.id) + " has fewer control points than keys\n";
        return false;
    }
    // The point maps name a contour by its position and later steps look it
    // up by id: the two must agree.
    for (size_t c = 0; c < info.refCels.size(); ++c) {
        if (info.refCels[c].id != static_cast<int>(c)) {
            *diag += "error: window " + std::to_string(info.trans.id) + " contour id != position\n";
            return false;
        }
    }
    for (CEL& c : info.refCels) {
        if (!prepareContour(c, contourOffset)) {
            *diag += "error: window " + std::to_string(info.trans.id) + " thin part outside its contour\n";
            return false;
        }
    }
    // Runs before the mapping, so the maps refer to the final contours. It may add diagnostics but
    // can't fail the window.
    if (params.connectionExtension > 0.0f) extendConnections(w, info.refCels, diag);
    mapControlPoints(w, info);
    return true;
}
