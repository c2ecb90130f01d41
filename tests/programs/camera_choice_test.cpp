// The camera the operator means, and its colors held still, as a newcomer meets them on a
// laptop with a USB camera: a built-in camera at /dev/video0 beside a metadata node, the USB
// camera at /dev/video2 with stable links under /dev/v4l, a replug that renumbers it. The
// cameras are emulated in user space (tests/emulated_camera) behind nodes in a /dev of the
// test's own (private_dev.h), and read through OpenCV's own Video4Linux code.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "desktop.h"
#include "outputs/report_line.h"
#include "private_dev.h"
#include "programs.h"
#include "scene.h"
#include "tuning/ranges_content.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const char* const usbLink = "/dev/v4l/by-id/usb-Emulated_USB_Camera-video-index0";
const char* const usbPath = "/dev/v4l/by-path/pci-0000:00:14.0-usb-0:2:1.0-video-index0";
const char* const builtinLink = "/dev/v4l/by-id/usb-Integrated_Camera-video-index0";

// What the built-in camera sees: the markers elsewhere than the USB camera's (stillScene).
const SceneMarker builtinMarkers[] = {
    {Green, {100, 60}, 14}, {Red, {200, 100}, 12}, {Blue, {60, 180}, 16}};

// Ranges wide enough to keep each marker in, and the room out, however the USB camera's
// automatics move the colors.
const RangesContent wideRanges = {
    {{46, 66, 70, 255, 60, 255}, {167, 8, 140, 255, 100, 255}, {95, 115, 140, 255, 80, 255}},
    std::nullopt,
    {}};

// The same, with the camera's colors locked warm, as a run that pressed Ctrl+L keeps them.
const RangesContent lockedRanges = {{wideRanges.table[0], wideRanges.table[1], wideRanges.table[2]},
                                    ColorLock{3500, 180, std::nullopt},
                                    {}};

// A laptop's cameras: the built-in one at 0, its metadata node at 1, the USB one at `usbNumber`
// with its stable links, in a /dev of the test's own.
struct Laptop {
    explicit Laptop(int usbNumber = 2) {
        if (!dev.ready()) {
            return;
        }
        cv::imwrite(usbScene.string(), stillScene());
        const std::vector<SceneMarker> builtin(std::begin(builtinMarkers),
                                               std::end(builtinMarkers));
        cv::imwrite(builtinScene.string(), drawScene({320, 240}, builtin, 7));
        std::ofstream(ranges) << formatRanges(wideRanges);
        dev.addNode(0);
        dev.addNode(1);
        dev.link("by-id", "usb-Integrated_Camera-video-index0", 0);
        plugUsb(usbNumber);
    }
    // The USB camera at /dev/videoN, its links pointing there, as udev leaves it after a plug.
    void plugUsb(int number) {
        dev.addNode(number);
        dev.link("by-id", "usb-Emulated_USB_Camera-video-index0", number);
        dev.link("by-path", "pci-0000:00:14.0-usb-0:2:1.0-video-index0", number);
        std::ofstream(devices) << "/dev/video0 builtin " << builtinScene.string() << "\n"
                               << "/dev/video1 metadata\n"
                               << "/dev/video" << number << " usb " << usbScene.string() << "\n";
    }
    // Unplugged: the node goes, and every open or stream of an emulated camera fails.
    void unplug(int number) {
        std::ofstream{unplugged};
        dev.removeNode(number);
    }
    void replug(int number) {
        plugUsb(number);
        fs::remove(unplugged);
    }
    // A run of the tracker, in a folder of its own two levels below the scratch folder.
    Launch tracker(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), MARKER_TRACKER);
        const fs::path directory = work.scratch.path() / ("run" + std::to_string(runs++)) / "here";
        fs::create_directories(directory);
        Launch launch{arguments, directory};
        launch.environment = {{"LD_PRELOAD", std::string(EMULATED_CAMERA)},
                              {"EMULATED_CAMERA_DEVICES", devices.string()},
                              {"EMULATED_CAMERA_UNPLUGGED", unplugged.string()},
                              {"EMULATED_CAMERA_LOG", log.string()},
                              {"ASAN_OPTIONS", std::string("verify_asan_link_order=0")}};
        return launch;
    }
    // The emulated camera's log lines about controls, in order.
    std::vector<std::string> controlLog() const {
        std::vector<std::string> lines;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("set ", 0) == 0 || line.rfind("get ", 0) == 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    PrivateDev dev;
    Workspace work;
    int runs = 0;
    fs::path devices = work.scratch.path() / "devices";
    fs::path unplugged = work.scratch.path() / "unplugged";
    fs::path log = work.scratch.path() / "camera.log";
    fs::path usbScene = work.scratch.path() / "usb.ppm";
    fs::path builtinScene = work.scratch.path() / "builtin.ppm";
    fs::path ranges = work.scratch.path() / "ranges.txt";
};

