/*
 * Compares, describes and looks up the three values of a ColorLock by label number, in the same
 * order as colorLockLabels.
 */
#include "base/color_lock.h"

const char* const colorLockLabels[3] = {"WB_TEMPERATURE", "EXPOSURE", "GAIN"};

bool operator==(const ColorLock& a, const ColorLock& b) {
    return a.whiteBalance == b.whiteBalance && a.exposure == b.exposure && a.gain == b.gain;
}

// `label` must be 0, 1 or 2; the array maps it to the member of the same position in
// colorLockLabels.
std::optional<int>& colorLockEntry(ColorLock& lock, int label) {
    std::optional<int>* const entries[3] = {&lock.whiteBalance, &lock.exposure, &lock.gain};
    return *entries[label];
}

std::optional<int> colorLockEntry(const ColorLock& lock, int label) {
    return colorLockEntry(const_cast<ColorLock&>(lock), label);
}

std::string describeColorLock(const ColorLock& lock) {
    std::string text;
    for (int i = 0; i < 3; ++i) {
        if (const std::optional<int> value = colorLockEntry(lock, i)) {
            // A space goes only between present entries, so an absent value leaves no gap.
            text += std::string(text.empty() ? "" : " ") + colorLockLabels[i] + " " +
                    std::to_string(*value);
        }
    }
    return text;
}
