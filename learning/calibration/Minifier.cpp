/*
 * Moves images, rectangles and defect records between full size and the size reduced by an integer
 * scale. Reducing drops remainders, so enlarging needs the full size to restore the original
 * dimensions.
 */
#include "learning/calibration/Minifier.h"

#include "pipeline/records/DefectBase.h"

#include <opencv2/imgproc.hpp>

void Minifier::minify(const cv::Mat& src, cv::Mat& dst) const {
    const int s = scale();
    if (s == 1) {
        dst = src;
        return;
    }
    // At scale 4 a 1003 x 701 image is cut to 1000 x 700 and gives exactly 250 x 175.
    const int w = (src.cols / s) * s;
    const int h = (src.rows / s) * s;
    const cv::Rect region(0, 0, w, h);
    cv::resize(src(region), dst, cv::Size(w / s, h / s), 1.0 / s, 1.0 / s,
               cv::INTER_LINEAR);
}

void Minifier::magnify(const cv::Mat& src, cv::Size fullSize, cv::Mat& dst) const {
    const int s = scale();
    if (s == 1) {
        dst = src;
        return;
    }
    cv::Mat enlarged;
    cv::resize(src, enlarged, cv::Size(), s, s, cv::INTER_LINEAR);
    if (enlarged.size() == fullSize) {
        dst = enlarged;
        return;
    }
    // Cropping first keeps the border widths below from going negative; the strip that minify
    // dropped comes back as zeros.
    const cv::Mat kept = enlarged(cv::Rect(0, 0, std::min(enlarged.cols, fullSize.width),
                                           std::min(enlarged.rows, fullSize.height)));
    cv::copyMakeBorder(kept, dst, 0, fullSize.height - kept.rows, 0, fullSize.width - kept.cols,
                       cv::BORDER_CONSTANT, cv::Scalar::all(0));
}

void Minifier::minifyRect(cv::Rect& rect) const {
    const int s = scale();
    if (s == 1) return;
    // Position and size are truncated separately, so the right edge can shrink: x 7, width 9 at
    // scale 4 gives 1 and 2, ending at 3 instead of 4.
    rect.x /= s;
    rect.y /= s;
    rect.width /= s;
    rect.height /= s;
}

void Minifier::magnifyRecord(DefectBase& record) const {
    const float s = static_cast<float>(scale());
    for (cv::Point2f* p : {&record.center, &record.markCenter}) *p *= s;
    for (cv::Rect_<float>* r : {&record.box, &record.markBox}) {
        r->x *= s;
        r->y *= s;
        r->width *= s;
        r->height *= s;
    }
}
