/*
 * Traces the boundaries in a binary image and moves their points to sub-pixel positions. The
 * window and whole-image entries both go through contoursOf, which finds the contours, numbers
 * them by conductor, has them cut at the image edge and passes the pieces to refineCutContours.
 * All of that works in the coordinates of the images it is given; only the window entry shifts the
 * result by its crop's origin at the end. Working data lives in locals and the caller's output
 * sets, so parallel calls need separate outputs.
 */
#include "pipeline/windows/Contourization.h"

#include "foundation/contour/ContourBorderCut.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

bool interior(cv::Point p, cv::Size size) {
    return p.x != 0 && p.x != size.width - 1 && p.y != 0 && p.y != size.height - 1;
}

// Mean threshold over the piece's pixels, summed and divided in float.
float meanLevel(const cv::Mat& threshCrop, const PoolVector<cv::Point>& piece) {
    // Avoids 0 / 0 for a piece without pixels.
    if (piece.empty()) return 0.0f;
    float sum = 0.0f;
    for (const cv::Point& p : piece) sum += threshCrop.at<uchar>(p);
    return sum / static_cast<float>(piece.size());
}

// The window grown by the margin, rounded half to even, clipped to the image.
cv::Rect grownOnlineRect(const cv::Rect2f& r, int m, cv::Size image) {
    const float mf = static_cast<float>(m);
    // A window at x = 100, 50 wide, with margin 12 starts at 88 and is 50 + 24 + 1 = 75 wide. Near
    // the image border the clip below makes it smaller.
    const cv::Rect grown(cvRound(r.x - mf), cvRound(r.y - mf), cvRound(static_cast<double>(r.width + mf + mf) + 1.0),
                         cvRound(static_cast<double>(r.height + mf + mf) + 1.0));
    return grown & cv::Rect(cv::Point(0, 0), image);
}

// A rectangle of the online crop's size centred on the reference window.
cv::Rect centredRefRect(const cv::Rect2f& ref, cv::Size size, cv::Size critical) {
    // For a reference window at x = 200, 50 wide, and a crop 75 wide: 200 + 25 - 37 = 188. The
    // halved size is an integer division, and the cast drops any fraction.
    const int x = static_cast<int>(ref.x + ref.width / 2 - static_cast<float>(size.width / 2));
    const int y = static_cast<int>(ref.y + ref.height / 2 - static_cast<float>(size.height / 2));
    return cv::Rect(cv::Point(x, y), size) & cv::Rect(cv::Point(0, 0), critical);
}

// Outer boundaries take the next conductor number, holes their parent's.
std::vector<int> componentIds(const std::vector<cv::Vec4i>& hierarchy) {
    std::vector<int> ids(hierarchy.size(), 0);
    int next = 0;
    for (size_t i = 0; i < hierarchy.size(); ++i) {
        // Entry 3 of a hierarchy record is the parent, -1 for an outer boundary. A parent has to
        // come before its holes, because its number is read as soon as a hole is reached. Outer,
        // hole in it, outer gives 0, 0, 1.
        const int parent = hierarchy[i][3];
        ids[i] = parent == -1 ? next++ : ids[parent];
    }
    return ids;
}

void shift(ContourSet& set, cv::Point2f offset) {
    for (ContourItem& item : set.contours) {
        for (cv::Point2f& p : item.points) p += offset;
    }
}

}  // namespace

// The order of this table matters: normalIndex calculates with its indices. Neighbouring entries
// are 45 degrees apart, opposite steps differ by 4, and the odd entries are the axis steps.
Contourization::Contourization(const Params& p)
    : params(p), neighbourOffsets{{{-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}}} {}

Contourization::~Contourization() = default;

bool Contourization::contourize(const WindowTransInfo& window, const cv::Mat& gray, const cv::Mat& binary,
                                const cv::Mat& threshMap, const cv::Mat& critical, ContourSet& out) const {
    // Only fills the parameter; with keepRaw false it stays empty.
    ContourSet raw;
    return extractWindowContours(window, gray, binary, threshMap, critical, out, raw, false);
}

