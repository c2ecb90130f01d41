// The replay's seven windows in a person's hands: a window manager on a virtual display, and
// the keyboard and mouse driven through xdotool. Keys and clicks must never hold the loop,
// closed windows come back, a dragged slider changes the next frame's mask, and a click tells
// the pixel's values.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "desktop.h"
#include "field_scene.h"
#include "outputs/command_file.h"
#include "outputs/report_line.h"
#include "programs.h"
#include "scene.h"
#include "tuning/ranges_file.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Two green markers of different hues: A (hue 50) higher in the image, C (hue 70, green's
// upper hue bound) lower. With both in range the one higher up is reported; with H_MIN at 70
// only C is left.
const cv::Scalar hue50(63, 115, 80), hue70(80, 115, 63);  // BGR of HSV (50|70, 115, 115)
const SceneMarker markerA{Green, {60, 40}, 30}, markerC{Green, {200, 150}, 30};

cv::Mat twoGreensScene() {
    cv::Mat scene(240, 320, CV_8UC3, cv::Scalar(128, 128, 128));
    cv::rectangle(scene, cv::Rect(markerA.topLeft, cv::Size(markerA.side, markerA.side)), hue50,
                  cv::FILLED);
    cv::rectangle(scene, cv::Rect(markerC.topLeft, cv::Size(markerC.side, markerC.side)), hue70,
                  cv::FILLED);
    return scene;
}

const std::string lineWithA = formatPositionReport(expectedCenter(markerA), {}, {});
const std::string lineWithC = formatPositionReport(expectedCenter(markerC), {}, {});

class Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        // 90 s of frames: longer than any test here, which ends the replay itself.
        const std::string pattern =
            writeStillRecording(work.scratch.path() / "frames", twoGreensScene(), 300);
        replay = std::make_unique<Child>(Launch{{MARKER_TRACKER_REPLAY, pattern}, work.directory});
        ASSERT_TRUE(waitForWindows(*replay, allTitles))
            << "seen: " << ::testing::PrintToString(windowTitles());
        ASSERT_TRUE(eventually([&] { return lines() >= 2; }, 15s));
    }

    // Ends the replay as a service manager would; returns what it said on standard error.
    std::string stop() {
        replay->signal(SIGTERM);
        EXPECT_EQ(replay->waitFor(5s), 128 + SIGTERM);
        return replay->err();
    }

    // What `said` says but for the moments Ctrl+S kept, and how many it kept.
    static std::string withoutKeptMoments(const std::string& said, int& kept) {
        std::string rest;
        kept = 0;
        for (const std::string& line : splitLines(said)) {
            if (line.rfind("Kept this moment in ", 0) == 0) {
                ++kept;
            } else {
                rest += line;
            }
        }
        return rest;
    }

    int lines() const {
        const std::string out = replay->out();
        return static_cast<int>(std::count(out.begin(), out.end(), '\n'));
    }

    // Frames still come, no faster than the loop's pace, and no window but the seven has
    // appeared. A held loop gives no line at all; a busy machine only makes lines come later.
    void expectTheLoopGoesOn() {
        const int before = lines();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(eventually([&] { return lines() - before >= 3; }, 10s)) << "the loop was held";
        std::this_thread::sleep_for(600ms);
        const int came = lines() - before;
        const auto took = std::chrono::steady_clock::now() - start;
        // Each frame waits 300 ms, so at most one more line than whole waits in the time taken.
        EXPECT_LE(came, took / 300ms + 1) << "the loop ran faster than its pace";
        const std::multiset<std::string> titles = windowTitles();
        EXPECT_EQ(std::set<std::string>(titles.begin(), titles.end()), allTitles)
            << ::testing::PrintToString(titles);
    }

    Window window(const std::string& title) {
        Window found;
        EXPECT_TRUE(eventually([&] { return findWindow(title, found); }, 15s)) << title;
        return found;
    }

    // Closes the window through its title bar and waits for it to come back, which it does
    // as a new window within a frame; returns how many report lines came meanwhile.
    int closeAndAwaitReturn(const std::string& title) {
        const Window old = window(title);
        closeThroughTitleBar(old);
        const int atClose = lines();
        Window back;
        EXPECT_TRUE(eventually([&] { return findWindow(title, back) && back.id != old.id; }, 10s))
            << title << " did not come back";
        return lines() - atClose;
    }

    Workspace work;
    std::unique_ptr<Child> replay;
};

