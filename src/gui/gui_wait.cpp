#include "gui/gui_wait.h"

#include <poll.h>

#include <algorithm>
#include <memory>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <opencv2/highgui.hpp>

namespace {

bool readable(int fd) {
    pollfd ready{fd, POLLIN, 0};
    return fd >= 0 && ::poll(&ready, 1, 0) > 0;
}

}  // namespace

// The toolkit's own event loop sleeps until an event, the end of the wait or the wake-up comes:
// OpenCV's key wait polls its event queue instead, waking the processor hundreds of times a
// second. Before the toolkit runs (no window made yet), OpenCV's wait stands in, in short
// slices, so a wake-up ends it within one.
void waitForGui(std::chrono::milliseconds duration, int wakeFd) {
    if (readable(wakeFd)) {
        return;
    }
    if (QCoreApplication::instance() && duration.count() <= 0) {
        // No wait: the events already come in, and nothing else.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    if (QCoreApplication::instance()) {
        QEventLoop loop;
        QTimer end;
        end.setSingleShot(true);
        end.setTimerType(Qt::PreciseTimer);
        QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
        end.start(static_cast<int>(duration.count()));
        std::unique_ptr<QSocketNotifier> wake;
        if (wakeFd >= 0) {
            wake = std::make_unique<QSocketNotifier>(wakeFd, QSocketNotifier::Read);
            QObject::connect(wake.get(), &QSocketNotifier::activated, &loop, &QEventLoop::quit);
        }
        loop.exec();
        return;
    }
    const auto end = std::chrono::steady_clock::now() + duration;
    for (auto left = duration; left.count() > 0 && !readable(wakeFd);
         left = std::chrono::duration_cast<std::chrono::milliseconds>(
             end - std::chrono::steady_clock::now())) {
        cv::waitKey(
            static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 1, 50)));
    }
}
