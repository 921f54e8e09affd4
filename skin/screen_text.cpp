#include "skin/screen_text.h"

#include "platform/gui.h"
#include "skin/control_table.h"

namespace {
constexpr std::uint32_t highlightColour = 0xC1B759; // red 193, green 183, blue 89
constexpr std::uint32_t textColour = 0x213E02;      // red 33, green 62, blue 2
} // namespace

ScreenLayout layoutScreenText(const Text& text, int width) {
    ScreenLayout layout;
    if (width < textAreaWidth) {
        layout.line1 = text;
        return layout;
    }
    // Cut by characters, the extra one on the first line; the hyphen follows wherever the cut falls.
    std::size_t n = text.size();
    layout.twoLines = true;
    layout.line1 = text.substr(0, n / 2 + n % 2) + u"-";
    layout.line2 = text.substr(n - n / 2);
    return layout;
}

namespace {

// The text's layout and widths, kept from the last pass: the loop draws the same text dozens of times a
// second, and measuring a long one is the costly part.
struct MeasuredText {
    Text text;
    bool valid = false;
    int width = 0;
    ScreenLayout layout;
    int width1 = 0, width2 = 0;
};
MeasuredText measured;

const MeasuredText& measure(const Text& text) {
    if (measured.valid && measured.text == text) return measured;
    measured.text = text;
    measured.valid = true;
    measured.width = textWidth(text);
    measured.layout = layoutScreenText(text, measured.width);
    measured.width1 = measured.layout.twoLines ? textWidth(measured.layout.line1) : measured.width;
    measured.width2 = measured.layout.twoLines ? textWidth(measured.layout.line2) : 0;
    return measured;
}

// What the screen's canvas was last given: the loop asks for the same text pass after pass, and while
// the canvas shows it unchanged, drawing it again would not change a pixel.
struct DrawnText {
    Text text;
    std::uint64_t canvasVersion = 0;
};
DrawnText drawn;

} // namespace

void drawScreenText(const Text& text) {
    ControlEntry* entry = findEntry(u"ECRAN");
    if (!entry) return;
    const int canvas = entry->controlNumber;
    if (drawn.canvasVersion != 0 && drawn.canvasVersion == canvasVersion(canvas) && drawn.text == text)
        return;
    if (!beginDrawing(canvas)) return;
    drawImage(entry->imageNumber, 0, 0);
    useFont(screenFont);
    int mid = entry->height / 2;
    const MeasuredText& m = measure(text);
    if (!m.layout.twoLines) {
        int x = textAreaWidth / 2 - m.width / 2;
        drawText(m.layout.line1, x, mid - 4, highlightColour);
        drawText(m.layout.line1, x, mid - 5, textColour);
    } else {
        int x1 = textAreaWidth / 2 - m.width1 / 2;
        int x2 = textAreaWidth / 2 - m.width2 / 2;
        drawText(m.layout.line1, x1, mid - 10, highlightColour);
        drawText(m.layout.line1, x1, mid - 11, textColour);
        drawText(m.layout.line2, x2, mid + 8, highlightColour);
        drawText(m.layout.line2, x2, mid + 9, textColour);
    }
    endDrawing();
    drawn.text = text;
    drawn.canvasVersion = canvasVersion(canvas);
}