bool Contourization::extractWindowContours(const WindowTransInfo& window, const cv::Mat& gray,
                                           const cv::Mat& binary, const cv::Mat& threshMap, const cv::Mat& critical,
                                           ContourSet& out, ContourSet& raw, bool keepRaw) const {
    const cv::Rect onlineLarge = grownOnlineRect(window.onlineRect, params.margin, gray.size());
    // Just the size of this rectangle is used, to see whether the critical image clipped it.
    const cv::Rect refLarge = centredRefRect(window.refRect, onlineLarge.size(), critical.size());
    if (refLarge.size() != onlineLarge.size()) return false;

    // The crops are views into the full images, so no pixels are copied and found points count
    // from the crop's corner.
    contoursOf(binary(onlineLarge), gray(onlineLarge), threshMap(onlineLarge), out, keepRaw ? &raw : nullptr);

    const cv::Point2f offset(static_cast<float>(onlineLarge.x), static_cast<float>(onlineLarge.y));
    shift(out, offset);
    if (keepRaw) shift(raw, offset);
    return true;
}

bool Contourization::contourizeImage(const cv::Mat& gray, const cv::Mat& threshMap, ContourSet& out) const {
    // The comparison yields 255 or 0 per pixel, the scale that the mean test in contoursOf
    // expects.
    const cv::Mat binary = gray >= threshMap;
    contoursOf(binary, gray, threshMap, out, nullptr);
    return true;
}

void Contourization::contoursOf(const cv::Mat& binary, const cv::Mat& gray, const cv::Mat& threshMap,
                                ContourSet& out, ContourSet* raw) const {
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    if (!binary.empty()) {
        // CHAIN_APPROX_NONE keeps every boundary pixel. Compressed chains would leave gaps longer
        // than one step, which directionIndex can't look up.
        cv::findContours(binary, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_NONE, cv::Point(0, 0));
    }
    // Copied before the cut, one entry per traced contour, so an index here need not match the
    // same index in `out`.
    if (raw != nullptr) {
        raw->contours.clear();
        raw->contours.resize(contours.size());
        for (size_t i = 0; i < contours.size(); ++i) {
            for (const cv::Point& p : contours[i]) raw->contours[i].points.emplace_back(p);
        }
    }
    const std::vector<int> ids = componentIds(hierarchy);

    std::vector<cv::Mat> contourMats;
    contourMats.reserve(contours.size());
    // Each Mat is only a header over the vector's points, so `contours` must stay alive and
    // unresized until the cut is done.
    for (std::vector<cv::Point>& c : contours) contourMats.emplace_back(c);
    PoolVector<PoolVector<cv::Point>> pieces;
    PoolVector<int> sources;
    cutContoursAtBorder(contourMats, binary.size(), pieces, sources);
    PoolVector<int> conductorIds;
    conductorIds.reserve(sources.size());
    // A source is the index of the contour a piece was cut from, so all pieces of one contour
    // share its conductor number.
    for (int s : sources) conductorIds.push_back(ids[s]);

    refineCutContours(pieces, conductorIds, out, gray, threshMap);
    // Tells a filled image from an empty one when no piece is left. A wholly foreground crop has
    // its frame as contour; if the cut removes it all, the mean of 255 sets true. An
    // all-background crop has no contour and gets false.
    if (contours.empty()) {
        out.value = false;
    } else {
        out.value = pieces.empty() && cv::mean(binary)[0] > 128.0;
    }
}

void Contourization::removeSpikes(std::vector<std::vector<cv::Point>>& contours) {
    for (std::vector<cv::Point>& c : contours) {
        for (int i = 0; i < static_cast<int>(c.size()); ++i) {
            // After the erase, i stands on the surviving point, so nested spikes unwind too: A B C
            // B A becomes A B A, then A.
            if (i > 1 && c[i] == c[i - 2]) {
                c.erase(c.begin() + (i - 2), c.begin() + i);
                i -= 2;
            }
        }
    }
}

void Contourization::refineCutContours(const PoolVector<PoolVector<cv::Point>>& pieces,
                                       const PoolVector<int>& conductorIds, ContourSet& out,
                                       const cv::Mat& grayCrop, const cv::Mat& threshCrop) const {
    out.contours.resize(pieces.size());
    for (size_t k = 0; k < pieces.size(); ++k) {
        // An empty piece keeps its slot, with no points, so items and pieces stay aligned by
        // index.
        ContourItem& item = out.contours[k];
        item.id = conductorIds[k];
        item.points = refinePiece(pieces[k], grayCrop, threshCrop, nullptr);
    }
}