TEST_F(Desktop, NoKeyOrClickInAnyWindowHoldsTheLoop) {
    for (const std::string& title : allTitles) {
        SCOPED_TRACE(title);
        const Window target = window(title);
        activate(target);
        // Save, properties, the context menu: in the toolkit's expanded style each opens a
        // dialog that holds the loop until it is closed. Ctrl+S is the program's own: it keeps
        // the moment, written off the loop.
        xdotool("key --clearmodifiers ctrl+s");
        xdotool("key --clearmodifiers ctrl+p");
        clickAt(target, {target.area.width / 2, target.area.height / 4}, 3);
        // Keys typed fast end the toolkit's wait early; the pace must not change meanwhile.
        xdotool("key --delay 25 --repeat 60 space >/dev/null 2>&1 &");
        expectTheLoopGoesOn();
    }
    int kept = 0;
    EXPECT_EQ(withoutKeptMoments(stop(), kept),
              tableMessage("Stopped by SIGTERM", defaultThresholds));
    EXPECT_EQ(kept, static_cast<int>(allTitles.size())) << "one moment kept in each window";
    EXPECT_EQ(readFile(work.commandFile), formatCommandFile(expectedCenter(markerA), {}, {}));
}

TEST_F(Desktop, ClosedWindowsComeBackAsTheyWere) {
    for (const std::string title : {"trackbars green", "camera_feed", "trackbars blue"}) {
        SCOPED_TRACE(title);
        // The next frame brings it back; the search for it, slow on a busy machine, may see a
        // few more lines come meanwhile.
        EXPECT_LE(closeAndAwaitReturn(title), 4) << "not back by the next frame";
        // Back in the plain style: still no dialog on Ctrl+S.
        activate(window(title));
        xdotool("key --clearmodifiers ctrl+s");
        expectTheLoopGoesOn();
    }
    // The re-made panels show the table, and closing them changed nothing in it.
    const Window green = window("trackbars green");
    const std::vector<cv::Point> handles = sliderHandles(screenshot(green, work.scratch.path()));
    EXPECT_EQ(handles.size(), 6u) << "the sliders are not where they were";
    int kept = 0;
    EXPECT_EQ(withoutKeptMoments(stop(), kept),
              tableMessage("Stopped by SIGTERM", defaultThresholds));
    EXPECT_EQ(kept, 3);
}

