/*
 * Checks how a calibration is read from JSON and how images and placements are scaled by a whole
 * number. A Calibrator takes two JSON values, the station settings first and the CCD values
 * second, and does all its reading in the constructor. It reports a bad value through ok() and
 * failure() instead of throwing, and a bad value in either input leaves it with its defaults. The
 * Minifier tests need no calibration: they pass the scale in directly and check shrinking, which
 * rounds down, and the way back to full size.
 */
#include "learning/calibration/Calibrator.h"

#include "platform/offlinedata/AlignTargets.h"
#include "learning/calibration/Minifier.h"
#include "pipeline/records/DefectBase.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

using nlohmann::json;

namespace {

json groups(const json& list, int scale) { return json{{"StationGroups", list}, {"MinificationScale", scale}}; }

// Mode 0, station 0 and no members is what a group holds when nothing was read for it. LEFT is
// also mode 0, so the station is what tells an aligned LEFT group from an untouched one.
void expectGroup(const StationGroup& g, int mode, int station, std::vector<int> members, int scale) {
    EXPECT_EQ(g.alignMode, mode);
    EXPECT_EQ(g.alignStation, station);
    EXPECT_EQ(g.members, members);
    EXPECT_EQ(g.minificationScale, scale);
}

}  // namespace

// Null JSON on both sides is a valid calibration, not a failure. The matrices are 2 x 3, written
// row by row, so the default in both directions is the identity without an offset.
TEST(Calibrator, DefaultsFromNonObjects) {
    Calibrator c{json(), json()};
    EXPECT_TRUE(c.ok());
    expectGroup(c.up, 0, 0, {}, 1);
    expectGroup(c.down, 0, 0, {}, 1);
    EXPECT_EQ(c.getMinificationScale(), 1);
    EXPECT_EQ(c.getPixelSize(), cv::Point2f(0, 0));
    EXPECT_EQ(c.getXOffset(), 0.0);
    EXPECT_EQ(c.ccdAngle, 0.0);
    EXPECT_EQ(c.imageToTable.getMatrix(), cv::Matx23d(1, 0, 0, 0, 1, 0));
    EXPECT_EQ(c.tableToImage.getMatrix(), cv::Matx23d(1, 0, 0, 0, 1, 0));
}

// RIGHT picks the last member as the align station, here 7. The scale belongs to the whole
// station, so the down group carries 2 as well although the list does not name it. A member that
// is not the align station, such as 3, has no align type.
TEST(Calibrator, UpGroupAlignedRight) {
    Calibrator c(groups(json::array({{{"GroupName", "UpStation"}, {"Members", {3, 5, 7}}, {"AlignMode", "RIGHT"}}}), 2),
                 json());
    ASSERT_TRUE(c.ok());
    expectGroup(c.up, 1, 7, {3, 5, 7}, 2);
    expectGroup(c.down, 0, 0, {}, 2);
    EXPECT_EQ(c.getAlignType(7), AlignRight);
    EXPECT_EQ(c.getAlignType(3), AlignNone);
}

// LEFT picks the first member, so the same list now aligns on 3.
TEST(Calibrator, UpGroupAlignedLeft) {
    Calibrator c(groups(json::array({{{"GroupName", "UpStation"}, {"Members", {3, 5, 7}}, {"AlignMode", "LEFT"}}}), 2),
                 json());
    EXPECT_EQ(c.up.alignStation, 3);
    EXPECT_EQ(c.getAlignType(3), AlignLeft);
}

