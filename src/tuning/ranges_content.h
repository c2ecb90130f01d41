#pragma once
// What a ranges file holds, as text and as values: the color table in the three lines the
// program prints when it ends, and, on lines of their own that older files lack, the camera's
// color lock and the samples of each marker's colors that its teaches and adds took. Pure text
// work: no file is touched.

#include <optional>
#include <string>
#include <vector>

#include "base/color_lock.h"
#include "base/marker_colors.h"

// The most samples of one color a ranges file keeps.
constexpr size_t mostSamples = 8;

// A ranges file's values.
struct RangesContent {
    HsvRange table[markerColorCount];
    std::optional<ColorLock> lock;  // none: the camera's controls are left as they are
    // Per color, the marker's colors as taught and added (see vision/teaching.h), oldest first.
    std::vector<HsvRange> samples[markerColorCount];
};
bool operator==(const RangesContent& a, const RangesContent& b);
inline bool operator!=(const RangesContent& a, const RangesContent& b) {
    return !(a == b);
}

// Reads a ranges file's text: exactly the lines "green: ...", "red: ..." and "blue: ..." in that
// order, each the six labels H_MIN .. V_MAX in slider order, each followed by a whole number on
// that slider's track (0 to trackEnd); then, in any order and with blank lines between, where
// the colors are locked the line "camera: locked" (once) followed by any of the labels
// WB_TEMPERATURE, EXPOSURE and GAIN in that order, each with a whole number, and the samples,
// each on a line of its own that starts with the color's name and "sample:", followed by the
// six labels and whole numbers on the 0-179 and 0-255 scales, at most mostSamples per color,
// each a box of a marker's colors (no saturation or value minimum above its maximum, a hue that
// wraps past 179 spanning at most 90 hues); words separated by spaces. A UTF-8 byte-order mark
// may start the text, and a line may end in "\r\n". On success fills `content`
// and returns nothing; otherwise returns what is wrong, naming the line, e.g. "line 2: S_MAX is
// missing", with any text quoted from the file cut short and its non-printing bytes escaped, and
// leaves `content` alone.
std::optional<std::string> parseRanges(const std::string& text, RangesContent& content);

// The same for the table alone; a lock line is read and left out.
std::optional<std::string> parseRanges(const std::string& text,
                                       HsvRange (&table)[markerColorCount]);

// The text of a ranges file: formatThresholdTable's three lines, then the lock's, if any:
// "camera: locked WB_TEMPERATURE 4600 EXPOSURE 250", then the samples, green's, red's and
// blue's, each oldest first: "red sample: H_MIN 0 H_MAX 2 S_MIN 238 S_MAX 255 V_MIN 167 V_MAX
// 220".
std::string formatRanges(const RangesContent& content);

// Two versions merged part by part (each color's range with its samples, and the lock): what the
// file held when last read or written (`base`), what this program holds now (`ours`) and what the
// file holds now
// (`theirs`). A part only the file changed is taken from it; one only this program changed is
// kept; one both changed alike is taken; one both changed differently keeps this program's (a
// conflict).
struct RangesMerge {
    RangesContent content;
    bool takenIn[markerColorCount];   // the file's change was taken in
    bool conflict[markerColorCount];  // both changed it differently; this program's was kept
    bool lockTakenIn = false;
    bool lockConflict = false;
};
RangesMerge mergeRanges(const RangesContent& base, const RangesContent& ours,
                        const RangesContent& theirs);
