#include "gui/display_windows.h"

#include <opencv2/highgui.hpp>

namespace {

ClickAction clickAction;

const DisplayWindow windowIds[displayWindowCount] = {GreenMaskWindow, RedMaskWindow, BlueMaskWindow,
                                                     CameraWindow};

// `userData` is the window's entry in windowIds.
void onMouse(int event, int x, int y, int flags, void* userData) {
    if (event != cv::EVENT_LBUTTONDOWN || !clickAction) {
        return;
    }
    clickAction(*static_cast<const DisplayWindow*>(userData), {x, y}, clickOf(flags));
}

bool windowExists(const std::string& name) {
    try {
        return cv::getWindowProperty(name, cv::WND_PROP_AUTOSIZE) >= 0;
    } catch (const cv::Exception&) {
        return false;  // the toolkit has no window at all yet
    }
}

}  // namespace

Click clickOf(int flags) {
    const bool shift = flags & cv::EVENT_FLAG_SHIFTKEY;
    const bool control = flags & cv::EVENT_FLAG_CTRLKEY;
    if (control) {
        return shift ? Click::Add : Click::Remove;
    }
    return shift ? Click::Teach : Click::Read;
}

void onDisplayClick(ClickAction action) {
    clickAction = std::move(action);
}

void showInWindow(DisplayWindow window, const cv::Mat& image) {
    static const char* const names[displayWindowCount] = {"green_threshold", "red_threshold",
                                                          "blue_threshold", "camera_feed"};
    const char* name = names[window];
    if (!windowExists(name)) {
        cv::namedWindow(name, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
        cv::setMouseCallback(name, onMouse, const_cast<DisplayWindow*>(&windowIds[window]));
        placeNewWindow(name, planWindowPlaces(layoutScreen(), image.size()).images[window].tl());
    }
    cv::imshow(name, image);
}
