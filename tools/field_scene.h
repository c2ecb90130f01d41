#pragma once
// Scenes as a camera sees real markers in a real room: saturated, bright markers shaded as
// objects are (a falling value across them, a specular highlight), beside look-alikes of the
// same hue at lower saturation or value (skin beside the red one, foliage beside the green one,
// denim and sky beside the blue one), over a busy background, with sensor noise and JPEG loss.
// For the teaching tests, its benchmark and its measuring tool.

#include <vector>

#include <opencv2/core.hpp>

#include "base/marker_colors.h"

// One marker of a field scene: a disc.
struct FieldMarker {
    MarkerColor color;
    cv::Point center;
    int radius;
    int hue;  // its hue before shading and noise; red's lies near 0, so it reads on both sides
};

struct FieldScene {
    cv::Mat image;  // 8-bit BGR, after noise and JPEG loss
    std::vector<FieldMarker> markers;
};

// The scene of `seed` at `size`, with its light scaled by `light` (1 as taken; 0.85 and 1.15
// are 15 % darker and brighter), applied before the sensor noise and the JPEG loss.
FieldScene drawFieldScene(int seed, cv::Size size = cv::Size(640, 480), double light = 1.0);

// A point on `marker` a caregiver might click: off its center by up to half its radius.
cv::Point clickOn(const FieldMarker& marker, int seed);

// Whether `mask` holds exactly one blob, and that blob's center lies on `marker`.
bool isolates(const cv::Mat& mask, const FieldMarker& marker);
