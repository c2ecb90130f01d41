// The built executables as a shell, a launcher or a service manager starts and stops them:
// exit codes, closed descriptors, no display, stop signals, leftovers of a killed run.
// Runs under a virtual display; the programs' paths come from the build.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "outputs/command_file.h"
#include "outputs/report_line.h"
#include "outputs/status_file.h"
#include "programs.h"
#include "scene.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string demoPattern = DEMO_FRAMES "/%04d.png";

std::string endTable(const std::string& reason) {
    return tableMessage(reason, defaultThresholds);
}

// Marker paths of the recorded scene: green still, red moving right and down, blue moving left
// and hidden in frames 3 and 4.
std::vector<SceneMarker> recordedMarkers(int index) {
    std::vector<SceneMarker> markers = {
        {Green, {150, 120}, 14},
        {Red, {30 + 9 * index, 20 + 5 * index}, 12},
    };
    if (index != 3 && index != 4) {
        markers.push_back({Blue, {260 - 11 * index, 190}, 16});
    }
    return markers;
}
constexpr int recordedFrames = 9;

// The recorded scene's frames, and the lines and command file a replay of it gives when frame
// `unread` (if any) cannot be read.
struct Recorded {
    std::vector<cv::Mat> frames;
    std::string report;
    std::string commandFile;
};
Recorded recorded(int unread = -1) {
    Recorded scene;
    MarkerPosition last[markerColorCount];
    for (int i = 0; i < recordedFrames; ++i) {
        scene.frames.push_back(drawScene({320, 240}, recordedMarkers(i), 1000 + i));
        if (i == unread) {
            continue;
        }
        for (const SceneMarker& marker : recordedMarkers(i)) {
            last[marker.color] = expectedCenter(marker);
        }
        scene.report += formatPositionReport(last[Green], last[Red], last[Blue]);
    }
    scene.commandFile = formatCommandFile(last[Green], last[Red], last[Blue]);
    return scene;
}

// Whether the file holds exactly `content` at every look over `duration`.
bool onlyEverHolds(const fs::path& file, const std::string& content,
                   std::chrono::milliseconds duration) {
    const auto until = std::chrono::steady_clock::now() + duration;
    bool only = true;
    while (std::chrono::steady_clock::now() < until) {
        only = only && readFile(file) == content;
        std::this_thread::sleep_for(20ms);
    }
    return only;
}

// Played as on a machine without a desktop session (no runtime directory, of which the window
// toolkit would complain): the lines, the command file and, on standard error, only its own
// words.
TEST(Replay, PlaysARecordingLikeTheLiveProgram) {
    Workspace work;
    const Recorded scene = recorded();
    const std::string pattern = writeRecording(work.scratch.path() / "frames", scene.frames);

    Launch launch{{MARKER_TRACKER_REPLAY, pattern}, work.directory};
    launch.environment = {{"XDG_RUNTIME_DIR", std::nullopt}};
    Child replay(launch);
    EXPECT_TRUE(waitForWindows(replay, allTitles))
        << "seen: " << ::testing::PrintToString(windowTitles());

    EXPECT_EQ(replay.waitFor(60s), 0);
    EXPECT_EQ(replay.out(), scene.report);
    EXPECT_EQ(readFile(work.commandFile), scene.commandFile);
    EXPECT_EQ(replay.err(), endTable("The recording has ended"));
}

// A short recording tuned on: with --loop it plays again from its first frame each time it
// ends, and a stop ends it as it ends the live tracker.
TEST(Replay, LoopPlaysTheRecordingAgainUntilStopped) {
    Workspace work;
    std::vector<cv::Mat> frames;
    std::vector<std::string> lines;
    for (int i = 0; i < 3; ++i) {
        const std::vector<SceneMarker> markers = {
            {Green, {150, 120}, 14}, {Red, {30 + 20 * i, 40}, 12}, {Blue, {250, 190 - 30 * i}, 16}};
        frames.push_back(drawScene({320, 240}, markers, 50 + i));
        lines.push_back(formatPositionReport(expectedCenter(markers[0]), expectedCenter(markers[1]),
                                             expectedCenter(markers[2])));
    }
    const std::string pattern = writeRecording(work.scratch.path() / "frames", frames);
    Child replay({{MARKER_TRACKER_REPLAY, "--loop", pattern}, work.directory});
    // Three times through, and into the fourth.
    ASSERT_TRUE(eventually(
        [&] {
            const std::string out = replay.out();
            return !replay.running() || std::count(out.begin(), out.end(), '\n') >= 10;
        },
        60s));
    ASSERT_TRUE(replay.running()) << "the replay ended at the end of its recording";
    const auto sent = std::chrono::steady_clock::now();
    replay.signal(SIGTERM);
    EXPECT_NE(replay.waitFor(5s), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);
    EXPECT_EQ(replay.endingSignal(), SIGTERM);
    EXPECT_EQ(replay.err(), endTable("Stopped by SIGTERM"));
    const std::vector<std::string> out = splitLines(replay.out());
    ASSERT_GE(out.size(), 10u);
    for (size_t i = 0; i < out.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i], lines[i % 3]);
    }
}

