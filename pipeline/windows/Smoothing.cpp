/*
 * Replaces the pattern in an online image by the average of its repeated pieces while keeping the
 * image's own slow changes of brightness. preparePieces must run first: it appends one step per
 * record, with the place of every piece in the online image. smooth then samples the pieces back
 * into the record's frame and averages them, pastes the average over each piece, softens the seams
 * and adds back the low-frequency difference from the input. The averages live in the steps and
 * are rewritten by each smooth call, so calls on one object must not overlap. copyTiles stands
 * apart and uses none of this state.
 */
#include "pipeline/windows/Smoothing.h"

#include "ZPCBAlgorithm/Registration/RegistratorBase.h"
#include "foundation/base/ZAssert.h"
#include "foundation/geometry/AffineTransformer.h"
#include "foundation/image/RowBands.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace {

// The far corner is exclusive: (2, 3) and (10, 8) give a rectangle of 8 x 5 at (2, 3).
cv::Rect spanned(cv::Point a, cv::Point b) {
    return cv::Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y));
}

// Resizes to a size of zero fail; a map a few pixels across still gets a
// one-pixel coarse version.
cv::Size atLeastOne(int width, int height) { return cv::Size(std::max(1, width), std::max(1, height)); }

// Integer division drops the remainder: 1003 / 4 gives 250, while 3 / 4 is raised from 0 to 1.
cv::Size divided(cv::Size size, int d) { return atLeastOne(size.width / d, size.height / d); }

// An empty onlineThresh marks a step whose record had no image or no pieces.
bool usable(const ThreshStep& step) { return !step.onlineThresh.empty(); }

// Each iteration takes one pixel off the mask's edges. With OpenCV's default border value, pixels
// beyond the image do not erode it, so a mask touching the frame keeps that side.
cv::Mat erodedMask(const cv::Mat& mask, int iterations) {
    cv::Mat out;
    cv::erode(mask, out, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)), cv::Point(-1, -1), iterations,
              cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    return out;
}

cv::Mat topRows(const cv::Mat& m3) { return m3.rowRange(0, 2).clone(); }

}  // namespace

Smoothing::Smoothing(const Params& p) : params(p) {}

Smoothing::~Smoothing() = default;

// Adds the row 0 0 1 so that affine transforms can be chained by multiplication. The result has
// the type of m, and the factors of a product must share one type.
cv::Mat Smoothing::toHomogeneous(const cv::Mat& m) {
    cv::Mat h = cv::Mat::eye(3, 3, m.type());
    m.rowRange(0, 2).copyTo(h.rowRange(0, 2));
    return h;
}

cv::Mat Smoothing::scaleMatrix(double s) {
    cv::Mat m = cv::Mat::eye(3, 3, CV_64F);
    m.at<double>(0, 0) *= s;
    m.at<double>(1, 1) *= s;
    return m;
}

cv::Mat Smoothing::translationMatrix(cv::Point2f p) {
    cv::Mat m = cv::Mat::eye(3, 3, CV_64F);
    m.at<double>(0, 2) = p.x;
    m.at<double>(1, 2) = p.y;
    return m;
}

void Smoothing::preparePieces(const std::vector<ThresholdRecord>& records, const RegistratorBase* registrator,
                              const cv::Rect& validRect) {
    if (records.empty() || registrator == nullptr) return;
    for (const ThresholdRecord& r : records) {
        // The step is added before the record is checked, so an unusable record still takes up a
        // position.
        steps.emplace_back();
        ThreshStep& step = steps.back();
        if (r.pieces.empty() || r.image.empty()) continue;
        // The zeros only mark the step as usable and are never sampled: averagePieces replaces
        // them before pastePieces reads the image.
        step.onlineThresh = cv::Mat::zeros(r.image.size(), CV_8UC1);
        step.refThresh = r.image.clone();
        const cv::Point2f threshCenter(r.image.cols / 2.0f, r.image.rows / 2.0f);
        const cv::Point2f baseRefCenter = cv::Point2f(r.loc) + threshCenter;
        for (const ThresholdPiece& p : r.pieces) {
            // Converts any depth; anything but a one-channel 2x3 raises OpenCV's assertion.
            cv::Matx23d t = p.transform;
            cv::Point2f onlineCenter;
            const AffineTransformer record(t);
            registrator->mapRefToOnline(record.transform(baseRefCenter), onlineCenter);
            // Keeps the piece's rotation and scale but replaces its translation, so that the image
            // centre lands where the registrator puts it. With an identity transform, loc (1000,
            // 2000) and centre (50, 50), the point (1050, 2050) is mapped; if it comes out at
            // (1060, 2045), the shift is (1010, 1995).
            const cv::Point2f shift = onlineCenter - record.transform(threshCenter);
            t(0, 2) += shift.x;
            t(1, 2) += shift.y;
            const AffineTransformer placed(t);
            const float w = static_cast<float>(r.image.cols);
            const float h = static_cast<float>(r.image.rows);
            const cv::Point tl = placed.transform(cv::Point2f(0, 0));
            const cv::Point tr = placed.transform(cv::Point2f(w, 0));
            const cv::Point br = placed.transform(cv::Point2f(w, h));
            const cv::Point bl = placed.transform(cv::Point2f(0, h));
            ThreshPiece piece;
            // Under rotation neither diagonal alone bounds the piece; the union of both boxes
            // covers all four corners.
            piece.roi = (spanned(tl, br) | spanned(tr, bl)) & validRect;
            // The copy is needed because t is a local whose storage ends with this iteration.
            piece.transform = cv::Mat(t, true);
            if (!piece.roi.empty()) step.pieces.push_back(piece);
        }
    }
}

