// The live tracker on a camera: OpenCV's own Video4Linux capture code, reading a camera that a
// library loaded with LD_PRELOAD emulates in user space (tests/emulated_camera). Each frame's
// green marker tells the frame's number, and the emulation logs when each frame was captured,
// so every report line tells how old its frame was when the line came out.
#include <gtest/gtest.h>

#include <signal.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "programs.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

double monotonicMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

// The report lines of a program's standard output as they arrive, each with its arrival time.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd), thread_([this] { run(); }) {}
    ~LineReader() {
        thread_.join();
        ::close(fd_);
    }
    std::vector<std::pair<double, std::string>> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    void run() {
        std::string pending;
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(fd_, buffer, sizeof buffer)) > 0) {
            const double at = monotonicMs();
            pending.append(buffer, static_cast<size_t>(got));
            std::string rest;
            const std::vector<std::string> complete = splitLines(pending, &rest);
            pending = rest;
            std::lock_guard<std::mutex> lock(mutex_);
            for (const std::string& line : complete) {
                lines_.emplace_back(at, line);
            }
        }
    }
    int fd_;
    std::mutex mutex_;
    std::vector<std::pair<double, std::string>> lines_;
    std::thread thread_;
};

// When each frame was captured, from the emulation's log.
std::map<long, double> captureTimes(const fs::path& log) {
    std::map<long, double> times;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        long number;
        double at;
        if (std::sscanf(line.c_str(), "%ld %lf", &number, &at) == 2) {
            times[number] = at;
        }
    }
    return times;
}

// A frame handed to the tracker, and the newest frame waiting behind it then (-1 for none).
struct Dequeue {
    long number;
    long newestWaiting;
};
std::vector<Dequeue> dequeues(const fs::path& log) {
    std::vector<Dequeue> handed;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        Dequeue d{};
        if (std::sscanf(line.c_str(), "dequeued %ld waiting %ld", &d.number, &d.newestWaiting) ==
            2) {
            handed.push_back(d);
        }
    }
    return handed;
}

// The frame number in a report line, modulo 100: the green marker's x is 20 + 2 * (n % 100) for
// the square's left edge, 8 more for its center. -1 for a line that is no report line.
long residueOf(const std::string& line) {
    int redX, redY, greenX, greenY;
    if (std::sscanf(line.c_str(), "RED:(%d,%d) GRN:(%d,%d)", &redX, &redY, &greenX, &greenY) != 4) {
        return -1;
    }
    return (greenX - 28) / 2;
}

// What the camera saw of the report lines: for each line, the frame it came from and what was
// waiting behind that frame when it was handed over. Each line's frame is the first frame handed
// over after the previous line's whose number has the line's residue.
std::vector<Dequeue> framesBehind(const std::vector<std::pair<double, std::string>>& lines,
                                  const std::vector<Dequeue>& handed) {
    std::vector<Dequeue> frames;
    size_t next = 0;
    for (const auto& line : lines) {
        const long residue = residueOf(line.second);
        while (next < handed.size() && handed[next].number % 100 != residue) {
            ++next;
        }
        if (next == handed.size()) {
            break;
        }
        frames.push_back(handed[next++]);
    }
    return frames;
}

// The tracker's frames come in order, and a frame that was already waiting when a read began
// is never processed: each line's frame is newer than everything that was waiting behind the
// previous line's. Whatever the load, however late each step runs.
void expectNewestFramesInOrder(const std::vector<std::pair<double, std::string>>& lines,
                               const fs::path& log) {
    const std::vector<Dequeue> frames = framesBehind(lines, dequeues(log));
    EXPECT_EQ(frames.size(), lines.size()) << "lines whose frames were never handed over";
    for (size_t i = 1; i < frames.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i));
        EXPECT_GT(frames[i].number, frames[i - 1].number) << "frames out of order";
        EXPECT_GT(frames[i].number, frames[i - 1].newestWaiting)
            << "frame " << frames[i].number << " was already waiting behind frame "
            << frames[i - 1].number << " when the read before began";
    }
}

