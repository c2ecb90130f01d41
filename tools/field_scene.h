#pragma once
// Scenes as a camera sees real markers in a real room: saturated, bright markers shaded as
// objects are (a falling value across them, a specular highlight), beside look-alikes of the
// same hue at lower saturation or value (skin beside the red one, foliage beside the green one,
// denim and sky beside the blue one), over a busy background, with sensor noise and JPEG loss.
// Harder ones put a marker on, or against, a large area of its own hue (a blue sky, a shirt, a
// red wall), or partly cover it. Each can be lit five ways. For the teaching tests, its
// benchmark and its measuring tool.

#include <vector>

#include <opencv2/core.hpp>

#include "base/marker_colors.h"

// One marker of a field scene: a disc.
struct FieldMarker {
    MarkerColor color;
    cv::Point center;
    int radius;
    int hue;  // its hue before shading and noise; red's lies near 0, so it reads on both sides
    cv::Mat visible;  // 255 where the marker shows (not covered), 8-bit, the scene's size
    // A point on the large area of its own hue it lies on or against, well away from it, as an
    // operator would Ctrl+click it; (-1,-1) where it has none.
    cv::Point ground{-1, -1};
    // The centre of its darker look-alike (FieldHardship::darkerLookAlike); (-1,-1) where it has
    // none.
    cv::Point darkerLookAlike{-1, -1};
};

struct FieldScene {
    cv::Mat image;  // 8-bit BGR, after noise and JPEG loss
    std::vector<FieldMarker> markers;
};

// The light a scene is taken in: its level (1 as taken; 0.7 and 1.25 are 30 % darker and 25 %
// brighter) and its warmth (0.1: a tenth more red and a tenth less blue, as lamplight; -0.1
// cooler, as a cloudy sky), applied before the sensor noise and the JPEG loss.
struct Light {
    double level = 1;
    double warmth = 0;
};

// The five lights the teaching is measured in: as taken, dimmer, brighter, warmer, cooler.
extern const Light fiveLights[5];

// What makes a scene harder than the plain field.
struct FieldHardship {
    // Each marker, by turns, on a large area of its own hue at a somewhat lower saturation (a
    // sky behind the blue one, a shirt or a wall of the marker's color), against its edge, or
    // apart from it.
    bool ownColorGround = false;
    // Part of some markers covered by a hand or an object.
    bool partlyCovered = false;
    // Beside each marker, apart from it, a look-alike of its hue and saturation a little darker
    // than its shaded side: out of a range taught as taken, in one once the light is brighter.
    // `Apart`: its hue lies a few steps off the marker's, so some range keeps it out in both
    // lights; `Twin`: its hue is the marker's, so in the brighter light it shows what the marker
    // showed as taken, and none does.
    enum class DarkerLookAlike { None, Apart, Twin };
    DarkerLookAlike darkerLookAlike = DarkerLookAlike::None;
};

// The scene of `seed` at `size`, in `light`, with `hardship`. The plain field with the default
// light is the same scene for a seed whatever else is asked of other scenes.
FieldScene drawFieldScene(int seed, cv::Size size, Light light, FieldHardship hardship = {});

// The plain field with its light scaled by `light` (1 as taken; 0.85 and 1.15 are 15 % darker
// and brighter).
FieldScene drawFieldScene(int seed, cv::Size size = cv::Size(640, 480), double light = 1.0);

// A point on `marker` a caregiver might click: off its center by up to half its radius, and on
// the marker where it shows.
cv::Point clickOn(const FieldMarker& marker, int seed);

// Whether `mask` holds exactly one blob, and that blob's center lies on `marker`.
bool isolates(const cv::Mat& mask, const FieldMarker& marker);

// Whether `mask` holds the marker alone: exactly one blob, whose outline holds the centre of
// what shows of the marker (its deepest point; a hole a highlight leaves there is allowed), and no
// larger than what shows of the marker grown by the mask's dilation (a few pixels beyond it
// allowed for the blur of its edge).
bool holdsMarkerAlone(const cv::Mat& mask, const FieldMarker& marker);
