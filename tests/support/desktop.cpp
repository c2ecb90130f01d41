/*
 * Drives a live X desktop for tests by shelling out to xdotool, xwininfo, xprop, ImageMagick's
 * import and tesseract. findWindow fills a Window with an id string and a screen rectangle; every
 * later call relies on both. Points given to the click helpers are relative to the window's client
 * area and are shifted by area.tl() into screen coordinates. Screenshots feed the colour search
 * for slider handles and the OCR text, and phraseEnd and reads then match phrases against that
 * text.
 */
#include "desktop.h"

#include <cstdio>
#include <cstring>
#include <thread>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string xdotool(const std::string& arguments) {
    return shellOutput("xdotool " + arguments + " 2>&1");
}

bool findWindow(const std::string& title, Window& window, pid_t pid) {
    const std::string ids = xdotool(
        "search --onlyvisible" + (pid > 0 ? " --all --pid " + std::to_string(pid) : std::string()) +
        " --name '^" + title + "$'");
    // Only the first matching id is kept. Because stderr is merged in, an error message or empty
    // output fails the digit check below.
    window.id = ids.substr(0, ids.find('\n'));
    if (window.id.empty() || window.id.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const std::string info = shellOutput("xwininfo -id " + window.id);
    // A key missing from xwininfo's output leaves its value at -1, so a failed lookup yields a
    // width of -1 and returns false.
    int values[4] = {-1, -1, -1, -1};
    const char* const keys[4] = {
        "Absolute upper-left X:", "Absolute upper-left Y:", "Width:", "Height:"};
    for (int i = 0; i < 4; ++i) {
        const size_t at = info.find(keys[i]);
        if (at != std::string::npos) {
            values[i] = std::atoi(info.c_str() + at + std::strlen(keys[i]));
        }
    }
    window.area = cv::Rect(values[0], values[1], values[2], values[3]);
    return values[2] > 0;
}

void activate(const Window& window) {
    xdotool("windowactivate --sync " + window.id);
    xdotool("windowraise " + window.id);
    std::this_thread::sleep_for(100ms);
}

void clickAt(const Window& window, cv::Point point, int button) {
    const cv::Point screen = window.area.tl() + point;
    xdotool("mousemove --sync " + std::to_string(screen.x) + " " + std::to_string(screen.y));
    xdotool("click " + std::to_string(button));
}

cv::Rect frameOf(const Window& window) {
    const std::string extents = shellOutput("xprop -id " + window.id + " _NET_FRAME_EXTENTS");
    int left = 0, right = 0, top = 0, bottom = 0;
    // If the window manager reports no extents, sscanf leaves all four at zero and the frame
    // equals the client area.
    std::sscanf(extents.c_str(), "_NET_FRAME_EXTENTS(CARDINAL) = %d, %d, %d, %d", &left, &right,
                &top, &bottom);
    return cv::Rect(window.area.x - left, window.area.y - top, window.area.width + left + right,
                    window.area.height + top + bottom);
}

void closeThroughTitleBar(const Window& window) {
    const int titleBarTop = frameOf(window).y;
    activate(window);
    const int x = window.area.x + window.area.width - 10;
    // The click lands midway between the frame top and the client top, 10 px in from the client's
    // right edge. For example, area.y 130 with a frame top of 100 gives y 115.
    const int y = window.area.y - (window.area.y - titleBarTop) / 2;
    xdotool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y));
    xdotool("click 1");
}

cv::Mat screenshot(const Window& window, const fs::path& directory) {
    const fs::path file = directory / ("window-" + window.id + ".png");
    shellOutput("import -window " + window.id + " '" + file.string() + "'");
    return cv::imread(file.string());
}