// How old the frame behind a report line was when the line came out: of the frames with its
// number modulo 100, the last captured before the line. A figure to print, not to assert: it
// grows with the load on the machine.
double ageOf(const std::pair<double, std::string>& line, const std::map<long, double>& times) {
    const long residue = residueOf(line.second);
    double captured = -1;
    for (const auto& [number, at] : times) {
        if (number % 100 == residue && at <= line.first) {
            captured = at;
        }
    }
    return captured < 0 ? -1 : line.first - captured;
}

// The live tracker on the emulated camera, with the camera's settings in `settings`; its lines
// read as they arrive, and the emulation's log of when each frame was captured.
struct TrackerOnEmulatedCamera {
    explicit TrackerOnEmulatedCamera(std::map<std::string, std::optional<std::string>> settings,
                                     std::vector<std::string> arguments = {})
        : log(work.scratch.path() / "captured"),
          tracker(launch(std::move(settings), std::move(arguments))),
          reader(readEnd) {
        ::close(writeEnd);  // the tracker's own now
    }
    Launch launch(std::map<std::string, std::optional<std::string>> settings,
                  std::vector<std::string> arguments) {
        int ends[2];
        if (::pipe(ends) != 0) {
            throw std::runtime_error("pipe");
        }
        readEnd = ends[0];
        writeEnd = ends[1];
        arguments.insert(arguments.begin(), MARKER_TRACKER);
        Launch launch{arguments, work.directory, writeEnd};
        launch.environment = std::move(settings);
        launch.environment["LD_PRELOAD"] = EMULATED_CAMERA;
        launch.environment["EMULATED_CAMERA_LOG"] = log.string();
        launch.environment["ASAN_OPTIONS"] = "verify_asan_link_order=0";
        return launch;
    }
    ~TrackerOnEmulatedCamera() {
        tracker.signal(SIGKILL);
        tracker.waitFor(10s);
    }
    Workspace work;
    fs::path log;
    int readEnd = -1, writeEnd = -1;
    Child tracker;
    LineReader reader;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

TEST(LiveTrackerOnAnEmulatedCamera, ProcessesTheNewestFrameAndToldOfLossAndReturnInItsOwnWords) {
    ScratchDirectory switches;
    const fs::path unplugged = switches.path() / "unplugged";
    TrackerOnEmulatedCamera run({{"EMULATED_CAMERA_UNPLUGGED", unplugged.string()}});
    Child& tracker = run.tracker;
    LineReader& reader = run.reader;

    ASSERT_TRUE(eventually([&] { return reader.lines().size() >= 12; }, 30s)) << tracker.err();
    // A plain read processes the oldest frame waiting, four loop periods (about 1.2 s) old; the
    // tracker passes over every frame already waiting.
    const std::vector<std::pair<double, std::string>> lines = reader.lines();
    expectNewestFramesInOrder(lines, run.log);
    const std::map<long, double> times = captureTimes(run.log);
    std::vector<double> ages;
    for (size_t i = 2; i < lines.size(); ++i) {
        ages.push_back(ageOf(lines[i], times));
        EXPECT_GE(ages.back(), 0) << lines[i].second;
    }
    std::cout << "frame ages when their lines came out: median " << median(ages) << " ms, most "
              << *std::max_element(ages.begin(), ages.end()) << " ms" << std::endl;

    // Unplugged: told once in the program's own words, lines stop; plugged back in: told once,
    // lines come again at the next attempt.
    { std::ofstream(unplugged) << ""; }
    ASSERT_TRUE(eventually(
        [&] { return tracker.err().find("stopped delivering frames") != std::string::npos; }, 30s))
        << tracker.err();
    const size_t linesWhileAway = reader.lines().size();
    std::this_thread::sleep_for(1500ms);
    EXPECT_LE(reader.lines().size(), linesWhileAway + 1) << "lines went on without a camera";
    fs::remove(unplugged);
    ASSERT_TRUE(eventually([&] { return reader.lines().size() >= linesWhileAway + 3; }, 30s))
        << tracker.err();
    tracker.signal(SIGTERM);
    EXPECT_EQ(tracker.waitFor(10s), 128 + SIGTERM);
    EXPECT_EQ(tracker.err(),
              "camera 0 (/dev/video0, \"Emulated camera\") is delivering frames.\n"
              "camera 0 stopped delivering frames; trying again every 3 s.\n"
              "camera 0 (/dev/video0, \"Emulated camera\") is delivering frames again.\n" +
                  tableMessage("Stopped by SIGTERM", defaultThresholds));
}

// Camera times that jump: ahead, behind, stamped at the start of a frame, or stepping mid-run.
// Each line still comes from the newest frame, as the emulation's own log of what it handed
// over and what waited behind tells, not the stamps; and no age made from the wrong clock is
// told. The frames' ages and the lines' pace are printed: they grow with the machine's load.
TEST(LiveTrackerOnAnEmulatedCamera, CameraTimesThatJumpNeitherAgeNorSlowTheLines) {
    struct Fault {
        const char* name;
        double fps;
        const char* offset;  // EMULATED_CAMERA_OFFSET
    };
    const Fault faults[] = {
        {"5 s ahead, 30 fps", 30, "0:5000"},
        {"3 s behind, 5 fps", 5, "0:-3000"},
        {"one period early, 5 fps", 5, "0:-200"},
        {"stepping 5 s ahead mid-run, 30 fps", 30, "2500:5000"},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        TrackerOnEmulatedCamera run({{"EMULATED_CAMERA_FPS", std::to_string(fault.fps)},
                                     {"EMULATED_CAMERA_OFFSET", std::string(fault.offset)}});
        ASSERT_TRUE(eventually([&] { return run.reader.lines().size() >= 16; }, 60s))
            << run.tracker.err();
        const auto lines = run.reader.lines();
        const std::map<long, double> times = captureTimes(run.log);
        std::vector<double> ages, gaps;
        for (size_t i = 3; i < lines.size(); ++i) {
            ages.push_back(ageOf(lines[i], times));
            gaps.push_back(lines[i].first - lines[i - 1].first);
        }
        std::cout << fault.name << ": frame ages median " << median(ages)
                  << " ms, line gaps median " << median(gaps) << " ms" << std::endl;
        expectNewestFramesInOrder(lines, run.log);
        EXPECT_EQ(run.tracker.err().find("ms old"), std::string::npos) << run.tracker.err();
    }
}

// A camera that stays open but delivers nothing for a while: the windows still answer (a click
// on the camera image is told within about a second: there is no frame on screen to read), the
// stall is told once within 2 s, and its end once.
TEST(LiveTrackerOnAnEmulatedCamera, AStalledCameraNeverFreezesTheWindows) {
    TrackerOnEmulatedCamera run({{"EMULATED_CAMERA_STALL", std::string("3000:6000")}});
    ASSERT_TRUE(eventually([&] { return run.reader.lines().size() >= 2; }, 60s))
        << run.tracker.err();
    const std::string window = shellOutput("xdotool search --name '^camera_feed$' | head -n 1");
    ASSERT_FALSE(window.empty());
    // The stall begins 3 s after streaming began: lines stop.
    ASSERT_TRUE(eventually(
        [&] {
            const auto lines = run.reader.lines();
            return monotonicMs() - lines.back().first > 1500;
        },
        30s));
    EXPECT_TRUE(eventually(
        [&] { return run.tracker.err().find("stopped delivering frames") != std::string::npos; },
        2s))
        << run.tracker.err();
    for (int click = 1; click <= 3; ++click) {
        SCOPED_TRACE(click);
        const double at = monotonicMs();
        const size_t linesBefore = splitLines(run.tracker.err()).size();
        shellOutput("xdotool mousemove --window " + window.substr(0, window.size() - 1) +
                    " 30 40 click 1");
        ASSERT_TRUE(
            eventually([&] { return splitLines(run.tracker.err()).size() > linesBefore; }, 10s));
        EXPECT_EQ(splitLines(run.tracker.err()).back(),
                  "No frame from the camera is on screen there; the click reads and teaches "
                  "nothing.\n");
        const double answered = monotonicMs() - at;
        std::cout << "click answered after " << answered << " ms" << std::endl;
        EXPECT_LT(answered, 2000) << "the windows froze";
        std::this_thread::sleep_for(700ms);
    }
    ASSERT_TRUE(eventually(
        [&] { return run.tracker.err().find("delivering frames again") != std::string::npos; },
        30s))
        << run.tracker.err();
    const std::string err = run.tracker.err();
    const std::string started =
        "camera 0 (/dev/video0, \"Emulated camera\") is delivering frames.\n";
    EXPECT_EQ(
        err.rfind(started + "camera 0 stopped delivering frames; trying again every 3 s.\n", 0), 0u)
        << err;
    EXPECT_EQ(err.find("stopped", started.size() + 10), std::string::npos)
        << "the stall was told more than once";
}

// What the kernel tells of a thread: how often it went to sleep of its own accord (each is a
// wake-up later) and how much processor time it has had, in ns.
struct ThreadUse {
    long wakeups = 0;
    long long cpuNs = 0;
};
ThreadUse threadUse(pid_t pid) {
    ThreadUse use;
    const std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid);
    std::ifstream status(task + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
            use.wakeups = std::stol(line.substr(line.find(':') + 1));
        }
    }
    std::ifstream(task + "/schedstat") >> use.cpuNs;
    return use;
}

