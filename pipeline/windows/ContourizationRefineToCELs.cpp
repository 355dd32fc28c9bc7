/*
 * Turns cut boundary pieces into subpixel contours, taking the gray beyond a boundary pixel from
 * an average of the nearby background. The mask is grown first, the averages for all pieces are
 * then gathered in one map, and refinePiece reads that map while the pieces become CELs one by
 * one.
 */
#include "pipeline/windows/Contourization.h"

#include <opencv2/imgproc.hpp>

namespace {

constexpr int kBlock = 11;

// Around every piece pixel not covered yet, the 11 x 11 block (clipped to
// the image) takes the mean gray of its pixels outside the grown mask.
cv::Mat laminateMap(const PoolVector<PoolVector<cv::Point>>& pieces, const cv::Mat& gray, const cv::Mat& grown) {
    cv::Mat map = cv::Mat::zeros(gray.size(), CV_32FC1);
    const cv::Rect image(0, 0, gray.cols, gray.rows);
    for (const PoolVector<cv::Point>& piece : pieces) {
        for (const cv::Point& p : piece) {
            // Zero doubles as the mark for "not covered". A piece pixel at x = 20 fills columns 15
            // to 25, so the following pixels inside that block are skipped.
            if (!image.contains(p) || map.at<float>(p) != 0.0f) continue;
            const cv::Rect block = cv::Rect(p.x - kBlock / 2, p.y - kBlock / 2, kBlock, kBlock) & image;
            const cv::Mat outside = grown(block) == 0;
            // A block lying wholly in the grown mask has no background to average; it keeps its
            // values.
            if (cv::countNonZero(outside) == 0) continue;
            map(block).setTo(cv::mean(gray(block), outside)[0]);
        }
    }
    return map;
}

}  // namespace

void Contourization::refineToCELs(const PoolVector<PoolVector<cv::Point>>& pieces,
                                  const PoolVector<int>& conductorIds, CELs<ClassPageThreadPool>& out,
                                  const cv::Mat& gray, const cv::Mat& threshMap, const cv::Mat& mask) const {
    cv::Mat grown;
    cv::dilate(mask, grown, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
    const cv::Mat map = laminateMap(pieces, gray, grown);
    out = CELs<ClassPageThreadPool>();
    for (size_t k = 0; k < pieces.size(); ++k) {
        const PoolVector<cv::Point2f> points = refinePiece(pieces[k], gray, threshMap, &map);
        if (points.empty()) continue;
        CEL c;
        c.sourceId = conductorIds[k];
        for (const cv::Point2f& p : points) c.points.emplace_back(p);
        out.add(c);
    }
}