// Ctrl+S in the camera window keeps this moment in a folder named for the time, beside the
// command file: the frame as read, the masks and the camera image as shown, the ranges, the
// status file and the report line. The replay of the folder gives the same line.
TEST_F(Desktop, CtrlSKeepsThisMomentAndItsFolderReplaysToTheSameLine) {
    const Window camera = window("camera_feed");
    activate(camera);
    const size_t before = splitLines(replay->err()).size();
    xdotool("key --clearmodifiers ctrl+s");
    ASSERT_TRUE(eventually([&] { return splitLines(replay->err()).size() > before; }, 10s));
    const std::string told = splitLines(replay->err())[before];
    const std::string lead = "Kept this moment in ";
    ASSERT_EQ(told.rfind(lead, 0), 0u) << told;
    const fs::path folder = told.substr(lead.size(), told.find(':') - lead.size());
    EXPECT_EQ(folder.parent_path(),
              fs::path(work.commandFile).parent_path().lexically_relative(work.directory))
        << "not beside the command file";
    const fs::path kept = work.directory / folder;
    EXPECT_EQ(folder.filename().string().rfind("snapshot-", 0), 0u);
    EXPECT_TRUE(eventually([&] { return fs::exists(kept / "index.txt"); }, 10s));
    EXPECT_TRUE(sameImage(cv::imread((kept / "frame.png").string()), twoGreensScene()));
    cv::Mat hsv, greenMask;
    convertToHsv(twoGreensScene(), hsv);
    extractMask(hsv, defaultThresholds[Green], greenMask);
    EXPECT_TRUE(sameImage(cv::imread((kept / "green_threshold.png").string(), cv::IMREAD_GRAYSCALE),
                          greenMask));
    EXPECT_FALSE(cv::imread((kept / "camera_feed.png").string()).empty());
    EXPECT_EQ(readFile(kept / "report.txt"), lineWithA);
    EXPECT_EQ(readFile(kept / "ranges.txt"), formatThresholdTable(defaultThresholds));
    EXPECT_NE(readFile(kept / "wheelchair_status.json").find("\"running\": true"),
              std::string::npos);
    stop();

    Workspace again;
    Child played({{MARKER_TRACKER_REPLAY, kept.string()}, again.directory});
    EXPECT_EQ(played.waitFor(30s), 0) << played.err();
    EXPECT_EQ(played.out(), lineWithA);
}

TEST_F(Desktop, DraggingASliderChangesTheNextFramesMask) {
    EXPECT_EQ(replay->out().substr(0, lineWithA.size()), lineWithA);
    const Window panel = window("trackbars green");
    activate(panel);
    const std::vector<cv::Point> handles = sliderHandles(screenshot(panel, work.scratch.path()));
    ASSERT_EQ(handles.size(), 6u);

    // H_MIN's handle (at 43) dragged to about 60, measured on the track by H_MAX's handle (at
    // 70): anywhere from 51 to 70 leaves marker A (hue 50) out and C (hue 70) in.
    const cv::Point from = panel.area.tl() + handles[0];
    const double perStep = double(handles[1].x - handles[0].x) / (70 - 43);
    const int to = from.x + static_cast<int>(perStep * (60 - 43));
    xdotool("mousemove --sync " + std::to_string(from.x) + " " + std::to_string(from.y));
    xdotool("mousedown 1");
    for (int step = 1; step <= 10; ++step) {
        xdotool("mousemove --sync " + std::to_string(from.x + (to - from.x) * step / 10) + " " +
                std::to_string(from.y));
    }
    xdotool("mouseup 1");
    const int linesAtRelease = lines();

    // The marker at hue 50 has left green's mask, and the one at hue 70 is reported.
    ASSERT_TRUE(eventually([&] { return lines() >= linesAtRelease + 3; }, 15s));
    const std::string out = replay->out();
    EXPECT_EQ(out.substr(out.size() - lineWithC.size()), lineWithC);
    const Window mask = window("green_threshold");
    const cv::Mat shown = screenshot(mask, work.scratch.path());
    ASSERT_EQ(shown.size(), cv::Size(320, 240));
    cv::Mat gray;
    cv::cvtColor(shown, gray, cv::COLOR_BGR2GRAY);
    EXPECT_EQ(cv::countNonZero(gray(cv::Rect(markerA.topLeft, cv::Size(30, 30)))), 0);
    EXPECT_EQ(cv::countNonZero(gray(cv::Rect(markerC.topLeft, cv::Size(30, 30)))), 30 * 30);

    const std::string told = stop();
    int hMin = -1;
    const size_t at = told.find("green: H_MIN ");
    ASSERT_NE(at, std::string::npos) << told;
    std::sscanf(told.c_str() + at, "green: H_MIN %d", &hMin);
    EXPECT_GE(hMin, 51);
    EXPECT_LE(hMin, 70);
    HsvRange tuned[markerColorCount] = {defaultThresholds[Green], defaultThresholds[Red],
                                        defaultThresholds[Blue]};
    tuned[Green].hMin = hMin;
    EXPECT_EQ(told, tableMessage("Stopped by SIGTERM", tuned));
}

