/*
 * Generates a synthetic board with known ground truth and writes it to disk. generateBoard lays
 * out the model, builds the learn set from it, draws a placement and optional local warp, and
 * renders the fills with defects through that geometry into a panel image. The same transforms
 * stay in the result, so refToOnlinePoint and the truth file describe the geometry the panel was
 * drawn with. Randomness comes from the board's own Random and from OpenCV's default generator,
 * both seeded from the options before they are used here.
 */
#include "tools/board/SyntheticBoard.h"

#include "platform/offlinedata/LearnSetFolder.h"
#include "platform/offlinedata/PCBOfflineDataImpl.h"
#include "tools/board/BoardPainter.h"
#include "tools/board/LearnSetBuilder.h"
#include "tools/board/Random.h"

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace board {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kBackground = 48;  // dark border around the board in the online image

const cv::Vec3d kLaminate(55, 100, 45);  // B, G, R
const cv::Vec3d kCopper(90, 165, 220);
const cv::Vec3d kOutside(18, 18, 18);

// Returns the affine from reference to online pixels. The translation is solved so that the board
// centre c lands on c + kBackground + shift whatever the angle; without rotation and shift it is
// simply (48, 48).
cv::Matx23d placement(const BoardModel& board, Random& rng) {
    const double angle = rng.uniform(-1, 1) * board.options.rotationDegrees * kPi / 180;
    const cv::Point2d shift(rng.uniform(-1, 1) * board.options.maxShift, rng.uniform(-1, 1) * board.options.maxShift);
    const cv::Point2d c(board.size.width / 2.0, board.size.height / 2.0);
    const double cs = std::cos(angle), sn = std::sin(angle);
    // Rotate about the board centre, then move it into the padded image.
    const cv::Point2d t = c + cv::Point2d(kBackground, kBackground) + shift - cv::Point2d(cs * c.x - sn * c.y, sn * c.x + cs * c.y);
    return cv::Matx23d(cs, -sn, t.x, sn, cs, t.y);
}

// Composes the panel from two coverage masks, copper and board area, drawn through the same
// transform and warp so that they stay aligned. The random fields come from OpenCV's default
// generator, so the order of the randn calls affects the image a seed gives.
cv::Mat renderPanel(const BoardModel& board, const std::vector<Fill>& fills, const cv::Matx23d& toPanel,
                    const LocalWarp& warp, double warpScale, cv::Size panelSize) {
    cv::Mat copper(panelSize, CV_8UC1, cv::Scalar(0));
    paintFills(fills, toPanel, warp, warpScale, true, copper);
    cv::Mat boardArea(panelSize, CV_8UC1, cv::Scalar(0));
    std::vector<Fill> area{{boardFills(board).front()}};
    paintFills(area, toPanel, warp, warpScale, true, boardArea);

    // A slow variation of the laminate, like weave and lighting.
    cv::Mat shade(std::max(2, panelSize.height / 64), std::max(2, panelSize.width / 64), CV_32F);
    // One normal draw per 64 pixels or so, enlarged smoothly; the factor 0.06 below makes a value
    // of 1 brighten the laminate by 6 %.
    cv::randn(shade, 0.0, 1.0);
    cv::resize(shade, shade, panelSize, 0, 0, cv::INTER_CUBIC);

    cv::Mat panel(panelSize, CV_32FC3);
    for (int y = 0; y < panelSize.height; ++y) {
        for (int x = 0; x < panelSize.width; ++x) {
            const double c = copper.at<uchar>(y, x) / 255.0, b = boardArea.at<uchar>(y, x) / 255.0;
            const cv::Vec3d lam = kLaminate * (1.0 + 0.06 * shade.at<float>(y, x));
            // Partial coverage mixes the colours: with c = 0.5 and no shading, blue is 0.5 * 55 +
            // 0.5 * 90 = 72.5. The board mask then blends the result against the outside in the
            // same way.
            const cv::Vec3d onBoard = lam * (1.0 - c) + kCopper * c;
            const cv::Vec3d v = kOutside * (1.0 - b) + onBoard * b;
            panel.at<cv::Vec3f>(y, x) = cv::Vec3f(static_cast<float>(v[0]), static_cast<float>(v[1]),
                                                  static_cast<float>(v[2]));
        }
    }
    // Blurring precedes the noise, so edges soften while the noise stays independent from pixel to
    // pixel. The empty kernel size makes OpenCV derive it from sigma, which must then be positive.
    if (board.options.blurSigma > 0) cv::GaussianBlur(panel, panel, cv::Size(0, 0), board.options.blurSigma);
    cv::Mat noise(panelSize, CV_32FC3);
    cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(board.options.noiseSigma));
    panel += noise;
    cv::Mat out;
    // Noise can push values below 0 or above 255; they stay in float until this conversion rounds
    // and saturates them.
    panel.convertTo(out, CV_8UC3);
    return out;
}

