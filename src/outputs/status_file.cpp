#include "outputs/status_file.h"

#include <algorithm>
#include <cmath>
#include <sstream>

void noteSighting(MarkerSightings& sightings, const MarkerFind& find, const FrameTime& captured) {
    sightings.seen = find.found;
    sightings.blobs = find.blobs;
    sightings.area = find.area;
    if (find.found) {
        sightings.lastSeenSteadyMs = captured.steadyMs;
    }
}

void noteNoFrames(MarkerSightings (&sightings)[markerColorCount]) {
    for (MarkerSightings& marker : sightings) {
        marker.seen = false;
        marker.blobs = 0;
        marker.area = 0;
    }
}

namespace {

void writeMarker(std::ostream& json, const MarkerPosition& position,
                 const MarkerSightings& marker, double nowSteadyMs) {
    json << "{\"x\": " << position.x << ", \"y\": " << position.y
         << ", \"seen\": " << (marker.seen ? "true" : "false") << ", \"last_seen_ms\": ";
    if (marker.lastSeenSteadyMs) {
        json << std::max(0LL, std::llround(nowSteadyMs - *marker.lastSeenSteadyMs));
    } else {
        json << "null";
    }
    json << ", \"blobs\": " << marker.blobs << ", \"area\": ";
    if (marker.seen) {
        json << marker.area;
    } else {
        json << "null";
    }
    json << '}';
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
        json << "\"bowl\": null, \"mouth\": null";
    }
}

}  // namespace

std::string formatStatusFile(const StatusReport& report) {
    // Written by hand: numbers, booleans and null only, in a fixed order a person can read.
    std::ostringstream json;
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
        lead = ",\n             ";
    }
    json << "},\n ";
    writeOffsets(json, report.offsets);
    json << ",\n \"recorded_time\": ";
    if (report.recordedUnixSeconds) {
        json << *report.recordedUnixSeconds;
    } else {
        json << "null";
    }
    json << "}\n";
    return json.str();
}
