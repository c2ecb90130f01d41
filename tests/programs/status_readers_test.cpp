// The example consumers of the status file, the C++ one and the Python one, as an integrator
// meets them: against replays and the live tracker on a slow camera, at a stop, a kill, a lost
// marker, a doubled one, a range that takes in the background, and files that are stale, dated
// ahead or cut short. Each acts only on what the file vouches for, says each reason once, and
// both say the same, line for line.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "outputs/command_file.h"
#include "outputs/status_file.h"
#include "programs.h"
#include "scene.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Both readers watching the status file at `path`, each started in `directory`'s folders.
struct StatusReaders {
    StatusReaders(const fs::path& path, const fs::path& directory)
        : cpp(launch(directory / "cpp", {STATUS_READER, path.string()})),
          python(launch(directory / "python", {PYTHON, STATUS_READER_PY, path.string()})) {}
    static Launch launch(const fs::path& directory, std::vector<std::string> argv) {
        fs::create_directories(directory);
        return Launch{std::move(argv), directory};
    }
    // Waits until each has printed at least `lines` lines.
    bool await(size_t lines, std::chrono::milliseconds timeout = 10s) {
        return eventually(
            [&] {
                return splitLines(cpp.out()).size() >= lines &&
                       splitLines(python.out()).size() >= lines;
            },
            timeout);
    }
    // Waits until each has printed a line holding `text`.
    bool awaitSaying(const std::string& text, std::chrono::milliseconds timeout = 10s) {
        return eventually(
            [&] {
                return cpp.out().find(text) != std::string::npos &&
                       python.out().find(text) != std::string::npos;
            },
            timeout);
    }
    // Ends both (after a few more looks, for any line they would wrongly repeat) and returns
    // the C++ reader's lines, having checked the Python reader printed the same.
    std::string stop() {
        std::this_thread::sleep_for(300ms);
        for (Child* reader : {&cpp, &python}) {
            reader->signal(SIGTERM);
            reader->waitFor(5s);
        }
        EXPECT_EQ(python.out(), cpp.out()) << "the two readers decided differently";
        EXPECT_EQ(python.err(), "");
        return cpp.out();
    }
    Child cpp, python;
};

