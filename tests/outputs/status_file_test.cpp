// The status file: its content for given sightings, and what the frame step writes in it frame
// by frame as markers come, go and double.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <set>
#include <sstream>
#include <thread>

#include "outputs/report_line.h"
#include "outputs/status_file.h"
#include "scene.h"
#include "test_support.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::set<std::string> keysOf(const json& object) {
    std::set<std::string> keys;
    for (const auto& item : object.items()) {
        keys.insert(item.key());
    }
    return keys;
}

// Parses a status file's content and checks it has exactly the keys a consumer looks for.
json parseStatus(const std::string& text) {
    json status = json::parse(text);
    EXPECT_EQ(keysOf(status), (std::set<std::string>{"frame", "time", "running", "camera_lost",
                                                     "period_ms", "width", "height", "markers",
                                                     "bowl", "mouth", "trusted", "recorded_time"}));
    EXPECT_EQ(keysOf(status["markers"]), (std::set<std::string>{"green", "red", "blue"}));
    for (const auto& marker : status["markers"]) {
        EXPECT_EQ(keysOf(marker), (std::set<std::string>{"x", "y", "seen", "last_seen_ms", "blobs",
                                                         "area", "marker"}));
        if (!marker["marker"].is_null()) {
            EXPECT_EQ(keysOf(marker["marker"]), (std::set<std::string>{"x", "y", "area"}));
        }
    }
    EXPECT_EQ(keysOf(status["trusted"]), (std::set<std::string>{"bowl", "mouth"}));
    return status;
}

// A report of frame `frame` captured at `captured`, 640x480, renewed every 312 ms.
StatusReport reportOf(long frame, const FrameTime& captured,
                      const MarkerPosition (&positions)[markerColorCount],
                      const MarkerSightings (&sightings)[markerColorCount],
                      const std::optional<CommandOffsets>& offsets) {
    StatusReport report;
    report.frame = frame;
    report.captured = captured;
    report.periodMs = 312;
    report.frameSize = {640, 480};
    std::copy(std::begin(positions), std::end(positions), report.positions);
    std::copy(std::begin(sightings), std::end(sightings), report.sightings);
    report.offsets = offsets;
    return report;
}

TEST(StatusFileContent, LaysOutOneFrameAsAPersonAndAParserReadIt) {
    const MarkerPosition positions[markerColorCount] = {{322, 240}, {420, 120}, {150, 380}};
    const double now = 5'000'000;
    const MarkerSightings sightings[markerColorCount] = {
        {true, 1, now, 412, IdentifiedMarker{{322, 240}, 412}},
        {false, 0, now - 1802.6, 0, {}},
        {true, 2, now, 625, IdentifiedMarker{{150, 380}, 625}}};
    const CommandOffsets offsets =
        commandOffsets(positions[Green], positions[Red], positions[Blue]);
    const std::string text =
        formatStatusFile(reportOf(12, {now, 1765541234.567}, positions, sightings, offsets));
    EXPECT_EQ(
        text,
        "{\"frame\": 12, \"time\": 1765541234.567, \"running\": true, \"camera_lost\": false, "
        "\"period_ms\": 312,\n"
        " \"width\": 640, \"height\": 480,\n"
        " \"markers\": {\"green\": {\"x\": 322, \"y\": 240, \"seen\": true, "
        "\"last_seen_ms\": 0, \"blobs\": 1, \"area\": 412, "
        "\"marker\": {\"x\": 322, \"y\": 240, \"area\": 412}},\n"
        "             \"red\": {\"x\": 420, \"y\": 120, \"seen\": false, "
        "\"last_seen_ms\": 1803, \"blobs\": 0, \"area\": null, \"marker\": null},\n"
        "             \"blue\": {\"x\": 150, \"y\": 380, \"seen\": true, "
        "\"last_seen_ms\": 0, \"blobs\": 2, \"area\": 625, "
        "\"marker\": {\"x\": 150, \"y\": 380, \"area\": 625}}},\n"
        " \"bowl\": {\"y\": 17200, \"z\": -14000}, \"mouth\": {\"y\": -9800, \"z\": 12000},\n"
        " \"trusted\": {\"bowl\": {\"y\": 17200, \"z\": -14000}, \"mouth\": null},\n"
        " \"recorded_time\": null}\n");
    const json status = parseStatus(text);
    EXPECT_DOUBLE_EQ(status["time"].get<double>(), 1765541234.567);
}

