#include "field_scene.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "scene.h"

namespace {

// One HSV color as BGR floats.
cv::Vec3f bgrOf(double hue, double saturation, double value) {
    cv::Mat pixel(1, 1, CV_32FC3,
                  cv::Scalar(std::fmod(hue * 2 + 360, 360), saturation / 255, value / 255));
    cv::cvtColor(pixel, pixel, cv::COLOR_HSV2BGR);
    return pixel.at<cv::Vec3f>(0, 0) * 255;
}

// Fills `area` (a mask) of the float image with a color whose value varies with a texture.
void paint(cv::Mat& image, const cv::Mat& area, const cv::Vec3f& bgr, const cv::Mat& texture) {
    for (int y = 0; y < image.rows; ++y) {
        for (int x = 0; x < image.cols; ++x) {
            if (area.at<uchar>(y, x)) {
                image.at<cv::Vec3f>(y, x) = bgr * texture.at<float>(y, x);
            }
        }
    }
}

// A look-alike of a marker's hue: skin, clothing, foliage, denim, sky.
struct LookAlike {
    double hue, saturation, value;
};

const LookAlike lookAlikes[markerColorCount][3] = {
    // green: foliage, bright and dark leaves, olive cloth
    {{45, 150, 120}, {55, 120, 200}, {62, 110, 80}},
    // red: skin, a less saturated red cloth, a dark red cloth
    {{9, 120, 210}, {176, 140, 190}, {2, 220, 95}},
    // blue: denim, sky, a dark blue cloth
    {{110, 130, 110}, {104, 110, 235}, {118, 215, 85}},
};

// A large area of the marker's own hue at a somewhat lower saturation, along one side of the
// frame as a sky, a shirt or a wall lies: `on` it, or against its edge, with a texture of its
// own. `paper` draws from a random stream of its own, so the plain scene stays as it is.
void paintOwnColorGround(cv::Mat& image, FieldMarker& marker, bool on, cv::RNG& paper,
                         const cv::Mat& texture) {
    const cv::Size size = image.size();
    // The side nearest the marker: top, bottom, left or right.
    const int distances[4] = {marker.center.y, size.height - marker.center.y, marker.center.x,
                              size.width - marker.center.x};
    const int side = static_cast<int>(std::min_element(distances, distances + 4) - distances);
    const int across = side < 2 ? marker.center.y : marker.center.x;
    const int length = side < 2 ? size.height : size.width;
    const int fromSide = side % 2 == 0 ? across : length - across;
    // The band reaches past the marker, or ends where the marker begins.
    const int depth = on ? fromSide + static_cast<int>(marker.radius * paper.uniform(1.5, 6.0))
                         : fromSide - marker.radius - paper.uniform(0, 2);
    cv::Rect band = side < 2 ? cv::Rect(0, side == 0 ? 0 : size.height - depth, size.width, depth)
                             : cv::Rect(side == 2 ? 0 : size.width - depth, 0, depth, size.height);
    band &= cv::Rect(0, 0, size.width, size.height);
    // Halfway into the band, a quarter of the way along it from the end farther from the marker.
    const bool markerInFirstHalf =
        side < 2 ? marker.center.x < size.width / 2 : marker.center.y < size.height / 2;
    const int quarters = markerInFirstHalf ? 3 : 1;
    marker.ground = side < 2 ? cv::Point(size.width * quarters / 4, band.y + band.height / 2)
                             : cv::Point(band.x + band.width / 2, size.height * quarters / 4);
    cv::Mat area = cv::Mat::zeros(size, CV_8U);
    area(band).setTo(255);
    paint(image, area,
          bgrOf(marker.hue + paper.uniform(-5.0, 5.0), paper.uniform(150, 235),
                paper.uniform(150, 245)),
          texture);
}

// Covers part of the marker from one side with an object: a hand (skin) or something gray.
void coverPart(cv::Mat& image, FieldMarker& marker, cv::RNG& paper, const cv::Mat& texture) {
    const double angle = paper.uniform(0.0, 2 * CV_PI);
    const double reach = marker.radius * paper.uniform(0.5, 0.9);  // of the cover into the marker
    const double coverRadius = marker.radius * 1.3;
    const double off = marker.radius + coverRadius - reach;
    const cv::Point at(marker.center.x + static_cast<int>(off * std::cos(angle)),
                       marker.center.y + static_cast<int>(off * std::sin(angle)));
    cv::Mat area = cv::Mat::zeros(image.size(), CV_8U);
    cv::circle(area, at, static_cast<int>(coverRadius), cv::Scalar(255), cv::FILLED);
    const bool hand = paper.uniform(0, 2) == 0;
    paint(image, area,
          hand ? bgrOf(10, 110, 200) : bgrOf(paper.uniform(0, 180), 15, paper.uniform(60, 200)),
          texture);
    marker.visible.setTo(0, area);
}

// A disc of the marker's hue (or a few steps off it, `apart`) and saturation, at a value a little
// below the darkest the marker shows (`darkest`), apart from every marker of the scene.
void paintDarkerLookAlike(cv::Mat& image, const std::vector<FieldMarker>& markers,
                          FieldMarker& marker, double saturation, double darkest, bool apart,
                          cv::RNG& paper, const cv::Mat& texture) {
    const int radius = std::max(6, static_cast<int>(marker.radius * paper.uniform(0.5, 0.9)));
    cv::Point at(-1, -1);
    for (int attempt = 0; attempt < 200 && at.x < 0; ++attempt) {
        const double angle = paper.uniform(0.0, 2 * CV_PI);
        const double distance = marker.radius * paper.uniform(3.0, 6.0);
        const cv::Point c(marker.center.x + static_cast<int>(distance * std::cos(angle)),
                          marker.center.y + static_cast<int>(distance * std::sin(angle)));
        const bool inside =
            cv::Rect(radius, radius, image.cols - 2 * radius, image.rows - 2 * radius).contains(c);
        const bool clear = std::all_of(markers.begin(), markers.end(), [&](const FieldMarker& m) {
            return cv::norm(m.center - c) > 2 * m.radius + radius + 4;
        });
        at = inside && clear ? c : at;
    }
    if (at.x < 0) {
        return;
    }
    marker.darkerLookAlike = at;
    const double off = apart ? paper.uniform(6.0, 9.0) * (paper.uniform(0, 2) ? 1 : -1) : 0;
    cv::Mat area = cv::Mat::zeros(image.size(), CV_8U);
    cv::circle(area, at, radius, cv::Scalar(255), cv::FILLED);
    // The texture shades it by about a tenth either way; 0.8 of the darkest keeps it below.
    paint(image, area, bgrOf(marker.hue + off, saturation, darkest * paper.uniform(0.76, 0.82)),
          texture);
}

}  // namespace

