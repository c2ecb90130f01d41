// The example consumers against replays: the command file's only ever sees complete sets of
// four lines, and tells the file has gone stale about a second after the replay's last frame;
// the status file's acts only on offsets whose markers are seen, recently, as one blob each.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "outputs/command_file.h"
#include "outputs/status_file.h"
#include "programs.h"
#include "scene.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The consumer's line for a command file's content: its four lines joined by " | ".
std::string consumerLine(std::string content) {
    content.pop_back();
    for (size_t at; (at = content.find('\n')) != std::string::npos;) {
        content.replace(at, 1, " | ");
    }
    return content + "\n";
}

TEST(ExampleConsumer, SeesOnlyCompleteSetsAndTellsStalenessWithinASecondOrSo) {
    Workspace work;
    const fs::path consumerDirectory = work.scratch.path() / "consumer";
    fs::create_directories(consumerDirectory);
    Child consumer({{COMMAND_FILE_READER, work.commandFile.string()}, consumerDirectory});
    ASSERT_TRUE(eventually([&] { return !consumer.out().empty(); }, 5s));

    Child replay({{MARKER_TRACKER_REPLAY, DEMO_FRAMES "/%04d.png"}, work.directory});
    ASSERT_EQ(replay.waitFor(60s), 0);
    const auto lastRenewal = modificationTime(work.commandFile);

    const auto staleSaid = [&] { return consumer.out().find("stale:") != std::string::npos; };
    ASSERT_TRUE(eventually(staleSaid, 10s)) << consumer.out();
    const auto said = std::chrono::system_clock::now();
    // Never before a second has passed; after it, as soon as the consumer looks again, which a
    // busy machine may delay.
    EXPECT_GT(said - lastRenewal, 1s);
    consumer.signal(SIGTERM);
    consumer.waitFor(5s);

    // Every set the consumer printed is one the replay wrote, in the order written, and the
    // last is the file's final content.
    std::vector<std::string> written;
    MarkerPosition last[markerColorCount];
    for (int i = 0; i < demoFrameCount; ++i) {
        for (const SceneMarker& marker : demoMarkers(i)) {
            last[marker.color] = expectedCenter(marker);
        }
        written.push_back(consumerLine(formatCommandFile(last[Green], last[Red], last[Blue])));
    }
    const std::string out = consumer.out();
    const std::vector<std::string> lines = splitLines(out);
    ASSERT_GE(lines.size(), 3u) << out;
    EXPECT_EQ(lines.front().rfind("waiting for ", 0), 0u) << lines.front();
    EXPECT_EQ(lines.back().rfind("stale: ", 0), 0u) << lines.back();
    size_t next = 0;
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        while (next < written.size() && written[next] != lines[i]) {
            ++next;
        }
        EXPECT_LT(next, written.size()) << "not a set the replay wrote, or out of order";
    }
    EXPECT_EQ(lines[lines.size() - 2], written.back());
    EXPECT_GE(lines.size() - 2, 10u) << "the consumer missed most frames";
}

