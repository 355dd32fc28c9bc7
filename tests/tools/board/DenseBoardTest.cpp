#include "tools/board/BoardModel.h"
#include "tools/board/SyntheticBoard.h"

#include "platform/offlinedata/LearnSetFolder.h"
#include "platform/offlinedata/PCBOfflineDataImpl.h"
#include "tests/support/DataSetCompare.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <vector>

namespace fs = std::filesystem;
using board::BoardOptions;
using board::SyntheticBoard;

namespace {

BoardOptions denseBoard(int side, uint32_t seed) {
    BoardOptions o;
    o.seed = seed;
    o.denseSide = side;
    return o;
}

// 8 x 8 windows: every recipe, fiducials and a lattice of registration rings.
const SyntheticBoard& sharedDenseBoard() {
    static const SyntheticBoard b = board::generateBoard(denseBoard(1024, 3));
    return b;
}

// Distance from p to the nearest crack of the painted image: the midpoint
// between two 4-neighbour pixels of which one is copper and one laminate.
double distanceToCrack(const cv::Mat& image, cv::Point2f p) {
    double best = 1e9;
    const int cx = cvFloor(p.x), cy = cvFloor(p.y);
    for (int y = cy - 2; y <= cy + 2; ++y) {
        for (int x = cx - 2; x <= cx + 2; ++x) {
            if (x < 0 || y < 0 || x >= image.cols || y >= image.rows) continue;
            const bool on = image.at<uchar>(y, x) != 0;
            if (x + 1 < image.cols && on != (image.at<uchar>(y, x + 1) != 0))
                best = std::min(best, std::hypot(p.x - (x + 0.5), p.y - y));
            if (y + 1 < image.rows && on != (image.at<uchar>(y + 1, x) != 0))
                best = std::min(best, std::hypot(p.x - x, p.y - (y + 0.5)));
        }
    }
    return best;
}

// Window-local points in 4 px cells, for the nearest one within 4 px.
class PointBuckets {
public:
    explicit PointBuckets(cv::Size size) : cols_(size.width / kCell + 1), cells_(cols_ * (size.height / kCell + 1)) {}
    void add(cv::Point2f p) { cells_[index(cvFloor(p.x) / kCell, cvFloor(p.y) / kCell)].push_back(p); }
    double nearest(cv::Point2f p) const {
        double best = 1e9;
        const int cx = cvFloor(p.x) / kCell, cy = cvFloor(p.y) / kCell, rows = static_cast<int>(cells_.size()) / cols_;
        for (int y = std::max(0, cy - 1); y <= std::min(rows - 1, cy + 1); ++y)
            for (int x = std::max(0, cx - 1); x <= std::min(cols_ - 1, cx + 1); ++x)
                for (const cv::Point2f& q : cells_[index(x, y)]) best = std::min(best, cv::norm(q - p));
        return best;
    }

private:
    static constexpr int kCell = 4;
    int index(int x, int y) const { return y * cols_ + x; }
    int cols_;
    std::vector<std::vector<cv::Point2f>> cells_;
};

}  // namespace

