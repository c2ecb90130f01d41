#pragma once
// Hues around a marker's own: the frame with its hue turned so that the marker's lies in the
// middle of the scale, where ranges that wrap past 179 are plain ones.

#include <opencv2/core.hpp>

#include "base/marker_colors.h"

constexpr int hueTurn = hueTop + 1;  // 180: hues go around

// The marker's own hue on the turned scale: 90, so 60 is 30 hues below it, and no range taught
// reaches the far side where the scale would wrap.
constexpr int ownHue = 90;

// How far apart two hues lie, around the circle.
int hueDistance(int a, int b);

// `hue` (0-179) on the scale turned around `centre`, and back.
int turnedHue(int hue, int centre);
int plainHue(int turned, int centre);

// `hsvFrame` with every hue turned around `centre`.
cv::Mat centreOnHue(const cv::Mat& hsvFrame, int centre);

// The hue halfway between a range's two hue bounds, along the range (which wraps past 179
// where its minimum lies above its maximum).
int middleHue(const HsvRange& range);
