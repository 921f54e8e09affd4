// The settings file's line store: parse, format, parse again. The first save fixes the file's form: a
// second round trip gives the same lines and the same bytes. Reads and writes through the store's
// operations then find what was written.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/number_text.h"
#include "settings/preferences_file.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

bool sameLines(const PreferencesFile& a, const PreferencesFile& b) {
    if (a.lines.size() != b.lines.size()) return false;
    for (std::size_t i = 0; i < a.lines.size(); ++i) {
        const auto &x = a.lines[i], &y = b.lines[i];
        if (x.kind != y.kind || x.name != y.name || x.value != y.value) return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    PreferencesFile first;
    parsePreferences(first, bytes);
    std::string saved = formatPreferences(first);
    FUZZ_CHECK(saved.compare(0, 5, "\xEF\xBB\xBF\r\n") == 0);
    for (const auto& line : first.lines) {
        FUZZ_CHECK(line.name.find_first_of("\r\n") == std::string::npos);
        FUZZ_CHECK(line.value.find_first_of("\r\n") == std::string::npos);
    }

    PreferencesFile second;
    parsePreferences(second, saved);
    FUZZ_CHECK(sameLines(first, second));
    FUZZ_CHECK(formatPreferences(second) == saved);

    // The program's own keys, read with their defaults, converted, written back and read again.
    selectPreferenceGroup(second, u"USERPREF");
    for (const char16_t* key : {u"LAST", u"PLAN", u"WX", u"WY", u"VOL", u"LNG"}) {
        Text value = readPreferenceString(second, key, u"0");
        float volume = static_cast<float>(readDecimal(value));
        std::int64_t number = readInteger(value, true);
        Text written = key == std::u16string_view(u"VOL") ? formatDecimal10(volume) : formatInteger(number);
        writePreferenceString(second, key, written);
        FUZZ_CHECK(readPreferenceString(second, key, u"<missing>") == written);
    }
    addPreferenceComment(second, Text(u"a\r\nb"));
    std::string again = formatPreferences(second);
    PreferencesFile third;
    parsePreferences(third, again);
    FUZZ_CHECK(sameLines(second, third));
    return 0;
}
