/*
 * Writes and reads the index lines of a recording: the file name, the capture time, the starting
 * positions and the report line, separated by tabs. parseIndexLine accepts only the layout
 * formatIndexLine writes and returns nothing otherwise, so a torn or foreign line yields no frame
 * instead of a half-filled one.
 */
#include "base/recording_index.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

const char* const recordingIndexHeader =
    "# marker_tracker recording: frame file, capture time (Unix seconds), the positions the "
    "frame step started from, the report line\n";

std::string formatIndexLine(const RecordedFrame& frame) {
    char time[32];
    // Three decimals keep milliseconds; for example, 1765541234.5672 prints as 1765541234.567.
    std::snprintf(time, sizeof time, "%.3f", frame.unixSeconds);
    std::ostringstream line;
    line << frame.file << '\t' << time << "\tfound " << (frame.foundBefore ? 1 : 0);
    for (MarkerColor color : {Green, Red, Blue}) {
        line << ' ' << markerColorName(color) << ' ' << frame.before[color].x << ','
             << frame.before[color].y;
    }
    line << '\t' << frame.reportLine << '\n';
    return line.str();
}

namespace {

bool plainFileName(const std::string& name) {
    // Keeps a recorded file inside its folder: the name must be non-empty, hold no path separator,
    // and be neither "." nor "..".
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

std::optional<RecordedFrame> parseIndexLine(const std::string& line) {
    std::istringstream fields(line);
    RecordedFrame frame;
    std::string time, before;
    // The fourth field runs to the end of the line, so tabs inside the report line stay part of
    // it. A missing or empty report line refuses the whole line.
    if (line.empty() || line[0] == '#' || !std::getline(fields, frame.file, '\t') ||
        !std::getline(fields, time, '\t') || !std::getline(fields, before, '\t') ||
        !std::getline(fields, frame.reportLine) || !plainFileName(frame.file) ||
        frame.reportLine.empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    frame.unixSeconds = std::strtod(time.c_str(), &end);
    // The whole time field must be a number; for example, "12.5x" stops strtod at the 'x' and is
    // refused.
    if (end == time.c_str() || *end != '\0') {
        return std::nullopt;
    }
    std::istringstream words(before);
    std::string word;
    int found = 0;
    if (!(words >> word >> found) || word != "found" || (found != 0 && found != 1)) {
        return std::nullopt;
    }
    frame.foundBefore = found == 1;
    for (MarkerColor color : {Green, Red, Blue}) {
        char comma = 0;
        cv::Point& at = frame.before[color];
        // The colors must come in Green, Red, Blue order, each under its own name and followed by
        // an x,y pair joined by a comma.
        if (!(words >> word >> at.x >> comma >> at.y) || word != markerColorName(color) ||
            comma != ',') {
            return std::nullopt;
        }
    }
    return frame;
}
