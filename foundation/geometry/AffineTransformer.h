#pragma once

#include "foundation/memory/PoolAllocator.h"

#include <opencv2/core.hpp>

#include <type_traits>
#include <vector>

// 2x3 affine transform (x, y) -> (m00 x + m01 y + m02, m10 x + m11 y + m12),
// identity by default. A plain 48-byte value: window records copy it byte for
// byte, so it must stay trivially copyable and hold nothing but the matrix.
class AffineTransformer {
public:
    AffineTransformer() : m_(1, 0, 0, 0, 1, 0) {}
    AffineTransformer(const cv::Matx23d& m) : m_(m) {}

    // Estimates the transform mapping src[i] onto dst[i]: a translation for
    // one pair, a similarity for two, the exact affine for three and a RANSAC
    // fit for more. Never fails: mismatched or empty lists give the identity,
    // and a degenerate fit (no model, or the all-zero matrix) gives the mean
    // translation of the pairs.
    AffineTransformer(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst);

    // Identity plus the mean translation of the pairs (identity when the lists
    // are empty or differ in length). The int is ignored.
    AffineTransformer(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst, int);

    // The similarity mapping src[0] to dst[0] and src[1] - src[0] onto the
    // direction and length of dst[1] - dst[0]. Needs two points in each list.
    static AffineTransformer similarity(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst);

    // The inverse; the all-zero transform when this one is singular.
    AffineTransformer inv() const;

    // The transform that applies m1 first and then m2.
    static AffineTransformer compose(const AffineTransformer& m1, const AffineTransformer& m2);

    // Applies `other` after this transform, in place.
    void append(const AffineTransformer& other);

    cv::Point2f transform(const cv::Point2f& p) const;
    std::vector<cv::Point2f> transform(const std::vector<cv::Point2f>& points) const;
    PoolVector<cv::Point2f> transform(const PoolVector<cv::Point2f>& points) const;

    // Adds d to the translation part.
    void translate(const cv::Point2d& d);

    cv::Matx23d getMatrix() const { return m_; }

private:
    cv::Matx23d m_;
};

static_assert(sizeof(AffineTransformer) == 48, "AffineTransformer is copied raw inside window records");
static_assert(std::is_trivially_copyable<AffineTransformer>::value,
              "AffineTransformer is copied raw inside window records");