TEST(Replay, EachLineReachesAPipeAsItsFrameEnds) {
    Workspace work;
    const std::string command = "cd '" + work.directory.string() + "' && exec '" +
                                MARKER_TRACKER_REPLAY + "' '" + demoPattern + "' 2>/dev/null";
    const auto start = std::chrono::steady_clock::now();
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256];
    ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
    const auto millisecondsSince = [&start] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
            .count();
    };
    const auto firstLine = millisecondsSince();
    int lines = 1;
    while (std::fgets(line, sizeof line, pipe)) {
        ++lines;
    }
    EXPECT_EQ(::pclose(pipe), 0);
    // Every frame waits 300 ms after its line, however busy the machine; held in a buffer, the
    // first line would only arrive with the last, at the end. (A few frames' margin for the
    // reader being slow to read the first line.)
    EXPECT_GE(millisecondsSince() - firstLine, (demoFrameCount - 4) * 300);
    EXPECT_EQ(lines, demoFrameCount);
}

TEST(Replay, KeepsWritingTheCommandFileWhenItsOutputReaderIsGone) {
    Workspace work;
    // The read end is closed before the program starts: it writes into a pipe with no reader
    // from its first line on.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    Child replay({{MARKER_TRACKER_REPLAY, demoPattern}, work.directory, ends[1]});
    ::close(ends[1]);
    EXPECT_EQ(replay.waitFor(60s), 0);
    EXPECT_EQ(replay.err(),
              "Standard output was closed; coordinate lines are no longer printed. The command "
              "file is still written.\n" +
                  endTable("The recording has ended"));
    EXPECT_EQ(readFile(work.commandFile), demoCommandFile());
}

const char* const usageLine =
    "usage: marker_tracker_replay [--loop] [--ranges FILE] [--period MS] [--snapshots DIR]\n";

TEST(Replay, BadCommandLinesAndMissingSources) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        const char* inMessage;
    };
    const Case cases[] = {
        {"no argument", {}, 2, usageLine},
        {"two arguments", {"a.avi", "b.avi"}, 2, usageLine},
        {"--loop alone", {"--loop"}, 2, usageLine},
        {"--ranges without its file", {"a.avi", "--ranges"}, 2, usageLine},
        {"--ranges alone", {"--ranges"}, 2, usageLine},
        {"--ranges and its file alone", {"--ranges", "r.txt"}, 2, usageLine},
        {"--ranges twice", {"--ranges", "r.txt", "--ranges", "s.txt", "a.avi"}, 2, usageLine},
        {"--loop and two sources", {"--loop", "a.avi", "b.avi"}, 2, "usage:"},
        {"an option misspelt", {"--lop", "a.avi"}, 2, "usage:"},
        {"--loop after the source", {"a.avi", "--loop"}, 2, "usage:"},
        {"--period without its value", {"--period", "a.avi"}, 2, usageLine},
        {"--period not a number", {"--period", "fast", "a.avi"}, 2, usageLine},
        {"--period negative", {"--period", "-5", "a.avi"}, 2, usageLine},
        {"--period over a minute", {"--period", "60001", "a.avi"}, 2, usageLine},
        {"--loop on a missing video", {"--loop", "no-such-clip.avi"}, 1, "'no-such-clip.avi'"},
        {"missing video", {"no-such-clip.avi"}, 1, "'no-such-clip.avi'"},
        {"missing sequence", {"nowhere/%04d.png"}, 1, "'nowhere/%04d.png'"},
    };
    Workspace helped;
    Child help({{MARKER_TRACKER_REPLAY, "--help"}, helped.directory});
    ASSERT_EQ(help.waitFor(10s), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace work;
        Launch launch{{MARKER_TRACKER_REPLAY}, work.directory};
        launch.argv.insert(launch.argv.end(), c.arguments.begin(), c.arguments.end());
        Child replay(launch);
        EXPECT_EQ(replay.waitFor(10s), c.status);
        const std::string err = replay.err();
        EXPECT_NE(err.find(c.inMessage), std::string::npos) << err;
        if (c.status == 2) {
            EXPECT_EQ(err, help.out()) << "the usage alone";
        } else {
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        }
        EXPECT_EQ(replay.out(), "");
        EXPECT_FALSE(fs::exists(work.commandFile));
    }
}

