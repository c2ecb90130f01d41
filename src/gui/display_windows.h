#pragma once
// The four display windows: the three masks and the camera image, and the clicks on them.

#include <functional>

#include <opencv2/core.hpp>

#include "gui/window_layout.h"

// What a left click on a display window asks for, by the keys held.
enum class Click {
    Read,    // plain: tell the pixel's values
    Teach,   // with Shift: teach a color from the marker there
    Add,     // with Ctrl and Shift: take the marker there into a color's range too
    Remove,  // with Ctrl: keep the place there out of a color's range
};

// The click that `flags` (OpenCV's mouse event flags) ask for.
Click clickOf(int flags);

// Called on the GUI thread, inside the GUI wait, for each left click on a display window, with
// the point in image pixels.
using ClickAction = std::function<void(DisplayWindow window, cv::Point point, Click click)>;

// Sends the clicks on every display window, made or still to be made, to `action`.
void onDisplayClick(ClickAction action);

// Shows `image` in `window`: "green_threshold", "red_threshold", "blue_threshold" or
// "camera_feed". The window is made right before its first show, sized to the image, in the
// plain style (the expanded one brings dialogs, Ctrl+S, Ctrl+P and a right click, that would
// hold the loop still), at its cell of the layout for the size of that image. An image too
// large for the layout on the screen is shown scaled down to fit (see imageScaleFor), and the
// clicks on it are told in the image's own pixels. When the images change size (the first
// frame after a picture shown while none came, a camera that returns at another size), a window
// the operator has not moved goes to its cell of the layout for the new size. A closed one is
// only hidden and comes back at its next show, as it was.
void showInWindow(DisplayWindow window, const cv::Mat& image);
