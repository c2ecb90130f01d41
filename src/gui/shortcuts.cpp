#include "gui/shortcuts.h"

#include <map>

#include <QApplication>
#include <QKeyEvent>

namespace {

// Watches every key event of the application before any window sees it.
class CtrlKeyFilter : public QObject {
public:
    std::map<int, std::function<void()>> actions;  // by Qt key

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::ShortcutOverride || type == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const auto action = actions.find(key->key());
            if (action != actions.end() && (key->modifiers() & Qt::ControlModifier) &&
                !(key->modifiers() & (Qt::ShiftModifier | Qt::AltModifier))) {
                // Taken as ours before any shortcut of the window could claim it, then acted
                // on as the key press it is.
                event->accept();
                if (type == QEvent::KeyPress) {
                    action->second();
                }
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

void onCtrlKey(char letter, std::function<void()> action) {
    static CtrlKeyFilter* filter = nullptr;
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) {
        return;
    }
    if (!filter) {
        filter = new CtrlKeyFilter;
        application->installEventFilter(filter);
    }
    filter->actions[Qt::Key_A + (letter - 'A')] = std::move(action);
}
