/*
 * Finds where a reference tile lies in the online image and derives the masks used to measure it.
 * getWindowInfo carries the tile over with the registrator's local transform, clips it, lets
 * calibrate measure the remaining shift and places the tile again. The clipped online and
 * reference rectangles have equal sizes, which calibrate and masks applied to online pixels rely
 * on.
 */
#include "ZPCBAlgorithm/Stretching/Stretching.h"

#include "ZPCBAlgorithm/Registration/RegistratorBase.h"
#include "ZPCBAlgorithm/Stretching/StretchingUtils.h"
#include "ZPCBAlgorithm/Stretching/WindowShift.h"
#include "foundation/base/ZAssert.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

using zcv::stretching::dilateEllipse;
using zcv::stretching::erodeEllipse;

namespace {

constexpr int kMinCalibratedSide = 16;

// The tile placed with its top-left corner at onlineTl, clipped to the online
// image, and the same clipping carried back to the reference side.
void placeTile(const cv::Rect& refWinRect, const cv::Point& onlineTl, const cv::Rect& onlineImageRect,
               cv::Rect& onlineRect, cv::Rect& refRect) {
    // A 64 x 64 tile at reference (100, 100) placed at online (-10, 5) becomes 54 x 64 at online
    // (0, 5) and at reference (110, 100). Without overlap both rectangles have zero size.
    onlineRect = cv::Rect(onlineTl, refWinRect.size()) & onlineImageRect;
    refRect = cv::Rect(refWinRect.tl() + (onlineRect.tl() - onlineTl), onlineRect.size());
}

}  // namespace

PanelInfo Stretching::getPanelInfo(const cv::Mat& online, const cv::Mat& refImage, RegistratorBase* mapper) const {
    Z_Assert(mapper != nullptr);
    return zcv::findPanelInfo(online.size(), refImage.size(), *mapper);
}

Stretching::WinInfo Stretching::getWindowInfo(const cv::Mat& online, const cv::Mat& refImage,
                                              RegistratorBase* mapper, const cv::Rect& refWinRect) const {
    Z_Assert(mapper != nullptr);
    const cv::Rect onlineImageRect(0, 0, online.cols, online.rows);
    const cv::Rect refImageRect(0, 0, refImage.cols, refImage.rows);

    WinInfo info;
    info.refWinRect = refWinRect & refImageRect;

    // The local transform at the tile's centre carries its top-left corner.
    const cv::Point2f ref_center((refWinRect.tl() + refWinRect.br()) / 2);
    cv::Point2f online_center;
    const cv::Mat m = mapper->mapRefToOnline(ref_center, online_center);
    Z_Assert(m.rows == 2 && m.cols == 3 && m.type() == CV_64F);
    const double x = refWinRect.x;
    const double y = refWinRect.y;
    const cv::Point2f ref2ol_tl(
        static_cast<float>(m.at<double>(0, 0) * x + m.at<double>(0, 1) * y + m.at<double>(0, 2)),
        static_cast<float>(m.at<double>(1, 0) * x + m.at<double>(1, 1) * y + m.at<double>(1, 2)));
    // Rounds to the nearest pixel; a plain cast would cut toward zero and so shift negative
    // corners the other way.
    const cv::Point ref2ol_tl_2i(static_cast<int>(std::roundf(ref2ol_tl.x)),
                                 static_cast<int>(std::roundf(ref2ol_tl.y)));
    placeTile(info.refWinRect, ref2ol_tl_2i, onlineImageRect, info.onlineRect, info.refRect);

    // Small or empty tiles keep the position from the transform alone.
    if (info.refRect.height > kMinCalibratedSide && info.refRect.width > kMinCalibratedSide) {
        cv::Point offset(0, 0);
        calibrate(online, info.onlineRect, refImage, info.refRect, offset);
        // Starts again from the unclipped corner and the full tile, so pixels cut off by the first
        // placement can return once the shift is known.
        placeTile(info.refWinRect, ref2ol_tl_2i + offset, onlineImageRect, info.onlineRect, info.refRect);
    }
    return info;
}

void Stretching::calibrate(const cv::Mat& online, const cv::Rect& onlineRect, const cv::Mat& refImage,
                           const cv::Rect& refRect, cv::Point& offset) const {
    Z_Assert(onlineRect.size() == refRect.size());
    const cv::Mat win = online(zcv::evenSizedRect(onlineRect));
    const cv::Mat ref_win = refImage(zcv::evenSizedRect(refRect));
    // The eroded conductor stays on conductor for small misplacements.
    const cv::Mat eroded_ref_win = erodeEllipse(ref_win, params.erosionSize);
    offset = zcv::searchWindowShift(win, eroded_ref_win);
}

Stretching::WinData Stretching::getWindowData(const cv::Mat& refWin, const cv::Mat& maskSrc,
                                              const cv::Mat& onlineWin) const {
    WinData data;
    data.refWin = refWin;
    data.maskSrc = maskSrc;
    data.onlineWin = onlineWin;
    data.dilatedRef = dilateEllipse(maskSrc, cv::Size(3, 3));
    data.erodedRef = erodeEllipse(maskSrc, cv::Size(3, 3));
    // The only mask whose size is configurable; the other two stay at 3 x 3 whatever
    // params.erosionSize says.
    data.conductorMask = erodeEllipse(maskSrc, params.erosionSize);
    return data;
}

ContInfo Stretching::calcContourInfo(const cv::Mat& refWin, const cv::Mat& mask) const {
    // The one-pixel ring just outside the conductor.
    cv::Mat cont_mat;
    // With a reference of 0 and 255 the ring pixels are 255 and all others 0, so dividing a sum by
    // 255 counts them.
    cv::subtract(dilateEllipse(refWin, cv::Size(3, 3)), refWin, cont_mat);
    ContInfo info;
    if (mask.empty()) {
        info.contourCount = cv::sum(cont_mat)[0] / 255.0;
    } else {
        // cv::sum takes no mask, so the sum is rebuilt from the mean: 12 ring pixels under a
        // 300-pixel mask have mean 10.2, and 10.2 / 255 * 300 = 12.
        info.contourCount = cv::mean(cont_mat, mask)[0] / 255.0 * cv::countNonZero(mask);
    }
    return info;
}
