/*
 * Reads a target's template, location and unique extent behind one shared type check, which logs
 * and lets each reader return an empty value. With a type from 0 to 2 the target pointer is
 * dereferenced, so it must not be null.
 */
#include "learning/align/TargetRef.h"

#include "platform/zfilelog/ZFilelog.h"

namespace {

bool supportedType(const TargetRef& ref, const char* tag) {
    if (ref.type >= 0 && ref.type <= 2) return true;
    ZFilelog::put(tag, "Unsupported target type");
    return false;
}

}  // namespace

// getTargetLoc reads target and type through the half-built object, so both must be initialised
// before this call.
TargetRef::TargetRef(const AlignTarget* t, int targetType) : target(t), type(targetType) {
    const cv::Point2f loc = getTargetLoc(*this);
    expected = cv::Point(cvRound(loc.x), cvRound(loc.y));
}

cv::Mat getTargetImg(const TargetRef& ref) {
    if (!supportedType(ref, "getTargetImg")) return cv::Mat();
    return ref.target->image;
}

cv::Point2f getTargetLoc(const TargetRef& ref) {
    if (!supportedType(ref, "getTargetLoc")) return cv::Point2f(0.f, 0.f);
    return cv::Point2f(ref.target->loc);
}

cv::Size getTargetUniqueSize(const TargetRef& ref) {
    if (!supportedType(ref, "getTargetUniqueSize")) return cv::Size(0, 0);
    return ref.target->uniqueSize;
}
