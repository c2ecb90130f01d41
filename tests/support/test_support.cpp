/*
 * Plain helpers for the tests: filling a file system, splitting and reading text, and the frames
 * of the status-file scene, drawn from statusScene's markers.
 */
#include "test_support.h"

#include <fstream>
#include <sstream>

void fillFileSystem(const std::filesystem::path& filler) {
    std::ofstream out(filler, std::ios::binary);
    const std::string block(65536, 'f');
    // 64 KiB blocks until one fails, then, after clear() resets the stream, single bytes, so room
    // smaller than a block is filled too; flushing each write makes a full disk fail at that
    // write.
    while (out.write(block.data(), block.size()) && out.flush()) {
    }
    out.clear();
    while (out.put('f') && out.flush()) {
    }
}

// For "a\nb" the result is {"a\n"} with rest "b"; text without any line end gives no lines, all of
// it in rest.
std::vector<std::string> splitLines(const std::string& text, std::string* rest) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start + 1));
    }
    if (rest) {
        *rest = text.substr(start);
    }
    return lines;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string tableLinesOf(const std::string& rangesText) {
    const std::vector<std::string> lines = splitLines(rangesText);
    std::string table;
    for (size_t i = 0; i < lines.size() && i < markerColorCount; ++i) {
        table += lines[i];
    }
    return table;
}

std::vector<SceneMarker> statusScene(int index) {
    std::vector<SceneMarker> markers;
    if (index == 0) {
        return markers;
    }
    // Frame 3, for example: green at (156, 120), red at (64, 30), blue at (220, 180).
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
