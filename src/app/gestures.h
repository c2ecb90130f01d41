#pragma once
// What the operator's clicks and keys on the windows do: read a pixel, teach a color from a
// marker, undo the teaches. They act on the frame on screen, inside the GUI wait.

#include <iosfwd>

#include <opencv2/core.hpp>

#include "gui/display_windows.h"

// Notes the HSV image of the frame now on screen, for the clicks on it, and where their lines
// go. Sends the display windows' clicks and Ctrl+Z here from the first call made while the
// toolkit runs. The header shares the pixels of the loop's HSV image: the next frame's conversion
// overwrites them (at a new size it leaves them to this header alone), but that conversion and
// the next show both fall between two waits, and clicks are handled only inside a wait, so a
// click always reads the frame on screen.
void noteFrameOnScreen(const cv::Mat& hsvFrame, std::ostream& messages);

// A click at `point` of `window`: a plain one tells the pixel's values and how they stand
// against each color's range; one with Shift teaches the marker's own color when the click was
// on the camera image, the window's color on a mask. The sliders follow a teach; the frame
// step's next masks use the new range.
void handleClick(DisplayWindow window, cv::Point point, Click click);

// Ctrl+Z: the newest teach not yet undone, with the sliders.
void undoTeach();
