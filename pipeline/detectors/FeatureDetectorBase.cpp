#include "pipeline/detectors/FeatureDetectorBase.h"

#include "platform/offlinedata/LearnWindow.h"

void FeatureDetectorBase::initDefects(FeatureDefects& defects, const LearnFeature& info) {
    defects.type = info.type;
    defects.subtype = info.subtype;
}

void FeatureDetectorBase::detectFeatures(PoolVector<FeatureItem>& items, std::vector<FeatureDefects>& out,
                                         int mode) const {
    for (FeatureItem& item : items) {
        // An item without its record cannot be told apart; it is skipped like an unmatched one.
        if (!item.matched || item.info == nullptr) continue;
        if (!accepts(item.info->type, item.info->subtype)) continue;
        FeatureDefects defects;
        initDefects(defects, *item.info);
        if (detect(item, defects, mode)) out.push_back(defects);
    }
}
