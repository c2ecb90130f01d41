// An example consumer of the tracker's command file, as a wheelchair-side program would read
// it. It stands alone: plain C++17 and Linux system calls, nothing from the tracker.
//
//   command_file_reader PATH
//
// It prints the four values each time they change, one line such as
//   bowl y 500 | bowl z -400 | mouth y -300 | mouth z 200
// but only values from a fresh file: one renewed within the last second. It says once when the
// file goes stale (the tracker is stopped or gets no frames) and once when it is fresh again,
// and shows no values meanwhile. Ends on Ctrl-C.
//
// What a consumer of the command file alone cannot know, and status_reader does: whether the
// values are the markers' at all. The file holds the last position found of each color, so
// - a marker out of sight keeps its last position, and one never seen counts as (0, 0);
// - a look-alike of a marker's color (a red cup, a blue cloth, sauce on a spoon) moves the
//   values to the look-alike, whenever the tracker's mask holds it;
// - a marker covered by a hand keeps its place while a look-alike elsewhere may take over;
// - the file is rewritten in every frame the camera gives, also while none of this is known.
// So the values here are fit to be shown, not to move an arm: a program that acts on them reads
// the status file's "trusted" offsets instead (see status_reader.cpp).
//
// How it reads, and why:
// - The file is opened, read and closed for every read (read_file.h, shared with status_reader).
//   The tracker replaces the file rather than rewriting it, so a descriptor kept open would go
//   on showing the file it first opened.
// - It is woken by inotify when a file is moved into the directory under the file's name (each
//   replacement), or closed after writing (the tracker's fallback of rewriting in place), and
//   also looks every 100 ms, which is what tells it the file has gone stale.
// - The age is that of the very file it read: fstat of the descriptor the values came from, not
//   a second look at the path, which may by then name a newer file. It is checked before the
//   values are shown. A modification time in the future (the clock was set back after the
//   file was written) proves nothing about freshness, so it counts as stale too.
// - Anything but four complete lines in the expected order is not acted on; the next read is
//   awaited. That only happens while the tracker rewrites the file in place.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "read_file.h"

namespace {

struct Commands {
    long bowlY, bowlZ, mouthY, mouthZ;
    bool operator==(const Commands& o) const {
        return bowlY == o.bowlY && bowlZ == o.bowlZ && mouthY == o.mouthY && mouthZ == o.mouthZ;
    }
};

// The four values, if `text` is exactly the four lines in their order.
std::optional<Commands> parse(const std::string& text) {
    Commands c{};
    int used = 0;
    if (std::sscanf(text.c_str(), "bowl y %ld\nbowl z %ld\nmouth y %ld\nmouth z %ld\n%n", &c.bowlY,
                    &c.bowlZ, &c.mouthY, &c.mouthZ, &used) != 4 ||
        static_cast<size_t>(used) != text.size() || text.empty() || text.back() != '\n') {
        return std::nullopt;
    }
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: command_file_reader PATH" << std::endl;
        return 2;
    }
    const std::string path = argv[1];
    const double staleAfter = 1.0;

    FolderWatch watch(path);
    if (!watch.problem().empty()) {
        std::cerr << "command_file_reader: " << watch.problem() << std::endl;
        return 1;
    }

    std::optional<Commands> last;
    bool toldAbsent = false, stale = false;
    for (;;) {
        watch.await(100);

        const std::optional<Reading> reading = readPublishedFile(path);
        if (!reading) {
            if (!toldAbsent) {
                std::cout << "waiting for " << path << " (absent until a marker is first seen)"
                          << std::endl;
                toldAbsent = true;
            }
            continue;
        }
        // Freshness first: values from a stale file are never shown.
        const double age =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                .count() -
            reading->modified;
        const bool fresh = age >= 0 && age <= staleAfter;
        if (!fresh) {
            if (!stale) {
                std::cout << (age < 0 ? "stale: renewed in the future by this machine's clock, so "
                                        "its age is unknown; not acted on"
                                      : "stale: not renewed for more than 1 s; the tracker is "
                                        "stopped or gets no frames")
                          << std::endl;
                stale = true;
                last.reset();  // the next fresh values are shown, even if the same
            }
            continue;
        }
        if (stale) {
            std::cout << "fresh again" << std::endl;
            stale = false;
        }
        const std::optional<Commands> now = parse(reading->text);
        if (!now) {
            std::cout << "incomplete read, not acted on" << std::endl;
            continue;
        }
        if (!last || !(*now == *last)) {
            std::cout << "bowl y " << now->bowlY << " | bowl z " << now->bowlZ << " | mouth y "
                      << now->mouthY << " | mouth z " << now->mouthZ << std::endl;
            last = now;
        }
    }
}
