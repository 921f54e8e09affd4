// The radio's skin put together on the window layer as start-up does, from the pictures the radio
// carries (read from the source tree), for the Windows tests and the preview that shows it.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/gui.h"

namespace testskin {

// The radio's numbers and places (the skin's control table).
constexpr int body = 0, controls = 1, screen = 2, play = 3, power = 8, volume = 9, picker = 10;
constexpr int bodySlot = 0, screenSlot = 1, playSlot = 2, powerSlot = 9, volumeSlot = 10, knobSlot = 11,
              traySlot = 12;
constexpr std::uint32_t magenta = 0xFF00FF;

inline std::string asset(const char* name) {
    std::ifstream in(std::string(TUNDREL_SOURCE_DIR) + "/assets/png/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void premultiply(std::uint32_t* pixels, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t p = pixels[i], a = p >> 24;
        auto scale = [a](std::uint32_t c) { return (c * a + 127) / 255; };
        pixels[i] =
            (a << 24) | (scale((p >> 16) & 0xFF) << 16) | (scale((p >> 8) & 0xFF) << 8) | scale(p & 0xFF);
    }
}

// Pictures, font, both windows, the canvases with their pictures and the picker; the windows stay
// hidden. Returns the step that failed, or nullptr.
inline const char* build(WindowCallback follow) {
    struct {
        int slot;
        const char* file;
    } pictures[] = {{bodySlot, "bg.png"},     {screenSlot, "ecran.png"}, {playSlot, "play.png"},
                    {powerSlot, "onoff.png"}, {volumeSlot, "vol.png"},   {knobSlot, "knob.png"},
                    {traySlot, "tray.png"}};
    for (const auto& p : pictures)
        if (!decodePngToSlot(p.slot, asset(p.file))) return p.file;
    if (!loadFont(0, u"ARIAL", 12)) return "font";
    if (!createWindow(body, imageWidth(bodySlot), imageHeight(bodySlot), u"Alpha Window Test", -1))
        return "body";
    premultiply(imagePixels(bodySlot),
                static_cast<std::size_t>(imageWidth(bodySlot)) * imageHeight(bodySlot));
    if (!presentWindowImage(body, bodySlot, 255)) return "body picture";
    if (!createWindow(controls, imageWidth(bodySlot), imageHeight(bodySlot), u"", body)) return "controls";
    setWindowBackground(controls, magenta);
    setWindowColourKey(controls);
    struct {
        int control, x, y, width, height, slot;
    } canvases[] = {{screen, 134, 99, 250, 78, screenSlot},
                    {play, 168, 236, 38, 23, playSlot},
                    {power, 75, 252, 45, 45, powerSlot},
                    {volume, 132, 211, 250, 14, volumeSlot}};
    for (const auto& c : canvases) {
        if (!createCanvas(c.control, c.x, c.y, c.width, c.height) || !beginDrawing(c.control))
            return "canvas";
        drawImage(c.slot, 0, 0);
        if (c.control == volume) drawImage(knobSlot, 150, 1);
        endDrawing();
    }
    if (!createPicker(picker, 170, 272, 175, 22)) return "picker";
    setWindowCallback(controls, follow);
    return nullptr;
}

} // namespace testskin
