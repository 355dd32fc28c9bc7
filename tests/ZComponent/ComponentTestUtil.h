/*
 * Builds small inputs with known answers and reads results back for the component tests. The image
 * helpers return 8-bit matrices holding 0 and 255. The array helpers encode shapes as horizontal
 * runs, so a test can predict areas, rows and component order without labelling an image. A run
 * takes two point rows flagged 1 then 0 and a lone pixel takes one row flagged 0; forEachRunPixel
 * decodes that same layout, and selected turns a mask into ascending indices.
 */
#pragma once

#include "ZComponent/ZComponentDataArray.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ctest {

// '#' is foreground (255), anything else background.
inline cv::Mat imageFromRows(const std::vector<std::string>& rows) {
    // The width comes from the first row, so later rows must be at least as long. An empty list
    // gives a 0 x 0 image.
    cv::Mat m(static_cast<int>(rows.size()), static_cast<int>(rows.empty() ? 0 : rows[0].size()), CV_8U,
              cv::Scalar(0));
    for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x) m.at<uchar>(y, x) = rows[y][x] == '#' ? 255 : 0;
    return m;
}

inline cv::Mat randomBinary(int rows, int cols, double density, unsigned seed) {
    cv::RNG rng(seed);
    cv::Mat m(rows, cols, CV_8U);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) m.at<uchar>(y, x) = rng.uniform(0.0, 1.0) < density ? 255 : 0;
    return m;
}

// The pointers lead into m's own buffer, so m must outlive them and keep its allocation while they
// are in use.
inline std::vector<unsigned char*> rowPointers(cv::Mat& m) {
    std::vector<unsigned char*> ptrs(m.rows);
    for (int y = 0; y < m.rows; ++y) ptrs[y] = m.ptr<unsigned char>(y);
    return ptrs;
}

// Calls visit(x, y) for every pixel of point rows [begin, end) of a run list,
// checking the run shape on the way.
inline void forEachRunPixel(const cv::Mat& pts, const cv::Mat& flags, int begin, int end, bool transposed,
                            const std::function<void(int, int)>& visit) {
    int i = begin;
    while (i < end) {
        const cv::Point p(pts.at<int>(i, 0), pts.at<int>(i, 1));
        if (flags.at<uchar>(i) == 0) {
            visit(p.x, p.y);
            i += 1;
            continue;
        }
        if (i + 1 >= end) throw std::runtime_error("run without its second end");
        const cv::Point q(pts.at<int>(i + 1, 0), pts.at<int>(i + 1, 1));
        // Both ends are inclusive and must differ, so a single pixel has to be stored with flag 0,
        // not as a run with equal ends.
        if (transposed ? (p.x != q.x || p.y >= q.y) : (p.y != q.y || p.x >= q.x))
            throw std::runtime_error("malformed run");
        if (transposed) {
            for (int y = p.y; y <= q.y; ++y) visit(p.x, y);
        } else {
            for (int x = p.x; x <= q.x; ++x) visit(x, p.y);
        }
        i += 2;
    }
}

// One component per area: a single row run of that length on its own row.
inline ZComponentDataArray arrayOfAreas(const std::vector<int>& areas) {
    cv::Mat pts(0, 2, CV_32S), flags(0, 1, CV_8U), idxs(0, 1, CV_32S), areaMat(0, 1, CV_32S);
    int y = 0;
    for (int a : areas) {
        // Areas {5, 1} give points (0,0), (4,0), (0,1), flags 1, 0, 0 and end indices 2, 3. An
        // area of 0 would give a run ending at x = -1, so areas start at 1.
        if (a == 1) {
            pts.push_back(cv::Mat((cv::Mat_<int>(1, 2) << 0, y)));
            flags.push_back(uchar(0));
        } else {
            pts.push_back(cv::Mat((cv::Mat_<int>(2, 2) << 0, y, a - 1, y)));
            flags.push_back(uchar(1));
            flags.push_back(uchar(0));
        }
        idxs.push_back(pts.rows);
        areaMat.push_back(a);
        ++y;
    }
    int width = 1;
    for (int a : areas) width = std::max(width, a);
    return ZComponentDataArray(cv::Size(width, y), pts, flags, idxs, areaMat, false);
}

// One component per rectangle, filled by row runs, placed apart on a diagonal.
inline ZComponentDataArray arrayOfRects(const std::vector<cv::Size>& sizes) {
    cv::Mat pts(0, 2, CV_32S), flags(0, 1, CV_8U), idxs(0, 1, CV_32S), areaMat(0, 1, CV_32S);
    int origin = 0;
    for (const cv::Size& s : sizes) {
        for (int r = 0; r < s.height; ++r) {
            const int y = origin + r;
            if (s.width == 1) {
                pts.push_back(cv::Mat((cv::Mat_<int>(1, 2) << origin, y)));
                flags.push_back(uchar(0));
            } else {
                pts.push_back(cv::Mat((cv::Mat_<int>(2, 2) << origin, y, origin + s.width - 1, y)));
                flags.push_back(uchar(1));
                flags.push_back(uchar(0));
            }
        }
        idxs.push_back(pts.rows);
        areaMat.push_back(s.area());
        // Stepping by the longer side plus one leaves a free row and column between neighbours, so
        // they do not touch even at a corner: sizes 2 x 6 and 6 x 2 start at 0 and 7.
        origin += std::max(s.width, s.height) + 1;
    }
    return ZComponentDataArray(cv::Size(origin, origin), pts, flags, idxs, areaMat, false);
}

inline std::vector<int> selected(const ZComponentDataArrayMask& mask) {
    std::vector<int> out;
    for (int i = 0; i < mask.size(); ++i)
        if (mask.get(i) != 0) out.push_back(i);
    return out;
}

}  // namespace ctest
