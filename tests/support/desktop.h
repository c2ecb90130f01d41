#pragma once
// The windows of the programs as a person meets them on a desktop: found by title, clicked,
// typed into, closed through their title bars and looked at, through xdotool, xwininfo, xprop
// and ImageMagick's import, on the test's display with a window manager.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "base/marker_colors.h"
#include "programs.h"

// Runs xdotool with `arguments`; what it printed, errors included.
std::string xdotool(const std::string& arguments);

// A mapped window's id and where its client area lies on the screen.
struct Window {
    std::string id;
    cv::Rect area;
};

// The mapped window titled exactly `title` (of the process `pid`, where given); false while
// there is none.
bool findWindow(const std::string& title, Window& window, pid_t pid = 0);

// The window of that title (and process), once it is mapped; a test failure after 15 s.
Window window(const std::string& title, pid_t pid = 0);

// The window to the front with the keyboard focus, as a click on it would leave it.
void activate(const Window& window);

// A left or right click at a point of the window's client area.
void clickAt(const Window& window, cv::Point point, int button = 1);

// A left click with `keys` held ("shift", "ctrl", "ctrl+shift"), as a person teaches, adds and
// removes with them.
void clickWithKeysAt(const Window& window, cv::Point point, const std::string& keys);

// A left click with Shift held, as a person teaches with it.
void shiftClickAt(const Window& window, cv::Point point);

// The frame a window manager draws around a window: its client area grown by the frame's
// extents (left, right, top, bottom).
cv::Rect frameOf(const Window& window);

// Closes a window the way a person does: the close button at the right end of its title bar.
void closeThroughTitleBar(const Window& window);

// The window's contents as the screen shows them, through a file in `directory`.
cv::Mat screenshot(const Window& window, const std::filesystem::path& directory);

// The centers of the slider handles of a panel, top to bottom. The filled part of a slider's
// groove is drawn pure blue-violet up to the handle, which starts right after it.
std::vector<cv::Point> sliderHandles(const cv::Mat& panel);

// The range a gesture's line ("taught ...", "added ...", "removed ...") tells, parsed back into
// a table.
std::optional<HsvRange> taughtIn(const std::string& line);

// The words a screenshot of `window` shows, read by tesseract from the shot doubled in size, on
// one line, lower case.
std::string wordsOn(const Window& window, const std::filesystem::path& directory);

// Where `phrase` ends if `words` read it from `at` on, or npos; a '#' in it stands for a number.
size_t phraseEnd(const std::string& words, size_t at, const std::string& phrase);

// Whether `words` read the phrases in order, each within a few characters (what the OCR makes
// of the separating dot) of the one before; each phrase is one of its alternatives.
using Phrase = std::vector<std::string>;
bool reads(const std::string& words, const std::vector<Phrase>& phrases, size_t phrase = 0,
           size_t from = 0, size_t gap = std::string::npos);
