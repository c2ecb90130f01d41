// A recording of what the frame step processed, and its replay: the same lines bit for bit, the
// frames as read, kept within their budget as a ring, and the loop never held up by the disk: a
// disk that is slow (every write to the recording sleeps) or full leaves frames out of the
// recording, never out of tracking, and says so once, then once with the count.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <opencv2/imgcodecs.hpp>

#include "app/recorded.h"
#include "capture/recording_source.h"
#include "programs.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A slow disk under the recording: while set, every write to a file whose path starts with it
// sleeps 150 ms first. This program's own write stands in for the C library's.
std::string slowFolder;

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
    static const auto real =
        reinterpret_cast<ssize_t (*)(int, const void*, size_t)>(::dlsym(RTLD_NEXT, "write"));
    if (!slowFolder.empty()) {
        char link[64], target[4096];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t length = ::readlink(link, target, sizeof target - 1);
        if (length > 0 && std::string(target, length).rfind(slowFolder, 0) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
    }
    return real(fd, buffer, count);
}

namespace {

// A run of `count` frames: the markers move, red leaves the frame for a while and blue doubles
// for a few frames, over a noisy background (so the frames compress as a camera's do).
std::deque<cv::Mat> movingFrames(int count, cv::Size size = {320, 240}) {
    std::deque<cv::Mat> frames;
    for (int i = 0; i < count; ++i) {
        std::vector<SceneMarker> markers = {{Green, {40 + i % 50, 100}, 14},
                                            {Blue, {220, 150 + i % 30}, 16}};
        if (i % 20 < 12) {
            markers.push_back({Red, {150 + 2 * (i % 40), 40}, 12});
        }
        if (i % 25 >= 20) {
            markers.push_back({Blue, {60, 200}, 16});
        }
        frames.push_back(drawScene(size, markers, i));
    }
    return frames;
}

class RecordingRun : public FrameStepTest {
protected:
    fs::path folder = scratch.path() / "recording";

    // Runs the frames through the step with a recording of them (within `maxBytes`); returns
    // the lines and, in `told`, what was said.
    // Without `queue`, one long enough for every frame: the steps here follow each other at
    // once, faster than any camera, and faster than a busy machine may encode them.
    std::string record(std::deque<cv::Mat> frames, std::uint64_t maxBytes = 100'000'000,
                       size_t queue = 1000) {
        EXPECT_EQ(prepareRecordingFolder(folder.string()), std::nullopt);
        outputs.recording = std::make_unique<Recording>(folder.string(), maxBytes, queue);
        const int count = static_cast<int>(frames.size());
        EXPECT_EQ(run(std::move(frames)), count);
        // The stop waits only a second for the disk; a busy machine may take longer to write
        // what the queue holds, which is no frame left out.
        EXPECT_TRUE(eventually([&] { return outputs.recording->settled(); }, 120s));
        outputs.recording->tellAtStop(messages);
        outputs.recording.reset();
        return report.str();
    }

    // The lines a replay of the folder gives, in a fresh frame step.
    static std::string replay(const fs::path& recording) {
        FrameStepTest::resetProcessState();
        ScratchDirectory files;
        std::ostringstream lines, said;
        FrameOutputs outputs;
        outputs.report = &lines;
        outputs.messages = &said;
        outputs.commandFile.path = (files.path() / "wheelchair_commands.txt").string();
        outputs.statusFile.path = (files.path() / "wheelchair_status.json").string();
        outputs.display = false;
        FrameContext context;
        context.source = std::make_unique<RecordingSource>(recording.string(), false, said);
        while (runFrameStep(context, outputs) != StepResult::NoFrame) {
        }
        EXPECT_EQ(said.str(), "") << "the replay told something";
        return lines.str();
    }

    std::vector<std::string> indexLines() const {
        std::vector<std::string> lines = splitLines(readFile(folder / recordingIndexName));
        lines.erase(lines.begin());  // the header
        return lines;
    }
};

// The round trip: every frame as read, losslessly, in order, and a replay of the folder prints
// the live run's lines bit for bit; its status file tells each frame's original time.
TEST_F(RecordingRun, AReplayOfTheFolderGivesTheLiveLinesBitForBit) {
    const std::deque<cv::Mat> frames = movingFrames(50);
    const std::string live = record(frames);
    EXPECT_EQ(messages.str(), "");
    ASSERT_EQ(indexLines().size(), 50u);
    for (int i : {0, 17, 49}) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(sameImage(cv::imread((folder / recordedFrameName(i + 1)).string()), frames[i]));
    }
    EXPECT_EQ(replay(folder), live);
    EXPECT_EQ(splitLines(live).size(), 50u);
}

