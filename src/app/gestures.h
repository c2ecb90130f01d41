#pragma once
// What the operator's clicks and keys on the windows do: read a pixel, teach a color from a
// marker, undo the teaches, lock the camera's colors. They act on the frame on screen, inside
// the GUI wait, and tell what they did on the messages stream and over the camera image.

#include <iosfwd>
#include <optional>

#include <opencv2/core.hpp>

#include "capture/frame_source.h"
#include "gui/display_windows.h"

// Sends the display windows' clicks, Ctrl+Z and Ctrl+L here from now on; their lines go to
// `messages`, and Ctrl+L acts on `source`'s camera. Call once the toolkit runs (the panels are
// made).
void startGestures(FrameSource& source, std::ostream& messages);

// Notes the HSV image of the frame now on screen, for the clicks on it. The header shares the
// pixels of the loop's HSV image: the next frame's conversion overwrites them (at a new size it
// leaves them to this header alone), but that conversion and the next show both fall between
// two waits, and clicks are handled only inside a wait, so a click always reads the frame on
// screen.
void noteFrameOnScreen(const cv::Mat& hsvFrame);

// A click at `point` of `window`: a plain one tells the pixel's values and how they stand
// against each color's range; one with Shift teaches the marker's own color when the click was
// on the camera image, the window's color on a mask. The sliders follow a teach; the frame
// step's next masks use the new range.
void handleClick(DisplayWindow window, cv::Point point, Click click);

// Ctrl+Z: the newest teach not yet undone, with the sliders.
void undoTeach();

// Ctrl+L: locks the camera's colors where they are free, releases them where locked (see
// CameraColors); the ranges file, if any, keeps the lock. A recording has no camera: says so.
void toggleColorLock();

// A teach or an add on `color` at `point` points the marker out: the next frame step starts the
// marker's track at the blob there (see takeTeachPoint).
void pointOutMarker(MarkerColor color, cv::Point point);

// The point of the newest teach or add on `color` (Shift+click, Ctrl+Shift+click) since the
// last call, if any: the frame step starts the marker's track at the blob there. An undo moves
// no track.
std::optional<cv::Point> takeTeachPoint(MarkerColor color);
