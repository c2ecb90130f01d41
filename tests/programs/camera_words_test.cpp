// The camera window answers in words, read off screenshots as a person reads them (by OCR, on
// the screenshot doubled in size): a Shift+click's teach over the image at once, and every
// frame each marker's state, here on a recording where red vanishes and then blue doubles.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "desktop.h"
#include "programs.h"
#include "scene.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int phaseFrames = 40;  // 12 s each: all three markers, red gone, blue doubled
const SceneMarker green{Green, {100, 300}, 40}, red{Red, {300, 100}, 40},
    blue{Blue, {480, 300}, 40}, secondBlue{Blue, {480, 100}, 40};

std::vector<cv::Mat> vanishAndDouble() {
    std::vector<cv::Mat> frames;
    for (int i = 0; i < 3 * phaseFrames; ++i) {
        std::vector<SceneMarker> markers{green, blue};
        if (i < phaseFrames) {
            markers.push_back(red);
        }
        if (i >= 2 * phaseFrames) {
            markers.push_back(secondBlue);
        }
        frames.push_back(drawScene({640, 480}, markers, 3));
    }
    return frames;
}

// The words a screenshot of `window` shows, read by tesseract from the shot doubled in size, on
// one line, lower case.
std::string wordsOn(const Window& window, const fs::path& directory) {
    const fs::path shot = directory / "words.png";
    cv::Mat doubled;
    cv::resize(screenshot(window, directory), doubled, {}, 2, 2, cv::INTER_CUBIC);
    cv::imwrite(shot.string(), doubled);
    std::string words = shellOutput("tesseract '" + shot.string() + "' - 2>/dev/null");
    for (char& c : words) {
        c = c == '\n' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return words;
}

// Where `phrase` ends if `words` read it from `at` on, or npos; a '#' in it stands for a number.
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

// Whether `words` read the phrases in order, each within a few characters (what the OCR makes
// of the separating dot) of the one before; each phrase is one of its alternatives.
using Phrase = std::vector<std::string>;
bool reads(const std::string& words, const std::vector<Phrase>& phrases, size_t phrase = 0,
           size_t from = 0, size_t gap = std::string::npos) {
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

TEST(CameraWords, TheTeachAndEachMarkersStateAreReadOffTheScreen) {
    Workspace work;
    const std::string pattern = writeRecording(work.scratch.path() / "frames", vanishAndDouble());
    Child replay({{MARKER_TRACKER_REPLAY, pattern}, work.directory});
    ASSERT_TRUE(waitForWindows(replay, allTitles));
    const auto lines = [&] { return static_cast<int>(splitLines(replay.out()).size()); };
    ASSERT_TRUE(eventually([&] { return lines() >= 2; }, 15s));
    ASSERT_LT(lines(), phaseFrames - 10) << "the machine is too slow for the first phase";
    const Window camera = window("camera_feed");

    // Every marker seen.
    EXPECT_TRUE(
        reads(wordsOn(camera, work.scratch.path()), {{"green seen"}, {"red seen"}, {"blue seen"}}));

    // A Shift+click on red: the words are on the screen with the line that tells the teach.
    activate(camera);
    const size_t told = splitLines(replay.err()).size();
    const auto clicked = std::chrono::steady_clock::now();
    shiftClickAt(camera, red.topLeft + cv::Point(red.side / 2, red.side / 2));
    ASSERT_TRUE(eventually([&] { return splitLines(replay.err()).size() > told; }, 10s));
    const std::string shown = wordsOn(camera, work.scratch.path());
    const double secondsToShot =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - clicked).count();
    RecordProperty("seconds_from_click_to_screenshot", std::to_string(secondsToShot));
    EXPECT_TRUE(reads(shown, {{"taught red: isolated"}})) << shown;

    // Red gone a few frames: its state says so, beside the others'.
    ASSERT_TRUE(eventually([&] { return lines() >= phaseFrames + 4; }, 30s));
    const std::string lost = wordsOn(camera, work.scratch.path());
    EXPECT_TRUE(reads(lost, {{"green seen"}, {"red lost # s", "red not seen"}, {"blue seen"}}))
        << lost;

    // Blue twice: two blobs.
    ASSERT_TRUE(eventually([&] { return lines() >= 2 * phaseFrames + 4; }, 30s));
    const std::string doubled = wordsOn(camera, work.scratch.path());
    EXPECT_TRUE(reads(doubled, {{"red lost # s", "red not seen"}, {"blue 2 blobs"}})) << doubled;

    replay.signal(SIGTERM);
    EXPECT_EQ(replay.waitFor(10s), 128 + SIGTERM);
}

}  // namespace
