// HTTP on WinINet against hostile servers on 127.0.0.1: the same bounds and refusals as on Linux.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/files.h"
#include "platform/http.h"
#include "platform/http_download.h"
#include "tests/canned_http_server.h"
#include "tests/windows/windows_test_support.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// This program's head with the machine field (at the NT headers + 4) changed.
std::string otherMachine() {
    // The first 5000 bytes of this program are taken and only the two bytes of the PE machine
    // field are swapped, so every check before the machine field still passes.
    std::string bytes = ownProgramBytes(5000);
    // The offset of the NT headers is the little-endian 16-bit value at 0x3c; it has to fall
    // inside the 5000 bytes copied above.
    auto nt = static_cast<unsigned char>(bytes[0x3c]) | (static_cast<unsigned char>(bytes[0x3d]) << 8);
    // 0x8664 (x64) becomes 0x014c (x86) and the other way round; any other low byte becomes 0x64.
    bytes[nt + 4] = static_cast<char>(bytes[nt + 4] == '\x64' ? 0x4c : 0x64);
    bytes[nt + 5] = static_cast<char>(bytes[nt + 5] == '\x86' ? 0x01 : 0x86);
    return bytes;
}

// The network is started once for the whole suite, and a fresh server is started on each test so
// that every test sets its own answers.
class Http : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(startNetwork()); }
    static void TearDownTestSuite() { stopNetwork(); }
    void SetUp() override { ASSERT_TRUE(server.start(0)); }
    void TearDown() override { server.stop(); }
    Text target() const { return dir.file("lastlite.bak"); }
    bool targetThere() const { return fs::exists(dir.path / "lastlite.bak"); }

    // Polls like the updater's window thread until the state is final.
    DownloadProgress waitFinal(DownloadHandle d) {
        // The 30-second cap makes a hung download fail the test instead of blocking it; after a
        // timeout the returned state is still running, so the callers' state checks fail.
        auto end = std::chrono::steady_clock::now() + 30s;
        DownloadProgress p = downloadProgress(d);
        while (p.state == DownloadState::running && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(5ms);
            p = downloadProgress(d);
        }
        return p;
    }

    TemporaryFolder dir;
    CannedHttpServer server;
};

