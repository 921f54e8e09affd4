#include "stations/station_list.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "common/program.h"
#include "common/station_line.h"

namespace {

// The length bounds, applied to a field's bytes before it is decoded, so a huge line never costs more
// than its bounded part. decodeUtf8 makes each UTF-16 unit from at most three bytes (a four-byte
// sequence gives two units, a bad sequence of up to three bytes one U+FFFD), and cutting the bytes
// changes only the units of the one sequence the cut splits, which starts within its last three bytes.
// So a field of more than this many bytes decodes to more than `units + 1` units, and its first
// `units` units are those of its first this many bytes.
constexpr std::size_t bytesDecidingUnits(std::size_t units) {
    return 3 * (units + 1);
}
constexpr std::size_t nameBytesLooked = bytesDecidingUnits(maxStationNameLength);
// Even without its CR such a URL is past the bound: skipped without being decoded.
constexpr std::size_t urlBytesAllowed = bytesDecidingUnits(maxStationUrlLength);

} // namespace

StationList catalogue;
StationList userStations;
Text stationListUrl;
Text userStationsPath;

void setStationPaths() {
    stationListUrl = serverFileUrl(u"radiolist07.pzt");
    userStationsPath = baseFolder + u"UserRadio.txt";
}

void clearStations(StationList& list) {
    list.entries.clear();
    list.cursor = -1;
}

Station& addStation(StationList& list) {
    int at = list.cursor < 0 ? 0 : list.cursor + 1;
    list.entries.emplace(list.entries.begin() + at);
    list.cursor = at;
    return list.entries[static_cast<std::size_t>(at)];
}

void selectStation(StationList& list, int index) {
    list.cursor = (index >= 0 && index < stationCount(list)) ? index : -1;
}

Station* currentStation(StationList& list) {
    if (list.cursor < 0 || list.cursor >= stationCount(list)) return nullptr;
    return &list.entries[static_cast<std::size_t>(list.cursor)];
}

int stationIndex(const StationList& list) {
    return list.cursor;
}

int stationCount(const StationList& list) {
    return static_cast<int>(list.entries.size());
}

namespace {

// One entry's place in the sort: its name folded once into one block of big-endian code units, where
// memcmp orders bytes as the names' code units order, and its first four code units as one number,
// which settles most comparisons without touching the block.
struct SortKey {
    std::uint64_t head;           // the first four folded code units, the first in the top bits
    std::uint32_t offset, length; // the rest, in bytes of the block
    int index;                    // the entry's place before the sort
};

// The entries' order by name, ASCII letters folded, stable: the keys in the order the entries take,
// each naming the entry's index before the sort. Sorting keys, not stations, keeps the moves cheap.
std::vector<SortKey> orderByName(const std::vector<Station>& entries) {
    std::size_t total = 0;
    for (const auto& s : entries)
        total += s.name.size();
    std::string folded;
    folded.resize(2 * total);
    std::vector<SortKey> keys;
    keys.reserve(entries.size());
    std::size_t at = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Text& name = entries[i].name;
        SortKey key{0, 0, 0, static_cast<int>(i)};
        for (std::size_t k = 0; k < 4; ++k)
            key.head = (key.head << 16) | (k < name.size() ? foldAscii(name[k]) : 0);
        key.offset = static_cast<std::uint32_t>(at);
        for (std::size_t k = 4; k < name.size(); ++k) {
            char16_t c = foldAscii(name[k]);
            folded[at++] = static_cast<char>(c >> 8);
            folded[at++] = static_cast<char>(c & 0xFF);
        }
        // A name shorter than four units is padded with zeros; its length tells it from a real U+0000.
        key.length = static_cast<std::uint32_t>(std::min<std::size_t>(name.size(), 4) * 2 + at - key.offset);
        keys.push_back(key);
    }
    const char* block = folded.data();
    std::sort(keys.begin(), keys.end(), [block](const SortKey& a, const SortKey& b) {
        if (a.head != b.head) return a.head < b.head;
        std::uint32_t headA = std::min<std::uint32_t>(a.length, 8),
                      headB = std::min<std::uint32_t>(b.length, 8);
        if (headA != headB) return headA < headB; // the same head units, one name ends inside them
        std::uint32_t restA = a.length - headA, restB = b.length - headB;
        int order = std::memcmp(block + a.offset, block + b.offset, std::min(restA, restB));
        if (order != 0) return order < 0;
        if (restA != restB) return restA < restB;
        return a.index < b.index; // equal names keep their order
    });
    return keys;
}

