/*
 * Hue arithmetic on the 0-179 circle: distances, turning a hue so a chosen centre lands at ownHue
 * and back, and applying that turn to a whole frame through a lookup table.
 */
#include "vision/hue_frame.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

int hueDistance(int a, int b) {
    const int d = std::abs(a - b) % hueTurn;
    return std::min(d, hueTurn - d);
}

int turnedHue(int hue, int centre) {
    // Adding 2*hueTurn keeps the operand positive before %: hue 5 around centre 170 gives
    // 5-170+90+360=285, and 285%180=105, 15 past ownHue.
    return (hue - centre + ownHue + 2 * hueTurn) % hueTurn;
}

int plainHue(int turned, int centre) {
    return (turned - ownHue + centre + 2 * hueTurn) % hueTurn;
}

cv::Mat centreOnHue(const cv::Mat& hsvFrame, int centre) {
    cv::Mat lookUp(1, 256, CV_8U);
    for (int h = 0; h < 256; ++h) {
        lookUp.at<uchar>(h) = static_cast<uchar>(turnedHue(h, centre));
    }
    std::vector<cv::Mat> channels;
    cv::split(hsvFrame, channels);
    cv::LUT(channels[0], lookUp, channels[0]);
    cv::Mat centred;
    cv::merge(channels, centred);
    return centred;
}

int middleHue(const HsvRange& range) {
    const int low = std::min(range.hMin, hueTop), high = std::min(range.hMax, hueTop);
    const int span = (high - low + hueTurn) % hueTurn;
    return (low + span / 2) % hueTurn;
}