#define SKIP_WITHOUT_A_DEV_OF_OUR_OWN(laptop)   \
    if (!(laptop).dev.ready()) {                \
        GTEST_SKIP() << (laptop).dev.problem(); \
    }

std::string usbLine() {
    return stillReportLine();
}

std::string builtinLine() {
    return formatPositionReport(expectedCenter(builtinMarkers[0]),
                                expectedCenter(builtinMarkers[1]),
                                expectedCenter(builtinMarkers[2]));
}

// The last report line a running program printed, once it has printed `after` more.
std::string nextLine(Child& child, size_t after = 1) {
    const size_t now = splitLines(child.out()).size();
    EXPECT_TRUE(eventually([&] { return splitLines(child.out()).size() >= now + after; }, 30s))
        << child.err();
    const std::vector<std::string> lines = splitLines(child.out());
    return lines.empty() ? "" : lines.back();
}

TEST(Cameras, ListedWithTheirNamesAndStableLinks) {
    Laptop laptop;
    SKIP_WITHOUT_A_DEV_OF_OUR_OWN(laptop);
    Child list(laptop.tracker({"--list-cameras"}));
    EXPECT_EQ(list.waitFor(10s), 0);
    EXPECT_EQ(list.out(), "/dev/video0  \"Integrated Camera\"  " + std::string(builtinLink) +
                              "\n/dev/video2  \"USB Camera\"  " + usbLink + "  " + usbPath + "\n");
    EXPECT_EQ(list.err(), "");

    // None at all: said, and status 1.
    for (int number : {0, 1, 2}) {
        laptop.dev.removeNode(number);
    }
    Child none(laptop.tracker({"--list-cameras"}));
    EXPECT_EQ(none.waitFor(10s), 1);
    EXPECT_EQ(none.out(), "");
    EXPECT_NE(none.err().find("no video capture device found"), std::string::npos) << none.err();
}

// The USB camera by its number, its node and its stable link: its markers are on the lines; the
// built-in camera, as before, by default.
TEST(Cameras, TheOneTheOperatorNames) {
    Laptop laptop;
    SKIP_WITHOUT_A_DEV_OF_OUR_OWN(laptop);
    const struct {
        std::vector<std::string> arguments;
        std::string line;
    } cases[] = {{{}, builtinLine()},
                 {{"--camera", "2"}, usbLine()},
                 {{"--camera", "/dev/video2"}, usbLine()},
                 {{"--camera", usbLink}, usbLine()},
                 {{"--camera", builtinLink}, builtinLine()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? "default" : c.arguments.back());
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--ranges", laptop.ranges.string()});
        Child tracker(laptop.tracker(arguments));
        EXPECT_EQ(nextLine(tracker, 3), c.line);
        tracker.signal(SIGTERM);
        EXPECT_EQ(tracker.waitFor(10s), 128 + SIGTERM);
        EXPECT_EQ(tracker.err().find("could not"), std::string::npos) << tracker.err();
    }
}

