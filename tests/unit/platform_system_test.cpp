/*
 * Tests the platform layer's program starting and file-mode helpers against real processes and
 * files in a fresh temporary folder. Each StartProgram test writes a small shell script, marks it
 * executable and starts it with a working folder. It then polls with appears() for a file the
 * script leaves behind, because the start returns before the child has run. StartAsUser reuses
 * that fixture, runs only as root, and sets PKEXEC_UID for each case to see whom the program is
 * started as and which environment it inherits. The FileModes test checks the permission bits
 * makeExecutable gives from several starting modes.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "platform/file_modes.h"
#include "platform/files.h"
#include "platform/system.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Gives each test its own temporary folder with an empty "work" subfolder, used as the started
// programs' working folder.
class StartProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/tundrel-start-XXXXXX";
        // The trailing "/" lets every path below be built by plain concatenation.
        dir = std::string(::mkdtemp(pattern)) + "/";
        fs::create_directory(dir + "work");
    }
    // remove_all also takes whatever the started scripts created inside the folder.
    void TearDown() override { fs::remove_all(dir); }
    // Polls for up to 5 s until `path` exists (and, given `ending`, its text ends so: written whole).
    bool appears(const std::string& path, const std::string& ending = "") {
        // The size check comes first because the sizes are unsigned: a file still shorter than
        // `ending` would otherwise give compare a start position that wraps around. With the
        // default empty ending, the file only has to exist.
        auto done = [&] {
            if (!fs::exists(path)) return false;
            std::string text = readWholeFile(textOf(path)).value_or("");
            return text.size() >= ending.size() &&
                   text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
        };
        // 200 tries of 25 ms give the 5 s bound; done() runs once more after the loop, so the
        // result is the last check and not the loop count.
        for (int i = 0; i < 200 && !done(); ++i)
            std::this_thread::sleep_for(25ms);
        return done();
    }
    std::string dir;
};

TEST_F(StartProgram, RunsTheProgramDetachedInTheWorkingFolder) {
    // pwd writes into a relative "started", so the file lands in work/ only if the start really
    // used the working folder.
    ASSERT_TRUE(writeWholeFile(textOf(dir + "program"), "#!/bin/sh\npwd > started\n"));
    ASSERT_TRUE(makeExecutable(textOf(dir + "program")));
    EXPECT_TRUE(startProgram(textOf(dir + "program"), textOf(dir + "work")));
    // Waiting for the ending "\n" means pwd's line is complete, not just the file opened by the
    // shell's redirect.
    ASSERT_TRUE(appears(dir + "work/started", "\n"));
    // readWholeFile gives an optional; comparing it with a string fails when it holds nothing.
    EXPECT_EQ(readWholeFile(textOf(dir + "work/started")), dir + "work\n");
}

TEST_F(StartProgram, ReportsWhatCannotStart) {
    ASSERT_TRUE(writeWholeFile(textOf(dir + "plain"), "#!/bin/sh\ntouch started\n"));
    // The script exists but has no execute bit, so the start must refuse it and report false.
    EXPECT_FALSE(startProgram(textOf(dir + "plain"), textOf(dir + "work"))); // not executable
    EXPECT_FALSE(startProgram(textOf(dir + "missing"), textOf(dir + "work")));
    // A folder passes the execute check but cannot be run.
    EXPECT_FALSE(startProgram(textOf(dir + "work"), textOf(dir + "work")));
    ASSERT_TRUE(makeExecutable(textOf(dir + "plain")));
    // The script is executable now, so only the missing working folder can make this start fail.
    EXPECT_FALSE(startProgram(textOf(dir + "plain"), textOf(dir + "no-such-folder")));
    std::this_thread::sleep_for(200ms); // proves that none of them started after all
    EXPECT_FALSE(fs::exists(dir + "work/started"));
}

TEST_F(StartProgram, ElevatedStartsDirectlyWhereTheFolderIsWritable) {
    ASSERT_TRUE(writeWholeFile(textOf(dir + "program"), "#!/bin/sh\ntouch started\n"));
    ASSERT_TRUE(makeExecutable(textOf(dir + "program")));
    // Only the effect is checked; no ending is given because touch writes nothing.
    EXPECT_TRUE(startProgramElevated(textOf(dir + "program"), textOf(dir + "work")));
    EXPECT_TRUE(appears(dir + "work/started"));
}

// The started program gets none of our descriptors (a file opened without close-on-exec here).
// Also run with close_range failing, as on kernels before 5.11 (tests/unit/platform_system.cmake).
TEST_F(StartProgram, PassesNoDescriptorOn) {
    ASSERT_TRUE(writeWholeFile(textOf(dir + "leaked-file"), "x"));
    // Descriptors 0 to 2 are the standard streams, so a fresh open gets 3 or more; it is opened
    // without O_CLOEXEC, so only the start code can keep it from the child.
    int leaked = ::open((dir + "leaked-file").c_str(), O_RDONLY);
    ASSERT_GE(leaked, 3);
    // ls writes to fds.part and the file is renamed only once the listing is complete, so
    // appears() sees fds only after ls has finished.
    ASSERT_TRUE(writeWholeFile(textOf(dir + "program"), "#!/bin/sh\nls -l /proc/$$/fd > fds.part\n"
                                                        "mv fds.part fds\n"));
    ASSERT_TRUE(makeExecutable(textOf(dir + "program")));
    EXPECT_TRUE(startProgram(textOf(dir + "program"), textOf(dir + "work")));
    ASSERT_TRUE(appears(dir + "work/fds"));
    std::string fds = readWholeFile(textOf(dir + "work/fds")).value_or("");
    EXPECT_NE(fds.find("fds.part"), std::string::npos) << fds; // the listing works
    EXPECT_EQ(fds.find("leaked-file"), std::string::npos) << fds;
    ::close(leaked);
}

// As root, a program is started for the user pkexec names, and for nobody else: never as root.
class StartAsUser : public StartProgram {
  protected:
    // The skips come before the base SetUp, so `dir` stays empty and TearDown then removes
    // nothing.
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root, as the updater run through pkexec";
        nobody = ::getpwnam("nobody");
        if (!nobody) GTEST_SKIP() << "no user 'nobody'";
        StartProgram::SetUp();
        // The user may enter the test's folder and write to the work folder, nothing more.
        ::chmod(dir.c_str(), 0711);
        // Owning the work folder is what lets a program running as nobody create its files there.
        ASSERT_EQ(::chown((dir + "work").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    void TearDown() override {
        ::unsetenv("PKEXEC_UID");
        if (!dir.empty()) StartProgram::TearDown();
    }
    // Points into getpwnam's static storage, which a later passwd lookup may overwrite.
    passwd* nobody = nullptr;
};

TEST_F(StartAsUser, WithoutAKnownCallerNothingStarts) {
    ASSERT_TRUE(writeWholeFile(textOf(dir + "program"), "#!/bin/sh\ntouch started\n"));
    ASSERT_TRUE(makeExecutable(textOf(dir + "program")));
    // Unset, root's uid, empty, a large number, trailing letters, a minus sign and a leading
    // blank: the start must fail for each. The cast lets the braced list deduce const char*
    // alongside the literals.
    for (const char* caller :
         {static_cast<const char*>(nullptr), "0", "", "4000000000", "1000x", "-1", " 65534"}) {
        SCOPED_TRACE(caller ? caller : "no PKEXEC_UID");
        if (caller)
            ::setenv("PKEXEC_UID", caller, 1);
        else
            ::unsetenv("PKEXEC_UID");
        EXPECT_FALSE(startProgramAsUser(textOf(dir + "program"), textOf(dir + "work")));
    }
    std::this_thread::sleep_for(300ms); // proves that nothing started late
    EXPECT_FALSE(fs::exists(dir + "work/started"));
}

// /proc/$$/environ holds the shell's starting environment separated by NUL bytes; tr turns them
// into lines, and the rename marks the listing complete as before.
TEST_F(StartAsUser, TheCallerGetsOnlyTheSessionsVariables) {
    // What the program's shell was started with, and who it runs as.
    ASSERT_TRUE(writeWholeFile(textOf(dir + "program"), "#!/bin/sh\nid -u > uid\n"
                                                        "tr '\\0' '\\n' < /proc/$$/environ > env.part\n"
                                                        "mv env.part env\n"));
    ASSERT_TRUE(makeExecutable(textOf(dir + "program")));
    // The session variables the caller's program must receive unchanged.
    std::vector<std::pair<const char*, const char*>> session = {
        {"DISPLAY", ":97"},
        {"XAUTHORITY", "/tmp/xauth-test"},
        {"WAYLAND_DISPLAY", "wayland-7"},
        {"XDG_RUNTIME_DIR", "/run/user/65534"},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/65534/bus"},
    };
    for (const auto& [name, value] : session)
        ::setenv(name, value, 1);
    // Whatever else the pkexec'd environment holds stays behind.
    ::setenv("LD_PRELOAD", "/tmp/not-a-library.so", 1);
    ::setenv("TUNDREL_TEST_SECRET", "root's", 1);
    ::setenv("HOME", "/root", 1);
    ::setenv("PKEXEC_UID", std::to_string(nobody->pw_uid).c_str(), 1);
    EXPECT_TRUE(startProgramAsUser(textOf(dir + "program"), textOf(dir + "work")));
    // The child already has its environment by now; removing the variables keeps them from later
    // tests.
    for (const auto& [name, value] : session)
        ::unsetenv(name);
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("TUNDREL_TEST_SECRET");
    ASSERT_TRUE(appears(dir + "work/env"));
    // The uid file is written before env is renamed, so once env appears the uid is complete.
    EXPECT_EQ(readWholeFile(textOf(dir + "work/uid")), std::to_string(nobody->pw_uid) + "\n");

    // Besides the session variables, only HOME, USER and LOGNAME from nobody's passwd entry are
    // expected; root's HOME, LD_PRELOAD and the test variable must not reach the program.
    std::multiset<std::string> expected = {std::string("HOME=") + nobody->pw_dir,
                                           std::string("USER=") + nobody->pw_name,
                                           std::string("LOGNAME=") + nobody->pw_name};
    for (const auto& [name, value] : session)
        expected.insert(std::string(name) + "=" + value);
    std::multiset<std::string> got;
    // tr turns the final NUL into a trailing newline, which yields one empty line; empty lines are
    // skipped.
    for (const std::string& line :
         readFileLines(textOf(dir + "work/env")).value_or(std::vector<std::string>{}))
        if (!line.empty()) got.insert(line);
    // Exact equality of the multisets means any extra or repeated variable fails the test.
    EXPECT_EQ(got, expected);
}

TEST(FileModes, ReadersMayRunTheFile) {
    char pattern[] = "/tmp/tundrel-modes-XXXXXX";
    std::string dir = std::string(::mkdtemp(pattern)) + "/";
    // Each pair shows that an execute bit is added wherever a read bit is set: 0644 becomes 0755
    // and 0444 becomes 0555, while write-only 0200 gains nothing.
    struct {
        mode_t before, after;
    } cases[] = {{0644, 0755}, {0600, 0700}, {0640, 0750}, {0755, 0755}, {0444, 0555}, {0200, 0200}};
    for (const auto& c : cases) {
        ASSERT_TRUE(writeWholeFile(textOf(dir + "f"), "x"));
        ::chmod((dir + "f").c_str(), c.before);
        EXPECT_TRUE(makeExecutable(textOf(dir + "f")));
        struct stat st {};
        ::stat((dir + "f").c_str(), &st);
        // 07777 drops the file-type bits; printing `before` in octal names the failing case.
        EXPECT_EQ(st.st_mode & 07777, c.after) << std::oct << c.before;
    }
    // A missing path and a folder both make makeExecutable report false.
    EXPECT_FALSE(makeExecutable(textOf(dir + "missing")));
    EXPECT_FALSE(makeExecutable(textOf(dir)));
    fs::remove_all(dir);
}

} // namespace