const Light fiveLights[5] = {{1, 0}, {0.7, 0}, {1.25, 0}, {1, 0.1}, {1, -0.1}};

FieldScene drawFieldScene(int seed, cv::Size size, double light) {
    return drawFieldScene(seed, size, Light{light, 0});
}

FieldScene drawFieldScene(int seed, cv::Size size, Light light, FieldHardship hardship) {
    cv::RNG rng(static_cast<uint64>(seed) * 7919 + 17);
    cv::RNG paper(static_cast<uint64>(seed) * 104723 + 5);
    FieldScene scene;
    const double scale = size.width / 640.0;

    // Texture: a smooth random field around 1, for shading and grain.
    cv::Mat texture(size, CV_32F);
    rng.fill(texture, cv::RNG::NORMAL, 1.0, 0.12);
    cv::GaussianBlur(texture, texture, cv::Size(), 3 * scale);

    // A busy background: a room of muted colors, then many patches of every hue.
    cv::Mat image(size, CV_32FC3);
    image.setTo(bgrOf(rng.uniform(0, 180), rng.uniform(10, 60), rng.uniform(90, 180)));
    for (int i = 0; i < 40; ++i) {
        cv::Mat area = cv::Mat::zeros(size, CV_8U);
        const cv::Point center(rng.uniform(0, size.width), rng.uniform(0, size.height));
        const cv::Size axes(static_cast<int>(rng.uniform(15, 90) * scale),
                            static_cast<int>(rng.uniform(15, 90) * scale));
        cv::ellipse(area, center, axes, rng.uniform(0, 180), 0, 360, cv::Scalar(255), cv::FILLED);
        paint(image, area, bgrOf(rng.uniform(0, 180), rng.uniform(20, 150), rng.uniform(40, 230)),
              texture);
    }

    // The markers, apart from each other and from the edges, each with look-alikes beside it.
    const MarkerColor colors[] = {Green, Red, Blue};
    for (MarkerColor color : colors) {
        FieldMarker marker{color, {}, static_cast<int>(rng.uniform(14, 32) * scale), 0, cv::Mat()};
        for (int attempt = 0; attempt < 100; ++attempt) {
            marker.center = {rng.uniform(marker.radius * 3, size.width - marker.radius * 3),
                             rng.uniform(marker.radius * 3, size.height - marker.radius * 3)};
            const bool apart = std::all_of(scene.markers.begin(), scene.markers.end(),
                                           [&](const FieldMarker& other) {
                                               return cv::norm(other.center - marker.center) >
                                                      3.5 * (other.radius + marker.radius);
                                           });
            if (apart) {
                break;
            }
        }
        const double nominal = color == Green ? 60 : color == Red ? 0 : 117;
        marker.hue = static_cast<int>(std::lround(nominal + rng.uniform(-4.0, 4.0)));
        // Look-alikes: one touching the marker, the others nearby.
        for (int k = 0; k < 3; ++k) {
            const LookAlike& like = lookAlikes[color][k];
            const double angle = rng.uniform(0.0, 2 * CV_PI);
            const double distance = marker.radius * (k == 0 ? 1.6 : rng.uniform(2.5, 5.0));
            const cv::Point at(marker.center.x + static_cast<int>(distance * std::cos(angle)),
                               marker.center.y + static_cast<int>(distance * std::sin(angle)));
            cv::Mat area = cv::Mat::zeros(size, CV_8U);
            cv::ellipse(area, at, cv::Size(marker.radius, marker.radius * 2 / 3),
                        rng.uniform(0, 180), 0, 360, cv::Scalar(255), cv::FILLED);
            paint(image, area,
                  bgrOf(like.hue + rng.uniform(-3.0, 3.0), like.saturation + rng.uniform(-20, 20),
                        like.value + rng.uniform(-20, 20)),
                  texture);
        }
        scene.markers.push_back(marker);
    }
    for (size_t i = 0; hardship.ownColorGround && i < scene.markers.size(); ++i) {
        const int kind = static_cast<int>((seed + i) % 3);  // on it, against it, apart
        if (kind < 2) {
            paintOwnColorGround(image, scene.markers[i], kind == 0, paper, texture);
        }
    }
    for (FieldMarker& marker : scene.markers) {
        marker.visible = cv::Mat::zeros(size, CV_8U);
        cv::circle(marker.visible, marker.center, marker.radius, cv::Scalar(255), cv::FILLED);
    }
    for (FieldMarker& marker : scene.markers) {
        // Saturated and bright, its value falling across it toward one side (the light comes
        // from the other), with a specular highlight that washes its color toward white.
        const double saturation = rng.uniform(225, 255);
        const double value = rng.uniform(215, 250);
        const double shadeAngle = rng.uniform(0.0, 2 * CV_PI);
        const double shadeDepth = rng.uniform(0.15, 0.35);
        if (hardship.darkerLookAlike != FieldHardship::DarkerLookAlike::None) {
            paintDarkerLookAlike(image, scene.markers, marker, saturation, value * (1 - shadeDepth),
                                 hardship.darkerLookAlike == FieldHardship::DarkerLookAlike::Apart,
                                 paper, texture);
        }
        const cv::Point2d highlight(
            marker.center.x + 0.4 * marker.radius * std::cos(shadeAngle + CV_PI),
            marker.center.y + 0.4 * marker.radius * std::sin(shadeAngle + CV_PI));
        const double highlightRadius = marker.radius * rng.uniform(0.15, 0.3);
        const cv::Vec3f white(255, 255, 255);
        for (int y = marker.center.y - marker.radius; y <= marker.center.y + marker.radius; ++y) {
            for (int x = marker.center.x - marker.radius; x <= marker.center.x + marker.radius;
                 ++x) {
                const cv::Point2d d(x - marker.center.x, y - marker.center.y);
                if (d.dot(d) > marker.radius * marker.radius) {
                    continue;
                }
                const double along = (d.x * std::cos(shadeAngle) + d.y * std::sin(shadeAngle)) /
                                     marker.radius;  // -1 .. 1, 1 in the shade
                const double shaded = value * (1 - shadeDepth * (along + 1) / 2);
                cv::Vec3f bgr = bgrOf(marker.hue, saturation, shaded);
                const double h = cv::norm(cv::Point2d(x, y) - highlight) / highlightRadius;
                if (h < 1) {
                    const double wash = 0.7 * (1 - h * h);
                    bgr = bgr * (1 - wash) + white * wash;
                }
                image.at<cv::Vec3f>(y, x) = bgr;
            }
        }
    }

    for (size_t i = 0; hardship.partlyCovered && i < scene.markers.size(); ++i) {
        if ((seed + i) % 2 == 0) {
            coverPart(image, scene.markers[i], paper, texture);
        }
    }

    // The light, then the sensor: noise, clipping to 8 bits, and JPEG loss.
    image *= light.level;
    if (light.warmth != 0) {
        cv::multiply(image, cv::Scalar(1 - light.warmth, 1, 1 + light.warmth), image);
    }
    scene.image = throughSensor(image, rng, 3.5, 80);
    return scene;
}