// The centers of the slider handles of a panel, top to bottom. The filled part of a slider's
// groove is drawn pure blue-violet up to the handle, which starts right after it.
std::vector<cv::Point> sliderHandles(const cv::Mat& panel) {
    cv::Mat fill;
    // The colour order is BGR: blue is exactly 255, and green and red both lie in 90–199.
    cv::inRange(panel, cv::Scalar(255, 90, 90), cv::Scalar(255, 199, 199), fill);
    cv::Mat labels, stats, centroids;
    const int count = cv::connectedComponentsWithStats(fill, labels, stats, centroids);
    std::vector<cv::Point> handles;
    // Label 0 is the background. Fills of 20 px or narrower are skipped, and each handle centre is
    // placed 7 px past the fill's right edge.
    for (int i = 1; i < count; ++i) {
        if (stats.at<int>(i, cv::CC_STAT_WIDTH) > 20) {
            handles.push_back(
                {stats.at<int>(i, cv::CC_STAT_LEFT) + stats.at<int>(i, cv::CC_STAT_WIDTH) + 7,
                 static_cast<int>(centroids.at<double>(i, 1))});
        }
    }
    std::sort(handles.begin(), handles.end(),
              [](const cv::Point& a, const cv::Point& b) { return a.y < b.y; });
    return handles;
}

Window window(const std::string& title, pid_t pid) {
    Window found;
    // A timeout only records a failure, so the caller still gets the Window, with whatever id and
    // area the last attempt left.
    EXPECT_TRUE(eventually([&] { return findWindow(title, found, pid); }, std::chrono::seconds(15)))
        << title;
    return found;
}

void clickWithKeysAt(const Window& window, cv::Point point, const std::string& keys) {
    const cv::Point screen = window.area.tl() + point;
    xdotool("mousemove --sync " + std::to_string(screen.x) + " " + std::to_string(screen.y));
    // The modifier is held down across the click and released afterwards.
    xdotool("keydown " + keys);
    xdotool("click 1");
    xdotool("keyup " + keys);
}

void shiftClickAt(const Window& window, cv::Point point) {
    clickWithKeysAt(window, point, "shift");
}

// The range a gesture's line ("taught ...", "added ...", "removed ...") tells, parsed back into
// a table.
std::optional<HsvRange> taughtIn(const std::string& line) {
    const size_t at = line.find("): ");
    HsvRange range{};
    // The line counts as a range only when all six numbers parse after the first "): ".
    if (at == std::string::npos ||
        std::sscanf(line.c_str() + at,
                    "): H_MIN %d H_MAX %d S_MIN %d S_MAX %d V_MIN %d V_MAX %d:", &range.hMin,
                    &range.hMax, &range.sMin, &range.sMax, &range.vMin, &range.vMax) != 6) {
        return std::nullopt;
    }
    return range;
}

std::string wordsOn(const Window& window, const std::filesystem::path& directory) {
    const std::filesystem::path shot = directory / "words.png";
    cv::Mat doubled;
    // The shot is enlarged twice over before OCR. The text is then lowercased, and newlines become
    // spaces so that a phrase can span lines.
    cv::resize(screenshot(window, directory), doubled, {}, 2, 2, cv::INTER_CUBIC);
    cv::imwrite(shot.string(), doubled);
    std::string words = shellOutput("tesseract '" + shot.string() + "' - 2>/dev/null");
    for (char& c : words) {
        c = c == '\n' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return words;
}

size_t phraseEnd(const std::string& words, size_t at, const std::string& phrase) {
    for (const char wanted : phrase) {
        if (wanted != '#') {
            if (at >= words.size() || words[at] != wanted) {
                return std::string::npos;
            }
            ++at;
            continue;
        }
        const size_t end = words.find_first_not_of("0123456789.", at);
        if (end == at) {
            return std::string::npos;
        }
        at = end == std::string::npos ? words.size() : end;
    }
    return at;
}

// Each phrase is a set of alternatives. The first phrase may start up to `gap` characters after
// `from`, and each later one at most 4 characters after the previous match ends. Every start and
// alternative is tried, backtracking, until the whole sequence fits.
bool reads(const std::string& words, const std::vector<Phrase>& phrases, size_t phrase, size_t from,
           size_t gap) {
    if (phrase == phrases.size()) {
        return true;
    }
    for (size_t at = from; at < words.size() && at - from <= gap; ++at) {
        for (const std::string& alternative : phrases[phrase]) {
            const size_t end = phraseEnd(words, at, alternative);
            if (end != std::string::npos && reads(words, phrases, phrase + 1, end, 4)) {
                return true;
            }
        }
    }
    return false;
}