TEST_F(Desktop, AClickTellsThePixelsValuesAndHowTheyStand) {
    const std::string insideA =
        "pixel (75,55): H 50 S 115 V 115 | green: inside | red: H 50 below H_MIN 174, S 115 below "
        "S_MIN 172, V 115 below V_MIN 186 | blue: H 50 below H_MIN 95, S 115 below S_MIN 179, V "
        "115 below V_MIN 133\n";
    const std::string background =
        "pixel (300,10): H 0 S 0 V 128 | green: H 0 below H_MIN 43, S 0 below S_MIN 86 | red: H 0 "
        "below H_MIN 174, S 0 below S_MIN 172, V 128 below V_MIN 186 | blue: H 0 below H_MIN 95, "
        "S 0 below S_MIN 179, V 128 below V_MIN 133\n";
    const std::string insideC =
        "pixel (229,179): H 70 S 115 V 115 | green: inside | red: H 70 below H_MIN 174, S 115 "
        "below S_MIN 172, V 115 below V_MIN 186 | blue: H 70 below H_MIN 95, S 115 below S_MIN "
        "179, V 115 below V_MIN 133\n";
    struct Click {
        const char* window;
        cv::Point point;
        const std::string& line;
    };
    const Click clicks[] = {
        {"camera_feed", {75, 55}, insideA},
        {"camera_feed", {300, 10}, background},
        {"green_threshold", {75, 55}, insideA},
        {"blue_threshold", {229, 179}, insideC},
    };
    std::string expected;
    for (const Click& click : clicks) {
        SCOPED_TRACE(click.window);
        const Window target = window(click.window);
        activate(target);
        clickAt(target, click.point);
        expected += click.line;
        EXPECT_TRUE(eventually([&] { return replay->err() == expected; }, 10s)) << replay->err();
    }

    // A window that comes back after being closed still answers.
    closeAndAwaitReturn("camera_feed");
    const Window back = window("camera_feed");
    activate(back);
    clickAt(back, {75, 55});
    expected += insideA;
    EXPECT_TRUE(eventually([&] { return replay->err() == expected; }, 10s)) << replay->err();
    EXPECT_EQ(stop(), expected + tableMessage("Stopped by SIGTERM", defaultThresholds));
}

// Keys as a person tunes with them: a click on a slider's handle gives it the focus, End takes
// it to the end of its track and Home to 0. The tracks cover the whole channels, also on a
// panel made again after it was closed.
TEST_F(Desktop, EndAndHomeReachTheEndsOfTheWholeChannels) {
    struct Press {
        const char* panel;
        int slider;  // in sliderLabels order
        const char* key;
    };
    const Press presses[] = {
        {"trackbars green", 1, "End"},  // H_MAX 179
        {"trackbars green", 3, "End"},  // S_MAX 255
        {"trackbars green", 5, "End"},  // V_MAX 255
        {"trackbars blue", 3, "End"},   // S_MAX 255
        {"trackbars red", 3, "End"},    // S_MAX 255
        {"trackbars red", 0, "Home"},   // H_MIN 0
    };
    for (const Press& press : presses) {
        SCOPED_TRACE(std::string(press.panel) + " " + sliderLabels[press.slider]);
        const Window panel = window(press.panel);
        activate(panel);
        const std::vector<cv::Point> handles =
            sliderHandles(screenshot(panel, work.scratch.path()));
        ASSERT_EQ(handles.size(), 6u);
        clickAt(panel, handles[press.slider]);
        xdotool(std::string("key ") + press.key);
    }
    // Closed and made again, the blue panel's tracks still reach 255.
    closeAndAwaitReturn("trackbars blue");
    // A panel just made may still be placed and laid out by the window manager and the toolkit
    // on a busy machine: its handles are taken once two shots in a row agree.
    Window blue;
    std::vector<cv::Point> handles;
    ASSERT_TRUE(eventually(
        [&] {
            const Window before = window("trackbars blue");
            const std::vector<cv::Point> first =
                sliderHandles(screenshot(before, work.scratch.path()));
            std::this_thread::sleep_for(200ms);
            blue = window("trackbars blue");
            handles = sliderHandles(screenshot(blue, work.scratch.path()));
            return handles.size() == 6u && handles == first && blue.area == before.area;
        },
        15s));
    activate(blue);
    clickAt(blue, handles[5]);
    xdotool("key End");  // V_MAX 255
    // The handles are found by the filled part of their groove, which a slider at 0 has none
    // of: the last press takes one to 0.
    clickAt(blue, handles[4]);
    xdotool("key Home");  // V_MIN 0
    // A frame for the last key to be taken.
    const int now = lines();
    ASSERT_TRUE(eventually([&] { return lines() >= now + 2; }, 15s));

    HsvRange tuned[markerColorCount] = {defaultThresholds[Green], defaultThresholds[Red],
                                        defaultThresholds[Blue]};
    tuned[Green].hMax = 179;
    tuned[Green].sMax = 255;
    tuned[Green].vMax = 255;
    tuned[Blue].sMax = 255;
    tuned[Blue].vMin = 0;
    tuned[Blue].vMax = 255;
    tuned[Red].sMax = 255;
    tuned[Red].hMin = 0;
    EXPECT_EQ(stop(), tableMessage("Stopped by SIGTERM", tuned));
}

