// An example consumer of the tracker's status file, as a wheelchair-side program would read it
// to know which offsets it may act on. It stands alone: C++17, Linux system calls and a JSON
// library from Debian (nlohmann-json3-dev), nothing from the tracker.
//
//   status_reader PATH
//
// For the bowl and for the mouth it prints the offsets, one line such as
//   mouth: y -9800 z 12000
// only while all of these hold:
// - the file is fresh: its "time" (when the frame was captured) and its modification time are
//   both within the last second (a time in the future counts as stale: the clock was set back);
// - the offset's marker (blue for the bowl, red for the mouth) and the green reference were both
//   seen within the last 500 ms;
// - each of them shows exactly one blob, so the position is not a guess between two.
// Otherwise it prints one line that says why, such as
//   mouth: not acted on: red not seen for 1.8 s
//   bowl: not acted on: blue shows 2 blobs
// Each line is printed once per change (new offsets, or another reason), not at every look.
// Ends on Ctrl-C.
//
// How it reads, and why: as command_file_reader does (see read_file.h); inotify wakes it for
// each replacement, and it also looks every 100 ms, which is what tells it the file has gone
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

constexpr double staleAfterS = 1.0;
constexpr double unseenAfterMs = 500;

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
// reason does (a marker unseen for 0.6 s and then 0.7 s is one reason), so each reason is said
// once.
struct Verdict {
    std::string key;
    std::string line;
};

Verdict notActedOn(const char* offset, const std::string& key, const std::string& why) {
    return {key, std::string(offset) + ": not acted on: " + why};
}

// Whether the offset named `offset`, made from `target`'s position against green's, may be acted
// on in `status`, read at Unix time `now` from a file modified at `modified`.
Verdict judge(const char* offset, const char* target, const json& status, double now,
              double modified) {
    const double time = status.at("time").get<double>();
    if (time > now || modified > now) {
        return notActedOn(offset, "future", "the status file is dated in the future");
    }
    const double age = now - std::min(time, modified);
    if (age > staleAfterS) {
        return notActedOn(offset, "stale", "the status file is " + seconds(age) + " old");
    }
    if (status.at(offset).is_null()) {
        return notActedOn(offset, "no offsets", "no offsets yet (no marker seen so far)");
    }
    for (const char* name : {target, "green"}) {
        const json& marker = status.at("markers").at(name);
        const json& lastSeen = marker.at("last_seen_ms");
        if (lastSeen.is_null()) {
            return notActedOn(offset, std::string("never ") + name,
                              std::string(name) + " never seen");
        }
        // From the frame's capture to now, not only to the frame. A marker missing from the
        // latest frame is not acted on however recently it was seen: its mask holds no blob.
        const double unseenMs = lastSeen.get<double>() + (now - time) * 1000;
        if (!marker.at("seen").get<bool>() || unseenMs > unseenAfterMs) {
            return notActedOn(offset, std::string("unseen ") + name,
                              std::string(name) + " not seen for " + seconds(unseenMs / 1000));
        }
        const int blobs = marker.at("blobs").get<int>();
        if (blobs != 1) {
            const std::string count = std::to_string(blobs);
            return notActedOn(offset, std::string("blobs ") + name + count,
                              std::string(name) + " shows " + count + " blobs");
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
                verdicts[i] = notActedOn(offsets[i], "incomplete", "an incomplete read");
            }
        }
        for (int i = 0; i < 2; ++i) {
            if (verdicts[i].key != said[i]) {
                std::cout << verdicts[i].line << std::endl;
                said[i] = verdicts[i].key;
            }
        }

        watch.await(100);
    }
}