TEST(Calibrator, StationGroupCases) {
    struct Case {
        const char* what;
        json station;
        int upMode, upStation;
        std::vector<int> upMembers;
        int downMode, downStation;
        std::vector<int> downMembers;
    };
    // A key that is absent leaves what the group already holds. In the DownStation case the first
    // element sets members 1 and 2, mode 1 and station 2; the second has no AlignMode, so it
    // replaces the members with 8 and 9 while mode 1 and station 2 stay. The align station is
    // therefore not necessarily one of the current members.
    const Case cases[] = {
        {"align mode without members changes nothing",
         {{"StationGroups", {{{"GroupName", "UpStation"}, {"AlignMode", "RIGHT"}}}}}, 0, 0, {}, 0, 0, {}},
        {"unknown align text changes nothing",
         {{"StationGroups", {{{"GroupName", "UpStation"}, {"Members", {4}}, {"AlignMode", "right"}}}}}, 0, 0, {4}, 0, 0, {}},
        {"names are case-sensitive",
         {{"StationGroups", {{{"GroupName", "upstation"}, {"Members", {4}}}}}}, 0, 0, {}, 0, 0, {}},
        {"later element of a name parses over the group",
         {{"StationGroups",
           {{{"GroupName", "DownStation"}, {"Members", {1, 2}}, {"AlignMode", "RIGHT"}},
            {{"GroupName", "DownStation"}, {"Members", {8, 9}}}}}},
         0, 0, {}, 1, 2, {8, 9}},
        {"non-object elements are skipped",
         {{"StationGroups", {1, "x", nullptr, {{"GroupName", "UpStation"}, {"Members", {6}}, {"AlignMode", "LEFT"}}}}},
         0, 6, {6}, 0, 0, {}},
        {"an object of groups is visited by value",
         {{"StationGroups", {{"a", {{"GroupName", "DownStation"}, {"Members", {5}}, {"AlignMode", "RIGHT"}}}}}},
         0, 0, {}, 1, 5, {5}},
        {"null groups", {{"StationGroups", nullptr}}, 0, 0, {}, 0, 0, {}},
    };
    for (const Case& c : cases) {
        Calibrator cal(c.station, json());
        // A case that fails to read ends the whole test here, with the reason the calibrator
        // gives.
        ASSERT_TRUE(cal.ok()) << c.what << ": " << cal.failure();
        expectGroup(cal.up, c.upMode, c.upStation, c.upMembers, 1);
        expectGroup(cal.down, c.downMode, c.downStation, c.downMembers, 1);
    }
}

// LEFT takes the first of 4 and 9, RIGHT the last of 1 and 4, so both groups align on station 4.
// The answer has to be the up group's, which fixes the order in which the groups are asked.
TEST(Calibrator, UpDecidesWhenBothGroupsShareTheAlignStation) {
    json station = {{"StationGroups",
                     {{{"GroupName", "UpStation"}, {"Members", {4, 9}}, {"AlignMode", "LEFT"}},
                      {{"GroupName", "DownStation"}, {"Members", {1, 4}}, {"AlignMode", "RIGHT"}}}}};
    Calibrator c(station, json());
    EXPECT_EQ(c.up.alignStation, 4);
    EXPECT_EQ(c.down.alignStation, 4);
    EXPECT_EQ(c.getAlignType(4), AlignLeft);
}

// This look-up answers for the end of the group opposite the align station. The RIGHT group aligns
// on 7 and answers 1 for station 3; the LEFT group aligns on 1 and answers 2 for station 2. The
// align stations themselves give 0.
TEST(Calibrator, AlignTypeByMembers) {
    json station = {{"StationGroups",
                     {{{"GroupName", "UpStation"}, {"Members", {3, 5, 7}}, {"AlignMode", "RIGHT"}},
                      {{"GroupName", "DownStation"}, {"Members", {1, 2}}, {"AlignMode", "LEFT"}}}}};
    Calibrator c(station, json());
    EXPECT_EQ(c.getAlignTypeByMembers(3), 1);  // RIGHT group: its first member
    EXPECT_EQ(c.getAlignTypeByMembers(7), 0);
    EXPECT_EQ(c.getAlignTypeByMembers(2), 2);  // LEFT group: its last member
    EXPECT_EQ(c.getAlignTypeByMembers(1), 0);
}

