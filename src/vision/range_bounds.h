#pragma once
// The bounds of a range around a marker's values: read off its region's core, then placed, face
// by face, halfway to the nearest thing in the frame each face must keep out. Pure image work,
// on a frame whose hue is turned around the marker's (see hue_frame.h).

#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "base/marker_colors.h"

// The faces of a range in table order: hue, saturation and value, each minimum then maximum.
enum Face { HueMin, HueMax, SaturationMin, SaturationMax, ValueMin, ValueMax, faceCount };

// A box of values on the turned hue scale, indexed by Face.
struct Box {
    int face[faceCount];
};

// The values of the region's core in `centred`: its edge, which blends with what lies beside
// it, left out, and its extreme `trim` share either way trimmed (2 %: noise and the edge of a
// highlight; 25 %: the middle half of each channel, the marker's heart).
constexpr double coreTrim = 0.02;
constexpr double heartTrim = 0.25;
Box readCore(const cv::Mat& centred, const cv::Mat& region, double trim = coreTrim);

// The 3x3 neighborhoods (least and greatest value in each channel) of the pixels of `centred`
// a range around the marker may have to keep out: those outside `ignore` (the marker and the
// blend of its edge) whose hues reach within 30 of the marker's; a pixel whose hues all lie
// farther is left to the hue bounds. Only a pixel whose whole neighborhood lies in a range
// survives the mask's erosion. Read once per frame for every box a gesture tries.
using Neighborhoods = std::vector<std::pair<cv::Vec3b, cv::Vec3b>>;
Neighborhoods readNeighborhoods(const cv::Mat& centred, const cv::Mat& ignore);

// For each face, how far beyond `inner` the nearest of `neighborhoods` lies that the face has to
// keep out (-1 where nothing is in the way above). A pixel that several faces could keep out is
// left to the one where it lies farthest beyond, weighted by how much each channel moves when
// the light changes (value most, hue least). Where nothing is in the way, 30 hues and the
// bottom of the saturation and value scales stand in. `within` holds the neighborhoods no face
// can keep out, the first 10000 of them.
// The frame is taken as it is and, for each of `valueScales` besides 1, as it would look in a
// light that scales every value by it (clipped at 255): the lights the marker has been seen in,
// so a range that holds the marker in all of them keeps out what the frame shows in each.
struct KeptOut {
    int nearest[faceCount];
    std::vector<std::pair<cv::Vec3b, cv::Vec3b>> within;
};
KeptOut findWhatToKeepOut(const Neighborhoods& neighborhoods, const Box& inner,
                          const std::vector<double>& valueScales = {1.0});

// Adds to `keptOut` what `more` (for the same inside, in another frame) keeps out.
void keepOutToo(KeptOut& keptOut, const KeptOut& more);

// How many of `within` (see KeptOut) lie inside `box`.
int countInside(const std::vector<std::pair<cv::Vec3b, cv::Vec3b>>& within, const Box& box);

// Each bound halfway between `inner`'s face and the nearest pixel that face keeps out, rounded
// toward the inside, within 30 hues of the turned scale's middle; saturation and value stay
// open above where nothing is in the way. On the turned scale.
Box placeFaces(const Box& inner, const KeptOut& keptOut);

// The same, back on the 0-179 scale around `centre`, within the scales: the hue range wraps
// past 179 where it crosses it.
HsvRange placeBounds(const Box& inner, const KeptOut& keptOut, int centre);

// `range` on the hue scale turned around `centre`; `box` back on the plain one.
Box turnedRange(const HsvRange& range, int centre);
HsvRange plainRange(const Box& box, int centre);

// The smallest box holding both.
Box unite(const Box& a, const Box& b);
