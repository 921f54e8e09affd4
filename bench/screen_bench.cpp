// One loop pass's screen redraw under offscreen Qt: the same text again (what nearly every pass draws)
// and a text that changes every pass, for a short line and a long two-line title.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "platform/gui.h"
#include "skin/control_table.h"
#include "skin/screen_text.h"
#include "skin/skin_windows.h"

namespace {

bool screenReady() {
    static bool ready = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        if (!startGui()) return false;
        loadFont(screenFont, u"ARIAL", 12);
        createControlTable();
        if (!buildSkin()) return false;
        createControlCanvas(u"ECRAN");
        return true;
    }();
    return ready;
}

Text textOfLength(std::int64_t length, char16_t first) {
    Text text;
    for (std::int64_t i = 0; i < length; ++i)
        text += i % 7 == 6 ? u' ' : static_cast<char16_t>(first + i % 20);
    return text;
}

void SameTextEveryPass(benchmark::State& state) {
    if (!screenReady()) return state.SkipWithError("no offscreen toolkit");
    Text text = textOfLength(state.range(0), u'a');
    for (auto _ : state)
        drawScreenText(text);
}
BENCHMARK(SameTextEveryPass)->Arg(19)->Arg(300);

void NewTextEveryPass(benchmark::State& state) {
    if (!screenReady()) return state.SkipWithError("no offscreen toolkit");
    Text texts[] = {textOfLength(state.range(0), u'a'), textOfLength(state.range(0), u'A')};
    int which = 0;
    for (auto _ : state)
        drawScreenText(texts[which ^= 1]);
}
BENCHMARK(NewTextEveryPass)->Arg(19)->Arg(300);

} // namespace
