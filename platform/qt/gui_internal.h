// Shared state of the window layer's Qt side. Only platform/gui_*.cpp include this.
#pragma once

#include <QComboBox>
#include <QEventLoop>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <QFontMetrics>

#include <deque>
#include <map>
#include <optional>

#include "platform/gui.h"
#include "platform/qt/qt_common.h"

class Canvas;

struct SlotImage {
    QImage image; // Format_ARGB32: blue, green, red, alpha in memory
    int depth = 0;
};

struct GuiState {
    std::map<int, QPointer<QWidget>> windows;
    std::map<int, WindowCallback> callbacks;
    int currentWindow = -1;
    std::map<int, QPointer<Canvas>> canvases;
    std::map<int, QPointer<QComboBox>> pickers;
    std::map<int, int> pickerLastIndex;
    std::map<int, SlotImage> images;
    std::map<int, QFont> fonts;
    std::uint64_t fontGeneration = 0; // counts font loads: a font number may be loaded again

    EventQueue<WindowEvent> queue;
    bool blocking = false; // inside runBlockingCall

    // The mouse as our windows saw it, for the window move.
    bool leftButtonHeld = false;
    QPoint pressGlobal;
    QWidget* moving = nullptr;
    QPoint moveOffset;
    QEventLoop* moveLoop = nullptr;

    // Drawing block in progress.
    Canvas* drawingOn = nullptr;
    QFont drawingFont;
    int drawingFontNumber = 0;
    std::uint64_t drawingFontGeneration = 0;
    QFont metricsFont; // the font of metrics, built once per font
    std::optional<QFontMetrics> metrics;
};

extern GuiState gui;

void queueEvent(const WindowEvent& event);
// A left-button press that starts a window move, queued behind the events before it. The widget notes
// it before queueing the control events the press causes.
void notePress(int control, QPoint global);
void refreshControlWindowMask(QWidget* window);
QWidget* windowOf(int window);
bool compositorRunning();
void applyBodyVariant(); // soft image with a compositor, hard-edged without
void showTrayIcons();    // the tray icons not shown yet, once the desktop has a tray
// Follows the compositor and the tray as they start and end (applyBodyVariant, showTrayIcons).
void watchDesktop();
void unwatchDesktop();
