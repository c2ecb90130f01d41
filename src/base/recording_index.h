#pragma once
// The index of a recording the tracker made of what it processed (--record, and a Ctrl+S
// snapshot, a one-frame recording): one line per frame kept, in the order processed. Pure text
// work: no file is touched.

#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "base/marker_colors.h"

// The index's name in a recording's folder.
constexpr const char* recordingIndexName = "index.txt";

// Its first line, which says what it is and what each line holds.
extern const char* const recordingIndexHeader;

// One frame of a recording: its file (in the recording's folder), when it was captured, the
// marker positions the frame step started from (the last found of each color; (0, 0) before
// the first find) and whether any marker had been found before, and the report line the frame
// gave, without its line end.
struct RecordedFrame {
    std::string file;
    double unixSeconds = 0;
    bool foundBefore = false;
    cv::Point before[markerColorCount];
    std::string reportLine;
};

// "00000012.png\t1765541234.567\tfound 1 green 105,60 red 108,58 blue 100,64\tRED:(...) ...\n".
std::string formatIndexLine(const RecordedFrame& frame);

// The frame a line of the index holds, without its line end; nothing for the header, a blank
// line or a line that is not whole (a run cut short while it wrote one). A file name is a plain
// name of the folder: one with a slash, or "." or "..", is refused.
std::optional<RecordedFrame> parseIndexLine(const std::string& line);
