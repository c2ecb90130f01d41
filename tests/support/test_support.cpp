#include "test_support.h"

#include <fstream>
#include <sstream>

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::vector<SceneMarker> statusScene(int index) {
    std::vector<SceneMarker> markers;
    if (index == 0) {
        return markers;
    }
    markers.push_back({Green, {150 + 2 * index, 120}, 14});
    if (index >= 2 && index <= 5) {
        markers.push_back({Red, {40 + 8 * index, 30}, 12});
    }
    markers.push_back({Blue, {220, 180}, 16});
    if (index >= 9) {
        markers.push_back({Blue, {40, 190}, 12});
    }
    return markers;
}

std::vector<cv::Mat> drawStatusScene() {
    std::vector<cv::Mat> frames;
    for (int i = 0; i < statusSceneLength; ++i) {
        frames.push_back(drawScene(cv::Size(320, 240), statusScene(i), 500 + i));
    }
    return frames;
}
