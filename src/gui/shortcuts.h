#pragma once
// Keys pressed with Ctrl in the program's windows. OpenCV's Qt windows keep these away from its
// key wait, so they are read from the toolkit's own key events.

#include <functional>

// Calls `action` on the GUI thread, inside the GUI wait, each time Ctrl and the letter `letter`
// ('Z', 'L') are pressed in any of the program's windows, without Shift or Alt (held down, once
// per repeat). The keys are watched from the first call made while the toolkit is running (after
// the first window is made); a later call for the same letter replaces its action, so it may be
// called at every frame.
void onCtrlKey(char letter, std::function<void()> action);