// A ranges file that cannot be used stops either program before any window opens, with status
// 2 and one line naming it and why, as the user who starts it meets it: damaged, a bound beyond
// its slider's track, no name, a folder that is not there or that the user may not write in, a
// file far larger than any table. The file and the command file stay as they were.
TEST(Programs, ARangesFileThatCannotBeUsedStopsTheStartAndIsLeftAsItWas) {
    const std::string damaged =
        "green: H_MIN 43 H_MAX 70 S_MIN 86 S_MAX 143 V_MIN 87 V_MAX 143\n"
        "red: H_MIN 174 H_MAX 186 S_MIN 172 S_MAX 234 V_MIN 186 V_MAX 999\n"
        "blue: H_MIN 95 H_MAX 115 S_MIN 179 S_MAX 218 V_MIN 133 V_MAX 181\n";
    const std::string beyondTrack =
        "green: H_MIN 256 H_MAX 70 S_MIN 86 S_MAX 143 V_MIN 87 V_MAX 143\n"
        "red: H_MIN 174 H_MAX 186 S_MIN 172 S_MAX 234 V_MIN 186 V_MAX 256\n"
        "blue: H_MIN 95 H_MAX 115 S_MIN 179 S_MAX 218 V_MIN 133 V_MAX 181\n";
    struct Case {
        const char* name;
        std::string content;   // of the file at "ranges.txt" in the scratch folder, if any
        std::string argument;  // the path given, "" for the file above
        std::string problem;   // after "PROGRAM: "; FILE stands for the path given
        bool asAnotherUser = false;
    };
    const Case cases[] = {
        {"damaged", damaged, "",
         "the ranges file FILE is damaged: line 2: V_MAX needs a whole number from 0 to 256, the "
         "end of red's value track, not \"999\""},
        {"beyond its track", beyondTrack, "",
         "the ranges file FILE is damaged: line 1: H_MIN needs a whole number from 0 to 179, the "
         "end of green's hue track, not \"256\""},
        {"a damaged color lock",
         damaged.substr(0, damaged.find("red:")) +
             "red: H_MIN 174 H_MAX 186 S_MIN 172 S_MAX 234 V_MIN 186 V_MAX 256\n" +
             damaged.substr(damaged.find("blue:")) + "camera: locked EXPOSURE x\n",
         "", "the ranges file FILE is damaged: line 4: EXPOSURE needs a whole number, not \"x\""},
        {"no name", "", "-", "the ranges file name is empty"},
        {"a folder that is not there", "", "/no/such/dir/r.txt",
         "the ranges file FILE cannot be kept: its folder /no/such/dir/ does not exist"},
        {"a folder the user may not write in", "", "locked/r.txt",
         "the ranges file FILE cannot be kept: its folder SCRATCH/locked/ refuses new files "
         "(Permission denied)",
         true},
    };
    const struct {
        const char* program;
        std::vector<std::string> after;  // arguments after the option
    } programs[] = {{MARKER_TRACKER, {}}, {MARKER_TRACKER_REPLAY, {DEMO_FRAMES "/%04d.png"}}};
    for (const auto& p : programs) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(p.program) + ": " + c.name);
            Workspace work;
            const fs::path scratch = work.scratch.path();
            const fs::path ranges = scratch / "ranges.txt";
            std::string given = c.argument == "-"      ? ""
                                : c.argument.empty()   ? ranges.string()
                                : c.argument[0] == '/' ? c.argument
                                                       : (scratch / c.argument).string();
            if (!c.content.empty()) {
                std::ofstream(ranges) << c.content;
                fs::last_write_time(ranges, fs::file_time_type::clock::now() - 1h);
            }
            const auto modified =
                fs::exists(ranges) ? fs::last_write_time(ranges) : fs::file_time_type();
            { std::ofstream(work.commandFile) << "bowl y 1\nbowl z 2\nmouth y 3\nmouth z 4\n"; }
            std::string program = p.program;
            Launch launch{{}, work.directory};
            if (c.asAnotherUser) {
                fs::create_directory(scratch / "locked");
                if (::geteuid() == 0) {
                    // Root may write anywhere: the program runs as nobody, who may enter the
                    // scratch folders but write in none of them.
                    program = programForEveryone(p.program);
                    launch.user = 65534;
                    launch.environment = {{"QT_QPA_PLATFORM", std::string("offscreen")},
                                          {"LSAN_OPTIONS", std::nullopt}};
                    for (const fs::path& open : {scratch, scratch / "run", work.directory}) {
                        fs::permissions(open, fs::perms(0755));
                    }
                } else {
                    fs::permissions(scratch / "locked", fs::perms(0555));
                }
            }
            launch.argv = {program, "--ranges", given};
            launch.argv.insert(launch.argv.end(), p.after.begin(), p.after.end());
            Child child(launch);
            EXPECT_EQ(child.waitFor(20s), 2);
            std::string problem = c.problem;
            for (const auto& [word, value] : {std::pair<std::string, std::string>{"FILE", given},
                                              {"SCRATCH", scratch.string()}}) {
                if (const size_t at = problem.find(word); at != std::string::npos) {
                    problem.replace(at, word.size(), value);
                }
            }
            const std::string name = fs::path(p.program).filename().string();
            EXPECT_EQ(child.err(), name + ": " + problem +
                                       ". Nothing was started; the file is left as it was.\n");
            EXPECT_EQ(child.out(), "");
            if (!c.content.empty()) {
                EXPECT_EQ(readFile(ranges), c.content);
                EXPECT_EQ(fs::last_write_time(ranges), modified);
            }
            EXPECT_EQ(readFile(work.commandFile), "bowl y 1\nbowl z 2\nmouth y 3\nmouth z 4\n");
            EXPECT_FALSE(fs::exists(work.statusFile));
            fs::permissions(scratch, fs::perms(0700));
        }
    }
}

// The live tracker's command line: a camera name that can name no camera, --list-cameras with
// other options, and what a person mistypes, all refused with the usage and status 2 before
// anything starts.
TEST(Tracker, BadCommandLinesAreRefusedWithTheUsage) {
    const std::vector<std::vector<std::string>> cases = {
        {"--camera", ""},
        {"--camera", "-1"},
        {"--camera", "1234567890"},
        {"--camera", "00000000000000000002"},
        {"--camera"},
        {"--camera", "2", "--camera", "3"},
        {"--list-cameras", "--camera", "2"},
        {"--camera", "2", "--list-cameras"},
        {"--list-cameras", "--ranges", "r.txt"},
        {"--list-cameras", "--list-cameras"},
        {"--ranges"},
        {"camera"},
        {"--period"},
        {"--period", "-1"},
        {"--period", "1.5"},
        {"--period", "99999999999"},
        {"--period", "0", "--period", "0"},
        {"--record"},
        {"--record-max-mb", "10"},
        {"--record", "folder", "--record-max-mb", "0"},
        {"--record", "folder", "--record-max-mb", "lots"},
        {"--record", "folder", "--record", "other"},
        {"--snapshots"},
        {"--snapshots", ""},
    };
    for (const std::vector<std::string>& arguments : cases) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        Workspace work;
        Launch launch{{MARKER_TRACKER}, work.directory};
        launch.argv.insert(launch.argv.end(), arguments.begin(), arguments.end());
        Child tracker(launch);
        EXPECT_EQ(tracker.waitFor(10s), 2);
        EXPECT_EQ(tracker.err().rfind("usage: marker_tracker [", 0), 0u) << tracker.err();
        EXPECT_EQ(tracker.out(), "");
        EXPECT_FALSE(fs::exists(work.statusFile));
    }
}