// Between frames the tracker sleeps until the GUI has something to do, the wait ends or a stop
// comes. At 30 frames of 640x480 a second from the camera, its main thread goes to sleep (and
// later wakes) at most 50 times a second, where polling the GUI it woke 760 times: the kernel's
// own count, whatever else the machine is doing. The processor time per frame against the frame
// step's own (as the tracker tells it when asked) is a cost, not a behaviour: it is printed
// here, and scripts/measure-power measures it.
TEST(LiveTrackerOnAnEmulatedCamera, SleepsBetweenFrames) {
    TrackerOnEmulatedCamera run({{"EMULATED_CAMERA_FPS", std::string("30")},
                                 {"EMULATED_CAMERA_SIZE", std::string("640x480")},
                                 {"MARKER_TRACKER_COSTS", std::string("1")}});
    // Past the start, when the windows are made and laid out.
    ASSERT_TRUE(eventually([&] { return run.reader.lines().size() >= 12; }, 30s))
        << run.tracker.err();
    const ThreadUse before = threadUse(run.tracker.pid());
    const size_t linesBefore = run.reader.lines().size();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(6s);
    const ThreadUse after = threadUse(run.tracker.pid());
    const size_t frames = run.reader.lines().size() - linesBefore;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.tracker.signal(SIGTERM);
    ASSERT_EQ(run.tracker.waitFor(10s), 128 + SIGTERM);
    ASSERT_GE(frames, 5u) << "the loop barely ran";

    const double wakeupsPerSecond = (after.wakeups - before.wakeups) / seconds;
    EXPECT_LE(wakeupsPerSecond, 50);
    const std::string err = run.tracker.err();
    long processed = 0;
    double stepPerFrameMs = 0;
    const size_t costs = err.find("Costs: ");
    ASSERT_NE(costs, std::string::npos) << err;
    ASSERT_EQ(
        std::sscanf(err.c_str() + costs, "Costs: %ld frames processed; the frame step took %lf ms",
                    &processed, &stepPerFrameMs),
        2)
        << err;
    const double perFrameMs = double(after.cpuNs - before.cpuNs) / frames / 1e6;
    std::cout << "main thread: " << wakeupsPerSecond << " wake-ups/s, " << perFrameMs
              << " ms of processor time per frame against " << stepPerFrameMs
              << " ms for the frame step itself\n";
}