PoolVector<cv::Point2f> Contourization::refinePiece(const PoolVector<cv::Point>& p, const cv::Mat& grayCrop,
                                                    const cv::Mat& threshCrop, const cv::Mat* map) const {
    PoolVector<cv::Point2f> points;
    const float level = meanLevel(threshCrop, p);
    const int n = static_cast<int>(p.size());
    if (n == 0) return points;
    // With one or two pixels there is no previous and next neighbour to take a normal from.
    if (n <= 2) {
        // A speck: one crossing towards each neighbour.
        for (const cv::Point& step : neighbourOffsets) {
            points.push_back(map != nullptr ? subpixelPointWithMap(grayCrop, *map, p[0], step, level)
                                            : subpixelPoint(grayCrop, p[0], step, level));
        }
        return points;
    }
    points.resize(n);
    const cv::Size size = grayCrop.size();
    // In a closed piece the last pixel repeats the first, so the one before p[0] is p[n - 2]: with
    // 9 points, p[7]. An end on the crop's edge comes from a cut and stays on its pixel.
    points[0] = interior(p[0], size) ? refinedPoint(grayCrop, map, p, n - 2, 0, 1, level) : cv::Point2f(p[0]);
    for (int i = 1; i + 1 < n; ++i) points[i] = refinedPoint(grayCrop, map, p, i - 1, i, i + 1, level);
    // A closed piece ends where it starts.
    points[n - 1] = interior(p[n - 1], size) ? points[0] : cv::Point2f(p[n - 1]);
    return points;
}

cv::Point2f Contourization::refinedPoint(const cv::Mat& grayCrop, const cv::Mat* map, const PoolVector<cv::Point>& p,
                                         int prev, int i, int next, float level) const {
    // Both directions point away from p[i], so the order of previous and next decides which side
    // the normal falls on.
    const int a = directionIndex(p[prev] - p[i]);
    const int b = directionIndex(p[next] - p[i]);
    const cv::Point step = neighbourOffsets[normalIndex(a, b)];
    return map != nullptr ? subpixelPointWithMap(grayCrop, *map, p[i], step, level)
                          : subpixelPoint(grayCrop, p[i], step, level);
}

int Contourization::directionIndex(cv::Point step) const {
    for (int i = 0; i < 8; ++i) {
        if (neighbourOffsets[i] == step) return i;
    }
    return 0;
}

int Contourization::normalIndex(int a, int b) {
    // Lifting b above a makes the turn run one way round. From left (1) to right (5) the middle is
    // 3, down; from 5 to 1 it is (5 + 9) / 2 = 7, up. An even middle is a diagonal and moves on to
    // the next axis step.
    if (b < a) b += 8;
    int m = static_cast<int>(std::floor((a + b) / 2.0));
    if (m % 2 == 0) m += 1;
    return m % 8;
}

namespace {

bool onFrame(cv::Point p, cv::Size size) {
    // Keeps the read at pixel + step inside the image, since a pixel off the frame has all eight
    // neighbours.
    return p.x <= 0 || p.y <= 0 || p.x + 1 >= size.width || p.y + 1 >= size.height;
}

cv::Point2f crossing(cv::Point pixel, cv::Point step, double g0, double g1, double level) {
    // Linear interpolation: grays 200 and 100 with level 150 give t = 0.5. The tiny term avoids
    // dividing by zero when both grays are equal, and the clamp keeps the point between the two
    // pixels.
    const double t = std::min(1.0, std::max(0.0, (g0 - level) / (g0 - g1 + 1e-10)));
    return cv::Point2f(static_cast<float>(pixel.x + t * step.x), static_cast<float>(pixel.y + t * step.y));
}

}  // namespace

cv::Point2f Contourization::subpixelPoint(const cv::Mat& grayCrop, cv::Point pixel, cv::Point step, double level) {
    if (onFrame(pixel, grayCrop.size())) return cv::Point2f(pixel);
    return crossing(pixel, step, grayCrop.at<uchar>(pixel), grayCrop.at<uchar>(pixel + step), level);
}

cv::Point2f Contourization::subpixelPointWithMap(const cv::Mat& grayCrop, const cv::Mat& map, cv::Point pixel,
                                                 cv::Point step, double level) {
    // Checked against the gray crop alone, so the map must cover the same area.
    if (onFrame(pixel, grayCrop.size())) return cv::Point2f(pixel);
    return crossing(pixel, step, grayCrop.at<uchar>(pixel), map.at<float>(pixel + step), level);
}
