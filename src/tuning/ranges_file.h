#pragma once
// The ranges file: the color table kept from one run to the next, in the three lines the
// program prints when it ends, so the printed table can be pasted into it. Other programs given
// the same file, and a person editing it, change it too: each frame takes their changes in.

#include <sys/types.h>

#include <ctime>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "outputs/published_file.h"
#include "tuning/threshold_table.h"

// The largest ranges file that is read. A table takes about 200 bytes; a file past this size
// holds no table, and is refused without being read.
constexpr long largestRangesFile = 16 * 1024;

// Reads the table from a ranges file's text: exactly the lines "green: ...", "red: ..." and
// "blue: ..." in that order, each the six labels H_MIN .. V_MAX in slider order, each followed
// by a whole number on that slider's track (0 to trackEnd), separated by spaces (a UTF-8
// byte-order mark may start the text, a line may end in "\r\n", and blank lines may follow). On
// success fills `table` and returns nothing; otherwise returns what is wrong, naming the line,
// e.g. "line 2: S_MAX is missing", with any text quoted from the file cut short and its
// non-printing bytes escaped, and leaves `table` alone.
std::optional<std::string> parseRanges(const std::string& text,
                                       HsvRange (&table)[markerColorCount]);

// Three tables merged color by color: what the file held when last read or written (`base`),
// what this program's table holds now (`ours`) and what the file holds now (`theirs`). A color
// only the file changed is taken from it; one only this program changed is kept; one both
// changed alike is taken; one both changed differently keeps this program's (a conflict).
struct RangesMerge {
    HsvRange table[markerColorCount];
    bool takenIn[markerColorCount];   // the file's change was taken into the table
    bool conflict[markerColorCount];  // both changed it differently; this program's was kept
};
RangesMerge mergeRanges(const HsvRange (&base)[markerColorCount],
                        const HsvRange (&ours)[markerColorCount],
                        const HsvRange (&theirs)[markerColorCount]);

// What tells one version of a file from another without reading it.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
};
bool operator==(const FileStamp& a, const FileStamp& b);

// The ranges file: the path given, the file it leads to through any symbolic links (where it
// is read and written: the links stay), and the table the file held when it was last read or
// written.
struct RangesFile : PublishedFile {
    explicit RangesFile(std::string given)
        : PublishedFile{given, "ranges file"}, given(std::move(given)) {}
    std::string given;
    HsvRange holds[markerColorCount]{};
    FileStamp seen{};
    std::string damageTold{};  // the last damage told, so each is told once
};

// Sets the live table from the ranges file where it exists; where it does not, keeps the table
// (the file is made at the first change). Returns what is wrong, naming the file and the line,
// when it exists but cannot be read or used (not a regular file, larger than largestRangesFile,
// damaged); then the table and the file are left as they were.
std::optional<std::string> loadRangesFile(RangesFile& file);

// For a program's --ranges option: makes `file` the ranges file at `path`, sets the live table
// from it (see loadRangesFile), makes sure it can be kept (an empty path, a missing folder, a
// folder that refuses new files where the file cannot be rewritten in place either, all cannot),
// and removes what killed runs left beside it. Where it cannot be used, says so in one line on
// `messages` on behalf of `program`, and returns false: the program is to end with status 2.
bool openRangesFile(std::optional<RangesFile>& file, const std::string& path,
                    const std::string& program, std::ostream& messages);

// Once per frame: brings the live table and the ranges file into step, without waiting. A change
// made to the file since it was last read (by another program, or by hand) is merged into the
// table (see mergeRanges); the table's own changes are then written to it (see publishFile),
// while this process holds a lock on the file that other programs doing the same respect. A
// file that cannot be used is told once, neither taken in nor written over until it can. Every
// taking in and every conflict is told on `messages`. Returns the colors taken in from the file,
// whose sliders are to follow.
std::vector<MarkerColor> syncRangesFile(RangesFile& file, std::ostream& messages);
