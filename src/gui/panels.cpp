#include "gui/panels.h"

#include <opencv2/highgui.hpp>

#include "gui/window_layout.h"
#include "tuning/threshold_table.h"

namespace {

bool panelsMade = false;

// Where each panel's frame goes when it is made: its place in the layout at first, then
// wherever it stood when the operator closed it.
cv::Point panelPlaces[markerColorCount];

void makePanel(MarkerColor color) {
    HsvRange& range = thresholdTable[color];
    const std::string panel = thresholdPanelName(color);
    // The plain style: the toolkit's expanded one brings a save dialog (Ctrl+S) and a
    // properties dialog (Ctrl+P) that would hold the loop still while open.
    cv::namedWindow(panel, cv::WINDOW_NORMAL | cv::WINDOW_GUI_NORMAL);
    for (int i = 0; i < 6; ++i) {
        int& entry = thresholdEntry(range, i);
        const int start = entry;
        cv::createTrackbar(sliderLabels[i], panel, nullptr, trackEnd(color, i), onThresholdTrackbar,
                           &entry);
        // A slider made without a value pointer starts at 0. Placing it fires the callback,
        // so the entry ends up holding exactly what the slider shows, clamped to its track.
        cv::setTrackbarPos(sliderLabels[i], panel, start);
    }
    // A panel shows no image: its image area is shrunk away, leaving the sliders.
    cv::resizeWindow(panel, 400, 1);
    placeNewWindow(panel, panelPlaces[color]);
}

}  // namespace

std::string thresholdPanelName(MarkerColor color) {
    return std::string("trackbars ") + markerColorName(color);
}

void onThresholdTrackbar(int position, void* userData) {
    *static_cast<int*>(userData) = position;
}

void setThresholds(MarkerColor color, const HsvRange& range) {
    thresholdTable[color] = range;
    if (!panelsMade) {
        return;
    }
    // Each move fires the slider's callback, which stores its position: the entry the table
    // already holds, unless the track is too short for it.
    const std::string panel = thresholdPanelName(color);
    for (int i = 0; i < 6; ++i) {
        cv::setTrackbarPos(sliderLabels[i], panel, thresholdEntry(range, i));
    }
}

void createThresholdPanels() {
    const WindowPlaces places = planWindowPlaces(layoutScreen(), {});
    for (MarkerColor color : {Green, Red, Blue}) {
        panelPlaces[color] = places.panels[color].tl();
        makePanel(color);
    }
    panelsMade = true;
}

void restoreClosedPanels() {
    if (!panelsMade) {
        return;
    }
    for (MarkerColor color : {Green, Red, Blue}) {
        const std::string panel = thresholdPanelName(color);
        if (cv::getWindowProperty(panel, cv::WND_PROP_VISIBLE) > 0) {
            continue;
        }
        // A closed panel is only hidden, and the toolkit offers no way to show it again: it is
        // made anew, where it stood when it was closed. Its sliders take their places from the
        // table, which stays as it was.
        panelPlaces[color] = windowPlace(panel, panelPlaces[color]);
        const HsvRange kept = thresholdTable[color];
        if (cv::getWindowProperty(panel, cv::WND_PROP_AUTOSIZE) >= 0) {
            cv::destroyWindow(panel);
        }
        makePanel(color);
        thresholdTable[color] = kept;
    }
}
