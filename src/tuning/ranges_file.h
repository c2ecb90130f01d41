#pragma once
// The ranges file: the color table kept from one run to the next, in the three lines the
// program prints when it ends, so the printed table can be pasted into it.

#include <iosfwd>
#include <optional>
#include <string>
#include <utility>

#include "outputs/published_file.h"
#include "tuning/threshold_table.h"

// The largest bound a ranges file may hold: the built-in table's red reaches 256.
constexpr int largestBound = 256;

// Reads the table from a ranges file's text: exactly the lines "green: ...", "red: ..." and
// "blue: ..." in that order, each the six labels H_MIN .. V_MAX in slider order, each followed
// by a whole number from 0 to largestBound, separated by spaces (a line may end in "\r\n", and
// blank lines may follow). On success fills `table` and returns nothing; otherwise returns what
// is wrong, naming the line, e.g. "line 2: S_MAX is missing", and leaves `table` alone.
std::optional<std::string> parseRanges(const std::string& text,
                                       HsvRange (&table)[markerColorCount]);

// The ranges file's place, how the last attempt to write it went, and what it holds.
struct RangesFile : PublishedFile {
    explicit RangesFile(std::string path) : PublishedFile{std::move(path), "ranges file"} {}
    // The table the file holds (or, before it exists, the table the run started from), as
    // formatThresholdTable writes it: compared as a table, a file pasted by hand with other
    // spacing or line ends is not rewritten before anything changes.
    std::string holds;
};

// Sets the live table from the ranges file at file.path where it exists; where it does not,
// keeps the table (the file is made at the first change). Returns what is wrong, naming the file
// and the line, when it exists but cannot be read or used; then the table and the file are left
// as they were.
std::optional<std::string> loadRangesFile(RangesFile& file);

// Writes the live table to the ranges file (see publishFile) when it differs from what the file
// holds; says on `messages` once when it cannot, and once when it can again.
void saveRangesFile(RangesFile& file, std::ostream& messages);

// For a program's --ranges option: makes `file` the ranges file at `path` and sets the live
// table from it (see loadRangesFile). Where it cannot be used, says so in one line on `messages`
// on behalf of `program`, and returns false: the program is to end with status 2.
bool openRangesFile(std::optional<RangesFile>& file, const std::string& path,
                    const std::string& program, std::ostream& messages);
