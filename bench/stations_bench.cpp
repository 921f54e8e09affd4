// Station list work at start-up on a synthetic 50,000-station list of about 3 MB: parsing (which decodes
// each field as it goes), merging the user's station and sorting. Decoding the whole list in one go is
// measured too, for the other readers of UTF-8.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "stations/station_list.h"

namespace {

constexpr int stationCountInList = 50000;

// Deterministic names in the list's own shape: a genre in brackets, then a name, some of them
// accented or in other letter cases so the sort's folding has work to do.
const std::string& syntheticList() {
    static const std::string list = [] {
        const char* genres[] = {"Pop",     "Rock",    "Jazz",    "Classical", "News",  "Talk",
                                "Electro", "Country", "Hip Hop", "Ambient",   "Metal", "Reggae",
                                "Soul",    "Blues",   "Latino",  "World"};
        const char* words[] = {"Radio",         "FM",   "Paradise", "Caf\xC3\xA9", "Sky",     "wave",
                               "\xC3\x89toile", "Zone", "city",     "Hits",        "Classic", "Live",
                               "_Underground",  "Nova", "Deep",     "Sound"};
        std::uint32_t seed = 12345;
        auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
        std::string out;
        out.reserve(3'200'000);
        for (int i = 0; i < stationCountInList; ++i) {
            out += '(';
            out += genres[next() % 16];
            out += ") ";
            out += words[next() % 16];
            out += ' ';
            out += words[next() % 16];
            out += ' ';
            out += std::to_string(next());
            out += ",http://s";
            out += std::to_string(i);
            out += ".radio.test:8000/live.mp3\r\n";
        }
        return out;
    }();
    return list;
}

// The user's one station, as the settings give it.
void useOneUserStation() {
    clearStations(userStations);
    addStation(userStations) = {u"http://mine.test/", u"(Mine) My own station"};
}

// Everything fetchStationCatalogue does after the download.
void buildCatalogue() {
    parseStationList(syntheticList());
    mergeUserStation();
    sortCatalogue();
}

// The build as start-up does it: once, in a fresh process, into an empty catalogue, so every page of the
// new lists is touched for the first time (a fault each, costly on a virtual machine). Registered first
// so that it is the first build of the process: one figure per run of
//     stations_bench --benchmark_filter=FirstBuild
void BM_FirstBuild(benchmark::State& state) {
    syntheticList();
    useOneUserStation();
    for (auto _ : state)
        buildCatalogue();
}
BENCHMARK(BM_FirstBuild)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DecodeStationList(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeUtf8(syntheticList()));
    state.counters["list_bytes"] = static_cast<double>(syntheticList().size());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(syntheticList().size()));
}
BENCHMARK(BM_DecodeStationList)->Unit(benchmark::kMillisecond);

void BM_ParseStationList(benchmark::State& state) {
    for (auto _ : state)
        parseStationList(syntheticList());
    state.SetItemsProcessed(state.iterations() * stationCountInList);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(syntheticList().size()));
}
BENCHMARK(BM_ParseStationList)->Unit(benchmark::kMillisecond);

void BM_MergeUserStation(benchmark::State& state) {
    parseStationList(syntheticList());
    const StationList parsed = catalogue;
    useOneUserStation();
    for (auto _ : state) {
        state.PauseTiming();
        catalogue = parsed;
        state.ResumeTiming();
        mergeUserStation();
    }
}
BENCHMARK(BM_MergeUserStation)->Unit(benchmark::kMicrosecond);

void BM_SortCatalogue(benchmark::State& state) {
    parseStationList(syntheticList());
    const StationList parsed = catalogue;
    for (auto _ : state) {
        state.PauseTiming();
        catalogue = parsed;
        state.ResumeTiming();
        sortCatalogue();
    }
    state.SetItemsProcessed(state.iterations() * stationCountInList);
}
BENCHMARK(BM_SortCatalogue)->Unit(benchmark::kMillisecond);

// The build again and again: each build frees the last.
void BM_BuildCatalogue(benchmark::State& state) {
    useOneUserStation();
    for (auto _ : state)
        buildCatalogue();
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(syntheticList().size()));
}
BENCHMARK(BM_BuildCatalogue)->Unit(benchmark::kMillisecond);

} // namespace
