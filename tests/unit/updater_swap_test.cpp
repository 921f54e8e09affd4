#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/files.h"
#include "tests/project_version.h"
#include "updater/player_swap.h"

namespace fs = std::filesystem;

namespace {

TEST(UpdaterText, CountsWholeKilobytes) {
    struct {
        std::int64_t bytes;
        std::u16string_view text;
    } cases[] = {
        {0, u"Downloading : 0 ko"},         {1023, u"Downloading : 0 ko"},
        {1024, u"Downloading : 1 ko"},      {2048, u"Downloading : 2 ko"},
        {319'488, u"Downloading : 312 ko"}, {5'000'000'000LL, u"Downloading : 4882812 ko"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(downloadingText(c.bytes), c.text) << c.bytes;
}

TEST(UpdaterText, NamesThePlatformsFiles) {
    EXPECT_EQ(playerFileName(), u"TUNDRELlite");
    EXPECT_EQ(oldPlayerFileName(), u"TUNDRELlite.old");
}

class Swap : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/tundrel-swap-XXXXXX";
        dir = std::string(::mkdtemp(pattern)) + "/";
    }
    void TearDown() override { fs::remove_all(dir); }
    void put(const char* name, const std::string& bytes, mode_t mode = 0644) {
        ASSERT_TRUE(writeWholeFile(textOf(dir + name), bytes));
        ::chmod((dir + name).c_str(), mode);
    }
    std::optional<std::string> read(const char* name) { return readWholeFile(textOf(dir + name)); }
    bool exists(const char* name) { return fs::exists(dir + name); }

    std::string dir;
};

TEST_F(Swap, PutsTheDownloadInPlaceRunnableAndDropsTheOldPlayer) {
    put("TUNDRELlite", "old player", 0755);
    put("lastlite.bak", "new player", 0600);
    EXPECT_EQ(swapPlayer(textOf(dir)), SwapResult::swapped);
    EXPECT_EQ(read("TUNDRELlite"), "new player");
    struct stat st {};
    ASSERT_EQ(::stat((dir + "TUNDRELlite").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u); // the installed player's permissions
    EXPECT_FALSE(exists("TUNDRELlite.old"));
    EXPECT_FALSE(exists("lastlite.bak"));
}

TEST_F(Swap, WithoutThePlayerNothingMoves) {
    put("lastlite.bak", "new player");
    EXPECT_EQ(swapPlayer(textOf(dir)), SwapResult::playerMissing);
    EXPECT_EQ(read("lastlite.bak"), "new player");
    EXPECT_FALSE(exists("TUNDRELlite"));
    EXPECT_FALSE(exists("TUNDRELlite.old"));
}

TEST_F(Swap, AnOldPlayerLeftByAnInterruptedSwapNeverBlocksTheNext) {
    put("TUNDRELlite", "player");
    put("TUNDRELlite.old", "older player", 0444);
    put("lastlite.bak", "new player");
    EXPECT_EQ(swapPlayer(textOf(dir)), SwapResult::swapped);
    EXPECT_EQ(read("TUNDRELlite"), "new player");
    EXPECT_FALSE(exists("TUNDRELlite.old"));
    EXPECT_FALSE(exists("lastlite.bak"));
}

TEST_F(Swap, ADownloadThatCannotTakeThePlayersNameLeavesTheOldPlayerInPlace) {
    put("TUNDRELlite", "player", 0755);
    // The download has gone missing between its end and the swap.
    EXPECT_EQ(swapPlayer(textOf(dir)), SwapResult::notReplaced);
    EXPECT_EQ(read("TUNDRELlite"), "player");
    EXPECT_EQ(::access((dir + "TUNDRELlite").c_str(), X_OK), 0);
    EXPECT_FALSE(exists("TUNDRELlite.old"));
}

TEST_F(Swap, LeavesThePlayersLeftoverNamesAlone) {
    put("TUNDRELlite", "player");
    put("lastlite.bak", "new player");
    put("TUNDREL.old", "x");
    put("last.bak", "y");
    EXPECT_EQ(swapPlayer(textOf(dir)), SwapResult::swapped);
    EXPECT_TRUE(exists("TUNDREL.old"));
    EXPECT_TRUE(exists("last.bak"));
}

// Packages signed at test time with minisign: the development key the build trusts, and another.
class Package : public Swap {
  protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/tundrel-keys-XXXXXX";
        keys = std::string(::mkdtemp(pattern)) + "/";
        ASSERT_EQ(
            std::system(
                ("minisign -G -W -p " + keys + "other.pub -s " + keys + "other.key >/dev/null").c_str()),
            0);
    }
    static void TearDownTestSuite() { fs::remove_all(keys); }

    // The text of a ".minisig" for `bytes` with the trusted comment "tundrel " + version.
    std::string sign(const std::string& bytes, const std::string& version, const std::string& key,
                     const char* mode = "") {
        std::string file = dir + "to-sign";
        EXPECT_TRUE(writeWholeFile(textOf(file), bytes));
        std::string command = "minisign -S " + std::string(mode) + " -s " + key + " -m " + file +
                              " -t 'tundrel " + version + "' >/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::string signature = readWholeFile(textOf(file + ".minisig")).value_or("");
        fs::remove(file);
        fs::remove(file + ".minisig");
        return signature;
    }
    inline static std::string keys;
};

TEST_F(Package, OnlyANewerPackageSignedForTheServersVersionIsTrusted) {
    const std::string dev = TUNDREL_SOURCE_DIR "/server/release-keys/dev.key";
    const std::string package = "\x7f"
                                "ELF new player";
    // Versions around this one: next is the server's.
    const std::string next = tests::versionSteppedBy(1), later = tests::versionSteppedBy(2),
                      muchLater = tests::versionSteppedBy(6), older = tests::versionSteppedBy(-1),
                      same = tests::projectVersion;
    std::string good = sign(package, next, dev);
    std::string tamperedComment = good;
    tamperedComment.replace(tamperedComment.find("tundrel " + next), 8 + next.size(), "tundrel " + muchLater);
    struct {
        const char* name;
        std::string bytes;
        std::string versionFile;
        std::string signature;
        bool trusted;
    } cases[] = {
        {"signed newer package", package, next + "\r\n", good, true},
        {"version file with blanks around", package, " " + next + " \n", good, true},
        {"legacy unhashed signature", package, next, sign(package, next, dev, "-l"), true},
        {"one byte changed",
         "\x7f"
         "ELF new plAyer",
         next, good, false},
        {"unsigned", package, next, "", false},
        {"signature lines only", package, next, good.substr(0, good.find("trusted comment")), false},
        {"another key", package, next, sign(package, next, keys + "other.key"), false},
        {"trusted comment changed", package, muchLater, tamperedComment, false},
        {"signed version differs from the version file", package, next, sign(package, later, dev), false},
        {"older signed package under a newer version file", package, next, sign(package, older, dev), false},
        {"older signed package, honest version file", package, older, sign(package, older, dev), false},
        {"the same version", package, same, sign(package, same, dev), false},
        {"empty version file", package, "", sign(package, "", dev), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put("lastlite.bak", c.bytes);
        EXPECT_EQ(packageTrusted(textOf(dir), c.versionFile, c.signature), c.trusted);
    }
    fs::remove(dir + "lastlite.bak");
    EXPECT_FALSE(packageTrusted(textOf(dir), next, good)); // no package at all
}

} // namespace