// With --period 0 the tracker processes every frame the camera hands over, in order, each once:
// the report lines' frames are exactly the frames dequeued, whatever the load (a frame the
// camera captures while all its buffers are full is dropped before the tracker could see it;
// that count is printed). The status file's period_ms follows the camera's pace. A click on the
// camera image is answered while the loop runs flat out, and the lines go on meanwhile.
TEST(LiveTrackerOnAnEmulatedCamera, AtPeriodZeroEveryFrameHandedOverIsReportedOnce) {
    TrackerOnEmulatedCamera run({}, {"--period", "0"});
    ASSERT_TRUE(eventually([&] { return run.reader.lines().size() >= 60; }, 60s))
        << run.tracker.err();
    const std::string window = shellOutput("xdotool search --name '^camera_feed$' | head -n 1");
    ASSERT_FALSE(window.empty());
    const size_t linesAtClick = run.reader.lines().size();
    const double at = monotonicMs();
    shellOutput("xdotool mousemove --window " + window.substr(0, window.size() - 1) +
                " 30 40 click 1");
    ASSERT_TRUE(
        eventually([&] { return run.tracker.err().find("pixel (") != std::string::npos; }, 10s));
    const double answered = monotonicMs() - at;
    ASSERT_TRUE(eventually([&] { return run.reader.lines().size() >= linesAtClick + 30; }, 30s));
    run.tracker.signal(SIGTERM);
    EXPECT_EQ(run.tracker.waitFor(10s), 128 + SIGTERM);

    const auto lines = run.reader.lines();
    const std::vector<Dequeue> handed = dequeues(run.log);
    ASSERT_GE(handed.size(), lines.size());
    // From the frame of the first line on, every frame handed over has its line, in order.
    const std::vector<Dequeue> frames = framesBehind(lines, handed);
    ASSERT_EQ(frames.size(), lines.size());
    size_t missed = 0, twice = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
        twice += frames[i].number == frames[i - 1].number ? 1 : 0;
        missed +=
            static_cast<size_t>(std::count_if(handed.begin(), handed.end(), [&](const Dequeue& d) {
                return d.number > frames[i - 1].number && d.number < frames[i].number;
            }));
    }
    EXPECT_EQ(twice, 0u) << "a frame reported twice";
    EXPECT_EQ(missed, 0u) << "frames handed over but never reported";
    const std::map<long, double> times = captureTimes(run.log);
    const long captured =
        static_cast<long>(std::count_if(times.begin(), times.end(), [&](const auto& t) {
            return t.first >= frames.front().number && t.first <= frames.back().number;
        }));
    std::vector<double> ages;
    for (const auto& line : lines) {
        ages.push_back(ageOf(line, times));
    }
    std::cout << lines.size() << " lines for " << captured << " frames captured over their span ("
              << captured - static_cast<long>(lines.size())
              << " dropped by the camera with no buffer free); frame ages median " << median(ages)
              << " ms; click answered after " << answered << " ms" << std::endl;
    const std::string status = readFile(run.work.statusFile);
    const size_t period = status.find("\"period_ms\": ");
    ASSERT_NE(period, std::string::npos) << status;
    EXPECT_LE(std::stol(status.substr(period + 13)), 100) << status;
}

