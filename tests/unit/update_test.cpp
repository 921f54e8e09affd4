#include <gtest/gtest.h>

#ifdef _WIN32
#include <stdlib.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <random>

#include "common/program.h"
#include "platform/files.h"
#include "platform/http.h"
#include "tests/canned_http_server.h"
#include "tests/project_version.h"
#include "update/update_check.h"

namespace fs = std::filesystem;

namespace {

// The system's names for the executables of the update.
const std::string suffix = encodeUtf8(executableSuffix);
const std::string oldPlayer = "TUNDREL" + suffix + ".old";

bool isExecutable(const std::string& path) {
#ifdef _WIN32
    return fs::is_regular_file(path); // Windows runs a file by its name, not by a mode bit
#else
    return ::access(path.c_str(), X_OK) == 0;
#endif
}

void setEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
    ::_putenv_s(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

// A new empty folder under the system's temporary folder, with a separator at the end.
std::string newTemporaryFolder() {
    std::random_device random;
    for (;;) {
        fs::path folder = fs::temp_directory_path() / ("tundrel-update-" + std::to_string(random()));
        if (fs::create_directory(folder)) return folder.string() + "/";
    }
}

TEST(VersionNumber, DropsDotsAndReadsTheLeadingInteger) {
    struct {
        std::u16string_view text;
        std::int64_t number;
    } cases[] = {
        {u"1.08.3", 1083},     {u"1.08.4", 1084},        {u"1.08.10", 10810}, {u"1.1", 11},   {u"2.0", 20},
        {u"1.08.4\r\n", 1084}, {u"  1.08.5", 1085},      {u"\t-1.0", -10},    {u"<html>", 0}, {u"", 0},
        {u"\uFEFF1.08.4", 0},  {u"1.08.4 beta 7", 1084},
    };
    for (const auto& c : cases)
        EXPECT_EQ(versionNumber(c.text), c.number) << encodeUtf8(c.text);
}

// One server on a free port for the whole suite: the program reads its server URL once, from the
// environment, so the URL is set before anything asks for it.
class Update : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        startNetwork(); // first: on Windows it starts the sockets the server uses too
        ASSERT_TRUE(server.start(0));
        setEnvironment("TUNDREL_SERVER_URL", server.url("/"));
        ASSERT_EQ(encodeUtf8(serverBaseUrl()), server.url("/"));
    }
    static void TearDownTestSuite() {
        stopNetwork();
        server.stop();
    }
    void SetUp() override {
        dir = newTemporaryFolder();
        setBaseFolder(textOf(dir));
        serve({.hangUp = true});
    }
    void TearDown() override { fs::remove_all(dir); }
    static void serve(HttpAnswer answer) { server.answer("/lastlite.pzt", std::move(answer)); }
    static void serve(const std::string& versionFile) { serve(HttpAnswer{200, versionFile}); }
    std::string updater() const { return dir + "updaterlite" + suffix; }

    std::string dir;
    inline static CannedHttpServer server;
};

TEST_F(Update, WritesTheUpdaterOnlyForANewerVersion) {
    const std::string newer = tests::versionSteppedBy(1);
    auto newerThanThis = [](const std::string& version) {
        return versionNumber(textOf(version)) > versionNumber(programVersion) ? 1 : 0;
    };
    struct {
        std::string versionFile;
        int result;
    } cases[] = {
        {newer, 1},
        {newer + "\r\n", 1},
        {tests::projectVersion, 0},
        {tests::versionSteppedBy(-1), 0},
        // Read by the number their dots leave (VersionNumber above), against this version's number.
        {"1.08.10", newerThanThis("1.08.10")},
        {"1.10.0", newerThanThis("1.10.0")},
        {"2.0.0", newerThanThis("2.0.0")}, // 200: dropping the dots makes fewer digits a smaller number
        {"1.1", newerThanThis("1.1")},
        {"2.0", newerThanThis("2.0")},
        {"<!DOCTYPE html><html>404</html>", 0},
        {"\xEF\xBB\xBF" + newer, 0},
    };
    serve("");
    std::string image = *readWholeFile(textOf(TUNDREL_BIN_DIR "/updaterlite" + suffix));
    ASSERT_TRUE(updaterImage() == image);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.versionFile);
        serve(c.versionFile);
        ASSERT_TRUE(writeWholeFile(textOf(updater()), "an older updater, longer than nothing"));
        EXPECT_EQ(checkForUpdate(), c.result);
        if (c.result == 1) {
            EXPECT_TRUE(readWholeFile(textOf(updater())) == image); // byte for byte, old content gone
            EXPECT_TRUE(isExecutable(updater()));
        } else {
            EXPECT_FALSE(fs::exists(updater()));
        }
        // Nothing else is left in the folder, no temporary file either.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), c.result);
    }
}

