#include "meal_scene.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "scene.h"

namespace {

// A marker's color, or a look-alike's painted with it: hue, saturation and value, and how its
// shading falls.
struct Paint {
    double hue, saturation, value;
    double shadeAngle, shadeDepth;
};

cv::Vec3f bgrOf(double hue, double saturation, double value) {
    cv::Mat pixel(1, 1, CV_32FC3,
                  cv::Scalar(std::fmod(hue * 2 + 360, 360), saturation / 255, value / 255));
    cv::cvtColor(pixel, pixel, cv::COLOR_HSV2BGR);
    return pixel.at<cv::Vec3f>(0, 0) * 255;
}

// A shaded disc with a highlight, as a round marker or something of its color shows.
void paintDisc(cv::Mat& image, cv::Point2d center, double radius, const Paint& paint) {
    const cv::Point2d highlight(center.x + 0.4 * radius * std::cos(paint.shadeAngle + CV_PI),
                                center.y + 0.4 * radius * std::sin(paint.shadeAngle + CV_PI));
    const double highlightRadius = 0.22 * radius;
    const cv::Vec3f white(255, 255, 255);
    const int r = static_cast<int>(std::ceil(radius));
    for (int y = static_cast<int>(center.y) - r; y <= static_cast<int>(center.y) + r; ++y) {
        for (int x = static_cast<int>(center.x) - r; x <= static_cast<int>(center.x) + r; ++x) {
            const cv::Point2d d(x - center.x, y - center.y);
            if (x < 0 || y < 0 || x >= image.cols || y >= image.rows ||
                d.dot(d) > radius * radius) {
                continue;
            }
            const double along =
                (d.x * std::cos(paint.shadeAngle) + d.y * std::sin(paint.shadeAngle)) / radius;
            cv::Vec3f bgr = bgrOf(paint.hue, paint.saturation,
                                  paint.value * (1 - paint.shadeDepth * (along + 1) / 2));
            const double h = cv::norm(cv::Point2d(x, y) - highlight) / highlightRadius;
            if (h < 1) {
                const double wash = 0.6 * (1 - h * h);
                bgr = bgr * (1 - wash) + white * wash;
            }
            image.at<cv::Vec3f>(y, x) = bgr;
        }
    }
}

// A room of muted colors: nothing in it any marker's range takes in.
cv::Mat drawRoom(cv::RNG& rng, cv::Size size) {
    cv::Mat image(size, CV_32FC3);
    image.setTo(bgrOf(rng.uniform(0, 180), rng.uniform(10, 50), rng.uniform(100, 170)));
    for (int i = 0; i < 30; ++i) {
        const cv::Point center(rng.uniform(0, size.width), rng.uniform(0, size.height));
        const cv::Size axes(rng.uniform(20, 110), rng.uniform(20, 110));
        cv::ellipse(
            image, center, axes, rng.uniform(0, 180), 0, 360,
            cv::Scalar(bgrOf(rng.uniform(0, 180), rng.uniform(10, 80), rng.uniform(50, 220))),
            cv::FILLED);
    }
    cv::GaussianBlur(image, image, cv::Size(), 1.5);
    return image;
}

// Something painted into a frame: where, how large, with what; a cover hides what lies under it.
struct Disc {
    cv::Point2d center;
    double radius;
    Paint paint;
};

// The hardships a meal brings, and when.
struct Plan {
    bool sauce = false;       // a small look-alike traveling toward the mouth
    bool hand = false;        // a hand over the mouth, a look-alike of its size far off
    bool sweater = false;     // a larger look-alike that comes and goes
    bool headTurn = false;    // the mouth far in one frame
    bool knock = false;       // the whole picture shifted for one frame
    bool twoAtStart = false;  // two look-alikes of the mouth from the first frame
    int at = 0;               // the frame the hardships are timed from
};

Plan planOf(int seed, int frames) {
    Plan plan;
    const int kind = seed % 6;
    const bool mixed = seed >= 6;
    plan.sauce = kind == 0 || (mixed && kind == 3);
    plan.hand = kind == 1 || (mixed && kind == 4);
    plan.sweater = kind == 2 || (mixed && kind == 5);
    plan.headTurn = kind == 3 || (mixed && kind == 1);
    plan.knock = kind == 4 || (mixed && (kind == 0 || kind == 2));
    plan.twoAtStart = kind == 5 || (mixed && kind == 0);
    plan.at = frames / 4 + (mixed ? seed % 7 : 0);
    return plan;
}

double share(int frame, int from, int frames) {
    return static_cast<double>(frame - from) / std::max(1, frames);
}

}  // namespace

bool inView(const MealMarker& marker) {
    return marker.showing >= 0.9;
}

bool hidden(const MealMarker& marker) {
    return marker.showing < 0.5;
}

