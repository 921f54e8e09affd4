#include "platform/gui_application.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

QApplication* application = nullptr;
char programTitle[64];

void failLine(const std::string& reason) {
    std::fprintf(stderr, "%s: %s\n", programTitle, reason.c_str());
    std::fflush(stderr);
}

std::string displayName() {
    const char* name = std::getenv("DISPLAY");
    return name ? name : "";
}

const char* connectionError(int code) {
    switch (code) {
    case XCB_CONN_CLOSED_PARSE_ERR:
        return "the name is not a display name";
    case XCB_CONN_CLOSED_INVALID_SCREEN:
        return "the display has no such screen";
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
        return "the display lacks an extension";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
        return "out of memory";
    default:
        return "the connection was refused or failed";
    }
}

// Qt ends the process when the X server cannot be reached: ask first, and say why when it cannot.
bool displayReachable() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform || std::strncmp(platform, "xcb", 3) != 0) return true;
    std::string name = displayName();
    if (name.empty()) {
        failLine("no display: DISPLAY is not set, and the radio needs an X11 desktop");
        return false;
    }
    xcb_connection_t* connection = xcb_connect(name.c_str(), nullptr);
    int error = xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    if (error == 0) return true;
    failLine("cannot open the display \"" + name + "\": " + connectionError(error));
    return false;
}

// While the application object is built, Qt's messages are held back: when it cannot open its
// platform after all (the server refused the second connection, the plugin is missing), its fatal
// error becomes our one line and a failure exit instead of an abort; otherwise they go out as usual.
QtMessageHandler previousHandler = nullptr;
std::vector<std::pair<QtMsgType, QString>> heldMessages;

void holdMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtFatalMsg) {
        heldMessages.emplace_back(type, message);
        return;
    }
    // Qt's first sentence says what failed; the rest is advice for another kind of program.
    std::string first =
        message.section(QLatin1Char('\n'), 0, 0).section(QLatin1String(". "), 0, 0).trimmed().toStdString();
    std::string name = displayName();
    failLine("cannot open the display" + (name.empty() ? std::string() : " \"" + name + "\"") + ": " + first);
    ::_exit(1);
}

} // namespace

bool startGuiApplication(const char* programName) {
    if (QCoreApplication::instance()) return true;
    std::strncpy(programTitle, programName, sizeof programTitle - 1);
    // Wayland cannot place windows at absolute positions; XWayland can.
    ::setenv("QT_QPA_PLATFORM", "xcb", 0);
    ::setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    // Qt's own event dispatcher: each of the loop's wake-ups costs less than through GLib's.
    ::setenv("QT_NO_GLIB", "1", 0);
    if (!displayReachable()) return false;
    static int argc = 1;
    static char name[64];
    std::strncpy(name, programName, sizeof name - 1);
    static char* argv[] = {name, nullptr};
    previousHandler = qInstallMessageHandler(holdMessage);
    application = new QApplication(argc, argv);
    qInstallMessageHandler(previousHandler);
    for (const auto& [type, message] : heldMessages)
        qt_message_output(type, QMessageLogContext(), message);
    heldMessages.clear();
    // The application object takes the whole locale from the environment; numbers stay "C" (the
    // engine's libmpv requires it, and files are written with ".").
    std::setlocale(LC_NUMERIC, "C");
    return true;
}

void stopGuiApplication() {
    delete application;
    application = nullptr;
}
