/*
 * Builds the camera window's marker line: for each marker in a fixed order, stateOf picks one
 * phrase from its sightings, checked in priority order (several blobs, then seen, then lost with
 * its elapsed time, then never seen), and howLong formats that time; the phrases are joined with a
 * middle dot.
 */
#include "outputs/marker_states.h"

#include <cmath>
#include <cstdio>

namespace {

// "2.1 s" below ten seconds, "42 s" below two minutes, "5 min" beyond.
std::string howLong(double ms) {
    char text[32];
    // A last sighting captured after `nowSteadyMs` reads as 0.0 s, not a negative time.
    const double seconds = std::max(0.0, ms / 1000);
    if (seconds < 10) {
        // Rounded down, so 9.99 s shows as "9.9 s" and never "10.0 s".
        std::snprintf(text, sizeof text, "%.1f s", std::floor(seconds * 10) / 10);
    } else if (seconds < 120) {
        std::snprintf(text, sizeof text, "%d s", static_cast<int>(seconds));
    } else {
        std::snprintf(text, sizeof text, "%d min", static_cast<int>(seconds / 60));
    }
    return text;
}

std::string stateOf(const MarkerSightings& marker, double nowSteadyMs) {
    // Checked before `seen`, so a mask with several blobs always reports its count.
    if (marker.blobs > 1) {
        return std::to_string(marker.blobs) + " blobs, " +
               (marker.marker ? "following 1" : "none followed");
    }
    if (marker.seen) {
        return marker.marker ? "seen" : "seen, not followed";
    }
    if (marker.lastSeenSteadyMs) {
        return "lost " + howLong(nowSteadyMs - *marker.lastSeenSteadyMs);
    }
    return "not seen yet";
}

}  // namespace

std::string describeMarkerStates(const MarkerSightings (&sightings)[markerColorCount],
                                 double nowSteadyMs) {
    std::string words;
    for (MarkerColor color : {Green, Red, Blue}) {
        words += (words.empty() ? "" : " \u00b7 ") + std::string(markerColorName(color)) + " " +
                 stateOf(sightings[color], nowSteadyMs);
    }
    return words;
}
