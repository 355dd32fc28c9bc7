#include "tests/support/SampleDataSet.h"

#include "pipeline/records/FeatureCodes.h"

#include <opencv2/imgproc.hpp>

namespace {

// The gray value depends on position and seed alone: seed 1 at x 2, y 1 gives 14 + 13 + 31 = 58.
// As 31 is odd, seeds less than 256 apart give different images at equal size, so swapped images
// show up in a comparison.
cv::Mat pattern(int w, int h, int seed) {
    cv::Mat img(h, w, CV_8UC1);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) img.at<uchar>(y, x) = static_cast<uchar>((x * 7 + y * 13 + seed * 31) % 256);
    }
    return img;
}

RefCEL squareContour(float side, int id) {
    RefCEL c;
    // The first corner is repeated to close the square: five points, but four sides, so side 7.5
    // gives length 30.
    const cv::Point2f corners[] = {{10.f, 10.f}, {10.f + side, 10.f}, {10.f + side, 10.f + side},
                                   {10.f, 10.f + side}, {10.f, 10.f}};
    for (const cv::Point2f& p : corners) c.points.push_back({p, cv::Point2f(0.6f, 0.8f)});
    c.length = 4 * side;
    c.maxSegment = side;
    c.id = id;
    c.sourceId = 3;
    c.enabled = false;
    c.matched = true;
    c.keys = {{0, 0.25f}, {2, 0.5f}};
    RefFixedThinInfo thin;
    thin.begin = {0, 0.5f};
    thin.middle = {1, 0.f};
    thin.end = {1, 0.75f};
    thin.value = 2.5f;
    c.fixedThinInfos = {thin, RefFixedThinInfo()};
    return c;
}

}  // namespace

std::shared_ptr<PCBOfflineDataImpl> makeSampleDataSet() {
    auto data = std::make_shared<PCBOfflineDataImpl>();
    data->ccdCalibration.loaded = true;
    data->ccdCalibration.stationJson = nlohmann::json::parse(
        R"({"StationGroups":[{"GroupName":"UpStation","Members":[1,2],"AlignMode":"LEFT"}],"MinificationScale":1})");
    data->ccdCalibration.ccdJson =
        nlohmann::json::parse(R"({"ccdAngle":0.5,"pixelSize":[0.02,0.021],"xOffset":-3.25})");

    AlignTargetSet& set = data->referenceTargets.targets;
    data->referenceTargets.loaded = true;
    set.cornerTargets = {{pattern(16, 12, 1), cv::Point(5, 6), 1}, {pattern(8, 8, 2), cv::Point(70, 6), 2}};
    set.cornerTargets2 = {{pattern(9, 7, 3), cv::Point(1, 2), 4}};
    set.type0Targets = {{pattern(10, 10, 4), cv::Point(20, 30), cv::Size(200, 210)}};
    set.type1Targets = {{pattern(12, 10, 5), cv::Point(40, 50), cv::Size(300, 310)}};
    set.type2Targets = {{pattern(10, 14, 6), cv::Point(60, 70), cv::Size(400, 410)},
                        {pattern(6, 6, 7), cv::Point(61, 71), cv::Size(0, 0)}};

    data->registrationTargets.loaded = true;
    data->registrationTargets.targets = {{cv::Point(100, 120), pattern(32, 32, 8), cv::Size(64, 64)},
                                         {cv::Point(300, 20), pattern(24, 32, 9), cv::Size(48, 40)}};
    data->complementTargets.targets = {{cv::Point(7, 9), pattern(16, 16, 10), cv::Size(1, 2)}};
    data->referenceImage.image = pattern(96, 80, 11);
    data->criticalImage.image = pattern(96, 80, 12);

    BoardBlock& board = data->board;
    board.loaded = true;
    board.pixelValue = 61.728394f;
    board.borderMasks = {{cv::Point(0, 0), pattern(96, 80, 13)}, {cv::Point(48, 0), pattern(48, 80, 14)}};
    ThresholdRecord record;
    record.loc = cv::Point(4, 5);
    record.image = pattern(20, 10, 15);
    record.pieces = {{(cv::Mat_<double>(2, 3) << 1, 0, 0, 0, 1, 0)},
                     {(cv::Mat_<double>(2, 3) << 0.999, -0.01, 48.125, 0.01, 0.999, -0.5)}};
    board.thresholdRecords = {record, ThresholdRecord()};

    LearnWindow window;
    window.regionIndex = 1;
    // Inside border mask 1, as the reader requires.
    window.rect = cv::Rect2f(48.5f, 0.25f, 40.f, 60.5f);
    window.cels.cels = {squareContour(20.f, 0), squareContour(7.5f, 1)};
    window.cels.count = 2;
    window.cels.indexed = false;
    window.cels.tag = true;
    window.ctrlPoints = {{58.75f, 10.25f}, {68.5f, 30.f}, {59.f, 10.f}, {62.f, 17.5f}};
    LearnFeature line;
    line.type = feature::kLineType;
    line.subtype = feature::kLineSubtype;
    line.ctrlPoints = {window.ctrlPoints[0], window.ctrlPoints[1]};
    line.linePoints = {{1.f, 2.f}, {3.f, 4.f}, {5.f, 6.f}, {7.f, 8.25f}};
    line.nominalWidth = 12.5f;
    LearnFeature pad;
    pad.type = feature::kPadType;
    pad.subtype = feature::kCircleSubtype;
    pad.ctrlPoints = {window.ctrlPoints[2]};
    pad.refCenter = cv::Point2f(13.75f, 13.75f);
    pad.size = 3.75f;
    pad.circleFlags = {0, 1};
    pad.padFlags = {1};
    window.features = {line, pad};
    board.windows = {window, LearnWindow()};
    board.windows[1].regionIndex = 0;
    board.clearances = {{{1.f, 1.f}, {5.5f, 1.f}, {5.5f, 4.f}}, {}};

    OfflineLearnParams& p = data->learnParams;
    p.grayLow = OptionalValue<double>(65.5);
    p.windowPadding = OptionalValue<int>(24);
    p.baseError = OptionalValue<cv::Size>(cv::Size(512, 256));
    p.registratorScale = OptionalValue<float>(2.5f);
    p.stretchingMode = OptionalValue<std::string>("c1_gray_bias");
    p.extraParam = OptionalValue<float>(0.1f);
    return data;
}