// A file an hour old, or dated an hour ahead (the clock was set back since it was written),
// says nothing about now: its values are never shown, only that it is stale.
TEST(ExampleConsumer, NeverShowsValuesFromAStaleFile) {
    struct Case {
        const char* name;
        std::chrono::seconds offset;  // of the file's time from now
        const char* told;
    };
    const Case cases[] = {
        {"an hour old", -3600s, "stale: not renewed for more than 1 s"},
        {"dated an hour ahead", 3600s, "stale: renewed in the future"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace work;
        {
            std::ofstream(work.commandFile)
                << "bowl y 500\nbowl z -400\nmouth y -300\nmouth z 200\n";
        }
        fs::last_write_time(work.commandFile, fs::file_time_type::clock::now() + c.offset);
        Child consumer({{COMMAND_FILE_READER, work.commandFile.string()}, work.directory});
        ASSERT_TRUE(eventually([&] { return !consumer.out().empty(); }, 10s));
        std::this_thread::sleep_for(500ms);  // several more looks at the file
        consumer.signal(SIGTERM);
        consumer.waitFor(5s);
        const std::vector<std::string> lines = splitLines(consumer.out());
        ASSERT_EQ(lines.size(), 1u) << consumer.out();
        EXPECT_EQ(lines[0].rfind(c.told, 0), 0u) << lines[0];
    }
}

// The lines status_reader printed for one offset ("bowl" or "mouth"), without the name.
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

// A replay of a scene where the red marker vanishes after frame 6 of 12 and a second blue blob
// shows in frames 10 to 12. The reader acts on the mouth's offsets only while red is in view, on
// the bowl's only while blue is one blob, says each reason once, and every offset it acts on is
// one the tracker wrote while both markers were in view.
TEST(ExampleStatusReader, ActsOnlyOnOffsetsWhoseMarkersAreSeenAsOneBlob) {
    Workspace work;
    const std::string pattern = writeRecording(work.scratch.path() / "frames", drawStatusScene());
    Child reader({{STATUS_READER, work.statusFile.string()}, work.scratch.path()});
    ASSERT_TRUE(eventually([&] { return splitLines(reader.out()).size() >= 2; }, 5s));
    Child replay({{MARKER_TRACKER_REPLAY, pattern}, work.directory});
    ASSERT_EQ(replay.waitFor(60s), 0);
    ASSERT_TRUE(eventually([&] { return reader.out().find("old") != std::string::npos; }, 10s))
        << reader.out();
    std::this_thread::sleep_for(300ms);  // any line it would wrongly repeat
    reader.signal(SIGTERM);
    reader.waitFor(5s);

    // The offsets written while both of an offset's markers were in view, one blob each.
    std::set<std::string> bowlSeen, mouthSeen;
    for (int i = 0; i < statusSceneLength; ++i) {
        MarkerPosition center[markerColorCount];
        bool inView[markerColorCount] = {};
        int count[markerColorCount] = {};
        for (const SceneMarker& marker : statusScene(i)) {
            center[marker.color] = expectedCenter(marker);
            inView[marker.color] = true;
            ++count[marker.color];
        }
        const CommandOffsets o = commandOffsets(center[Green], center[Red], center[Blue]);
        const auto pair = [](long long y, long long z) {
            return "y " + std::to_string(y) + " z " + std::to_string(z);
        };
        if (inView[Green] && inView[Blue] && count[Blue] == 1) {
            bowlSeen.insert(pair(o.bowlY, o.bowlZ));
        }
        if (inView[Green] && inView[Red]) {
            mouthSeen.insert(pair(o.mouthY, o.mouthZ));
        }
    }

    struct Expected {
        const char* offset;
        std::set<std::string> actedOn;
        std::vector<std::string> reasons;  // in order, the first with offsets acted on before it
    };
    const Expected expected[] = {
        {"bowl",
         bowlSeen,
         {"not acted on: blue shows 2 blobs", "not acted on: the status file is"}},
        {"mouth",
         mouthSeen,
         {"not acted on: red not seen for", "not acted on: the status file is"}},
    };
    const std::string out = reader.out();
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
        for (size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(lines[i]);
            if (lines[i].rfind("y ", 0) == 0) {
                EXPECT_EQ(e.actedOn.count(lines[i]), 1u) << "acted on an offset not vouched for";
            } else {
                EXPECT_EQ(lines[i].rfind("not acted on: ", 0), 0u);
            }
            if (i > 0) {
                EXPECT_NE(lines[i], lines[i - 1]) << "said twice";
            }
        }
    }
    EXPECT_LT(findFrom(linesFor(out, "mouth"), 0, "not acted on: red never seen"),
              findFrom(linesFor(out, "mouth"), 0, "y "))
        << out;

    // The last frame's status: red gone since frame 6, two blue blobs.
    const nlohmann::json status = nlohmann::json::parse(readFile(work.statusFile));
    EXPECT_EQ(status["frame"], statusSceneLength);
    EXPECT_EQ(status["markers"]["red"]["seen"], false);
    EXPECT_GE(status["markers"]["red"]["last_seen_ms"].get<int>(), 6 * 300);
    EXPECT_EQ(status["markers"]["blue"]["blobs"], 2);
    EXPECT_EQ(status["markers"]["green"]["last_seen_ms"], 0);
}