// Builds an image of outSize from source in tiles, each shifted by what the registrator gives for
// its centre. Rotation within a tile is not followed. Tiles that are not copied stay zero.
cv::Mat Smoothing::copyTiles(const cv::Mat& source, const RegistratorBase& registrator, cv::Size outSize,
                             const cv::Rect& area) const {
    constexpr int kTile = 256;
    cv::Mat out = cv::Mat::zeros(outSize, CV_8UC1);
    const cv::Rect sourceRect(0, 0, source.cols, source.rows);
    // Rounds up so that a partial tile is visited too: a height of 600 gives 3 rows.
    for (int ty = 0; ty < (outSize.height + kTile - 1) / kTile; ++ty) {
        for (int tx = 0; tx < (outSize.width + kTile - 1) / kTile; ++tx) {
            const cv::Rect tile = cv::Rect(tx * kTile, ty * kTile, kTile, kTile) & area;
            if (tile.empty()) continue;
            const cv::Point2f centre(tile.x + tile.width / 2.0f, tile.y + tile.height / 2.0f);
            cv::Point2f ref;
            registrator.mapOnlineToRef(centre, ref);
            const cv::Rect refTile(cvRound(ref.x - tile.width / 2.0f), cvRound(ref.y - tile.height / 2.0f), tile.width,
                                   tile.height);
            // Only a tile lying wholly inside the source is copied; one that sticks out is left
            // black, not copied in part.
            if ((refTile & sourceRect) != refTile) continue;
            cv::Mat target = out(tile & cv::Rect(cv::Point(0, 0), outSize));
            if (target.size() != refTile.size()) continue;  // the area reaches past the output
            source(refTile).copyTo(target);
        }
    }
    return out;
}

void Smoothing::zeroBorderColumns(cv::Mat& m, int width) const {
    // A negative width clears nothing, and a width beyond the image clears all of it.
    const int w = std::min(std::max(0, width), m.cols);
    if (w == 0) return;
    m.colRange(0, w).setTo(0);
    m.colRange(m.cols - w, m.cols).setTo(0);
}

namespace {

// A piece's crop of the working image, and the chain from the record frame
// at the working scale into that crop.
struct PieceFrame {
    cv::Rect roi;
    cv::Mat transMat;  // 3x3 double
};

PieceFrame pieceFrame(const ThreshPiece& piece, int s, int margin, cv::Size work) {
    PieceFrame f;
    // The margin is added after the division, so it counts working-scale pixels. Clipping may
    // leave the crop empty, which the callers test for.
    f.roi = cv::Rect(piece.roi.x / s - margin, piece.roi.y / s - margin, piece.roi.width / s + 2 * margin,
                     piece.roi.height / s + 2 * margin) &
            cv::Rect(cv::Point(0, 0), work);
    cv::Mat transform;
    piece.transform.convertTo(transform, CV_64F);
    const cv::Mat toRoi = Smoothing::translationMatrix(cv::Point2f(-static_cast<float>(f.roi.x),
                                                                   -static_cast<float>(f.roi.y)));
    // Read from right to left: up to full scale, through the piece's transform, down to the
    // working scale, then into the crop. With s = 2, x = 10 becomes 20, a translation of 100 makes
    // it 120, halving gives 60, and a crop starting at 45 leaves 15.
    f.transMat = toRoi * Smoothing::scaleMatrix(1.0 / s) * Smoothing::toHomogeneous(transform) *
                 Smoothing::scaleMatrix(s);
    return f;
}

}  // namespace

