/*
 * Checks the rules of the records kept per window: how control-point keys compare, what a map does
 * when asked for a missing key, what new records hold, how independent a copy is and when a window
 * counts as inside its bounds. The tests share no state.
 */
#include "pipeline/records/OnlineWinInfo.h"
#include "pipeline/records/WindowPlacement.h"

#include "platform/offlinedata/LearnWindow.h"

#include <gtest/gtest.h>

TEST(WindowRecords, PointKeysAreExactKeys) {
    EXPECT_FALSE(PointKey(1.0f, 2.0f) == PointKey(1.0001f, 2.0f));
    // x decides and y only breaks ties, so (1, 5) sorts before (2, 0) although its y is larger.
    EXPECT_TRUE(PointKey(1, 5) < PointKey(2, 0));
    EXPECT_TRUE(PointKey(2, 0) < PointKey(2, 1));
    // A key must not be less than itself; an ordered map recognises equal keys by neither being
    // less than the other.
    EXPECT_FALSE(PointKey(2, 1) < PointKey(2, 1));
    CtrlPointMaps maps;
    maps.pointMap[PointKey(1.0f, 2.0f)] = CELsIndex(0, CELIndex(3, 0.f));
    // A difference of 0.0001 makes a second entry, so a point is found again only with exactly the
    // same float coordinates.
    maps.pointMap[PointKey(1.0001f, 2.0f)] = CELsIndex(1, CELIndex(4, 0.f));
    EXPECT_EQ(maps.pointMap.size(), 2u);
}

TEST(WindowRecords, LookingUpAMissingReferenceKeyCreatesTheInvalidPosition) {
    CtrlPointMaps maps;
    const CELsIndex key(2, CELIndex(5, 0.25f));
    // operator[] inserts a default value for an absent key, so even a lookup grows the map.
    // Whether a position was found is told by isValid(), not by the key being present.
    const CELsIndex found = maps.refToOnlineMap[key];
    EXPECT_EQ(found.cel, -1);
    EXPECT_EQ(found.pos.index, -1);
    EXPECT_FALSE(found.isValid());
    EXPECT_EQ(maps.refToOnlineMap.count(key), 1u);
}

TEST(WindowRecords, Defaults) {
    FeatureItem item;
    EXPECT_EQ(item.info, nullptr);
    EXPECT_FALSE(item.matched);
    EXPECT_TRUE(item.onlineCels.empty());
    EXPECT_EQ(item.work.match.radius, 0.f);
    EXPECT_FALSE(item.work.match.fitted);
    // Without a fit the affine is all zeros, not the identity; applied to a point it would give
    // (0, 0).
    EXPECT_EQ(item.work.match.affine, cv::Matx23d::zeros());
    EXPECT_TRUE(item.work.lineMeasure.edge0.empty());
    ContourSet set;
    EXPECT_FALSE(set.value);
    IdPair pair;
    EXPECT_EQ(pair.cel, -1);
    EXPECT_EQ(pair.key, -1);
    WindowPlacement placement;
    EXPECT_EQ(placement.trans.id, -1);
    EXPECT_EQ(placement.sourceId, 0);
    OnlineWinInfo window;
    EXPECT_FALSE(window.trans.valid);
    EXPECT_TRUE(window.featureItems.empty());
}

TEST(WindowRecords, CopiesAreDeep) {
    LearnFeature feature;
    OnlineWinInfo window;
    window.trans.id = 4;
    ContourItem piece;
    piece.id = 2;
    piece.points = {{1, 1}, {2, 2}};
    window.onlineContours.contours.push_back(piece);
    CEL cel;
    cel.points.push_back(CELPoint(cv::Point2f(1, 2)));
    window.refCels.add(cel);
    window.ctrlMaps.pointMap[PointKey(1, 2)] = CELsIndex(0, CELIndex(0, 0.f));
    FeatureItem item;
    // info is a plain pointer, so the feature has to outlive the window and its copies for as long
    // as they use it.
    item.info = &feature;
    item.work.lineMeasure.edge0 = {{3, 3}};
    window.featureItems.push_back(item);

    OnlineWinInfo copy = window;
    copy.onlineContours.contours[0].points[0] = {9, 9};
    copy.refCels[0].points[0].pos = {9, 9};
    copy.ctrlMaps.pointMap.clear();
    copy.featureItems[0].work.lineMeasure.edge0.push_back({4, 4});
    EXPECT_EQ(window.onlineContours.contours[0].points[0], cv::Point2f(1, 1));
    EXPECT_EQ(window.refCels[0].points[0].pos, cv::Point2f(1, 2));
    EXPECT_EQ(window.ctrlMaps.pointMap.size(), 1u);
    EXPECT_EQ(window.featureItems[0].work.lineMeasure.edge0.size(), 1u);
    EXPECT_EQ(copy.featureItems[0].info, &feature);  // the feature record is shared, not owned
    EXPECT_EQ(copy.trans.id, 4);
}

TEST(WindowRecords, IsInsideTestsBothRectangles) {
    WindowTransInfo w;
    w.refRect = {10, 10, 20, 20};
    w.onlineRect = {12, 8, 20, 20};
    EXPECT_TRUE(w.isInside({0, 0, 100, 100}, {0, 0, 100, 100}));
    EXPECT_TRUE(w.isInside({10, 10, 20, 20}, {12, 8, 20, 20}));
    // This bound starts 0.005 to the right of the window's left edge at 10 and still passes: the
    // comparison has a small tolerance.
    EXPECT_TRUE(w.isInside({10.005f, 10, 20, 20}, {12, 8, 20, 20}));
    // The reference window ends at x = 10 + 20 = 30, beyond the bound's 25, so it fails although
    // the online side fits.
    EXPECT_FALSE(w.isInside({0, 0, 25, 100}, {0, 0, 100, 100}));
    // The online window starts at y = 8, above the bound's 10; here the reference side fits.
    EXPECT_FALSE(w.isInside({0, 0, 100, 100}, {0, 10, 100, 100}));
}