// A status file an hour old, or dated an hour ahead, or cut short: no offset is acted on, and
// the reason is said once for each, however many times the file is read.
TEST(ExampleStatusReader, NeverActsOnAStaleOrBrokenFile) {
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const auto content = [](double time) {
        const MarkerPosition positions[markerColorCount] = {{10, 20}, {30, 40}, {50, 60}};
        const MarkerSightings seen[markerColorCount] = {
            {true, 1, 0.0}, {true, 1, 0.0}, {true, 1, 0.0}};
        return formatStatusFile(5, {0, time}, positions, seen,
                                commandOffsets(positions[Green], positions[Red], positions[Blue]));
    };
    struct Case {
        const char* name;
        std::string content;
        std::chrono::seconds modified;  // from now
        const char* told;
    };
    const std::string fresh = content(now);
    const Case cases[] = {
        {"an hour old", content(now - 3600), 0s, "not acted on: the status file is 3600."},
        {"modified an hour ago", fresh, -3600s, "not acted on: the status file is 3600."},
        {"dated an hour ahead", content(now + 3600), 0s,
         "not acted on: the status file is dated in the future"},
        {"cut short", fresh.substr(0, fresh.size() / 2), 0s, "not acted on: an incomplete read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace work;
        std::ofstream(work.statusFile) << c.content;
        fs::last_write_time(work.statusFile, fs::file_time_type::clock::now() + c.modified);
        Child reader({{STATUS_READER, work.statusFile.string()}, work.directory});
        ASSERT_TRUE(eventually([&] { return splitLines(reader.out()).size() >= 2; }, 10s));
        std::this_thread::sleep_for(500ms);  // several more looks at the file
        reader.signal(SIGTERM);
        reader.waitFor(5s);
        const std::vector<std::string> lines = splitLines(reader.out());
        ASSERT_EQ(lines.size(), 2u) << reader.out();
        EXPECT_EQ(lines[0].rfind(std::string("bowl: ") + c.told, 0), 0u) << lines[0];
        EXPECT_EQ(lines[1].rfind(std::string("mouth: ") + c.told, 0), 0u) << lines[1];
    }
}

// Every read of the status file while a replay renews it, over and over, is one complete JSON
// object with every key, and the frames it tells only move on.
TEST(StatusFile, EveryReadWhileItIsRenewedIsCompleteJson) {
    Workspace work;
    const std::string pattern = writeRecording(work.scratch.path() / "frames", drawStatusScene());
    Child replay({{MARKER_TRACKER_REPLAY, "--loop", pattern}, work.directory});
    ASSERT_TRUE(eventually([&] { return fs::exists(work.statusFile); }, 30s)) << replay.err();
    int reads = 0;
    long lastFrame = 0;
    std::set<long> frames;
    const auto until = std::chrono::steady_clock::now() + 4s;
    while (std::chrono::steady_clock::now() < until) {
        const std::string text = readFile(work.statusFile);
        ++reads;
        nlohmann::json status;
        ASSERT_NO_THROW(status = nlohmann::json::parse(text)) << "read " << reads << ":\n" << text;
        ASSERT_TRUE(status["markers"]["blue"].contains("blobs")) << text;
        ASSERT_TRUE(status.contains("mouth")) << text;
        const long frame = status["frame"].get<long>();
        EXPECT_GE(frame, lastFrame);
        lastFrame = frame;
        frames.insert(frame);
    }
    EXPECT_GT(reads, 1000);
    EXPECT_GE(frames.size(), 5u) << "the file did not keep moving";
    replay.signal(SIGTERM);
    replay.waitFor(10s);
    EXPECT_EQ(replay.endingSignal(), SIGTERM);
}

}  // namespace