// A camera name with a newline or an escape in it is told with those shown as \xNN: it can
// neither break the line nor steer the terminal.
TEST(Tracker, ACameraNameIsToldWithItsControlCharactersShown) {
    Workspace work;
    Child tracker({{MARKER_TRACKER, "--camera", "/dev/no\nsuch\x1b[2Jcamera"}, work.directory});
    ASSERT_TRUE(eventually(
        [&] { return tracker.err().find("could not be opened") != std::string::npos; }, 20s));
    tracker.signal(SIGTERM);
    EXPECT_EQ(tracker.waitFor(10s), 128 + SIGTERM);
    const std::string err = tracker.err();
    const std::string shown = "/dev/no\\x0asuch\\x1b[2Jcamera";
    EXPECT_EQ(err.rfind("camera " + shown + " could not be opened (" + shown +
                            " does not exist); trying again every 3 s.\nStopped by SIGTERM.",
                        0),
              0u)
        << err;
    EXPECT_EQ(err.find('\x1b'), std::string::npos);
}

// A folder that holds a recording already is never recorded over: the start is refused with
// status 2, naming the folder, and its files are left as they were.
TEST(Tracker, ARecordingIsNeverRecordedOver) {
    Workspace work;
    const fs::path folder = work.scratch.path() / "meal";
    fs::create_directories(folder);
    std::ofstream(folder / "index.txt") << "# marker_tracker recording: an earlier meal\n";
    std::ofstream(folder / "00000001.png") << "a frame";
    Child tracker({{MARKER_TRACKER, "--record", folder.string()}, work.directory});
    EXPECT_EQ(tracker.waitFor(20s), 2);
    EXPECT_EQ(tracker.err(), "marker_tracker: the folder " + folder.string() +
                                 " holds a recording already; it is kept as it is (name another "
                                 "folder). Nothing was started.\n");
    EXPECT_EQ(readFile(folder / "index.txt"), "# marker_tracker recording: an earlier meal\n");
    EXPECT_EQ(readFile(folder / "00000001.png"), "a frame");
    EXPECT_FALSE(fs::exists(work.statusFile));
}

// Both programs answer --help on standard output, naming --ranges.
TEST(Programs, HelpNamesTheOptions) {
    for (const char* program : {MARKER_TRACKER, MARKER_TRACKER_REPLAY}) {
        SCOPED_TRACE(program);
        Workspace work;
        Child child({{program, "--help"}, work.directory});
        EXPECT_EQ(child.waitFor(10s), 0);
        EXPECT_EQ(child.out().rfind("usage: " + fs::path(program).filename().string(), 0), 0u)
            << child.out();
        EXPECT_NE(child.out().find("--ranges FILE"), std::string::npos);
        EXPECT_NE(child.out().find("--period MS"), std::string::npos);
        if (program == std::string(MARKER_TRACKER)) {
            EXPECT_NE(child.out().find("--camera DEVICE"), std::string::npos);
            EXPECT_NE(child.out().find("--list-cameras"), std::string::npos);
            EXPECT_NE(child.out().find("Ctrl+L"), std::string::npos);
        }
        EXPECT_EQ(child.err(), "");
    }
}

// Launchers and service managers may start a program with standard descriptors closed. Left
// closed, the window system's connection would take descriptor 1 and receive the lines.
TEST(Replay, RunsWithStandardDescriptorsClosed) {
    struct Case {
        const char* name;
        std::vector<int> closed;
    };
    const Case cases[] = {
        {"standard output closed", {1}},
        {"standard input closed", {0}},
        {"standard error closed", {2}},
        {"all three closed", {0, 1, 2}},
    };
    ScratchDirectory recording;
    const int frames = 6;
    const std::string pattern = writeDemoRecording(recording.path(), frames);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace work;
        Launch launch{{MARKER_TRACKER_REPLAY, pattern}, work.directory};
        launch.closedFds = c.closed;
        Child replay(launch);
        EXPECT_EQ(replay.waitFor(60s), 0);
        EXPECT_EQ(readFile(work.commandFile), demoCommandFile(frames));
        const auto closed = [&c](int fd) {
            return std::find(c.closed.begin(), c.closed.end(), fd) != c.closed.end();
        };
        EXPECT_EQ(replay.out(), closed(1) ? "" : demoReport(frames));
        EXPECT_EQ(replay.err(), closed(2) ? "" : endTable("The recording has ended"));
    }
}

TEST(Replay, OutputToDevNullDropsNothingAndSaysNothing) {
    Workspace work;
    const int devNull = ::open("/dev/null", O_WRONLY);
    ASSERT_GE(devNull, 0);
    Child replay({{MARKER_TRACKER_REPLAY, demoPattern}, work.directory, devNull});
    ::close(devNull);
    EXPECT_EQ(replay.waitFor(60s), 0);
    EXPECT_EQ(replay.err(), endTable("The recording has ended"));
}

