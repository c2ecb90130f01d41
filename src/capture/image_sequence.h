#pragma once
// Numbered image sequences such as frames/%04d.png, read file by file.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/frame_source.h"

// A numbered image sequence's name around its number: "frames/%04d.png" is "frames/", a width
// of 4 with zeros, and ".png".
struct SequencePattern {
    std::string before, after;
    int width = 0;

    // The file of number `index`, its number padded with zeros to `width` digits.
    std::string fileName(long index) const;
};

// The widest number a pattern may ask for: no path is longer.
constexpr int maxSequenceWidth = 4096;

// The pattern, when `path` has exactly one %d conversion, optionally zero-padded to any width up
// to maxSequenceWidth (%04d, %040d), and %% for a percent sign; nothing otherwise. The path is
// never used as a format itself.
std::optional<SequencePattern> parseSequencePattern(const std::string& path);

// A capture over the sequence: numbered from the first of 0 to 4 that exists up to the first
// number missing. A file that cannot be decoded is one frame lost rather than the end of the
// recording (FFmpeg's reader ends at an empty file). Its frames have no capture times.
std::unique_ptr<Capture> imageSequenceCapture(SequencePattern pattern);

// The image file of frame number `index`, or nothing past the last frame.
using FileOfFrame = std::function<std::optional<std::string>(long index)>;

// A capture over image files, one per frame, from the first frame number up to `lastFirst`
// that `files` names (looked for at every open) to the last it names; `recorded` tells, by frame
// number, what a recording's index says of each. A file that cannot be decoded is one frame
// lost. Its frames have no capture times.
std::unique_ptr<Capture> imageFilesCapture(FileOfFrame files, long lastFirst,
                                           std::vector<RecordedFrame> recorded);
