// Measures teaching on field scenes: how often one click per marker isolates it, and how often
// the range taught still does when the light changes by -15, -8, +8 and +15 %. Compares the
// built-in table and a simple teach (a fixed disc, percentiles and fixed margins).
//
//   teach_score [SCENES [WIDTH HEIGHT]]     (default: 100 scenes at 640x480)
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

#include "field_scene.h"
#include "vision/detection.h"
#include "vision/teaching.h"

namespace {

// A fixed disc of radius 5 around the point, its 5th and 95th percentiles per channel widened
// by fixed margins: the teach others offer.
HsvRange simpleTeach(const cv::Mat& hsv, cv::Point point) {
    std::vector<int> channel[3];
    const int hue = hsv.at<cv::Vec3b>(point)[0];
    for (int y = point.y - 5; y <= point.y + 5; ++y) {
        for (int x = point.x - 5; x <= point.x + 5; ++x) {
            if ((x - point.x) * (x - point.x) + (y - point.y) * (y - point.y) > 25 ||
                !cv::Rect(0, 0, hsv.cols, hsv.rows).contains({x, y})) {
                continue;
            }
            const cv::Vec3b p = hsv.at<cv::Vec3b>(y, x);
            channel[0].push_back((p[0] - hue + 270) % 180 - 90);
            channel[1].push_back(p[1]);
            channel[2].push_back(p[2]);
        }
    }
    int bounds[6];
    const int margins[3] = {8, 40, 40};
    for (int c = 0; c < 3; ++c) {
        std::sort(channel[c].begin(), channel[c].end());
        bounds[2 * c] = channel[c][channel[c].size() * 5 / 100] - margins[c];
        bounds[2 * c + 1] = channel[c][channel[c].size() * 95 / 100] + margins[c];
    }
    return {(hue + bounds[0] + 180) % 180, (hue + bounds[1] + 180) % 180, std::max(0, bounds[2]),
            std::min(255, bounds[3]),      std::max(0, bounds[4]),        std::min(255, bounds[5])};
}

bool isolatedWith(const cv::Mat& image, const HsvRange& range, const FieldMarker& marker) {
    cv::Mat hsv, mask;
    convertToHsv(image, hsv);
    extractMask(hsv, range, mask);
    return isolates(mask, marker);
}

}  // namespace

int main(int argc, char** argv) {
    const int scenes = argc > 1 ? std::atoi(argv[1]) : 100;
    const cv::Size size =
        argc > 3 ? cv::Size(std::atoi(argv[2]), std::atoi(argv[3])) : cv::Size(640, 480);
    const double lights[] = {0.85, 0.92, 1.08, 1.15};
    int cases = 0, builtIn = 0, taught = 0, simple = 0;
    int lightCases = 0, taughtSurvives = 0, simpleSurvives = 0;
    double slowestMs = 0;
    for (int seed = 0; seed < scenes; ++seed) {
        const FieldScene scene = drawFieldScene(seed, size);
        cv::Mat hsv;
        convertToHsv(scene.image, hsv);
        for (const FieldMarker& marker : scene.markers) {
            ++cases;
            const cv::Point point = clickOn(marker, seed * 3 + marker.color);
            builtIn += isolatedWith(scene.image, defaultThresholds[marker.color], marker);
            const auto start = std::chrono::steady_clock::now();
            const TaughtRange teach = teachRange(hsv, point);
            slowestMs = std::max(slowestMs, std::chrono::duration<double, std::milli>(
                                                std::chrono::steady_clock::now() - start)
                                                .count());
            const HsvRange plain = simpleTeach(hsv, point);
            const bool taughtIsolates = isolatedWith(scene.image, teach.range, marker);
            const bool simpleIsolates = isolatedWith(scene.image, plain, marker);
            taught += taughtIsolates;
            simple += simpleIsolates;
            if (!taughtIsolates && std::getenv("TEACH_SCORE_VERBOSE")) {
                std::printf("scene %d %s: %s, %d blobs, %d unavoidable\n", seed,
                            markerColorName(marker.color), describeRange(teach.range).c_str(),
                            teach.blobs, teach.unavoidable);
            }
            for (double light : lights) {
                const FieldScene changed = drawFieldScene(seed, size, light);
                ++lightCases;
                taughtSurvives +=
                    taughtIsolates && isolatedWith(changed.image, teach.range, marker);
                simpleSurvives += simpleIsolates && isolatedWith(changed.image, plain, marker);
            }
        }
    }
    std::printf("%d markers in %d scenes at %dx%d\n", cases, scenes, size.width, size.height);
    std::printf("isolated by the built-in table: %d\n", builtIn);
    std::printf("isolated by one click: taught %d, simple teach %d\n", taught, simple);
    std::printf("still isolated after a light change (of %d): taught %d, simple teach %d\n",
                lightCases, taughtSurvives, simpleSurvives);
    std::printf("slowest teach: %.1f ms\n", slowestMs);
}
