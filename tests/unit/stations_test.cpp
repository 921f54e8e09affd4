/*
 * Tests the station lists: cursor-driven adds and selects, the stable case-folded sort, line
 * parsing, labels, fetching the list over HTTP, the bounds on what a list may make the program
 * hold, and how the user stations file joins the catalogue. Most tests share the global catalogue,
 * so each one clears it or lets parseStationList replace it before checking. The StationServer
 * fixture starts the network and then a folder HTTP server once per suite and stops them in
 * reverse order. Before each test it empties both lists and points userStationsPath into the
 * served folder, so files served there are the user file that a fetch reads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/program.h"
#include "fixtures/folder_http_server.h"
#include "platform/http.h"
#include "stations/station_list.h"
#include "tests/unit/fixtures/allocation_count.h"

namespace {

using Entries = std::vector<std::pair<Text, Text>>; // name, url

// Flattens a list into (name, url) pairs in list order, so one EXPECT_EQ checks both contents and
// order.
Entries entriesOf(const StationList& list) {
    Entries out;
    for (const auto& s : list.entries)
        out.emplace_back(s.name, s.url);
    return out;
}

// Clearing first drops earlier entries and the cursor; each add then lands after the previous one,
// so names keep the given order and URLs stay empty.
void fill(StationList& list, std::initializer_list<const char16_t*> names) {
    clearStations(list);
    for (const char16_t* name : names)
        addStation(list).name = name;
}

// Names only, for lists filled by fill, whose URLs are all empty.
std::vector<Text> namesOf(const StationList& list) {
    std::vector<Text> out;
    for (const auto& s : list.entries)
        out.push_back(s.name);
    return out;
}

// ---- list operations ----

TEST(StationListOps, AddGoesAfterTheCursorOrToTheFront) {
    // The cursor moves onto each added entry, and the next add goes right after it. With the
    // cursor on none (-1) the add goes to the front. Trace: a, b, c; select 0 and add "after a" at
    // index 1; select -1 and add "front" at index 0.
    StationList list;
    addStation(list).name = u"a";
    EXPECT_EQ(stationIndex(list), 0);
    addStation(list).name = u"b";
    addStation(list).name = u"c";
    EXPECT_EQ(namesOf(list), (std::vector<Text>{u"a", u"b", u"c"}));
    selectStation(list, 0);
    addStation(list).name = u"after a";
    EXPECT_EQ(stationIndex(list), 1);
    selectStation(list, -1);
    addStation(list).name = u"front";
    EXPECT_EQ(stationIndex(list), 0);
    EXPECT_EQ(namesOf(list), (std::vector<Text>{u"front", u"a", u"after a", u"b", u"c"}));
    // Only the name was assigned, so the new entry keeps a default, empty URL.
    EXPECT_TRUE(list.entries[0].url.empty());
}

TEST(StationListOps, SelectOutOfRangePutsTheCursorOnNone) {
    StationList list;
    fill(list, {u"a", u"b"});
    // Indexes below -1, and any at or past the count (2 here), all leave the cursor on none.
    // Reselecting 1 first makes each case start from a real selection.
    for (int index : {-5, -1, 2, 3}) {
        selectStation(list, 1);
        selectStation(list, index);
        EXPECT_EQ(stationIndex(list), -1) << index;
        EXPECT_EQ(currentStation(list), nullptr) << index;
    }
    selectStation(list, 1);
    ASSERT_NE(currentStation(list), nullptr);
    EXPECT_EQ(currentStation(list)->name, u"b");
}

TEST(StationListOps, ClearLeavesNothing) {
    StationList list;
    fill(list, {u"a"});
    clearStations(list);
    EXPECT_EQ(stationCount(list), 0);
    EXPECT_EQ(stationIndex(list), -1);
}

// The cursor is held by entry, not index: "c" is at 0 before sorting and at 2 after, and it is
// still current. A cursor on none stays on none.
TEST(SortCatalogue, CursorFollowsItsEntry) {
    fill(catalogue, {u"c", u"a", u"b"});
    selectStation(catalogue, 0);
    sortCatalogue();
    EXPECT_EQ(namesOf(catalogue), (std::vector<Text>{u"a", u"b", u"c"}));
    EXPECT_EQ(currentStation(catalogue)->name, u"c");
    selectStation(catalogue, -1);
    sortCatalogue();
    EXPECT_EQ(currentStation(catalogue), nullptr);
}

// sortCatalogue must give what a stable sort on compareFoldAscii gives. Entries with equal names
// keep their insertion order, which the URLs record.
TEST(SortCatalogue, AgreesWithTheFoldedComparison) {
    // Names over a small alphabet, so equal and prefix names are frequent; the URL keeps the file order.
    const char16_t alphabet[] = u"aAbB_(9\u00E9\u00C9\uFEFF";
    // A fixed seed and a linear congruential step make every run build the same 2000 names. The
    // high bits give a length from 0 to 3, so empty names occur, and an index into the ten
    // alphabet characters.
    std::uint32_t seed = 7;
    clearStations(catalogue);
    std::vector<Station> reference;
    for (int i = 0; i < 2000; ++i) {
        Station s;
        seed = seed * 1103515245u + 12345u;
        for (std::uint32_t n = (seed >> 16) % 4; n > 0; --n) {
            seed = seed * 1103515245u + 12345u;
            s.name.push_back(alphabet[(seed >> 16) % 10]);
        }
        // The URL is the insertion index, so the order of equal names can be checked after
        // sorting.
        s.url = textOf(std::to_string(i));
        addStation(catalogue) = s;
        reference.push_back(s);
    }
    std::stable_sort(reference.begin(), reference.end(),
                     [](const Station& a, const Station& b) { return compareFoldAscii(a.name, b.name) < 0; });
    sortCatalogue();
    ASSERT_EQ(catalogue.entries.size(), reference.size());
    for (std::size_t i = 0; i < reference.size(); ++i) {
        EXPECT_EQ(catalogue.entries[i].name, reference[i].name) << i;
        EXPECT_EQ(catalogue.entries[i].url, reference[i].url) << i;
    }
}

// Only the first comma splits, so later commas stay in the URL. A line without a comma is all URL
// with an empty name; a trailing comma gives an empty URL.
TEST(ParseStationLine, SplitsAtTheFirstComma) {
    struct {
        Text line, name, url;
    } cases[] = {
        {u"(Pop) One,http://h/1", u"(Pop) One", u"http://h/1"},
        {u"Name,http://h/?a=1,2,3", u"Name", u"http://h/?a=1,2,3"},
        {u"no comma at all", u"", u"no comma at all"},
        {u",http://h/", u"", u"http://h/"},
        {u"Name,", u"Name", u""},
        {u"", u"", u""},
    };
    for (const auto& c : cases) {
        Station s = parseStationLine(c.line);
        EXPECT_EQ(s.name, c.name);
        EXPECT_EQ(s.url, c.url);
    }
}

// The label is what follows the first ')'. A name without one is kept whole. "Jazz (live)" ends at
// its first ')', so its label is empty.
TEST(LabelOf, KeepsWhatFollowsTheFirstBracket) {
    struct {
        Text name, label;
    } cases[] = {
        {u"(Pop Rock) Radio Paradise", u" Radio Paradise"},
        {u"No genre", u"No genre"},
        {u"(a) b) c", u" b) c"},
        {u")", u""},
        {u"", u""},
        {u"Jazz (live)", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(labelOf(c.name), c.label);
}

// The user file is named inside the base folder, and the list URL is the file name appended to
// serverBaseUrl().
TEST(SetStationPaths, FromBaseFolderAndServer) {
    setBaseFolder(u"/some/folder");
    setStationPaths();
    EXPECT_EQ(userStationsPath, u"/some/folder/UserRadio.txt");
    EXPECT_EQ(stationListUrl, serverBaseUrl() + u"radiolist07.pzt");
}

// ---- through a real HTTP server ----

class StationServer : public ::testing::Test {
  protected:
    // The network comes up before the server, and a failure ends the suite's setup through ASSERT.
    static void SetUpTestSuite() {
        ASSERT_TRUE(startNetwork());
        ASSERT_TRUE(server.start());
    }
    // Shut down in the reverse order of startup.
    static void TearDownTestSuite() {
        server.stop();
        stopNetwork();
    }
    // remove_all also clears a folder that an earlier case created at this path, so each test
    // starts with no user file.
    void SetUp() override {
        clearStations(catalogue);
        clearStations(userStations);
        userStationsPath = textOf(server.folder + "/UserRadio.txt");
        std::filesystem::remove_all(server.folder + "/UserRadio.txt");
    }
    static Text url(const std::string& path) { return textOf(server.url(path)); }
    // Serves `body` as the station list and fetches it.
    static bool fetchList(const std::string& body, const std::string& prefix = "") {
        // The body is always served as radiolist07.pzt. A prefix such as "redirect/" makes the
        // fetch reach it through another server path. Returns what fetchStationCatalogue returns.
        server.serve("radiolist07.pzt", body);
        stationListUrl = url(prefix + "radiolist07.pzt");
        return fetchStationCatalogue();
    }
    // The server's folder holds the file that userStationsPath names after SetUp, so serving this
    // name writes the user file.
    static void writeUserFile(const std::string& bytes) { server.serve("UserRadio.txt", bytes); }

    // One server for the whole suite, started in SetUpTestSuite.
    static FolderHttpServer server;
};

FolderHttpServer StationServer::server;

struct ListCase {
    const char* name;
    std::string body;
    Entries expected;
};

TEST(StationList, ParsesAndSortsLists) {
    // Lines end at LF, and the unit before each LF is dropped as its CR. That is why LF-only lines
    // lose a real character, and why a last line without LF is not taken. The NUL case passes an
    // explicit length of 18 so the string keeps its NUL. The sort cases fix the order: '(' before
    // digits, digits and '_' before letters, case ignored for ASCII, non-ASCII after ASCII, and
    // U+FEFF after U+00FF.
    const ListCase cases[] = {
        {"two CR LF lines",
         "(Rock) One,http://a/1\r\n(Jazz) Two,http://b/2\r\n",
         {{u"(Jazz) Two", u"http://b/2"}, {u"(Rock) One", u"http://a/1"}}},
        {"last line without line end is lost", "A,u1\r\nB,u2", {{u"A", u"u1"}}},
        {"LF-only lines lose a real character",
         "A,http://x/1\nB,http://x/2\n",
         {{u"A", u"http://x/"}, {u"B", u"http://x/"}}},
        {"empty line is an empty entry, sorted first",
         "B,u\r\n\r\nA,v\r\n",
         {{u"", u""}, {u"A", u"v"}, {u"B", u"u"}}},
        {"no comma: the whole line is the URL", "justaurl\r\n", {{u"", u"justaurl"}}},
        {"two commas: the URL keeps the second", "Name,http://x/?a=1,2\r\n", {{u"Name", u"http://x/?a=1,2"}}},
        {"lone LF gives an entry with nothing to cut", "\nA,u\r\n", {{u"", u""}, {u"A", u"u"}}},
        {"NUL ends the text", std::string("A,u1\r\nB,u2\r\n\0C,u3\r\n", 18), {{u"A", u"u1"}, {u"B", u"u2"}}},
        {"case-only differences keep file order",
         "b,1\r\nB,2\r\nb,3\r\nA,4\r\n",
         {{u"A", u"4"}, {u"b", u"1"}, {u"B", u"2"}, {u"b", u"3"}}},
        {"bracket before digits and letters",
         "Alpha,1\r\n9 Nine,2\r\n(Pop) X,3\r\n",
         {{u"(Pop) X", u"3"}, {u"9 Nine", u"2"}, {u"Alpha", u"1"}}},
        {"accented after ASCII letters",
         "\xC3\x89lan,1\r\nzebra,2\r\nZulu,3\r\n",
         {{u"zebra", u"2"}, {u"Zulu", u"3"}, {u"\u00C9lan", u"1"}}},
        {"underscore before letters",
         "a,1\r\nZed,2\r\n_x,3\r\n",
         {{u"_x", u"3"}, {u"a", u"1"}, {u"Zed", u"2"}}},
        {"the list's own BOM stays and sorts after Latin-1",
         "\xEF\xBB\xBF"
         "Alpha,1\r\n\xC3\xBF,2\r\nzz,3\r\n",
         {{u"zz", u"3"}, {u"\u00FF", u"2"}, {u"\uFEFFAlpha", u"1"}}},
        {"a prefix sorts first", "abc,1\r\nab,2\r\n", {{u"ab", u"2"}, {u"abc", u"1"}}},
        {"malformed UTF-8 becomes U+FFFD", "R\xFFx,u\r\n", {{u"R\uFFFDx", u"u"}}},
        {"a sequence cut by the comma or the CR is one U+FFFD",
         "R\xC3,u\xE2\x82\r\n",
         {{u"R\uFFFD", u"u\uFFFD"}}},
    };
    for (const auto& c : cases) {
        // What the download does with a body, without the download.
        clearStations(catalogue);
        // parseStationList leaves entries in file order, as the bounds tests show, so the sort is
        // run here as a separate step.
        EXPECT_TRUE(parseStationList(c.body)) << c.name;
        sortCatalogue();
        EXPECT_EQ(entriesOf(catalogue), c.expected) << c.name;
    }
}

// No body, or no LF before the end or before a NUL, means no line: the fetch fails. The catalogue
// keeps "kept", and the user file written below is never read.
TEST_F(StationServer, NothingChangesWithoutALineOrABody) {
    const struct {
        const char* name;
        std::string path;
        std::string body;
    } cases[] = {
        {"body without LF", "radiolist07.pzt", "A,u1\r"},
        {"NUL before the first LF", "radiolist07.pzt", std::string("A,u\0\r\nB,v\r\n", 11)},
        {"empty body", "empty", ""},
        {"missing file (404, empty body)", "no-such-file", ""},
    };
    writeUserFile("Mine,http://mine\r\n");
    for (const auto& c : cases) {
        fill(catalogue, {u"kept"});
        // In the last two cases the URL names another path, so this served body is not what gets
        // fetched.
        server.serve("radiolist07.pzt", c.body);
        stationListUrl = url(c.path);
        EXPECT_FALSE(fetchStationCatalogue()) << c.name;
        EXPECT_EQ(namesOf(catalogue), std::vector<Text>{u"kept"}) << c.name;
        EXPECT_EQ(stationCount(userStations), 0) << c.name << ": the user file is not read";
    }
}

TEST_F(StationServer, RefusedConnectionChangesNothing) {
    fill(catalogue, {u"kept"});
    // refusedPort gives a port on which the connection is refused, so the fetch fails before any
    // body arrives.
    stationListUrl = textOf("http://127.0.0.1:" + std::to_string(refusedPort()) + "/radiolist07.pzt");
    EXPECT_FALSE(fetchStationCatalogue());
    EXPECT_EQ(namesOf(catalogue), std::vector<Text>{u"kept"});
}

// An answer that is not 2xx is no list, whatever its body: the catalogue stays as without a server.
TEST_F(StationServer, AnErrorAnswerIsNoList) {
    // Both pages have CRLF lines with commas, so as bodies they would parse as stations; only
    // their status rejects them.
    server.serve("page.html", "<html>\r\n<body>Not, found</body>\r\n</html>\r\n");
    server.serve("login.html", "<form>\r\nUser,<input name=u>\r\nPassword,<input name=p>\r\n</form>\r\n");
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"404 page with commas", "status/404/page.html"},
        {"server error", "status/500/page.html"},
        {"captive portal's login page", "status/511/login.html"},
        {"redirection without a place to go", "status/302/page.html"},
    };
    writeUserFile("Mine,http://mine\r\n");
    for (const auto& c : cases) {
        fill(catalogue, {u"kept"});
        stationListUrl = url(c.path);
        EXPECT_FALSE(fetchStationCatalogue()) << c.name;
        EXPECT_EQ(namesOf(catalogue), std::vector<Text>{u"kept"}) << c.name;
        EXPECT_EQ(stationCount(userStations), 0) << c.name << ": the user file is not read";
    }
    // The same page with a 2xx status is a list like any other.
    stationListUrl = url("status/203/page.html");
    EXPECT_TRUE(fetchStationCatalogue());
    EXPECT_EQ(stationCount(catalogue), 4); // three lines and the user's station
}

TEST_F(StationServer, RedirectIsFollowed) {
    EXPECT_TRUE(fetchList("A,u1\r\n", "redirect/"));
    EXPECT_EQ(entriesOf(catalogue), (Entries{{u"A", u"u1"}}));
}

// The body comes back byte for byte, NUL and 0xFF included. The "agent" path answers with the
// User-Agent it received, and an empty body gives no value.
TEST_F(StationServer, GetReturnsTheExactBodyAndSendsTheUserAgent) {
    std::string bytes("a\0b\r\n\xFF", 6);
    server.serve("raw.bin", bytes);
    auto body = httpGetToMemory(url("raw.bin"), HttpBody::stationList);
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(*body, bytes);
    auto agent = httpGetToMemory(url("agent"), HttpBody::stationList);
    ASSERT_TRUE(agent.has_value());
    EXPECT_EQ(*agent, "Mozilla/5.0 Gecko/41.0 Firefox/41.0");
    EXPECT_FALSE(httpGetToMemory(url("empty"), HttpBody::stationList).has_value());
}

// Some 320,000 lines in the largest list fetched: the first maxStations of them are taken.
TEST_F(StationServer, AListAtTheSizeBoundKeepsItsFirstLines) {
    // A "big/N" path serves N bytes of generated lines. At exactly maxStationListBytes the body
    // arrives whole, and it holds more lines than maxStations. body.reset frees that copy before
    // the fetch builds the catalogue.
    const std::string big = "big/" + std::to_string(maxStationListBytes);
    auto body = httpGetToMemory(url(big), HttpBody::stationList);
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(body->size(), maxStationListBytes);
    auto lines = static_cast<std::size_t>(std::count(body->begin(), body->end(), '\n'));
    ASSERT_GT(lines, maxStations);
    body.reset();
    stationListUrl = url(big);
    ASSERT_TRUE(fetchStationCatalogue());
    ASSERT_EQ(static_cast<std::size_t>(stationCount(catalogue)), maxStations);
    EXPECT_EQ(catalogue.entries.back().name, u"(Big) Station 0099999");
    EXPECT_EQ(catalogue.entries.front().name, u"(Big) Station 0000000");
    EXPECT_EQ(catalogue.entries.front().url, u"http://127.0.0.1:1/stream0000000");
}

// The HTTP layer fetches no more than the parser would look at: one byte more and nothing came back.
TEST_F(StationServer, AListOverTheSizeBoundIsNoList) {
    // The station-list HTTP limit equals the parser's byte bound, so one byte over makes the fetch
    // fail and the catalogue is left as it was.
    EXPECT_EQ(httpBounds(HttpBody::stationList).maxBytes, static_cast<std::int64_t>(maxStationListBytes));
    fill(catalogue, {u"kept"});
    stationListUrl = url("big/" + std::to_string(maxStationListBytes + 1));
    EXPECT_FALSE(fetchStationCatalogue());
    EXPECT_EQ(namesOf(catalogue), std::vector<Text>{u"kept"});
}

// ---- bounds on what a list can make us hold ----

Text repeated(char16_t c, std::size_t n) {
    return Text(n, c);
}

// Every name carries a two-byte UTF-8 'é'. After parsing, the cursor rests on the last entry
// added.
TEST(StationListBounds, FiftyThousandStationsLoad) {
    std::string list;
    for (int i = 0; i < 50000; ++i)
        list += "(Genre " + std::to_string(i % 16) + ") Radio Caf\xC3\xA9 " + std::to_string(i) +
                ",http://s" + std::to_string(i) + ".radio.test:8000/live.mp3\r\n";
    ASSERT_TRUE(parseStationList(list));
    ASSERT_EQ(stationCount(catalogue), 50000);
    EXPECT_EQ(catalogue.entries[49999].url, u"http://s49999.radio.test:8000/live.mp3");
    EXPECT_EQ(stationIndex(catalogue), 49999);
}

// Every LF would be an empty entry, but only maxStations are taken, and the vector's capacity
// never grows past one more than that.
TEST(StationListBounds, LinesPastTheBoundAreNotTaken) {
    // Nothing but line ends: each would be an empty entry.
    ASSERT_TRUE(parseStationList(std::string(3 * maxStations, '\n')));
    EXPECT_EQ(static_cast<std::size_t>(stationCount(catalogue)), maxStations);
    EXPECT_LE(catalogue.entries.capacity(), maxStations + 1);
    // Text past maxStationListBytes is not looked at, like text after the last line end.
    std::string body = "A,u\r\n" + std::string(maxStationListBytes, 'x') + "\nB,v\r\n";
    ASSERT_TRUE(parseStationList(body));
    EXPECT_EQ(entriesOf(catalogue), (Entries{{u"A", u"u"}}));
}

// longUrl is 9 + (maxStationUrlLength - 9) units, exactly at the bound. name is one unit short of
// the name bound. A name over its bound is cut, but a URL over its bound drops the whole line.
TEST(StationListBounds, LongNamesAreCutAndLongUrlsSkipped) {
    const Text longUrl = u"http://x/" + repeated(u'u', maxStationUrlLength - 9);
    const Text name = repeated(u'n', maxStationNameLength - 1);
    const struct {
        const char* name;
        Text line;
        Entries expected;
    } cases[] = {
        {"URL at the bound", u"A," + longUrl + u"\r\n", {{u"A", longUrl}}},
        {"URL past the bound", u"A," + longUrl + u"u\r\n", {}},
        {"name at the bound", name + u"n,u\r\n", {{name + u"n", u"u"}}},
        {"name cut", name + u"nnnnnnnn,u\r\n", {{name + u"n", u"u"}}},
        {"surrogate pair not split", name + u"\U0001F3B5,u\r\n", {{name, u"u"}}},
        {"no comma: the line is the URL", repeated(u'u', maxStationUrlLength + 1) + u"\r\n", {}},
    };
    for (const auto& c : cases) {
        // The lines before and after show that a skipped or cut line leaves its neighbours intact.
        // Each parse replaces the catalogue, so no clear is needed between cases.
        ASSERT_TRUE(parseStationList(encodeUtf8(u"before,1\r\n" + c.line + u"after,2\r\n"))) << c.name;
        Entries expected{{u"before", u"1"}};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        expected.emplace_back(u"after", u"2");
        EXPECT_EQ(entriesOf(catalogue), expected) << c.name;
    }
}

// The name and URL bounds apply to a line's bytes before anything is decoded: a 16 MiB line costs a few
// KiB, not a decoded copy of itself, and gives what decoding it whole and then cutting gave.
TEST(StationListBounds, AHugeLineIsBoundedBeforeItIsDecoded) {
    // 64 bytes below the list bound leaves room for the before and after lines, which the ASSERT
    // on body.size() checks.
    const std::size_t huge = maxStationListBytes - 64;
    // Whole units are appended until at least `bytes` are there, so the result may overshoot by
    // less than one unit. The reserve keeps the string from regrowing.
    auto repeat = [](const std::string& unit, std::size_t bytes) {
        std::string out;
        out.reserve(bytes + unit.size());
        while (out.size() < bytes)
            out += unit;
        return out;
    };
    const std::string threeByteBad = "\xF0\x9F\x8E"; // one U+FFFD for three bytes: the most bytes per unit
    const Text replacement(1, u'\uFFFD');
    const struct {
        const char* name;
        std::string line;
        Entries expected;
    } cases[] = {
        {"long ASCII name", repeat("n", huge) + ",u\r", {{repeated(u'n', maxStationNameLength), u"u"}}},
        {"long two-byte name",
         repeat("\xC3\xA9", huge) + ",u\r",
         {{repeated(u'\u00E9', maxStationNameLength), u"u"}}},
        {"long name of bad sequences",
         repeat(threeByteBad, huge) + ",u\r",
         {{repeated(u'\uFFFD', maxStationNameLength), u"u"}}},
        {"long name of pairs, one cut at the bound",
         "x" + repeat("\xF0\x9F\x8E\xB5", huge) + ",u\r",
         {{u"x" +
               [] {
                   // "x" takes one unit and each pair two, so (maxStationNameLength - 1) / 2 pairs
                   // fit without splitting one. If the bound were 100, 49 pairs plus "x" make 99
                   // units, and the next pair would end at 101.
                   Text pairs;
                   for (std::size_t i = 0; i < (maxStationNameLength - 1) / 2; ++i)
                       pairs += u"\U0001F3B5";
                   return pairs;
               }(),
           u"u"}}},
        {"long URL", "N," + repeat("u", huge) + "\r", {}},
        {"long line without a comma", repeat("u", huge) + "\r", {}},
        {"URL of bad sequences at the bound",
         "N," + repeat(threeByteBad, 3 * maxStationUrlLength) + "\r",
         {{u"N",
           [&] {
               // 3 * maxStationUrlLength bad bytes decode to exactly maxStationUrlLength U+FFFD.
               // One more unit, in the next case, puts the URL over its bound, and the line is
               // skipped.
               Text url;
               for (std::size_t i = 0; i < maxStationUrlLength; ++i)
                   url += replacement;
               return url;
           }()}}},
        {"URL of bad sequences one past the bound",
         "N," + repeat(threeByteBad, 3 * (maxStationUrlLength + 1)) + "\r",
         {}},
        {"long name and long URL", repeat("n", huge / 2) + "," + repeat("u", huge / 2) + "\r", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The CR that ends each line plus the LF added here form a CRLF line end.
        std::string body = "before,1\r\n" + c.line + "\nafter,2\r\n";
        ASSERT_LE(body.size(), maxStationListBytes);
        // What decoding the whole line and then applying the bounds gives.
        Entries whole{{u"before", u"1"}};
        {
            // The reference path decodes the whole line, drops its last unit the way the parser
            // drops the CR, and lets boundStation decide whether to keep the entry and how to cut
            // it.
            Station s = parseStationLine(decodeUtf8(c.line));
            if (!s.url.empty()) s.url.pop_back();
            if (boundStation(s)) whole.emplace_back(s.name, s.url);
            whole.emplace_back(u"after", u"2");
        }
        clearStations(catalogue);
        // The count then starts from an empty vector, not from storage kept by the previous case.
        catalogue.entries.shrink_to_fit();
        // Turns allocation counting on with both counters at zero, so only the parse is measured.
        allocations = {true, 0, 0};
        bool parsed = parseStationList(body);
        allocations.on = false;
        ASSERT_TRUE(parsed);
        Entries expected{{u"before", u"1"}};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        expected.emplace_back(u"after", u"2");
        EXPECT_EQ(entriesOf(catalogue), expected);
        EXPECT_EQ(entriesOf(catalogue), whole);
        // A URL at its bound decodes into some 25 KiB; the whole line would have taken twice its bytes.
        EXPECT_LE(allocations.largest, 64u * 1024);
        EXPECT_LE(allocations.total, 256u * 1024);
    }
}

// Takes the full 30 s stall bound.
TEST_F(StationServer, StalledServerGivesUp) {
    // The stall bound shortened to a second: the outcome, not the 30 s, is what is tested.
    HttpBounds saved = httpBounds(HttpBody::stationList);
    HttpBounds quick = saved;
    quick.stallSeconds = 1;
    setHttpBoundsForTests(HttpBody::stationList, quick);
    fill(catalogue, {u"kept"});
    stationListUrl = url("stall");
    EXPECT_FALSE(fetchStationCatalogue());
    setHttpBoundsForTests(HttpBody::stationList, saved);
    EXPECT_EQ(namesOf(catalogue), std::vector<Text>{u"kept"});
}

// ---- the user stations file ----

TEST_F(StationServer, UserStationGoesAfterTheSecondEntry) {
    // With names equal under the folded comparison, the cases show the user's entry placed after
    // the second listed entry when there is one, and first when the list has a single line.
    const ListCase cases[] = {
        {"one-line list: first", "same,u1\r\n", {{u"same", u"user"}, {u"same", u"u1"}}},
        {"two-line list: last",
         "same,u1\r\nsame,u2\r\n",
         {{u"same", u"u1"}, {u"same", u"u2"}, {u"SAME", u"user"}}},
        {"three-line list: third",
         "same,u1\r\nsame,u2\r\nsame,u3\r\n",
         {{u"same", u"u1"}, {u"same", u"u2"}, {u"SAME", u"user"}, {u"same", u"u3"}}},
    };
    for (const auto& c : cases) {
        // Only the case differs, so the user's name compares equal; the one-line case shows the
        // name as the file has it.
        writeUserFile(c.expected[0].second == u"user" ? "same,user\r\n" : "SAME,user\r\n");
        EXPECT_TRUE(fetchList(c.body)) << c.name;
        EXPECT_EQ(entriesOf(catalogue), c.expected) << c.name;
    }
}

// In the user file a line ends at LF or CR, and a last line without a line end still counts. All
// three lines are read, with the cursor on the last, but only that last line joins the catalogue.
// Its URL keeps every comma after the first.
TEST_F(StationServer, OnlyTheLastLineOfTheUserFileJoins) {
    writeUserFile("(A) First,http://1\n(B) Second,http://2\r(C) Third,http://3,x,y");
    ASSERT_TRUE(fetchList("(Z) Listed,http://z/\r\n"));
    EXPECT_EQ(entriesOf(catalogue),
              (Entries{{u"(C) Third", u"http://3,x,y"}, {u"(Z) Listed", u"http://z/"}}));
    EXPECT_EQ(entriesOf(userStations), (Entries{{u"(A) First", u"http://1"},
                                                {u"(B) Second", u"http://2"},
                                                {u"(C) Third", u"http://3,x,y"}}));
    EXPECT_EQ(stationIndex(userStations), 2);
}

// Each case adds exactly one entry to the two listed ones: an empty last line adds an empty entry,
// and CR-only line ends still pick "B".
TEST_F(StationServer, UserFileLines) {
    const struct {
        const char* name;
        std::string file;
        Station joined;
    } cases[] = {
        {"last line empty", "A,http://a\r\n\r\n", {.url = u"", .name = u""}},
        {"no comma", "http://only", {.url = u"http://only", .name = u""}},
        {"BOM kept", "\xEF\xBB\xBFMine,http://m", {.url = u"http://m", .name = u"\uFEFFMine"}},
        {"CR-only ends", "A,1\rB,2\r", {.url = u"2", .name = u"B"}},
    };
    for (const auto& c : cases) {
        writeUserFile(c.file);
        ASSERT_TRUE(fetchList("zz,1\r\n\xC3\xBF,2\r\n")) << c.name;
        auto all = entriesOf(catalogue);
        EXPECT_EQ(all.size(), 3u) << c.name;
        EXPECT_NE(std::find(all.begin(), all.end(), std::make_pair(c.joined.name, c.joined.url)), all.end())
            << c.name;
    }
    // The BOM name sorts after ASCII and Latin-1 names.
    writeUserFile("\xEF\xBB\xBFMine,http://m");
    ASSERT_TRUE(fetchList("zz,1\r\n\xC3\xBF,2\r\n"));
    EXPECT_EQ(namesOf(catalogue), (std::vector<Text>{u"zz", u"\u00FF", u"\uFEFFMine"}));
}

TEST_F(StationServer, UserStationWithinTheBounds) {
    writeUserFile("Mine,http://x/" + std::string(maxStationUrlLength, 'u'));
    ASSERT_TRUE(fetchList("A,1\r\n"));
    EXPECT_EQ(entriesOf(catalogue), (Entries{{u"A", u"1"}}));
    writeUserFile(std::string(maxStationNameLength + 10, 'n') + ",http://m");
    ASSERT_TRUE(fetchList("A,1\r\n"));
    EXPECT_EQ(entriesOf(catalogue),
              (Entries{{u"A", u"1"}, {repeated(u'n', maxStationNameLength), u"http://m"}}));
}

// A missing file, an empty file or a folder at the path all make readUserStations return false,
// and the fetch then holds only the listed stations.
TEST_F(StationServer, UnusableUserFileAddsNothing) {
    const struct {
        const char* name;
        void (*make)(const std::string& path);
    } cases[] = {
        {"missing", [](const std::string&) {}},
        {"0 bytes", [](const std::string& path) { std::ofstream(path, std::ios::binary); }},
        {"folder", [](const std::string& path) { std::filesystem::create_directory(path); }},
    };
    for (const auto& c : cases) {
        std::string path = server.folder + "/UserRadio.txt";
        std::filesystem::remove_all(path);
        c.make(path);
        EXPECT_FALSE(readUserStations()) << c.name;
        ASSERT_TRUE(fetchList("A,1\r\nB,2\r\n")) << c.name;
        EXPECT_EQ(entriesOf(catalogue), (Entries{{u"A", u"1"}, {u"B", u"2"}})) << c.name;
    }
    // Removes the folder the last case made, so later tests can write the user file at this path.
    std::filesystem::remove_all(server.folder + "/UserRadio.txt");
}

} // namespace
