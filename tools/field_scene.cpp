#include "field_scene.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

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

}  // namespace

FieldScene drawFieldScene(int seed, cv::Size size, double light) {
    cv::RNG rng(static_cast<uint64>(seed) * 7919 + 17);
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
        FieldMarker marker{color, {}, static_cast<int>(rng.uniform(14, 32) * scale), 0};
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
    for (const FieldMarker& marker : scene.markers) {
        // Saturated and bright, its value falling across it toward one side (the light comes
        // from the other), with a specular highlight that washes its color toward white.
        const double saturation = rng.uniform(225, 255);
        const double value = rng.uniform(215, 250);
        const double shadeAngle = rng.uniform(0.0, 2 * CV_PI);
        const double shadeDepth = rng.uniform(0.15, 0.35);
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

    // The light, then the sensor: noise, clipping to 8 bits, and JPEG loss.
    image *= light;
    cv::Mat noise(size, CV_32FC3);
    rng.fill(noise, cv::RNG::NORMAL, 0, 3.5);
    image += noise;
    cv::Mat eightBit;
    image.convertTo(eightBit, CV_8UC3);
    std::vector<uchar> jpeg;
    cv::imencode(".jpg", eightBit, jpeg, {cv::IMWRITE_JPEG_QUALITY, 80});
    scene.image = cv::imdecode(jpeg, cv::IMREAD_COLOR);
    return scene;
}

cv::Point clickOn(const FieldMarker& marker, int seed) {
    cv::RNG rng(static_cast<uint64>(seed) * 104729 + 3);
    const double angle = rng.uniform(0.0, 2 * CV_PI);
    const double distance = rng.uniform(0.0, 0.5) * marker.radius;
    return {marker.center.x + static_cast<int>(distance * std::cos(angle)),
            marker.center.y + static_cast<int>(distance * std::sin(angle))};
}

bool isolates(const cv::Mat& mask, const FieldMarker& marker) {
    cv::Mat searched = mask.clone();
    std::vector<std::vector<cv::Point>> outlines;
    cv::findContours(searched, outlines, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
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
