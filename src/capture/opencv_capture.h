#pragma once
// Captures through OpenCV's own capture object, with OpenCV's logging kept quiet: our sources
// say what matters, once.

#include <memory>
#include <string>

#include "capture/frame_source.h"

// OpenCV's capture of camera `index` through Video4Linux, whose frame times are the driver's
// buffer times on the monotonic clock, and which waits no more than about a second for a frame
// (unless OPENCV_VIDEOIO_V4L_SELECT_TIMEOUT says otherwise); or, with a path, of a recording
// standing in for one, whose frame times are unknown: an image sequence is read file by file
// (image_sequence.h), a video through OpenCV.
std::unique_ptr<Capture> openCvCapture(int index);
std::unique_ptr<Capture> openCvCapture(const std::string& path);
