/*
 * Checks three things the detectors share: the loop that feeds items to a detector, the switch
 * with its enable flags, and the choice of a size row by key. For the loop, a test fills a list of
 * items, runs detectFeatures on a detector that logs its calls, then compares the log with the
 * defects that came out. The switch and row tests need no items and compare returned values
 * directly.
 */
#include "pipeline/detectors/DetectorSwitch.h"
#include "pipeline/detectors/FeatureDetectorBase.h"
#include "pipeline/detectors/SelectGroup.h"
#include "platform/offlinedata/LearnWindow.h"

#include <gtest/gtest.h>

#include <deque>
#include <utility>
#include <vector>

namespace {

// Accepts type 40 only; records every call and adds one pad defect whose
// type is the item's position in the calls.
class RecordingDetector : public FeatureDetectorBase {
public:
    explicit RecordingDetector(bool keep) : keep_(keep) {}
    bool accepts(int type, int) const override {
        // Logged before the type test, so refused types show up in the log too.
        acceptCalls.push_back(type);
        return type == 40;
    }
    bool detect(FeatureItem& item, FeatureDefects& defects, int mode) const override {
        // Keeps the address, not a copy, so a test can tell which element was passed; the item
        // list must not grow or die before the comparison.
        detected.push_back(&item);
        modes.push_back(mode);
        PadDefect d;
        d.type = 13;
        // Added even when keep_ is false, so a rejected call has a defect to lose.
        defects.padDefects.push_back(d);
        return keep_;
    }
    mutable std::vector<int> acceptCalls;
    mutable std::vector<const FeatureItem*> detected;
    mutable std::vector<int> modes;

private:
    bool keep_;
};

struct Items {
    // Items hold pointers into this container. A deque leaves existing elements in place on
    // push_back, whereas a growing vector could move them and leave info dangling.
    std::deque<LearnFeature> features;
    PoolVector<FeatureItem> items;
    void add(int type, int subtype, bool matched) {
        features.push_back(LearnFeature{});
        features.back().type = type;
        features.back().subtype = subtype;
        FeatureItem item;
        item.info = &features.back();
        item.matched = matched;
        items.push_back(item);
    }
};

TEST(DetectorFramework, LoopSkipsUnmatchedAndUnacceptedAndKeepsOrder) {
    Items in;
    in.add(40, 8, true);
    in.add(40, 4, false);  // never shown to accepts or detect
    in.add(120, 12, true);
    in.add(40, 16, true);
    RecordingDetector det(true);
    std::vector<FeatureDefects> out;
    det.detectFeatures(in.items, out, 1);

    // Four items give three calls: the unmatched one is missing, while 120 is asked about and
    // refused.
    EXPECT_EQ(det.acceptCalls, (std::vector<int>{40, 120, 40}));
    ASSERT_EQ(det.detected.size(), 2u);
    EXPECT_EQ(det.detected[0], &in.items[0]);
    EXPECT_EQ(det.detected[1], &in.items[3]);
    EXPECT_EQ(det.modes, (std::vector<int>{1, 1}));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].type, 40);
    EXPECT_EQ(out[0].subtype, 8);
    EXPECT_EQ(out[1].subtype, 16);
    EXPECT_EQ(out[0].padDefects.size(), 1u);
}

TEST(DetectorFramework, DefectsOfARejectingDetectAreLost) {
    Items in;
    in.add(40, 8, true);
    in.add(40, 16, true);
    RecordingDetector det(false);
    std::vector<FeatureDefects> out;
    det.detectFeatures(in.items, out, 1);
    EXPECT_EQ(det.detected.size(), 2u);
    EXPECT_TRUE(out.empty());
}

TEST(DetectorFramework, InitDefectsCopiesTypeAndSubtype) {
    LearnFeature f;
    f.type = 160;
    f.subtype = 16;
    FeatureDefects d;
    // The starting values differ from 160 and 16, so the later checks can pass only if both fields
    // were written.
    EXPECT_EQ(d.type, 0);
    EXPECT_EQ(d.subtype, 4);
    FeatureDetectorBase::initDefects(d, f);
    EXPECT_EQ(d.type, 160);
    EXPECT_EQ(d.subtype, 16);
}

