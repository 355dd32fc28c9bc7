#include "pipeline/visualization/Visualization.h"

#include "learning/OrvalisResult.h"
#include "pipeline/visualization/CanvasMath.h"

#include <opencv2/imgproc.hpp>

#include <string>

namespace {

const cv::Scalar kMarkColor(0, 0, 255);
constexpr int kMarkRadius = 30;
constexpr int kMarkThickness = 5;

cv::Point pixel(cv::Point2f p) { return cv::Point(canvas::roundEven(p.x), canvas::roundEven(p.y)); }

void dot(cv::Mat& img, cv::Point2f p, const cv::Scalar& color) {
    cv::circle(img, pixel(p), 0, color, 1, cv::LINE_8, 0);
}

void disc(cv::Mat& img, cv::Point2f p, int radius, const cv::Scalar& color) {
    cv::circle(img, pixel(p), radius, color, -1, cv::LINE_8, 0);
}

void mark(cv::Mat& img, const DefectBase& d) {
    cv::circle(img, pixel(d.markCenter), kMarkRadius, kMarkColor, kMarkThickness, cv::LINE_8, 0);
}

}  // namespace

void Visualization::showResult(const OrvalisResult& result, cv::Mat& image) {
    cv::Mat show_image = image;  // a second header: every drawing lands in the caller's pixels

    for (const WindowResult& w : result.windows) {
        const WindowTransInfo& win = w.window;
        if (!win.valid) continue;
        cv::Scalar winColor(255, 0, 0);
        int thickness = 1;
        if (win.matchPass == 1) {
            winColor = cv::Scalar(0, 255, 0);
        } else if (win.matchPass == 2) {
            winColor = cv::Scalar(255, 255, 0);
            thickness = 2;
        }
        for (int k = 0; k < 4; ++k)
            cv::line(show_image, pixel(win.corners[k]), pixel(win.corners[(k + 1) % 4]), winColor, thickness,
                     cv::LINE_8, 0);
        cv::putText(show_image, std::to_string(win.id), pixel(win.onlineRect.tl()), cv::FONT_HERSHEY_SIMPLEX, 1.0,
                    cv::Scalar(255, 0, 0), 1, cv::LINE_8, false);
        const cv::Point2f center(win.refRect.width / 2, win.refRect.height / 2);
        for (const cv::Point2f& t : win.targetRefPoints) {
            if (t.x == 0.f || t.y == 0.f) continue;
            const cv::Point2f q = transform(t - win.refRect.tl(), win);
            disc(show_image, q, 2, cv::Scalar(100, 0, 0));
            cv::line(show_image, pixel(q), pixel(transform(center, win)), cv::Scalar(0, 100, 100), 1, cv::LINE_8, 0);
        }
    }

    for (const WindowResult& w : result.windows) {
        const WindowTransInfo& win = w.window;
        const auto dots = [&](const std::vector<cv::Point2f>& points, const cv::Scalar& color) {
            for (const cv::Point2f& p : points) dot(show_image, transform(p, win), color);
        };
        const auto polylines = [&](const std::vector<std::vector<cv::Point2f>>& contours, const cv::Scalar& color) {
            for (const std::vector<cv::Point2f>& c : contours) {
                if (c.empty()) continue;
                disc(show_image, transform(c[0], win), 0, color);
                for (size_t i = 1; i < c.size(); ++i)
                    cv::line(show_image, pixel(transform(c[i - 1], win)), pixel(transform(c[i], win)), color, 1,
                             cv::LINE_8, 0);
            }
        };

        for (const WindowDefect& d : w.windowDefects) {
            mark(show_image, d);
            if (d.type == 1 || d.type == 2 || d.type == 34 || d.type == 35) {
                polylines(d.contours, cv::Scalar(0, 255, 0));
            } else if (d.type == 3) {
                polylines(d.contours, cv::Scalar(0, 0, 255));
                disc(show_image, transform(d.point, win), 2, cv::Scalar(0, 0, 255));
            } else if (d.type == 4 || d.type == 42 || d.type == 5) {
                const cv::Rect rect(canvas::roundEven(d.markBox.x), canvas::roundEven(d.markBox.y),
                                    std::max(1, canvas::roundEven(d.markBox.width)),
                                    std::max(1, canvas::roundEven(d.markBox.height)));
                cv::rectangle(show_image, rect, cv::Scalar(0, 0, 255), 2, cv::LINE_8, 0);
            }
        }
        for (const FeatureDefects& f : w.featureDefects) {
            for (const LineDefect& d : f.lineDefects) {
                mark(show_image, d);
                dots(d.points, cv::Scalar(240, 0, 240));
            }
            for (const PadDefect& d : f.padDefects) {
                mark(show_image, d);
                if (d.type == 12 || d.type == 11) {
                    for (const std::vector<cv::Point2f>& c : d.contours) dots(c, cv::Scalar(253, 0, 253));
                } else if (d.type == 10) {
                    for (const std::vector<cv::Point2f>& c : d.contours) dots(c, cv::Scalar(254, 0, 254));
                } else if (d.type == 13 || d.type == 14) {
                    dots(d.points, cv::Scalar(255, 0, 255));
                }
            }
            for (const PolygonDefect& d : f.polygonDefects) {
                mark(show_image, d);
                dots(d.points, cv::Scalar(255, 255, 0));
            }
            for (const FeatureExtraDefect& d : f.extraDefects) {
                mark(show_image, d);
                dots(d.points, cv::Scalar(220, 0, 220));
            }
        }
        for (const WindowPointDefect& d : w.windowPointDefects) {
            mark(show_image, d);
            for (const cv::Point2f& p : d.points) disc(show_image, transform(p, win), 2, cv::Scalar(0, 128, 255));
            for (const cv::Point2f& p : d.refPoints) disc(show_image, transform(p, win), 2, cv::Scalar(0, 128, 255));
        }
    }

    for (const PlacedDefectList& l : result.placedLists) {
        for (const PlacedDefect& d : l.defects) {
            mark(show_image, d);
            if (d.type != 15) continue;
            for (const cv::Point2f& p : d.points) dot(show_image, transform(p, l.window), cv::Scalar(128, 0, 255));
        }
    }
    for (const ContourPlacedDefectList& l : result.contourPlacedLists) {
        for (const ContourPlacedDefect& d : l.defects) {
            mark(show_image, d);
            for (const std::vector<cv::Point2f>& c : d.contours)
                for (const cv::Point2f& p : c) dot(show_image, transform(p, l.window), cv::Scalar(73, 216, 255));
            for (const cv::Point2f& p : d.points)
                dot(show_image, transform(p, l.window), cv::Scalar(105.7, 161.7, 178.5));
        }
    }
    for (const BoardDefect& d : result.boardDefects.defects) {
        mark(show_image, d);
        for (const cv::Point2f& p : d.points) dot(show_image, p, cv::Scalar(0, 255, 255));
    }
}
