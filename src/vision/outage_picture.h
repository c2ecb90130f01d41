#pragma once
// What the camera window shows while no frames come: a picture that cannot be mistaken for a
// live one. Pure image work.

#include <string>

#include <opencv2/core.hpp>

// The size of the picture shown before any frame came: the size most cameras deliver at first.
const cv::Size pictureBeforeAnyFrame(640, 480);

// `lastShown` (an 8-bit BGR image, the last frame as shown) without its colors and faded
// toward gray, or, where it is empty, a plain gray picture of pictureBeforeAnyFrame, with
// `words` written across its middle in black on a white band.
cv::Mat outagePicture(const cv::Mat& lastShown, const std::string& words);