// A panel the operator moved and then closed comes back where it was moved to; a window the
// operator moves stays there, frame after frame.
TEST_F(Desktop, WindowsStayWhereTheOperatorPutsThem) {
    const cv::Point movedTo(900, 700);
    for (const std::string title : {"trackbars red", "camera_feed"}) {
        SCOPED_TRACE(title);
        const Window before = window(title);
        xdotool("windowmove --sync " + before.id + " " + std::to_string(movedTo.x) + " " +
                std::to_string(movedTo.y));
        const int now = lines();
        ASSERT_TRUE(eventually([&] { return lines() >= now + 4; }, 15s));
        Window moved;
        ASSERT_TRUE(findWindow(title, moved));
        EXPECT_EQ(moved.area.tl(), movedTo) << "the program moved it back";
    }
    EXPECT_LE(closeAndAwaitReturn("trackbars red"), 4);
    Window back;
    EXPECT_TRUE(eventually(
        [&] { return findWindow("trackbars red", back) && back.area.tl() == movedTo; }, 5s))
        << "made again at " << back.area.tl() << replay->err();
    stop();
}

// The operator teaches on a field scene: saturated markers, shaded, with highlights, beside
// look-alikes of their hues, with noise and JPEG loss. The replay starts from a ranges file.
// A Shift+click on the red marker in camera_feed teaches red; one on the blue marker in the
// green mask window teaches green from it. Each is told, moves the sliders, changes the next
// frames' masks and is in the ranges file within a frame. Ctrl+Z twice goes back to the table the
// replay started from, file and sliders alike, and a third press has nothing left to undo. A
// teach survives SIGKILL in the file, and the live tracker then starts from it.
TEST(DesktopTeaching, ShiftClicksTeachCtrlZUndoesAndTheRangesFileKeepsUp) {
    Workspace work;
    const FieldScene scene = drawFieldScene(7);
    const auto markerOf = [&](MarkerColor color) {
        return *std::find_if(scene.markers.begin(), scene.markers.end(),
                             [&](const FieldMarker& m) { return m.color == color; });
    };
    const FieldMarker red = markerOf(Red), blue = markerOf(Blue);
    const std::string pattern =
        writeStillRecording(work.scratch.path() / "frames", scene.image, 300);
    const fs::path ranges = work.scratch.path() / "ranges.txt";
    HsvRange start[markerColorCount] = {defaultThresholds[Green], defaultThresholds[Red],
                                        defaultThresholds[Blue]};
    start[Green].sMin = 90;
    const std::string startTable = formatThresholdTable(start);
    { std::ofstream(ranges) << startTable; }

    Child replay({{MARKER_TRACKER_REPLAY, "--ranges", ranges.string(), pattern}, work.directory});
    ASSERT_TRUE(waitForWindows(replay, allTitles));
    const auto lines = [&] { return static_cast<int>(splitLines(replay.out()).size()); };
    ASSERT_TRUE(eventually([&] { return lines() >= 2; }, 15s));
    const auto errLines = [&] { return splitLines(replay.err()); };

    // The red panel as it shows the table.
    const auto redPanel = [&] { return screenshot(window("trackbars red"), work.scratch.path()); };
    const cv::Mat redPanelAtStart = redPanel();

    // Teaches, each told in one line and in the file within a frame.
    struct Teach {
        const char* window;
        cv::Point point;
        MarkerColor color;
    };
    const Teach teaches[] = {{"camera_feed", red.center, Red},
                             {"green_threshold", blue.center, Green}};
    HsvRange table[markerColorCount] = {start[Green], start[Red], start[Blue]};
    for (const Teach& teach : teaches) {
        SCOPED_TRACE(teach.window);
        const Window target = window(teach.window);
        activate(target);
        const size_t told = errLines().size();
        shiftClickAt(target, teach.point);
        ASSERT_TRUE(eventually([&] { return errLines().size() > told; }, 10s));
        const std::string line = errLines()[told];
        const std::string expectedStart = std::string("taught ") + markerColorName(teach.color) +
                                          " from (" + std::to_string(teach.point.x) + "," +
                                          std::to_string(teach.point.y) + "): H_MIN ";
        EXPECT_EQ(line.rfind(expectedStart, 0), 0u) << line;
        EXPECT_NE(line.find(": isolated: its mask holds the marker alone"), std::string::npos)
            << line;
        const std::optional<HsvRange> range = taughtIn(line);
        ASSERT_TRUE(range) << line;
        table[teach.color] = *range;
        const int linesAtTeach = lines();
        ASSERT_TRUE(eventually(
            [&] { return tableLinesOf(readFile(ranges)) == formatThresholdTable(table); }, 10s))
            << readFile(ranges);
        EXPECT_LE(lines() - linesAtTeach, 1) << "not in the file within a frame";
    }

    // The next frames' masks: red's holds the red marker alone; green's the blue marker alone.
    const int linesNow = lines();
    ASSERT_TRUE(eventually([&] { return lines() >= linesNow + 2; }, 10s));
    for (const auto& [title, marker] :
         {std::pair<const char*, FieldMarker>{"red_threshold", red}, {"green_threshold", blue}}) {
        SCOPED_TRACE(title);
        cv::Mat shown = screenshot(window(title), work.scratch.path()), gray;
        ASSERT_EQ(shown.size(), scene.image.size());
        cv::cvtColor(shown, gray, cv::COLOR_BGR2GRAY);
        EXPECT_TRUE(isolates(gray > 128, marker));
    }

    // The red panel's sliders followed.
    const cv::Mat redPanelTaught = redPanel();
    EXPECT_FALSE(sameImage(redPanelTaught, redPanelAtStart)) << "red's sliders did not move";

    // Ctrl+Z twice: back to the table the replay started from; a third press is told as such.
    const Window camera = window("camera_feed");
    activate(camera);
    const size_t told = errLines().size();
    for (int press = 0; press < 3; ++press) {
        xdotool("key --clearmodifiers ctrl+z");
        ASSERT_TRUE(eventually([&] { return errLines().size() > told + press; }, 10s))
            << replay.err();
    }
    const std::vector<std::string> undone = errLines();
    EXPECT_EQ(undone[told], "undid the teach of green from (" + std::to_string(blue.center.x) +
                                "," + std::to_string(blue.center.y) + "): green is back to " +
                                describeRange(start[Green]) + "\n");
    EXPECT_EQ(undone[told + 1].rfind("undid the teach of red from (", 0), 0u) << undone[told + 1];
    EXPECT_EQ(undone[told + 2],
              "Nothing to undo: no teach, add or remove is left since the start.\n");
    EXPECT_TRUE(eventually([&] { return readFile(ranges) == startTable; }, 10s))
        << readFile(ranges);
    EXPECT_TRUE(sameImage(redPanel(), redPanelAtStart)) << "red's sliders did not go back";
    activate(camera);

    // Shift+click red again, then SIGKILL: the file holds the teach.
    const size_t beforeLast = errLines().size();
    shiftClickAt(camera, red.center);
    ASSERT_TRUE(eventually([&] { return errLines().size() > beforeLast; }, 10s));
    const std::optional<HsvRange> last = taughtIn(errLines()[beforeLast]);
    ASSERT_TRUE(last);
    HsvRange kept[markerColorCount] = {start[Green], *last, start[Blue]};
    ASSERT_TRUE(eventually(
        [&] { return tableLinesOf(readFile(ranges)) == formatThresholdTable(kept); }, 10s));
    replay.signal(SIGKILL);
    replay.waitFor(10s);
    EXPECT_EQ(tableLinesOf(readFile(ranges)), formatThresholdTable(kept));

    // The live tracker starts from it (no camera here: it shows its panels and waits for one),
    // and ends with it.
    Child live({{MARKER_TRACKER, "--ranges", ranges.string()}, work.directory});
    ASSERT_TRUE(waitForWindows(live, {"trackbars green", "trackbars red", "trackbars blue"}));
    live.signal(SIGTERM);
    EXPECT_EQ(live.waitFor(10s), 128 + SIGTERM);
    const std::string liveErr = live.err();
    EXPECT_EQ(liveErr.substr(liveErr.find("Stopped by SIGTERM")),
              tableMessage("Stopped by SIGTERM", kept));
    EXPECT_EQ(tableLinesOf(readFile(ranges)), formatThresholdTable(kept));
}

