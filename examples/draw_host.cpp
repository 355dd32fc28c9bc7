// A small host of the result view: fills an inspection result by hand (three
// windows, one per micro-registration pass, and a line, a pad and a polygon
// defect with their marks), draws it with Visualization::showResult onto a
// gray panel and writes the drawing as a PNG.
//
//   draw_host OUT.png
//
// Exit status: 0 when the PNG is written and shows the result; 1 when the
// view drew nothing or the written file reads back empty; 64 for bad
// arguments; 74 when the file cannot be written.
#include "pipeline/records/FeatureCodes.h"
#include "pipeline/records/OrvalisResult.h"
#include "pipeline/visualization/Visualization.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kUsageError = 64;
constexpr int kWriteError = 74;

const cv::Scalar kPanel(60, 60, 60);

// A window whose reference rectangle lies `shift` pixels away online.
WindowTransInfo window(int id, cv::Rect2f ref, cv::Point2f shift, int matchPass) {
    WindowTransInfo w;
    w.id = id;
    w.valid = true;
    w.refRect = ref;
    w.refToOnline = AffineTransformer(cv::Matx23d(1, 0, shift.x, 0, 1, shift.y));
    w.onlineToRef = AffineTransformer(cv::Matx23d(1, 0, -shift.x, 0, 1, -shift.y));
    w.windowToOnline = AffineTransformer(cv::Matx23d(1, 0, ref.x + shift.x, 0, 1, ref.y + shift.y));
    const cv::Point2f tl = ref.tl() + shift;
    w.corners[0] = tl;
    w.corners[1] = tl + cv::Point2f(ref.width, 0.f);
    w.corners[2] = tl + cv::Point2f(ref.width, ref.height);
    w.corners[3] = tl + cv::Point2f(0.f, ref.height);
    w.onlineRect = cv::Rect2f(tl, ref.size());
    w.matchPass = matchPass;
    return w;
}

// Window-local points along a short run from a to b.
std::vector<cv::Point2f> run(cv::Point2f a, cv::Point2f b, int n) {
    std::vector<cv::Point2f> points;
    for (int i = 0; i < n; ++i) points.push_back(a + (b - a) * (static_cast<float>(i) / static_cast<float>(n - 1)));
    return points;
}

// The mark at the middle of a defect's window-local points, in the image.
// The records are plain data: the host maps points itself.
template <class Defect>
void markAtPoints(Defect& d, const std::vector<cv::Point2f>& local, const WindowTransInfo& w) {
    cv::Point2f sum(0.f, 0.f);
    for (const cv::Point2f& p : local) sum += p;
    const cv::Point2f ref = sum * (1.f / static_cast<float>(local.size())) + w.refRect.tl();
    const cv::Matx23d m = w.refToOnline.getMatrix();
    d.markCenter = cv::Point2f(static_cast<float>(m(0, 0) * ref.x + m(0, 1) * ref.y + m(0, 2)),
                               static_cast<float>(m(1, 0) * ref.x + m(1, 1) * ref.y + m(1, 2)));
}

OrvalisResult sampleResult() {
    OrvalisResult result;
    const WindowTransInfo windows[] = {window(0, {20, 30, 180, 140}, {12, 8}, 1),
                                       window(1, {230, 30, 180, 140}, {12, 8}, 2),
                                       window(2, {20, 200, 390, 150}, {12, 8}, 0)};
    for (const WindowTransInfo& w : windows) {
        WindowResult r;
        r.window = w;
        result.windows.push_back(r);
    }

    FeatureDefects line;
    line.type = feature::kLineType;
    line.subtype = feature::kLineSubtype;
    LineDefect nick;
    nick.type = defect::kLineNick;
    nick.points = run({60, 70}, {100, 74}, 9);
    markAtPoints(nick, nick.points, windows[0]);
    line.lineDefects.push_back(nick);
    result.windows[0].featureDefects.push_back(line);

    FeatureDefects pad;
    pad.type = feature::kPadType;
    pad.subtype = feature::kCircleSubtype;
    PadDefect small;
    small.type = defect::kPadTooSmall;
    std::vector<cv::Point2f> ring;
    for (int a = 0; a < 360; a += 15)
        ring.emplace_back(90.f + 25.f * static_cast<float>(std::cos(a * CV_PI / 180.0)),
                          70.f + 25.f * static_cast<float>(std::sin(a * CV_PI / 180.0)));
    small.contours.push_back(ring);
    markAtPoints(small, ring, windows[1]);
    pad.padDefects.push_back(small);
    result.windows[1].featureDefects.push_back(pad);

    FeatureDefects polygon;
    polygon.type = feature::kPlaneType;
    polygon.subtype = feature::kPolygonSubtype;
    PolygonDefect protrusion;
    protrusion.type = defect::kPolygonProtrusion;
    protrusion.points = run({150, 60}, {240, 60}, 12);
    markAtPoints(protrusion, protrusion.points, windows[2]);
    polygon.polygonDefects.push_back(protrusion);
    result.windows[2].featureDefects.push_back(polygon);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_host OUT.png\n");
        return kUsageError;
    }
    const std::string out = argv[1];

    cv::Mat image(400, 460, CV_8UC3, kPanel);
    Visualization().showResult(sampleResult(), image);
    const int drawn = image.empty() ? 0 : cv::countNonZero(image.reshape(1) != 60);
    if (drawn == 0) {
        std::fprintf(stderr, "draw_host: the result view drew nothing\n");
        return 1;
    }
    try {
        if (!cv::imwrite(out, image)) throw std::runtime_error("not written");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "draw_host: cannot write %s (%s)\n", out.c_str(), e.what());
        return kWriteError;
    }
    if (cv::imread(out, cv::IMREAD_COLOR).empty()) {
        std::fprintf(stderr, "draw_host: %s reads back empty\n", out.c_str());
        return 1;
    }
    std::printf("draw_host: %s, %d of %d pixel values drawn\n", out.c_str(), drawn,
                static_cast<int>(image.total() * image.channels()));
    return 0;
}