// A node that is no capture device, or none at all, is told once in plain words under the name
// given; the tracker keeps trying, and takes the camera when it comes.
TEST(Cameras, NotACameraOrNotThereIsToldAndTriedAgain) {
    Laptop laptop;
    SKIP_WITHOUT_A_DEV_OF_OUR_OWN(laptop);
    Child metadata(laptop.tracker({"--camera", "/dev/video1"}));
    ASSERT_TRUE(eventually([&] { return !metadata.err().empty(); }, 10s));
    std::this_thread::sleep_for(4s);  // past a retry
    metadata.signal(SIGTERM);
    metadata.waitFor(10s);
    const std::string told = metadata.err().substr(0, metadata.err().find("Stopped"));
    EXPECT_EQ(told,
              "camera /dev/video1 could not be opened (/dev/video1 is not a video capture "
              "device (a node of \"Integrated Camera\" that carries no pictures)); trying "
              "again every 3 s.\n");

    Child later(laptop.tracker({"--camera", "7", "--ranges", laptop.ranges.string()}));
    ASSERT_TRUE(eventually([&] { return !later.err().empty(); }, 10s));
    EXPECT_EQ(later.err(),
              "camera 7 could not be opened (/dev/video7 does not exist); trying "
              "again every 3 s.\n");
    laptop.plugUsb(7);
    EXPECT_EQ(nextLine(later), usbLine());
    EXPECT_NE(later.err().find("camera 7 (/dev/video7, \"USB Camera\") is delivering frames.\n"),
              std::string::npos)
        << later.err();
    later.signal(SIGTERM);
    later.waitFor(10s);
}

// Named by its stable link, the USB camera is unplugged and comes back as /dev/video4: the link
// is followed to the new node, and the messages name the link as given, and the node and card
// the frames come from.
TEST(Cameras, AStableLinkIsFollowedAcrossARenumberingReplug) {
    Laptop laptop;
    SKIP_WITHOUT_A_DEV_OF_OUR_OWN(laptop);
    Child tracker(laptop.tracker({"--camera", usbLink, "--ranges", laptop.ranges.string()}));
    EXPECT_EQ(nextLine(tracker, 2), usbLine());
    laptop.unplug(2);
    ASSERT_TRUE(eventually(
        [&] { return tracker.err().find("stopped delivering") != std::string::npos; }, 30s));
    laptop.replug(4);
    ASSERT_TRUE(eventually(
        [&] { return tracker.err().find("delivering frames again") != std::string::npos; }, 30s))
        << tracker.err();
    EXPECT_EQ(nextLine(tracker, 2), usbLine());
    tracker.signal(SIGTERM);
    EXPECT_EQ(tracker.waitFor(10s), 128 + SIGTERM);
    const std::string err = tracker.err();
    const std::string camera = "camera " + std::string(usbLink);
    EXPECT_EQ(err.substr(0, err.find("Stopped")),
              camera + " (/dev/video2, \"USB Camera\") is delivering frames.\n" + camera +
                  " stopped delivering frames; trying again every 3 s.\n" + camera +
                  " (/dev/video4, \"USB Camera\") is delivering frames again.\n");
}

// ---- the colors held still ----

// Presses Ctrl+L in one of the tracker's windows, as an operator does, and returns the line it
// told.
std::string pressCtrlL(Child& tracker, const std::string& title) {
    const Window target = window(title, tracker.pid());
    activate(target);
    const size_t before = splitLines(tracker.err()).size();
    xdotool("key --clearmodifiers ctrl+l");
    EXPECT_TRUE(eventually([&] { return splitLines(tracker.err()).size() > before; }, 10s))
        << tracker.err();
    const std::vector<std::string> lines = splitLines(tracker.err());
    return lines.size() > before ? lines[before] : "";
}

// The number that follows `label` in `line`, or -1.
int numberAfter(const std::string& line, const std::string& label) {
    const size_t at = line.find(label);
    if (at == std::string::npos) {
        return -1;
    }
    const size_t digits = at + label.size();
    const size_t end = line.find_first_not_of("0123456789", digits);
    return end == digits ? -1 : std::stoi(line.substr(digits, end - digits));
}

// The white balance and exposure a lock line names.
std::pair<int, int> lockedValues(const std::string& line) {
    const std::pair<int, int> values(numberAfter(line, "White Balance Temperature to "),
                                     numberAfter(line, "; Exposure Time, Absolute to "));
    EXPECT_TRUE(values.first >= 0 && values.second >= 0) << line;
    return values;
}

// The control log's lines from `from` on.
std::vector<std::string> logFrom(const Laptop& laptop, size_t from) {
    const std::vector<std::string> all = laptop.controlLog();
    return std::vector<std::string>(all.begin() + std::min(from, all.size()), all.end());
}

