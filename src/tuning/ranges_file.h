#pragma once
// The ranges file: the color table (and the camera's color lock) kept from one run to the next,
// in the lines the program prints when it ends, so the printed table can be pasted into it (see
// ranges_content.h). Other programs given the same file, and a person editing it, change it too:
// each frame takes their changes in.

#include <sys/types.h>

#include <ctime>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "outputs/published_file.h"
#include "tuning/ranges_content.h"
#include "tuning/threshold_table.h"

// The largest ranges file that is read. A table takes about 200 bytes, with every sample it may
// keep about 2 KB; a file past this size holds no table, and is refused without being read.
constexpr long largestRangesFile = 16 * 1024;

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
// is read and written: the links stay), and what the file held when it was last read or
// written.
struct RangesFile : PublishedFile {
    explicit RangesFile(std::string given)
        : PublishedFile{given, "ranges file"}, given(std::move(given)) {}
    std::string given;
    RangesContent holds{};
    FileStamp seen{};
    std::string damageTold{};   // the last damage told, so each is told once
    bool busyTold = false;      // another program holding its lock was told
    bool unlockedTold = false;  // a file system that cannot lock it was told
};

// Sets the live table and color lock from the ranges file where it exists; where it does not,
// keeps them (the file is made at the first change). Returns what is wrong, naming the file and the
// line, when it exists but cannot be read or used (not a regular file, larger than
// largestRangesFile, damaged); then the table, the lock and the file are left as they were.
std::optional<std::string> loadRangesFile(RangesFile& file);

// For a program's --ranges option: makes `file` the ranges file at `path`, sets the live table
// from it (see loadRangesFile), makes sure it can be kept (an empty path, a missing folder, a
// folder that refuses new files where the file cannot be rewritten in place either, all cannot),
// and removes what killed runs left beside it. Where it cannot be used, says so in one line on
// `messages` on behalf of `program`, and returns false: the program is to end with status 2.
bool openRangesFile(std::optional<RangesFile>& file, const std::string& path,
                    const std::string& program, std::ostream& messages);

// What a frame's look at the ranges file took in from it.
struct RangesTakenIn {
    std::vector<MarkerColor> colors;  // their sliders are to follow
    bool lock = false;                // the camera is to follow
};

// Once per frame: brings the live table and color lock and the ranges file into step, without
// waiting. A change made to the file since it was last read (by another program, or by hand) is
// merged into them (see mergeRanges); their own changes are then written to it (see
// publishFile), while this process holds a lock on the file that other programs doing the same
// respect. While another program holds that lock, nothing is read or written: that is told
// once, the change waits and is tried again at every frame, and the lock's end is told. Where
// the file system cannot lock at all (flock fails, as on some NFS mounts), the file is kept
// without a lock, and that is told once. A file that cannot be used is told once, neither taken
// in nor written over until it can. Every taking in and every conflict is told on `messages`.
// Returns what was taken in.
RangesTakenIn syncRangesFile(RangesFile& file, std::ostream& messages);

// The live table, the camera's lock and the samples, as a ranges file holds them.
RangesContent liveRanges();

// At the stop: a last syncRangesFile, then, where the file still does not hold the live table,
// lock and samples, tells so on `messages`, once.
void syncRangesFileAtStop(RangesFile& file, std::ostream& messages);
