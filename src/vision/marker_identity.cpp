#include "vision/marker_identity.h"

#include <algorithm>
#include <cmath>

namespace {

// A blob of this share of the frame or more is a range taking in the background, not a marker.
constexpr double largestMarkerShare = 0.25;
// How much a marker's outline may grow or shrink from its track's between frames: more is a
// look-alike merged into it, or a hand covering part of it, whose center is off the marker's.
constexpr double mostGrowth = 1.35;
constexpr double mostShrink = 0.75;
// How far a marker may move, in frame widths a second, and at most in all.
constexpr double fastestMove = 1.0;
constexpr double farthestMove = 0.3;
// A look-alike not seen for this long is forgotten.
constexpr double lookAlikeForgottenMs = 1500;
// A lone blob takes up a track after this many frames in a row.
constexpr int loneFramesToStart = 2;

double sideOf(double size) {
    return std::sqrt(std::max(size, 1.0));
}

double distance(const cv::Point2d& a, const cv::Point2d& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// The near reach: where a blob lies as good as on the place it continues.
double nearReach(double size) {
    return std::max(8.0, 1.5 * sideOf(size));
}

// How far from where it was followed something may be after `elapsedMs`.
double reach(const FollowedBlob& followed, double elapsedMs, cv::Size frame) {
    const double moved = std::min(fastestMove * frame.width * std::max(elapsedMs, 0.0) / 1000,
                                  farthestMove * frame.width);
    return nearReach(followed.size) + moved;
}

bool sizeFits(const Blob& blob, const FollowedBlob& followed) {
    return blob.size >= mostShrink * followed.size && blob.size <= mostGrowth * followed.size;
}

bool plausible(const Blob& blob, cv::Size frame) {
    return blob.size > 0 && blob.box.area() < largestMarkerShare * frame.area();
}

// Whether `blob` continues a look-alike rather than the marker at `marker`: it lies within the
// look-alike's reach, nearer the look-alike than the marker.
bool continuesALookAlike(const Blob& blob, const MarkerTrack& track, const FollowedBlob& marker,
                         double nowMs, cv::Size frame) {
    for (const FollowedBlob& like : track.lookAlikes) {
        const double fromLike = distance(blob.centroid, like.place);
        if (fromLike <= reach(like, nowMs - like.seenMs, frame) &&
            fromLike < distance(blob.centroid, marker.place)) {
            return true;
        }
    }
    return false;
}

// The one blob that continues `marker` placed at `expected`, within `within`: a blob of its size,
// no look-alike's continuation; of two or more, the nearest only where it lies on the place and
// the next lies well off it. -1 when none, or when in doubt.
int continueTrack(const std::vector<Blob>& blobs, const MarkerTrack& track,
                  const FollowedBlob& marker, const cv::Point2d& expected, double within,
                  double nowMs, cv::Size frame) {
    std::vector<std::pair<double, int>> fits;
    for (size_t i = 0; i < blobs.size(); ++i) {
        const double off = distance(blobs[i].centroid, expected);
        if (plausible(blobs[i], frame) && off <= within && sizeFits(blobs[i], marker) &&
            !continuesALookAlike(blobs[i], track, marker, nowMs, frame)) {
            fits.emplace_back(off, static_cast<int>(i));
        }
    }
    std::sort(fits.begin(), fits.end());
    if (fits.size() == 1) {
        return fits[0].second;
    }
    const double near = nearReach(marker.size);
    if (fits.size() > 1 && fits[0].first <= near && fits[1].first >= 2 * near) {
        return fits[0].second;
    }
    return -1;
}

// The blob a teach click at `point` landed on: the nearest whose box holds the point. -1 where
// none does.
int blobClicked(const std::vector<Blob>& blobs, cv::Point point, cv::Size frame) {
    int clicked = -1;
    for (size_t i = 0; i < blobs.size(); ++i) {
        if (plausible(blobs[i], frame) && blobs[i].box.contains(point) &&
            (clicked < 0 || distance(blobs[i].centroid, point) <
                                distance(blobs[clicked].centroid, point))) {
            clicked = static_cast<int>(i);
        }
    }
    return clicked;
}

FollowedBlob followed(const Blob& blob, double nowMs) {
    return {blob.centroid, blob.size, nowMs};
}

// A marker not followed: its mask's only blob, of a marker's size, in frames in a row at one
// place, takes the track up.
int takeUpLoneBlob(const std::vector<Blob>& blobs, MarkerTrack& track, double nowMs,
                   cv::Size frame) {
    if (blobs.size() != 1 || !plausible(blobs[0], frame)) {
        track.lone.reset();
        track.loneFrames = 0;
        return -1;
    }
    const Blob& blob = blobs[0];
    const bool same = track.lone && distance(blob.centroid, track.lone->place) <=
                                        nearReach(track.lone->size) &&
                      sizeFits(blob, *track.lone);
    track.loneFrames = same ? track.loneFrames + 1 : 1;
    track.lone = followed(blob, nowMs);
    return track.loneFrames >= loneFramesToStart ? 0 : -1;
}

// A knock of the camera: one shift of the whole picture that brings two or more followed
// markers that found no blob each onto a blob of its size. Nothing where there is no such shift,
// or more than one.
std::optional<cv::Point2d> knockShift(const MarkerTracks& tracks,
                                      const IdentificationInput& input,
                                      const int (&chosen)[markerColorCount]) {
    std::vector<std::pair<MarkerColor, cv::Point2d>> moves;  // each unplaced marker's possible
    for (MarkerColor color : {Green, Red, Blue}) {
        const std::optional<FollowedBlob>& marker = tracks.colors[color].marker;
        if (!marker || chosen[color] >= 0) {
            continue;
        }
        for (const Blob& blob : *input.blobs[color]) {
            if (plausible(blob, input.frame) && sizeFits(blob, *marker)) {
                moves.emplace_back(color, blob.centroid - marker->place);
            }
        }
    }
    std::vector<cv::Point2d> shifts;
    for (size_t i = 0; i < moves.size(); ++i) {
        for (size_t j = i + 1; j < moves.size(); ++j) {
            const double tolerance = 6;
            if (moves[i].first != moves[j].first &&
                distance(moves[i].second, moves[j].second) <= tolerance) {
                const cv::Point2d shift = (moves[i].second + moves[j].second) / 2;
                const bool known = std::any_of(shifts.begin(), shifts.end(), [&](const auto& s) {
                    return distance(s, shift) <= 2 * tolerance;
                });
                if (!known) {
                    shifts.push_back(shift);
                }
            }
        }
    }
    return shifts.size() == 1 ? std::optional(shifts[0]) : std::nullopt;
}

// The blobs that are not the marker, followed as look-alikes: each continues the nearest
// look-alike within its reach, or is a new one; those not seen for a while are forgotten.
void followLookAlikes(MarkerTrack& track, const std::vector<Blob>& blobs, int chosen,
                      double nowMs, cv::Size frame) {
    std::vector<FollowedBlob> next;
    for (size_t i = 0; i < blobs.size(); ++i) {
        // A blob on the marker's place not taken for it (half covered, or merged with another)
        // may be the marker itself: it is never followed as a look-alike.
        const bool onMarker = track.marker && distance(blobs[i].centroid, track.marker->place) <=
                                                  nearReach(track.marker->size);
        if (static_cast<int>(i) == chosen || blobs[i].size <= 0 || onMarker) {
            continue;
        }
        next.push_back(followed(blobs[i], nowMs));
        auto nearest = track.lookAlikes.end();
        for (auto like = track.lookAlikes.begin(); like != track.lookAlikes.end(); ++like) {
            const double off = distance(blobs[i].centroid, like->place);
            if (off <= reach(*like, nowMs - like->seenMs, frame) &&
                (nearest == track.lookAlikes.end() ||
                 off < distance(blobs[i].centroid, nearest->place))) {
                nearest = like;
            }
        }
        if (nearest != track.lookAlikes.end()) {
            track.lookAlikes.erase(nearest);
        }
    }
    for (const FollowedBlob& like : track.lookAlikes) {
        if (nowMs - like.seenMs < lookAlikeForgottenMs) {
            next.push_back(like);
        }
    }
    track.lookAlikes = next;
}

}  // namespace

Identification identifyMarkers(const MarkerTracks& tracks, const IdentificationInput& input) {
    Identification result;
    result.tracks = tracks;
    const double now = input.nowMs;
    for (MarkerColor color : {Green, Red, Blue}) {
        MarkerTrack& track = result.tracks.colors[color];
        const std::vector<Blob>& blobs = *input.blobs[color];
        if (track.marker && now - track.marker->seenMs > lostAfterMs) {
            track.marker.reset();
        }
        int& chosen = result.chosen[color];
        if (input.pins[color]) {
            chosen = blobClicked(blobs, *input.pins[color], input.frame);
            if (chosen >= 0) {
                track.lookAlikes.clear();
            }
        } else if (track.marker) {
            chosen = continueTrack(blobs, track, *track.marker, track.marker->place,
                                   reach(*track.marker, now - track.marker->seenMs, input.frame),
                                   now, input.frame);
        }
    }
    if (const std::optional<cv::Point2d> shift =
            knockShift(result.tracks, input, result.chosen)) {
        for (MarkerColor color : {Green, Red, Blue}) {
            const MarkerTrack& track = result.tracks.colors[color];
            if (track.marker && result.chosen[color] < 0) {
                result.chosen[color] = continueTrack(
                    *input.blobs[color], track, *track.marker, track.marker->place + *shift,
                    nearReach(track.marker->size), now, input.frame);
            }
        }
    }
    for (MarkerColor color : {Green, Red, Blue}) {
        MarkerTrack& track = result.tracks.colors[color];
        const std::vector<Blob>& blobs = *input.blobs[color];
        int& chosen = result.chosen[color];
        if (!track.marker && chosen < 0) {
            chosen = takeUpLoneBlob(blobs, track, now, input.frame);
        }
        if (chosen >= 0) {
            // The size follows the marker's slowly: a step is either a look-alike or a cover.
            const double size = track.marker ? 0.7 * track.marker->size + 0.3 * blobs[chosen].size
                                             : blobs[chosen].size;
            track.marker = FollowedBlob{blobs[chosen].centroid, size, now};
            track.lone.reset();
            track.loneFrames = 0;
        }
        followLookAlikes(track, blobs, chosen, now, input.frame);
    }
    return result;
}
