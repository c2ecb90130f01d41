#pragma once
// Captures through OpenCV's own capture object, with OpenCV's logging kept quiet: our sources
// say what matters, once.

#include <memory>
#include <string>

#include "capture/frame_source.h"

// OpenCV's capture of the camera at the device node `node` (a link is followed at every open)
// through Video4Linux, whose frame times are the driver's buffer times on the monotonic clock,
// which waits no more than about a second for a frame (unless OPENCV_VIDEOIO_V4L_SELECT_TIMEOUT
// says otherwise), and whose controls can be had for the color lock.
std::unique_ptr<Capture> openCvCamera(const std::string& node);

// The capture of a recording, whose frame times are unknown: a folder the tracker recorded
// into by its index (recording_folder.h), an image sequence file by file (image_sequence.h), a
// video through OpenCV.
std::unique_ptr<Capture> openCvCapture(const std::string& path);