// What is not known yet reads as null, never as a made-up number; extreme values stay exact.
TEST(StatusFileContent, TellsWhatIsNotKnownYetAsNull) {
    struct Case {
        const char* name;
        MarkerSightings red;
        std::optional<CommandOffsets> offsets;
        const char* lastSeen;  // red's last_seen_ms as JSON
    };
    const double now = 1000;
    const Case cases[] = {
        {"never seen, no command file yet", {false, 0, std::nullopt}, std::nullopt, "null"},
        {"never seen, command file from green", {false, 3, std::nullopt}, CommandOffsets{}, "null"},
        {"seen in a frame stamped later (a camera's clock stepped)",
         {false, 0, now + 40},
         CommandOffsets{-1, 2, -3, 4},
         "0"},
        {"seen long ago",
         {false, 0, now - 86'400'000.4},
         CommandOffsets{1LL << 40, 0, 0, 0},
         "86400000"},
    };
    const MarkerPosition positions[markerColorCount] = {{0, 0}, {-7, 2'000'000'000}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MarkerSightings sightings[markerColorCount] = {{}, c.red, {}};
        const json status = parseStatus(
            formatStatusFile(reportOf(1, {now, 0.25}, positions, sightings, c.offsets)));
        EXPECT_EQ(status["markers"]["red"]["last_seen_ms"].dump(), c.lastSeen);
        EXPECT_EQ(status["markers"]["red"]["x"], -7);
        EXPECT_EQ(status["markers"]["red"]["y"], 2'000'000'000);
        EXPECT_EQ(status["markers"]["red"]["blobs"], c.red.blobs);
        EXPECT_TRUE(status["markers"]["red"]["area"].is_null());
        if (c.offsets) {
            EXPECT_EQ(status["bowl"]["y"].get<long long>(), c.offsets->bowlY);
            EXPECT_EQ(status["mouth"]["z"].get<long long>(), c.offsets->mouthZ);
        } else {
            EXPECT_TRUE(status["bowl"].is_null());
            EXPECT_TRUE(status["mouth"].is_null());
        }
        EXPECT_DOUBLE_EQ(status["time"].get<double>(), 0.25);
    }
}

// Frames from a camera that stamps them, `paceMs` apart on both clocks.
class StampedSource : public ScriptedSource {
public:
    StampedSource(std::deque<cv::Mat> frames, double paceMs)
        : ScriptedSource(std::move(frames)), paceMs_(paceMs) {}
    bool read(cv::Mat& frame) override {
        ++reads_;
        return ScriptedSource::read(frame);
    }
    std::optional<FrameTime> captureTime() const override {
        return first_.before(-paceMs_ * (reads_ - 1));
    }

private:
    double paceMs_;
    int reads_ = 0;
    FrameTime first_{7'000'000, 1'765'541'234.5};
};

// The command file's four values, parsed.
CommandOffsets parseCommandFile(const std::string& text) {
    CommandOffsets offsets;
    std::istringstream in(text);
    std::string word;
    in >> word >> word >> offsets.bowlY >> word >> word >> offsets.bowlZ >> word >> word >>
        offsets.mouthY >> word >> word >> offsets.mouthZ;
    return offsets;
}

using StatusFileFrameStep = FrameStepTest;

// The pixels of the blob of `mask` (eight-connected) that `at` lies on; 0 off every blob.
long long blobPixelsAt(const cv::Mat& mask, const MarkerPosition& at) {
    cv::Mat labels, stats, centroids;
    cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8);
    const int label = labels.at<int>(at.y, at.x);
    return label == 0 ? 0 : stats.at<int>(label, cv::CC_STAT_AREA);
}

// A scene that empties, fills, loses the red marker after frame 6 of 12 and shows a second blue
// blob in frames 10 to 12 (see statusScene). Every frame's status tells it: which markers are
// seen, how long ago the others were (in whole frame periods, from the frames' own capture
// times), how many blobs each mask holds, the positions of the report line and the offsets of
// the command file as it stands after that frame.
TEST_F(StatusFileFrameStep, TellsFrameByFrameWhatIsSeenAndWhatIsOnlyRemembered) {
    const double paceMs = 200;
    const std::vector<cv::Mat> frames = drawStatusScene();
    context.source =
        std::make_unique<StampedSource>(std::deque<cv::Mat>(frames.begin(), frames.end()), paceMs);
    const fs::path statusPath = outputs.statusFile.path;
    std::optional<int> redLastSeen, greenFirstSeen;
    for (int frame = 1; frame <= statusSceneLength; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        ASSERT_EQ(runFrameStep(context, outputs), StepResult::Processed);
        const json status = parseStatus(readFile(statusPath));
        EXPECT_EQ(status["frame"], frame);
        EXPECT_EQ(status["running"], true);
        EXPECT_EQ(status["camera_lost"], false);
        EXPECT_EQ(status["width"], 320);
        EXPECT_EQ(status["height"], 240);
        EXPECT_GE(status["period_ms"].get<long>(), 0);
        EXPECT_NEAR(status["time"].get<double>(), 1'765'541'234.5 + (frame - 1) * paceMs / 1000,
                    1e-6);

        const bool redNow = frame >= 3 && frame <= 6;
        const bool othersNow = frame >= 2;
        redLastSeen = redNow ? frame : redLastSeen;
        greenFirstSeen = othersNow && !greenFirstSeen ? frame : greenFirstSeen;
        const struct {
            MarkerColor color;
            bool seen;
            std::optional<int> lastSeenFrame;
            int blobs;
        } expected[] = {
            {Green, othersNow, greenFirstSeen ? std::optional<int>(frame) : std::nullopt,
             othersNow ? 1 : 0},
            {Red, redNow, redLastSeen, redNow ? 1 : 0},
            {Blue, othersNow, greenFirstSeen ? std::optional<int>(frame) : std::nullopt,
             frame >= 10 ? 2
             : othersNow ? 1
                         : 0},
        };
        for (const auto& marker : expected) {
            SCOPED_TRACE(markerColorName(marker.color));
            const json& told = status["markers"][markerColorName(marker.color)];
            EXPECT_EQ(told["seen"], marker.seen);
            EXPECT_EQ(told["blobs"], marker.blobs);
            if (marker.lastSeenFrame) {
                EXPECT_EQ(told["last_seen_ms"], (frame - *marker.lastSeenFrame) * paceMs);
            } else {
                EXPECT_TRUE(told["last_seen_ms"].is_null());
            }
            EXPECT_EQ(told["x"], context.positions[marker.color].x);
            EXPECT_EQ(told["y"], context.positions[marker.color].y);
            // Identified from its first frame on, as its mask's only blob; blue's look-alike
            // (smaller, far off) leaves it identified.
            const bool identified = marker.seen;
            if (identified) {
                const SceneMarker truth =
                    statusScene(frame - 1)[marker.color == Blue  ? (redNow ? 2 : 1)
                                           : marker.color == Red ? 1
                                                                 : 0];
                const MarkerPosition center = expectedCenter(truth);
                EXPECT_EQ(told["marker"]["x"], center.x);
                EXPECT_EQ(told["marker"]["y"], center.y);
                const int side = truth.side + 5;
                EXPECT_EQ(told["marker"]["area"], side * side);
            } else {
                EXPECT_TRUE(told["marker"].is_null());
            }
            // The blob the position comes from, as the mask holds it: a lone square of side s
            // grows to one of side s + 5.
            const cv::Mat masks[] = {context.greenMask, context.redMask, context.blueMask};
            if (marker.seen) {
                EXPECT_EQ(told["area"].get<long long>(),
                          blobPixelsAt(masks[marker.color], context.positions[marker.color]));
                const int side = marker.color == Green ? 14 : marker.color == Red ? 12 : 16;
                if (marker.blobs == 1) {
                    EXPECT_EQ(told["area"], (side + 5) * (side + 5));
                }
            } else {
                EXPECT_TRUE(told["area"].is_null());
            }
        }

        if (frame == 1) {
            EXPECT_FALSE(fs::exists(outputs.commandFile.path));
            EXPECT_TRUE(status["bowl"].is_null());
            EXPECT_TRUE(status["mouth"].is_null());
            continue;
        }
        const CommandOffsets file = parseCommandFile(readFile(outputs.commandFile.path));
        EXPECT_EQ(status["bowl"]["y"], file.bowlY);
        EXPECT_EQ(status["bowl"]["z"], file.bowlZ);
        EXPECT_EQ(status["mouth"]["y"], file.mouthY);
        EXPECT_EQ(status["mouth"]["z"], file.mouthZ);
        // Trusted: between the identified markers of this frame only.
        EXPECT_EQ(status["trusted"]["bowl"].is_null(), frame < 2);
        EXPECT_EQ(status["trusted"]["mouth"].is_null(), !redNow);
        if (frame >= 2) {
            const json& green = status["markers"]["green"]["marker"];
            const json& blue = status["markers"]["blue"]["marker"];
            EXPECT_EQ(status["trusted"]["bowl"]["y"],
                      (green["x"].get<int>() - blue["x"].get<int>()) * 100);
            EXPECT_EQ(status["trusted"]["bowl"]["z"],
                      -(blue["y"].get<int>() - green["y"].get<int>()) * 100);
        }
    }
    // The report line is what it always was: the status adds to it and changes nothing.
    const std::string lastLine = formatPositionReport(
        context.positions[Green], context.positions[Red], context.positions[Blue]);
    EXPECT_EQ(report.str().substr(report.str().size() - lastLine.size()), lastLine);
    EXPECT_EQ(messages.str(), "");
}

// Without capture times (a recording), a frame's time is when it was read.
TEST_F(StatusFileFrameStep, AFrameWithoutACaptureTimeIsTimedByItsRead) {
    context.source = std::make_unique<ScriptedSource>(
        std::deque<cv::Mat>{drawScene(cv::Size(160, 120), statusScene(2))});
    const FrameTime before = FrameTime::now();
    ASSERT_EQ(runFrameStep(context, outputs), StepResult::Processed);
    const FrameTime after = FrameTime::now();
    const json status = parseStatus(readFile(outputs.statusFile.path));
    EXPECT_GE(status["time"].get<double>(), std::floor(before.unixSeconds * 1000) / 1000);
    EXPECT_LE(status["time"].get<double>(), std::ceil(after.unixSeconds * 1000) / 1000);
    EXPECT_EQ(status["markers"]["red"]["last_seen_ms"], 0);
}

}  // namespace

// A range that takes in the whole background is a marker by count (one blob), not by size: its
// area shows it, against the frame's.
TEST_F(StatusFileFrameStep, AnAreaTellsABlobThatFillsTheFrame) {
    thresholdTable[Red] = {0, 179, 0, 255, 0, 255};
    ASSERT_EQ(run({drawScene(cv::Size(160, 120), statusScene(3), 5)}), 1);
    const json status = parseStatus(readFile(outputs.statusFile.path));
    EXPECT_EQ(status["markers"]["red"]["blobs"], 1);
    EXPECT_EQ(status["markers"]["red"]["area"], 160 * 120);
    EXPECT_EQ(status["width"].get<int>() * status["height"].get<int>(), 160 * 120);
}

// The pace: the recent renewals' gaps, camera and all; before a second frame, the loop's wait
// (none without windows), never less than a millisecond: a consumer's rule of twice the period
// stays a time.
TEST_F(StatusFileFrameStep, SaysItsOwnPace) {
    const cv::Mat frame = drawScene(cv::Size(160, 120), statusScene(2));
    ASSERT_EQ(run({frame}), 1);
    EXPECT_EQ(parseStatus(readFile(outputs.statusFile.path))["period_ms"], 1);
    ASSERT_EQ(run({frame, frame, frame}), 3);
    // Back to back, the pace is the step's own few milliseconds (more on a busy machine), not
    // a wait's.
    EXPECT_LT(parseStatus(readFile(outputs.statusFile.path))["period_ms"].get<long>(), 100)
        << "back to back";
    for (int i = 0; i < 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        ASSERT_EQ(run({frame}), 1);
    }
    EXPECT_GE(parseStatus(readFile(outputs.statusFile.path))["period_ms"].get<long>(), 120);
}

// A camera in an outage: the status file goes on being renewed, marked so, with no marker
// seen, the positions and offsets kept; the pace stays the frames' own. Its return clears the
// mark. A clean end writes it one last time, not running, and nothing comes after.
class CameraThatDropsOut : public ScriptedSource {
public:
    using ScriptedSource::ScriptedSource;
    bool read(cv::Mat& frame) override {
        lost_ = !ScriptedSource::read(frame);
        return !lost_;
    }
    bool outage() const override { return lost_; }

private:
    bool lost_ = false;
};

TEST_F(StatusFileFrameStep, MarksALostCameraAndACleanEnd) {
    const cv::Mat frame = drawScene(cv::Size(160, 120), statusScene(3));
    context.source = std::make_unique<CameraThatDropsOut>(
        std::deque<cv::Mat>{frame, frame, cv::Mat(), cv::Mat(), frame});
    const auto status = [&] { return parseStatus(readFile(outputs.statusFile.path)); };
    ASSERT_EQ(runFrameStep(context, outputs), StepResult::Processed);
    ASSERT_EQ(runFrameStep(context, outputs), StepResult::Processed);
    const json seen = status();
    EXPECT_FALSE(seen["markers"]["red"]["marker"].is_null()) << "red was not identified";
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(runFrameStep(context, outputs), StepResult::NoFrame);
        const json lost = status();
        EXPECT_EQ(lost["camera_lost"], true);
        EXPECT_EQ(lost["running"], true);
        EXPECT_EQ(lost["frame"], 2);
        EXPECT_EQ(lost["period_ms"], seen["period_ms"]);
        for (const char* color : {"green", "red", "blue"}) {
            SCOPED_TRACE(color);
            EXPECT_EQ(lost["markers"][color]["seen"], false);
            EXPECT_TRUE(lost["markers"][color]["area"].is_null());
            EXPECT_EQ(lost["markers"][color]["x"], seen["markers"][color]["x"]);
            EXPECT_TRUE(lost["markers"][color]["marker"].is_null());
        }
        EXPECT_EQ(lost["mouth"], seen["mouth"]);
        EXPECT_TRUE(lost["trusted"]["bowl"].is_null());
        EXPECT_TRUE(lost["trusted"]["mouth"].is_null());
    }
    ASSERT_EQ(runFrameStep(context, outputs), StepResult::Processed);
    EXPECT_EQ(status()["camera_lost"], false);
    EXPECT_EQ(status()["markers"]["red"]["seen"], true);

    // The source ends: the loop writes the last status, and nothing more.
    runFrameLoop(context, outputs);
    const json last = status();
    EXPECT_EQ(last["running"], false);
    EXPECT_EQ(last["camera_lost"], false);
    for (const char* color : {"green", "red", "blue"}) {
        EXPECT_EQ(last["markers"][color]["seen"], false);
        EXPECT_TRUE(last["markers"][color]["marker"].is_null());
    }
    EXPECT_TRUE(last["trusted"]["bowl"].is_null());
    EXPECT_TRUE(last["trusted"]["mouth"].is_null());
    EXPECT_EQ(last["frame"], 3);
}