// The same camera, with no option and with --period 100: the lines come at the pace asked for,
// and each from the newest frame.
TEST(LiveTrackerOnAnEmulatedCamera, ThePeriodSetsThePace) {
    const struct {
        std::vector<std::string> arguments;
        double fewestGapMs, mostGapMs;
    } paces[] = {{{}, 300, 450}, {{"--period", "100"}, 100, 250}};
    for (const auto& pace : paces) {
        SCOPED_TRACE(::testing::PrintToString(pace.arguments));
        TrackerOnEmulatedCamera run({}, pace.arguments);
        ASSERT_TRUE(eventually([&] { return run.reader.lines().size() >= 12; }, 60s))
            << run.tracker.err();
        const auto lines = run.reader.lines();
        std::vector<double> gaps;
        for (size_t i = 3; i < lines.size(); ++i) {
            gaps.push_back(lines[i].first - lines[i - 1].first);
        }
        std::cout << "line gaps median " << median(gaps) << " ms" << std::endl;
        EXPECT_GE(median(gaps), pace.fewestGapMs);
        EXPECT_LE(median(gaps), pace.mostGapMs * 3) << "far slower than asked, even loaded";
        expectNewestFramesInOrder(lines, run.log);
    }
}

// The live tracker records what it processed, through OpenCV's own capture, at the camera's
// full pace; a replay of the folder prints the live run's lines, the same lines in the same
// order, bit for bit, and its status file tells the frame's time in the live run.
TEST(LiveTrackerOnAnEmulatedCamera, ARecordingReplaysToTheLiveLines) {
    ScratchDirectory recordings;
    const fs::path folder = recordings.path() / "meal";
    std::string live;
    {
        TrackerOnEmulatedCamera run({}, {"--period", "0", "--record", folder.string()});
        ASSERT_TRUE(eventually([&] { return run.reader.lines().size() >= 60; }, 60s))
            << run.tracker.err();
        run.tracker.signal(SIGTERM);
        EXPECT_EQ(run.tracker.waitFor(10s), 128 + SIGTERM);
        for (const auto& line : run.reader.lines()) {
            live += line.second;
        }
        std::cout << splitLines(live).size() << " lines live; " << run.tracker.err();
    }
    Workspace work;
    Child replay({{MARKER_TRACKER_REPLAY, "--period", "0", folder.string()}, work.directory});
    ASSERT_EQ(replay.waitFor(60s), 0) << replay.err();
    const std::vector<std::string> indexed = splitLines(readFile(folder / "index.txt"));
    // Frames the recording could not keep up with are left out of it, and said to be.
    EXPECT_EQ(splitLines(replay.out()).size(), indexed.size() - 1);
    std::string kept;
    for (size_t i = 1; i < indexed.size(); ++i) {
        kept += indexed[i].substr(indexed[i].rfind('\t') + 1);
    }
    EXPECT_EQ(replay.out(), kept) << "the replay's lines are not the recorded ones";
    if (splitLines(live).size() == indexed.size() - 1) {
        EXPECT_EQ(replay.out(), live);
    }
    const std::string status = readFile(work.statusFile);
    const std::string lastTime = indexed.back().substr(indexed.back().find('\t') + 1, 14);
    EXPECT_NE(status.find("\"recorded_time\": " + lastTime), std::string::npos) << status;
}