TEST_F(Http, DownloadsAnExecutableAndFollowsRedirections) {
    std::string body = ownProgramBytes(300'000);
    server.answer("/lastlite.bak", {200, body});
    // The download starts at /moved, so success proves that the 302 was followed to its Location.
    server.answer("/moved", {302, "", 0, server.url("/lastlite.bak")});
    // The old file is larger and read-only, so success proves it was replaced: writing through
    // would fail on the flag or leave the trailing 100,000 x's behind.
    ASSERT_TRUE(writeWholeFile(target(), std::string(400'000, 'x'))); // replaced, not written through
    ASSERT_TRUE(::SetFileAttributesW((dir.path / "lastlite.bak").c_str(), FILE_ATTRIBUTE_READONLY));
    DownloadHandle d = httpDownloadToFile(textOf(server.url("/moved")), target());
    DownloadProgress p = waitFinal(d);
    EXPECT_EQ(p.state, DownloadState::succeeded);
    EXPECT_EQ(p.bytes, 300'000);
    EXPECT_EQ(readWholeFile(target()), body);
    closeDownload(d);
    // After closeDownload the handle is unknown, and unknown handles report failed.
    EXPECT_EQ(downloadProgress(d).state, DownloadState::failed); // unknown handle
}

TEST_F(Http, RefusedAnswersLeaveNoFile) {
    std::string plain = "http://127.0.0.1:" + std::to_string(server.port());
    struct {
        const char* name;
        HttpAnswer answer;
    } cases[] = {
        {"404 with an executable body", {404, ownProgramBytes(5000)}},
        {"500", {500, ownProgramBytes(5000)}},
        {"HTML page", {200, "<html><body>Maintenance</body></html>"}},
        {"empty body", {200, ""}},
        {"the DOS magic alone", {200, "MZ"}},
        {"an ELF program", {200, "\x7f" "ELF" + std::string(5000, 'x')}},
        {"a program for the other machine", {200, otherMachine()}},
        {"shorter than a head", {200, ownProgramBytes(1000)}},
        {"body shorter than announced", {200, ownProgramBytes(5000), 0, "", 100, false, 6000}},
        {"body without an end", {200, ownProgramBytes(5000), 0, "", 100, true}},
        {"a redirection loop", {302, "", 0, plain + "/lastlite.bak"}},
        {"a redirection to FTP", {302, "", 0, "ftp://127.0.0.1/lastlite.bak"}},
        {"a redirection to a file", {302, "", 0, "file:///C:/windows/notepad.exe"}},
        {"a redirection nowhere", {302, ""}},
    };
    // The bound is lowered so the endless body stops at 1,000,000 bytes instead of the real bound;
    // the old value is put back after the loop.
    HttpBounds saved = httpBounds(HttpBody::updatePackage);
    HttpBounds small = saved;
    small.maxBytes = 1'000'000; // the endless body ends at its size bound
    setHttpBoundsForTests(HttpBody::updatePackage, small);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.answer("/lastlite.bak", c.answer);
        // Each case starts with an older file in place, and a refusal must remove it, not keep it.
        ASSERT_TRUE(writeWholeFile(target(), "older"));
        DownloadHandle d = httpDownloadToFile(textOf(server.url("/lastlite.bak")), target());
        EXPECT_EQ(waitFinal(d).state, DownloadState::failed);
        EXPECT_FALSE(targetThere());
        closeDownload(d);
    }
    setHttpBoundsForTests(HttpBody::updatePackage, saved);
}

TEST_F(Http, UnreachableServerOrAFolderInThePlaceFails) {
    // A port that was free a moment ago is taken and then closed, so the connection is refused
    // instead of timing out.
    CannedHttpServer closed;
    ASSERT_TRUE(closed.start(0));
    int port = closed.port();
    closed.stop(); // nothing listens there now
    DownloadHandle d =
        httpDownloadToFile(textOf("http://127.0.0.1:" + std::to_string(port) + "/lastlite.bak"), target());
    EXPECT_EQ(waitFinal(d).state, DownloadState::failed);
    EXPECT_FALSE(targetThere());
    closeDownload(d);
    server.answer("/lastlite.bak", {200, ownProgramBytes(5000)});
    // A folder in the target's place must make the download fail and must survive it.
    fs::create_directory(dir.path / "lastlite.bak");
    d = httpDownloadToFile(textOf(server.url("/lastlite.bak")), target());
    EXPECT_EQ(waitFinal(d).state, DownloadState::failed);
    EXPECT_TRUE(fs::is_directory(dir.path / "lastlite.bak"));
    closeDownload(d);
}

TEST_F(Http, ReportsRunningCountThenClosingCutsItOff) {
    // A large body is sent slowly in small pieces, so the download is still running while it is
    // polled.
    server.answer("/lastlite.bak", {200, ownProgramBytes(1'000'000), 4096});
    DownloadHandle d = httpDownloadToFile(textOf(server.url("/lastlite.bak")), target());
    std::int64_t seen = 0;
    auto end = std::chrono::steady_clock::now() + 20s;
    // The poll goes on until at least two 4096-byte pieces are counted; each poll must still be
    // running and must never see the count go down.
    while (seen < 8192 && std::chrono::steady_clock::now() < end) {
        DownloadProgress p = downloadProgress(d);
        ASSERT_EQ(p.state, DownloadState::running);
        EXPECT_GE(p.bytes, seen);
        seen = p.bytes;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_GE(seen, 8192);
    // The partial file exists while the download runs, which is what closing must then remove.
    EXPECT_TRUE(targetThere());
    // Left alone the trickle would take half a minute; cut off, nothing stays, and at once.
    auto start = std::chrono::steady_clock::now();
    closeDownload(d);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_FALSE(targetThere());
}

TEST_F(Http, SmallBodiesComeIntoMemoryOnlyFromSuccessfulAnswers) {
    std::string signature = "untrusted comment: x\ntrusted comment: y\n";
    server.answer("/sig", {200, signature});
    server.answer("/big", {200, std::string(5000, 's')});
    server.answer("/missing", {404, "<html>no</html>"});
    // Three in-memory downloads run at once under the signature bound; the 5000-byte body is
    // expected to go over that bound.
    DownloadHandle ok = httpDownloadToMemory(textOf(server.url("/sig")), HttpBody::signature);
    DownloadHandle big = httpDownloadToMemory(textOf(server.url("/big")), HttpBody::signature);
    DownloadHandle missing = httpDownloadToMemory(textOf(server.url("/missing")), HttpBody::signature);
    EXPECT_EQ(waitFinal(ok).state, DownloadState::succeeded);
    EXPECT_EQ(downloadedBody(ok), signature);
    EXPECT_EQ(waitFinal(big).state, DownloadState::failed);
    EXPECT_EQ(waitFinal(missing).state, DownloadState::failed);
    // A failed download gives no body at all, not an empty one.
    EXPECT_FALSE(downloadedBody(big).has_value());
    for (DownloadHandle d : {ok, big, missing})
        closeDownload(d);
    // httpGetToMemory is the blocking form: it returns the body on success and nothing on a 404.
    EXPECT_EQ(httpGetToMemory(textOf(server.url("/sig")), HttpBody::versionFile), signature);
    EXPECT_FALSE(httpGetToMemory(textOf(server.url("/missing")), HttpBody::versionFile).has_value());
}

// The bounds of every request, with shorter times than the real ones so the suite stays quick.
class HttpBoundsTest : public Http {
  protected:
    void SetUp() override {
        Http::SetUp();
        saved = httpBounds(HttpBody::versionFile);
        // The tests below expect a 4096-byte size bound, a stall bound of about 2 seconds and a
        // total bound of about 4 seconds.
        setHttpBoundsForTests(HttpBody::versionFile, {10, 2, 4, 4096});
    }
    void TearDown() override {
        // The bounds are restored in TearDown so they come back even when a test fails partway.
        setHttpBoundsForTests(HttpBody::versionFile, saved);
        Http::TearDown();
    }
    // Seconds until httpGetToMemory gave its answer, and the answer.
    std::pair<double, std::optional<std::string>> timedGet(const std::string& path) {
        auto start = std::chrono::steady_clock::now();
        auto body = httpGetToMemory(textOf(server.url(path)), HttpBody::versionFile);
        // The elapsed time is given in fractional seconds so it can be checked against windows
        // like 1.9 to 3.9.
        return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), body};
    }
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.answer("/v", c.answer);
        auto [seconds, body] = timedGet("/v");
        EXPECT_EQ(body.has_value(), c.taken);
        // Every refusal must come before the 2-second stall bound, which shows that size is judged
        // as the bytes arrive.
        EXPECT_LT(seconds, 2.0);
    }
}

TEST_F(HttpBoundsTest, AStallEndsAfterItsBoundAndADripAtTheTotalBound) {
    // Two bytes, then nothing for longer than the stall bound.
    server.answer("/stall", {200, "1.08.4", 2, "", 60'000});
    auto [stallSeconds, stalled] = timedGet("/stall");
    EXPECT_FALSE(stalled.has_value());
    // The answer must come near the stall bound: not before 1.9 s, and before the total bound adds
    // time.
    EXPECT_GE(stallSeconds, 1.9);
    EXPECT_LT(stallSeconds, 3.9);
    // Headers that never come count as a stall too.
    server.answer("/silent", {200, "1.08.4", 0, "", 100, false, -1, 60'000});
    auto [silentSeconds, silent] = timedGet("/silent");
    EXPECT_FALSE(silent.has_value());
    EXPECT_LT(silentSeconds, 3.9);
    // A byte every half second never stalls; the total bound ends it.
    server.answer("/drip", {200, std::string(100, '1'), 1, "", 500});
    auto [dripSeconds, dripped] = timedGet("/drip");
    EXPECT_FALSE(dripped.has_value());
    EXPECT_GE(dripSeconds, 3.9);
    EXPECT_LT(dripSeconds, 6.0);
    // Within the bounds a slow body is taken whole.
    server.answer("/slow", {200, "1.08.4", 1, "", 200});
    // Six bytes at one every 200 ms take about 1.2 s, well within both time bounds.
    EXPECT_EQ(timedGet("/slow").second, "1.08.4");
}

} // namespace
