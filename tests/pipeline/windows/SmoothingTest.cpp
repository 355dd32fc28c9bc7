#include "pipeline/windows/Smoothing.h"

#include "tests/support/AffineTestRegistrator.h"
#include "tests/support/OmpThreads.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace {

cv::Mat translation(double dx, double dy) { return (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy); }

ThresholdRecord record(cv::Point loc, cv::Size size, std::vector<cv::Point> placements) {
    ThresholdRecord r;
    r.loc = loc;
    r.image = cv::Mat(size, CV_8UC1, cv::Scalar(255));
    for (const cv::Point& d : placements) r.pieces.push_back({translation(d.x, d.y)});
    return r;
}

// Zero-mean fine structure: values -10..10, constant over 8 x 8 blocks.
cv::Mat blockNoise(cv::Size size, unsigned seed) {
    cv::RNG rng(seed);
    cv::Mat n(size, CV_32SC1);
    for (int by = 0; by < size.height; by += 8) {
        for (int bx = 0; bx < size.width; bx += 8) {
            n(cv::Rect(bx, by, 8, 8) & cv::Rect(cv::Point(0, 0), size)).setTo(rng.uniform(-10, 11));
        }
    }
    return n;
}

const AffineTestRegistrator kIdentity;

}  // namespace

TEST(Smoothing, PreparePiecesPlacesEachRepetitionThroughTheMapper) {
    // ref = online + (5, 5): a piece shows 5 px up-left of its reference place.
    const AffineTestRegistrator reg = AffineTestRegistrator::translation(cv::Point2f(5, 5));
    Smoothing s{Smoothing::Params()};
    std::vector<ThresholdRecord> records = {record({10, 20}, {30, 40}, {{100, 0}, {5000, 0}})};
    records.push_back(ThresholdRecord());  // empty image: an unusable step
    s.preparePieces(records, &reg, cv::Rect(0, 0, 1000, 1000));
    ASSERT_EQ(s.getSteps().size(), 2u);
    const ThreshStep& step = s.getSteps()[0];
    ASSERT_EQ(step.pieces.size(), 1u);  // the second placement misses the valid area
    EXPECT_EQ(step.pieces[0].roi, cv::Rect(105, 15, 30, 40));
    const cv::Matx23d t = step.pieces[0].transform;
    EXPECT_NEAR(t(0, 2), 105, 1e-6);
    EXPECT_NEAR(t(1, 2), 15, 1e-6);
    EXPECT_EQ(step.onlineThresh.size(), cv::Size(30, 40));
    EXPECT_EQ(cv::countNonZero(step.onlineThresh), 0);
    EXPECT_EQ(cv::countNonZero(step.refThresh != records[0].image), 0);
    EXPECT_TRUE(s.getSteps()[1].onlineThresh.empty());

    Smoothing none{Smoothing::Params()};
    none.preparePieces(records, nullptr, cv::Rect(0, 0, 1000, 1000));
    EXPECT_TRUE(none.getSteps().empty());
}

TEST(Smoothing, OneRecordPlacedTwiceIsAveragedUnderBothPieces) {
    const cv::Size size(1024, 1024);
    const cv::Rect a(128, 128, 256, 256);
    const cv::Rect b(640, 128, 256, 256);
    const cv::Mat na = blockNoise(a.size(), 1);
    const cv::Mat nb = blockNoise(b.size(), 2);
    cv::Mat map32(size, CV_32SC1, cv::Scalar(100));
    map32(a) += na;
    map32(b) += nb;
    cv::Mat map;
    map32.convertTo(map, CV_8U);
    const cv::Mat input = map.clone();

    Smoothing s{Smoothing::Params()};
    s.preparePieces({record(a.tl(), a.size(), {{0, 0}, {b.x - a.x, 0}})}, &kIdentity, cv::Rect(cv::Point(0, 0), size));
    s.smooth(&map, &map, 2);

    // Well inside both pieces (where the coarse blending keeps the pasted
    // average), at the centres of the noise blocks.
    const cv::Mat mean = 100 + (na + nb) / 2;
    int checked = 0;
    for (int y = 52; y < 204; y += 8) {
        for (int x = 52; x < 204; x += 8) {
            const int expected = mean.at<int>(y, x);
            EXPECT_NEAR(map.at<uchar>(a.y + y, a.x + x), expected, 2) << "piece a at " << x << "," << y;
            EXPECT_NEAR(map.at<uchar>(b.y + y, b.x + x), expected, 2) << "piece b at " << x << "," << y;
            ++checked;
        }
    }
    EXPECT_EQ(checked, 19 * 19);

    // Far from the pieces and the zeroed border columns the map keeps its level.
    const cv::Rect far(128, 704, 768, 296);
    cv::Mat diff;
    cv::absdiff(map(far), input(far), diff);
    double worst = 0;
    cv::minMaxLoc(diff, nullptr, &worst);
    EXPECT_LE(worst, 2.0);
}

