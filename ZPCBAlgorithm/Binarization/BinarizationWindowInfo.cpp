#include "ZPCBAlgorithm/Binarization/Binarization.h"

#include "ZPCBAlgorithm/Registration/RegistratorBase.h"
#include "ZPCBAlgorithm/Stretching/WindowShift.h"
#include "foundation/base/ZAssert.h"

#include <cmath>

namespace {

// A mapped coordinate as a pixel position, halves away from zero. A mapper
// gone astray (NaN, or beyond any image) yields a position far outside every
// image, so the window matches nothing instead of the conversion and the
// rectangle arithmetic after it overflowing.
int mappedPixel(float v) {
    constexpr float kFar = 1 << 28;
    if (!(std::fabs(v) < kFar)) return static_cast<int>(v < 0 ? -kFar : kFar);
    return static_cast<int>(std::roundf(v));
}

// Steps 1 to 6 of the window geometry: the window clipped to the online
// image, its inner rectangles, and the reference counterpart of its top-left
// corner at the mapper's position. Returns that corner rounded.
cv::Point placeWindow(Binarization::WinInfo& info, const cv::Rect& onlineImageRect, const cv::Rect& refImageRect,
                      RegistratorBase& registrator, const cv::Rect& onlineWinRect, int padding) {
    const cv::Point pad(padding, padding);
    info.winRect = onlineWinRect & onlineImageRect;
    info.innerRect = cv::Rect(info.winRect.tl() + pad, info.winRect.br() - pad);
    info.innerLocalRect = cv::Rect(pad, cv::Point(info.winRect.width, info.winRect.height) - pad);

    cv::Point2f refTl;
    registrator.mapOnlineToRef(cv::Point2f(onlineWinRect.tl()), refTl);
    const cv::Point refTl2i(mappedPixel(refTl.x), mappedPixel(refTl.y));
    info.refWinRect = cv::Rect(refTl2i, info.winRect.size()) & refImageRect;
    // The clipping on the reference side carried back to the online side.
    info.matchedRect = cv::Rect(info.winRect.tl() + (info.refWinRect.tl() - refTl2i), info.refWinRect.size());
    return refTl2i;
}

// Steps 7.2 to 7.5: the reference window at refTl and the matched and inner
// rectangles that follow from it.
void placeReference(Binarization::WinInfo& info, const cv::Rect& refImageRect, const cv::Point& refTl, int padding) {
    const cv::Point pad(padding, padding);
    info.refWinRect = cv::Rect(refTl, info.winRect.size()) & refImageRect;
    info.refInnerLocalRect = cv::Rect(pad, cv::Point(info.refWinRect.width, info.refWinRect.height) - pad);
    info.matchedRect = cv::Rect(info.winRect.tl() + (info.refWinRect.tl() - refTl), info.refWinRect.size());
    const cv::Point a = info.matchedRect.tl() + pad;
    const cv::Point b = info.matchedRect.br() - pad;
    info.matchedInnerRect = (a.x < b.x && a.y < b.y) ? cv::Rect(a, b) : cv::Rect(a, cv::Size());
    info.matchedInnerLocalRect = info.matchedInnerRect - info.matchedRect.tl();
}

bool exceedsTwicePadding(const cv::Rect& rect, int padding) {
    return rect.height > padding * 2 && rect.width > padding * 2;
}

}  // namespace

PanelInfo Binarization::getPanelInfo(const cv::Mat& grayImage, const cv::Mat& refImage,
                                     RegistratorBase* registrator) const {
    Z_Assert(registrator != nullptr);
    return zcv::findPanelInfo(grayImage.size(), refImage.size(), *registrator);
}

Binarization::WinInfo Binarization::getWindowInfo(const cv::Mat& grayImage, const cv::Mat& refImage,
                                                  RegistratorBase* registrator, const cv::Rect& onlineWinRect,
                                                  int padding) const {
    Z_Assert(onlineWinRect.height > padding * 2 && onlineWinRect.width > padding * 2);
    Z_Assert(registrator != nullptr);
    const cv::Rect onlineImageRect(0, 0, grayImage.cols, grayImage.rows);
    const cv::Rect refImageRect(0, 0, refImage.cols, refImage.rows);
    WinInfo info;
    const cv::Point refTl = placeWindow(info, onlineImageRect, refImageRect, *registrator, onlineWinRect, padding);
    if (!exceedsTwicePadding(info.matchedRect, padding)) return info;
    cv::Point offset;
    calibrate(grayImage, info.matchedRect, refImage, info.refWinRect, offset);
    placeReference(info, refImageRect, refTl - offset, padding);
    return info;
}

Binarization::WinInfo Binarization::getWindowInfo(const cv::Rect& onlineImageRect, const cv::Rect& refImageRect,
                                                  RegistratorBase* registrator, const cv::Rect& onlineWinRect,
                                                  int padding) const {
    Z_Assert(onlineWinRect.height > padding * 2 && onlineWinRect.width > padding * 2);
    Z_Assert(registrator != nullptr);
    WinInfo info;
    const cv::Point refTl2i = placeWindow(info, onlineImageRect, refImageRect, *registrator, onlineWinRect, padding);
    placeReference(info, refImageRect, refTl2i, padding);
    return info;
}

void Binarization::calibrate(const cv::Mat& grayImage, const cv::Rect& onlineRect, const cv::Mat& refImage,
                             const cv::Rect& refRect, cv::Point& offset) const {
    Z_Assert(onlineRect.size() == refRect.size());
    // The stretching's search, but against the reference window as it is:
    // no erosion here.
    const cv::Mat win = grayImage(zcv::evenSizedRect(onlineRect));
    const cv::Mat refWin = refImage(zcv::evenSizedRect(refRect));
    offset = zcv::searchWindowShift(win, refWin);
}
