/*
 * Maps slider numbers to range entries, track ends and channel names, and writes a range and the
 * whole threshold table as text.
 */
#include "base/marker_colors.h"

#include <algorithm>

const char* const sliderLabels[6] = {"H_MIN", "H_MAX", "S_MIN", "S_MAX", "V_MIN", "V_MAX"};

int& thresholdEntry(HsvRange& range, int slider) {
    // `slider` must lie in 0 to 5, following sliderLabels order.
    int* const entries[6] = {&range.hMin, &range.hMax, &range.sMin,
                             &range.sMax, &range.vMin, &range.vMax};
    return *entries[slider];
}

int thresholdEntry(const HsvRange& range, int slider) {
    return thresholdEntry(const_cast<HsvRange&>(range), slider);
}

int trackEnd(MarkerColor color, int slider) {
    const int tops[3] = {hueTop, saturationTop, valueTop};
    // Sliders pair up by channel, minimum then maximum. For example, slider 5 (V_MAX) gives
    // channel 2 and reads entry 5 of the built-in table. For red that entry is 256, above
    // valueTop's 255, so red's track ends at 256.
    const int channel = slider / 2;
    return std::max(tops[channel], thresholdEntry(defaultThresholds[color], 2 * channel + 1));
}

const char* channelName(int slider) {
    static const char* const names[3] = {"hue", "saturation", "value"};
    return names[slider / 2];
}

const char* markerColorName(MarkerColor color) {
    static const char* const names[markerColorCount] = {"green", "red", "blue"};
    return names[color];
}

std::string describeRange(const HsvRange& range) {
    std::string text;
    for (int i = 0; i < 6; ++i) {
        // Bounds print as stored, so a wrapped hue range shows H_MIN above H_MAX.
        text += std::string(i ? " " : "") + sliderLabels[i] + " " +
                std::to_string(thresholdEntry(range, i));
    }
    return text;
}

std::string formatThresholdTable(const HsvRange (&table)[markerColorCount]) {
    std::string text;
    for (MarkerColor color : {Green, Red, Blue}) {
        text += std::string(markerColorName(color)) + ": " + describeRange(table[color]) + '\n';
    }
    return text;
}