// The per-pixel steps of the averaging run in row bands on several threads:
// a noisy map under three overlapping placements of one large record (means
// over one, two and three samples) comes out the same on one and on eight
// threads, the averaged record as well as the map.
TEST(Smoothing, SameMapOnOneAndEightThreads) {
    const cv::Size size(2048, 1536);
    cv::Mat map(size, CV_8UC1);
    cv::RNG rng(5);
    rng.fill(map, cv::RNG::UNIFORM, 40, 200);
    const ThresholdRecord r = record({100, 120}, {1200, 900}, {{0, 0}, {301, 77}, {613, 410}});
    cv::Mat out[2];
    cv::Mat averaged[2];
    for (int k = 0; k < 2; ++k) {
        OmpThreads t(k == 0 ? 1 : 8);
        Smoothing s{Smoothing::Params()};
        s.preparePieces({r}, &kIdentity, cv::Rect(cv::Point(0, 0), size));
        ASSERT_EQ(s.getSteps().size(), 1u);
        ASSERT_EQ(s.getSteps()[0].pieces.size(), 3u);
        out[k] = map.clone();
        s.smooth(&out[k], &out[k], 2);
        averaged[k] = s.getSteps()[0].onlineThresh;
    }
    EXPECT_GT(cv::countNonZero(out[0] != map), 0);
    EXPECT_EQ(averaged[0].size(), cv::Size(600, 450));
    EXPECT_EQ(cv::countNonZero(averaged[0] != averaged[1]), 0);
    EXPECT_EQ(cv::countNonZero(out[0] != out[1]), 0);
}

TEST(Smoothing, WhereTwoRecordsOverlapTheLaterOneIsPasted) {
    // Record "pair" averages a with a' (512 px to the right); record "single"
    // has one piece overlapping a, whose average is the map itself.
    const cv::Size size(1024, 1024);
    const cv::Rect a(128, 128, 256, 256);
    const cv::Rect a2(640, 128, 256, 256);
    const cv::Rect single(192, 192, 256, 256);
    const cv::Mat na = blockNoise(a.size(), 3);
    const cv::Mat na2 = blockNoise(a2.size(), 4);
    cv::Mat map32(size, CV_32SC1, cv::Scalar(100));
    map32(a) += na;
    map32(a2) += na2;
    cv::Mat input;
    map32.convertTo(input, CV_8U);
    const ThresholdRecord pair = record(a.tl(), a.size(), {{0, 0}, {a2.x - a.x, 0}});
    const ThresholdRecord one = record(single.tl(), single.size(), {{0, 0}});
    const cv::Mat averaged = 100 + (na + na2) / 2;

    struct Case {
        const char* name;
        std::vector<ThresholdRecord> records;
        bool singleLast;
    };
    const Case cases[] = {{"single last", {pair, one}, true}, {"pair last", {one, pair}, false}};
    for (const Case& c : cases) {
        Smoothing s{Smoothing::Params()};
        s.preparePieces(c.records, &kIdentity, cv::Rect(cv::Point(0, 0), size));
        cv::Mat map = input.clone();
        s.smooth(&map, &map, 2);
        // Block centres well inside the overlap (a's x, y 100..220).
        for (int y = 100; y < 220; y += 8) {
            for (int x = 100; x < 220; x += 8) {
                const int expected = c.singleLast ? input.at<uchar>(a.y + y, a.x + x) : averaged.at<int>(y, x);
                EXPECT_NEAR(map.at<uchar>(a.y + y, a.x + x), expected, 2) << c.name << " at " << x << "," << y;
            }
        }
    }
}

TEST(Smoothing, ASecondMapIsSmoothedLikeTheFirst) {
    // The first pass leaves the averaged thresholds in the steps; a second
    // pass over another map must not read their size as the record's.
    const cv::Size size(512, 512);
    const cv::Rect a(96, 96, 128, 128);
    const cv::Rect b(288, 96, 128, 128);
    cv::Mat map32(size, CV_32SC1, cv::Scalar(100));
    map32(a) += blockNoise(a.size(), 5);
    map32(b) += blockNoise(b.size(), 6);
    cv::Mat input;
    map32.convertTo(input, CV_8U);
    const std::vector<ThresholdRecord> records = {record(a.tl(), a.size(), {{0, 0}, {b.x - a.x, 0}})};
    for (int scale : {1, 2}) {
        Smoothing fresh{Smoothing::Params()};
        fresh.preparePieces(records, &kIdentity, cv::Rect(cv::Point(0, 0), size));
        cv::Mat once = input.clone();
        fresh.smooth(&once, &once, scale);

        Smoothing reused{Smoothing::Params()};
        reused.preparePieces(records, &kIdentity, cv::Rect(cv::Point(0, 0), size));
        cv::Mat first = input.clone();
        reused.smooth(&first, &first, scale);
        cv::Mat second = input.clone();
        reused.smooth(&second, &second, scale);
        EXPECT_EQ(cv::countNonZero(second != once), 0) << "scale " << scale;
    }
}

