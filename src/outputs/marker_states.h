#pragma once
// Each marker's state in a few words, for the camera window: what the status file says of it,
// as an operator reads it at a glance. Pure text work.

#include <string>

#include "outputs/status_file.h"

// "green seen · red lost 2.1 s · blue 2 blobs, following 1": for each marker in turn, "seen"
// where it was found as one blob in the frame last processed and identified as the marker ("seen,
// not followed" where that blob was not: a look-alike, a marker half covered, one not taken up
// yet), "N blobs, following 1" where its mask held more and one was identified as the marker
// ("N blobs, none followed" where none was), "lost" and for how long since the frame it was last
// found in (captured at `nowSteadyMs` against its last sighting's capture), or "not seen yet"
// where it never was.
std::string describeMarkerStates(const MarkerSightings (&sightings)[markerColorCount],
                                 double nowSteadyMs);
