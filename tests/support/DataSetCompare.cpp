/*
 * Compares two PCBOfflineDataImpl objects part by part and reports differences as gtest failures,
 * with a path such as windows[2].features[0] to show where a list element differs.
 * expectEqualDataSets walks the blocks, expectEach pairs up list elements, and small checkers
 * compare one element, with images going through sameImage. Sizes are asserted before elements are
 * indexed. A failed assert leaves only the function it is in, so the caller goes on with the
 * remaining parts. Numbers are compared exactly, with no tolerance.
 */
#include "tests/support/DataSetCompare.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A different number of cels stops here, before indexing could run past the shorter list. The same
// holds for the points, keys and thin parts of one cel, where a mismatch also leaves the cels
// after it unchecked.
void expectRefCELs(const RefCELs& e, const RefCELs& a, const std::string& where) {
    ASSERT_EQ(e.cels.size(), a.cels.size()) << where;
    EXPECT_EQ(e.count, a.count) << where;
    EXPECT_EQ(e.indexed, a.indexed) << where;
    EXPECT_EQ(e.tag, a.tag) << where;
    for (size_t i = 0; i < e.cels.size(); ++i) {
        const RefCEL& ec = e.cels[i];
        const RefCEL& ac = a.cels[i];
        const std::string at = where + ".cels[" + std::to_string(i) + "]";
        EXPECT_EQ(ec.id, ac.id) << at;
        EXPECT_EQ(ec.sourceId, ac.sourceId) << at;
        EXPECT_EQ(ec.enabled, ac.enabled) << at;
        EXPECT_EQ(ec.matched, ac.matched) << at;
        EXPECT_EQ(ec.length, ac.length) << at;
        EXPECT_EQ(ec.maxSegment, ac.maxSegment) << at;
        ASSERT_EQ(ec.points.size(), ac.points.size()) << at;
        for (size_t k = 0; k < ec.points.size(); ++k) {
            EXPECT_EQ(ec.points[k].pos, ac.points[k].pos) << at << " point " << k;
            EXPECT_EQ(ec.points[k].dir, ac.points[k].dir) << at << " point " << k;
        }
        ASSERT_EQ(ec.keys.size(), ac.keys.size()) << at;
        for (size_t k = 0; k < ec.keys.size(); ++k) {
            EXPECT_EQ(ec.keys[k].index, ac.keys[k].index) << at << " key " << k;
            EXPECT_EQ(ec.keys[k].t, ac.keys[k].t) << at << " key " << k;
        }
        ASSERT_EQ(ec.fixedThinInfos.size(), ac.fixedThinInfos.size()) << at;
        for (size_t k = 0; k < ec.fixedThinInfos.size(); ++k) {
            const RefFixedThinInfo& et = ec.fixedThinInfos[k];
            const RefFixedThinInfo& atp = ac.fixedThinInfos[k];
            // One combined check: the message names the thin part but not which of its seven
            // values differs.
            EXPECT_TRUE(et.begin.index == atp.begin.index && et.begin.t == atp.begin.t &&
                        et.middle.index == atp.middle.index && et.middle.t == atp.middle.t &&
                        et.end.index == atp.end.index && et.end.t == atp.end.t && et.value == atp.value)
                << at << " thin part " << k;
        }
    }
}

void expectFeature(const LearnFeature& e, const LearnFeature& a, const std::string& at) {
    EXPECT_EQ(e.type, a.type) << at;
    EXPECT_EQ(e.subtype, a.subtype) << at;
    // The sizes are compared apart from the contents so that a length mismatch prints both
    // numbers; EXPECT_TRUE would say just false.
    EXPECT_EQ(e.ctrlPoints.size(), a.ctrlPoints.size()) << at;
    EXPECT_TRUE(e.ctrlPoints == a.ctrlPoints) << at;
    EXPECT_EQ(e.refCenter, a.refCenter) << at;
    EXPECT_EQ(e.size, a.size) << at;
    EXPECT_EQ(e.circleFlags, a.circleFlags) << at;
    EXPECT_EQ(e.padFlags, a.padFlags) << at;
    EXPECT_EQ(e.linePoints, a.linePoints) << at;
    EXPECT_EQ(e.nominalWidth, a.nominalWidth) << at;
}

void expectWindow(const LearnWindow& e, const LearnWindow& a, const std::string& at) {
    EXPECT_EQ(e.regionIndex, a.regionIndex) << at;
    EXPECT_EQ(e.rect, a.rect) << at;
    // On a mismatch the cels and ctrlPoints of this window are skipped as well.
    ASSERT_EQ(e.features.size(), a.features.size()) << at;
    for (size_t i = 0; i < e.features.size(); ++i) {
        expectFeature(e.features[i], a.features[i], at + ".features[" + std::to_string(i) + "]");
    }
    expectRefCELs(e.cels, a.cels, at);
    EXPECT_TRUE(e.ctrlPoints == a.ctrlPoints) << at;
}

// Runs check on each pair of elements at the same index, so order matters. The label grows on the
// way down: windows becomes windows[2], which expectWindow extends to windows[2].features[0].
template <typename T, typename F>
void expectEach(const std::vector<T>& e, const std::vector<T>& a, const std::string& where, F&& check) {
    ASSERT_EQ(e.size(), a.size()) << where;
    for (size_t i = 0; i < e.size(); ++i) check(e[i], a[i], where + "[" + std::to_string(i) + "]");
}

void expectCorner(const CornerTarget& e, const CornerTarget& a, const std::string& at) {
    EXPECT_TRUE(sameImage(e.image, a.image)) << at;
    EXPECT_EQ(e.loc, a.loc) << at;
    EXPECT_EQ(e.corner, a.corner) << at;
}