// Samples every piece of a record into the record's own frame and stores the per-pixel mean in
// onlineThresh. Three samples of 100, 110 and 121 sum to 331 and give 110.
void Smoothing::averagePieces(const cv::Mat& work, int s) {
    for (ThreshStep& step : steps) {
        if (!usable(step)) continue;
        // The record's size: after a first pass onlineThresh is already at
        // the working scale.
        const cv::Size size = divided(step.refThresh.size(), s);
        // The per-pixel integer steps run in row bands: a record may span
        // the whole panel.
        cv::Mat sum(size, CV_32SC1);
        cv::Mat count(size, CV_32SC1);
        forEachRowBand(size.height, [&](cv::Range rows) {
            sum.rowRange(rows).setTo(0);
            count.rowRange(rows).setTo(0);
        });
        for (const ThreshPiece& piece : step.pieces) {
            const PieceFrame f = pieceFrame(piece, s, params.roiMargin, work.size());
            if (f.roi.empty()) continue;
            cv::Mat sampled;
            // transMat leads from the record to the crop, so its inverse carries the crop into the
            // record's frame.
            cv::warpAffine(work(f.roi), sampled, topRows(f.transMat.inv()), size, cv::INTER_LINEAR,
                           cv::BORDER_CONSTANT, cv::Scalar(0));
            cv::Mat mask;
            // Black counts as not sampled. This keeps the zeroed border columns and the area
            // outside the crop out of the mean; the erosion also drops the rim, where
            // interpolation has mixed in black.
            cv::threshold(sampled, mask, 0, 1, cv::THRESH_BINARY);
            mask = erodedMask(mask, 1);
            forEachRowBand(size.height, [&](cv::Range rows) {
                cv::Mat sampledRows = sampled.rowRange(rows);
                const cv::Mat maskRows = mask.rowRange(rows);
                cv::Mat sumRows = sum.rowRange(rows);
                cv::Mat countRows = count.rowRange(rows);
                // The rejected rim must leave the sum as well as the count, or the mean would come
                // out too bright.
                sampledRows.setTo(0, maskRows == 0);
                // The 32-bit result type is given because the operands differ in depth; 8 bits
                // would saturate after a few pieces.
                cv::add(sumRows, sampledRows, sumRows, cv::noArray(), CV_32S);
                cv::add(countRows, maskRows, countRows, cv::noArray(), CV_32S);
            });
        }
        // 0 where nothing was sampled. A mean of at most 255 over a count of
        // pieces rounds alike in every vector and scalar path of the
        // division, so the bands give the whole map's values.
        cv::Mat mean(size, CV_32SC1);
        step.onlineThresh.create(size, CV_8UC1);
        forEachRowBand(size.height, [&](cv::Range rows) {
            cv::Mat meanRows = mean.rowRange(rows);
            cv::Mat threshRows = step.onlineThresh.rowRange(rows);
            cv::divide(sum.rowRange(rows), count.rowRange(rows), meanRows);
            meanRows.convertTo(threshRows, CV_8U);
        });
    }
}

void Smoothing::pastePieces(const cv::Mat& work, int s, cv::Mat& image, cv::Mat& mask) const {
    for (const ThreshStep& step : steps) {
        if (!usable(step)) continue;
        // At scale 1 this only shares the record's image; at larger scales the resize gives the
        // header its own buffer.
        cv::Mat scaleMask = step.refThresh;
        if (s > 1) cv::resize(step.refThresh, scaleMask, divided(step.refThresh.size(), s), 0, 0, cv::INTER_LINEAR);
        for (const ThreshPiece& piece : step.pieces) {
            const PieceFrame f = pieceFrame(piece, s, params.roiMargin, work.size());
            if (f.roi.empty()) continue;
            const cv::Mat m = topRows(f.transMat);
            cv::Mat pieceImage;
            cv::Mat pieceMask;
            cv::warpAffine(step.onlineThresh, pieceImage, m, f.roi.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                           cv::Scalar(0));
            cv::warpAffine(scaleMask, pieceMask, m, f.roi.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                           cv::Scalar(0));
            cv::threshold(pieceMask, pieceMask, 0, 255, cv::THRESH_BINARY);
            // Two pixels are taken off so that the pasted area ends short of the rim, where the
            // warp has mixed in the black border.
            pieceMask = erodedMask(pieceMask, 2);
            cv::Mat imageRoi = image(f.roi);
            cv::Mat maskRoi = mask(f.roi);
            // Where pieces overlap, the later one wins. Copying through the mask leaves earlier
            // pieces in place where this one has nothing.
            pieceImage.copyTo(imageRoi, pieceMask);
            pieceMask.copyTo(maskRoi, pieceMask);
        }
    }
}

