// An example consumer of the tracker's status file, as a wheelchair-side program would read it
// to know which offsets it may act on. It stands alone: C++17, Linux system calls and a JSON
// library from Debian (nlohmann-json3-dev), nothing from the tracker. examples/status_reader.py
// is the same in Python, line for line.
//
//   status_reader PATH
//
// For the bowl and for the mouth it prints the offsets, one line such as
//   mouth: y -9800 z 12000
// only while all of these hold:
// - the file reads as one whole JSON object (while the tracker rewrites it in place, a read may
//   catch the new content with the end of the old: that is "not yet");
// - the tracker runs and has its camera: "running" true, "camera_lost" false;
// - the file is fresh: its "time" (when the frame was captured) and its modification time are
//   both within 2 x "period_ms" of now (a time in the future counts as stale: the clock was set
//   back);
// - the offset's marker (blue for the bowl, red for the mouth) and the green reference were
//   both seen in that frame ("seen"), each as exactly one blob, and neither blob covers more
//   than a quarter of the frame (a range that takes in the background is no marker).
// Otherwise it prints one line that says why, such as
//   mouth: not acted on: red not seen for 1.8 s
//   bowl: not acted on: blue shows 2 blobs
// Each line is printed once per change (new offsets, or another reason), not at every look.
// Ends on Ctrl-C.
//
// How it reads, and why: as command_file_reader does (see read_file.h); inotify wakes it for
// each replacement, and it also looks every 20 ms, which is what tells it the file has gone
// stale.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "read_file.h"

namespace {

using nlohmann::json;

// A blob covering more of the frame than this is taken for background, not for a marker.
constexpr double largestMarkerShare = 0.25;

double unixNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", s);
    return text;
}

// What to say about one offset, and what counts as a change: `key` stays the same while the
// reason does, so each reason is said once.
struct Verdict {
    std::string key;
    std::string line;
};

Verdict notActedOn(const char* offset, const std::string& key, const std::string& why) {
    return {key, std::string(offset) + ": not acted on: " + why};
}

// Why the tracker's file as a whole cannot be acted on, read at Unix time `now` from a file
// modified at `modified`; nothing when it can.
std::optional<std::string> whyNotFile(const json& status, double now, double modified,
                                      std::string& key) {
    if (!status.at("running").get<bool>()) {
        key = "stopped";
        return "the tracker has stopped";
    }
    if (status.at("camera_lost").get<bool>()) {
        key = "camera lost";
        return "the tracker's camera is lost";
    }
    const double time = status.at("time").get<double>();
    if (time > now || modified > now) {
        key = "future";
        return "the status file is dated in the future";
    }
    const long periodMs = status.at("period_ms").get<long>();
    if ((now - std::min(time, modified)) * 1000 > 2.0 * periodMs) {
        key = "stale";
        return "the status file is stale (not renewed within 2 x " + std::to_string(periodMs) +
               " ms)";
    }
    return std::nullopt;
}

// Why `name`'s marker cannot be acted on in `status`; nothing when it can.
std::optional<std::string> whyNotMarker(const json& status, const char* name, std::string& key) {
    const json& marker = status.at("markers").at(name);
    const json& lastSeen = marker.at("last_seen_ms");
    if (lastSeen.is_null()) {
        key = std::string("never ") + name;
        return std::string(name) + " never seen";
    }
    if (!marker.at("seen").get<bool>()) {
        key = std::string("unseen ") + name;
        return std::string(name) + " not seen for " + seconds(lastSeen.get<double>() / 1000);
    }
    const int blobs = marker.at("blobs").get<int>();
    if (blobs != 1) {
        key = std::string("blobs ") + name + std::to_string(blobs);
        return std::string(name) + " shows " + std::to_string(blobs) + " blobs";
    }
    const double frame = status.at("width").get<double>() * status.at("height").get<double>();
    const double share = marker.at("area").get<double>() / frame;
    if (share > largestMarkerShare) {
        key = std::string("large ") + name;
        return std::string(name) + "'s blob covers " + std::to_string(std::lround(share * 100)) +
               " % of the frame";
    }
    return std::nullopt;
}

// Whether the offset named `offset`, made from `target`'s position against green's, may be acted
// on in `status`.
Verdict judge(const char* offset, const char* target, const json& status, double now,
              double modified) {
    std::string key;
    if (const std::optional<std::string> why = whyNotFile(status, now, modified, key)) {
        return notActedOn(offset, key, *why);
    }
    if (status.at(offset).is_null()) {
        return notActedOn(offset, "no offsets", "no offsets yet (no marker seen so far)");
    }
    for (const char* name : {target, "green"}) {
        if (const std::optional<std::string> why = whyNotMarker(status, name, key)) {
            return notActedOn(offset, key, *why);
        }
    }
    const json& values = status.at(offset);
    const std::string line =
        std::string(offset) + ": y " + values.at("y").dump() + " z " + values.at("z").dump();
    return {line, line};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: status_reader PATH" << std::endl;
        return 2;
    }
    const std::string path = argv[1];

    FolderWatch watch(path);
    if (!watch.problem().empty()) {
        std::cerr << "status_reader: " << watch.problem() << std::endl;
        return 1;
    }

    const char* const offsets[] = {"bowl", "mouth"};
    const char* const targets[] = {"blue", "red"};
    std::string said[2];
    for (;;) {
        Verdict verdicts[2];
        const std::optional<Reading> reading = readPublishedFile(path);
        const double now = unixNow();
        for (int i = 0; i < 2; ++i) {
            if (!reading) {
                verdicts[i] = notActedOn(offsets[i], "absent", "no status file (yet)");
                continue;
            }
            try {
                verdicts[i] = judge(offsets[i], targets[i], json::parse(reading->text), now,
                                    reading->modified);
            } catch (const json::exception&) {
                // Only while the tracker rewrites the file in place can a read catch a mix.
                verdicts[i] = notActedOn(offsets[i], "incomplete", "an incomplete read (not yet)");
            }
        }
        for (int i = 0; i < 2; ++i) {
            if (verdicts[i].key != said[i]) {
                std::cout << verdicts[i].line << std::endl;
                said[i] = verdicts[i].key;
            }
        }

        watch.await(20);
    }
}
