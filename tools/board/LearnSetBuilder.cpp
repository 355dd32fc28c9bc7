/*
 * Paints a board model into images and copies its geometry into one PCBOfflineDataImpl.
 * buildLearnSet paints the reference first because addTargets crops the corner and fiducial
 * targets out of it; registration templates are painted separately, at options.scale times the
 * size. Window records come from the outlines, not from pixels. Board pixels, window-local points
 * and scaled pixels all occur here, so check which of them a field uses before changing it.
 */
#include "tools/board/LearnSetBuilder.h"

#include "tools/board/BoardPainter.h"
#include "tools/board/ContourSampler.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace board {

namespace {

const cv::Matx23d kIdentity(1, 0, 0, 0, 1, 0);

// Clips r to the image, so a crop over the edge comes back smaller; clone gives the target pixels
// of its own instead of a view into the whole reference.
cv::Mat crop(const cv::Mat& image, cv::Rect r) { return image(r & cv::Rect(0, 0, image.cols, image.rows)).clone(); }

nlohmann::json stationJson(int minification) {
    return nlohmann::json{
        {"StationGroups",
         {{{"GroupName", "UpStation"}, {"Members", {1, 2, 3, 4, 5, 6}}, {"AlignMode", "LEFT"}},
          {{"GroupName", "DownStation"}, {"Members", {7, 8, 9, 10, 11, 12}}, {"AlignMode", "RIGHT"}}}},
        {"MinificationScale", minification}};
}

// pixelSize is that of the online (minified) image; imageToTable maps the
// panel's own pixels, `minification` times smaller.
nlohmann::json ccdJson(double pixelSize, int minification) {
    const double panelPixel = pixelSize / minification;
    return nlohmann::json{{"ccdAngle", 0.0},
                          {"pixelSize", {pixelSize, pixelSize}},
                          {"xOffset", 0.0},
                          {"imageToTable", {panelPixel, 0.0, 0.0, 0.0, panelPixel, 0.0}}};
}

void addTargets(const BoardModel& board, const cv::Mat& reference, PCBOfflineDataImpl& data) {
    AlignTargetSet& set = data.referenceTargets.targets;
    const int side = board.cornerTemplate;
    const int w = board.size.width, h = board.size.height;
    // Clockwise from the top left; the numbers stored with them, 1 to 4, follow this order.
    const cv::Point corners[] = {{0, 0}, {w - side, 0}, {w - side, h - side}, {0, h - side}};
    for (int i = 0; i < 4; ++i) {
        set.cornerTargets.push_back({crop(reference, cv::Rect(corners[i], cv::Size(side, side))), corners[i], i + 1});
    }
    // Ends as the smallest distance between two fiducials and stays at 1e9 when there are fewer
    // than two, which the cap of 1200 then replaces. Fiducials at 64 and 448 give 384.
    double spacing = 1e9;
    for (const Fiducial& a : board.fiducials) {
        for (const Fiducial& b : board.fiducials) {
            if (&a != &b) spacing = std::min(spacing, cv::norm(a.center - b.center));
        }
    }
    const int unique = static_cast<int>(std::min(spacing, 1200.0));
    const int half = board.fiducialTemplate / 2;
    for (const Fiducial& f : board.fiducials) {
        const cv::Point loc(static_cast<int>(std::lround(f.center.x)) - half,
                            static_cast<int>(std::lround(f.center.y)) - half);
        AlignTarget t{crop(reference, cv::Rect(loc, cv::Size(2 * half, 2 * half))), loc, cv::Size(unique, unique)};
        (f.rightSide ? set.type2Targets : set.type1Targets).push_back(t);
    }
    data.referenceTargets.loaded = true;

    // Registration templates are drawn anew at `scale` times the resolution.
    const std::vector<Fill> fills = boardFills(board);
    // A dense board has tens of thousands of fills: each template takes only
    // those that reach it (painting skips the others anyway).
    std::vector<cv::Rect2d> boxes;
    // boxes[i] belongs to fills[i], so the two lists must keep the same order. Sparse boards leave
    // it empty and paint from the full list.
    if (board.dense) {
        for (const Fill& f : fills) {
            const std::vector<cv::Point2d> pts = f.outline.dense(1.0);
            double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
            for (const cv::Point2d& p : pts) {
                x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
            }
            boxes.emplace_back(x0 - 2, y0 - 2, x1 - x0 + 4, y1 - y0 + 4);
        }
    }
    const int s = board.options.scale;
    const int side2 = board.registrationTemplate * s;
    for (const cv::Point2d& c : board.registrationCenters) {
        const cv::Point loc(static_cast<int>(std::lround(c.x * s)) - side2 / 2,
                            static_cast<int>(std::lround(c.y * s)) - side2 / 2);
        cv::Mat templ(side2, side2, CV_8UC1, cv::Scalar(0));
        // S pixel j covers the s x s block of R pixel floor(j / s), as the
        // resizes of the registration and the minifier take it: its centre
        // lies at R (j + 0.5) / s - 0.5, so R point p is S point s * p + (s - 1) / 2.
        const double centre = (s - 1) / 2.0;
        std::vector<Fill> near;
        if (board.dense) {
            const cv::Rect2d area(loc.x / double(s) - 2, loc.y / double(s) - 2, side2 / double(s) + 4,
                                  side2 / double(s) + 4);
            for (size_t i = 0; i < fills.size(); ++i) {
                if ((boxes[i] & area).area() > 0) near.push_back(fills[i]);
            }
        }
        // For s = 4 and c.x = 192, loc.x is 640 with a 64-pixel template and the shift is 1.5 -
        // 640, so the ring's centre lands at 129.5: the middle of the block of scaled pixels 768
        // to 771, less 640.
        paintFills(board.dense ? near : fills, cv::Matx23d(s, 0, centre - loc.x, 0, s, centre - loc.y), false,
                   templ);
        RefTarget t;
        t.refLoc = loc;
        t.templateImage = templ;
        t.areaSize = templ.size();
        data.registrationTargets.targets.push_back(t);
    }
    data.registrationTargets.loaded = true;
}

LearnWindow learnWindow(const WindowModel& wm) {
    LearnWindow w;
    w.regionIndex = wm.unit;
    w.rect = cv::Rect2f(wm.rect);
    const cv::Point2d origin(wm.rect.x, wm.rect.y);
    // Counts motifs, so that contours of one piece of copper share a sourceId: a plane with one
    // hole followed by a pad gives ids 0, 1, 2 and sourceIds 0, 0, 1.
    int conductor = 0;
    for (const Motif& m : wm.motifs) {
        std::vector<std::vector<cv::Point2f>> keyPoints;
        for (const MotifContour& mc : m.contours) {
            std::vector<cv::Point2f> points;
            RefCEL c = sampleContour(mc.outline, mc.keys, origin, points);
            c.id = static_cast<int>(w.cels.cels.size());
            c.sourceId = conductor;
            w.cels.cels.push_back(c);
            for (const cv::Point2f& p : points) w.ctrlPoints.emplace_back(p.x + wm.rect.x, p.y + wm.rect.y);
            // Pushed for every contour, even one without keys, since features find their points by
            // contour index.
            keyPoints.push_back(points);
        }
        ++conductor;
        for (const MotifFeature& mf : m.features) {
            LearnFeature f;
            f.type = mf.type;
            f.subtype = mf.subtype;
            for (const auto& ck : mf.ctrl) {
                // Holds only if sampleContour returns one point per key, in key order.
                const cv::Point2f p = keyPoints[ck.first][ck.second];
                f.ctrlPoints.emplace_back(p.x + wm.rect.x, p.y + wm.rect.y);
                if (mf.line) f.linePoints.push_back(p);
            }
            if (mf.subtype == feature::kCircleSubtype) {
                f.refCenter = cv::Point2f(mf.center - origin);
                f.size = static_cast<float>(mf.radius);
                f.circleFlags = {0};
                f.padFlags = {1};
            }
            f.nominalWidth = static_cast<float>(mf.nominalWidth);
            w.features.push_back(f);
        }
    }
    w.cels.count = static_cast<int>(w.cels.cels.size());
    return w;
}

void addBoard(const BoardModel& board, PCBOfflineDataImpl& data) {
    BoardBlock& b = data.board;
    b.loaded = true;
    b.pixelValue = static_cast<float>(1.0 / board.options.pixelSize);
    // A dense board's one unit is the whole board: its mask ends at the edge.
    const int pad = board.dense ? 0 : 8;
    for (const cv::Rect& u : board.units) {
        // A sparse unit of 100 by 200 gets a mask of 116 by 216 that starts 8 pixels up and left
        // of it.
        b.borderMasks.push_back({u.tl() - cv::Point(pad, pad),
                                 cv::Mat(u.height + 2 * pad, u.width + 2 * pad, CV_8UC1, cv::Scalar(255))});
    }
    ThresholdRecord record;
    // The first unit stands for all: the record takes its place and size, and each piece is the
    // shift from it to a unit, zero for the first. The board must therefore have at least one
    // unit.
    record.loc = board.units.front().tl();
    record.image = cv::Mat(board.units.front().size(), CV_8UC1, cv::Scalar(128));
    for (const cv::Rect& u : board.units) {
        const cv::Point d = u.tl() - board.units.front().tl();
        record.pieces.push_back({(cv::Mat_<double>(2, 3) << 1, 0, d.x, 0, 1, d.y)});
    }
    b.thresholdRecords.push_back(record);
    for (const WindowModel& w : board.windows) {
        b.windows.push_back(learnWindow(w));
        for (const Motif& m : w.motifs) {
            for (const MotifContour& c : m.contours) {
                // Outlines go in without a window origin, so clearances stay in board pixels. Ring
                // holes are marked as holes too and are included.
                if (c.hole) b.clearances.push_back(samplePolygon(c.outline));
            }
        }
    }
}

}  // namespace

std::shared_ptr<PCBOfflineDataImpl> buildLearnSet(const BoardModel& board) {
    auto data = std::make_shared<PCBOfflineDataImpl>();
    data->ccdCalibration.loaded = true;
    data->ccdCalibration.stationJson = stationJson(board.options.minification);
    data->ccdCalibration.ccdJson = ccdJson(board.options.pixelSize, board.options.minification);

    cv::Mat reference(board.size, CV_8UC1, cv::Scalar(0));
    paintFills(boardFills(board), kIdentity, false, reference);
    data->referenceImage.image = reference;

    // Critical areas: near the conductor edges of the circuit.
    cv::Mat circuit(board.size, CV_8UC1, cv::Scalar(0));
    std::vector<Fill> motifs;
    for (const WindowModel& w : board.windows) {
        for (const Motif& m : w.motifs) appendMotifFills(m.contours, motifs);
    }
    paintFills(motifs, kIdentity, false, circuit);
    // The 11-pixel ellipse grows the copper by 5 pixels on each side, so gaps of up to 10 pixels
    // close.
    cv::dilate(circuit, data->criticalImage.image, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(11, 11)));

    addTargets(board, reference, *data);
    addBoard(board, *data);
    return data;
}

}  // namespace board
