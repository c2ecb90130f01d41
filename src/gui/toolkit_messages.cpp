/*
 * Routes the toolkit's messages to a handler that drops every one except fatal errors, which go to
 * standard error on one line.
 */
#include "gui/toolkit_messages.h"

#include <iostream>

#include <QString>
#include <QtGlobal>

namespace {

void onToolkitMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) {
        std::cerr << "The window toolkit failed: " << message.toStdString() << std::endl;
    }
}

}  // namespace

void keepToolkitQuiet() {
    qInstallMessageHandler(onToolkitMessage);
}
