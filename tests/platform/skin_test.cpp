// The skin's decisions and drawing under offscreen Qt: premultiplication, the screen text's layout and
// pixels, the volume clamps, the control table, the event queue and the picker control.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "common/program.h"
#include "platform/gui.h"
#include "skin/control_table.h"
#include "skin/screen_text.h"
#include "skin/skin_windows.h"
#include "skin/volume_slider.h"
#include "stations/station_picker.h"

namespace {

// Keeps the GUI started and the skin built at most once per process: the static flag makes any
// later call return at once, so every fixture test shares one set of windows, canvases and
// globals.
class Skin : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static bool built = false;
        if (built) return;
        built = true;
        ASSERT_TRUE(startGui());
        loadFont(screenFont, u"ARIAL", 12);
        createControlTable();
        ASSERT_TRUE(buildSkin());
        for (const char16_t* key : {u"ECRAN", u"PLAY"})
            createControlCanvas(key);
        createVolumeTrack(0.125f); // the knob at 50 both times
        createPicker(stationPicker, 170, 272, 175, 22);
    }
};

TEST(Premultiply, FactorTableCases) {
    std::uint32_t pixels[] = {0x801E140Au, 0x00FFFFFFu, 0xFF102030u, 0x01FFFFFFu};
    premultiplyPixels(pixels, 4);
    EXPECT_EQ(pixels[0], 0x800F0A05u); // blue 10, green 20, red 30 at alpha 128 -> 5, 10, 15
    EXPECT_EQ(pixels[1], 0x00000000u);
    EXPECT_EQ(pixels[2], 0xFF102030u);
    // Alpha 1 scales each 255 channel to 255 × 1 / 255 = 1.
    EXPECT_EQ(pixels[3], 0x01010101u);
    premultiplyPixels(pixels, 1); // a second pass premultiplies again
    // At alpha 128, 15, 10 and 5 give 7.53, 5.02 and 2.51, so the expected 8, 5 and 3 show
    // rounding to the nearest value, not truncation.
    EXPECT_EQ(pixels[0], 0x80080503u);
}

// Seven characters split 4 and 3 with the odd one on the first line and a hyphen added; in "ab cd"
// the blank stays before the hyphen, so the cut counts characters and ignores word boundaries.
TEST(ScreenLayout, CutsByCharactersWithTheExtraOneFirst) {
    auto one = layoutScreenText(u"abc", 249);
    EXPECT_FALSE(one.twoLines);
    auto seven = layoutScreenText(u"abcdefg", 250);
    EXPECT_TRUE(seven.twoLines);
    EXPECT_EQ(seven.line1, u"abcd-");
    EXPECT_EQ(seven.line2, u"efg");
    auto blank = layoutScreenText(u"ab cd", 300);
    EXPECT_EQ(blank.line1, u"ab -");
    EXPECT_EQ(blank.line2, u"cd");
}

// The cases fit volume = x / 400 with the knob following x inside 5..237. Below 5 the volume is 0
// and the knob stays at 5; above 237 the volume is 1 and the knob stays at 237. For example, x =
// 237 gives 0.5925, but x = 238 jumps to 1.0.
TEST(VolumeSlider, ClampsAndFactor) {
    struct {
        int x;
        float volume;
        int knob;
    } cases[] = {{0, 0.0f, 5},        {4, 0.0f, 5},     {5, 0.0125f, 5},  {200, 0.5f, 200},
                 {237, 0.5925f, 237}, {238, 1.0f, 237}, {400, 1.0f, 237}, {-3, 0.0f, 5}};
    for (const auto& c : cases) {
        int knob = 0;
        EXPECT_FLOAT_EQ(volumeForPointer(c.x, 250, knob), c.volume) << c.x;
        EXPECT_EQ(knob, c.knob) << c.x;
    }
    // The reverse mapping is volume × 400 with no clamp: 0.75 gives 300, past the 237 where the
    // pointer mapping stops.
    EXPECT_EQ(knobPositionFor(0.75f), 300);
    EXPECT_EQ(knobPositionFor(0.5f), 200);
}

TEST_F(Skin, ControlTableHoldsTheTenRowsAndTheBody) {
    EXPECT_EQ(controlTable.size(), 11u);
    ControlEntry* bg = findEntry(u"BG");
    ASSERT_NE(bg, nullptr);
    EXPECT_EQ(bg->controlNumber, 0);
    EXPECT_EQ(bg->imageNumber, 0);
    ControlEntry* stop = findEntry(u"STOP");
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->controlNumber, 3);
    EXPECT_EQ(stop->imageNumber, 3);
    // The lookup tells case apart: "play" is not found.
    EXPECT_EQ(findEntry(u"play"), nullptr);
    // Thirteen image slots, 0 to 12, must all be loaded, although the table holds 11 entries.
    for (int slot = 0; slot <= 12; ++slot)
        EXPECT_TRUE(slotHasImage(slot)) << slot;
    EXPECT_EQ(imageDepth(0), 32);
    EXPECT_EQ(imageDepth(9), 24);
}

TEST_F(Skin, PlayStopFacesShareOneCanvas) {
    setPlayStopFace(PlayStopFace::stop);
    std::uint32_t stopCentre = controlPixel(playStopControl, 19, 11);
    setPlayStopFace(PlayStopFace::play);
    std::uint32_t playCentre = controlPixel(playStopControl, 19, 11);
    EXPECT_NE(stopCentre, 0u);
    EXPECT_NE(playCentre, 0u);
    int differing = 0;
    // Each pixel is read under the stop face and then under the play face, and the stop face is
    // restored before the next pixel, so s always comes from the stop face.
    setPlayStopFace(PlayStopFace::stop);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 38; ++x) {
            std::uint32_t s = controlPixel(playStopControl, x, y);
            setPlayStopFace(PlayStopFace::play);
            differing += s != controlPixel(playStopControl, x, y);
            setPlayStopFace(PlayStopFace::stop);
        }
    EXPECT_GT(differing, 20);
}