// The status file at `path` as it is now, parsed; nothing while there is none.
std::optional<json> statusNow(const fs::path& path) {
    try {
        return json::parse(readFile(path));
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

// The lines printed for one offset ("bowl" or "mouth"), without the name.
std::vector<std::string> linesFor(const std::string& out, const std::string& offset) {
    std::vector<std::string> lines;
    for (const std::string& line : splitLines(out)) {
        if (line.rfind(offset + ": ", 0) == 0) {
            lines.push_back(line.substr(offset.size() + 2, line.size() - offset.size() - 3));
        }
    }
    return lines;
}

// The index of the first line from `from` on that starts with `prefix`, or the line count.
size_t findFrom(const std::vector<std::string>& lines, size_t from, const std::string& prefix) {
    while (from < lines.size() && lines[from].rfind(prefix, 0) != 0) {
        ++from;
    }
    return from;
}

// "y 17200 z -14000".
std::string offsetLine(long long y, long long z) {
    return "y " + std::to_string(y) + " z " + std::to_string(z);
}

// A replay of a scene where the red marker vanishes after frame 6 of 12 and a second, smaller
// blue blob shows far from the bowl in frames 10 to 12. The readers act on the mouth's offsets
// only while red is in view, on the bowl's all along (the look-alike is no marker: the bowl is
// still trusted), say each reason once, and every offset they act on is one between the markers
// themselves; at the recording's end they say at once that the tracker has stopped. The pace is
// a second, so that both readers see every frame's file however busy the machine.
TEST(ExampleStatusReaders, ActOnlyOnTrustedOffsets) {
    Workspace work;
    const std::string pattern = writeRecording(work.scratch.path() / "frames", drawStatusScene());
    StatusReaders readers(work.statusFile, work.scratch.path() / "readers");
    ASSERT_TRUE(readers.await(2));
    Child replay({{MARKER_TRACKER_REPLAY, "--period", "1000", pattern}, work.directory});
    ASSERT_EQ(replay.waitFor(60s), 0);
    ASSERT_TRUE(readers.awaitSaying("the tracker has stopped"));
    const std::string out = readers.stop();

    // The offsets between the markers themselves (each color's first square; blue's second is
    // the look-alike) while both of an offset's markers were in view.
    std::set<std::string> bowlSeen, mouthSeen;
    for (int i = 0; i < statusSceneLength; ++i) {
        MarkerPosition center[markerColorCount];
        bool inView[markerColorCount] = {};
        for (const SceneMarker& marker : statusScene(i)) {
            if (!inView[marker.color]) {
                center[marker.color] = expectedCenter(marker);
            }
            inView[marker.color] = true;
        }
        const CommandOffsets o = commandOffsets(center[Green], center[Red], center[Blue]);
        // Blue's second blob, smaller and far off, is a look-alike: the bowl is still trusted.
        if (inView[Green] && inView[Blue]) {
            bowlSeen.insert(offsetLine(o.bowlY, o.bowlZ));
        }
        if (inView[Green] && inView[Red]) {
            mouthSeen.insert(offsetLine(o.mouthY, o.mouthZ));
        }
    }
    struct Expected {
        const char* offset;
        std::set<std::string> actedOn;
        std::vector<std::string> reasons;  // in order, the first with offsets acted on before it
    };
    const Expected expected[] = {
        {"bowl", bowlSeen, {"not acted on: the tracker has stopped"}},
        {"mouth",
         mouthSeen,
         {"not acted on: red not seen for ", "not acted on: the tracker has stopped"}},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.offset);
        const std::vector<std::string> lines = linesFor(out, e.offset);
        ASSERT_FALSE(lines.empty()) << out;
        EXPECT_EQ(lines.front(), "not acted on: no status file (yet)");
        size_t at = 0;
        for (const std::string& reason : e.reasons) {
            const size_t next = findFrom(lines, at, reason);
            ASSERT_LT(next, lines.size()) << "never said: " << reason << "\n" << out;
            if (at == 0) {
                EXPECT_LT(findFrom(lines, 0, "y "), next) << "nothing acted on before: " << reason;
            }
            at = next;
        }
        EXPECT_EQ(lines.back(), "not acted on: the tracker has stopped");
        for (size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(lines[i]);
            if (lines[i].rfind("y ", 0) == 0) {
                EXPECT_EQ(e.actedOn.count(lines[i]), 1u) << "acted on an offset not vouched for";
            } else {
                EXPECT_EQ(lines[i].rfind("not acted on: ", 0), 0u);
                EXPECT_EQ(lines[i].find("stale"), std::string::npos) << "the file went stale";
            }
            if (i > 0) {
                EXPECT_NE(lines[i], lines[i - 1]) << "said twice";
            }
        }
    }
    EXPECT_LT(findFrom(linesFor(out, "mouth"), 0, "not acted on: red never seen"),
              findFrom(linesFor(out, "mouth"), 0, "y "))
        << out;
}

// A recording's end is marked in the status file within a pace of its last frame, not two: a
// reader looking between the two would take the file for stale, where it is to be told at once
// that the tracker has stopped.
TEST(ExampleStatusReaders, TheEndOfARecordingIsMarkedWithinAPace) {
    Workspace work;
    const std::vector<cv::Mat> frames(2, stillScene());
    const std::string pattern = writeRecording(work.scratch.path() / "frames", frames);
    Child replay({{MARKER_TRACKER_REPLAY, "--period", "2000", pattern}, work.directory});
    std::optional<json> lastFrame, stopMark;
    ASSERT_TRUE(eventually(
        [&] {
            if (const std::optional<json> status = statusNow(work.statusFile)) {
                ((*status)["running"].get<bool>() ? lastFrame : stopMark) = status;
            }
            return stopMark.has_value();
        },
        60s));
    EXPECT_EQ(replay.waitFor(10s), 0);
    ASSERT_TRUE(lastFrame.has_value());
    EXPECT_EQ((*lastFrame)["frame"], 2);
    const double gapMs =
        1000 * ((*stopMark)["time"].get<double>() - (*lastFrame)["time"].get<double>());
    const long periodMs = (*lastFrame)["period_ms"].get<long>();
    EXPECT_GE(periodMs, 2000);
    EXPECT_LT(gapMs, 1.5 * periodMs)
        << "the end was marked " << gapMs << " ms after the last frame";
}

// Files as a reader may find them: each is said once, however many times it is read, and no
// offset is acted on from it.
TEST(ExampleStatusReaders, NeverActOnAStoppedStaleOrBrokenFile) {
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    StatusReport fresh;
    fresh.frame = 5;
    fresh.captured = {0, now};
    fresh.periodMs = 300;
    fresh.frameSize = {320, 240};
    const MarkerPosition positions[markerColorCount] = {{10, 20}, {30, 40}, {50, 60}};
    std::copy(std::begin(positions), std::end(positions), fresh.positions);
    for (MarkerSightings& seen : fresh.sightings) {
        seen = {true, 1, 0.0, 100, {}};
    }
    fresh.offsets = commandOffsets(positions[Green], positions[Red], positions[Blue]);
    const auto with = [&](auto change) {
        StatusReport report = fresh;
        change(report);
        return formatStatusFile(report);
    };
    struct Case {
        const char* name;
        std::string content;
        std::chrono::seconds modified;  // from now
        const char* told;
    };
    const std::string freshText = formatStatusFile(fresh);
    const Case cases[] = {
        {"an hour old", with([&](StatusReport& r) { r.captured.unixSeconds = now - 3600; }), 0s,
         "not acted on: the status file is stale (not renewed within 2 x 300 ms)"},
        {"modified an hour ago", freshText, -3600s,
         "not acted on: the status file is stale (not renewed within 2 x 300 ms)"},
        {"dated an hour ahead", with([&](StatusReport& r) { r.captured.unixSeconds = now + 3600; }),
         0s, "not acted on: the status file is dated in the future"},
        {"cut short", freshText.substr(0, freshText.size() / 2), 0s,
         "not acted on: the status file does not read as JSON (caught mid-rewrite, or damaged)"},
        {"the tracker stopped", with([](StatusReport& r) { r.running = false; }), -3600s,
         "not acted on: the tracker has stopped"},
        {"the camera lost", with([](StatusReport& r) { r.cameraLost = true; }), 0s,
         "not acted on: the tracker's camera is lost"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace work;
        std::ofstream(work.statusFile) << c.content;
        fs::last_write_time(work.statusFile, fs::file_time_type::clock::now() + c.modified);
        StatusReaders readers(work.statusFile, work.directory);
        ASSERT_TRUE(readers.await(2));
        EXPECT_EQ(readers.stop(), std::string("bowl: ") + c.told + "\nmouth: " + c.told + "\n");
    }
}

// A range that takes in the background: red's mask one blob over the whole frame. It is no
// marker, so the mouth is not trusted, and the readers do not act on it.
TEST(ExampleStatusReaders, RefuseABlobThatCoversTheFrame) {
    Workspace work;
    const fs::path ranges = work.scratch.path() / "ranges.txt";
    HsvRange table[markerColorCount] = {
        defaultThresholds[Green], {0, 179, 0, 255, 0, 255}, defaultThresholds[Blue]};
    { std::ofstream(ranges) << formatThresholdTable(table); }
    const std::string pattern =
        writeStillRecording(work.scratch.path() / "frames", stillScene(), 40);
    StatusReaders readers(work.statusFile, work.scratch.path() / "readers");
    Child replay(
        {{MARKER_TRACKER_REPLAY, "--loop", "--ranges", ranges.string(), pattern}, work.directory});
    ASSERT_TRUE(readers.awaitSaying("red not identified as the marker", 30s)) << readers.cpp.out();
    const json status = json::parse(readFile(work.statusFile));
    EXPECT_EQ(status["markers"]["red"]["blobs"], 1);
    EXPECT_EQ(status["markers"]["red"]["area"], 320 * 240);
    replay.signal(SIGTERM);
    replay.waitFor(10s);
    const std::string out = readers.stop();
    const std::vector<std::string> mouth = linesFor(out, "mouth");
    EXPECT_EQ(std::count_if(mouth.begin(), mouth.end(),
                            [](const std::string& line) { return line.rfind("y ", 0) == 0; }),
              0)
        << out;
    EXPECT_EQ(mouth.back(), "not acted on: the tracker has stopped") << out;
    EXPECT_EQ(linesFor(out, "bowl").at(1).rfind("y ", 0), 0u)
        << "blue and green were fine: " << out;
}

// Hostile or damaged status files, each the guide's example with one field changed, fresh and
// trusted otherwise: neither reader acts on any, neither dies of any, and both say the same.
TEST(ExampleStatusReaders, HostileFilesAreNeverActedOnAndNeverKillAReader) {
    const auto unixNow = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    StatusReport report;
    report.frame = 12;
    report.captured = {0, unixNow()};
    report.periodMs = 312;
    report.frameSize = {640, 480};
    const MarkerPosition positions[markerColorCount] = {{322, 240}, {420, 120}, {150, 380}};
    std::copy(std::begin(positions), std::end(positions), report.positions);
    for (MarkerColor color : {Green, Red, Blue}) {
        report.sightings[color] = {true, 1, 0.0, 412, IdentifiedMarker{positions[color], 412}};
    }
    report.offsets = commandOffsets(positions[Green], positions[Red], positions[Blue]);
    // The example, captured now, with the first `from` replaced by `to`; "TIME" in `from`
    // stands for its time, in `to` for an hour before.
    const auto changed = [&](std::string from, std::string to) {
        report.captured.unixSeconds = unixNow();
        char time[32];
        std::snprintf(time, sizeof time, "%.3f", report.captured.unixSeconds);
        if (const size_t at = from.find("TIME"); at != std::string::npos) {
            from.replace(at, 4, time);
        }
        std::snprintf(time, sizeof time, "%.3f", report.captured.unixSeconds - 3600);
        if (const size_t at = to.find("TIME"); at != std::string::npos) {
            to.replace(at, 4, time);
        }
        std::string text = formatStatusFile(report);
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    const std::string example = changed("", "");
    const std::string unreadable =
        "not acted on: the status file does not read as JSON (caught mid-rewrite, or damaged)";
    const struct {
        const char* name;
        std::string content;
        std::string told;
    } cases[] = {
        {"time NaN", changed("\"time\": TIME", "\"time\": NaN"), unreadable},
        {"period Infinity, an hour old",
         changed("\"time\": TIME, \"running\": true, \"camera_lost\": false, \"period_ms\": 312",
                 "\"time\": TIME, \"running\": true, \"camera_lost\": false, \"period_ms\": "
                 "Infinity"),
         unreadable},
        {"running as a string", changed("\"running\": true", "\"running\": \"false\""),
         "not acted on: the status file is damaged (running is not true or false)"},
        {"seen as a string", changed("\"seen\": true", "\"seen\": \"no\""),
         "not acted on: the status file is damaged (markers.green.seen is not true or false)"},
        {"a negative area", changed("\"area\": 412", "\"area\": -5"),
         "not acted on: the status file is damaged (markers.green.area is not null or a whole "
         "number from 1 to 1000000000000)"},
        {"a width of 0", changed("\"width\": 640", "\"width\": 0"),
         "not acted on: the status file is damaged (width is not a whole number from 1 to "
         "100000)"},
        {"nested deep", std::string(100000, '[') + std::string(100000, ']'), unreadable},
        {"a number past any double", changed("\"frame\": 12", "\"frame\": 1e400"), unreadable},
        {"a pace of a million years", changed("\"period_ms\": 312", "\"period_ms\": 1e30"),
         "not acted on: the status file is damaged (period_ms is not a whole number from 1 to "
         "3600000)"},
        {"a trusted offset as text",
         changed("\"trusted\": {\"bowl\": {\"y\": 17200",
                 "\"trusted\": {\"bowl\": {\"y\": \"17200\""),
         "not acted on: the status file is damaged (trusted.bowl.y is not a whole number from "
         "-10000000000000 to 10000000000000)"},
        {"no trusted offsets at all", changed("\"trusted\"", "\"distrusted\""),
         "not acted on: the status file is damaged (trusted is missing)"},
        {"a megabyte of spaces", example + std::string(1 << 20, ' '), unreadable},
    };
    // Each case fails for its one field changed: the example itself is acted on. Its pace is
    // given as a minute here, so a reader that starts late on a loaded machine still finds it
    // fresh; every hostile case is refused before its freshness is looked at.
    Workspace work;
    std::ofstream(work.statusFile) << changed("\"period_ms\": 312", "\"period_ms\": 60000");
    StatusReaders readers(work.statusFile, work.directory);
    ASSERT_TRUE(readers.await(2));
    const std::string acted = readers.stop();
    EXPECT_EQ(acted.rfind("bowl: y 17200 z -14000\nmouth: y -9800 z 12000\n", 0), 0u) << acted;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace hostile;
        std::ofstream(hostile.statusFile) << c.content;
        StatusReaders both(hostile.statusFile, hostile.directory);
        ASSERT_TRUE(both.await(2));
        for (Child* reader : {&both.cpp, &both.python}) {
            EXPECT_TRUE(reader->running()) << "a reader died: " << reader->err();
        }
        EXPECT_EQ(both.stop(), "bowl: " + c.told + "\nmouth: " + c.told + "\n");
    }
}

// Stopped by SIGTERM while a poller reads the file every 20 ms: the poller reads the stop mark
// moments after the signal, and nothing is written after it. Stopped by SIGKILL, which nothing
// can mark: the readers say the file is stale once it is not renewed within twice its pace.
TEST(ExampleStatusReaders, SayAStopAtOnceAndAKillOnceTheFileIsStale) {
    for (const int signo : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signo == SIGTERM ? "SIGTERM" : "SIGKILL");
        Workspace work;
        const std::string pattern =
            writeStillRecording(work.scratch.path() / "frames", stillScene(), 300);
        StatusReaders readers(work.statusFile, work.scratch.path() / "readers");
        Child replay({{MARKER_TRACKER_REPLAY, "--loop", pattern}, work.directory});
        ASSERT_TRUE(readers.awaitSaying("bowl: y ", 30s)) << readers.cpp.out();
        const std::string acting = readers.cpp.out();
        const auto running = [&] {
            const std::optional<json> status = statusNow(work.statusFile);
            return !status || (*status)["running"].get<bool>();
        };
        const auto signalled = std::chrono::steady_clock::now();
        replay.signal(signo);
        if (signo == SIGTERM) {
            while (running() && std::chrono::steady_clock::now() - signalled < 5s) {
                std::this_thread::sleep_for(20ms);
            }
            const auto readAfter = std::chrono::steady_clock::now() - signalled;
            std::cout << "stop mark read "
                      << std::chrono::duration<double, std::milli>(readAfter).count()
                      << " ms after SIGTERM" << std::endl;
            EXPECT_FALSE(running());
            // A time that is itself the promise: the stop is read at once, not after a timeout.
            EXPECT_LT(readAfter, 1s);
            const std::string last = readFile(work.statusFile);
            EXPECT_EQ(replay.waitFor(10s), 128 + SIGTERM);
            EXPECT_EQ(readFile(work.statusFile), last) << "written after the stop mark";
            ASSERT_TRUE(readers.awaitSaying("the tracker has stopped"));
        } else {
            replay.waitFor(10s);
            ASSERT_TRUE(readers.awaitSaying("the status file is stale"));
        }
        const std::string out = readers.stop();
        EXPECT_EQ(out.substr(0, acting.size()), acting);
        const std::string told = signo == SIGTERM ? "not acted on: the tracker has stopped"
                                                  : "not acted on: the status file is stale";
        for (const char* offset : {"bowl", "mouth"}) {
            const std::vector<std::string> lines = linesFor(out, offset);
            ASSERT_GE(lines.size(), 2u) << out;
            EXPECT_EQ(lines[lines.size() - 2].rfind("y ", 0), 0u) << out;
            EXPECT_EQ(lines.back().rfind(told, 0), 0u) << out;
        }
    }
}

// The live tracker on a camera of 5 frames a second: the file is renewed about every half
// second, further apart than a fixed 500 ms rule allows, and says so in its pace; the readers,
// started once the pace is measured (the first file can only give the loop's own wait, and a
// busy machine may take longer than twice that to show the windows), keep acting on every
// renewal.
TEST(ExampleStatusReaders, KeepActingOnASlowCamera) {
    Workspace work;
    const fs::path scene = work.scratch.path() / "scene.ppm";
    cv::imwrite(scene.string(), stillScene());
    Launch launch{{MARKER_TRACKER}, work.directory};
    launch.environment = {{"LD_PRELOAD", std::string(EMULATED_CAMERA)},
                          {"EMULATED_CAMERA_FPS", std::string("5")},
                          {"EMULATED_CAMERA_SCENE", scene.string()},
                          {"ASAN_OPTIONS", std::string("verify_asan_link_order=0")}};
    Child tracker(launch);
    std::set<long> frames;
    long period = 0;
    ASSERT_TRUE(eventually(
        [&] {
            if (const std::optional<json> status = statusNow(work.statusFile)) {
                frames.insert((*status)["frame"].get<long>());
                period = (*status)["period_ms"].get<long>();
            }
            return frames.size() >= 8;
        },
        30s));
    StatusReaders readers(work.statusFile, work.scratch.path() / "readers");
    ASSERT_TRUE(readers.awaitSaying("mouth: y ", 30s)) << readers.cpp.out() << tracker.err();
    std::this_thread::sleep_for(3s);  // a few renewals more, each to be acted on
    EXPECT_GT(period, 300) << "the pace leaves out the camera's";
    tracker.signal(SIGTERM);
    EXPECT_EQ(tracker.waitFor(10s), 128 + SIGTERM);
    ASSERT_TRUE(readers.awaitSaying("the tracker has stopped"));
    const std::string out = readers.stop();
    EXPECT_EQ(out.find("stale"), std::string::npos) << out;
    for (const char* offset : {"bowl", "mouth"}) {
        const std::vector<std::string> lines = linesFor(out, offset);
        ASSERT_GE(lines.size(), 2u) << out;
        EXPECT_EQ(lines.front().rfind("y ", 0), 0u) << out;
        EXPECT_EQ(lines.back(), "not acted on: the tracker has stopped");
        EXPECT_EQ(lines.size(), 2u) << "the readers stopped acting while the tracker ran: " << out;
    }
}

}  // namespace
