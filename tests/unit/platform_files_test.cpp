#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

class Files : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/tundrel-files-XXXXXX";
        dir = ::mkdtemp(pattern);
    }
    void TearDown() override {
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }
    Text path(const char* name) const { return textOf(dir + "/" + name); }
    std::string dir;
};

ino_t inodeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_ino;
}

// What another program saving the same file holds: flock's locks belong to an open file description,
// so a second open in this process is turned away like another process would be.
class HeldLock {
  public:
    explicit HeldLock(const std::string& path)
        : fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        locked = fd >= 0 && ::flock(fd, LOCK_EX) == 0;
    }
    ~HeldLock() {
        if (fd >= 0) ::close(fd);
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    bool locked = false;

  private:
    int fd;
};

TEST_F(Files, ReadsLinesWithEveryEnding) {
    struct {
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\r\nb\r\n", {"a", "b"}}, {"a\nb", {"a", "b"}}, {"a\rb\r", {"a", "b"}},
        {"a\r\n\r\n", {"a", ""}},   {"\n", {""}},         {"", {}},
        {"a\n\rb", {"a", "", "b"}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(writeWholeFile(path("lines"), c.bytes));
        auto lines = readFileLines(path("lines"));
        ASSERT_TRUE(lines);
        EXPECT_EQ(*lines, c.lines);
    }
    EXPECT_FALSE(readFileLines(path("missing")));
}

TEST_F(Files, SizeAndExistsIgnoreFolders) {
    ASSERT_TRUE(writeWholeFile(path("f"), "12345"));
    fs::create_directory(dir + "/d");
    EXPECT_EQ(fileSize(path("f")), 5);
    EXPECT_FALSE(fileSize(path("d")));
    EXPECT_FALSE(fileExists(path("d")));
    EXPECT_TRUE(folderExists(path("d")));
    EXPECT_FALSE(fileExists(path("none")));
}

TEST_F(Files, DeleteClearsReadOnlyAndLeavesFolders) {
    ASSERT_TRUE(writeWholeFile(path("ro"), "x"));
    ::chmod(encodeUtf8(path("ro")).c_str(), 0444);
    EXPECT_FALSE(fileWritable(path("ro")));
    EXPECT_TRUE(deleteFile(path("ro"), true));
    EXPECT_FALSE(fileExists(path("ro")));
    fs::create_directory(dir + "/d");
    EXPECT_FALSE(deleteFile(path("d"), true));
    EXPECT_TRUE(folderExists(path("d")));
}

TEST_F(Files, RenameRefusesAnExistingTargetAndAMissingSource) {
    ASSERT_TRUE(writeWholeFile(path("a"), "A"));
    ASSERT_TRUE(writeWholeFile(path("b"), "B"));
    EXPECT_FALSE(renameFile(path("a"), path("b")));
    EXPECT_EQ(readWholeFile(path("b")), "B");
    EXPECT_FALSE(renameFile(path("missing"), path("c")));
    EXPECT_TRUE(renameFile(path("a"), path("c")));
    EXPECT_FALSE(fileExists(path("a")));
    EXPECT_EQ(readWholeFile(path("c")), "A");
}

TEST_F(Files, AtomicReplaceKeepsPermissionsAndLeavesNoTemporary) {
    ASSERT_TRUE(writeWholeFile(path("s"), "old"));
    ::chmod(encodeUtf8(path("s")).c_str(), 0600);
    ASSERT_TRUE(replaceFileAtomically(path("s"), "new bytes"));
    EXPECT_EQ(readWholeFile(path("s")), "new bytes");
    struct stat st {};
    ::stat(encodeUtf8(path("s")).c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(Files, AtomicReplaceFollowsALinkToItsTarget) {
    fs::create_directory(dir + "/real");
    ASSERT_TRUE(writeWholeFile(path("real/s"), "old"));
    ::chmod((dir + "/real/s").c_str(), 0640);
    fs::create_symlink("real/s", dir + "/link");       // relative, read from the link's folder
    fs::create_symlink(dir + "/link", dir + "/chain"); // absolute, to another link
    ASSERT_TRUE(replaceFileAtomically(path("chain"), "new"));
    EXPECT_TRUE(fs::is_symlink(dir + "/chain"));
    EXPECT_TRUE(fs::is_symlink(dir + "/link"));
    EXPECT_EQ(readWholeFile(path("real/s")), "new");
    struct stat st {};
    ::stat((dir + "/real/s").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // The temporary file lived in the target's folder and is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir + "/real"), fs::directory_iterator()), 1);

    // A loop of links is refused.
    fs::create_symlink("loop-b", dir + "/loop-a");
    fs::create_symlink("loop-a", dir + "/loop-b");
    EXPECT_FALSE(replaceFileAtomically(path("loop-a"), "x"));
    EXPECT_TRUE(fs::is_symlink(dir + "/loop-a"));
}

// A link to a missing file could have been planted to make us create a file where its maker chose:
// every way of writing a file refuses it, says so, creates nothing and leaves the link.
TEST_F(Files, NothingIsCreatedThroughALinkToAMissingFile) {
    fs::create_directory(dir + "/elsewhere");
    fs::create_symlink(dir + "/elsewhere/chosen", dir + "/dangling");
    struct {
        const char* name;
        bool (*write)(const Text&);
    } cases[] = {
        {"atomic replace", [](const Text& p) { return replaceFileAtomically(p, "new"); }},
        {"new file", [](const Text& p) { return createNewFile(p); }},
        {"in place", [](const Text& p) { return rewriteFileInPlace(p, "new"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(c.write(path("dangling")));
        std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(fs::exists(dir + "/elsewhere/chosen"));
        EXPECT_TRUE(fs::is_empty(dir + "/elsewhere"));
        EXPECT_TRUE(fs::is_symlink(dir + "/dangling"));
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
        EXPECT_NE(said.find(dir + "/dangling is a symbolic link to a missing file"), std::string::npos)
            << said;
    }
}

TEST_F(Files, CreateNewFileRefusesEveryExistingName) {
    ASSERT_TRUE(createNewFile(path("new")));
    EXPECT_EQ(readWholeFile(path("new")), "");
    ASSERT_TRUE(writeWholeFile(path("old"), "kept"));
    EXPECT_FALSE(createNewFile(path("old")));
    EXPECT_EQ(readWholeFile(path("old")), "kept");
    fs::create_symlink("old", dir + "/link");
    EXPECT_FALSE(createNewFile(path("link")));
    EXPECT_EQ(readWholeFile(path("old")), "kept");
    fs::create_directory(dir + "/d");
    EXPECT_FALSE(createNewFile(path("d")));
    EXPECT_TRUE(folderExists(path("d")));
}

// A save that finds another one's lock held gives up within its bound (the test waits for it to return;
// ctest's timeout is the only clock), says so naming the file, and leaves the file and the other save's
// temporary file as they were.
TEST_F(Files, AHeldLockEndsTheSaveAndKeepsTheFile) {
    struct {
        const char* name;
        const char* lockFile;
        bool (*save)(const Text&);
    } cases[] = {
        {"atomic replace", ".s.tmp", [](const Text& p) { return replaceFileAtomically(p, "new"); }},
        {"in place", "s", [](const Text& p) { return rewriteFileInPlace(p, "new"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeWholeFile(path("s"), "old"));
        HeldLock held(dir + "/" + c.lockFile);
        ASSERT_TRUE(held.locked);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(c.save(path("s")));
        std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(readWholeFile(path("s")), "old");
        EXPECT_NE(said.find(dir + "/s"), std::string::npos) << said;
        EXPECT_NE(said.find("locked for 3 s"), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
    EXPECT_TRUE(fs::exists(dir + "/.s.tmp"));
    EXPECT_TRUE(replaceFileAtomically(path("s"), "new")); // once the lock is free again
    EXPECT_EQ(readWholeFile(path("s")), "new");
}

TEST_F(Files, InPlaceRewriteKeepsTheFileAndItsLength) {
    ASSERT_TRUE(writeWholeFile(path("s"), "the old and longer bytes"));
    ino_t before = inodeOf(dir + "/s");
    for (std::string bytes : {"short", "", "longer than any of the bytes before it"}) {
        ASSERT_TRUE(rewriteFileInPlace(path("s"), bytes));
        EXPECT_EQ(readWholeFile(path("s")), bytes);
        EXPECT_EQ(inodeOf(dir + "/s"), before);
    }
    EXPECT_FALSE(rewriteFileInPlace(path("missing"), "x"));
    EXPECT_FALSE(fs::exists(dir + "/missing"));
}

// A write that fails part-way (here: the file-size limit, as a full disk would) puts the old bytes back.
TEST_F(Files, AFailedInPlaceRewritePutsTheOldBytesBack) {
    const std::string old(5000, 'o');
    ASSERT_TRUE(writeWholeFile(path("s"), old));
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{8192, 8192};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
        ::_exit(rewriteFileInPlace(path("s"), std::string(20000, 'n')) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the rewrite claimed success; 2: no limit";
    EXPECT_EQ(readWholeFile(path("s")), old);
}

TEST_F(Files, AtomicReplaceReusesALeftTemporaryAndClearsOldOnes) {
    ASSERT_TRUE(writeWholeFile(path("s"), "old"));
    // What a save killed half-way leaves: this program's fixed temporary name, longer than the new
    // bytes, and the random names that earlier versions used.
    ASSERT_TRUE(writeWholeFile(path(".s.tmp"), "half-written leftover of a killed save"));
    ASSERT_TRUE(writeWholeFile(path("s.tmp-a1B2c3"), "x"));
    ASSERT_TRUE(writeWholeFile(path("s.tmp-Zz9Yy8"), "x"));
    ASSERT_TRUE(writeWholeFile(path("s.tmp-kept"), "not a temporary name")); // too short a suffix
    ASSERT_TRUE(replaceFileAtomically(path("s"), "new"));
    EXPECT_EQ(readWholeFile(path("s")), "new");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"s", "s.tmp-kept"}));
}

TEST_F(Files, AtomicReplaceRefusesAFolderAtTheTemporaryName) {
    ASSERT_TRUE(writeWholeFile(path("s"), "old"));
    fs::create_directory(dir + "/.s.tmp");
    EXPECT_FALSE(replaceFileAtomically(path("s"), "new"));
    EXPECT_EQ(readWholeFile(path("s")), "old");
}

// A process that saves in a loop is killed with SIGKILL at many instants; after every kill the file
// holds exactly one of the two contents, and at most the one temporary file lies beside it.
TEST_F(Files, AKilledSaveLeavesTheOldOrTheNewFile) {
    const std::string first(100000, 'a');
    const std::string second = std::string(30000, 'b') + "end";
    ASSERT_TRUE(writeWholeFile(path("s"), first));
    int inBetween = 0;
    for (int round = 0; round < 150; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i)
                replaceFileAtomically(path("s"), i % 2 ? first : second);
        }
        // Spread the kills over the first few saves: 0 to about 15 ms.
        std::this_thread::sleep_for(std::chrono::microseconds((round * 7919) % 15000));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        auto now = readWholeFile(path("s"));
        ASSERT_TRUE(now.has_value()) << "round " << round;
        ASSERT_TRUE(*now == first || *now == second) << "round " << round << ": " << now->size() << " bytes";
        auto entries = std::distance(fs::directory_iterator(dir), fs::directory_iterator());
        ASSERT_LE(entries, 2) << "round " << round;
        if (entries == 2) ++inBetween;
    }
    // Some kills landed with the temporary file open (otherwise the test proves little).
    EXPECT_GT(inBetween, 0);
    ASSERT_TRUE(replaceFileAtomically(path("s"), "last"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

} // namespace
