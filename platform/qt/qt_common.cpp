/*
 * Converts between the program's UTF-16 Text and QString, and places windows on the primary
 * screen.
 */
#include "platform/qt/qt_common.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

QString toQString(const Text& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

Text fromQString(const QString& text) {
    return Text(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

QPoint centredOnScreen(QSize size) {
    QScreen* screen = QGuiApplication::primaryScreen();
    // With no screen, the origin is used.
    if (!screen) return QPoint(0, 0);
    QRect area = screen->geometry();
    // Clamping keeps the offset non-negative: an 800-wide window on a 1920-wide screen starts at
    // 560, a 2000-wide one at 0.
    return QPoint(area.x() + (area.width() - std::min(area.width(), size.width())) / 2,
                  area.y() + (area.height() - std::min(area.height(), size.height())) / 2);
}