// Counts pixels of the screen canvas in rows rowFrom to rowTo − 1, across 250 columns, whose red,
// green and blue fall below 90, 110 and 60.
int darkPixels(int rowFrom, int rowTo) {
    int dark = 0;
    for (int y = rowFrom; y < rowTo; ++y)
        for (int x = 0; x < 250; ++x) {
            std::uint32_t p = controlPixel(screenControl, x, y);
            int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            dark += r < 90 && g < 110 && b < 60;
        }
    return dark;
}

TEST_F(Skin, ScreenTextIsDarkOnTheGlassOnOneOrTwoLines) {
    drawScreenText(u"");
    // An empty text leaves rows 0 to 77 without a single dark pixel.
    EXPECT_EQ(darkPixels(0, 78), 0);
    drawScreenText(u"~ Tundrel ~ v" + programVersion);
    EXPECT_GT(darkPixels(30, 55), 30);
    // The version line must sit in rows 30 to 54 and leave the top 25 rows clear.
    EXPECT_EQ(darkPixels(0, 25), 0);
    drawScreenText(u"A title far too long to fit on the screen of the radio in one line");
    EXPECT_GT(darkPixels(20, 39), 30); // first line around mid - 11
    EXPECT_GT(darkPixels(45, 70), 30); // second line around mid + 9
}

TEST_F(Skin, KnobIsDrawnWhereTheVolumePutsIt) {
    auto knobColumns = [] {
        // A position of −100 draws no knob, so row 7 keeps the bare track, which the later draws
        // are compared against.
        drawVolumeKnob(-100); // the bare track
        std::uint32_t bare[250];
        for (int x = 0; x < 250; ++x)
            bare[x] = controlPixel(volumeControl, x, 7);
        return std::vector<std::uint32_t>(bare, bare + 250);
    };
    std::vector<std::uint32_t> bare = knobColumns();
    drawVolumeKnob(200);
    int first = -1, last = -1;
    for (int x = 0; x < 250; ++x)
        if (controlPixel(volumeControl, x, 7) != bare[x]) {
            if (first < 0) first = x;
            last = x;
        }
    // A knob drawn at 200 may only change columns 195 to 210.
    EXPECT_GE(first, 195);
    EXPECT_LE(last, 210);
    drawVolumeKnob(300); // beyond the track's end: nothing shows
    for (int x = 0; x < 250; ++x)
        EXPECT_EQ(controlPixel(volumeControl, x, 7), bare[x]);
}

TEST_F(Skin, VolumeTrackEventsFollowThePointerOnlyWhileDraggingOverIt) {
    using T = ControlEventType;
    struct {
        T type;
        int x;
        std::optional<float> volume;
    } session[] = {
        {T::pointerMove, 100, std::nullopt}, // not dragging
        {T::pointerEnter, 100, std::nullopt},
        {T::leftDown, 200, 0.5f},
        {T::pointerMove, 237, 0.5925f},
        {T::pointerMove, 260, 1.0f},
        {T::pointerLeave, 260, std::nullopt},
        {T::pointerMove, 120, std::nullopt}, // left the track, button still held
        {T::pointerEnter, 120, std::nullopt},
        {T::pointerMove, 2, 0.0f},
        {T::leftUp, 2, std::nullopt},
        {T::pointerMove, 150, std::nullopt}, // released
    };
    // The drag state is shared with other tests, so it is reset before the session replays.
    pointerInVolume = 0;
    volumeDragging = 0;
    // A volume comes back only while the button is held and the pointer is over the track. The
    // move to 2 is the last one that counts, which leaves the knob at 5.
    for (const auto& step : session) {
        EXPECT_EQ(handleVolumeEvent(step.type, step.x), step.volume)
            << static_cast<int>(step.type) << " " << step.x;
    }
    EXPECT_EQ(volumeKnobX, 5);
    EXPECT_EQ(volumeDragging, 0);
}

TEST_F(Skin, WaitReturnsNothingAfterItsTimeoutAndTimerTicksAfterwards) {
    auto start = std::chrono::steady_clock::now();
    WindowEvent event = waitWindowEvent(30);
    EXPECT_EQ(event.kind, EventKind::none);
    // The check allows 5 ms of slack below the 30 ms timeout.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
    addWindowTimer(controlWindow, 0, 50);
    bool ticked = false;
    // With a 50 ms period, up to 20 waits of 30 ms each give the tick about 600 ms to arrive.
    for (int i = 0; i < 20 && !ticked; ++i) {
        event = waitWindowEvent(30);
        ticked = event.kind == EventKind::timer && event.timer == 0;
    }
    EXPECT_TRUE(ticked);
}

TEST_F(Skin, PickerSelectionByTheProgramRaisesNoEvent) {
    pickerClear(stationPicker);
    for (const char16_t* item : {u" >> All radios", u"(Jazz) One", u"(Pop) Two"})
        pickerAppend(stationPicker, item);
    pickerSelect(stationPicker, 0);
    EXPECT_EQ(pickerText(stationPicker), u" >> All radios");
    pickerSelect(stationPicker, 2);
    EXPECT_EQ(pickerSelectedIndex(stationPicker), 2);
    EXPECT_EQ(pickerText(stationPicker), u"(Pop) Two");
    // Selecting items from the program must queue no event, so a wait of 30 ms comes back empty.
    EXPECT_EQ(waitWindowEvent(30).kind, EventKind::none);
}

} // namespace
