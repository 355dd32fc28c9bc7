#pragma once

#include <opencv2/core/matx.hpp>
#include <opencv2/core/types.hpp>

#include <cstddef>
#include <string>

// Head fields the library carries unchanged in every stage result.
struct LearnResultHeader {
    unsigned char flag = 0;
    std::string firstText;
    std::string secondText;
};

// Etch-size finding of stage two (raw 16 bytes in a blob).
struct EtchInfo {
    bool found = false;
    float reserved = 0.f;
    float etchSize = 0.f;        // etch size / board pixel value x 1000
    float pixelSizeY1000 = 0.f;  // online pixel size in y x 1000
};

// Board-corner finding of stage three (raw 64 bytes in a blob).
struct BoardCornerInfo {
    bool found = false;
    cv::Point2f corner{0.f, 0.f};  // table coordinates
    cv::Matx23d tableToImage = cv::Matx23d::zeros();
};

// The station's reference corner mapped into the online image (raw 12 bytes).
struct MappedCorner {
    bool mapped = false;
    cv::Point corner{0, 0};
};

static_assert(sizeof(EtchInfo) == 16 && offsetof(EtchInfo, reserved) == 4 &&
                  offsetof(EtchInfo, etchSize) == 8 && offsetof(EtchInfo, pixelSizeY1000) == 12,
              "EtchInfo layout");
static_assert(sizeof(BoardCornerInfo) == 64 && offsetof(BoardCornerInfo, corner) == 4 &&
                  offsetof(BoardCornerInfo, tableToImage) == 16,
              "BoardCornerInfo layout");
static_assert(sizeof(MappedCorner) == 12 && offsetof(MappedCorner, corner) == 4, "MappedCorner layout");
