#pragma once
// Keys pressed with Ctrl in the program's windows. OpenCV's Qt windows keep these away from its
// key wait, so they are read from the toolkit's own key events.

#include <functional>

// Calls `action` on the GUI thread, inside the GUI wait, each time Ctrl+Z is pressed in any of
// the program's windows (held down, once per repeat). Takes effect once the toolkit is running
// (after the first window is made); until then, and on a later call, does nothing and returns
// false. Returns whether the action is now in place.
bool onUndoKey(std::function<void()> action);
