#pragma once
// The command file read by the wheelchair-side program, and how it is replaced safely.

#include <iosfwd>
#include <string>
#include <utility>

#include "detection.h"
#include "published_file.h"

// Where the command file goes, relative to the working directory.
constexpr const char* commandFilePath = "../../wheelchair_commands.txt";

// The command file's four lines: bowl y, bowl z, mouth y, mouth z, each the green reference's
// coordinate minus the target's, times 100.
std::string formatCommandFile(const MarkerPosition& green, const MarkerPosition& red,
                              const MarkerPosition& blue);

// The command file's place and how the last attempt to write it went.
struct CommandFile : PublishedFile {
    explicit CommandFile(std::string path = commandFilePath)
        : PublishedFile{std::move(path), "command file"} {}
};

// Once markerEverFound is 1, writes the command file with the lines for these positions (see
// publishFile); before that, leaves it alone. Whether this process may write it at all is the
// caller's to ask (mayPublish).
void writeCommandFile(const MarkerPosition& green, const MarkerPosition& red,
                      const MarkerPosition& blue, CommandFile& file, std::ostream& messages);