// At start the seven windows lie side by side on a 1920x1200 screen with 640x480 frames: none
// covers another, and each lies wholly on the screen.
TEST(DesktopLayout, TheSevenWindowsStartSideBySideOnTheScreen) {
    Workspace work;
    const cv::Mat scene = drawScene({640, 480}, {{Green, {300, 200}, 20}}, 7);
    const std::string pattern = writeStillRecording(work.scratch.path() / "frames", scene, 100);
    Child replay({{MARKER_TRACKER_REPLAY, pattern}, work.directory});
    ASSERT_TRUE(waitForWindows(replay, allTitles));
    // A few frames for the window manager to map and place every window.
    ASSERT_TRUE(eventually(
        [&] {
            const std::string out = replay.out();
            return std::count(out.begin(), out.end(), '\n') >= 4;
        },
        15s));

    const cv::Rect screen(0, 0, 1920, 1200);
    std::vector<std::pair<std::string, cv::Rect>> frames;
    for (const std::string& title : allTitles) {
        Window found;
        ASSERT_TRUE(findWindow(title, found)) << title;
        frames.emplace_back(title, frameOf(found));
        if (displayTitles.count(title)) {
            EXPECT_EQ(found.area.size(), cv::Size(640, 480))
                << title << " is not sized to its image";
        }
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(frames[i].first + " at " + ::testing::PrintToString(frames[i].second));
        EXPECT_EQ(frames[i].second & screen, frames[i].second) << "not wholly on the screen";
        for (size_t j = i + 1; j < frames.size(); ++j) {
            EXPECT_TRUE((frames[i].second & frames[j].second).empty())
                << "covers " << frames[j].first << " at "
                << ::testing::PrintToString(frames[j].second);
        }
    }
    shellOutput("import -window root '" + (work.scratch.path() / "layout.png").string() + "'");
    if (const char* keep = std::getenv("KEEP_SCREENSHOT")) {
        fs::copy_file(work.scratch.path() / "layout.png", keep,
                      fs::copy_options::overwrite_existing);
    }
    replay.signal(SIGTERM);
    EXPECT_EQ(replay.waitFor(5s), 128 + SIGTERM);
}

