#pragma once
// The status file beside the command file: whether the tracker runs and has its camera, how
// often the file is renewed, and for each marker whether it is seen now, since when it has not
// been, whether its mask is ambiguous and how large its blob is, with the offsets of the same
// frame. It lets a consumer tell the offsets it may act on from the ones kept from an earlier
// sighting, and from a tracker that has stopped.

#include <optional>
#include <string>
#include <utility>

#include "base/frame_time.h"
#include "outputs/command_file.h"
#include "outputs/published_file.h"
#include "vision/detection.h"

// Where the status file goes, relative to the working directory: beside the command file.
constexpr const char* statusFilePath = "../../wheelchair_status.json";

// The blob identified as a marker in one frame (see vision/marker_identity.h).
struct IdentifiedMarker {
    MarkerPosition position;  // its center, truncated as a position is
    long long area = 0;       // its mask pixels
};

// What the run has seen of one marker.
struct MarkerSightings {
    bool seen = false;                         // found in the frame last processed
    int blobs = 0;                             // outer outlines in that frame's mask
    std::optional<double> lastSeenSteadyMs;    // capture of the last frame it was found in
    long long area = 0;                        // pixels of the blob it was found as, when seen
    std::optional<IdentifiedMarker> marker{};  // the blob identified as the marker in that frame
};

// Notes what one frame, captured at `captured`, showed of a marker, and which of its blobs, if
// any, was identified as the marker.
void noteSighting(MarkerSightings& sightings, const MarkerFind& find, const FrameTime& captured,
                  const std::optional<IdentifiedMarker>& marker = std::nullopt);

// The offsets between the blobs identified as the markers in one frame, as the command file
// would hold them were they the positions: the bowl's where blue and green are identified, the
// mouth's where red and green are.
struct TrustedOffsets {
    std::optional<std::pair<long long, long long>> bowl, mouth;  // y, z
};
TrustedOffsets trustedOffsets(const MarkerSightings (&sightings)[markerColorCount]);

// Notes that the frames stopped: no marker is seen in them any more.
void noteNoFrames(MarkerSightings (&sightings)[markerColorCount]);

// Everything one status file tells.
struct StatusReport {
    long frame = 0;           // processed frames since the start
    FrameTime captured;       // when the frame last processed was captured (or, without one, now)
    bool running = true;      // false in the last file a clean end writes
    bool cameraLost = false;  // the camera delivers no frames
    long periodMs = 0;        // the expected time between renewals
    cv::Size frameSize;       // of the frame last processed
    MarkerPosition positions[markerColorCount];
    MarkerSightings sightings[markerColorCount];
    std::optional<CommandOffsets> offsets;  // what the command file holds, once written
    // For a replay of a recording the tracker made: when the frame was captured in that run.
    std::optional<double> recordedUnixSeconds;
};

// The status file's content: one JSON object with "frame", "time" (Unix seconds with
// milliseconds), "running", "camera_lost", "period_ms", "width" and "height" (of the frame),
// "markers" (for green, red and blue: "x", "y", "seen", "last_seen_ms" (null while never seen),
// "blobs", "area" (null while not seen), "marker" ({"x", "y", "area"} of the blob identified as
// the marker, or null)), "bowl" and "mouth" ({"y", "z"}, or null without offsets), "trusted"
// ({"bowl", "mouth"}: each {"y", "z"} between identified markers, or null; both null in a file
// written without a frame) and "recorded_time" (Unix seconds with milliseconds, or null),
// ending in a line end.
std::string formatStatusFile(const StatusReport& report);

// The status file's place and how the last attempt to write it went.
struct StatusFile : PublishedFile {
    explicit StatusFile(std::string path = statusFilePath)
        : PublishedFile{std::move(path), "status file"} {}
};
