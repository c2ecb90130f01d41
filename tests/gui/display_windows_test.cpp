// What a left click on a display window asks for, by the keys held.
#include <gtest/gtest.h>

#include <opencv2/highgui.hpp>

#include "gui/display_windows.h"

namespace {

TEST(DisplayWindows, TheKeysHeldTellTheGesture) {
    const struct {
        int flags;
        Click click;
    } cases[] = {
        {cv::EVENT_FLAG_LBUTTON, Click::Read},
        {cv::EVENT_FLAG_LBUTTON | cv::EVENT_FLAG_SHIFTKEY, Click::Teach},
        {cv::EVENT_FLAG_LBUTTON | cv::EVENT_FLAG_CTRLKEY | cv::EVENT_FLAG_SHIFTKEY, Click::Add},
        {cv::EVENT_FLAG_LBUTTON | cv::EVENT_FLAG_CTRLKEY, Click::Remove},
        {cv::EVENT_FLAG_LBUTTON | cv::EVENT_FLAG_ALTKEY | cv::EVENT_FLAG_SHIFTKEY, Click::Teach},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(clickOf(c.flags), c.click);
    }
}

}  // namespace
