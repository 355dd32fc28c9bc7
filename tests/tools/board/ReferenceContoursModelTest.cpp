#include "foundation/contour/CELs.h"
#include "tools/board/SyntheticBoard.h"

#include "platform/offlinedata/PCBOfflineDataImpl.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

board::BoardOptions tinyBoard() {
    board::BoardOptions o;
    o.seed = 11;
    o.units = 1;
    o.unitColumns = 2;
    o.unitRows = 2;
    o.defects = 0;
    return o;
}

}  // namespace

// The generated reference contours, taken over by the contour model, answer
// as the learn data says: each key reads back its control point, and the
// model's own tangents and lengths equal the stored ones.
TEST(ReferenceContoursModel, ContourModelReadsTheGeneratedContoursAsStored) {
    const board::SyntheticBoard b = board::generateBoard(tinyBoard());
    for (const LearnWindow& w : b.learnSet.impl->board.windows) {
        CELs<ClassPageThreadPool> cels;
        cels = w.cels;
        ASSERT_EQ(cels.size(), w.cels.cels.size());
        size_t n = 0;
        for (size_t i = 0; i < cels.size(); ++i) {
            const CEL& c = cels[i];
            for (const CELIndex& key : c.keys) {
                const CELPoint p = cels.at(CELsIndex(c.id, key));
                ASSERT_LT(n, w.ctrlPoints.size());
                EXPECT_NEAR(p.pos.x + w.rect.x, w.ctrlPoints[n].x, 1e-3);
                EXPECT_NEAR(p.pos.y + w.rect.y, w.ctrlPoints[n].y, 1e-3);
                ++n;
            }
            CEL recomputed = c;
            recomputed.calcDirections();
            recomputed.calcLength();
            EXPECT_NEAR(recomputed.length, c.length, 1e-3);
            EXPECT_NEAR(recomputed.maxSegment, c.maxSegment, 1e-5);
            for (size_t k = 0; k < c.points.size(); ++k) {
                EXPECT_NEAR(recomputed.points[k].dir.x, c.points[k].dir.x, 1e-5);
                EXPECT_NEAR(recomputed.points[k].dir.y, c.points[k].dir.y, 1e-5);
            }
            EXPECT_TRUE(c.isClosed());
        }
        EXPECT_EQ(n, w.ctrlPoints.size());
    }
}

// Resampling with the model's own rule keeps every key where it was, give or
// take the chords the resampling cuts at corners.
TEST(ReferenceContoursModel, NormalizingKeepsTheKeysInPlace) {
    const board::SyntheticBoard b = board::generateBoard(tinyBoard());
    for (const LearnWindow& w : b.learnSet.impl->board.windows) {
        CELs<ClassPageThreadPool> cels;
        cels = w.cels;
        for (size_t i = 0; i < cels.size(); ++i) {
            const CEL& c = cels[i];
            CEL normalized = c;
            normalized.normalize();
            ASSERT_EQ(normalized.keys.size(), c.keys.size());
            EXPECT_NEAR(static_cast<double>(normalized.points.size()), static_cast<double>(c.points.size()), 3.0);
            for (size_t k = 0; k < c.keys.size(); ++k) {
                const cv::Point2f before = c.at(c.keys[k]).pos, after = normalized.at(normalized.keys[k]).pos;
                EXPECT_LT(std::hypot(before.x - after.x, before.y - after.y), 0.5) << "key " << k;
            }
        }
    }
}