cv::Point2d apply(const cv::Matx23d& m, cv::Point2d p) {
    return cv::Point2d(m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2), m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2));
}

// Row by row: the first three numbers give x, the last three give y.
nlohmann::json matrix(const cv::Matx23d& m) {
    return nlohmann::json::array({m(0, 0), m(0, 1), m(0, 2), m(1, 0), m(1, 1), m(1, 2)});
}

nlohmann::json truth(const SyntheticBoard& b) {
    nlohmann::json defects = nlohmann::json::array();
    for (const InjectedDefect& d : b.defects) {
        const cv::Point2d online = refToOnlinePoint(b, d.ref);
        nlohmann::json j{{"kind", d.kind},        {"code", d.code},
                         {"window", d.window},    {"feature", d.feature},
                         {"ref", {d.ref.x, d.ref.y}}, {"online", {online.x, online.y}}};
        // A positive depth selects the depth and length fields; other defects are described by
        // refSize and size instead, so a reader of the file must expect either pair.
        if (d.depth > 0) {
            j["depth"] = d.depth;
            j["length"] = d.length;
        } else {
            j["refSize"] = d.refSize;
            j["size"] = d.size;
        }
        defects.push_back(j);
    }
    const BoardOptions& o = b.model.options;
    return nlohmann::json{{"seed", o.seed},
                          {"stationId", kStationId},
                          {"referenceSize", {b.model.size.width, b.model.size.height}},
                          {"panelSize", {b.panel.cols, b.panel.rows}},
                          {"minification", o.minification},
                          {"registrationScale", o.scale},
                          {"refToOnline", matrix(b.refToOnline)},
                          {"refToPanel", matrix(b.refToPanel)},
                          {"localWarp", b.localWarp.amplitude()},
                          {"defects", defects}};
}

}  // namespace

SyntheticBoard generateBoard(const BoardOptions& options) {
    SyntheticBoard b;
    b.model = layoutBoard(options);
    // Mixing the seed keeps this sequence apart from one started with the bare seed: seed 1
    // becomes 2654435778.
    Random rng(options.seed * 2654435761u + 17u);
    cv::setRNGSeed(static_cast<int>(options.seed));
    b.learnSet = PCBOfflineDataRef(kStationId, "", "", "board-" + std::to_string(options.seed),
                                   PCBOfflineDataRef::LearnSet, buildLearnSet(b.model));
    b.refToOnline = placement(b.model, rng);
    if (options.localWarp > 0) b.localWarp = LocalWarp(options.localWarp, b.model.size, options.seed);
    // Held as a double so that (m - 1) / 2 below keeps its half for even factors.
    const double m = std::max(1, options.minification);
    // The minifier's resize puts online pixel u at the centre of its m panel
    // pixels, panel m * u + (m - 1) / 2, not at panel m * u.
    b.refToPanel = b.refToOnline * m;
    // With m = 4, online pixel 10 lands at 4 * 10 + 1.5 = 41.5, the middle of panel pixels 40 to
    // 43.
    b.refToPanel(0, 2) += (m - 1) / 2;
    b.refToPanel(1, 2) += (m - 1) / 2;
    const std::vector<Fill> fills = defectiveFills(b.model, options.defects, options.seed, b.defects);
    const cv::Size online(b.model.size.width + 2 * kBackground, b.model.size.height + 2 * kBackground);
    const cv::Size panelSize(static_cast<int>(online.width * m), static_cast<int>(online.height * m));
    b.panel = renderPanel(b.model, fills, b.refToPanel, b.localWarp, m, panelSize);
    // Converted from the finished panel, so both images share the same blur and noise.
    cv::cvtColor(b.panel, b.panelGray, cv::COLOR_BGR2GRAY);
    return b;
}

cv::Point2d refToOnlinePoint(const SyntheticBoard& b, cv::Point2d ref) {
    // The displacement is looked up at the reference point, not at the placed one, and added in
    // online pixels.
    return apply(b.refToOnline, ref) + b.localWarp.displacement(ref);
}

// Stops at once if the learn set fails. A failed image does not keep truth.json from being
// attempted, and files already written stay in place after a failure.
bool writeBoard(const SyntheticBoard& b, const std::string& dir, std::string* error) {
    namespace fs = std::filesystem;
    if (!LearnSetFolder::write(b.learnSet, (fs::path(dir) / "learnset").string(), error)) return false;
    const bool images = cv::imwrite((fs::path(dir) / "panel.png").string(), b.panel) &&
                        cv::imwrite((fs::path(dir) / "panel_gray.png").string(), b.panelGray);
    std::ofstream out(fs::path(dir) / "truth.json");
    out << truth(b).dump(1) << '\n';
    // Closing flushes the buffer, so a late write error shows in the stream state tested next.
    out.close();
    if (!images || !out) {
        if (error != nullptr) *error = "error: cannot write the panel images or truth.json into \"" + dir + "\"";
        return false;
    }
    return true;
}

}  // namespace board
