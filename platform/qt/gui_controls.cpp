// Canvas controls with their mouse events and drawing, and the station picker.
#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>

#include <cstring>
#include <vector>

#include "platform/qt/gui_internal.h"

namespace {

// One step of a drawing block, with what its pixels depend on: the image's content key, the font (its
// number, and the fonts' generation, which any load changes). Only our own values: the loop records the
// same block dozens of times a second, and toolkit fonts and strings are built only to paint.
struct DrawStep {
    bool isText = false;
    int slot = 0;
    qint64 imageKey = 0;
    int x = 0, y = 0;
    int font = 0;
    std::uint64_t fontGeneration = 0;
    Text text;
    std::uint32_t rgb = 0;
    bool operator==(const DrawStep&) const = default;
};

// The font's measures, built once per font instead of at every call.
const QFontMetrics& metricsOf(const QFont& font) {
    if (!gui.metrics || !(gui.metricsFont == font)) {
        gui.metricsFont = font;
        gui.metrics.emplace(font);
    }
    return *gui.metrics;
}

} // namespace

class Canvas : public QWidget {
  public:
    Canvas(int number, QWidget* parent, int width, int height)
        : QWidget(parent), number(number), buffer(width, height, QImage::Format_ARGB32_Premultiplied),
          shown(width, height, QImage::Format_ARGB32_Premultiplied) {
        buffer.fill(Qt::black);
        shown.fill(Qt::black);
        setMouseTracking(true);
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    int number;
    QImage buffer; // what the program draws
    QImage shown;  // what the screen shows
    // The program redraws every pass: a block is recorded, and painted only when its steps differ from
    // the last block painted (same images, font, texts, places and colours give the same pixels).
    std::vector<DrawStep> recording;
    std::vector<DrawStep> painted;
    bool paintedValid = false;
    std::uint64_t version = nextVersion();

    static std::uint64_t nextVersion() {
        static std::uint64_t last = 0;
        return ++last;
    }

    void finishBlock() {
        if (paintedValid && recording == painted) {
            recording.clear();
            return;
        }
        QPainter painter(&buffer);
        for (const DrawStep& step : recording) {
            if (!step.isText) {
                auto found = gui.images.find(step.slot);
                if (found != gui.images.end()) painter.drawImage(step.x, step.y, found->second.image);
                continue;
            }
            auto font = gui.fonts.find(step.font);
            if (font == gui.fonts.end()) continue;
            painter.setFont(font->second);
            painter.setPen(QColor::fromRgb(step.rgb));
            painter.drawText(step.x, step.y + metricsOf(font->second).ascent(), toQString(step.text));
        }
        painter.end();
        painted.swap(recording);
        recording.clear();
        paintedValid = true;
        version = nextVersion();
        present();
    }

    // Pushes the buffer to the screen only when its pixels changed.
    // At once, not at the next turn of the event loop: a blocking call may follow the drawing.
    void present() {
        if (std::memcmp(buffer.constBits(), shown.constBits(), static_cast<size_t>(buffer.sizeInBytes())) ==
            0)
            return;
        std::memcpy(shown.bits(), buffer.constBits(), static_cast<size_t>(buffer.sizeInBytes()));
        repaint();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawImage(0, 0, shown);
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        QPoint at = event->position().toPoint();
        bool over = rect().contains(at);
        // A captured pointer keeps reporting outside the control: it left all the same.
        if (over && !inside) {
            inside = true;
            queue(ControlEventType::pointerEnter, at);
        } else if (!over && inside) {
            inside = false;
            queue(ControlEventType::pointerLeave, at);
        } else if (over) {
            queue(ControlEventType::pointerMove, at);
        }
    }
    void leaveEvent(QEvent*) override {
        if (!inside) return;
        inside = false;
        QPoint at = mapFromGlobal(QCursor::pos());
        queue(ControlEventType::pointerLeave, at);
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        // The press first, then the button-down it causes.
        notePress(number, event->globalPosition().toPoint());
        queue(ControlEventType::leftDown, event->position().toPoint());
    }
    // Qt gives the second press of a double click only as this event: a button-down and a double click,
    // but no press.
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        queue(ControlEventType::leftDown, event->position().toPoint());
        queue(ControlEventType::doubleClick, event->position().toPoint());
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) queue(ControlEventType::leftUp, event->position().toPoint());
    }

  private:
    void queue(ControlEventType type, QPoint at) {
        queueEvent(WindowEvent{EventKind::control, number, type, 0, at.x(), at.y()});
    }
    bool inside = false;
};

namespace {

Canvas* canvasOf(int control) {
    auto found = gui.canvases.find(control);
    return found == gui.canvases.end() ? nullptr : found->second.data();
}

QComboBox* pickerOf(int control) {
    auto found = gui.pickers.find(control);
    return found == gui.pickers.end() ? nullptr : found->second.data();
}

QWidget* controlOf(int control) {
    if (QWidget* c = canvasOf(control)) return c;
    return pickerOf(control);
}

} // namespace

