#include "outputs/status_file.h"

#include <algorithm>
#include <cmath>
#include <sstream>

void noteSighting(MarkerSightings& sightings, const MarkerFind& find, const FrameTime& captured) {
    sightings.seen = find.found;
    sightings.blobs = find.blobs;
    if (find.found) {
        sightings.lastSeenSteadyMs = captured.steadyMs;
    }
}

std::string formatStatusFile(long frame, const FrameTime& captured,
                             const MarkerPosition (&positions)[markerColorCount],
                             const MarkerSightings (&sightings)[markerColorCount],
                             const std::optional<CommandOffsets>& offsets) {
    // Written by hand: numbers, booleans and null only, in a fixed order a person can read.
    std::ostringstream json;
    json.setf(std::ios::fixed);
    json.precision(3);
    json << "{\"frame\": " << frame << ", \"time\": " << captured.unixSeconds << ",\n";
    const char* lead = " \"markers\": {";
    for (MarkerColor color : {Green, Red, Blue}) {
        const MarkerSightings& marker = sightings[color];
        json << lead << '"' << markerColorName(color) << "\": {\"x\": " << positions[color].x
             << ", \"y\": " << positions[color].y
             << ", \"seen\": " << (marker.seen ? "true" : "false") << ", \"last_seen_ms\": ";
        if (marker.lastSeenSteadyMs) {
            json << std::max(0LL, std::llround(captured.steadyMs - *marker.lastSeenSteadyMs));
        } else {
            json << "null";
        }
        json << ", \"blobs\": " << marker.blobs << '}';
        lead = ",\n             ";
    }
    json << "},\n";
    const auto pair = [&json](const char* name, long long y, long long z) {
        json << '"' << name << "\": {\"y\": " << y << ", \"z\": " << z << '}';
    };
    json << ' ';
    if (offsets) {
        pair("bowl", offsets->bowlY, offsets->bowlZ);
        json << ", ";
        pair("mouth", offsets->mouthY, offsets->mouthZ);
    } else {
        json << "\"bowl\": null, \"mouth\": null";
    }
    json << "}\n";
    return json.str();
}
