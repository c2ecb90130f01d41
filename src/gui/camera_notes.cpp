#include "gui/camera_notes.h"

#include <chrono>

#include <QApplication>
#include <QFontMetrics>
#include <QWidget>

#include <opencv2/highgui.hpp>

namespace {

const char* const cameraWindow = "camera_feed";
constexpr std::chrono::seconds noteLasts(4);

std::string note;
std::chrono::steady_clock::time_point noteUntil;
std::string states;
std::string shown;

bool cameraWindowExists() {
    try {
        return cv::getWindowProperty(cameraWindow, cv::WND_PROP_AUTOSIZE) >= 0;
    } catch (const cv::Exception&) {
        return false;
    }
}

// The longest the markers' states usually run.
const char* const longStates = "green lost 9.9 s \u00b7 red 2 blobs, following 1 \u00b7 blue seen";

// The camera window's width the words' font was last chosen for.
int fontChosenFor = -1;

// The words in a font larger and bolder than the toolkit's usual one, so they read at a glance
// over a moving picture; smaller where the window is too narrow for the states on one line, so
// the words cover no more of a small image than they must, down to the usual size. Chosen again
// whenever the window's width changes (the first image sizes it). Returns whether it changed.
bool fitFont() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->windowTitle() != cameraWindow || window->width() == fontChosenFor) {
            continue;
        }
        QFont font = QApplication::font();
        const double usual = font.pointSizeF();
        font.setBold(true);
        for (double scale = 1.4; scale > 1.05; scale -= 0.1) {
            font.setPointSizeF(usual * scale);
            if (QFontMetrics(font).horizontalAdvance(QString::fromUtf8(longStates)) <=
                window->width() - 24) {
                break;
            }
        }
        window->setFont(font);
        for (QWidget* part : window->findChildren<QWidget*>()) {
            part->setFont(font);
        }
        fontChosenFor = window->width();
        return true;
    }
    return false;
}

// The toolkit draws the words anew only with the next image; while the picture stands (an
// outage), the window is asked to draw them at once.
void redrawCameraWindow() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->windowTitle() == cameraWindow) {
            for (QWidget* part : window->findChildren<QWidget*>()) {
                part->update();
            }
        }
    }
}

void refresh() {
    if (!cameraWindowExists()) {
        return;
    }
    if (fitFont()) {
        shown.clear();  // drawn again in the new font
    }
    const bool noteLive = !note.empty() && std::chrono::steady_clock::now() < noteUntil;
    const std::string words = noteLive ? note + (states.empty() ? "" : "\n" + states) : states;
    if (words != shown) {
        cv::displayOverlay(cameraWindow, words, 0);
        redrawCameraWindow();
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
