// The camera window answers in words, read off screenshots as a person reads them (by OCR, on
// the screenshot doubled in size): a Shift+click's teach over the image at once, and every
// frame each marker's state, here on a recording where red vanishes and then blue doubles.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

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

// The live tracker on an emulated camera, started in `work`, with the camera's settings.
Launch trackerOnEmulatedCamera(const Workspace& work,
                               const std::map<std::string, std::string>& camera) {
    Launch launch{{MARKER_TRACKER}, work.directory};
    launch.environment = {{"LD_PRELOAD", std::string(EMULATED_CAMERA)},
                          {"ASAN_OPTIONS", std::string("verify_asan_link_order=0")}};
    for (const auto& [name, value] : camera) {
        launch.environment[name] = value;
    }
    return launch;
}

// What the status file says of the camera and the markers: "lost" while it says the camera is
// lost and no marker seen, "seen" while green is seen, "?" otherwise.
std::string statusSays(const Workspace& work) {
    const nlohmann::json status = nlohmann::json::parse(readFile(work.statusFile), nullptr, false);
    if (status.is_discarded()) {
        return "?";
    }
    bool anySeen = false;
    for (const char* marker : {"green", "red", "blue"}) {
        anySeen = anySeen || status["markers"][marker]["seen"] == true;
    }
    if (status["camera_lost"] == true && !anySeen) {
        return "lost";
    }
    return status["camera_lost"] == false && status["markers"]["green"]["seen"] == true ? "seen"
                                                                                        : "?";
}

// No camera at the start, then the camera, then unplugged: the camera window is there from the
// start and says so in words over a blank picture; while the camera is away it says so over the
// last picture grayed, and calls no marker seen; the status file says the same at those moments.
TEST(CameraWords, NoFramesFromTheCameraIsSaidOverAPictureThatIsNoLiveOne) {
    Workspace work;
    const fs::path unplugged = work.scratch.path() / "unplugged";
    { std::ofstream(unplugged) << ""; }
    Child tracker(
        trackerOnEmulatedCamera(work, {{"EMULATED_CAMERA_UNPLUGGED", unplugged.string()}}));
    const Window camera = window("camera_feed", tracker.pid());
    EXPECT_TRUE(eventually(
        [&] {
            return reads(wordsOn(camera, work.scratch.path()), {{"no frames from the camera"}});
        },
        15s));
    EXPECT_EQ(statusSays(work), "lost");

    fs::remove(unplugged);
    EXPECT_TRUE(eventually(
        [&] { return reads(wordsOn(camera, work.scratch.path()), {{"green seen"}}); }, 15s))
        << tracker.err();

    { std::ofstream(unplugged) << ""; }
    ASSERT_TRUE(eventually(
        [&] { return tracker.err().find("stopped delivering") != std::string::npos; }, 15s));
    std::this_thread::sleep_for(1s);
    for (int shot = 0; shot < 3; ++shot) {
        SCOPED_TRACE(shot);
        const std::string words = wordsOn(camera, work.scratch.path());
        EXPECT_TRUE(reads(words, {{"no frames from the camera"}})) << words;
        EXPECT_EQ(words.find("seen "), std::string::npos) << words;
        EXPECT_EQ(statusSays(work), "lost");
        // Grayed: no pixel of the picture has a color.
        cv::Mat hsv;
        cv::cvtColor(screenshot(camera, work.scratch.path()), hsv, cv::COLOR_BGR2HSV);
        std::vector<cv::Mat> channels;
        cv::split(hsv, channels);
        double mostSaturation = 0;
        cv::minMaxLoc(channels[1](cv::Rect(0, 40, hsv.cols, hsv.rows - 40)), nullptr,
                      &mostSaturation);
        EXPECT_LT(mostSaturation, 30) << "a colored picture while no frames come";
        std::this_thread::sleep_for(1s);
    }
    tracker.signal(SIGTERM);
    EXPECT_EQ(tracker.waitFor(10s), 128 + SIGTERM);
}

// A camera that hangs with its picture for 6 s: after about a second of the same picture, byte
// for byte, it is told once on standard error and in the window, and the status file treats it
// as a lost camera; when the picture moves again, both go back to the markers.
TEST(CameraWords, AFrozenPictureIsToldAndTrustedNoLonger) {
    Workspace work;
    Child tracker(trackerOnEmulatedCamera(work, {{"EMULATED_CAMERA_FREEZE", "3000:6000"}}));
    const Window camera = window("camera_feed", tracker.pid());
    EXPECT_TRUE(eventually([&] { return statusSays(work) == "seen"; }, 15s));
    ASSERT_TRUE(
        eventually([&] { return tracker.err().find("it is frozen") != std::string::npos; }, 15s))
        << tracker.err();
    const std::string words = wordsOn(camera, work.scratch.path());
    EXPECT_TRUE(reads(words, {{"picture is frozen"}})) << words;
    EXPECT_EQ(words.find("seen "), std::string::npos) << words;
    EXPECT_EQ(statusSays(work), "lost");
    // The lines of frames processed before the freeze was found may still be on their way
    // (standard output and error are pipes of their own): counted once they stop coming.
    size_t linesFrozen = splitLines(tracker.out()).size();
    for (int look = 0; look < 10; ++look) {
        std::this_thread::sleep_for(300ms);
        const size_t now = splitLines(tracker.out()).size();
        if (now == linesFrozen) {
            break;
        }
        linesFrozen = now;
    }
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(splitLines(tracker.out()).size(), linesFrozen) << "lines from a frozen picture";

    ASSERT_TRUE(
        eventually([&] { return tracker.err().find("moves again") != std::string::npos; }, 15s))
        << tracker.err();
    EXPECT_TRUE(eventually([&] { return statusSays(work) == "seen"; }, 5s));
    tracker.signal(SIGTERM);
    EXPECT_EQ(tracker.waitFor(10s), 128 + SIGTERM);
    const std::string err = tracker.err();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 3 + 4) << err;  // and the table at the end
}

}  // namespace