void expectAlign(const AlignTarget& e, const AlignTarget& a, const std::string& at) {
    EXPECT_TRUE(sameImage(e.image, a.image)) << at;
    EXPECT_EQ(e.loc, a.loc) << at;
    EXPECT_EQ(e.uniqueSize, a.uniqueSize) << at;
}

void expectTarget(const RefTarget& e, const RefTarget& a, const std::string& at) {
    EXPECT_EQ(e.refLoc, a.refLoc) << at;
    EXPECT_TRUE(sameImage(e.templateImage, a.templateImage)) << at;
    EXPECT_EQ(e.areaSize, a.areaSize) << at;
}

// Values are compared only when both sides have one. If one side has a value and the other not,
// the first check fails and value() is not called on the missing one.
template <typename T>
void expectOptional(const char* key, const OptionalValue<T>& e, const OptionalValue<T>& a) {
    EXPECT_EQ(e.has, a.has) << key;
    if (e.has && a.has) {
        EXPECT_TRUE(e.value() == a.value()) << key;
    }
}

}  // namespace

// Two empty images count as equal whatever their types, and an empty one never equals a filled
// one. Type and size are compared first because absdiff throws on unequal sizes.
bool sameImage(const cv::Mat& a, const cv::Mat& b) {
    if (a.empty() || b.empty()) return a.empty() && b.empty();
    if (a.type() != b.type() || a.size() != b.size()) return false;
    cv::Mat diff;
    // countNonZero takes one channel only, hence the reshape: a 3-channel image becomes three
    // times as wide. A pixel of 200 against 197 leaves 3, which counts as one non-zero, so the
    // result is false.
    cv::absdiff(a.reshape(1), b.reshape(1), diff);
    return cv::countNonZero(diff) == 0;
}

void expectEqualDataSets(const PCBOfflineDataImpl& e, const PCBOfflineDataImpl& a) {
    EXPECT_EQ(e.ccdCalibration.loaded, a.ccdCalibration.loaded);
    EXPECT_EQ(e.ccdCalibration.stationJson, a.ccdCalibration.stationJson);
    EXPECT_EQ(e.ccdCalibration.ccdJson, a.ccdCalibration.ccdJson);

    const AlignTargetSet& et = e.referenceTargets.targets;
    const AlignTargetSet& at = a.referenceTargets.targets;
    EXPECT_EQ(e.referenceTargets.loaded, a.referenceTargets.loaded);
    expectEach(et.cornerTargets, at.cornerTargets, "cornerTargets", expectCorner);
    expectEach(et.cornerTargets2, at.cornerTargets2, "cornerTargets2", expectCorner);
    expectEach(et.type0Targets, at.type0Targets, "type0Targets", expectAlign);
    expectEach(et.type2Targets, at.type2Targets, "type2Targets", expectAlign);
    expectEach(et.type1Targets, at.type1Targets, "type1Targets", expectAlign);

    EXPECT_EQ(e.registrationTargets.loaded, a.registrationTargets.loaded);
    expectEach(e.registrationTargets.targets, a.registrationTargets.targets, "registration", expectTarget);
    expectEach(e.complementTargets.targets, a.complementTargets.targets, "complement", expectTarget);
    EXPECT_TRUE(sameImage(e.referenceImage.image, a.referenceImage.image)) << "reference image";
    EXPECT_TRUE(sameImage(e.criticalImage.image, a.criticalImage.image)) << "critical image";

    const BoardBlock& eb = e.board;
    const BoardBlock& ab = a.board;
    EXPECT_EQ(eb.loaded, ab.loaded);
    EXPECT_EQ(eb.pixelValue, ab.pixelValue);
    expectEach(eb.borderMasks, ab.borderMasks, "borderMasks",
               [](const BorderMask& x, const BorderMask& y, const std::string& w) {
                   EXPECT_EQ(x.origin, y.origin) << w;
                   EXPECT_TRUE(sameImage(x.mask, y.mask)) << w;
               });
    expectEach(eb.thresholdRecords, ab.thresholdRecords, "thresholdRecords",
               [](const ThresholdRecord& x, const ThresholdRecord& y, const std::string& w) {
                   EXPECT_EQ(x.loc, y.loc) << w;
                   EXPECT_TRUE(sameImage(x.image, y.image)) << w;
                   expectEach(x.pieces, y.pieces, w + ".pieces",
                              [](const ThresholdPiece& p, const ThresholdPiece& q, const std::string& v) {
                                  EXPECT_TRUE(sameImage(p.transform, q.transform)) << v;
                              });
               });
    expectEach(eb.windows, ab.windows, "windows", expectWindow);
    EXPECT_EQ(eb.clearances, ab.clearances);

    // The visitor hands out fields one at a time, so each field of e needs a second walk over a to
    // find its partner by key and type.
    visitOfflineLearnParams(e.learnParams, [&](const char* key, const auto& field) {
        using Field = std::decay_t<decltype(field)>;
        const Field* other = nullptr;
        visitOfflineLearnParams(a.learnParams, [&](const char* k, const auto& f) {
            // if constexpr drops the assignment for fields of other types, where it would not
            // compile. The key goes through std::string to compare text, not pointers.
            if constexpr (std::is_same_v<std::decay_t<decltype(f)>, Field>) {
                if (std::string(k) == key) other = &f;
            }
        });
        // Leaves just this lambda, so a key without a partner is reported and the next fields are
        // still checked.
        ASSERT_NE(other, nullptr) << key;
        expectOptional(key, field, *other);
    });
}
