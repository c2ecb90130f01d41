#pragma once
// The words that tell a teaching gesture (see teaching.h): its line on the messages stream and a
// few of them over the camera image.

#include <string>

#include <opencv2/core.hpp>

#include "base/marker_colors.h"
#include "vision/teaching.h"

// Why a remove keeps nothing out where what was clicked shares H, S and V with what must stay
// in: `whose` ("blue's", "the color's") samples, or, where it has none (`samples` false), its
// marker.
std::string whyShared(const std::string& whose, bool samples);

// The line that tells a gesture, without its line end: "taught red from (288,213): H_MIN 176
// H_MAX 3 S_MIN 190 S_MAX 255 V_MIN 170 V_MAX 255: isolated: its mask holds the marker alone"
// (`verb` "taught", "added" or "removed"), or "nothing taught at (288,213): ..." with why.
std::string describeGesture(const std::string& verb, MarkerColor color, cv::Point point,
                            const TaughtRange& taught);
// The same for a teach.
std::string describeTeaching(MarkerColor color, cv::Point point, const TaughtRange& taught);

// A few words of it for the camera window: "taught red: isolated", "added red: not isolated, 3
// blobs", "nothing taught: the point is gray ...".
std::string noteOfGesture(const std::string& verb, MarkerColor color, const TaughtRange& taught);
