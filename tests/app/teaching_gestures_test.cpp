// The gestures as the loop runs them, without windows: the clicks reach handleClick with the
// frame on screen noted as the loop notes it, in one buffer the next frame overwrites. An add
// keeps out what the frames of the color's teach and adds showed, as well as what the frame on
// screen shows; Ctrl+Z takes those frames back with the samples; samples that come from
// elsewhere (the ranges file read again) leave the frames unused.
#include <gtest/gtest.h>

#include <sstream>

#include <opencv2/imgproc.hpp>

#include "app/gestures.h"
#include "test_support.h"
#include "tuning/threshold_table.h"
#include "vision/detection.h"
#include "vision/teaching.h"

namespace {

// The marker, red, in the morning (bright) beside a dark red cup the teach keeps out by its value
// alone, and in the afternoon (dimmer), the cup gone from view: an add there lowers V_MIN toward
// the cup's value, and only the morning's frame shows how far it may go.
const cv::Point marker{60, 80};

cv::Mat hsvScene(cv::Vec3b markerColor, bool cup) {
    cv::Mat hsv(160, 240, CV_8UC3, cv::Scalar(20, 30, 120));
    cv::circle(hsv, marker, 16, cv::Scalar(markerColor), cv::FILLED);
    if (cup) {
        cv::rectangle(hsv, cv::Rect(150, 50, 50, 60), cv::Scalar(0, 215, 100), cv::FILLED);
    }
    cv::Mat bgr, back;
    cv::cvtColor(hsv, bgr, cv::COLOR_HSV2BGR);
    cv::cvtColor(bgr, back, cv::COLOR_BGR2HSV);
    return back;
}

int blobsIn(const cv::Mat& hsv, const HsvRange& range) {
    cv::Mat mask, labels;
    extractMask(hsv, range, mask);
    return cv::connectedComponents(mask, labels) - 1;
}

class TeachingGestures : public ::testing::Test {
protected:
    void SetUp() override {
        thresholdTable[Red] = defaultThresholds[Red];
        markerSamples[Red].clear();
        startGestures(source, messages);
    }
    // Shows `hsv` as the loop does: into the one buffer, noted for the clicks.
    void show(const cv::Mat& hsv) {
        hsv.copyTo(screen);
        noteFrameOnScreen(screen);
    }
    ScriptedSource source{{}};
    std::ostringstream messages;
    cv::Mat screen;
    const cv::Mat morning = hsvScene({0, 245, 230}, true);
    const cv::Mat afternoon = hsvScene({0, 245, 140}, false);
};

TEST_F(TeachingGestures, AnAddKeepsOutWhatTheTeachsFrameShowed) {
    show(morning);
    handleClick(CameraWindow, marker, Click::Teach);
    ASSERT_EQ(blobsIn(morning, thresholdTable[Red]), 1) << messages.str();
    const std::vector<HsvRange> taughtSamples = markerSamples[Red];
    const HsvRange taught = thresholdTable[Red];

    show(afternoon);
    handleClick(CameraWindow, marker, Click::Add);
    const HsvRange added = thresholdTable[Red];
    EXPECT_EQ(blobsIn(afternoon, added), 1) << messages.str();
    EXPECT_EQ(blobsIn(morning, added), 1) << describeRange(added);
    // Without the morning's frame the same add takes the cup in there.
    const TaughtRange blind = addToRange(afternoon, marker, taught, taughtSamples);
    ASSERT_TRUE(blind.taught);
    EXPECT_EQ(blobsIn(morning, blind.range), 2) << describeRange(blind.range);

    // Ctrl+Z takes the add back, its frame too: the same add again comes out the same.
    undoTeach();
    EXPECT_EQ(describeRange(thresholdTable[Red]), describeRange(taught));
    handleClick(CameraWindow, marker, Click::Add);
    EXPECT_EQ(describeRange(thresholdTable[Red]), describeRange(added));

    // Samples read from elsewhere are not those frames': the add goes without them.
    undoTeach();
    markerSamples[Red] = {HsvRange{178, 2, 230, 255, 120, 240}};
    const TaughtRange fromFile =
        addToRange(afternoon, marker, thresholdTable[Red], markerSamples[Red]);
    handleClick(CameraWindow, marker, Click::Add);
    EXPECT_EQ(describeRange(thresholdTable[Red]), describeRange(fromFile.range));
}

}  // namespace
