// Each marker's state in the camera window's words, from what its mask showed.
#include <gtest/gtest.h>

#include "outputs/marker_states.h"

namespace {

// A marker in view with `blobs` blobs; only a followed one gets an identified marker, which makes
// the words read "following 1" rather than "none followed".
MarkerSightings seen(int blobs, bool followed = true) {
    MarkerSightings sightings{true, blobs, 1000.0, 400, {}};
    if (followed) {
        sightings.marker = IdentifiedMarker{{20, 30}, 400};
    }
    return sightings;
}
// A marker out of view since `steadyMs`; the cases subtract from now, so now - 2140 reads "lost
// 2.1 s", now - 42900 reads "42 s" and now - 330000 reads "5 min".
MarkerSightings lostSince(double steadyMs) {
    return {false, 0, steadyMs, 0, {}};
}

TEST(MarkerStates, SayEachMarkersStateInWords) {
    const double now = 100000;
    const struct {
        const char* name;
        // One entry per colour, in the order the words name them: green, red, blue.
        MarkerSightings sightings[markerColorCount];
        const char* words;
    } cases[] = {
        {"all seen", {seen(1), seen(1), seen(1)}, "green seen \u00b7 red seen \u00b7 blue seen"},
        {"red lost, blue doubled",
         {seen(1), lostSince(now - 2140), seen(2)},
         "green seen \u00b7 red lost 2.1 s \u00b7 blue 2 blobs, following 1"},
        {"none followed",
         {seen(1, false), seen(3, false), seen(1)},
         "green seen, not followed \u00b7 red 3 blobs, none followed \u00b7 blue seen"},
        {"never seen",
         {MarkerSightings{}, seen(1), MarkerSightings{}},
         "green not seen yet \u00b7 red seen \u00b7 blue not seen yet"},
        {"lost a while",
         {lostSince(now - 42900), lostSince(now - 330000), lostSince(now)},
         "green lost 42 s \u00b7 red lost 5 min \u00b7 blue lost 0.0 s"},
        {"five blobs",
         {seen(5), seen(1), seen(1)},
         "green 5 blobs, following 1 \u00b7 red seen \u00b7 blue seen"},
    };
    for (const auto& c : cases) {
        // All cases share one test, so the trace names the case that fails.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describeMarkerStates(c.sightings, now), c.words);
    }
}

}  // namespace
