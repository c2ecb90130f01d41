/*
 * Builds the words of a gesture's outcome from a TaughtRange: a full line with the point, range
 * and verdict for the messages stream, or a short note for the camera window. Where nothing was
 * made, the reason is either the range's own why or the shared-H, S and V sentence.
 */
#include "vision/gesture_words.h"

std::string whyShared(const std::string& whose, bool samples) {
    return samples ? "no range keeps " + whose +
                         " samples and leaves out what was clicked: they share H, S and V; the "
                         "range is left as it was; move it away or cover it, or teach the marker "
                         "again here (Shift+click)"
                   : "no range keeps " + whose +
                         " marker in and leaves out what was clicked: they share H, S and V; the "
                         "range is left as it was; move it away or cover it";
}

namespace {

// Why the gesture made nothing, naming `color` where the words are about it.
std::string whyNothing(MarkerColor color, const TaughtRange& taught) {
    // Nothing shared means the failure had another cause, so the range's own why is passed on
    // unchanged.
    if (taught.shared == TaughtRange::SharedWith::Nothing) {
        return taught.why;
    }
    // Any other SharedWith value takes the shared wording; only Samples picks the samples text
    // with its Shift+click hint.
    return whyShared(std::string(markerColorName(color)) + "'s",
                     taught.shared == TaughtRange::SharedWith::Samples);
}

}  // namespace

std::string describeGesture(const std::string& verb, MarkerColor color, cv::Point point,
                            const TaughtRange& taught) {
    const std::string at = "(" + std::to_string(point.x) + "," + std::to_string(point.y) + ")";
    if (!taught.taught) {
        return "nothing " + verb + " at " + at + ": " + whyNothing(color, taught);
    }
    return verb + " " + markerColorName(color) + " from " + at + ": " +
           describeRange(taught.range) + ": " + describeVerdict(taught.verdict);
}

std::string describeTeaching(MarkerColor color, cv::Point point, const TaughtRange& taught) {
    return describeGesture("taught", color, point, taught);
}

std::string noteOfGesture(const std::string& verb, MarkerColor color, const TaughtRange& taught) {
    if (!taught.taught) {
        return "nothing " + verb + ": " + whyNothing(color, taught);
    }
    const RangeVerdict& verdict = taught.verdict;
    std::string words = verb + " " + markerColorName(color) + ": ";
    // The checks go from best to worst: isolated ends the note, and a mask missing the marker ends
    // it without a blob count; otherwise a count above 1 and the unavoidable clause are appended,
    // e.g. "added red: not isolated, 3 blobs; no range can keep the rest out".
    if (verdict.isolated) {
        return words + "isolated";
    }
    words += "not isolated";
    if (!verdict.markerHeld) {
        return words + ", the marker is not in its mask";
    }
    if (verdict.blobs > 1) {
        words += ", " + std::to_string(verdict.blobs) + " blobs";
    }
    return words + (verdict.unavoidable ? "; no range can keep the rest out" : "");
}
