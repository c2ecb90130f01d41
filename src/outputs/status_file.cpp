/*
 * Keeps per-marker sighting state between frames and turns a StatusReport into the status file's
 * JSON text. noteSighting updates one marker from each frame's find, and noteNoFrames clears what
 * was seen when no frame comes. Both keep the last time a marker was found. formatStatusFile reads
 * that state, the positions and the offsets, and it vouches for offsets only where the frame's
 * markers were identified.
 */
#include "outputs/status_file.h"

#include <algorithm>
#include <cmath>
#include <sstream>

void noteSighting(MarkerSightings& sightings, const MarkerFind& find, const FrameTime& captured,
                  const std::optional<IdentifiedMarker>& marker) {
    sightings.seen = find.found;
    sightings.blobs = find.blobs;
    sightings.area = find.area;
    sightings.marker = marker;
    // Only a find moves the time. A lost marker keeps the time it was last found, so last_seen_ms
    // grows.
    if (find.found) {
        sightings.lastSeenSteadyMs = captured.steadyMs;
    }
}

void noteNoFrames(MarkerSightings (&sightings)[markerColorCount]) {
    for (MarkerSightings& marker : sightings) {
        marker.seen = false;
        marker.blobs = 0;
        marker.area = 0;
        // lastSeenSteadyMs is left as it is, so the file still tells how long ago each marker was
        // seen.
        marker.marker.reset();
    }
}

TrustedOffsets trustedOffsets(const MarkerSightings (&sightings)[markerColorCount]) {
    TrustedOffsets trusted;
    const std::optional<IdentifiedMarker>& green = sightings[Green].marker;
    const std::optional<IdentifiedMarker>& red = sightings[Red].marker;
    const std::optional<IdentifiedMarker>& blue = sightings[Blue].marker;
    // Both offsets need the green marker; without it, neither is given.
    if (!green) {
        return trusted;
    }
    // The command file's formula, on the identified markers.
    const CommandOffsets offsets =
        commandOffsets(green->position, red ? red->position : MarkerPosition{},
                       blue ? blue->position : MarkerPosition{});
    // The call used a default position for a missing red or blue marker. Only an offset whose
    // marker is identified is kept.
    if (blue) {
        trusted.bowl = std::make_pair(offsets.bowlY, offsets.bowlZ);
    }
    if (red) {
        trusted.mouth = std::make_pair(offsets.mouthY, offsets.mouthZ);
    }
    return trusted;
}

namespace {

void writeMarker(std::ostream& json, const MarkerPosition& position, const MarkerSightings& marker,
                 double nowSteadyMs) {
    json << "{\"x\": " << position.x << ", \"y\": " << position.y
         << ", \"seen\": " << (marker.seen ? "true" : "false") << ", \"last_seen_ms\": ";
    if (marker.lastSeenSteadyMs) {
        // Milliseconds since the marker was last found, rounded and never below zero; null when it
        // was never found.
        json << std::max(0LL, std::llround(nowSteadyMs - *marker.lastSeenSteadyMs));
    } else {
        json << "null";
    }
    json << ", \"blobs\": " << marker.blobs << ", \"area\": ";
    // The area stays in the sightings when a marker is lost, but it is shown as null.
    if (marker.seen) {
        json << marker.area;
    } else {
        json << "null";
    }
    json << ", \"marker\": ";
    if (marker.marker) {
        json << "{\"x\": " << marker.marker->position.x << ", \"y\": " << marker.marker->position.y
             << ", \"area\": " << marker.marker->area << '}';
    } else {
        json << "null";
    }
    json << '}';
}

void writeOffset(std::ostream& json, const char* name,
                 const std::optional<std::pair<long long, long long>>& offset) {
    json << '"' << name << "\": ";
    if (offset) {
        json << "{\"y\": " << offset->first << ", \"z\": " << offset->second << '}';
    } else {
        json << "null";
    }
}

void writeOffsets(std::ostream& json, const std::optional<CommandOffsets>& offsets) {
    const auto pair = [&json](const char* name, long long y, long long z) {
        json << '"' << name << "\": {\"y\": " << y << ", \"z\": " << z << '}';
    };
    if (offsets) {
        pair("bowl", offsets->bowlY, offsets->bowlZ);
        json << ", ";
        pair("mouth", offsets->mouthY, offsets->mouthZ);
    } else {
        // Both offsets are given together, or both are null.
        json << "\"bowl\": null, \"mouth\": null";
    }
}

}  // namespace

std::string formatStatusFile(const StatusReport& report) {
    // Written by hand: numbers, booleans and null only, in a fixed order a person can read.
    std::ostringstream json;
    // Three fixed decimals apply to floating-point values; integers print as they are.
    json.setf(std::ios::fixed);
    json.precision(3);
    json << "{\"frame\": " << report.frame << ", \"time\": " << report.captured.unixSeconds
         << ", \"running\": " << (report.running ? "true" : "false")
         << ", \"camera_lost\": " << (report.cameraLost ? "true" : "false")
         << ", \"period_ms\": " << report.periodMs << ",\n \"width\": " << report.frameSize.width
         << ", \"height\": " << report.frameSize.height << ",\n";
    const char* lead = " \"markers\": {";
    for (MarkerColor color : {Green, Red, Blue}) {
        json << lead << '"' << markerColorName(color) << "\": ";
        writeMarker(json, report.positions[color], report.sightings[color],
                    report.captured.steadyMs);
        // Each later marker starts on a new line, indented under the first.
        lead = ",\n             ";
    }
    json << "},\n ";
    writeOffsets(json, report.offsets);
    // Only a frame's own markers are vouched for: none in a file written without a frame.
    const TrustedOffsets trusted =
        report.cameraLost || !report.running ? TrustedOffsets{} : trustedOffsets(report.sightings);
    json << ",\n \"trusted\": {";
    writeOffset(json, "bowl", trusted.bowl);
    json << ", ";
    writeOffset(json, "mouth", trusted.mouth);
    json << "},\n \"recorded_time\": ";
    // null where the report carries no recorded time.
    if (report.recordedUnixSeconds) {
        json << *report.recordedUnixSeconds;
    } else {
        json << "null";
    }
    json << "}\n";
    return json.str();
}
