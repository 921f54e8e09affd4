#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "platform/files.h"
#include "platform/update_folder.h"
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
    // The swap as the updater makes it: the folder opened once, the download opened as the package.
    SwapResult swap() {
        UpdateFolder folder(textOf(dir));
        EXPECT_TRUE(folder.isOpen());
        folder.openPackage(u"lastlite.bak");
        return swapPlayer(folder);
    }
    bool trusted(std::string_view versionFile, std::string_view signature) {
        UpdateFolder folder(textOf(dir));
        return packageTrusted(folder, versionFile, signature);
    }

    std::string dir;
};

TEST_F(Swap, PutsTheDownloadInPlaceRunnableAndDropsTheOldPlayer) {
    put("TUNDRELlite", "old player", 0755);
    put("lastlite.bak", "new player", 0600);
    EXPECT_EQ(swap(), SwapResult::swapped);
    EXPECT_EQ(read("TUNDRELlite"), "new player");
    struct stat st {};
    ASSERT_EQ(::stat((dir + "TUNDRELlite").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u); // the installed player's permissions
    EXPECT_FALSE(exists("TUNDRELlite.old"));
    EXPECT_FALSE(exists("lastlite.bak"));
}

TEST_F(Swap, WithoutThePlayerNothingMoves) {
    put("lastlite.bak", "new player");
    EXPECT_EQ(swap(), SwapResult::playerMissing);
    EXPECT_EQ(read("lastlite.bak"), "new player");
    EXPECT_FALSE(exists("TUNDRELlite"));
    EXPECT_FALSE(exists("TUNDRELlite.old"));
}

TEST_F(Swap, AnOldPlayerLeftByAnInterruptedSwapNeverBlocksTheNext) {
    put("TUNDRELlite", "player");
    put("TUNDRELlite.old", "older player", 0444);
    put("lastlite.bak", "new player");
    EXPECT_EQ(swap(), SwapResult::swapped);
    EXPECT_EQ(read("TUNDRELlite"), "new player");
    EXPECT_FALSE(exists("TUNDRELlite.old"));
    EXPECT_FALSE(exists("lastlite.bak"));
}

TEST_F(Swap, ADownloadThatCannotTakeThePlayersNameLeavesTheOldPlayerInPlace) {
    put("TUNDRELlite", "player", 0755);
    // The download has gone missing between its end and the swap.
    EXPECT_EQ(swap(), SwapResult::notReplaced);
    EXPECT_EQ(read("TUNDRELlite"), "player");
    EXPECT_EQ(::access((dir + "TUNDRELlite").c_str(), X_OK), 0);
    EXPECT_FALSE(exists("TUNDRELlite.old"));
}

TEST_F(Swap, LeavesThePlayersLeftoverNamesAlone) {
    put("TUNDRELlite", "player");
    put("lastlite.bak", "new player");
    put("TUNDREL.old", "x");
    put("last.bak", "y");
    EXPECT_EQ(swap(), SwapResult::swapped);
    EXPECT_TRUE(exists("TUNDREL.old"));
    EXPECT_TRUE(exists("last.bak"));
}

// Folders the updater may change, with rights or without: its own, root's, or the user's it runs for
// (PKEXEC_UID, as root only), and never one that others may write to or a link.
TEST_F(Swap, OnlyAFolderNobodyElseMayWriteToIsOpened) {
    passwd* nobody = ::getpwnam("nobody");
    bool root = ::geteuid() == 0;
    struct {
        const char* name;
        mode_t mode;
        bool nobodyOwns; // as root only
        const char* caller;
        bool opened;
    } cases[] = {
        {"own folder", 0755, false, nullptr, true},
        {"own folder, private", 0700, false, nullptr, true},
        {"group may write", 0775, false, nullptr, false},
        {"others may write", 0757, false, nullptr, false},
        {"everyone may write, sticky", 01777, false, nullptr, false},
        {"another user's folder", 0755, true, nullptr, false},
        {"the caller's folder", 0755, true, "nobody", true},
        {"the caller's folder that others may write to", 0757, true, "nobody", false},
        {"another user's folder, the caller is root", 0755, true, "0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.nobodyOwns && (!root || !nobody)) continue;
        ASSERT_EQ(::chown(dir.c_str(), c.nobodyOwns ? nobody->pw_uid : ::geteuid(), ::getegid()), 0);
        ASSERT_EQ(::chmod(dir.c_str(), c.mode), 0);
        if (c.caller) {
            std::string uid = std::string(c.caller) == "nobody" ? std::to_string(nobody->pw_uid) : c.caller;
            ::setenv("PKEXEC_UID", uid.c_str(), 1);
        }
        EXPECT_EQ(UpdateFolder(textOf(dir)).isOpen(), c.opened);
        ::unsetenv("PKEXEC_UID");
    }
    ASSERT_EQ(::chown(dir.c_str(), ::geteuid(), ::getegid()), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
    // A link to a good folder is not that folder.
    std::string link = dir + "link";
    fs::create_directory(dir + "real");
    fs::create_directory_symlink(dir + "real", link);
    EXPECT_FALSE(UpdateFolder(textOf(link)).isOpen());
    EXPECT_FALSE(UpdateFolder(textOf(link + "/")).isOpen());
    EXPECT_TRUE(UpdateFolder(textOf(dir + "real/")).isOpen());
    EXPECT_FALSE(UpdateFolder(textOf(dir + "missing")).isOpen());
}

// The download's own name: a link, a pipe, a second name of another file or another user's file is
// not the package.
TEST_F(Swap, OnlyTheProgramsOwnPlainFileIsThePackage) {
    std::string victim = dir + "victim";
    put("victim", "secret", 0600);
    struct {
        const char* name;
        std::function<void()> plant;
    } cases[] = {
        {"a link", [&] { fs::create_symlink(victim, dir + "lastlite.bak"); }},
        {"a hard link", [&] { fs::create_hard_link(victim, dir + "lastlite.bak"); }},
        {"a pipe", [&] { ::mkfifo((dir + "lastlite.bak").c_str(), 0600); }},
        {"a folder", [&] { fs::create_directory(dir + "lastlite.bak"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.plant();
        UpdateFolder folder(textOf(dir));
        EXPECT_FALSE(folder.openPackage(u"lastlite.bak"));
        fs::remove(dir + "lastlite.bak");
    }
    if (passwd* nobody = ::getpwnam("nobody"); nobody && ::geteuid() == 0) {
        put("lastlite.bak", "new player");
        ASSERT_EQ(::chown((dir + "lastlite.bak").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        UpdateFolder folder(textOf(dir));
        EXPECT_FALSE(folder.openPackage(u"lastlite.bak")); // another user's: it could change after the check
    }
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

// BLAKE2b-512 of `bytes`, the 64 bytes that an "ED" signature signs.
std::string blake2b(const std::string& bytes) {
    char pattern[] = "/tmp/tundrel-digest-XXXXXX";
    std::string dir = ::mkdtemp(pattern);
    writeWholeFile(textOf(dir + "/in"), bytes);
    std::system(("b2sum " + dir + "/in | cut -c1-128 > " + dir + "/hex").c_str());
    std::string hex = readWholeFile(textOf(dir + "/hex")).value_or("");
    fs::remove_all(dir);
    std::string digest;
    for (std::size_t i = 0; i + 1 < hex.size() && hex[i] != '\n'; i += 2)
        digest.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    EXPECT_EQ(digest.size(), 64u);
    return digest;
}

// The same signature labelled with the legacy algorithm "Ed" instead of "ED": the signature line is
// base64, and its second character carries the label's second letter ("RU..." becomes "RW...").
std::string asLegacy(std::string signature) {
    std::size_t line = signature.find('\n') + 1;
    EXPECT_EQ(signature.substr(line, 2), "RU");
    signature[line + 1] = 'W';
    return signature;
}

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
        // minisign's legacy mode signs the file itself: refused, even from the right key.
        {"legacy signature", package, next, sign(package, next, dev, "-l"), false},
        // The hashed signature relabelled as legacy, over a file that holds the package's digest.
        {"digest under a relabelled signature", blake2b(package), next, asLegacy(good), false},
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
        EXPECT_EQ(trusted(c.versionFile, c.signature), c.trusted);
    }
    fs::remove(dir + "lastlite.bak");
    EXPECT_FALSE(trusted(next, good)); // no package at all
}

// After the signature check, whoever may write to the folder plants links under the names the swap
// touches, pointing at a file of another user (as root) or of the program's own: the file they point
// at keeps its owner, permissions and bytes, and the player's name holds a whole player.
TEST_F(Package, LinksPlantedAfterTheCheckAreNotFollowed) {
    const std::string dev = TUNDREL_SOURCE_DIR "/server/release-keys/dev.key";
    const std::string package = "\x7f"
                                "ELF new player";
    const std::string next = tests::versionSteppedBy(1);
    std::string signature = sign(package, next, dev);
    char pattern[] = "/tmp/tundrel-victim-XXXXXX";
    std::string victimFolder = ::mkdtemp(pattern);
    std::string victim = victimFolder + "/victim";
    passwd* nobody = ::getpwnam("nobody");
    struct {
        const char* name;
        std::vector<const char*> links; // names replaced by a link to the victim after the check
        SwapResult result;
        std::string player; // under the player's name afterwards
    } cases[] = {
        {"the download's name", {"lastlite.bak"}, SwapResult::notReplaced, "old player"},
        {"the old player's name", {"TUNDRELlite.old"}, SwapResult::swapped, package},
        {"both", {"lastlite.bak", "TUNDRELlite.old"}, SwapResult::notReplaced, "old player"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeWholeFile(textOf(victim), "secret"));
        if (nobody && ::geteuid() == 0) {
            ASSERT_EQ(::chown(victim.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        }
        ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
        struct stat before {};
        ASSERT_EQ(::stat(victim.c_str(), &before), 0);
        put("TUNDRELlite", "old player", 0755);
        put("lastlite.bak", package, 0600);

        UpdateFolder folder(textOf(dir));
        ASSERT_TRUE(packageTrusted(folder, next, signature));
        for (const char* name : c.links) {
            fs::remove(dir + name);
            fs::create_symlink(victim, dir + name);
        }
        EXPECT_EQ(swapPlayer(folder), c.result);

        struct stat after {};
        ASSERT_EQ(::stat(victim.c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(readWholeFile(textOf(victim)), "secret");
        EXPECT_EQ(read("TUNDRELlite"), c.player);
        EXPECT_FALSE(fs::is_symlink(dir + "TUNDRELlite"));
        for (const char* name : {"lastlite.bak", "TUNDRELlite.old"}) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(dir + name))) << name;
        }
        fs::remove(dir + "TUNDRELlite");
    }
    fs::remove_all(victimFolder);
}

} // namespace
