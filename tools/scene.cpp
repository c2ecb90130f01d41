/*
 * Builds simple synthetic scenes: square markers in fixed colors over a plain gray or a shaded,
 * noisy background, the centers the frame step should report for them, the demo's moving markers,
 * and a sensor pass that adds noise and JPEG loss to float images.
 */
#include "scene.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

cv::Scalar markerBgr(MarkerColor color) {
    // Picked in HSV near the middle of each default range, then converted once.
    static const cv::Vec3b hsv[markerColorCount] = {
        {56, 115, 115}, {177, 203, 220}, {105, 198, 157}};
    // A one-pixel 8-bit conversion, so hue is on OpenCV's 0 to 179 scale.
    cv::Mat pixel(1, 1, CV_8UC3, cv::Scalar(hsv[color][0], hsv[color][1], hsv[color][2]));
    cv::cvtColor(pixel, pixel, cv::COLOR_HSV2BGR);
    const cv::Vec3b bgr = pixel.at<cv::Vec3b>(0, 0);
    return cv::Scalar(bgr[0], bgr[1], bgr[2]);
}

cv::Mat drawScene(cv::Size size, const std::vector<SceneMarker>& markers, int noiseSeed) {
    cv::Mat scene(size, CV_8UC3, cv::Scalar(128, 128, 128));
    if (noiseSeed >= 0) {
        // A soft diagonal shading plus per-channel noise: low saturation, like a room.
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                // At 320x240 the shade runs from 70 at the top left to 70 + 558*100/560 = 169 at
                // the bottom right.
                const int shade = 70 + (x + y) * 100 / (size.width + size.height);
                scene.at<cv::Vec3b>(y, x) = cv::Vec3b(shade, shade + 6, shade + 10);
            }
        }
        cv::Mat noise(size, CV_8UC3);
        cv::RNG rng(static_cast<uint64>(noiseSeed));
        rng.fill(noise, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(12));
        scene += noise;
    }
    // Drawn in order, so a later marker covers an earlier one.
    for (const SceneMarker& marker : markers) {
        cv::rectangle(scene, cv::Rect(marker.topLeft, cv::Size(marker.side, marker.side)),
                      markerBgr(marker.color), cv::FILLED);
    }
    return scene;
}

MarkerPosition expectedCenter(const SceneMarker& marker) {
    // Integer halving: side 18 gives +9, side 17 gives +8.
    return {marker.topLeft.x + marker.side / 2, marker.topLeft.y + marker.side / 2};
}

std::vector<SceneMarker> demoMarkers(int index) {
    static const int swing[] = {0, 12, 24, 36, 48, 60, 72, 84, 96, 108, 120, 132};
    const int phase = index % 22;
    // Phases 0 to 11 swing out to 132; phases 12 to 21 come back from 108 to 0.
    const int redStep = phase < 12 ? swing[phase] : swing[22 - phase - 1];
    std::vector<SceneMarker> markers = {
        {Green, {40 + index, 100 + index / 3}, 18},
        {Red, {120 + redStep, 30 + (index % 6) * 4}, 16},
    };
    if (index < 14 || index > 17) {
        markers.push_back({Blue, {60 + index * 8, 180}, 20});
    }
    return markers;
}

cv::Mat throughSensor(cv::Mat image, cv::RNG& rng, double noise, int quality) {
    cv::Mat grain(image.size(), CV_32FC3);
    rng.fill(grain, cv::RNG::NORMAL, 0, noise);
    // The image shares its data with the caller's Mat, so the noise lands there too.
    image += grain;
    cv::Mat eightBit;
    image.convertTo(eightBit, CV_8UC3);
    std::vector<uchar> jpeg;
    cv::imencode(".jpg", eightBit, jpeg, {cv::IMWRITE_JPEG_QUALITY, quality});
    return cv::imdecode(jpeg, cv::IMREAD_COLOR);
}
