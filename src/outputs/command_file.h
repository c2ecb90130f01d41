#pragma once
// The command file read by the wheelchair-side program, and how it is replaced safely.

#include <iosfwd>
#include <optional>
#include <string>
#include <utility>

#include "outputs/published_file.h"
#include "vision/detection.h"

// Where the command file goes, relative to the working directory.
constexpr const char* commandFilePath = "../../wheelchair_commands.txt";

// The command file's values: the green reference's coordinate minus the bowl's (blue) and the
// mouth's (red), times 100. In 64 bits: a difference of two 32-bit coordinates times 100 need
// not fit in 32.
struct CommandOffsets {
    long long bowlY = 0;
    long long bowlZ = 0;
    long long mouthY = 0;
    long long mouthZ = 0;
};
CommandOffsets commandOffsets(const MarkerPosition& green, const MarkerPosition& red,
                              const MarkerPosition& blue);

// The command file's four lines: bowl y, bowl z, mouth y, mouth z (see commandOffsets).
std::string formatCommandFile(const MarkerPosition& green, const MarkerPosition& red,
                              const MarkerPosition& blue);

// The command file's place, how the last attempt to write it went, and what it holds.
struct CommandFile : PublishedFile {
    explicit CommandFile(std::string path = commandFilePath)
        : PublishedFile{std::move(path), "command file"} {}
    std::optional<CommandOffsets> holds{};  // the values last written in this run, if any
};

// Once markerEverFound is 1, writes the command file with the lines for these positions (see
// publishFile) and notes them in `file.holds`; before that, leaves it alone. Whether this
// process may write it at all is the caller's to ask (mayPublish).
void writeCommandFile(const MarkerPosition& green, const MarkerPosition& red,
                      const MarkerPosition& blue, CommandFile& file, std::ostream& messages);