// The windows cover the board once, edge to edge: every reference pixel lies
// in exactly one window. The side is rounded to whole 128 px windows.
TEST(DenseBoard, WindowsTileTheBoardEdgeToEdge) {
    const struct Case {
        int side;
        cv::Size size;
        size_t windows;
    } cases[] = {{512, {512, 512}, 16}, {1000, {1024, 1024}, 64}, {100, {512, 512}, 16}, {8192, {8192, 8192}, 4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        const board::BoardModel m = board::layoutBoard(denseBoard(c.side, 1));
        EXPECT_TRUE(m.dense);
        ASSERT_EQ(m.size, c.size);
        EXPECT_EQ(m.windows.size(), c.windows);
        cv::Mat cover(m.size, CV_16UC1, cv::Scalar(0));
        for (const board::WindowModel& w : m.windows) {
            ASSERT_EQ(w.rect & cv::Rect(cv::Point(), m.size), w.rect);
            cover(w.rect) += 1;
        }
        double lo = 0, hi = 0;
        cv::minMaxLoc(cover, &lo, &hi);
        EXPECT_EQ(lo, 1);
        EXPECT_EQ(hi, 1);
        // The marks the registration and the alignment need.
        EXPECT_GE(m.registrationCenters.size(), c.windows > 1000 ? 49u : 3u);
        EXPECT_EQ(m.fiducials.size(), m.size.width > 1400 ? 6u : 4u);
    }
}

// The reference contours and the painted reference image agree both ways:
// each contour point lies on the image's copper/laminate edge, and every
// edge inside a window lies on one of its contours
// (nothing painted is left without a contour: pads, traces, fiducials and
// rings alike).
TEST(DenseBoard, ReferenceContoursFollowThePaintedImage) {
    const PCBOfflineDataImpl& d = *sharedDenseBoard().learnSet.impl;
    const cv::Mat& ref = d.referenceImage.image;
    double sum = 0, worst = 0;
    size_t points = 0, cracks = 0, farCracks = 0;
    for (const LearnWindow& w : d.board.windows) {
        ASSERT_FALSE(w.cels.cels.empty()) << "window at " << w.rect;
        const cv::Rect rect(w.rect);
        PointBuckets buckets(rect.size());
        for (const RefCEL& c : w.cels.cels) {
            for (const RefCELPoint& p : c.points) {
                const cv::Point2f at = p.pos + cv::Point2f(w.rect.x, w.rect.y);
                const double dist = distanceToCrack(ref, at);
                sum += dist;
                worst = std::max(worst, dist);
                ++points;
                ASSERT_TRUE(cv::Rect2f(0.f, 0.f, rect.width, rect.height).contains(p.pos)) << "contour leaves " << rect;
                buckets.add(p.pos);
            }
        }
        // Every crack between two pixels of this window.
        for (int y = rect.y; y < rect.br().y; ++y) {
            for (int x = rect.x; x < rect.br().x; ++x) {
                const bool on = ref.at<uchar>(y, x) != 0;
                const bool right = x + 1 < rect.br().x && on != (ref.at<uchar>(y, x + 1) != 0);
                const bool down = y + 1 < rect.br().y && on != (ref.at<uchar>(y + 1, x) != 0);
                if (!right && !down) continue;
                ++cracks;
                const cv::Point2f crack = right ? cv::Point2f(x + 0.5f, y) : cv::Point2f(x, y + 0.5f);
                // Half the 1.5 px spacing along and the crack's half pixel, with slack for corners.
                farCracks += buckets.nearest(crack - cv::Point2f(w.rect.x, w.rect.y)) > 1.5;
            }
        }
        // Nothing is painted across a window's edge.
        const cv::Mat frame = ref(rect).clone();
        frame(cv::Rect(1, 1, rect.width - 2, rect.height - 2)).setTo(0);
        EXPECT_EQ(cv::countNonZero(frame), 0) << "window at " << rect;
    }
    ASSERT_GT(points, 20000u);
    // A binary image of the pixel centres inside puts each crack within half
    // a pixel across the outline and the crack midpoints a pixel apart along
    // it: the nearest one lies (u, v) off, both uniform in +-0.5, on average
    // 0.38 px away. A fill grown by half a pixel reads above 0.5.
    EXPECT_LE(sum / points, 0.45);
    EXPECT_LE(worst, 1.3);
    ASSERT_GT(cracks, 10000u);
    EXPECT_EQ(farCracks, 0u);
}

// Traces go down to 4 px and never below: the line features' nominal widths,
// and the painted copper across every trace's axis.
TEST(DenseBoard, TracesAreAtLeastFourPixelsWide) {
    const SyntheticBoard& b = sharedDenseBoard();
    const cv::Mat& ref = b.learnSet.impl->referenceImage.image;
    cv::Mat inside;
    cv::distanceTransform(ref, inside, cv::DIST_L2, cv::DIST_MASK_PRECISE);
    double narrowest = 1e9;
    size_t traces = 0;
    for (const board::WindowModel& w : b.model.windows) {
        for (const board::Motif& m : w.motifs) {
            const board::MotifParams& p = m.params;
            if (p.kind != board::MotifKind::Line && p.kind != board::MotifKind::DogBone) continue;
            ++traces;
            narrowest = std::min(narrowest, p.width);
            EXPECT_GE(p.width, 4.0);
            const cv::Point2d u = (p.b - p.a) / cv::norm(p.b - p.a);
            // Away from the caps and the pads' rims.
            const double end = p.width / 2 + 1;
            const cv::Point2d from = p.a + u * (p.ra + end), to = p.b - u * (p.rb + end);
            const int steps = static_cast<int>(cv::norm(to - from));
            for (int i = 0; i <= steps; ++i) {
                const cv::Point2d q = from + (to - from) * (i / static_cast<double>(std::max(steps, 1)));
                // The axis pixel's centre is within half a pixel of the axis.
                EXPECT_GE(inside.at<float>(cvRound(q.y), cvRound(q.x)), p.width / 2 - 0.55) << "trace at " << q;
            }
        }
    }
    EXPECT_GT(traces, 50u);
    EXPECT_LT(narrowest, 4.5);
    float narrowestFeature = 1e9f;
    for (const LearnWindow& w : b.learnSet.impl->board.windows)
        for (const LearnFeature& f : w.features)
            if (f.nominalWidth > 0) narrowestFeature = std::min(narrowestFeature, f.nominalWidth);
    EXPECT_FLOAT_EQ(narrowestFeature, static_cast<float>(narrowest));
}

// The learn set of a dense board is a whole one: it reads back equal through
// the data-set reader, its targets sit on the marks, and the defects cover
// every kind.
TEST(DenseBoard, LearnSetRoundTripsAndCarriesItsTargets) {
    const SyntheticBoard& b = sharedDenseBoard();
    const PCBOfflineDataImpl& d = *b.learnSet.impl;
    {
        const TempFolder dir("orvalis_dense");
        std::string error;
        ASSERT_TRUE(board::writeBoard(b, dir.string(), &error)) << error;
        const PCBOfflineDataRef back = LearnSetFolder::open((dir / "learnset").string(), &error);
        ASSERT_TRUE(back.valid()) << error;
        expectEqualDataSets(d, *back.impl);
    }

    ASSERT_EQ(d.board.borderMasks.size(), 1u);
    EXPECT_EQ(cv::Rect(d.board.borderMasks[0].origin, d.board.borderMasks[0].mask.size()),
              cv::Rect(cv::Point(), b.model.size));
    for (const LearnWindow& w : d.board.windows) EXPECT_EQ(w.regionIndex, 0);

    // One registration template per ring, centred on it; each holds the
    // ring alone with laminate round it.
    const int s = b.model.options.scale;
    ASSERT_EQ(d.registrationTargets.targets.size(), b.model.registrationCenters.size());
    for (size_t i = 0; i < d.registrationTargets.targets.size(); ++i) {
        const RefTarget& t = d.registrationTargets.targets[i];
        const cv::Point2d c = b.model.registrationCenters[i] * s - cv::Point2d(t.refLoc);
        const double ring = b.model.registrationRing * s;
        int outside = 0, copper = 0;
        for (int y = 0; y < t.templateImage.rows; ++y)
            for (int x = 0; x < t.templateImage.cols; ++x) {
                if (t.templateImage.at<uchar>(y, x) == 0) continue;
                ++copper;
                outside += std::hypot(x - c.x, y - c.y) > ring + s;
            }
        EXPECT_GT(copper, 0) << "target " << i;
        EXPECT_EQ(outside, 0) << "target " << i;
    }
    // Align templates are crops of the reference around the fiducials.
    const AlignTargetSet& set = d.referenceTargets.targets;
    ASSERT_EQ(set.type1Targets.size() + set.type2Targets.size(), b.model.fiducials.size());
    for (const auto* list : {&set.type1Targets, &set.type2Targets})
        for (const AlignTarget& a : *list) {
            EXPECT_TRUE(sameImage(a.image, d.referenceImage.image(cv::Rect(a.loc, a.image.size()))));
            EXPECT_GT(cv::countNonZero(a.image), 0);
        }

    std::set<int> codes;
    for (const board::InjectedDefect& def : b.defects) codes.insert(def.code);
    EXPECT_EQ(codes, (std::set<int>{6, 7, 8, 9, 11, 12, 13, 14, 16, 17, 18}));
}