// Ctrl+L in any of the windows locks the colors: the white balance and exposure read, their
// automatics turned off, the values written back, in that order, told on standard error (and
// kept in the ranges file); Ctrl+L again turns the automatics back on. At the stop the camera
// is put back as it was found.
TEST(ColorLock, CtrlLLocksAndReleasesAndTheStopPutsTheCameraBack) {
    Laptop laptop;
    SKIP_WITHOUT_A_DEV_OF_OUR_OWN(laptop);
    Child tracker(laptop.tracker({"--camera", usbLink, "--ranges", laptop.ranges.string()}));
    ASSERT_TRUE(waitForWindows(tracker, allTitles));
    nextLine(tracker, 2);
    const std::string name = "camera " + std::string(usbLink);

    const size_t logBefore = laptop.controlLog().size();
    const std::string locked = pressCtrlL(tracker, "trackbars blue");
    const auto [kelvin, exposure] = lockedValues(locked);
    EXPECT_EQ(locked, "Locked the colors of " + name +
                          ": set White Balance, Automatic to 0; Auto Exposure to 1 (Manual "
                          "Mode); White Balance Temperature to " +
                          std::to_string(kelvin) + "; Exposure Time, Absolute to " +
                          std::to_string(exposure) + ". It has no automatic gain.\n");
    EXPECT_EQ(
        logFrom(laptop, logBefore),
        (std::vector<std::string>{"get White Balance Temperature " + std::to_string(kelvin),
                                  "get Exposure Time, Absolute " + std::to_string(exposure),
                                  "set White Balance, Automatic 0", "set Auto Exposure 1",
                                  "set White Balance Temperature " + std::to_string(kelvin),
                                  "get White Balance Temperature " + std::to_string(kelvin),
                                  "set Exposure Time, Absolute " + std::to_string(exposure),
                                  "get Exposure Time, Absolute " + std::to_string(exposure)}));
    EXPECT_TRUE(eventually(
        [&] {
            return readFile(laptop.ranges) ==
                   formatRanges({{wideRanges.table[0], wideRanges.table[1], wideRanges.table[2]},
                                 ColorLock{kelvin, exposure, std::nullopt},
                                 {}});
        },
        10s))
        << readFile(laptop.ranges);

    const size_t logLocked = laptop.controlLog().size();
    EXPECT_EQ(pressCtrlL(tracker, "camera_feed"),
              "Released the colors of " + name +
                  ": set White Balance, Automatic to 1; Auto Exposure to 3 (Aperture Priority "
                  "Mode). It has no automatic gain.\n");
    EXPECT_EQ(logFrom(laptop, logLocked),
              (std::vector<std::string>{"set White Balance, Automatic 1", "set Auto Exposure 3"}));
    EXPECT_TRUE(
        eventually([&] { return readFile(laptop.ranges) == formatRanges(wideRanges); }, 10s));

    // Locked again, then stopped: the camera goes back to its automatics.
    pressCtrlL(tracker, "red_threshold");
    const size_t logAtStop = laptop.controlLog().size();
    tracker.signal(SIGTERM);
    EXPECT_EQ(tracker.waitFor(10s), 128 + SIGTERM);
    EXPECT_EQ(logFrom(laptop, logAtStop),
              (std::vector<std::string>{"set White Balance, Automatic 1", "set Auto Exposure 3"}));
    EXPECT_NE(tracker.err().find("Put the controls of " + name +
                                 " back as they were found: set White Balance, Automatic to 1; "
                                 "Auto Exposure to 3 (Aperture Priority Mode).\n"),
              std::string::npos)
        << tracker.err();
}