cv::Point clickOn(const FieldMarker& marker, int seed) {
    cv::RNG rng(static_cast<uint64>(seed) * 104729 + 3);
    cv::Point point = marker.center;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const double angle = rng.uniform(0.0, 2 * CV_PI);
        const double distance = rng.uniform(0.0, 0.5) * marker.radius;
        point = {marker.center.x + static_cast<int>(distance * std::cos(angle)),
                 marker.center.y + static_cast<int>(distance * std::sin(angle))};
        if (marker.visible.empty() || marker.visible.at<uchar>(point)) {
            break;
        }
    }
    return point;
}

namespace {

// The outer outlines of `mask`'s blobs.
std::vector<std::vector<cv::Point>> blobsOf(const cv::Mat& mask) {
    cv::Mat searched = mask.clone();
    std::vector<std::vector<cv::Point>> outlines;
    cv::findContours(searched, outlines, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    return outlines;
}

}  // namespace

bool isolates(const cv::Mat& mask, const FieldMarker& marker) {
    const std::vector<std::vector<cv::Point>> outlines = blobsOf(mask);
    if (outlines.size() != 1) {
        return false;
    }
    const cv::Moments m = cv::moments(outlines[0]);
    if (m.m00 == 0) {
        return false;
    }
    const cv::Point2d center(m.m10 / m.m00, m.m01 / m.m00);
    return cv::norm(center - cv::Point2d(marker.center)) <= marker.radius * 0.5;
}

bool holdsMarkerAlone(const cv::Mat& mask, const FieldMarker& marker) {
    if (blobsOf(mask).size() != 1) {
        return false;
    }
    // The centre of what shows: the point deepest inside it (a covered marker's centroid may
    // lie off it, on what covers it).
    cv::Mat depth;
    cv::distanceTransform(marker.visible, depth, cv::DIST_L2, 3);
    cv::Point centre;
    cv::minMaxLoc(depth, nullptr, nullptr, nullptr, &centre);
    // Over the centre by its outline: a highlight the range leaves out may leave a hole there,
    // which moves the blob's centroid no more than a hole anywhere else in it.
    std::vector<std::vector<cv::Point>> outlines;
    cv::findContours(mask.clone(), outlines, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    if (outlines.empty() || cv::pointPolygonTest(outlines.front(), centre, false) < 0) {
        return false;
    }
    cv::Mat grown, beyond;
    cv::dilate(marker.visible, grown, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(11, 11)));
    cv::bitwise_and(mask, ~grown, beyond);
    return cv::countNonZero(beyond) <= cv::countNonZero(mask) / 50;
}
