#pragma once
// The status file beside the command file: for each marker whether it is seen now, since when it
// has not been, and whether its mask is ambiguous, with the offsets of the same frame. It lets a
// consumer tell the offsets it may act on from the ones kept from an earlier sighting.

#include <optional>
#include <string>
#include <utility>

#include "base/frame_time.h"
#include "outputs/command_file.h"
#include "outputs/published_file.h"
#include "vision/detection.h"

// Where the status file goes, relative to the working directory: beside the command file.
constexpr const char* statusFilePath = "../../wheelchair_status.json";

// What the run has seen of one marker.
struct MarkerSightings {
    bool seen = false;                       // found in the frame last processed
    int blobs = 0;                           // outer outlines in that frame's mask
    std::optional<double> lastSeenSteadyMs;  // capture of the last frame it was found in
};

// Notes what one frame, captured at `captured`, showed of a marker.
void noteSighting(MarkerSightings& sightings, const MarkerFind& find, const FrameTime& captured);

// The status file's content for processed frame number `frame` (from 1) captured at `captured`:
// one JSON object with "frame", "time" (Unix seconds with milliseconds), "markers" (for green,
// red and blue: "x", "y", "seen", "last_seen_ms" (null while never seen), "blobs") and "bowl"
// and "mouth" ({"y", "z"} from `offsets`, or null without them), ending in a line end.
std::string formatStatusFile(long frame, const FrameTime& captured,
                             const MarkerPosition (&positions)[markerColorCount],
                             const MarkerSightings (&sightings)[markerColorCount],
                             const std::optional<CommandOffsets>& offsets);

// The status file's place and how the last attempt to write it went.
struct StatusFile : PublishedFile {
    explicit StatusFile(std::string path = statusFilePath)
        : PublishedFile{std::move(path), "status file"} {}
};