// A lock kept in the ranges file is applied at the start and after a replug (the camera comes
// back with its automatics on), each time before a frame is processed.
TEST(ColorLock, AKeptLockIsAppliedAtTheStartAndAfterAReplug) {
    Laptop laptop;
    SKIP_WITHOUT_A_DEV_OF_OUR_OWN(laptop);
    const RangesContent kept = lockedRanges;
    std::ofstream(laptop.ranges) << formatRanges(kept);
    const std::vector<std::string> applied = {
        "set White Balance, Automatic 0", "set Auto Exposure 1",
        "set White Balance Temperature 3500", "set Exposure Time, Absolute 180"};
    // The sets made before the first frame handed over from `from` (in the whole log) on.
    const auto setsBeforeAFrame = [&](size_t from) {
        std::vector<std::string> sets;
        std::ifstream in(laptop.log);
        size_t index = 0;
        for (std::string line; std::getline(in, line); ++index) {
            if (index < from) {
                continue;
            }
            if (line.rfind("dequeued", 0) == 0) {
                break;
            }
            if (line.rfind("set ", 0) == 0) {
                sets.push_back(line);
            }
        }
        return sets;
    };
    const auto logLength = [&] {
        std::ifstream in(laptop.log);
        size_t lines = 0;
        for (std::string line; std::getline(in, line);) {
            ++lines;
        }
        return lines;
    };
    Child tracker(laptop.tracker({"--camera", usbLink, "--ranges", laptop.ranges.string()}));
    nextLine(tracker, 2);
    EXPECT_EQ(setsBeforeAFrame(0), applied);
    EXPECT_NE(tracker.err().find("Locked the colors of camera " + std::string(usbLink) +
                                 " as kept: set White Balance, Automatic to 0;"),
              std::string::npos)
        << tracker.err();

    laptop.unplug(2);
    ASSERT_TRUE(eventually(
        [&] { return tracker.err().find("stopped delivering") != std::string::npos; }, 30s));
    const size_t atReplug = logLength();
    laptop.replug(4);
    ASSERT_TRUE(eventually(
        [&] { return tracker.err().find("delivering frames again") != std::string::npos; }, 30s));
    EXPECT_EQ(setsBeforeAFrame(atReplug), applied);
    tracker.signal(SIGTERM);
    EXPECT_EQ(tracker.waitFor(10s), 128 + SIGTERM);
    EXPECT_EQ(readFile(laptop.ranges), formatRanges(kept)) << "the lock was not kept";
}

// Ctrl+L while the camera is unplugged releases the kept lock: said at once on standard error
// and over the camera window, whose note then goes while the camera stays away (the picture
// stands, its words do not); the ranges file drops the lock, and when the camera returns its
// automatics are turned back on before a frame is used.
TEST(ColorLock, AReleaseDuringAnOutageIsTakenAndKeptForTheReturn) {
    Laptop laptop;
    SKIP_WITHOUT_A_DEV_OF_OUR_OWN(laptop);
    const RangesContent kept = lockedRanges;
    std::ofstream(laptop.ranges) << formatRanges(kept);
    Child tracker(laptop.tracker({"--camera", usbLink, "--ranges", laptop.ranges.string()}));
    ASSERT_TRUE(waitForWindows(tracker, allTitles));
    nextLine(tracker, 2);
    const Window camera = window("camera_feed", tracker.pid());
    const auto words = [&] { return wordsOn(camera, laptop.work.scratch.path()); };
    EXPECT_TRUE(eventually([&] { return reads(words(), {{"colors locked"}}); }, 10s)) << words();

    laptop.unplug(2);
    ASSERT_TRUE(eventually(
        [&] { return tracker.err().find("stopped delivering") != std::string::npos; }, 30s));
    EXPECT_EQ(pressCtrlL(tracker, "camera_feed"),
              "Released the colors of camera " + std::string(usbLink) +
                  ": it is not open now; its automatics go back on when it returns.\n");
    const std::string released = words();
    EXPECT_TRUE(reads(released, {{"colors released"}})) << released;
    EXPECT_TRUE(eventually(
        [&] {
            const std::string now = words();
            return reads(now, {{"no frames from the camera"}}) &&
                   now.find("colors") == std::string::npos;
        },
        12s))
        << words();
    EXPECT_TRUE(
        eventually([&] { return readFile(laptop.ranges) == formatRanges(wideRanges); }, 10s))
        << readFile(laptop.ranges);

    const size_t atReplug = laptop.controlLog().size();
    laptop.replug(4);
    ASSERT_TRUE(eventually(
        [&] { return tracker.err().find("delivering frames again") != std::string::npos; }, 30s));
    const std::vector<std::string> sets = logFrom(laptop, atReplug);
    EXPECT_NE(std::find(sets.begin(), sets.end(), "set White Balance, Automatic 1"), sets.end());
    EXPECT_EQ(std::find(sets.begin(), sets.end(), "set White Balance, Automatic 0"), sets.end());
    EXPECT_NE(tracker.err().find("Released the colors of camera " + std::string(usbLink) +
                                 " as asked: set White Balance, Automatic to 1;"),
              std::string::npos)
        << tracker.err();
    // A live sensor is never frozen, whatever tint the lock gives its picture.
    EXPECT_EQ(tracker.err().find("frozen"), std::string::npos) << tracker.err();
    tracker.signal(SIGTERM);
    EXPECT_EQ(tracker.waitFor(10s), 128 + SIGTERM);
}