// Standard output and standard error appended to logs on a small file system that fills up,
// then gets room again: the loop and the command file go on; the lines come back, one message
// tells how many were lost, no line or message is cut, and the closing table is written.
TEST(Replay, OutputToAFullDiskComesBackWhenThereIsRoom) {
    Workspace work;
    const fs::path logs = work.scratch.path() / "logs";
    SmallFileSystem disk(logs, "size=256k");
    if (!disk.mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    }
    const std::string pattern =
        writeStillRecording(work.scratch.path() / "frames", stillScene(), 2);
    // The disk is full when no page is left, but a log's last page takes lines until it is
    // full too: the log starts with a line that leaves room in its page for four lines and a
    // half, so the disk is full for the lines within a few frames of being filled.
    const size_t lineLength = stillReportLine().size();
    const std::string padding = std::string(4096 - 4 * lineLength - lineLength / 2 - 1, '#') + "\n";
    std::ofstream(logs / "out.log") << padding;
    const int out = ::open((logs / "out.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int err = ::open((logs / "err.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(out, 0);
    ASSERT_GE(err, 0);
    Launch launch{{MARKER_TRACKER_REPLAY, "--loop", pattern}, work.directory, out};
    launch.stderrFd = err;
    Child replay(launch);
    ::close(out);
    ::close(err);
    const auto lines = [&] { return splitLines(readFile(logs / "out.log")).size() - 1; };
    ASSERT_TRUE(eventually([&] { return lines() >= 3; }, 30s));

    fillFileSystem(logs / "filler");
    // Frames go on meanwhile: the status file, on another disk, keeps counting them.
    const auto frame = [&] {
        const std::string status = readFile(work.statusFile);
        long number = -1;
        std::sscanf(status.c_str(), "{\"frame\": %ld", &number);
        return number;
    };
    const long frameAtFull = frame();
    ASSERT_TRUE(eventually([&] { return frame() >= frameAtFull + 8; }, 30s));
    fs::remove(logs / "filler");
    const size_t linesBack = lines();
    ASSERT_TRUE(eventually([&] { return lines() >= linesBack + 3; }, 30s))
        << "the lines did not come back";
    replay.signal(SIGTERM);
    EXPECT_EQ(replay.waitFor(10s), 128 + SIGTERM);

    std::string rest;
    std::vector<std::string> reported = splitLines(readFile(logs / "out.log"), &rest);
    EXPECT_EQ(rest, "");
    ASSERT_EQ(reported.front(), padding);
    reported.erase(reported.begin());
    for (const std::string& line : reported) {
        EXPECT_EQ(line, stillReportLine());
    }
    const std::string messages = readFile(logs / "err.log");
    long lost = 0;
    const size_t at = messages.find("Standard output is written again; ");
    ASSERT_NE(at, std::string::npos) << messages;
    ASSERT_EQ(std::sscanf(messages.c_str() + at, "Standard output is written again; %ld", &lost),
              1);
    EXPECT_EQ(static_cast<long>(reported.size()) + lost, frame()) << "lines missing, untold";
    for (const std::string& message : splitLines(messages.substr(0, messages.find("Stopped")))) {
        EXPECT_TRUE(message.rfind("Standard output ", 0) == 0) << "a message was cut: " << message;
    }
    EXPECT_EQ(messages.substr(messages.find("Stopped")), endTable("Stopped by SIGTERM"));
}

// Under a service manager standard error is a socket to its log. One that nobody reads fills
// up; neither the program's messages nor the toolkit's own (it warns at start when no runtime
// directory is set) may then hold the loop.
TEST(Replay, StandardErrorOnASocketNobodyReadsHoldsNothingUp) {
    Workspace work;
    ScratchDirectory recording;
    const std::string pattern = writeStillRecording(recording.path(), stillScene(), 40);
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    int small = 4096;
    ::setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
    const std::string block(512, '#');
    while (::write(ends[1], block.data(), block.size()) > 0) {
    }
    ::fcntl(ends[1], F_SETFL, 0);  // blocking, as a service manager hands it over

    Launch launch{{MARKER_TRACKER_REPLAY, pattern}, work.directory};
    launch.stderrFd = ends[1];
    launch.environment = {{"XDG_RUNTIME_DIR", std::nullopt}};
    Child replay(launch);
    ::close(ends[1]);
    ASSERT_TRUE(eventually([&] { return fs::exists(work.commandFile); }, 30s))
        << "the loop never wrote the command file";
    std::set<fs::file_time_type> renewals;
    EXPECT_TRUE(eventually(
        [&] {
            renewals.insert(fs::last_write_time(work.commandFile));
            return renewals.size() >= 4;
        },
        30s))
        << "the command file stopped moving";
    EXPECT_EQ(replay.waitFor(60s), 0);
    std::string everyLine;
    for (int i = 0; i < 40; ++i) {
        everyLine += stillReportLine();
    }
    EXPECT_EQ(replay.out(), everyLine);
    ::close(ends[0]);
}

// Over ssh or on a console there is no display; the programs say so in one line and leave
// every file alone, including a leftover they would otherwise clear away.
TEST(Programs, WithoutADisplaySayWhyAndTouchNothing) {
    struct Case {
        const char* name;
        std::optional<std::string> display;
        const char* inMessage;
    };
    const Case cases[] = {
        {"no display named", std::nullopt, "DISPLAY is not set"},
        {"an empty display name", "", "DISPLAY is not set"},
        {"a display nobody serves", ":93", "cannot reach the display :93"},
    };
    for (const char* program : {MARKER_TRACKER, MARKER_TRACKER_REPLAY}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(program) + ", " + c.name);
            Workspace work;
            const fs::path leftover = work.scratch.path() / ".wheelchair_commands.txt.tmp-0badf00d";
            { std::ofstream(leftover) << "bowl y 1\n"; }
            fs::last_write_time(leftover, fs::file_time_type::clock::now() - 10min);
            Launch launch{{program}, work.directory};
            if (program == std::string(MARKER_TRACKER_REPLAY)) {
                launch.argv.push_back(demoPattern);
            }
            launch.environment = {{"DISPLAY", c.display}, {"QT_QPA_PLATFORM", std::nullopt}};
            Child child(launch);
            EXPECT_EQ(child.waitFor(10s), 1);
            const std::string err = child.err();
            EXPECT_NE(err.find(c.inMessage), std::string::npos) << err;
            EXPECT_NE(err.find("xvfb-run -a"), std::string::npos) << "no way out named: " << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
            EXPECT_EQ(child.out(), "");
            EXPECT_FALSE(fs::exists(work.commandFile));
            EXPECT_TRUE(fs::exists(leftover));
        }
    }
}