TEST(Smoothing, SmallMapsPassThrough) {
    // A constant map stays constant however small: the coarse images are at
    // least one pixel.
    for (const cv::Size size : {cv::Size(20, 18), cv::Size(40, 40), cv::Size(63, 63), cv::Size(100, 30)}) {
        for (int scale : {1, 2}) {
            Smoothing::Params p;
            p.padding = 0;
            Smoothing s(p);
            s.preparePieces({record({0, 0}, size, {{0, 0}})}, &kIdentity, cv::Rect(cv::Point(0, 0), size));
            cv::Mat map(size, CV_8UC1, cv::Scalar(90));
            ASSERT_NO_THROW(s.smooth(&map, &map, scale)) << size << " scale " << scale;
            ASSERT_EQ(map.size(), size);
            EXPECT_EQ(cv::countNonZero(map != 90), 0) << size << " scale " << scale;
        }
    }
}

TEST(Smoothing, WithoutAUsableStepTheMapIsLeftAsItIs) {
    ThresholdRecord noPieces = record({0, 0}, {50, 50}, {});
    ThresholdRecord noImage = record({0, 0}, {50, 50}, {{0, 0}});
    noImage.image = cv::Mat();
    const std::vector<std::vector<ThresholdRecord>> cases = {{}, {noPieces}, {noPieces, noImage}};
    cv::RNG rng(3);
    for (size_t i = 0; i < cases.size(); ++i) {
        Smoothing s{Smoothing::Params()};
        s.preparePieces(cases[i], &kIdentity, cv::Rect(0, 0, 300, 200));
        cv::Mat map(200, 300, CV_8UC1);
        rng.fill(map, cv::RNG::UNIFORM, 1, 255);
        const cv::Mat before = map.clone();
        s.smooth(&map, &map, 2);
        EXPECT_EQ(cv::countNonZero(map != before), 0) << "case " << i;
    }
}

TEST(Smoothing, SeparateOutputLeavesTheSourceAlone) {
    const cv::Size size(300, 257);  // odd height: the last row keeps the source's value
    cv::Mat src(size, CV_8UC1);
    cv::RNG(5).fill(src, cv::RNG::UNIFORM, 60, 160);
    const cv::Mat before = src.clone();
    const std::vector<ThresholdRecord> records = {record({40, 40}, {80, 80}, {{0, 0}, {120, 100}})};

    Smoothing separate{Smoothing::Params()};
    separate.preparePieces(records, &kIdentity, cv::Rect(cv::Point(0, 0), size));
    cv::Mat dst;
    separate.smooth(&src, &dst, 2);
    EXPECT_EQ(cv::countNonZero(src != before), 0);

    Smoothing inPlace{Smoothing::Params()};
    inPlace.preparePieces(records, &kIdentity, cv::Rect(cv::Point(0, 0), size));
    cv::Mat same = before.clone();
    inPlace.smooth(&same, &same, 2);

    ASSERT_EQ(dst.size(), size);
    EXPECT_EQ(cv::countNonZero(dst != same), 0);
    // The row the working scale leaves out is the source's, its border
    // columns zeroed.
    const cv::Mat last = dst.row(size.height - 1);
    EXPECT_EQ(cv::countNonZero(last.colRange(0, 16)), 0);
    EXPECT_EQ(cv::countNonZero(last.colRange(size.width - 16, size.width)), 0);
    EXPECT_EQ(cv::countNonZero(dst.row(size.height - 1).colRange(16, size.width - 16) !=
                               before.row(size.height - 1).colRange(16, size.width - 16)),
              0);
}

TEST(Smoothing, CopyTilesTakesEachTileFromItsReferencePlace) {
    // ref = online + (10, 5)
    const AffineTestRegistrator reg = AffineTestRegistrator::translation(cv::Point2f(10, 5));
    cv::Mat source(400, 700, CV_8UC1);
    cv::RNG(9).fill(source, cv::RNG::UNIFORM, 1, 256);
    const Smoothing s{Smoothing::Params()};
    // Tiles: x 0..255, 256..511, 512..599 by y 0..255, 256..299; the area
    // leaves out the first 20 columns.
    const cv::Mat out = s.copyTiles(source, reg, cv::Size(600, 300), cv::Rect(20, 0, 580, 300));
    ASSERT_EQ(out.size(), cv::Size(600, 300));
    EXPECT_EQ(cv::countNonZero(out.colRange(0, 20)), 0);
    // Every tile's shifted reference place lies inside the 700 x 400 source.
    const cv::Mat expected = source(cv::Rect(30, 5, 580, 300));
    EXPECT_EQ(cv::countNonZero(out(cv::Rect(20, 0, 580, 300)) != expected), 0);

    // A tile whose reference place leaves the source stays zero.
    const AffineTestRegistrator far = AffineTestRegistrator::translation(cv::Point2f(200, 0));
    const cv::Mat partly = s.copyTiles(source, far, cv::Size(600, 300), cv::Rect(0, 0, 600, 300));
    EXPECT_EQ(cv::countNonZero(partly(cv::Rect(0, 0, 256, 300)) != source(cv::Rect(200, 0, 256, 300))), 0);
    EXPECT_EQ(cv::countNonZero(partly.colRange(256, 600)), 0);
}