// The value each control was last set to in `log`, by the camera's own name for it.
std::map<std::string, int> lastSets(const std::vector<std::string>& log) {
    std::map<std::string, int> last;
    for (const std::string& line : log) {
        if (line.rfind("set ", 0) == 0) {
            const size_t space = line.rfind(' ');
            last[line.substr(4, space - 4)] = std::stoi(line.substr(space + 1));
        }
    }
    return last;
}

// One run of the tracker on the USB camera with a lock kept in the ranges file, stopped by
// SIGTERM `stopAfter` after its first line; what the run did to the camera's controls and what
// it said.
struct StoppedRun {
    std::map<std::string, int> lastSets;
    std::string err;
    int status = -1;
};
StoppedRun runAndStop(Laptop& laptop, std::chrono::milliseconds stopAfter,
                      const std::map<std::string, std::string>& camera, bool releaseFirst = false) {
    const size_t logBefore = laptop.controlLog().size();
    Launch launch = laptop.tracker({"--camera", usbLink, "--ranges", laptop.ranges.string()});
    for (const auto& [name, value] : camera) {
        launch.environment[name] = value;
    }
    Child tracker(launch);
    EXPECT_TRUE(eventually([&] { return !tracker.out().empty(); }, 30s)) << tracker.err();
    const auto firstLine = std::chrono::steady_clock::now();
    if (releaseFirst) {
        EXPECT_EQ(pressCtrlL(tracker, "camera_feed").rfind("Released the colors", 0), 0u);
    }
    std::this_thread::sleep_until(firstLine + stopAfter);
    tracker.signal(SIGTERM);
    StoppedRun run;
    run.status = tracker.waitFor(15s);
    run.lastSets = lastSets(logFrom(laptop, logBefore));
    run.err = tracker.err();
    return run;
}

// Every stop leaves the camera with its automatics on, as the program found it, whenever it
// comes: during a frame read (at 5 frames a second a read waits most of the loop's time for its
// frame, and a stop signal cuts that wait short), during a stall, in the gap between tries to
// open the camera again, after it came back, and after a Ctrl+L release and a stall. A run
// without a fault never tells of a camera lost.
TEST(ColorLock, EveryStopPutsTheAutomaticsBack) {
    Laptop laptop;
    SKIP_WITHOUT_A_DEV_OF_OUR_OWN(laptop);
    const RangesContent kept = lockedRanges;
    const struct {
        const char* name;
        int stopAfterMs;
        const char* fps;
        const char* stall;  // EMULATED_CAMERA_STALL, from the stream's start
        bool releaseFirst;
    } stops[] = {
        {"plain run at 5 fps, 1.0 s", 1000, "5", nullptr, false},
        {"plain run at 5 fps, 1.7 s", 1700, "5", nullptr, false},
        {"plain run at 5 fps, 2.4 s", 2400, "5", nullptr, false},
        {"plain run at 5 fps, 3.1 s", 3100, "5", nullptr, false},
        {"plain run at 30 fps, 1.3 s", 1300, "30", nullptr, false},
        {"plain run at 30 fps, 2.2 s", 2200, "30", nullptr, false},
        {"during a stall, before it is told", 2300, "30", "1500:4000", false},
        {"during a stall, in the gap between tries", 3800, "30", "1500:4000", false},
        {"after a stall, the camera back", 8000, "30", "1500:3000", false},
        {"a stall that outlasts a try to open again", 6500, "30", "1500:9000", false},
        {"released, then a stall", 3800, "30", "1500:4000", true},
        {"released, a stall, the camera back", 8000, "30", "1500:3000", true},
    };
    for (const auto& stop : stops) {
        SCOPED_TRACE(stop.name);
        std::ofstream(laptop.ranges) << formatRanges(kept);
        std::map<std::string, std::string> camera = {{"EMULATED_CAMERA_FPS", stop.fps}};
        if (stop.stall) {
            camera["EMULATED_CAMERA_STALL"] = stop.stall;
        }
        const StoppedRun run = runAndStop(laptop, std::chrono::milliseconds(stop.stopAfterMs),
                                          camera, stop.releaseFirst);
        EXPECT_EQ(run.status, 128 + SIGTERM) << run.err;
        EXPECT_EQ(run.lastSets.at("White Balance, Automatic"), 1) << run.err;
        EXPECT_EQ(run.lastSets.at("Auto Exposure"), 3) << run.err;
        EXPECT_NE(run.err.find("back as they were found"), std::string::npos) << run.err;
        if (!stop.stall) {
            EXPECT_EQ(run.err.find("delivering frames;"), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find("stopped delivering"), std::string::npos) << run.err;
        }
    }
}