TEST(Programs, APlatformChosenByTheUserIsRespected) {
    Workspace work;
    Launch launch{{MARKER_TRACKER_REPLAY, demoPattern}, work.directory};
    launch.environment = {{"DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", "offscreen"}};
    Child replay(launch);
    EXPECT_EQ(replay.waitFor(60s), 0);
    EXPECT_EQ(replay.out(), demoReport());
    EXPECT_EQ(readFile(work.commandFile), demoCommandFile());
}

// Names in `directory` that a replacement of the command file leaves behind only when cut off.
std::vector<std::string> temporaries(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".wheelchair_commands.txt.tmp-", 0) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

// Every complete line of `text` is a report line, and nothing follows the last line end.
::testing::AssertionResult onlyWholeReportLines(const std::string& text) {
    std::string cut;
    for (const std::string& line : splitLines(text, &cut)) {
        MarkerPosition p[3];
        char after = 0;
        if (std::sscanf(line.c_str(),
                        "RED:(%d,%d) GRN:(%d,%d) BLU:(%d,%d) Deltas: y=(%*d,%*d) z=(%*d,%*d)%c",
                        &p[0].x, &p[0].y, &p[1].x, &p[1].y, &p[2].x, &p[2].y, &after) != 7 ||
            after != '\n' || formatPositionReport(p[1], p[0], p[2]) != line) {
            return ::testing::AssertionFailure() << "not a report line: '" << line << "'";
        }
    }
    if (!cut.empty()) {
        return ::testing::AssertionFailure() << "cut line at the end: '" << cut << "'";
    }
    return ::testing::AssertionSuccess();
}

TEST(Programs, StopSignalsEndCleanlyWithinASecondAndShowTheTable) {
    ScratchDirectory recording;
    const std::string pattern = writeStillRecording(recording.path(), stillScene(), 400);
    std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> delayMs(0, 1500);
    for (int signo : {SIGINT, SIGTERM, SIGHUP}) {
        for (int round = 0; round < 2; ++round) {
            const int delay = delayMs(random);
            SCOPED_TRACE(std::string(strsignal(signo)) + " " + std::to_string(delay) +
                         " ms after the windows appeared");
            Workspace work;
            Child replay({{MARKER_TRACKER_REPLAY, pattern}, work.directory});
            ASSERT_TRUE(waitForWindows(replay, allTitles));
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            const auto sent = std::chrono::steady_clock::now();
            replay.signal(signo);
            EXPECT_NE(replay.waitFor(5s), -1);
            EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);
            EXPECT_EQ(replay.endingSignal(), signo);

            const std::string stopped =
                std::string("Stopped by ") + (signo == SIGINT    ? "SIGINT"
                                              : signo == SIGTERM ? "SIGTERM"
                                                                 : "SIGHUP");
            EXPECT_EQ(replay.err(), endTable(stopped));
            EXPECT_TRUE(onlyWholeReportLines(replay.out()));
            EXPECT_EQ(readFile(work.commandFile), stillCommandFile());
            EXPECT_TRUE(temporaries(work.scratch.path()).empty());
        }
    }
}

TEST(Programs, ASecondSignalEndsTheProgramAtOnce) {
    Workspace work;
    Child replay({{MARKER_TRACKER_REPLAY, demoPattern}, work.directory});
    ASSERT_TRUE(waitForWindows(replay, allTitles));
    // Held stopped, the program gets both signals together when it goes on: whichever is
    // handled first asks for the clean end, the other cuts it short.
    replay.signal(SIGSTOP);
    replay.signal(SIGINT);
    replay.signal(SIGTERM);
    replay.signal(SIGCONT);
    EXPECT_NE(replay.waitFor(5s), -1);
    EXPECT_TRUE(replay.endingSignal() == SIGINT || replay.endingSignal() == SIGTERM)
        << replay.endingSignal();
    EXPECT_EQ(replay.err().find("The color ranges"), std::string::npos) << replay.err();
}