Meal drawMeal(int seed, int frames, cv::Size size) {
    cv::RNG rng(static_cast<uint64>(seed) * 6151 + 11);
    const Plan plan = planOf(seed, frames);
    const cv::Mat room = drawRoom(rng, size);
    const double scale = size.width / 640.0;
    const double nominalHue[markerColorCount] = {60, 0, 116};
    Paint paints[markerColorCount];
    double radii[markerColorCount];
    for (MarkerColor color : {Green, Red, Blue}) {
        paints[color] = {nominalHue[color] + rng.uniform(-3.0, 3.0), rng.uniform(230.0, 252.0),
                         rng.uniform(215.0, 245.0), rng.uniform(0.0, 2 * CV_PI),
                         rng.uniform(0.12, 0.25)};
        radii[color] = rng.uniform(16, 24) * scale;
    }
    // The chair's reference at the bottom, the bowl on the table, the mouth above.
    const cv::Point2d green(rng.uniform(0.15, 0.35) * size.width, 0.85 * size.height);
    const cv::Point2d bowl(rng.uniform(0.6, 0.8) * size.width, 0.75 * size.height);
    cv::Point2d mouth(rng.uniform(0.35, 0.6) * size.width, 0.3 * size.height);
    const double sway = rng.uniform(20, 50) * scale, swayRate = rng.uniform(0.08, 0.2);
    // Look-alikes far from the mouth, of its size, and one of the bowl's color.
    const cv::Point2d farOff(mouth.x > size.width / 2 ? 0.12 * size.width : 0.88 * size.width,
                             0.15 * size.height);
    const cv::Point2d sideOff(mouth.x > size.width / 2 ? 0.1 * size.width : 0.9 * size.width,
                              0.55 * size.height);

    Meal meal;
    if (plan.twoAtStart) {
        meal.teachClick = Meal::Click{3, Red, {}};
    }
    for (int t = 0; t < frames; ++t) {
        cv::Mat image = room.clone();
        std::vector<Disc> likes, covers;
        MealFrame frame;
        // The head sways; after a quick turn it sways around a new place.
        cv::Point2d head = mouth + cv::Point2d(sway * std::sin(t * swayRate),
                                               0.4 * sway * std::sin(t * swayRate * 0.7));
        if (plan.headTurn && t >= plan.at + 5) {
            head.x += (mouth.x > size.width / 2 ? -1 : 1) * 130 * scale;
        }
        const cv::Point2d centers[markerColorCount] = {green, head,
                                                       bowl + cv::Point2d(0.3 * t * scale, 0)};
        if (plan.sauce && t >= plan.at && t < plan.at + 30) {
            // From the bowl toward the mouth, past it, and on.
            const double along = share(t, plan.at, 20);
            likes.push_back({bowl + (head - bowl) * along * 1.3, 0.45 * radii[Red], paints[Red]});
        }
        if (plan.hand && t >= plan.at - 10 && t < plan.at + 30) {
            likes.push_back({farOff, radii[Red], paints[Red]});
        }
        if (plan.hand && t >= plan.at && t < plan.at + 12) {
            // The hand slides in over two frames, stays, and slides out.
            const double in = std::min({1.0, share(t, plan.at - 1, 2), share(plan.at + 12, t, 2)});
            covers.push_back({head + cv::Point2d((1 - in) * 3 * radii[Red], 0),
                              1.7 * radii[Red],
                              {12, 110, 200, 0, 0.1}});
        }
        if (plan.sweater && t >= plan.at && t < plan.at + 25) {
            likes.push_back({sideOff, 2.6 * radii[Red], paints[Red]});
        }
        if (plan.twoAtStart && t < frames * 2 / 3) {
            likes.push_back({farOff, radii[Red], paints[Red]});
            likes.push_back({sideOff, radii[Red] * 1.1, paints[Red]});
        }
        if (seed >= 6 && t >= plan.at + 10 && t < plan.at + 30) {
            // A blue cloth at the table's far end.
            likes.push_back({bowl + cv::Point2d(-0.45 * size.width, -0.1 * size.height),
                             2.2 * radii[Blue], paints[Blue]});
        }
        for (const Disc& like : likes) {
            paintDisc(image, like.center, like.radius, like.paint);
        }
        for (MarkerColor color : {Green, Red, Blue}) {
            paintDisc(image, centers[color], radii[color], paints[color]);
        }
        for (const Disc& cover : covers) {
            cv::circle(
                image, cover.center, static_cast<int>(cover.radius),
                cv::Scalar(bgrOf(cover.paint.hue, cover.paint.saturation, cover.paint.value)),
                cv::FILLED);
        }
        // What shows of each marker: its disc, less what covers it and the frame's edge.
        const bool knocked = plan.knock && t == plan.at + 8;
        const cv::Point2d shift = knocked ? cv::Point2d(55 * scale, -35 * scale) : cv::Point2d();
        for (MarkerColor color : {Green, Red, Blue}) {
            cv::Mat disc = cv::Mat::zeros(size, CV_8U);
            cv::circle(disc, centers[color] + shift, static_cast<int>(radii[color]),
                       cv::Scalar(255), cv::FILLED);
            const double whole = CV_PI * radii[color] * radii[color];
            for (const Disc& cover : covers) {
                cv::circle(disc, cover.center + shift, static_cast<int>(cover.radius),
                           cv::Scalar(0), cv::FILLED);
            }
            frame.markers[color] = {centers[color] + shift, static_cast<int>(radii[color]),
                                    std::min(1.0, cv::countNonZero(disc) / whole)};
        }
        if (knocked) {
            const cv::Mat move = (cv::Mat_<double>(2, 3) << 1, 0, shift.x, 0, 1, shift.y);
            cv::warpAffine(image, image, move, size, cv::INTER_NEAREST, cv::BORDER_REFLECT);
        }
        frame.image = throughSensor(image, rng, 3.0, 85);
        if (meal.teachClick && meal.teachClick->frame == t) {
            meal.teachClick->point = frame.markers[Red].center;
        }
        meal.frames.push_back(frame);
    }
    return meal;
}