// A replay has no camera: Ctrl+L says so and changes nothing.
TEST(ColorLock, AReplayHasNoCameraToLock) {
    Workspace work;
    const std::string pattern =
        writeStillRecording(work.scratch.path() / "frames", stillScene(), 40);
    Child replay({{MARKER_TRACKER_REPLAY, pattern}, work.directory});
    ASSERT_TRUE(waitForWindows(replay, allTitles));
    EXPECT_EQ(pressCtrlL(replay, "camera_feed"),
              "A recording has no camera whose colors could be locked; nothing was changed.\n");
    replay.signal(SIGTERM);
    replay.waitFor(10s);
}

// The hue, saturation and value of the pixel at `point` of the camera image, as a plain click
// tells them.
cv::Vec3i readPixel(Child& tracker, cv::Point point) {
    const Window camera = window("camera_feed", tracker.pid());
    activate(camera);
    const size_t before = splitLines(tracker.err()).size();
    clickAt(camera, point);
    EXPECT_TRUE(eventually([&] { return splitLines(tracker.err()).size() > before; }, 10s));
    cv::Vec3i hsv(-1, -1, -1);
    const std::vector<std::string> lines = splitLines(tracker.err());
    if (lines.size() > before) {
        std::sscanf(lines[before].c_str(), "pixel (%*d,%*d): H %d S %d V %d", &hsv[0], &hsv[1],
                    &hsv[2]);
    }
    return hsv;
}

// A large red-orange object comes into the USB camera's view. Under automatic white balance the
// whole picture is pulled toward cyan and the markers' hues move with it; with the colors
// locked, a marker reads the very same hue, saturation and value as before.
TEST(ColorLock, HoldsAMarkersHueThroughASceneChange) {
    for (bool lock : {false, true}) {
        SCOPED_TRACE(lock ? "locked" : "automatic");
        Laptop laptop;
        SKIP_WITHOUT_A_DEV_OF_OUR_OWN(laptop);
        Child tracker(laptop.tracker({"--camera", usbLink}));
        ASSERT_TRUE(waitForWindows(tracker, allTitles));
        nextLine(tracker, 6);  // the automatics settled
        if (lock) {
            pressCtrlL(tracker, "camera_feed");
        }
        const struct {
            MarkerColor color;
            cv::Point at;
        } markers[] = {{Green, {157, 127}}, {Blue, {258, 198}}};
        std::vector<cv::Vec3i> before;
        for (const auto& marker : markers) {
            before.push_back(readPixel(tracker, marker.at));
        }
        cv::Mat scene = stillScene();
        cv::rectangle(scene, cv::Rect(0, 50, 130, 190), cv::Scalar(20, 90, 240), cv::FILLED);
        const fs::path changed = laptop.work.scratch.path() / "changed.ppm";
        cv::imwrite(changed.string(), scene);
        fs::rename(changed, laptop.usbScene);
        nextLine(tracker, 6);  // the new scene, and time for the automatics to follow it
        for (size_t i = 0; i < before.size(); ++i) {
            SCOPED_TRACE(markerColorName(markers[i].color));
            const cv::Vec3i after = readPixel(tracker, markers[i].at);
            std::cout << (lock ? "locked" : "automatic") << ", "
                      << markerColorName(markers[i].color) << " marker: H S V " << before[i]
                      << " before the orange object, " << after << " with it" << std::endl;
            if (lock) {
                EXPECT_EQ(after, before[i]) << "the lock let the colors move";
            } else {
                EXPECT_GE(std::abs(after[0] - before[i][0]), 3) << "the automatics did not move it";
            }
        }
        tracker.signal(SIGTERM);
        tracker.waitFor(10s);
    }
}

}  // namespace
