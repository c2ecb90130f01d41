// What a click on a window tells of a pixel: its values and every bound that keeps each color
// out, on images whose values are known by construction.
#include <gtest/gtest.h>

#include "test_support.h"
#include "vision/pixel_readout.h"

namespace {

cv::Mat uniformHsv(cv::Size size, cv::Vec3b hsv) {
    return cv::Mat(size, CV_8UC3, cv::Scalar(hsv[0], hsv[1], hsv[2]));
}

// The background pixel (20, 30, 200) falls outside all three default ranges, and three pixels are
// overwritten with known values, the last one in the bottom-right corner. A point is (x, y), so it
// names column then row, while at<> takes row then column.
TEST(DescribePixel, ValuesAndEveryBoundThatKeepsEachColorOut) {
    cv::Mat hsv = uniformHsv({320, 240}, {20, 30, 200});
    hsv.at<cv::Vec3b>(200, 250) = {55, 115, 115};  // row 200, column 250
    hsv.at<cv::Vec3b>(0, 0) = {100, 250, 140};
    hsv.at<cv::Vec3b>(239, 319) = {176, 180, 255};
    struct Case {
        cv::Point point;
        const char* line;
    };
    // Each color lists every bound that fails, in H, S, V order, not just the first one; "inside"
    // means no bound fails. The points outside the image show that x == 320 and y == 240 already
    // fall off a 320x240 image, as does a negative coordinate.
    const Case cases[] = {
        {{250, 200},
         "pixel (250,200): H 55 S 115 V 115 | green: inside | red: H 55 below H_MIN 174, S 115 "
         "below S_MIN 172, V 115 below V_MIN 186 | blue: H 55 below H_MIN 95, S 115 below S_MIN "
         "179, V 115 below V_MIN 133"},
        {{10, 10},
         "pixel (10,10): H 20 S 30 V 200 | green: H 20 below H_MIN 43, S 30 below S_MIN 86, V 200 "
         "above V_MAX 143 | red: H 20 below H_MIN 174, S 30 below S_MIN 172 | blue: H 20 below "
         "H_MIN 95, S 30 below S_MIN 179, V 200 above V_MAX 181"},
        // Hue inside for blue: saturation alone keeps it out, above its maximum.
        {{0, 0},
         "pixel (0,0): H 100 S 250 V 140 | green: H 100 above H_MAX 70, S 250 above S_MAX 143 | "
         "red: H 100 below H_MIN 174, S 250 above S_MAX 234, V 140 below V_MIN 186 | blue: S 250 "
         "above S_MAX 218"},
        // Red's upper bounds lie above the scale: the brightest red is inside.
        {{319, 239},
         "pixel (319,239): H 176 S 180 V 255 | green: H 176 above H_MAX 70, S 180 above S_MAX "
         "143, V 255 above V_MAX 143 | red: inside | blue: H 176 above H_MAX 115, V 255 above "
         "V_MAX 181"},
        {{320, 10}, "pixel (320,10): outside the 320x240 image"},
        {{-1, 10}, "pixel (-1,10): outside the 320x240 image"},
        {{5, 240}, "pixel (5,240): outside the 320x240 image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        EXPECT_EQ(describePixel(hsv, c.point, defaultThresholds), c.line);
    }
    // An empty Mat gets its own message, not the outside-the-image one.
    EXPECT_EQ(describePixel(cv::Mat(), {3, 4}, defaultThresholds),
              "pixel (3,4): no frame has been processed yet");
}

// Green's vMin is raised from its default to 101 against a pixel whose V is 100. That makes V the
// only bound that keeps green out, so the line has to come from the table passed in, not from
// defaultThresholds.
TEST(DescribePixel, ReadsTheTableItIsGiven) {
    const cv::Mat hsv = uniformHsv({4, 4}, {60, 100, 100});
    HsvRange table[markerColorCount] = {defaultThresholds[Green], defaultThresholds[Red],
                                        defaultThresholds[Blue]};
    table[Green].vMin = 101;
    EXPECT_EQ(describePixel(hsv, {1, 2}, table),
              "pixel (1,2): H 60 S 100 V 100 | green: V 100 below V_MIN 101 | red: H 60 below "
              "H_MIN 174, S 100 below S_MIN 172, V 100 below V_MIN 186 | blue: H 60 below H_MIN "
              "95, S 100 below S_MIN 179, V 100 below V_MIN 133");
}

// When hMin is above hMax, the hue range wraps: a hue passes if it is at least hMin or at most
// hMax, and the range is written as the two spans "hMin-179 and 0-hMax". For example, hue 2 passes
// {170, 8}, but hue 60 fails both spans. A saturation minimum above its maximum does not wrap;
// instead both of its bounds fail.
TEST(DescribePixel, AWrappedHueRangeIsToldAsItsTwoSpans) {
    struct Case {
        const char* name;
        cv::Vec3b pixel;
        HsvRange red;
        const char* verdict;
    };
    const Case cases[] = {
        {"outside both spans",
         {60, 200, 200},
         {170, 8, 150, 255, 150, 255},
         "H 60 outside 170-179 and 0-8"},
        {"in the span below 180", {178, 255, 250}, {170, 8, 150, 255, 150, 255}, "inside"},
        {"in the span from 0", {2, 255, 250}, {170, 8, 150, 255, 150, 255}, "inside"},
        {"on both ends", {170, 150, 150}, {170, 8, 150, 255, 150, 255}, "inside"},
        {"hue in, value out", {0, 255, 100}, {170, 8, 150, 255, 150, 255}, "V 100 below V_MIN 150"},
        {"hue and saturation out",
         {90, 40, 200},
         {170, 8, 150, 255, 150, 255},
         "H 90 outside 170-179 and 0-8, S 40 below S_MIN 150"},
        // A minimum beyond the scale leaves only the span from 0.
        {"minimum above 179", {100, 200, 200}, {185, 8, 0, 255, 0, 255}, "H 100 outside 0-8"},
        {"saturation minimum above its maximum",
         {175, 150, 200},
         {170, 8, 200, 100, 0, 255},
         "S 150 below S_MIN 200, S 150 above S_MAX 100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HsvRange table[markerColorCount] = {defaultThresholds[Green], c.red,
                                            defaultThresholds[Blue]};
        const std::string line = describePixel(uniformHsv({2, 2}, c.pixel), {0, 0}, table);
        // The "| red: " marker is 7 characters, so this cuts out red's verdict up to " | blue".
        // For example, "... | red: inside | blue: ..." gives "inside".
        const std::string red = line.substr(line.find("| red: ") + 7);
        EXPECT_EQ(red.substr(0, red.find(" | blue")), c.verdict) << line;
    }
}

}  // namespace