// A 4K camera's frames, 3840x2880, on a 1920x1200 screen: the image windows are shown scaled
// down so that the seven windows still lie side by side on the screen, and a click names the
// frame pixel under the pointer: a plain click reads it, a Shift+click on the red marker teaches
// red from its own pixels.
TEST(DesktopLayout, FramesLargerThanTheScreenAreShownToFitAndClickedInTheirOwnPixels) {
    Workspace work;
    const cv::Size frameSize(3840, 2880);
    const SceneMarker red{Red, {2600, 400}, 240};
    const cv::Mat scene =
        drawScene(frameSize, {{Green, {1800, 1400}, 240}, red, {Blue, {600, 2200}, 240}}, 7);
    const std::string pattern = writeStillRecording(work.scratch.path() / "frames", scene, 60);
    Child replay({{MARKER_TRACKER_REPLAY, pattern}, work.directory});
    ASSERT_TRUE(waitForWindows(replay, allTitles));
    ASSERT_TRUE(eventually([&] { return splitLines(replay.out()).size() >= 3; }, 30s));

    const cv::Rect screen(0, 0, 1920, 1200);
    std::vector<std::pair<std::string, cv::Rect>> frames;
    for (const std::string& title : allTitles) {
        Window found;
        ASSERT_TRUE(findWindow(title, found)) << title;
        frames.emplace_back(title, frameOf(found));
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(frames[i].first + " at " + ::testing::PrintToString(frames[i].second));
        EXPECT_EQ(frames[i].second & screen, frames[i].second) << "not wholly on the screen";
        for (size_t j = i + 1; j < frames.size(); ++j) {
            EXPECT_TRUE((frames[i].second & frames[j].second).empty())
                << "covers " << frames[j].first;
        }
    }

    const Window camera = window("camera_feed");
    const double scale = static_cast<double>(camera.area.width) / frameSize.width;
    EXPECT_LT(scale, 0.25);
    EXPECT_NEAR(camera.area.height, frameSize.height * scale, 2) << "not scaled evenly";
    // The pixel of the frame under a point of the shown image, within the pixels one shown
    // pixel covers.
    const auto expectPixelNear = [&](const std::string& line, const std::string& lead,
                                     cv::Point frameAt) {
        cv::Point told(-1, -1);
        const size_t at = line.find(lead + "(");
        ASSERT_NE(at, std::string::npos) << line;
        std::sscanf(line.c_str() + at + lead.size(), "(%d,%d)", &told.x, &told.y);
        EXPECT_LE(std::abs(told.x - frameAt.x), 1 / scale + 1) << line;
        EXPECT_LE(std::abs(told.y - frameAt.y), 1 / scale + 1) << line;
    };
    const cv::Point redMiddle = red.topLeft + cv::Point(red.side / 2, red.side / 2);
    const cv::Point shownRed(cvRound(redMiddle.x * scale), cvRound(redMiddle.y * scale));

    activate(camera);
    size_t before = splitLines(replay.err()).size();
    clickAt(camera, shownRed);
    ASSERT_TRUE(eventually([&] { return splitLines(replay.err()).size() > before; }, 10s));
    std::string line = splitLines(replay.err())[before];
    expectPixelNear(line, "pixel ", redMiddle);
    EXPECT_NE(line.find("red: inside"), std::string::npos) << line;

    before = splitLines(replay.err()).size();
    shiftClickAt(camera, shownRed);
    ASSERT_TRUE(eventually([&] { return splitLines(replay.err()).size() > before; }, 30s));
    line = splitLines(replay.err())[before];
    expectPixelNear(line, "taught red from ", redMiddle);
    EXPECT_NE(line.find("isolated: its mask holds the marker alone"), std::string::npos) << line;
    replay.signal(SIGTERM);
    EXPECT_EQ(replay.waitFor(10s), 128 + SIGTERM);
}

}  // namespace
