// Teaching a range from one point: exact ranges on drawn scenes whose values are known, and
// isolation and survival of light changes on field scenes.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "field_scene.h"
#include "test_support.h"
#include "vision/detection.h"
#include "vision/teaching.h"

namespace {

// An image drawn in HSV, converted to BGR and back as a camera frame would be.
struct HsvCanvas {
    explicit HsvCanvas(cv::Size size, cv::Vec3b fill = {0, 0, 128}) : hsv(size, CV_8UC3, fill) {}
    void rect(cv::Rect area, cv::Vec3b color) { hsv(area).setTo(cv::Scalar(color)); }
    cv::Mat frame() const {
        cv::Mat bgr, back;
        cv::cvtColor(hsv, bgr, cv::COLOR_HSV2BGR);
        cv::cvtColor(bgr, back, cv::COLOR_BGR2HSV);
        return back;
    }
    cv::Mat hsv;
};

bool sameRange(const HsvRange& a, const HsvRange& b) {
    return describeRange(a) == describeRange(b);
}

TEST(Teaching, NearestMarkerColorGoesAroundTheHueCircle) {
    const struct {
        int hue;
        MarkerColor color;
    } cases[] = {{0, Red},   {5, Red},    {29, Red},   {31, Green}, {60, Green}, {89, Green},
                 {91, Blue}, {120, Blue}, {149, Blue}, {151, Red},  {170, Red},  {179, Red}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hue);
        EXPECT_EQ(nearestMarkerColor(c.hue), c.color);
    }
}

// Each bound halfway between the marker's extreme and the nearest thing it keeps out: a
// look-alike of the same hue and value at half the saturation is kept out by S_MIN, halfway;
// the gray room by the hue, halfway to 30 hues off; value is open halfway down to 0, and
// saturation and value up to the top.
TEST(Teaching, EachBoundLiesHalfwayToTheNearestThingItKeepsOut) {
    HsvCanvas canvas({200, 150});
    canvas.rect({40, 40, 30, 30}, {60, 240, 200});   // the marker
    canvas.rect({120, 40, 30, 30}, {60, 120, 200});  // a look-alike
    const cv::Mat hsv = canvas.frame();
    const TaughtRange taught = teachRange(hsv, {55, 55});
    ASSERT_TRUE(taught.found);
    EXPECT_EQ(nearestMarkerColor(taught.hue), Green);
    const cv::Vec3b marker = hsv.at<cv::Vec3b>(55, 55);
    const cv::Vec3b lookAlike = hsv.at<cv::Vec3b>(55, 135);
    const HsvRange expected = {marker[0] - 15,
                               marker[0] + 15,
                               marker[1] - (marker[1] - lookAlike[1]) / 2,
                               255,
                               marker[2] - marker[2] / 2,
                               255};
    EXPECT_TRUE(sameRange(taught.range, expected))
        << describeRange(taught.range) << " vs " << describeRange(expected);
    EXPECT_EQ(taught.blobs, 1);
    EXPECT_EQ(taught.unavoidable, 0);
    EXPECT_EQ(
        describeTeaching(Green, {55, 55}, taught),
        "taught green from (55,55): " + describeRange(taught.range) + " (its mask holds 1 blob)");
}

// A red marker whose pixels read hue 177 on its left half and 2 on its right, beside skin (hue
// 9, less saturated) and a dark red cloth: the range wraps past 179 and takes in only the marker.
TEST(Teaching, ARedMarkerOnBothSidesOfZeroIsTaughtAWrappingRange) {
    HsvCanvas canvas({240, 160}, {100, 30, 150});
    canvas.rect({60, 50, 20, 40}, {177, 245, 230});
    canvas.rect({80, 50, 20, 40}, {2, 245, 230});
    canvas.rect({100, 45, 40, 50}, {9, 130, 215});   // skin, touching it
    canvas.rect({160, 50, 40, 40}, {178, 230, 90});  // a dark red cloth
    const cv::Mat hsv = canvas.frame();
    const TaughtRange taught = teachRange(hsv, {85, 70});
    EXPECT_EQ(nearestMarkerColor(taught.hue), Red);
    EXPECT_GT(taught.range.hMin, taught.range.hMax) << describeRange(taught.range);
    cv::Mat mask;
    extractMask(hsv, taught.range, mask);
    const cv::Rect blob = cv::boundingRect(mask);
    EXPECT_EQ(taught.blobs, 1) << describeRange(taught.range);
    // The marker as the mask grows it (2 px on every side), and nothing of the rest.
    EXPECT_EQ(blob, cv::Rect(58, 48, 45, 45)) << describeRange(taught.range);
}