TEST(DetectorFramework, DefaultSwitchIsEnabledWithoutOffset) {
    DetectorSwitch sw;
    EXPECT_TRUE(sw.anyEnabled());
    EXPECT_EQ(sw.offset, 0.f);
    for (int i = 0; i < 4; ++i) {
        DetectorSwitch one;
        for (bool& e : one.enable) e = false;
        EXPECT_FALSE(one.anyEnabled());
        // One flag at a time, so a flag left out of anyEnabled would fail at its own index.
        one.enable[i] = true;
        EXPECT_TRUE(one.anyEnabled()) << i;
    }
}

void expectRow(const SizeRangeRow6& r, std::vector<float> v) {
    EXPECT_EQ((std::vector<float>{r.lo, r.hi, r.limit, r.ratio, r.third, r.fourth}), v);
}

TEST(SelectGroup, Row6Table) {
    // The rows overlap on [5, 10). Key 7 matches both: lo and hi stay 0 and 10 from the first,
    // while ratio becomes min(0.5, 0.2) = 0.2, third min(1, 0) = 0 and fourth min(1, 2) = 1.
    const std::vector<SizeRangeRow6> two = {{0, 10, 2.0f, 0.5f, 1, 1}, {5, 20, 3.0f, 0.2f, 0, 2}};
    struct Case {
        std::vector<SizeRangeRow6> rows;
        float key;
        std::vector<float> expect;
    };
    const std::vector<Case> cases = {
        {{}, 5.f, {0, 0, 3.0f, 0.33f, 0, 0}},                  // empty table: default row
        {two, 7.f, {0, 10, 2.0f, 0.2f, 0, 1}},                 // first whole, later lower the values
        {two, 0.f, {0, 10, 2.0f, 0.5f, 1, 1}},                 // lo included
        {two, 10.f, {5, 20, 3.0f, 0.2f, 0, 2}},                // hi excluded
        {two, 20.f, {0, 0, 3.0f, 0.33f, 0, 0}},                // past every row
        {two, -1.f, {0, 0, 3.0f, 0.33f, 0, 0}},
        // A first match with hi 0 cannot exist (lo <= key < 0 <= lo fails for lo >= 0) unless lo
        // is negative: it keeps the no-match mark, so the next match replaces it whole.
        {{{-5, 0, 1.0f, 0.1f, 0, 0}, {-5, 10, 9.0f, 0.9f, 2, 2}}, -1.f, {-5, 10, 9.0f, 0.9f, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        expectRow(selectGroup(c.rows, c.key), c.expect);
    }
}

TEST(SelectGroup, Row3Table) {
    // Key 7 lies in all three rows. The ratio goes from 0.5 to 0.2 and the last row's 0.4 does not
    // raise it again, so the lowest match wins, not the latest.
    const std::vector<SizeRangeRow3> rows = {{0, 10, 0.5f}, {5, 20, 0.2f}, {6, 8, 0.4f}};
    const std::vector<std::pair<float, std::vector<float>>> cases = {
        {7.f, {0, 10, 0.2f}}, {2.f, {0, 10, 0.5f}}, {12.f, {5, 20, 0.2f}}, {25.f, {0, 0, 0.33f}}};
    for (const auto& c : cases) {
        const SizeRangeRow3 r = selectGroup(rows, c.first);
        EXPECT_EQ((std::vector<float>{r.lo, r.hi, r.ratio}), c.second) << c.first;
    }
    // The vector type is spelled out because a bare {} would not say which row type is meant.
    const SizeRangeRow3 none = selectGroup(std::vector<SizeRangeRow3>{}, 1.f);
    EXPECT_EQ(none.ratio, 0.33f);
}

}  // namespace
