#pragma once
// The camera's colors held still: the values its automatics had reached when the operator
// locked them, kept across a replug and, with a ranges file, across runs.

#include <optional>
#include <string>

// A value the camera lacks is absent.
struct ColorLock {
    std::optional<int> whiteBalance;  // color temperature, in kelvin
    std::optional<int> exposure;      // exposure time, in the camera's units (100 us for most)
    std::optional<int> gain;          // only where the camera has an automatic gain
};
bool operator==(const ColorLock& a, const ColorLock& b);
inline bool operator!=(const ColorLock& a, const ColorLock& b) {
    return !(a == b);
}

// The words a lock's values are kept under, in order: "WB_TEMPERATURE", "EXPOSURE", "GAIN".
extern const char* const colorLockLabels[3];

// The value of `lock` kept under label number `label`.
std::optional<int>& colorLockEntry(ColorLock& lock, int label);
std::optional<int> colorLockEntry(const ColorLock& lock, int label);

// "WB_TEMPERATURE 4600 EXPOSURE 250": the values it holds, by label, in order; "" for none.
std::string describeColorLock(const ColorLock& lock);