// Within its budget the recording keeps the newest frames, as a ring: the oldest files go, the
// folder stays within the budget, the index names the frames kept, and the replay of what is
// left gives the live lines of those frames, though the first of them began mid-run.
TEST_F(RecordingRun, KeepsTheNewestFramesWithinItsBudget) {
    const std::deque<cv::Mat> frames = movingFrames(60);
    const std::uint64_t budget = 1'200'000;
    const std::string live = record(frames, budget);
    std::uint64_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        bytes += entry.file_size();
    }
    EXPECT_LE(bytes, budget);
    EXPECT_FALSE(fs::exists(folder / recordedFrameName(1))) << "the oldest frame was kept";
    EXPECT_TRUE(fs::exists(folder / recordedFrameName(60))) << "the newest frame was not kept";
    const std::vector<std::string> lines = splitLines(live);
    const std::string replayed = replay(folder);
    const size_t kept = splitLines(replayed).size();
    ASSERT_GT(kept, 3u);
    ASSERT_LT(kept, 60u);
    std::string newest;
    for (size_t i = 60 - kept; i < 60; ++i) {
        newest += lines[i];
    }
    EXPECT_EQ(replayed, newest);
}

// A folder that holds a recording, or anything but a folder, is refused, and left as it is;
// a folder that is missing is made.
TEST_F(RecordingRun, AFolderHoldingARecordingIsRefusedAndLeftAsItIs) {
    const fs::path held = scratch.path() / "held";
    fs::create_directories(held);
    std::ofstream(held / recordingIndexName) << "# an earlier run\n";
    const fs::path frames = scratch.path() / "frames";
    fs::create_directories(frames);
    std::ofstream(frames / "00000007.png") << "png";
    const fs::path plain = scratch.path() / "plain";
    std::ofstream(plain) << "text";
    const struct {
        fs::path folder;
        std::string wrong;
    } cases[] = {
        {held, "the folder " + held.string() +
                   " holds a recording already; it is kept as it is (name another folder)"},
        {frames, "the folder " + frames.string() +
                     " holds a recording already; it is kept as it is (name another folder)"},
        {plain, "the recording's folder " + plain.string() + " is not a folder"},
        {"", "the recording's folder name is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(prepareRecordingFolder(c.folder.string()), c.wrong);
    }
    EXPECT_EQ(readFile(held / recordingIndexName), "# an earlier run\n");
    EXPECT_EQ(readFile(plain), "text");
    EXPECT_EQ(prepareRecordingFolder((scratch.path() / "new").string()), std::nullopt);
    EXPECT_TRUE(fs::is_directory(scratch.path() / "new"));
}

// A disk so slow that each write sleeps: every frame is still processed at once, the recording
// leaves out what it cannot keep up with, says so once, and at the stop how many; what it kept
// is whole and plays.
TEST_F(RecordingRun, ASlowDiskLeavesFramesOutOfTheRecordingNeverOutOfTracking) {
    slowFolder = folder.string();
    const auto started = std::chrono::steady_clock::now();
    const std::deque<cv::Mat> frames = movingFrames(60);
    const std::string live = record(frames, 100'000'000, recordingQueue);
    slowFolder.clear();
    const std::vector<std::string> lines = splitLines(live);
    EXPECT_EQ(lines.size(), 60u);
    const size_t kept = indexLines().size();
    EXPECT_LT(kept, 60u);
    // Every frame is kept or counted as left out; the one being written when the stop came may
    // land after the count.
    const std::string said = messages.str();
    EXPECT_EQ(said.rfind("The recording in " + folder.string() +
                             " leaves frames out: the disk does not keep up. They are tracked all "
                             "the same; the recording says how many it left out when it takes "
                             "them again.\n",
                         0),
              0u)
        << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
    const size_t counted = said.rfind(" left out ");
    ASSERT_NE(counted, std::string::npos) << said;
    const size_t leftOut = std::stoul(said.substr(counted + 10));
    EXPECT_GE(kept + leftOut, 59u) << said;
    EXPECT_LE(kept + leftOut, 60u) << said;
    std::cout << "a write sleeping 150 ms: " << kept << " of 60 frames kept, in "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()
              << " s" << std::endl;
    EXPECT_EQ(splitLines(replay(folder)).size(), kept);
}

// A disk that fills (a 3 MB file system, as root): the frames it cannot take are left out and
// said to be once, with why, and counted at the stop; every frame the index names is whole.
TEST_F(RecordingRun, AFullDiskLeavesFramesOutAndSaysSoOnce) {
    folder = scratch.path() / "disk";
    SmallFileSystem disk(folder, "size=3m");
    if (!disk.mounted()) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    const std::deque<cv::Mat> frames = movingFrames(40, {640, 480});
    const std::string live = record(frames);
    EXPECT_EQ(splitLines(live).size(), 40u);
    const std::string said = messages.str();
    EXPECT_NE(said.find("they cannot be written ("), std::string::npos) << said;
    EXPECT_NE(said.find("No space left on device)"), std::string::npos) << said;
    EXPECT_LE(std::count(said.begin(), said.end(), '\n'), 2) << said;
    const std::vector<std::string> index = indexLines();
    ASSERT_GT(index.size(), 0u);
    ASSERT_LT(index.size(), 40u);
    for (const std::string& line : index) {
        const std::optional<RecordedFrame> frame = parseIndexLine(line.substr(0, line.size() - 1));
        ASSERT_TRUE(frame) << line;
        EXPECT_FALSE(cv::imread((folder / frame->file).string()).empty()) << frame->file;
    }
}

}  // namespace
