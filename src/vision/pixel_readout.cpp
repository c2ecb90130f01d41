/*
 * Builds a one-line readout of a frame pixel: its coordinates and H, S, V, then, for green, red
 * and blue in turn, either "inside" or every bound of that color's range that keeps the pixel out.
 * An empty frame or a point off the image ends the line early with the reason instead. Each bound
 * is read through thresholdEntry and named by sliderLabels.
 */
#include "vision/pixel_readout.h"

std::string describePixel(const cv::Mat& hsvFrame, cv::Point point,
                          const HsvRange (&table)[markerColorCount]) {
    std::string line = "pixel (" + std::to_string(point.x) + "," + std::to_string(point.y) + "): ";
    if (hsvFrame.empty()) {
        return line + "no frame has been processed yet";
    }
    if (!cv::Rect(0, 0, hsvFrame.cols, hsvFrame.rows).contains(point)) {
        return line + "outside the " + std::to_string(hsvFrame.cols) + "x" +
               std::to_string(hsvFrame.rows) + " image";
    }
    const cv::Vec3b pixel = hsvFrame.at<cv::Vec3b>(point);
    const char channelNames[3] = {'H', 'S', 'V'};
    for (int channel = 0; channel < 3; ++channel) {
        line += std::string(channel ? " " : "") + channelNames[channel] + " " +
                std::to_string(pixel[channel]);
    }
    for (MarkerColor color : {Green, Red, Blue}) {
        const HsvRange& range = table[color];
        std::string verdict;
        const auto keptOut = [&verdict](const std::string& why) {
            verdict += (verdict.empty() ? "" : ", ") + why;
        };
        // Slider order: each channel's minimum, then its maximum; every bound that keeps the
        // pixel out is named.
        for (int i = 0; i < 6; ++i) {
            // Slider indices 0..5 map in pairs to channels: 0 and 1 to H, 2 and 3 to S, 4 and 5 to
            // V.
            const int channel = i / 2;
            const int value = pixel[channel];
            const std::string read =
                std::string(1, channelNames[channel]) + " " + std::to_string(value);
            // With hMin above hMax, hue passes at or above hMin or at or below hMax. For hMin 170,
            // hMax 10, hue 90 is told as "outside 170-hueTop and 0-10". The first span is dropped
            // where hMin exceeds hueTop.
            if (channel == 0 && range.hMin > range.hMax) {
                // A wrapped hue range is one test, told once, as the two spans it covers.
                if (i == 0 && value < range.hMin && value > range.hMax) {
                    keptOut(read + " outside " +
                            (range.hMin <= hueTop ? std::to_string(range.hMin) + "-" +
                                                        std::to_string(hueTop) + " and "
                                                  : std::string()) +
                            "0-" + std::to_string(range.hMax));
                }
                // Also skips index 1, so a wrapped hue maximum is never tested again on its own.
                continue;
            }
            const int bound = thresholdEntry(range, i);
            const bool isMinimum = i % 2 == 0;
            // For example, S 40 against a minimum of 60 reads "S 40 below <label> 60".
            if (isMinimum ? value < bound : value > bound) {
                keptOut(read + (isMinimum ? " below " : " above ") + sliderLabels[i] + " " +
                        std::to_string(bound));
            }
        }
        if (verdict.empty()) {
            verdict = "inside";
        }
        line += std::string(" | ") + markerColorName(color) + ": " + verdict;
    }
    return line;
}
