#include "gui/display_windows.h"

#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>

namespace {

ClickAction clickAction;

const DisplayWindow windowIds[displayWindowCount] = {GreenMaskWindow, RedMaskWindow, BlueMaskWindow,
                                                     CameraWindow};

// How each window shows its images: their size, the scale they are shown at, and where the
// window was placed for that size.
struct Showing {
    cv::Size image;
    double scale = 1;
    cv::Point placed{-1, -1};
};
Showing showing[displayWindowCount];

// `userData` is the window's entry in windowIds.
void onMouse(int event, int x, int y, int flags, void* userData) {
    if (event != cv::EVENT_LBUTTONDOWN || !clickAction) {
        return;
    }
    const DisplayWindow window = *static_cast<const DisplayWindow*>(userData);
    clickAction(window, imagePixelOf({x, y}, showing[window].scale), clickOf(flags));
}

// Places `name` at its cell of the layout for images of `size`, shown at `scale`: a new
// window, or one still where it was placed for another size.
void placeForSize(DisplayWindow window, const char* name, cv::Size size, double scale, bool made) {
    Showing& shown = showing[window];
    const cv::Size onScreen(cvRound(size.width * scale), cvRound(size.height * scale));
    const cv::Point place = planWindowPlaces(layoutScreen(), onScreen).images[window].tl();
    if (made || windowPlace(name, shown.placed) == shown.placed) {
        placeNewWindow(name, place);
        shown.placed = place;
    }
    shown.image = size;
    shown.scale = scale;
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
    const bool made = !windowExists(name);
    if (made) {
        cv::namedWindow(name, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
        cv::setMouseCallback(name, onMouse, const_cast<DisplayWindow*>(&windowIds[window]));
    }
    if (made || image.size() != showing[window].image) {
        placeForSize(window, name, image.size(), imageScaleFor(layoutScreen(), image.size()), made);
    }
    const double scale = showing[window].scale;
    if (scale >= 1) {
        cv::imshow(name, image);
        return;
    }
    cv::Mat shown;
    cv::resize(image, shown, {}, scale, scale, cv::INTER_AREA);
    cv::imshow(name, shown);
}
