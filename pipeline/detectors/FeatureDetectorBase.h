#pragma once

#include "pipeline/records/FeatureDefects.h"
#include "pipeline/records/FeatureItem.h"
#include "foundation/memory/PoolAllocator.h"

#include <vector>

struct LearnFeature;

// Common shape of the feature detectors: each handles the features whose
// type and subtype it accepts and appends defect records for them. A
// detector is immutable after construction and shared by the threads of
// the detection loop, each working on its own windows.
class FeatureDetectorBase {
public:
    FeatureDetectorBase() = default;
    virtual ~FeatureDetectorBase() = default;

    FeatureDetectorBase(const FeatureDetectorBase&) = delete;
    FeatureDetectorBase& operator=(const FeatureDetectorBase&) = delete;

    // Whether this detector handles a feature of this type and subtype.
    virtual bool accepts(int type, int subtype) const = 0;

    // Examines one feature and appends its defects; returns true when
    // `defects` is to be kept.
    virtual bool detect(FeatureItem& item, FeatureDefects& defects, int mode) const = 0;

    // Runs `detect` on every matched, accepted item in order and keeps at
    // most one FeatureDefects per item in `out`.
    void detectFeatures(PoolVector<FeatureItem>& items, std::vector<FeatureDefects>& out, int mode) const;

    // Copies the feature's type and subtype into the record.
    static void initDefects(FeatureDefects& defects, const LearnFeature& info);
};
