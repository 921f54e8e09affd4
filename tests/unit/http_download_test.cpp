/*
 * Runs the platform's HTTP downloads against a CannedHttpServer on a free local port.
 * httpDownloadToFile and httpDownloadToMemory start a transfer and return a handle; the tests poll
 * downloadProgress until the state leaves running, read downloadedBody for memory transfers, and
 * finish with closeDownload, after which the handle is unknown. httpGetToMemory gives its body or
 * nothing in one call. Size and time bounds belong to each HttpBody kind, and tests that change
 * them with setHttpBoundsForTests put the saved ones back. A file target ends up either holding
 * the whole accepted body or absent.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/files.h"
#include "platform/http.h"
#include "platform/http_download.h"
#include "tests/canned_http_server.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Starts like this test's own executable (class, byte order, machine), then filler.
std::string fakeExecutable(size_t size) {
    // The first 64 bytes of /proc/self/exe hold this process's own ELF header. If the file cannot
    // be read the prefix is empty and the rest is all filler.
    std::string bytes = readWholeFile(textOf("/proc/self/exe")).value_or("").substr(0, 64);
    while (bytes.size() < size)
        bytes.push_back(static_cast<char>(bytes.size() * 7));
    bytes.resize(size);
    return bytes;
}

// The same with one header byte changed.
std::string otherExecutable(size_t at, char value) {
    // 5000 bytes, then one header byte replaced. The callers use offset 4 for the class, 5 for the
    // byte order and 18 for the machine.
    std::string bytes = fakeExecutable(5000);
    bytes[at] = value;
    return bytes;
}

class HttpDownload : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { startNetwork(); }
    static void TearDownTestSuite() { stopNetwork(); }
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the new folder's name is read back from its return
        // value.
        char pattern[] = "/tmp/tundrel-download-XXXXXX";
        dir = ::mkdtemp(pattern);
        // Port 0 lets the server take any free port; server.url builds URLs on that port.
        ASSERT_TRUE(server.start(0));
    }
    void TearDown() override {
        server.stop();
        fs::remove_all(dir);
    }
    // The download target inside this test's own folder, removed with the folder in TearDown.
    Text target() const { return textOf(dir + "/lastlite.bak"); }

    // Polls like the updater's window thread until the state is final.
    DownloadProgress waitFinal(DownloadHandle d) {
        // Stops waiting after 20 s and returns the running state, so a transfer that hangs fails
        // the expectation instead of hanging the suite.
        auto end = std::chrono::steady_clock::now() + 20s;
        DownloadProgress p = downloadProgress(d);
        while (p.state == DownloadState::running && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(5ms);
            p = downloadProgress(d);
        }
        return p;
    }

    std::string dir;
    CannedHttpServer server;
};

TEST_F(HttpDownload, WritesAnExecutableBodyAndCountsItsBytes) {
    std::string body = fakeExecutable(300'000);
    server.answer("/lastlite.bak", {200, body});
    // The old file is longer than the new body, so the exact match below shows the file was cut
    // before the write.
    ASSERT_TRUE(writeWholeFile(target(), std::string(400'000, 'x'))); // emptied first
    DownloadHandle d = httpDownloadToFile(textOf(server.url("/lastlite.bak")), target());
    DownloadProgress p = waitFinal(d);
    EXPECT_EQ(p.state, DownloadState::succeeded);
    EXPECT_EQ(p.bytes, 300'000);
    EXPECT_EQ(readWholeFile(target()), body);
    // A final state stays.
    EXPECT_EQ(downloadProgress(d).state, DownloadState::succeeded);
    // After closeDownload a successful file stays, and the handle is unknown, which reads as
    // failed.
    closeDownload(d);
    EXPECT_TRUE(fileExists(target()));
    EXPECT_EQ(downloadProgress(d).state, DownloadState::failed); // unknown handle
}

TEST_F(HttpDownload, FollowsRedirectionsAndJudgesTheLastAnswer) {
    std::string body = fakeExecutable(5000);
    // The 302 leads to the real body. The 301 leads to a path the server has no answer for, so
    // only the answer at the end of the chain decides.
    server.answer("/moved", {302, "", 0, server.url("/lastlite.bak")});
    server.answer("/gone", {301, "", 0, server.url("/nowhere")});
    server.answer("/lastlite.bak", {200, body});
    DownloadHandle d = httpDownloadToFile(textOf(server.url("/moved")), target());
    EXPECT_EQ(waitFinal(d).state, DownloadState::succeeded);
    EXPECT_EQ(readWholeFile(target()), body);
    closeDownload(d);
    d = httpDownloadToFile(textOf(server.url("/gone")), target());
    EXPECT_EQ(waitFinal(d).state, DownloadState::failed);
    EXPECT_FALSE(fileExists(target()));
    closeDownload(d);
}

TEST_F(HttpDownload, RefusedAnswersLeaveNoFile) {
    // HttpAnswer fields as used here: status, body, bytes per piece, Location, milliseconds
    // between pieces, whether the body never ends, and an announced length. 3 - v swaps an ELF
    // class or byte order of 1 and 2, and XOR 0x55 changes the machine byte.
    struct {
        const char* name;
        HttpAnswer answer;
    } cases[] = {
        {"404 with an executable body", {404, fakeExecutable(5000)}},
        {"500", {500, fakeExecutable(5000)}},
        {"HTML page", {200, "<html><body>Maintenance</body></html>"}},
        {"empty body", {200, ""}},
        {"three bytes of the magic",
         {200, "\x7f"
               "EL"}},
        {"Windows executable", {200, "MZ" + std::string(5000, 'x')}},
        {"ELF of the other class", {200, otherExecutable(4, static_cast<char>(3 - fakeExecutable(5)[4]))}},
        {"ELF of the other byte order",
         {200, otherExecutable(5, static_cast<char>(3 - fakeExecutable(6)[5]))}},
        {"ELF for another machine",
         {200, otherExecutable(18, static_cast<char>(fakeExecutable(19)[18] ^ 0x55))}},
        {"shorter than a header", {200, fakeExecutable(19)}},
        {"body shorter than announced", {200, fakeExecutable(5000), 0, "", 100, false, 6000}},
        {"body without an end", {200, fakeExecutable(5000), 0, "", 100, true}},
    };
    // A smaller size bound for this test only, put back after the loop.
    HttpBounds saved = httpBounds(HttpBody::updatePackage);
    HttpBounds small = saved;
    small.maxBytes = 1'000'000; // the endless body ends at its size bound
    setHttpBoundsForTests(HttpBody::updatePackage, small);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.answer("/lastlite.bak", c.answer);
        // An older file sits at the target each time and must be gone after every refused answer,
        // not left in place or half replaced.
        ASSERT_TRUE(writeWholeFile(target(), "older"));
        DownloadHandle d = httpDownloadToFile(textOf(server.url("/lastlite.bak")), target());
        EXPECT_EQ(waitFinal(d).state, DownloadState::failed);
        EXPECT_FALSE(fs::exists(dir + "/lastlite.bak"));
        closeDownload(d);
    }
    setHttpBoundsForTests(HttpBody::updatePackage, saved);
}

TEST_F(HttpDownload, UnreachableServerOrUncreatableFileFails) {
    CannedHttpServer closed;
    ASSERT_TRUE(closed.start(0));
    // The port was just free and nothing listens on it after stop, so the connection is refused.
    int port = closed.port();
    closed.stop(); // nothing listens there now
    DownloadHandle d =
        httpDownloadToFile(textOf("http://127.0.0.1:" + std::to_string(port) + "/lastlite.bak"), target());
    EXPECT_EQ(waitFinal(d).state, DownloadState::failed);
    EXPECT_FALSE(fs::exists(dir + "/lastlite.bak"));
    closeDownload(d);

    server.answer("/lastlite.bak", {200, fakeExecutable(100)});
    // A target inside a missing folder cannot be created.
    d = httpDownloadToFile(textOf(server.url("/lastlite.bak")), textOf(dir + "/missing/lastlite.bak"));
    EXPECT_EQ(waitFinal(d).state, DownloadState::failed);
    closeDownload(d);
    // A folder in the file's place stays a folder.
    fs::create_directory(dir + "/lastlite.bak");
    d = httpDownloadToFile(textOf(server.url("/lastlite.bak")), target());
    EXPECT_EQ(waitFinal(d).state, DownloadState::failed);
    EXPECT_TRUE(fs::is_directory(dir + "/lastlite.bak"));
    closeDownload(d);
}

TEST_F(HttpDownload, ReportsRunningCountThenClosingCutsItOff) {
    // One million bytes sent 4096 at a time at the server's pace, so the transfer is still running
    // while it is polled.
    server.answer("/lastlite.bak", {200, fakeExecutable(1'000'000), 4096});
    DownloadHandle d = httpDownloadToFile(textOf(server.url("/lastlite.bak")), target());
    std::int64_t seen = 0;
    auto end = std::chrono::steady_clock::now() + 10s;
    // Polls until two pieces have arrived, checking that the state stays running and the count
    // never goes down.
    while (seen < 8192 && std::chrono::steady_clock::now() < end) {
        DownloadProgress p = downloadProgress(d);
        ASSERT_EQ(p.state, DownloadState::running);
        EXPECT_GE(p.bytes, seen); // never goes back
        seen = p.bytes;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_GE(seen, 8192);
    // The partial file exists while bytes are still coming in.
    EXPECT_TRUE(fs::exists(dir + "/lastlite.bak"));
    // Left alone the trickle would take half a minute and end complete; cut off, nothing stays.
    closeDownload(d);
    EXPECT_FALSE(fs::exists(dir + "/lastlite.bak"));
}

TEST_F(HttpDownload, SmallBodiesComeIntoMemoryWithinTheirSizeBound) {
    std::string signature = "untrusted comment: x\ntrusted comment: y\n";
    server.answer("/sig", {200, signature});
    server.answer("/big", {200, std::string(5000, 's')});
    server.answer("/missing", {404, "<html>no</html>"});
    // The signature bound must lie between the signature's length and 5000 bytes for these three
    // results; the 404 fails whatever its size.
    DownloadHandle ok = httpDownloadToMemory(textOf(server.url("/sig")), HttpBody::signature);
    DownloadHandle big = httpDownloadToMemory(textOf(server.url("/big")), HttpBody::signature);
    DownloadHandle missing = httpDownloadToMemory(textOf(server.url("/missing")), HttpBody::signature);
    EXPECT_EQ(waitFinal(ok).state, DownloadState::succeeded);
    EXPECT_EQ(downloadedBody(ok), signature);
    EXPECT_EQ(waitFinal(big).state, DownloadState::failed);
    EXPECT_EQ(waitFinal(missing).state, DownloadState::failed);
    // A failed transfer leaves no body, not a truncated one.
    EXPECT_FALSE(downloadedBody(big).has_value());
    for (DownloadHandle d : {ok, big, missing})
        closeDownload(d);
}

// Every transfer speaks http or https only, on redirections too: a server URL or a Location must never
// read a local file or reach another kind of service.
TEST_F(HttpDownload, OnlyHttpAndHttpsAreFollowed) {
    // Something listens where the ftp:// URLs point: it must never be reached.
    CannedHttpServer elsewhere;
    ASSERT_TRUE(elsewhere.start(0));
    // The ftp URLs aim at a live listener, so any request counted there would show a connection
    // was made.
    const std::string ftp = "ftp://127.0.0.1:" + std::to_string(elsewhere.port()) + "/lastlite.bak";
    // This test's own executable: a body every kind of download would take.
    const std::string executable = "file:///proc/self/exe";
    // Each redirect leads outside http and https, one of them to a readable system file.
    server.answer("/to-ftp", {302, "", 0, ftp});
    server.answer("/to-passwd", {302, "", 0, "file:///etc/passwd"});
    server.answer("/to-executable", {301, "", 0, executable});
    const struct {
        const char* name;
        std::string url;
    } cases[] = {
        {"ftp:// URL", ftp},
        {"file:// URL", executable},
        {"redirection to ftp://", server.url("/to-ftp")},
        {"redirection to file:///etc/passwd", server.url("/to-passwd")},
        {"redirection to a file:// executable", server.url("/to-executable")},
    };
    // Each URL goes through all three entry points, the one-call get, a memory transfer and a file
    // transfer, and each must refuse it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(httpGetToMemory(textOf(c.url), HttpBody::updatePackage).has_value());
        DownloadHandle memory = httpDownloadToMemory(textOf(c.url), HttpBody::updatePackage);
        EXPECT_EQ(waitFinal(memory).state, DownloadState::failed);
        EXPECT_FALSE(downloadedBody(memory).has_value());
        closeDownload(memory);
        DownloadHandle file = httpDownloadToFile(textOf(c.url), target());
        EXPECT_EQ(waitFinal(file).state, DownloadState::failed);
        EXPECT_FALSE(fileExists(target()));
        closeDownload(file);
    }
    // Every transfer has ended, so no later connection can come.
    EXPECT_EQ(elsewhere.requests(), 0);
}

// An answer whose last status is not 2xx carries no file, even one that would pass every other check.
TEST_F(HttpDownload, OnlyA2xxAnswerCarriesTheFile) {
    // 203 counts as success like 200. 404 and the captive portal's 511 are refused even with a
    // real executable body, and a 302 without a Location stops there as a status that is not 2xx.
    const std::string executable = fakeExecutable(5000);
    const struct {
        const char* name;
        HttpAnswer answer;
        bool taken;
    } cases[] = {
        {"200", {200, executable}, true},
        {"203", {203, executable}, true},
        {"404", {404, executable}, false},
        {"511 of a captive portal", {511, executable}, false},
        {"302 with nowhere to go", {302, executable}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.answer("/lastlite.bak", c.answer);
        const Text url = textOf(server.url("/lastlite.bak"));
        EXPECT_EQ(httpGetToMemory(url, HttpBody::updatePackage).has_value(), c.taken);
        DownloadHandle memory = httpDownloadToMemory(url, HttpBody::updatePackage);
        EXPECT_EQ(waitFinal(memory).state == DownloadState::succeeded, c.taken);
        closeDownload(memory);
        DownloadHandle file = httpDownloadToFile(url, target());
        EXPECT_EQ(waitFinal(file).state == DownloadState::succeeded, c.taken);
        EXPECT_EQ(fileExists(target()), c.taken);
        closeDownload(file);
        // Clears a taken file so the next case's fileExists check starts from nothing.
        deleteFile(target(), false);
    }
}

// The bounds of every request, with shorter times than the real ones so the suite stays quick.
class HttpBoundsTest : public HttpDownload {
  protected:
    void SetUp() override {
        // The base setup runs first, so the server exists before the version-file bounds are
        // swapped.
        HttpDownload::SetUp();
        saved = httpBounds(HttpBody::versionFile);
        // By the timings checked below, 2 is the stall bound and 4 the total bound in seconds, and
        // 4096 is the size bound in bytes.
        setHttpBoundsForTests(HttpBody::versionFile, {10, 2, 4, 4096});
    }
    void TearDown() override {
        setHttpBoundsForTests(HttpBody::versionFile, saved);
        HttpDownload::TearDown();
    }
    // Seconds until httpGetToMemory gave its answer, and the answer.
    std::pair<double, std::optional<std::string>> timedGet(const std::string& path) {
        // steady_clock, so a change of wall-clock time cannot bend the measured seconds.
        auto start = std::chrono::steady_clock::now();
        auto body = httpGetToMemory(textOf(server.url(path)), HttpBody::versionFile);
        return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), body};
    }
    // The version-file bounds in force before SetUp, restored in TearDown.
    HttpBounds saved;
};

TEST_F(HttpBoundsTest, SizeBoundCountsAnnouncedAndReceivedBytes) {
    struct {
        const char* name;
        HttpAnswer answer;
        bool taken;
    } cases[] = {
        {"exactly the bound", {200, std::string(4096, 'v')}, true},
        {"one byte over", {200, std::string(4097, 'v')}, false},
        {"announced over the bound, little sent", {200, "1.08.4", 0, "", 100, false, 1 << 30}, false},
        {"endless without a length", {200, std::string(65536, 'v'), 0, "", 100, true}, false},
    };
    // Exactly 4096 bytes pass and 4097 do not. An announced length of 1 GiB is refused though only
    // six bytes come, and the endless body is refused once past the bound. Each must end in under
    // 2 s, so the stall bound is never what stops it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.answer("/v", c.answer);
        auto [seconds, body] = timedGet("/v");
        EXPECT_EQ(body.has_value(), c.taken);
        EXPECT_LT(seconds, 2.0);
    }
}

TEST_F(HttpBoundsTest, AStallEndsAfterItsBoundAndADripAtTheTotalBound) {
    // Two bytes, then nothing for longer than the stall bound.
    server.answer("/stall", {200, "1.08.4", 2, "", 60'000});
    // Two bytes, then 60 s of silence: the 2 s stall bound ends it, so the time lies between 1.9
    // and 3.9 s.
    auto [stallSeconds, stalled] = timedGet("/stall");
    EXPECT_FALSE(stalled.has_value());
    EXPECT_GE(stallSeconds, 1.9);
    EXPECT_LT(stallSeconds, 3.9);
    // A byte every half second never stalls, and libcurl's average would let it run for ever.
    server.answer("/drip", {200, std::string(100, '1'), 1, "", 500});
    // 100 bytes at one per 500 ms would take 50 s; the 4 s total bound ends it between 3.9 and 6
    // s.
    auto [dripSeconds, dripped] = timedGet("/drip");
    EXPECT_FALSE(dripped.has_value());
    EXPECT_GE(dripSeconds, 3.9);
    EXPECT_LT(dripSeconds, 6.0);
    // Within the bounds a slow body is taken whole.
    server.answer("/slow", {200, "1.08.4", 1, "", 200});
    // Six bytes at one per 200 ms take about 1.2 s: no gap reaches 2 s and the total stays under 4
    // s.
    EXPECT_EQ(timedGet("/slow").second, "1.08.4");
}

TEST_F(HttpDownload, AFiftyThousandStationListLoadsUnderTheRealBounds) {
    std::string list;
    // Each line is over 120 bytes, so 50000 lines pass 6 MB, which the stationList bounds must
    // allow.
    for (int i = 0; i < 50'000; ++i)
        list += "(Genre " + std::to_string(i % 97) + ") A station with a rather long name number " +
                std::to_string(i) + ",http://stream.example.net:8000/mount/path/number" + std::to_string(i) +
                ".mp3?quality=high&format=aac\r\n";
    ASSERT_GT(list.size(), 6'000'000u);
    server.answer("/radiolist07.pzt", {200, list});
    auto body = httpGetToMemory(textOf(server.url("/radiolist07.pzt")), HttpBody::stationList);
    // EXPECT_TRUE on the comparison reports a mismatch without printing both multi-megabyte
    // strings.
    EXPECT_TRUE(body == list);
}

} // namespace