TEST(Calibrator, CcdValues) {
    json ccd = {{"ccdAngle", 0.5}, {"pixelSize", {0.02, 0.025}}, {"xOffset", -3.25},
                {"imageToTable", {2, 0, 10, 0, 4, -8}}};
    Calibrator c(json(), ccd);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c.ccdAngle, 0.5);
    // The pixel size is kept in floats, so it is compared with float literals; 0.02 as a double
    // would not be equal.
    EXPECT_EQ(c.getPixelSize(), cv::Point2f(0.02f, 0.025f));
    EXPECT_EQ(c.getXOffset(), -3.25);
    EXPECT_EQ(c.imageToTable.getMatrix(), cv::Matx23d(2, 0, 10, 0, 4, -8));
    const cv::Matx23d inv = c.tableToImage.getMatrix();
    // Inverse worked by hand: u = 2x + 10 gives x = 0.5u - 5, and v = 4y - 8 gives y = 0.25v + 2.
    // The calibrator derives this matrix from imageToTable, hence the small tolerance below.
    const cv::Matx23d expected(0.5, 0, -5, 0, 0.25, 2);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(inv.val[i], expected.val[i], 1e-12);
}

// An array of the right kind but the wrong length, 1 instead of 2 or 3 instead of 6, counts as not
// given: the default stays and ok() holds. A value of the wrong type fails the calibration
// instead.
TEST(Calibrator, ArraysOfAnotherLengthAreIgnored) {
    Calibrator c(json(), {{"pixelSize", {0.02}}, {"imageToTable", {1, 2, 3}}});
    EXPECT_TRUE(c.ok());
    EXPECT_EQ(c.getPixelSize(), cv::Point2f(0, 0));
    EXPECT_EQ(c.imageToTable.getMatrix(), cv::Matx23d(1, 0, 0, 0, 1, 0));
}

// Fractions are cut, not rounded: 2.9 becomes scale 2 and member 1.5 becomes 1. The boolean true
// also counts as the number 1.
TEST(Calibrator, NumbersConvertAsTheJsonLibraryConvertsThem) {
    Calibrator c({{"MinificationScale", 2.9}, {"StationGroups", {{{"GroupName", "UpStation"}, {"Members", {1.5, true}}}}}},
                 {{"ccdAngle", 3}});
    ASSERT_TRUE(c.ok()) << c.failure();
    EXPECT_EQ(c.getMinificationScale(), 2);
    EXPECT_EQ(c.up.members, (std::vector<int>{1, 1}));
    EXPECT_EQ(c.ccdAngle, 3.0);
}