void Smoothing::blend(const cv::Mat& work, int s, cv::Mat& image, const cv::Mat& mask) const {
    const cv::Size full(work.cols * s, work.rows * s);
    const cv::Size coarse = divided(full, std::max(1, params.blendScale));
    cv::Mat small;
    cv::Mat blurMask;
    cv::Mat blurThresh;
    cv::resize(mask, small, coarse, 0, 0, cv::INTER_LINEAR);
    cv::resize(small, blurMask, work.size(), 0, 0, cv::INTER_LINEAR);
    cv::resize(image, small, coarse, 0, 0, cv::INTER_LINEAR);
    cv::resize(small, blurThresh, work.size(), 0, 0, cv::INTER_LINEAR);
    // Shrinking and enlarging the mask lowers it below 255 near the edges of the pasted areas.
    // There, and where nothing was pasted, the equally coarsened image is used, which hides the
    // seams; the sharp average survives only well inside.
    blurThresh.copyTo(image, blurMask < 255);

    cv::Mat addLight;
    cv::Mat subLight;
    // 8-bit subtraction stops at 0, so the signed difference needs two images: work 120 against
    // image 100 gives 20 to add and 0 to subtract, and the reverse gives 0 and 20.
    cv::subtract(work, image, addLight);
    cv::subtract(image, work, subLight);
    // Differences in the padding columns would otherwise spread into the picture through the blur.
    // The padding is in full-scale pixels, hence the division.
    zeroBorderColumns(addLight, params.padding / s);
    zeroBorderColumns(subLight, params.padding / s);

    // The working image is already reduced by s, so only the rest of lightScale remains: s = 2
    // with a light scale of 8 gives 0.25.
    const double f = static_cast<double>(s) / std::max(1, params.lightScale);
    const cv::Size lightSize(cvRound(work.cols * f), cvRound(work.rows * f));
    const cv::Size blurSize(params.blurSize, params.blurSize);
    for (cv::Mat* light : {&addLight, &subLight}) {
        cv::Mat low;
        // The factor form of resize would fail if a side rounded to 0; the other branch asks for
        // at least one pixel.
        if (lightSize.width >= 1 && lightSize.height >= 1) {
            cv::resize(*light, low, cv::Size(), f, f, cv::INTER_LINEAR);
        } else {
            cv::resize(*light, low, atLeastOne(lightSize.width, lightSize.height), 0, 0, cv::INTER_LINEAR);
        }
        cv::blur(low, low, blurSize, cv::Point(-1, -1), cv::BORDER_REPLICATE);
        cv::resize(low, *light, work.size(), 0, 0, cv::INTER_LINEAR);
    }
    // After blurring, one pixel may be non-zero in both light images, so both are applied. The
    // results are limited to 0 to 255.
    cv::add(image, addLight, image);
    cv::subtract(image, subLight, image);
}

// Returns with dst untouched when there is no usable step, no image, or nothing wider than the
// padding. src and dst may be the same image. At scales above 1 the work is done on a reduced copy
// and the result is enlarged again.
void Smoothing::smooth(cv::Mat* src, cv::Mat* dst, int scale) {
    if (steps.empty() || src == nullptr || dst == nullptr || src->empty() || src->cols <= params.padding) return;
    if (std::none_of(steps.begin(), steps.end(), usable)) return;
    Z_Assert(src->type() == CV_8UC1);
    const int s = std::max(1, scale);
    if (src->cols / s < 1 || src->rows / s < 1) return;

    // The border is zeroed in the output only: a separate src stays as given.
    cv::Mat base = src == dst ? *src : src->clone();
    zeroBorderColumns(base, params.padding);

    cv::Mat work = base;
    if (s > 1) {
        // Cropping to a multiple of s makes the reduction exact and reversible in size: 1003
        // columns at s = 4 use 1000, giving 250, which enlarge to 1000 again.
        const cv::Rect whole(0, 0, base.cols / s * s, base.rows / s * s);
        cv::resize(base(whole), work, cv::Size(base.cols / s, base.rows / s), 0, 0, cv::INTER_LINEAR);
    }

    averagePieces(work, s);
    // A separate copy is needed because blend compares the pasted image with the unchanged work.
    cv::Mat image = work.clone();
    cv::Mat mask = cv::Mat::zeros(work.size(), CV_8UC1);
    pastePieces(work, s, image, mask);
    blend(work, s, image, mask);

    // dst first receives the whole base, so the rows and columns beyond the last multiple of s
    // keep their input values when the smoothed part is copied over the rest.
    if (src != dst) *dst = base;
    if (s > 1) cv::resize(image, image, cv::Size(), s, s, cv::INTER_LINEAR);
    image.copyTo((*dst)(cv::Rect(0, 0, image.cols, image.rows)));
}
