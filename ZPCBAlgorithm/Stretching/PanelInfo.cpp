/*
 * Computes the overlap of the online and reference images as one integer rectangle per frame.
 * Corners pass through the mapper one at a time, first online to reference, then those of the
 * clipped result back, so the second rectangle rests on the first. Both are bounding boxes: under
 * rotation they enclose the mapped corners and can include pixels without a counterpart in the
 * other image.
 */
#include "ZPCBAlgorithm/Stretching/PanelInfo.h"

#include "ZPCBAlgorithm/Registration/RegistratorBase.h"

#include <opencv2/imgproc.hpp>

#include <iostream>
#include <vector>

namespace zcv {

namespace {

// The local transform the mapper returns is dropped; just the point is needed.
cv::Point2f toRef(RegistratorBase& mapper, const cv::Point2f& onlinePt) {
    cv::Point2f refPt;
    mapper.mapOnlineToRef(onlinePt, refPt);
    return refPt;
}

cv::Point2f toOnline(RegistratorBase& mapper, const cv::Point2f& refPt) {
    cv::Point2f onlinePt;
    mapper.mapRefToOnline(refPt, onlinePt);
    return onlinePt;
}

}  // namespace

PanelInfo findPanelInfo(const cv::Size& onlineSize, const cv::Size& refSize, RegistratorBase& mapper) {
    const cv::Rect ref_rect(cv::Point(0, 0), refSize);
    const cv::Rect image_rect(cv::Point(0, 0), onlineSize);
    const float cols = static_cast<float>(onlineSize.width);
    const float rows = static_cast<float>(onlineSize.height);

    const cv::Point2f ol2ref_tl = toRef(mapper, cv::Point2f(0, 0));
    const cv::Point2f ol2ref_br = toRef(mapper, cv::Point2f(cols, rows));
    const cv::Point2f ol2ref_tr = toRef(mapper, cv::Point2f(cols, 0));
    const cv::Point2f ol2ref_bl = toRef(mapper, cv::Point2f(0, rows));
    const std::vector<cv::Point2f> ref_corners = {ol2ref_tl, ol2ref_br, ol2ref_tr, ol2ref_bl};
    // boundingRect counts its extreme points as pixels, so corners at x = 0 and x = 100 give a
    // width of 101 before clipping.
    const cv::Rect ol2ref_rect = cv::boundingRect(ref_corners) & ref_rect;
    // Integer division drops the remainder: a width of 1003 becomes 1000, and one below 4 becomes
    // 0. The origin stays, so up to 3 columns on the right and 3 rows at the bottom are lost.
    const cv::Rect trim_ol2ref_rect(ol2ref_rect.x, ol2ref_rect.y, ol2ref_rect.width / 4 * 4,
                                    ol2ref_rect.height / 4 * 4);

    const float x0 = static_cast<float>(ol2ref_rect.x);
    const float y0 = static_cast<float>(ol2ref_rect.y);
    const float x1 = static_cast<float>(ol2ref_rect.x + ol2ref_rect.width);
    const float y1 = static_cast<float>(ol2ref_rect.y + ol2ref_rect.height);
    const cv::Point2f online_tl = toOnline(mapper, cv::Point2f(x0, y0));
    const cv::Point2f online_br = toOnline(mapper, cv::Point2f(x1, y1));
    const cv::Point2f online_tr = toOnline(mapper, cv::Point2f(x1, y0));
    const cv::Point2f online_bl = toOnline(mapper, cv::Point2f(x0, y1));
    const std::vector<cv::Point2f> online_corners = {online_tl, online_br, online_tr, online_bl};
    const cv::Rect online_rect = cv::boundingRect(online_corners) & image_rect;

    PanelInfo info;
    info.refRect = trim_ol2ref_rect;
    info.onlineRect = online_rect;
    std::cout << "online rect = " << info.onlineRect << std::endl;
    std::cout << "ref rect = " << info.refRect << std::endl;
    return info;
}

}  // namespace zcv
