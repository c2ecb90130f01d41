#include "gui/camera_notes.h"

#include <chrono>

#include <QApplication>
#include <QWidget>

#include <opencv2/highgui.hpp>

namespace {

const char* const cameraWindow = "camera_feed";
constexpr std::chrono::seconds noteLasts(4);

std::string note;
std::chrono::steady_clock::time_point noteUntil;
std::string states;
std::string shown;
bool fontSet = false;

bool cameraWindowExists() {
    try {
        return cv::getWindowProperty(cameraWindow, cv::WND_PROP_AUTOSIZE) >= 0;
    } catch (const cv::Exception&) {
        return false;
    }
}

// The words in a font larger and bolder than the toolkit's usual one, so they read at a glance
// over a moving picture.
void enlargeFont() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->windowTitle() != cameraWindow) {
            continue;
        }
        QFont font = window->font();
        font.setPointSizeF(font.pointSizeF() * 1.4);
        font.setBold(true);
        window->setFont(font);
        for (QWidget* part : window->findChildren<QWidget*>()) {
            part->setFont(font);
        }
        fontSet = true;
    }
}

void refresh() {
    if (!cameraWindowExists()) {
        return;
    }
    if (!fontSet) {
        enlargeFont();
    }
    const bool noteLive = !note.empty() && std::chrono::steady_clock::now() < noteUntil;
    const std::string words = noteLive ? note + (states.empty() ? "" : "\n" + states) : states;
    if (words != shown) {
        cv::displayOverlay(cameraWindow, words, 0);
        shown = words;
    }
}

}  // namespace

void showNote(const std::string& text) {
    note = text;
    noteUntil = std::chrono::steady_clock::now() + noteLasts;
    refresh();
}

void showMarkerStates(const std::string& text) {
    states = text;
    refresh();
}