bool createCanvas(int control, int x, int y, int width, int height) {
    QWidget* parent = windowOf(gui.currentWindow);
    if (!parent || controlOf(control) || width <= 0 || height <= 0) return false;
    auto* canvas = new Canvas(control, parent, width, height);
    canvas->setGeometry(x, y, width, height);
    canvas->show();
    gui.canvases[control] = canvas;
    refreshControlWindowMask(parent);
    return true;
}

int controlWidth(int control) {
    QWidget* c = controlOf(control);
    return c ? c->width() : 0;
}

int controlHeight(int control) {
    QWidget* c = controlOf(control);
    return c ? c->height() : 0;
}

void setControlCursor(int control, Cursor cursor) {
    if (QWidget* c = controlOf(control))
        c->setCursor(cursor == Cursor::hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

bool beginDrawing(int control) {
    Canvas* canvas = canvasOf(control);
    if (!canvas || gui.drawingOn) return false;
    gui.drawingOn = canvas;
    canvas->recording.clear();
    return true;
}

void drawImage(int slot, int x, int y) {
    auto found = gui.images.find(slot);
    if (!gui.drawingOn || found == gui.images.end()) return;
    DrawStep step;
    step.slot = slot;
    step.imageKey = found->second.image.cacheKey(); // changes whenever the pixels are written
    step.x = x;
    step.y = y;
    gui.drawingOn->recording.push_back(std::move(step));
}

void useFont(int font) {
    auto found = gui.fonts.find(font);
    if (found == gui.fonts.end()) return;
    if (gui.drawingFontNumber == font && gui.drawingFontGeneration == gui.fontGeneration) return;
    gui.drawingFontNumber = font;
    gui.drawingFontGeneration = gui.fontGeneration;
    gui.drawingFont = found->second;
}

int textWidth(const Text& text) {
    return metricsOf(gui.drawingFont).horizontalAdvance(toQString(text));
}

void drawText(const Text& text, int x, int y, std::uint32_t rgb) {
    if (!gui.drawingOn) return;
    DrawStep step;
    step.isText = true;
    step.x = x;
    step.y = y;
    step.font = gui.drawingFontNumber;
    step.fontGeneration = gui.drawingFontGeneration;
    step.text = text;
    step.rgb = rgb;
    gui.drawingOn->recording.push_back(std::move(step));
}

void endDrawing() {
    if (!gui.drawingOn) return;
    gui.drawingOn->finishBlock();
    gui.drawingOn = nullptr;
}

std::uint64_t canvasVersion(int control) {
    Canvas* canvas = canvasOf(control);
    return canvas ? canvas->version : 0;
}

std::uint32_t controlPixel(int control, int x, int y) {
    Canvas* canvas = canvasOf(control);
    if (!canvas || !canvas->shown.rect().contains(x, y)) return 0;
    return canvas->shown.pixel(x, y);
}

bool createPicker(int control, int x, int y, int width, int height) {
    QWidget* parent = windowOf(gui.currentWindow);
    if (!parent || controlOf(control)) return false;
    auto* picker = new QComboBox(parent);
    picker->setEditable(false);
    picker->setGeometry(x, y, width, height);
    picker->setMaxVisibleItems(20);
    // The stock dialog font of the desktop the radio was drawn for: 8 points, 11 pixels.
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    picker->setFont(font);
    // A drop-down list drops below its box instead of covering the screen above it.
    picker->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    picker->show();
    gui.pickers[control] = picker;
    gui.pickerLastIndex[control] = -1;
    // activated also fires when the same item is picked again: only a change is an event.
    QObject::connect(picker, &QComboBox::activated, [control](int index) {
        if (index == gui.pickerLastIndex[control]) return;
        gui.pickerLastIndex[control] = index;
        queueEvent(WindowEvent{EventKind::control, control, ControlEventType::change});
    });
    refreshControlWindowMask(parent);
    return true;
}

void pickerClear(int control) {
    if (QComboBox* p = pickerOf(control)) {
        p->clear();
        gui.pickerLastIndex[control] = -1;
    }
}

void pickerAppend(int control, const Text& item) {
    if (QComboBox* p = pickerOf(control)) p->addItem(toQString(item));
}

void pickerSelect(int control, int index) {
    QComboBox* p = pickerOf(control);
    if (!p) return;
    p->setCurrentIndex(index);
    gui.pickerLastIndex[control] = p->currentIndex();
}

int pickerSelectedIndex(int control) {
    QComboBox* p = pickerOf(control);
    return p ? p->currentIndex() : -1;
}

Text pickerText(int control) {
    QComboBox* p = pickerOf(control);
    return p ? fromQString(p->currentText()) : Text();
}

void pickerSetRedraw(int control, bool enabled) {
    if (QComboBox* p = pickerOf(control)) p->setUpdatesEnabled(enabled);
}
