// Small Qt helpers that the window layer, the updater's window and message boxes share. Only
// platform/ includes this.
#pragma once

#include <QPoint>
#include <QSize>
#include <QString>

#include "common/text.h"

QString toQString(const Text& text);
Text fromQString(const QString& text);

// Top-left corner that centres a window of this size on the primary screen; a window larger than
// the screen keeps its top-left corner on it.
QPoint centredOnScreen(QSize size);
