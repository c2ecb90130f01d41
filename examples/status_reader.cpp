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
// - the file reads as one JSON object of the status file's form: every key there, of its type
//   and within its range (a number that is not finite, a string where a boolean belongs, a width
//   of 0, a negative area: the file is damaged, and nothing in it is acted on);
// - the tracker runs and has its camera: "running" true, "camera_lost" false;
// - the file is fresh: its "time" (when the frame was captured) and its modification time are
//   both within 2 x "period_ms" of now (a time in the future counts as stale: the clock was set
//   back);
// - the tracker vouches for the offset: "trusted" holds it, which it does only where both of
//   its markers (blue and green for the bowl, red and green for the mouth) were identified in
//   that frame as the markers themselves, not look-alikes.
// Otherwise it prints one line that says why, such as
//   mouth: not acted on: red not seen for 1.8 s
//   bowl: not acted on: blue shows 2 blobs, none identified as the marker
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

// No status file is larger, nor nests deeper.
constexpr size_t largestFile = 65536;
constexpr int deepestNesting = 8;

double unixNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// How deep the text's objects and arrays nest, strings left out.
int nesting(const std::string& text) {
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// The JSON value of the text, or nothing where it is no JSON, too large, too deep, or holds a
// number that is not finite.
std::optional<json> parse(const std::string& text) {
    // A byte-order mark, which the library would pass over, is refused as Python's reader does.
    if (text.size() > largestFile || nesting(text) > deepestNesting ||
        text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        return std::nullopt;
    }
    try {
        return json::parse(text);
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

// What makes a file no status file, in words.
struct Damaged {
    std::string what;
};

const json& member(const json& parent, const std::string& key, const std::string& path) {
    const auto found = parent.find(key);
    if (found == parent.end()) {
        throw Damaged{path + key + " is missing"};
    }
    return *found;
}

void boolean(const json& parent, const std::string& key, const std::string& path = "") {
    if (!member(parent, key, path).is_boolean()) {
        throw Damaged{path + key + " is not true or false"};
    }
}

void whole(const json& parent, const std::string& key, long long lowest, long long highest,
           const std::string& path = "", bool nullable = false) {
    const json& value = member(parent, key, path);
    if (value.is_null() && nullable) {
        return;
    }
    bool inRange = false;
    if (value.is_number_unsigned()) {
        const auto number = value.get<unsigned long long>();
        inRange = highest >= 0 && number <= static_cast<unsigned long long>(highest) &&
                  (lowest <= 0 || number >= static_cast<unsigned long long>(lowest));
    } else if (value.is_number_integer()) {
        const auto number = value.get<long long>();
        inRange = number >= lowest && number <= highest;
    }
    if (!inRange) {
        throw Damaged{path + key + " is not " + (nullable ? "null or " : "") +
                      "a whole number from " + std::to_string(lowest) + " to " +
                      std::to_string(highest)};
    }
}

void positive(const json& parent, const std::string& key, const std::string& path = "") {
    const json& value = member(parent, key, path);
    if (!value.is_number() || !(value.get<double>() > 0)) {
        throw Damaged{path + key + " is not a number above 0"};
    }
}

// The object at `key`, or null where `nullable` allows it.
const json& object(const json& parent, const std::string& key, const std::string& path = "",
                   bool nullable = false) {
    const json& value = member(parent, key, path);
    if (!value.is_object() && !(nullable && value.is_null())) {
        throw Damaged{path + key + " is not " + (nullable ? "null or " : "") + "an object"};
    }
    return value;
}

constexpr long long farthest = 10'000'000'000'000;  // 1e13
constexpr long long farthestPixel = 1'000'000'000;
constexpr long long mostPixels = 1'000'000'000'000;
constexpr long long mostMs = 1'000'000'000'000'000;

void checkOffset(const json& parent, const std::string& key, const std::string& path = "") {
    const json& offset = object(parent, key, path, true);
    if (!offset.is_null()) {
        for (const char* axis : {"y", "z"}) {
            whole(offset, axis, -farthest, farthest, path + key + ".");
        }
    }
}

// Throws Damaged, naming what, where the status file's form is broken; the checks and their
// order are the Python reader's.
void check(const json& status) {
    if (!status.is_object()) {
        throw Damaged{"it is not an object"};
    }
    boolean(status, "running");
    boolean(status, "camera_lost");
    positive(status, "time");
    whole(status, "period_ms", 1, 3600000);
    whole(status, "frame", 0, mostMs);
    whole(status, "width", 1, 100000);
    whole(status, "height", 1, 100000);
    const json& markers = object(status, "markers");
    for (const char* name : {"green", "red", "blue"}) {
        const json& marker = object(markers, name, "markers.");
        const std::string path = std::string("markers.") + name + ".";
        whole(marker, "x", -farthestPixel, farthestPixel, path);
        whole(marker, "y", -farthestPixel, farthestPixel, path);
        boolean(marker, "seen", path);
        whole(marker, "last_seen_ms", 0, mostMs, path, true);
        whole(marker, "blobs", 0, farthestPixel, path);
        whole(marker, "area", 1, mostPixels, path, true);
        const json& identified = object(marker, "marker", path, true);
        if (!identified.is_null()) {
            whole(identified, "x", -farthestPixel, farthestPixel, path + "marker.");
            whole(identified, "y", -farthestPixel, farthestPixel, path + "marker.");
            whole(identified, "area", 1, mostPixels, path + "marker.");
        }
    }
    checkOffset(status, "bowl");
    checkOffset(status, "mouth");
    const json& trusted = object(status, "trusted");
    checkOffset(trusted, "bowl", "trusted.");
    checkOffset(trusted, "mouth", "trusted.");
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

std::string seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", s);
    return text;
}

// Why the tracker's file as a whole cannot be acted on, read at Unix time `now` from a file
// modified at `modified`; nothing when it can.
std::optional<Verdict> whyNotFile(const char* offset, const json& status, double now,
                                  double modified) {
    if (!status["running"].get<bool>()) {
        return notActedOn(offset, "stopped", "the tracker has stopped");
    }
    if (status["camera_lost"].get<bool>()) {
        return notActedOn(offset, "camera lost", "the tracker's camera is lost");
    }
    const double captured = status["time"].get<double>();
    if (captured > now || modified > now) {
        return notActedOn(offset, "future", "the status file is dated in the future");
    }
    const long long periodMs = status["period_ms"].get<long long>();
    if ((now - std::min(captured, modified)) * 1000 > 2.0 * static_cast<double>(periodMs)) {
        return notActedOn(offset, "stale",
                          "the status file is stale (not renewed within 2 x " +
                              std::to_string(periodMs) + " ms)");
    }
    return std::nullopt;
}

// Why `name`'s marker was not identified in the frame; nothing when it was.
std::optional<Verdict> whyNotIdentified(const char* offset, const json& status, const char* name) {
    const json& marker = status["markers"][name];
    if (!marker["marker"].is_null()) {
        return std::nullopt;
    }
    const std::string n = name;
    if (marker["last_seen_ms"].is_null()) {
        return notActedOn(offset, "never " + n, n + " never seen");
    }
    if (!marker["seen"].get<bool>()) {
        return notActedOn(
            offset, "unseen " + n,
            n + " not seen for " + seconds(marker["last_seen_ms"].get<double>() / 1000));
    }
    const long long blobs = marker["blobs"].get<long long>();
    if (blobs > 1) {
        return notActedOn(
            offset, "blobs " + n + std::to_string(blobs),
            n + " shows " + std::to_string(blobs) + " blobs, none identified as the marker");
    }
    return notActedOn(offset, "unidentified " + n, n + " not identified as the marker");
}

// Whether the offset named `offset`, made from `target`'s position against green's, may be acted
// on in `status`.
Verdict judge(const char* offset, const char* target, const json& status, double now,
              double modified) {
    if (std::optional<Verdict> why = whyNotFile(offset, status, now, modified)) {
        return *why;
    }
    const json& trusted = status["trusted"][offset];
    if (trusted.is_null()) {
        for (const char* name : {target, "green"}) {
            if (std::optional<Verdict> why = whyNotIdentified(offset, status, name)) {
                return *why;
            }
        }
        return notActedOn(offset, "untrusted", "not vouched for in this frame");
    }
    const std::string line =
        std::string(offset) + ": y " + trusted["y"].dump() + " z " + trusted["z"].dump();
    return {line, line};
}

Verdict verdict(const char* offset, const char* target, const std::optional<Reading>& reading,
                double now) {
    if (!reading) {
        return notActedOn(offset, "absent", "no status file (yet)");
    }
    const std::optional<json> status = parse(reading->text);
    if (!status) {
        // A read that caught the tracker rewriting the file in place, or damage.
        return notActedOn(offset, "unreadable",
                          "the status file does not read as JSON (caught mid-rewrite, or "
                          "damaged)");
    }
    try {
        check(*status);
    } catch (const Damaged& damage) {
        return notActedOn(offset, "damaged " + damage.what,
                          "the status file is damaged (" + damage.what + ")");
    }
    return judge(offset, target, *status, now, reading->modified);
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
        const std::optional<Reading> reading = readPublishedFile(path, largestFile);
        const double now = unixNow();
        for (int i = 0; i < 2; ++i) {
            const Verdict v = verdict(offsets[i], targets[i], reading, now);
            if (v.key != said[i]) {
                std::cout << v.line << std::endl;
                said[i] = v.key;
            }
        }
        watch.await(20);
    }
}