TEST(Programs, LeftoversOfAKilledRunAreClearedOnceOld) {
    Workspace work;
    const fs::path old = work.scratch.path() / ".wheelchair_commands.txt.tmp-0dd0dd00";
    const fs::path young = work.scratch.path() / ".wheelchair_commands.txt.tmp-70a9c000";
    const fs::path unrelated = work.scratch.path() / ".other.txt.tmp-0dd0dd00";
    const fs::path usersOwn = work.scratch.path() / ".wheelchair_commands.txt.tmp-my-notes.txt";
    const fs::path oldStatus = work.scratch.path() / ".wheelchair_status.json.tmp-5ca1ab1e";
    for (const fs::path& path : {old, young, unrelated, usersOwn, oldStatus}) {
        std::ofstream(path) << "bowl y 1\n";
    }
    for (const fs::path& path : {old, unrelated, usersOwn, oldStatus}) {
        fs::last_write_time(path, fs::file_time_type::clock::now() - 2min);
    }

    Child replay({{MARKER_TRACKER_REPLAY, demoPattern}, work.directory});
    EXPECT_EQ(replay.waitFor(60s), 0);
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(young)) << "may belong to a tracker still running";
    EXPECT_TRUE(fs::exists(unrelated));
    EXPECT_TRUE(fs::exists(usersOwn)) << "a user's file that only looks like a leftover";
    EXPECT_FALSE(fs::exists(oldStatus));
    EXPECT_EQ(replay.err(),
              "Removed 1 temporary command file left beside " + std::string(commandFilePath) +
                  " by an earlier run that was killed.\n"
                  "Removed 1 temporary status file left beside " +
                  std::string(statusFilePath) + " by an earlier run that was killed.\n" +
                  endTable("The recording has ended"));
}

// A second tracker or replay started in the same folder (the operator tuning on a recording
// while the live tracker runs) must not hand the consumer its offsets: the first program is the
// file's one writer, and the second says why it does not write. A writer killed outright
// leaves the file to the next program.
TEST(Programs, TheCommandFileHasOneWriterAtATime) {
    Workspace work;
    ScratchDirectory recordings;
    const cv::Mat first = stillScene();
    const SceneMarker moved[] = {
        {Green, {60, 60}, 14}, {Red, {200, 40}, 12}, {Blue, {90, 180}, 16}};
    const cv::Mat second = drawScene({320, 240}, {std::begin(moved), std::end(moved)}, 9);
    const std::string secondFile = formatCommandFile(
        expectedCenter(moved[0]), expectedCenter(moved[1]), expectedCenter(moved[2]));
    ASSERT_NE(secondFile, stillCommandFile());

    Child writer({{MARKER_TRACKER_REPLAY, "--loop",
                   writeStillRecording(recordings.path() / "first", first, 2)},
                  work.directory});
    ASSERT_TRUE(eventually([&] { return readFile(work.commandFile) == stillCommandFile(); }, 30s));
    fs::create_directories(work.scratch.path() / "other" / "here");
    Launch secondLaunch{{MARKER_TRACKER_REPLAY, "--loop",
                         writeStillRecording(recordings.path() / "second", second, 2)},
                        work.directory};
    // A working directory of its own (for its stdout and stderr files) two levels below the
    // same folder: the same command file.
    secondLaunch.directory = work.scratch.path() / "other" / "here";
    Child intruder(secondLaunch);
    // Both run side by side for a while; the file never holds the second one's offsets.
    EXPECT_TRUE(onlyEverHolds(work.commandFile, stillCommandFile(), 4s))
        << "the second program's offsets reached the file";
    EXPECT_TRUE(intruder.running());
    EXPECT_GE(splitLines(intruder.out()).size(), 4u) << "the second program's lines stopped";
    EXPECT_EQ(intruder.err(),
              "The command file ../../wheelchair_commands.txt is written by "
              "another program (process " +
                  std::to_string(writer.pid()) +
                  "); this one will not write it while it runs. Windows, lines "
                  "and ranges go on as usual.\n");

    // Killed outright, the writer leaves the lock free: the next program writes the file.
    writer.signal(SIGKILL);
    EXPECT_EQ(writer.waitFor(5s), 128 + SIGKILL);
    intruder.signal(SIGTERM);
    EXPECT_EQ(intruder.waitFor(5s), 128 + SIGTERM);
    Child next({{MARKER_TRACKER_REPLAY, writeStillRecording(recordings.path() / "next", second, 3)},
                work.directory});
    EXPECT_EQ(next.waitFor(60s), 0);
    EXPECT_EQ(readFile(work.commandFile), secondFile);
    EXPECT_EQ(next.err(), endTable("The recording has ended"));
}

