#pragma once
// Meals as the camera at the table sees them, frame by frame, with where each marker truly is:
// the green reference on the chair, the blue bowl on the table, the red mouth moving as a head
// does, each marker a saturated, shaded disc with a highlight, over a busy room, with sensor
// noise and JPEG loss. Into each meal come the things that make it hard, look-alikes of the
// markers' own colors (painted with the marker's own hue, saturation and value, so no range
// keeps them out), hands and spoons, quick moves and knocks:
// - a small look-alike (sauce on a spoon) that travels toward the mouth and past it;
// - a hand that covers the mouth while a look-alike of its size lies far off;
// - a larger look-alike (a sweater, a cloth) that comes and goes;
// - a quick turn of the head that moves the mouth far in one frame;
// - a knock on the camera that shifts the whole picture for one frame;
// - two look-alikes of the mouth's color in view from the first frame, until a teach click on
//   the mouth picks it.
// For the identification's tests and its measuring tool (meal_score).

#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "base/marker_colors.h"

// Where one marker truly is in one frame, and how much of it shows.
struct MealMarker {
    cv::Point2d center;
    int radius = 0;
    double showing = 1;  // the share of its disc not covered, and in the frame
};

// One frame of a meal, with its truth.
struct MealFrame {
    cv::Mat image;  // 8-bit BGR
    MealMarker markers[markerColorCount];
};

// A meal: its frames, a camera period apart, and where a teach click on a marker would land
// (the frame it is made in, the color and the point), when the meal needs one.
struct Meal {
    std::vector<MealFrame> frames;
    struct Click {
        int frame;
        MarkerColor color;
        cv::Point point;
    };
    std::optional<Click> teachClick;
};

// What a meal holds: the hardships of its seed. Seeds 0 to 5 bring one each, in the order
// above; seed 6 and on bring two or three of them, at other times and places.
Meal drawMeal(int seed, int frames = 60, cv::Size size = cv::Size(640, 480));

// Whether a marker counts as in view (hardly covered: its position is its own) or as hidden
// (most of it covered or out of the frame). Between the two, a part covered moves what shows
// of it off its center.
bool inView(const MealMarker& marker);
bool hidden(const MealMarker& marker);