// Where the entry at `index` before the sort lands in `order`; -1 for -1.
int placeInOrder(const std::vector<SortKey>& order, int index) {
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i].index == index) return static_cast<int>(i);
    return -1;
}

// Moves every entry to its place in `order`, which it uses up. Each station moves straight to its
// place, one cycle of the order at a time, rather than into a second list: at start-up every page a
// new list touches costs a fault.
void permuteInPlace(std::vector<Station>& entries, std::vector<SortKey>& order) {
    for (std::size_t start = 0; start < order.size(); ++start) {
        if (order[start].index < 0) continue; // already in place
        Station held = std::move(entries[start]);
        std::size_t to = start;
        for (;;) {
            auto from = static_cast<std::size_t>(order[to].index);
            order[to].index = -1;
            if (from == start) break;
            entries[to] = std::move(entries[from]);
            to = from;
        }
        entries[to] = std::move(held);
    }
}

} // namespace

void sortCatalogue() {
    std::vector<SortKey> order = orderByName(catalogue.entries);
    // The cursor stays on the entry it was on.
    int cursor = placeInOrder(order, catalogue.cursor);
    permuteInPlace(catalogue.entries, order);
    catalogue.cursor = cursor;
}

Station parseStationLine(std::u16string_view line) {
    auto [name, url] = splitStationLine(line);
    Station station;
    station.name = Text(name);
    station.url = Text(url);
    return station;
}

bool boundStation(Station& station) {
    if (station.url.size() > maxStationUrlLength) return false;
    if (station.name.size() > maxStationNameLength) {
        std::size_t keep = maxStationNameLength;
        // Never half a surrogate pair.
        if (station.name[keep - 1] >= 0xD800 && station.name[keep - 1] <= 0xDBFF) --keep;
        station.name.resize(keep);
    }
    return true;
}

bool parseStationList(std::string_view body) {
    // Decoding stops at the first NUL byte, so the list does.
    body = body.substr(0, std::min(body.find('\0'), maxStationListBytes));
    // Counted before anything is reserved, and bounded: a body of nothing but line ends must not turn
    // into millions of entries.
    std::size_t lineCount = 0;
    for (std::size_t at = body.find('\n'); at != std::string_view::npos && lineCount < maxStations;
         at = body.find('\n', at + 1))
        ++lineCount;
    if (lineCount == 0) return false;
    clearStations(catalogue);
    catalogue.entries.reserve(lineCount + 1); // room for the user's station
    // Each field is decoded straight into its entry, without a decoded copy of the whole body. Splitting
    // the bytes is splitting the text: LF and comma bytes only ever decode to themselves, and they end
    // any unfinished sequence before them just as they would in the whole body.
    std::string_view rest = body;
    // Only LF-terminated fields count: whatever follows the last LF is not a finished line.
    for (std::size_t i = 0; i < lineCount; ++i) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        auto [name, url] = splitStationLine(line);
        if (url.size() > urlBytesAllowed) continue;
        Station parsed;
        // Past its bound the name is cut by boundStation below, on units these bytes decide.
        parsed.name = decodeUtf8(name.substr(0, nameBytesLooked));
        parsed.url = decodeUtf8(url);
        // The line's CR is the URL's last character; with LF-only lines a real character goes instead.
        if (!parsed.url.empty()) parsed.url.pop_back();
        if (boundStation(parsed)) addStation(catalogue) = std::move(parsed);
    }
    return true;
}

Text labelOf(std::u16string_view name) {
    std::size_t bracket = name.find(u')');
    if (bracket == std::u16string_view::npos) return Text(name);
    return Text(name.substr(bracket + 1));
}
