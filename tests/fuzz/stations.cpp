// The station list and the user stations file, from parse to sorted catalogue. The input's first two
// bytes say where the list ends and the user's file begins. Invariants: the list gives the entries that
// splitting its decoded text gives, one per finished line within the bounds (minus lines whose URL is
// too long), every entry within the length bounds; the user's station adds exactly one entry when its file
// has a last line within the bounds; the sort is a stable permutation in folded order and the cursor follows
// its entry.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "stations/station_list.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

const Text& userFile() {
    static const Text path = textOf("/tmp/tundrel-fuzz-stations-" + std::to_string(::getpid()) + ".txt");
    return path;
}

struct Tagged {
    Text name, url;
    std::size_t order; // index before the sort
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::size_t split = (data[0] | (data[1] << 8)) % (size - 1);
    std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::string_view list = rest.substr(0, split), user = rest.substr(split);

    Text body = decodeUtf8(list.substr(0, maxStationListBytes));
    std::size_t lines = 0;
    for (char16_t c : body)
        lines += c == u'\n';
    clearStations(catalogue);
    bool parsed = parseStationList(list);
    FUZZ_CHECK(parsed == (lines > 0));
    if (!parsed) return 0;
    std::size_t count = catalogue.entries.size();
    FUZZ_CHECK(count <= std::min(lines, maxStations));
    FUZZ_CHECK(stationIndex(catalogue) == static_cast<int>(count) - 1);
    for (const auto& s : catalogue.entries) {
        FUZZ_CHECK(s.name.size() <= maxStationNameLength);
        FUZZ_CHECK(s.url.size() <= maxStationUrlLength);
        FUZZ_CHECK(s.name.find(u',') == Text::npos);
        FUZZ_CHECK(s.url.find(u'\n') == Text::npos);
    }
    {
        // The parser splits and decodes the bytes field by field; the same entries must come from
        // splitting the decoded text. Without over-long lines every finished line is an entry.
        std::size_t longLines = 0, at = 0;
        std::u16string_view text(body);
        for (std::size_t i = 0; i < std::min(lines, maxStations); ++i) {
            std::size_t end = text.find(u'\n');
            Station s = parseStationLine(text.substr(0, end));
            text.remove_prefix(end + 1);
            if (!s.url.empty()) s.url.pop_back();
            if (!boundStation(s)) {
                ++longLines;
                continue;
            }
            FUZZ_CHECK(at < count && catalogue.entries[at].name == s.name &&
                       catalogue.entries[at].url == s.url);
            ++at;
        }
        FUZZ_CHECK(at == count);
        if (lines <= maxStations) FUZZ_CHECK(count + longLines == lines);
    }

    clearStations(userStations);
    userStationsPath = userFile();
    FUZZ_CHECK(writeWholeFile(userStationsPath, user));
    bool read = readUserStations();
    FUZZ_CHECK(read == !user.empty());
    std::size_t before = catalogue.entries.size();
    if (read) {
        Station last = *currentStation(userStations);
        bool fits = boundStation(last);
        mergeUserStation();
        FUZZ_CHECK(catalogue.entries.size() == before + (fits ? 1 : 0));
        if (fits) {
            std::size_t at = before < 2 ? 0 : 2;
            FUZZ_CHECK(catalogue.entries[at].name == last.name && catalogue.entries[at].url == last.url);
        }
    }

    std::vector<Tagged> unsorted;
    for (std::size_t i = 0; i < catalogue.entries.size(); ++i)
        unsorted.push_back({catalogue.entries[i].name, catalogue.entries[i].url, i});
    int cursorBefore = static_cast<int>(catalogue.entries.size()) / 2;
    selectStation(catalogue, cursorBefore);
    sortCatalogue();
    std::vector<Tagged> expected = unsorted;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const Tagged& a, const Tagged& b) { return compareFoldAscii(a.name, b.name) < 0; });
    FUZZ_CHECK(expected.size() == catalogue.entries.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        FUZZ_CHECK(catalogue.entries[i].name == expected[i].name &&
                   catalogue.entries[i].url == expected[i].url);
        if (expected[i].order == static_cast<std::size_t>(cursorBefore))
            FUZZ_CHECK(stationIndex(catalogue) == static_cast<int>(i));
    }
    return 0;
}
