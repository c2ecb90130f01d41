#include "vision/outage_picture.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

namespace {

// The words in the largest plain font that leaves a margin on each side, on a white band across
// the middle: they read at a glance, and by OCR, whatever the picture under them.
void writeAcross(cv::Mat& picture, const std::string& words) {
    const int font = cv::FONT_HERSHEY_SIMPLEX;
    const int thickness = 2;
    int baseline = 0;
    const cv::Size unit = cv::getTextSize(words, font, 1.0, thickness, &baseline);
    const double scale = std::clamp((picture.cols - 24.0) / std::max(1, unit.width), 0.3, 1.5);
    const cv::Size text = cv::getTextSize(words, font, scale, thickness, &baseline);
    const int bandHeight = text.height + baseline + 16;
    const int bandTop = std::max(0, (picture.rows - bandHeight) / 2);
    cv::rectangle(picture, cv::Rect(0, bandTop, picture.cols, bandHeight),
                  cv::Scalar(255, 255, 255), cv::FILLED);
    const cv::Point origin((picture.cols - text.width) / 2, bandTop + 8 + text.height);
    cv::putText(picture, words, origin, font, scale, cv::Scalar(0, 0, 0), thickness, cv::LINE_AA);
}

}  // namespace

cv::Mat outagePicture(const cv::Mat& lastShown, const std::string& words) {
    cv::Mat picture;
    if (lastShown.empty()) {
        picture.create(pictureBeforeAnyFrame, CV_8UC3);
        picture.setTo(cv::Scalar(128, 128, 128));
    } else {
        cv::Mat gray;
        cv::cvtColor(lastShown, gray, cv::COLOR_BGR2GRAY);
        // Half the contrast, around a light gray: plainly no live picture.
        gray.convertTo(gray, CV_8U, 0.4, 110);
        cv::cvtColor(gray, picture, cv::COLOR_GRAY2BGR);
    }
    writeAcross(picture, words);
    return picture;
}
