/*
 * Tells a picture frozen when a hash of its shape and pixel bytes stays unchanged for
 * frozenAfterMs; a new hash restarts the timing, and reset forgets it.
 */
#include "capture/still_picture.h"

#include <xxhash.h>

namespace {

std::uint64_t hashOf(const cv::Mat& frame) {
    XXH3_state_t* state = XXH3_createState();
    XXH3_64bits_reset(state);
    const int shape[3] = {frame.rows, frame.cols, frame.type()};
    XXH3_64bits_update(state, shape, sizeof shape);
    // Hashed row by row over each row's used bytes only, so padding in a non-continuous Mat never
    // counts.
    const size_t rowBytes = frame.cols * frame.elemSize();
    for (int y = 0; y < frame.rows; ++y) {
        XXH3_64bits_update(state, frame.ptr(y), rowBytes);
    }
    const std::uint64_t hash = XXH3_64bits_digest(state);
    XXH3_freeState(state);
    return hash;
}

}  // namespace

bool StillPictureWatch::frozen(const cv::Mat& frame, double atMs) {
    const std::uint64_t hash = hashOf(frame);
    if (!lastHash_ || *lastHash_ != hash) {
        lastHash_ = hash;
        sameSinceMs_ = atMs;
        return false;
    }
    return atMs - sameSinceMs_ >= frozenAfterMs;
}

void StillPictureWatch::reset() {
    lastHash_.reset();
    sameSinceMs_ = -1;
}
