#pragma once
// The three marker colors and the HSV ranges their masks are cut with: the types, the built-in
// table and how a range is written out. Below everything else: no window, camera or file.

#include <string>

// Marker colors in processing order: the reference, the mouth, the bowl.
enum MarkerColor { Green, Red, Blue };
constexpr int markerColorCount = 3;

// The top of each channel's scale in OpenCV's 8-bit HSV images.
constexpr int hueTop = 179;
constexpr int saturationTop = 255;
constexpr int valueTop = 255;

// Inclusive bounds in OpenCV's 8-bit HSV units: hue 0-179, saturation and value 0-255. A hue
// range whose minimum lies above its maximum wraps around the end of the scale: hMin up to 179,
// then 0 up to hMax, for a red on both sides of 0. In saturation and value such a range is empty.
struct HsvRange {
    int hMin, hMax, sMin, sMax, vMin, vMax;
};

// Two ranges with every bound alike.
inline bool operator==(const HsvRange& a, const HsvRange& b) {
    return a.hMin == b.hMin && a.hMax == b.hMax && a.sMin == b.sMin && a.sMax == b.sMax &&
           a.vMin == b.vMin && a.vMax == b.vMax;
}
inline bool operator!=(const HsvRange& a, const HsvRange& b) {
    return !(a == b);
}

// Compiled-in starting values, in Green, Red, Blue order. Red's hMax and vMax lie above the
// scale on purpose: with inclusive bounds they leave red's hue and value open upwards.
constexpr HsvRange defaultThresholds[markerColorCount] = {
    {43, 70, 86, 143, 87, 143},
    {174, 186, 172, 234, 186, 256},
    {95, 115, 179, 218, 133, 181},
};

// The six sliders' labels, in table order: "H_MIN", "H_MAX", "S_MIN", "S_MAX", "V_MIN", "V_MAX".
extern const char* const sliderLabels[6];

// The entry of `range` that slider number `slider` (in sliderLabels order) stands for.
int& thresholdEntry(HsvRange& range, int slider);
int thresholdEntry(const HsvRange& range, int slider);

// The end of slider `slider`'s track for `color` (every track starts at 0): the top of the
// channel's scale, or the channel's built-in upper bound where that lies beyond (red's hue and
// value reach 186 and 256). The same in every run, whatever the table holds.
int trackEnd(MarkerColor color, int slider);

// "hue", "saturation" or "value": the channel slider `slider` bounds.
const char* channelName(int slider);

// "H_MIN 176 H_MAX 3 S_MIN 190 S_MAX 255 V_MIN 170 V_MAX 255": a range as the table prints it.
std::string describeRange(const HsvRange& range);

// "green", "red" or "blue".
const char* markerColorName(MarkerColor color);

// A table, one line per color in slider order, e.g.
// "green: H_MIN 43 H_MAX 70 S_MIN 86 S_MAX 143 V_MIN 87 V_MAX 143\n".
std::string formatThresholdTable(const HsvRange (&table)[markerColorCount]);