TEST_F(Update, NothingFetchedChangesNoFile) {
    // A server that hangs up, then an empty answer.
    ASSERT_TRUE(writeWholeFile(textOf(updater()), "kept"));
    EXPECT_EQ(checkForUpdate(), 0);
    EXPECT_EQ(readWholeFile(textOf(updater())), "kept");
    serve("");
    EXPECT_EQ(checkForUpdate(), 0);
    EXPECT_EQ(readWholeFile(textOf(updater())), "kept");
    EXPECT_GE(server.requests(), 1);
    // An answer that is not 2xx is nothing fetched, whatever version its body names.
    for (int status : {404, 500, 511, 302}) {
        SCOPED_TRACE(status);
        serve(HttpAnswer{status, tests::versionSteppedBy(1) + "\r\n"});
        EXPECT_EQ(checkForUpdate(), 0);
        EXPECT_EQ(readWholeFile(textOf(updater())), "kept");
    }
    // Without an updater file, no update writes none either.
    fs::remove(updater());
    EXPECT_EQ(checkForUpdate(), 0);
    EXPECT_FALSE(fs::exists(updater()));
}

TEST_F(Update, NoQuestionUnlessThisRunWroteTheUpdater) {
    serve(tests::versionSteppedBy(1));
    fs::create_directory(updater());
    EXPECT_EQ(checkForUpdate(), 0);
    EXPECT_TRUE(fs::is_directory(updater()));
    serve(tests::projectVersion);
    EXPECT_EQ(checkForUpdate(), 0);
    EXPECT_TRUE(fs::is_directory(updater())); // only files are deleted
}

#ifndef _WIN32
// The modes of POSIX folders; Windows' folder rights are tests/windows' business.
TEST_F(Update, NoUpdaterInAFolderOthersCanWriteTo) {
    serve(tests::versionSteppedBy(1));
    for (mode_t mode : {01777, 0777, 0775, 0757}) {
        SCOPED_TRACE(mode);
        ::chmod(dir.c_str(), mode);
        ASSERT_TRUE(writeWholeFile(textOf(updater()), "planted by someone else"));
        EXPECT_EQ(checkForUpdate(), 0);
        EXPECT_EQ(readWholeFile(textOf(updater())), "planted by someone else");
        EXPECT_FALSE(updaterIntact());
    }
    ::chmod(dir.c_str(), 0755);
    EXPECT_EQ(checkForUpdate(), 1);
    EXPECT_TRUE(updaterIntact());
    ASSERT_TRUE(writeWholeFile(textOf(updater()), "replaced after the check"));
    EXPECT_FALSE(updaterIntact());
}
#endif

TEST_F(Update, RemovesLeftoverFilesButNotFoldersOrTheUpdatersNames) {
    ASSERT_TRUE(writeWholeFile(textOf(dir + oldPlayer), "old player"));
    fs::permissions(dir + oldPlayer, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ASSERT_TRUE(writeWholeFile(textOf(dir + "last.bak"), "old download"));
    const std::string keptNames[] = {"TUNDRELlite" + suffix + ".old", "lastlite.bak", "TUNDRELlite" + suffix,
                                     "updaterlite" + suffix};
    for (const std::string& name : keptNames)
        ASSERT_TRUE(writeWholeFile(textOf(dir + name), name));
    removeUpdateLeftovers();
    EXPECT_FALSE(fs::exists(dir + oldPlayer));
    EXPECT_FALSE(fs::exists(dir + "last.bak"));
    for (const std::string& name : keptNames)
        EXPECT_TRUE(fs::exists(dir + name)) << name;

    fs::create_directory(dir + oldPlayer);
    fs::create_directory(dir + "last.bak");
    ASSERT_TRUE(writeWholeFile(textOf(dir + "last.bak/inside"), "x"));
    removeUpdateLeftovers();
    EXPECT_TRUE(fs::is_directory(dir + oldPlayer));
    EXPECT_TRUE(fs::exists(dir + "last.bak/inside"));
    removeUpdateLeftovers(); // nothing there to delete: no harm either
}

} // namespace