// Recording onto a disk that fills (a 3 MB file system, as root): once it is full, the tracker
// keeps its pace, every frame still has its line, and the recording says so at most twice. (A
// busy machine may leave frames out for want of time before the disk fills, so which reason
// is told first is the machine's; that the disk filled is checked on the disk itself.)
TEST(LiveTrackerOnAnEmulatedCamera, ARecordingOntoAFullDiskNeverHoldsUpTheLoop) {
    ScratchDirectory scratch;
    const fs::path folder = scratch.path() / "disk";
    SmallFileSystem disk(folder, "size=3m");
    if (!disk.mounted()) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    TrackerOnEmulatedCamera run({{"EMULATED_CAMERA_SIZE", std::string("640x480")}},
                                {"--period", "0", "--record", folder.string()});
    ASSERT_TRUE(eventually([&] { return run.reader.lines().size() >= 30; }, 60s));
    // Full: less room left than the largest frame it kept.
    const auto full = [&] {
        std::uintmax_t largest = 0;
        for (const auto& entry : fs::directory_iterator(folder)) {
            largest = std::max(largest, entry.file_size());
        }
        return largest > 0 && fs::space(folder).available < largest;
    };
    ASSERT_TRUE(eventually(full, 120s)) << "the recording never filled the disk";
    const size_t before = run.reader.lines().size();
    std::this_thread::sleep_for(4s);
    const size_t came = run.reader.lines().size() - before;
    run.tracker.signal(SIGTERM);
    EXPECT_EQ(run.tracker.waitFor(10s), 128 + SIGTERM);
    const std::string err = run.tracker.err();
    const std::vector<Dequeue> handed = dequeues(run.log);
    std::cout << came << " lines in 4 s while the disk was full; " << err;
    EXPECT_GE(came, 20u) << "the loop slowed down";
    size_t told = 0;
    for (const std::string& line : splitLines(err)) {
        told += line.find("The recording in") == 0 ? 1 : 0;
    }
    EXPECT_GE(told, 1u);
    EXPECT_LE(told, 2u) << err;
    EXPECT_TRUE(full()) << "the disk is no longer full";
}

}  // namespace