// A second marker of the very same color cannot be kept out by any range: the teach takes the
// marker in all the same and says what else the mask holds.
TEST(Teaching, WhatNoRangeCanKeepOutIsTold) {
    HsvCanvas canvas({200, 120});
    canvas.rect({20, 30, 30, 30}, {120, 240, 200});
    canvas.rect({120, 30, 30, 30}, {120, 240, 200});
    const TaughtRange taught = teachRange(canvas.frame(), {35, 45});
    EXPECT_EQ(taught.blobs, 2);
    EXPECT_GT(taught.unavoidable, 0);
    EXPECT_EQ(describeTeaching(Blue, {35, 45}, taught),
              "taught blue from (35,45): " + describeRange(taught.range) +
                  " (its mask holds 2 blobs: no range takes the marker in and keeps 1 other of "
                  "its colors out)");
}

TEST(Teaching, APointOffTheFrameTeachesNothing) {
    const cv::Mat hsv = HsvCanvas({40, 30}).frame();
    for (const cv::Point point : {cv::Point(-1, 0), cv::Point(40, 5), cv::Point(3, 30)}) {
        SCOPED_TRACE(point);
        EXPECT_FALSE(teachRange(hsv, point).found);
    }
    EXPECT_FALSE(teachRange(cv::Mat(), {0, 0}).found);
}

// Field scenes: saturated markers, shaded and with a highlight, beside look-alikes of their hue
// on a busy background, with sensor noise and JPEG loss, clicked anywhere within half their
// radius of the center. One click isolates the marker; the range still does when the light
// changes by -15, -8, +8 and +15 %. (tools/teach_score measures the same over more scenes.)
TEST(Teaching, OneClickIsolatesAFieldMarkerAndSurvivesALightChange) {
    const int scenes = 40;
    const double lights[] = {0.85, 0.92, 1.08, 1.15};
    int cases = 0, isolated = 0, lightCases = 0, survived = 0, builtIn = 0;
    for (int seed = 1000; seed < 1000 + scenes; ++seed) {
        const FieldScene scene = drawFieldScene(seed);
        std::vector<FieldScene> changed;
        for (double light : lights) {
            changed.push_back(drawFieldScene(seed, scene.image.size(), light));
        }
        cv::Mat hsv, mask;
        convertToHsv(scene.image, hsv);
        for (const FieldMarker& marker : scene.markers) {
            SCOPED_TRACE("scene " + std::to_string(seed) + " " + markerColorName(marker.color));
            ++cases;
            const TaughtRange taught = teachRange(hsv, clickOn(marker, seed + marker.color));
            EXPECT_EQ(nearestMarkerColor(taught.hue), marker.color);
            extractMask(hsv, defaultThresholds[marker.color], mask);
            builtIn += isolates(mask, marker);
            extractMask(hsv, taught.range, mask);
            if (!isolates(mask, marker)) {
                continue;
            }
            ++isolated;
            for (const FieldScene& other : changed) {
                cv::Mat otherHsv;
                convertToHsv(other.image, otherHsv);
                extractMask(otherHsv, taught.range, mask);
                ++lightCases;
                survived += isolates(mask, marker);
            }
        }
    }
    EXPECT_GE(isolated * 100, cases * 97) << isolated << " of " << cases;
    EXPECT_GE(survived * 100, lightCases * 90) << survived << " of " << lightCases;
    // The scenes are as hard as the field: the built-in ranges isolate almost nothing.
    EXPECT_LE(builtIn * 100, cases * 20) << builtIn << " of " << cases;
}

}  // namespace
