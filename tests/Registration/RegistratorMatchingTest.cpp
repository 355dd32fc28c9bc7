/*
 * Runs the registrator on synthetic boards whose target shifts are known and checks that each pair
 * reproduces its shift. GridBoard draws the targets and supplies rounded starting guesses;
 * expectPairsOnTheirTargets compares the measured offsets with the drawn ones. A separate test
 * pins the default parameters, on which the matching cases build.
 */
#include "ZPCBAlgorithm/Registration/Registrator.h"
#include "support/AffineTestRegistrator.h"
#include "support/ExpectZAssert.h"
#include "support/SyntheticTargetBoard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Nine targets on a 3 x 3 grid, each displaced by a slightly different
// sub-pixel shift, searched within 12 pixels of a rounded guess.
struct GridBoard {
    SyntheticTargetBoard board{cv::Size(600, 500)};
    GridBoard() {
        // Targets are added row by row, so target 5 is row 1, column 2: position (920, 440) and
        // shift (7.0, -3.4). The shifts differ so that a pair assigned to the wrong target can
        // show.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                board.addTarget(cv::Point(160 + 380 * c, 140 + 300 * r),
                                cv::Point2f(6.3f + 0.35f * c, -3.7f + 0.3f * r));
    }
    // The guess (6, -4) is off by at most 1.0 in x and 0.9 in y, well inside the search range of
    // 12.
    std::vector<TargetInitValue> initValues() const { return board.initValues({6.f, -4.f}, {12, 12}); }
};

void expectPairsOnTheirTargets(const SyntheticTargetBoard& board, const std::vector<PairedTarget>& pairs,
                               float tolerance) {
    for (size_t p = 0; p < pairs.size(); ++p) {
        SCOPED_TRACE("pair " + std::to_string(p));
        // The index must equal the position in the list, since the drawn shift is looked up by
        // that position.
        EXPECT_EQ(pairs[p].index, static_cast<int>(p));
        const cv::Point2f offset = pairs[p].onlinePt - pairs[p].refPt;
        EXPECT_NEAR(offset.x, board.shift(p).x, tolerance);
        EXPECT_NEAR(offset.y, board.shift(p).y, tolerance);
    }
}

}  // namespace

TEST(RegistratorParams, Defaults) {
    // Exact comparison works because the defaults are plain constants; a changed default has to be
    // changed here too.
    const Registrator::Params p;
    EXPECT_EQ(p.scale, 2.0f);
    EXPECT_EQ(p.minMicroThresh, 40.0);
    EXPECT_EQ(p.truncThresh, 120.0);
    EXPECT_EQ(p.coarseDownscale, 2);
    EXPECT_EQ(p.peakMargin, 0.02);
    EXPECT_EQ(p.minScore, 0.5);
    EXPECT_EQ(p.refPixelSize, 0.0162);
    EXPECT_EQ(p.onlinePixelSize, 0.0162);
    EXPECT_EQ(p.offsetDistWeight, 0.03);
    EXPECT_EQ(p.offsetThresh, 15.0);
    EXPECT_EQ(p.erodeSize, cv::Size(3, 3));
    EXPECT_EQ(p.minDistScale, 512.0);
}

// Targets drawn at reference resolution at known sub-pixel positions, then
// downsampled with noise: every pair lands within half an online pixel.
TEST(RegistratorMatching, PairsLandOnTheDrawnTargets) {
    struct Case {
        const char* name;
        double noise;
        cv::Size erodeSize;
        int coarseDownscale;
    } cases[] = {
        {"defaults", 4.0, {3, 3}, 2},
        {"strong noise", 10.0, {3, 3}, 2},
        {"no erosion with erodeSize (0, 3)", 4.0, {0, 3}, 2},
        {"coarse search at online resolution", 4.0, {3, 3}, 1},
    };
    const GridBoard grid;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Registrator::Params params;
        params.erodeSize = c.erodeSize;
        params.coarseDownscale = c.coarseDownscale;
        // Each case gets a new registrator, so no pairs or settings carry over from the case
        // before.
        Registrator registrator(params);
        Registrator::DebugInfo debug;
        registrator.registerTargets(grid.board.render(c.noise), grid.board.targets(), grid.initValues(), debug);
        const std::vector<PairedTarget> pairs = registrator.getPairedTargets();
        // Checked before the loop over the pairs, which would pass on an empty list. A failure
        // here ends the whole test, so later cases do not run.
        ASSERT_EQ(pairs.size(), 9u);
        expectPairsOnTheirTargets(grid.board, pairs, 0.5f);
    }
}
