#include "gui/shortcuts.h"

#include <QApplication>
#include <QKeyEvent>

namespace {

// Watches every key event of the application before any window sees it.
class UndoKeyFilter : public QObject {
public:
    explicit UndoKeyFilter(std::function<void()> action) : action_(std::move(action)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::ShortcutOverride || type == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Z && (key->modifiers() & Qt::ControlModifier) &&
                !(key->modifiers() & (Qt::ShiftModifier | Qt::AltModifier))) {
                // Taken as ours before any shortcut of the window could claim it, then acted
                // on as the key press it is.
                event->accept();
                if (type == QEvent::KeyPress) {
                    action_();
                }
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> action_;
};

}  // namespace

void onUndoKey(std::function<void()> action) {
    static UndoKeyFilter* filter = nullptr;
    QCoreApplication* application = QCoreApplication::instance();
    if (filter || !application) {
        return;
    }
    filter = new UndoKeyFilter(std::move(action));
    application->installEventFilter(filter);
}