TEST(Calibrator, BadValuesFailTheCalibrationWithoutThrowing) {
    // The CCD cases pair their bad value with this readable station. Its scale 2 and member 3
    // differ from the defaults, so finding 1 and no members afterwards shows that the station part
    // was dropped too.
    const json good = {{"StationGroups", {{{"GroupName", "UpStation"}, {"Members", {3}}, {"AlignMode", "LEFT"}}}},
                       {"MinificationScale", 2}};
    struct Case {
        const char* what;
        json station;
        json ccd;
    };
    // The singular matrix has the determinant 1 * 4 - 2 * 2 = 0, so tableToImage could not be
    // derived from it. The scale 0.5 is a number but lies below the smallest scale accepted, 1.
    const Case cases[] = {
        {"scale 0", {{"MinificationScale", 0}}, json()},
        {"negative scale", {{"MinificationScale", -2}}, json()},
        {"fraction below 1", {{"MinificationScale", 0.5}}, json()},
        {"scale past int", {{"MinificationScale", 1e20}}, json()},
        {"scale as text", {{"MinificationScale", "2"}}, json()},
        {"group name not text", {{"StationGroups", {{{"GroupName", 1}}}}}, json()},
        {"members not an array", {{"StationGroups", {{{"GroupName", "UpStation"}, {"Members", 3}}}}}, json()},
        {"member as text", {{"StationGroups", {{{"GroupName", "UpStation"}, {"Members", {"3"}}}}}}, json()},
        {"align mode not text",
         {{"StationGroups", {{{"GroupName", "UpStation"}, {"Members", {3}}, {"AlignMode", 1}}}}}, json()},
        {"angle as text", good, {{"ccdAngle", "0.5"}}},
        {"pixel size a number", good, {{"pixelSize", 0.02}}},
        {"pixel size holding text", good, {{"pixelSize", {"a", "b"}}}},
        {"offset as array", good, {{"xOffset", {1}}}},
        {"singular image-to-table", good, {{"imageToTable", {1, 2, 0, 2, 4, 0}}}},
        {"all-zero image-to-table", good, {{"imageToTable", {0, 0, 0, 0, 0, 0}}}},
        {"image-to-table as object", good, {{"imageToTable", {{"a", 1}}}}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Calibrator> cal;
        // Built on the heap so that the object outlives the statement inside the macro and can be
        // examined below.
        ASSERT_NO_THROW(cal.reset(new Calibrator(c.station, c.ccd))) << c.what;
        EXPECT_FALSE(cal->ok()) << c.what;
        EXPECT_FALSE(cal->failure().empty()) << c.what;
        // Nothing half-read survives: a failed calibration holds the defaults.
        EXPECT_EQ(cal->getMinificationScale(), 1) << c.what;
        EXPECT_TRUE(cal->up.members.empty()) << c.what;
        EXPECT_EQ(cal->imageToTable.getMatrix(), cv::Matx23d(1, 0, 0, 0, 1, 0)) << c.what;
    }
}

// The look-up goes by the corner field, not by the index, and the first match wins: records 1 and
// 3 both have corner 2, and record 1 is returned. The two lists are searched separately, so corner
// 3 is found in the second and not in the first. The result points into the set, so it is valid
// only as long as the set's vector is neither destroyed nor reallocated.
TEST(Calibrator, CornerTargetLookUp) {
    AlignTargetSet set;
    set.cornerTargets.resize(4);
    set.cornerTargets[0].corner = 0;
    set.cornerTargets[1].corner = 2;
    set.cornerTargets[2].corner = 1;
    set.cornerTargets[3].corner = 2;
    set.cornerTargets2.resize(1);
    set.cornerTargets2[0].corner = 3;
    EXPECT_EQ(Calibrator::getCornerTarget(set, 0), nullptr);  // even with a record of corner 0
    EXPECT_EQ(Calibrator::getCornerTarget(set, 2), &set.cornerTargets[1]);
    EXPECT_EQ(Calibrator::getCornerTarget(set, 1), &set.cornerTargets[2]);
    EXPECT_EQ(Calibrator::getCornerTarget(set, 3), nullptr);
    EXPECT_EQ(Calibrator::getCornerTarget2(set, 3), &set.cornerTargets2[0]);
    EXPECT_EQ(Calibrator::getCornerTarget2(set, 2), nullptr);
}

// 1000 / 3 = 333 and 700 / 3 = 233, rounded down. These cover 999 x 699 source pixels; the last
// column and the last row are left out rather than squeezed in.
TEST(Minifier, ScaleThreeDropsTheRemainders) {
    cv::Mat src(700, 1000, CV_8UC3, cv::Scalar(10, 20, 30));
    cv::Mat dst;
    Minifier(Minifier::Params{3}).minify(src, dst);
    EXPECT_EQ(dst.size(), cv::Size(333, 233));
    EXPECT_EQ(dst.type(), CV_8UC3);
    // Same as OpenCV's own reduction of the 999 x 699 region.
    cv::Mat expected;
    cv::resize(src(cv::Rect(0, 0, 999, 699)), expected, cv::Size(333, 233), 0, 0, cv::INTER_LINEAR);
    EXPECT_EQ(cv::norm(dst, expected, cv::NORM_INF), 0);
}

TEST(Minifier, MinifiedSizes) {
    struct Case {
        cv::Size src;
        int scale;
        cv::Size expected;
    };
    const Case cases[] = {{{1000, 700}, 2, {500, 350}}, {{1001, 701}, 2, {500, 350}}, {{5, 4}, 4, {1, 1}},
                          {{17, 33}, 8, {2, 4}},        {{640, 480}, 1, {640, 480}}};
    for (const Case& c : cases) {
        cv::Mat src(c.src, CV_8U, cv::Scalar(7));
        cv::Mat dst;
        Minifier(Minifier::Params{c.scale}).minify(src, dst);
        EXPECT_EQ(dst.size(), c.expected) << c.src << " / " << c.scale;
        EXPECT_EQ(dst.at<unsigned char>(0, 0), 7);
    }
}

// At scale 1 the result is another header on the same pixels, so writing to one image changes the
// other. An empty image passes through here, while a larger scale raises on it.
TEST(Minifier, ScaleOneSharesThePixels) {
    cv::Mat src(4, 4, CV_8U, cv::Scalar(1));
    cv::Mat dst;
    Minifier(Minifier::Params{1}).minify(src, dst);
    EXPECT_EQ(dst.data, src.data);
    cv::Mat empty;
    Minifier(Minifier::Params{1}).minify(cv::Mat(), empty);
    EXPECT_TRUE(empty.empty());
}

TEST(Minifier, EmptyImageWithALargerScaleRaises) {
    cv::Mat dst;
    EXPECT_THROW(Minifier(Minifier::Params{2}).minify(cv::Mat(), dst), cv::Exception);
}

TEST(Minifier, ScaleBelowOneActsAsOne) {
    cv::Mat src(4, 6, CV_8U, cv::Scalar(1));
    for (int scale : {0, -3}) {
        cv::Mat dst;
        Minifier(Minifier::Params{scale}).minify(src, dst);
        EXPECT_EQ(dst.data, src.data) << scale;
    }
}

// The 3 x 2 image grows to 6 x 4 and is placed at the top left of 7 x 5; row 4 and column 6 are
// filled with 0. The Mat constructor and at() take the row first, cv::Size the width.
TEST(Minifier, MagnifyPadsToTheFullSize) {
    cv::Mat small(2, 3, CV_8U, cv::Scalar(50));
    cv::Mat dst;
    Minifier(Minifier::Params{2}).magnify(small, cv::Size(7, 5), dst);
    ASSERT_EQ(dst.size(), cv::Size(7, 5));
    EXPECT_EQ(dst.at<unsigned char>(0, 0), 50);
    EXPECT_EQ(dst.at<unsigned char>(3, 5), 50);
    EXPECT_EQ(dst.at<unsigned char>(4, 0), 0);
    EXPECT_EQ(dst.at<unsigned char>(0, 6), 0);
}

// The four numbers are divided separately and rounded down: 10, 21, 33 and 7 by 4 give 2, 5, 8 and
// 1. The bottom edge at 28 therefore lands on 5 + 1 = 6, not on 28 / 4 = 7.
TEST(Minifier, MinifyRect) {
    cv::Rect r(10, 21, 33, 7);
    Minifier(Minifier::Params{4}).minifyRect(r);
    EXPECT_EQ(r, cv::Rect(2, 5, 8, 1));
    Minifier(Minifier::Params{1}).minifyRect(r);
    EXPECT_EQ(r, cv::Rect(2, 5, 8, 1));
}

// Positions and sizes are both multiplied by the scale, negative coordinates included. The values
// are exact in binary, so plain equality on floats is enough.
TEST(Minifier, MagnifyRecordScalesBothPlacements) {
    DefectBase d;
    d.id = 4;
    d.type = 13;
    d.center = {1.5f, 2.f};
    d.box = {1.f, 2.f, 3.f, 4.f};
    d.markId = 6;
    d.markCenter = {-1.f, 0.25f};
    d.markBox = {0.5f, 1.f, 2.f, 8.f};
    Minifier(Minifier::Params{4}).magnifyRecord(d);
    EXPECT_EQ(d.center, cv::Point2f(6.f, 8.f));
    EXPECT_EQ(d.box, cv::Rect_<float>(4.f, 8.f, 12.f, 16.f));
    EXPECT_EQ(d.markCenter, cv::Point2f(-4.f, 1.f));
    EXPECT_EQ(d.markBox, cv::Rect_<float>(2.f, 4.f, 8.f, 32.f));
    EXPECT_EQ(d.id, 4);  // the identifiers and the code stay
    EXPECT_EQ(d.type, 13);
    EXPECT_EQ(d.markId, 6);
}