// Another user, or the first program under umask 077, or something planted where a lock file
// might be: a second program in the same folder still never writes the command file while
// the first runs. The second runs as nobody, on Qt's offscreen platform (it may not use the
// test's display), with the folder open to everyone.
TEST(Programs, OneWriterWhateverLiesBesideTheFileAndWhoeverStartsTheSecond) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to start the second program as another user";
    }
    Workspace work;
    const SceneMarker moved[] = {
        {Green, {60, 60}, 14}, {Red, {200, 40}, 12}, {Blue, {90, 180}, 16}};
    const cv::Mat second = drawScene({320, 240}, {std::begin(moved), std::end(moved)}, 9);
    const std::string firstFrames =
        writeStillRecording(work.scratch.path() / "first", stillScene(), 2);
    const std::string secondFrames = writeStillRecording(work.scratch.path() / "second", second, 2);
    fs::create_directories(work.scratch.path() / "other" / "here");
    for (const fs::path& open :
         {work.scratch.path(), work.scratch.path() / "other",
          work.scratch.path() / "other" / "here", work.scratch.path() / "second"}) {
        fs::permissions(open, fs::perms::all);
    }
    for (const auto& entry : fs::directory_iterator(work.scratch.path() / "second")) {
        fs::permissions(entry.path(), fs::perms::all);
    }
    const fs::path planted = work.scratch.path() / ".wheelchair_commands.txt.lock";
    struct Plant {
        const char* name;
        std::function<void()> make;
    };
    const Plant plants[] = {
        {"nothing", [] {}},
        {"a directory", [&] { fs::create_directory(planted); }},
        {"a dangling link", [&] { fs::create_symlink(work.scratch.path() / "nowhere", planted); }},
    };
    for (const Plant& plant : plants) {
        SCOPED_TRACE(plant.name);
        fs::remove(planted);
        fs::remove(work.commandFile);
        Launch firstLaunch{{MARKER_TRACKER_REPLAY, "--loop", firstFrames}, work.directory};
        firstLaunch.umask = 077;
        Child writer(firstLaunch);
        ASSERT_TRUE(
            eventually([&] { return readFile(work.commandFile) == stillCommandFile(); }, 30s));
        plant.make();
        Launch secondLaunch{{programForEveryone(MARKER_TRACKER_REPLAY), "--loop", secondFrames},
                            work.scratch.path() / "other" / "here"};
        secondLaunch.user = 65534;
        secondLaunch.environment = {{"QT_QPA_PLATFORM", std::string("offscreen")},
                                    {"XDG_RUNTIME_DIR", std::nullopt},
                                    {"LSAN_OPTIONS", std::nullopt}};
        Child intruder(secondLaunch);
        EXPECT_TRUE(onlyEverHolds(work.commandFile, stillCommandFile(), 4s))
            << "the second program's offsets reached the file";
        EXPECT_TRUE(intruder.running()) << intruder.err();
        EXPECT_GE(splitLines(intruder.out()).size(), 4u) << "the second program's lines stopped";
        EXPECT_NE(intruder.err().find("The command file ../../wheelchair_commands.txt is written "
                                      "by another program (process " +
                                      std::to_string(writer.pid()) +
                                      "); this one will not write "
                                      "it while it runs."),
                  std::string::npos)
            << intruder.err();
        intruder.signal(SIGKILL);
        writer.signal(SIGKILL);
        intruder.waitFor(5s);
        writer.waitFor(5s);
    }
}

// A recording with a damaged frame in the middle, cut short or empty: that frame is skipped and
// told once, and the replay goes on to the recording's end; with --loop all of it plays again.
TEST(Replay, ADamagedFrameIsSkippedNotTheRestOfTheRecording) {
    const Recorded scene = recorded(5);
    const std::string told = "Frame 5 of the recording cannot be decoded; skipping it.\n";
    struct Damage {
        const char* name;
        size_t keep;  // bytes of the frame's file left
    };
    for (const Damage damage : {Damage{"cut short", 300}, Damage{"empty", 0}}) {
        SCOPED_TRACE(damage.name);
        Workspace work;
        const std::string pattern = writeRecording(work.scratch.path() / "frames", scene.frames);
        fs::resize_file(work.scratch.path() / "frames" / "0005.png", damage.keep);

        Child replay({{MARKER_TRACKER_REPLAY, pattern}, work.directory});
        EXPECT_EQ(replay.waitFor(60s), 0);
        EXPECT_EQ(replay.out(), scene.report);
        EXPECT_EQ(readFile(work.commandFile), scene.commandFile);
        std::string err = replay.err();
        EXPECT_EQ(err.substr(err.find("Frame 5")), told + endTable("The recording has ended"));

        Child looped({{MARKER_TRACKER_REPLAY, "--loop", pattern}, work.directory});
        const std::string twice = scene.report + scene.report.substr(0, 20);
        ASSERT_TRUE(eventually([&] { return looped.out().size() >= twice.size(); }, 60s));
        EXPECT_EQ(looped.out().substr(0, twice.size()), twice) << "not all of it was looped";
        looped.signal(SIGTERM);
        EXPECT_EQ(looped.waitFor(5s), 128 + SIGTERM);
        err = looped.err();
        EXPECT_EQ(std::count(err.begin(), err.end(), 'F'), 1) << "told more than once: " << err;
    }
}

TEST(LiveTracker, WithoutACameraKeepsRunningQuietly) {
    if (fs::exists("/dev/video0")) {
        GTEST_SKIP() << "this machine has a camera at /dev/video0; the test needs one without";
    }
    Workspace work;
    Child tracker({{MARKER_TRACKER}, work.directory});
    EXPECT_TRUE(waitForWindows(tracker, panelTitles))
        << "seen: " << ::testing::PrintToString(windowTitles());

    // Long enough for at least one reopen attempt.
    std::this_thread::sleep_for(4s);
    ASSERT_TRUE(tracker.running());
    tracker.signal(SIGTERM);
    EXPECT_NE(tracker.waitFor(10s), -1);
    EXPECT_EQ(tracker.endingSignal(), SIGTERM);

    EXPECT_EQ(
        tracker.err(),
        "camera 0 could not be opened (/dev/video0 does not exist); trying again every 3 s.\n" +
            endTable("Stopped by SIGTERM"));
    EXPECT_EQ(tracker.out(), "");
    EXPECT_FALSE(fs::exists(work.commandFile));
}

}  // namespace
