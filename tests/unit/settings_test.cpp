/*
 * Tests loading and saving the settings file, the preferences store beneath it, and the language
 * tables, all against real files in a fresh temporary folder. SettingsFile points the base folder
 * at that folder and derives the settings path before each test. loadSettings reads the file into
 * the global settings, creating it on a first start, and saveSettings writes it back with a window
 * position. The tests compare raw bytes, because the mark, the CRLF line ends and the key order
 * are part of what is checked. The Preferences tests drive open, group selection, reads, writes
 * and close directly; the table tests feed parsePreferences and formatPreferences, and
 * loadMessages.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "common/program.h"
#include "platform/files.h"
#include "settings/messages.h"
#include "settings/preferences_file.h"
#include "settings/settings.h"
#include "tests/project_version.h"

namespace fs = std::filesystem;

namespace {

const std::string mark = "\xEF\xBB\xBF\r\n"; // byte-order mark and the empty first line

// Every file the program writes begins with the mark, so expected contents are built by prefixing
// it.
std::string written(const std::string& lines) {
    return mark + lines;
}

// The exact bytes of a first-start file: the keys in this order, then the comment lines, the first
// of which carries the project version the tests are built against.
const std::string newFile =
    written("[USERPREF]\r\n"
            "LAST=(Pop Rock) Radio Paradise,http://stream.radioparadise.com/mp3-128\r\n"
            "PLAN=0\r\n"
            "WX=0\r\n"
            "WY=0\r\n"
            "VOL=0.75\r\n"
            "LNG=FR\r\n"
            ";  Tundrel " +
            tests::projectVersion +
            "\r\n"
            "; Written by the Tundrel developers\r\n"
            "; Thanks to every radio that shares its stream\r\n"
            "; Ce logiciel utilise le moteur audio FMOD Ex - http://www.fmod.org\r\n");

class SettingsFile : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/tundrel-settings-XXXXXX";
        dir = ::mkdtemp(pattern);
        // The base folder must be set before setSettingsPath, which derives the file's path from
        // it.
        setBaseFolder(textOf(dir));
        // settings and messages are globals; resetting them keeps values from an earlier test from
        // passing a check.
        settings = Settings{};
        setSettingsPath();
        messages = Messages{};
    }
    void TearDown() override {
        // Some tests leave the folder read-only; restoring the owner's rights lets remove_all
        // delete its entries.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }
    // The settings path derived from the base folder, as the first test confirms.
    std::string file() const { return dir + "/user_radio.pzt"; }
    void put(const std::string& bytes) const { ASSERT_TRUE(writeWholeFile(textOf(file()), bytes)); }
    // The placeholder keeps a missing or unreadable file from comparing equal to an expected empty
    // content.
    std::string bytes() const { return readWholeFile(textOf(file())).value_or("<missing>"); }
    // Comparing inodes tells a save written in place from one that replaced the file; a failed
    // stat leaves 0.
    static ino_t inode(const std::string& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_ino;
    }
    std::string dir;
};

TEST_F(SettingsFile, FirstStartWritesTheNewFile) {
    // A first start creates the file and loads it; the URL half of LAST is not loaded, so
    // lastStationUrl stays empty.
    EXPECT_EQ(loadSettings(), 1);
    EXPECT_EQ(bytes(), newFile);
    EXPECT_EQ(settings.lastStationName, u"(Pop Rock) Radio Paradise");
    EXPECT_EQ(settings.lastStationUrl, u"");
    EXPECT_EQ(settings.alwaysOnTop, 0);
    EXPECT_EQ(settings.windowX, 0);
    EXPECT_EQ(settings.windowY, 0);
    EXPECT_EQ(settings.volume, 0.75f);
    EXPECT_EQ(settings.languageCode, u"FR");
    EXPECT_EQ(settings.settingsPath, textOf(dir + "/user_radio.pzt"));
}

TEST_F(SettingsFile, FileOfTheProgramComesBackByteForByte) {
    ASSERT_EQ(loadSettings(), 1);
    // The same inode after a second load shows that loading neither rewrote nor replaced the file.
    ino_t created = inode(file());

    // Loading an existing file writes nothing.
    settings = Settings{};
    setSettingsPath();
    ASSERT_EQ(loadSettings(), 1);
    EXPECT_EQ(inode(file()), created);
    EXPECT_EQ(bytes(), newFile);

    // The picker sets the URL half again once the station is found in the catalogue.
    settings.lastStationUrl = defaultStationUrl;
    // Position 0,0 matches the file's WX and WY, so the save gives back the first start's bytes
    // unchanged.
    saveSettings(0, 0);
    EXPECT_EQ(bytes(), newFile);
}

TEST_F(SettingsFile, SaveKeepsThePermissionsAndReplacesTheFile) {
    put(written("[USERPREF]\r\nLNG=US\r\n"));
    ::chmod(file().c_str(), 0600);
    // The file holds only LNG, so every other setting takes its default.
    ASSERT_EQ(loadSettings(), 1);
    saveSettings(5, 6);
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    // The mode survives even though the save replaces the file, as the directory count below
    // shows.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Existing keys keep their place and the missing ones follow in a fixed order; LAST ends with
    // a bare comma because lastStationUrl was never set.
    EXPECT_EQ(bytes(), written("[USERPREF]\r\nLNG=US\r\nLAST=(Pop Rock) Radio Paradise,\r\n"
                               "VOL=0.75\r\nPLAN=0\r\nWX=5\r\nWY=6\r\n"));
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// One table row: the input bytes, the settings they must load into, and the bytes a save must then
// produce.
struct LoadSaveCase {
    const char* name;
    std::string input;
    Text lastStationName;
    Text languageCode;
    float volume;
    int alwaysOnTop;
    std::int32_t windowX, windowY;
    std::string saved; // after saveSettings with the loaded position
};

// Keys the program writes back when they were missing, in the order it writes them.
const std::string defaultsAppended = "LAST=(Pop Rock) Radio Paradise,\r\nLNG=FR\r\nVOL=0.75\r\nPLAN=0\r\n"
                                     "WX=0\r\nWY=0\r\n";

TEST_F(SettingsFile, LoadsAndSavesByTable) {
    // Without a mark the bytes are read as Latin-1, and saves always write UTF-8 with the mark.
    // PLAN=255 keeps its low 8 bits read signed, giving -1, while 256 leaves 0; WX=4294967295
    // reads as -1 in 32 bits. $FF is hexadecimal 255 and %101 binary 5. Text that does not parse
    // gives 0, but " 12px" gives its leading 12. A float such as 0.3 is saved with ten decimals,
    // as 0.3000000119.
    const LoadSaveCase cases[] = {
        {"without mark, E9 is one Latin-1 character", "[USERPREF]\r\nLAST=Caf\xE9,u\r\nNOTE=d\xE9j\xE0\r\n",
         u"Caf\u00E9", u"FR", 0.75f, 0, 0, 0,
         written("[USERPREF]\r\nLAST=Caf\xC3\xA9,\r\nNOTE=d\xC3\xA9j\xC3\xA0\r\nLNG=FR\r\nVOL=0.75\r\n"
                 "PLAN=0\r\nWX=0\r\nWY=0\r\n")},
        {"without mark, UTF-8 bytes are two characters", "[USERPREF]\r\nLAST=Caf\xC3\xA9,u\r\n",
         u"Caf\u00C3\u00A9", u"FR", 0.75f, 0, 0, 0,
         written(
             "[USERPREF]\r\nLAST=Caf\xC3\x83\xC2\xA9,\r\nLNG=FR\r\nVOL=0.75\r\nPLAN=0\r\nWX=0\r\nWY=0\r\n")},
        {"with mark, UTF-8 is read as such", written("[USERPREF]\r\nLAST=Caf\xC3\xA9,u\r\n"), u"Caf\u00E9",
         u"FR", 0.75f, 0, 0, 0,
         written("[USERPREF]\r\nLAST=Caf\xC3\xA9,\r\nLNG=FR\r\nVOL=0.75\r\nPLAN=0\r\nWX=0\r\nWY=0\r\n")},
        {"letter case and blanks around = do not matter", "[userpref]\r\nvol = 0.5\r\n",
         u"(Pop Rock) Radio Paradise", u"FR", 0.5f, 0, 0, 0,
         written("[userpref]\r\nVOL=0.5\r\nLAST=(Pop Rock) Radio Paradise,\r\nLNG=FR\r\nPLAN=0\r\nWX=0\r\n"
                 "WY=0\r\n")},
        {"other groups, keys and comments stay in place",
         "; by hand\r\n[Other]\r\nA = 1\r\n[USERPREF]\r\n;mine\r\nLNG=US\r\nEXTRA=yes\r\n[Later]\r\nB=2\r\n",
         u"(Pop Rock) Radio Paradise", u"US", 0.75f, 0, 0, 0,
         written("; by hand\r\n[Other]\r\nA=1\r\n\r\n[USERPREF]\r\n; mine\r\nLNG=US\r\nEXTRA=yes\r\n"
                 "LAST=(Pop Rock) Radio "
                 "Paradise,\r\nVOL=0.75\r\nPLAN=0\r\nWX=0\r\nWY=0\r\n\r\n[Later]\r\nB=2\r\n")},
        {"a missing group is appended with all six keys", "[Other]\nA=1\n", u"(Pop Rock) Radio Paradise",
         u"FR", 0.75f, 0, 0, 0, written("[Other]\r\nA=1\r\n\r\n[USERPREF]\r\n" + defaultsAppended)},
        {"an empty file", "", u"(Pop Rock) Radio Paradise", u"FR", 0.75f, 0, 0, 0,
         written("[USERPREF]\r\n" + defaultsAppended)},
        {"keys before the first group do not count", "LNG=US\r\n[USERPREF]\r\n", u"(Pop Rock) Radio Paradise",
         u"FR", 0.75f, 0, 0, 0, written("LNG=US\r\n[USERPREF]\r\n" + defaultsAppended)},
        {"the first group and the first key win",
         "[USERPREF]\r\nLNG=DE\r\nlng=ES\r\n[userpref]\r\nLNG=US\r\n", u"(Pop Rock) Radio Paradise", u"DE",
         0.75f, 0, 0, 0,
         written("[USERPREF]\r\nLNG=DE\r\nlng=ES\r\nLAST=(Pop Rock) Radio Paradise,\r\nVOL=0.75\r\nPLAN=0\r\n"
                 "WX=0\r\nWY=0\r\n\r\n[userpref]\r\nLNG=US\r\n")},
        {"line ends, blank lines and indentation vanish",
         "\r\n\n  [USERPREF] trailing text\r\r\n\tPLAN=1\n\n \t\nWX=7\rWY=8\r\nLNG=US",
         u"(Pop Rock) Radio Paradise", u"US", 0.75f, 1, 7, 8,
         written("[USERPREF]\r\nPLAN=1\r\nWX=7\r\nWY=8\r\nLNG=US\r\nLAST=(Pop Rock) Radio Paradise,\r\n"
                 "VOL=0.75\r\n")},
        {"a header without ] and a key without =", "[USERPREF\r\nLONELY\r\nLNG=   US  \r\n",
         u"(Pop Rock) Radio Paradise", u"US  ", 0.75f, 0, 0, 0,
         written(
             "[USERPREF]\r\nLONELY=\r\nLNG=US  \r\nLAST=(Pop Rock) Radio Paradise,\r\nVOL=0.75\r\nPLAN=0\r\n"
             "WX=0\r\nWY=0\r\n")},
        {"PLAN keeps the low 8 bits, signed", "[USERPREF]\r\nPLAN=255\r\nWX=4294967295\r\nWY=-5\r\n",
         u"(Pop Rock) Radio Paradise", u"FR", 0.75f, -1, -1, -5,
         written("[USERPREF]\r\nPLAN=-1\r\nWX=-1\r\nWY=-5\r\n"
                 "LAST=(Pop Rock) Radio Paradise,\r\nLNG=FR\r\nVOL=0.75\r\n")},
        {"PLAN 256 is 0; $ and % prefixes", "[USERPREF]\r\nPLAN=256\r\nWX=$FF\r\nWY=%101\r\n",
         u"(Pop Rock) Radio Paradise", u"FR", 0.75f, 0, 255, 5,
         written("[USERPREF]\r\nPLAN=0\r\nWX=255\r\nWY=5\r\n"
                 "LAST=(Pop Rock) Radio Paradise,\r\nLNG=FR\r\nVOL=0.75\r\n")},
        {"numbers that do not parse read as 0", "[USERPREF]\r\nVOL=0,5\r\nPLAN=yes\r\nWX=\r\nWY= 12px\r\n",
         u"(Pop Rock) Radio Paradise", u"FR", 0.0f, 0, 0, 12,
         written("[USERPREF]\r\nVOL=0\r\nPLAN=0\r\nWX=0\r\nWY=12\r\n"
                 "LAST=(Pop Rock) Radio Paradise,\r\nLNG=FR\r\n")},
        {"a float volume keeps ten decimals", "[USERPREF]\r\nVOL=0.3\r\n", u"(Pop Rock) Radio Paradise",
         u"FR", 0.3f, 0, 0, 0,
         written("[USERPREF]\r\nVOL=0.3000000119\r\nLAST=(Pop Rock) Radio Paradise,\r\nLNG=FR\r\nPLAN=0\r\n"
                 "WX=0\r\nWY=0\r\n")},
        {"volume 1 and an exponent", "[USERPREF]\r\nVOL=1e0\r\n", u"(Pop Rock) Radio Paradise", u"FR", 1.0f,
         0, 0, 0,
         written("[USERPREF]\r\nVOL=1\r\nLAST=(Pop Rock) Radio Paradise,\r\nLNG=FR\r\nPLAN=0\r\nWX=0\r\n"
                 "WY=0\r\n")},
        {"a name is cut at its first comma", "[USERPREF]\r\nLAST=(Rock) Foo, Bar,http://x/\r\n",
         u"(Rock) Foo", u"FR", 0.75f, 0, 0, 0,
         written("[USERPREF]\r\nLAST=(Rock) Foo,\r\nLNG=FR\r\nVOL=0.75\r\nPLAN=0\r\nWX=0\r\nWY=0\r\n")},
        {"LAST without a comma gives no name", "[USERPREF]\r\nLAST=(Rock) Foo\r\n", u"", u"FR", 0.75f, 0, 0,
         0, written("[USERPREF]\r\nLAST=,\r\nLNG=FR\r\nVOL=0.75\r\nPLAN=0\r\nWX=0\r\nWY=0\r\n")},
        {"LAST beginning with a comma gives no name", "[USERPREF]\r\nLAST=,http://x/\r\n", u"", u"FR", 0.75f,
         0, 0, 0, written("[USERPREF]\r\nLAST=,\r\nLNG=FR\r\nVOL=0.75\r\nPLAN=0\r\nWX=0\r\nWY=0\r\n")},
        {"lower-case fr is kept as it is", "[USERPREF]\r\nLNG=fr\r\n", u"(Pop Rock) Radio Paradise", u"fr",
         0.75f, 0, 0, 0,
         written("[USERPREF]\r\nLNG=fr\r\nLAST=(Pop Rock) Radio Paradise,\r\nVOL=0.75\r\nPLAN=0\r\nWX=0\r\n"
                 "WY=0\r\n")},
    };
    // Every row starts from empty settings and a freshly derived path, so no value carries over
    // from the row before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings = Settings{};
        setSettingsPath();
        put(c.input);
        ASSERT_EQ(loadSettings(), 1);
        // Loading must never rewrite the file, not even an empty one or one without the mark.
        EXPECT_EQ(bytes(), c.input) << "loading wrote the file";
        EXPECT_EQ(settings.lastStationName, c.lastStationName);
        // Whatever LAST holds after its comma, the URL is never taken into the settings.
        EXPECT_EQ(settings.lastStationUrl, u"");
        EXPECT_EQ(settings.languageCode, c.languageCode);
        EXPECT_EQ(settings.volume, c.volume);
        EXPECT_EQ(settings.alwaysOnTop, c.alwaysOnTop);
        EXPECT_EQ(settings.windowX, c.windowX);
        EXPECT_EQ(settings.windowY, c.windowY);
        // Saving with the loaded position writes WX and WY back as they were read, so each row's
        // expected bytes show only the format's own changes.
        saveSettings(settings.windowX, settings.windowY);
        EXPECT_EQ(bytes(), c.saved);
    }
}

TEST_F(SettingsFile, SaveWritesTheRecord) {
    // Every key is already present, so the save changes values in place and keeps the file's
    // order: LAST, PLAN, WX, WY, VOL, LNG.
    put(written("[USERPREF]\r\nLAST=x,y\r\nPLAN=0\r\nWX=0\r\nWY=0\r\nVOL=0.75\r\nLNG=FR\r\n"));
    ASSERT_EQ(loadSettings(), 1);
    settings.lastStationName = u"(Jazz) Caf\u00E9 Bleu";
    // The commas in the URL survive, because only the first comma of LAST separates the name.
    settings.lastStationUrl = u"http://127.0.0.1:8000/jazz?a=1,b=2";
    settings.alwaysOnTop = -1;
    settings.volume = 0.0f;
    settings.languageCode = u"DE";
    // saveSettings also stores the position it is given into settings, as the next two checks
    // show.
    saveSettings(-120, 2147483647);
    EXPECT_EQ(settings.windowX, -120);
    EXPECT_EQ(settings.windowY, 2147483647);
    // A volume of 0 is written as a bare "0", with no decimals.
    EXPECT_EQ(bytes(),
              written("[USERPREF]\r\nLAST=(Jazz) Caf\xC3\xA9 Bleu,http://127.0.0.1:8000/jazz?a=1,b=2\r\n"
                      "PLAN=-1\r\nWX=-120\r\nWY=2147483647\r\nVOL=0\r\nLNG=DE\r\n"));
    // The reload gives back every value written, the URL excepted, which loading never reads.
    settings = Settings{};
    setSettingsPath();
    ASSERT_EQ(loadSettings(), 1);
    EXPECT_EQ(settings.lastStationName, u"(Jazz) Caf\u00E9 Bleu");
    EXPECT_EQ(settings.alwaysOnTop, -1);
    EXPECT_EQ(settings.windowX, -120);
    EXPECT_EQ(settings.windowY, 2147483647);
    EXPECT_EQ(settings.volume, 0.0f);
    EXPECT_EQ(settings.languageCode, u"DE");
}

// Under a locale whose decimal point is a comma, the file still holds "." numbers both ways.
TEST_F(SettingsFile, NumbersIgnoreACommaLocale) {
    for (const char* name : {"fr_FR.UTF-8", "de_DE.UTF-8"}) {
        ASSERT_NE(std::setlocale(LC_ALL, name), nullptr)
            << name << " is not generated (scripts/install-deps)";
        // Confirms the locale really uses a comma, so the test cannot pass just because setlocale
        // changed nothing.
        ASSERT_STREQ(std::localeconv()->decimal_point, ",") << name;
        put(written("[USERPREF]\r\nLAST=x,y\r\nPLAN=0\r\nWX=0\r\nWY=0\r\nVOL=0.5\r\nLNG=FR\r\n"));
        settings = Settings{};
        setSettingsPath();
        ASSERT_EQ(loadSettings(), 1);
        EXPECT_EQ(settings.volume, 0.5f) << name;
        saveSettings(-3, 4);
        EXPECT_EQ(bytes(),
                  written("[USERPREF]\r\nLAST=x,\r\nPLAN=0\r\nWX=-3\r\nWY=4\r\nVOL=0.5\r\nLNG=FR\r\n"))
            << name;
        // A hand-written comma still reads as 0, as in any locale; a fraction keeps all its digits.
        put(written("[USERPREF]\r\nVOL=0,75\r\n"));
        // Each setSettingsPath and load pair rereads the file; here the earlier path is reused
        // unchanged.
        ASSERT_EQ(loadSettings(), 1);
        EXPECT_EQ(settings.volume, 0.0f) << name;
        settings.volume = 0.3f;
        saveSettings(0, 0);
        // find is used because the rest of the line set differs from the earlier save.
        EXPECT_NE(bytes().find("VOL=0.3000000119\r\n"), std::string::npos) << name << ": " << bytes();
    }
    // Going back to the "C" locale keeps later tests from running under a comma locale.
    std::setlocale(LC_ALL, "C");
}

TEST_F(SettingsFile, ALineBreakInANameCannotAddLines) {
    ASSERT_EQ(loadSettings(), 1);
    settings.lastStationName = u"Evil\r\n[USERPREF]\r\nLNG=US";
    settings.lastStationUrl = u"http://x/\r";
    saveSettings(0, 0);
    std::string saved = bytes();
    // Each CR and each LF becomes a blank: "\r\n" gives two blanks and the URL's "\r" one.
    EXPECT_NE(saved.find("LAST=Evil  [USERPREF]  LNG=US,http://x/ \r\n"), std::string::npos) << saved;
    settings = Settings{};
    setSettingsPath();
    ASSERT_EQ(loadSettings(), 1);
    // The planted "LNG=US" stays inside LAST's value, so the language is still the file's FR.
    EXPECT_EQ(settings.languageCode, u"FR");
}

TEST_F(SettingsFile, AFolderInPlaceOfTheFileSetsNothing) {
    fs::create_directory(file());
    // With a folder in the way nothing loads: load returns 0, and no defaults are applied either.
    EXPECT_EQ(loadSettings(), 0);
    EXPECT_EQ(settings.lastStationName, u"");
    EXPECT_EQ(settings.languageCode, u"");
    EXPECT_EQ(settings.volume, 0.0f);
    EXPECT_EQ(settings.alwaysOnTop, 0);
    saveSettings(3, 4);
    // The save neither removes the folder nor writes anything into it.
    EXPECT_TRUE(fs::is_directory(file()));
    EXPECT_TRUE(fs::is_empty(file()));

    // With no language, no message is set.
    loadMessages(settings.languageCode);
    // loadMessages with an empty code leaves the empty tables as they were.
    EXPECT_EQ(messages.msgWelcome, u"");
}

TEST_F(SettingsFile, AReadOnlyFileLoadsAndIsNeverWritten) {
    const std::string input = "[USERPREF]\r\nLNG=ES\r\nVOL=0.25\r\n";
    put(input);
    ::chmod(file().c_str(), 0444);
    // A read-only file still loads.
    ASSERT_EQ(loadSettings(), 1);
    EXPECT_EQ(settings.languageCode, u"ES");
    EXPECT_EQ(settings.volume, 0.25f);
    settings.volume = 1.0f;
    saveSettings(10, 10);
    // After a change to the volume the save still leaves the bytes untouched.
    EXPECT_EQ(bytes(), input);
    struct stat st {};
    ::stat(file().c_str(), &st);
    // The save does not change the file's mode either.
    EXPECT_EQ(st.st_mode & 07777, 0444u);
}

TEST_F(SettingsFile, AnUnreadableFileGivesDefaultsAndStaysAsItIs) {
    if (::geteuid() == 0) GTEST_SKIP() << "an administrator reads every file";
    const std::string input = "[USERPREF]\r\nLNG=ES\r\n";
    put(input);
    ::chmod(file().c_str(), 0200);
    // An unreadable file still counts as loaded, with every default applied.
    ASSERT_EQ(loadSettings(), 1);
    EXPECT_EQ(settings.languageCode, u"FR");
    EXPECT_EQ(settings.lastStationName, u"(Pop Rock) Radio Paradise");
    saveSettings(1, 2);
    ::chmod(file().c_str(), 0600);
    EXPECT_EQ(bytes(), input);
}

TEST_F(SettingsFile, ReadOnlyFolder) {
    if (::geteuid() == 0) GTEST_SKIP() << "an administrator writes in every folder";
    // No file and no way to create one.
    ::chmod(dir.c_str(), 0555);
    // With no file and no right to create one, load returns 0 and sets nothing.
    EXPECT_EQ(loadSettings(), 0);
    EXPECT_EQ(settings.languageCode, u"");
    // A writable file in a read-only folder is saved in place.
    ::chmod(dir.c_str(), 0755);
    put(written("[USERPREF]\r\nLNG=US\r\n"));
    ::chmod(dir.c_str(), 0555);
    ASSERT_EQ(loadSettings(), 1);
    saveSettings(1, 2);
    // The in-place save keeps LNG and appends the missing keys with the given position.
    EXPECT_EQ(bytes(), written("[USERPREF]\r\nLNG=US\r\nLAST=(Pop Rock) Radio Paradise,\r\nVOL=0.75\r\n"
                               "PLAN=0\r\nWX=1\r\nWY=2\r\n"));
}

// A settings file that is a link to a missing file (planted, or left by a move) is never followed: the
// first start creates nothing, says so on stderr naming the file, and leaves the link; the settings
// are not loaded, as when the folder refuses new files, and the save at the end writes nothing either.
TEST_F(SettingsFile, ALinkToAMissingFileIsNotFollowed) {
    fs::create_directory(dir + "/elsewhere");
    fs::create_symlink(dir + "/elsewhere/chosen", file());
    ::testing::internal::CaptureStderr();
    // Like a folder that refuses new files, the dangling link gives 0 and loads nothing.
    EXPECT_EQ(loadSettings(), 0);
    std::string said = ::testing::internal::GetCapturedStderr();
    // The message must name the settings path, not the link's target.
    EXPECT_NE(said.find(file() + " is a symbolic link to a missing file"), std::string::npos) << said;
    EXPECT_EQ(settings.languageCode, u"");
    saveSettings(1, 2);
    EXPECT_TRUE(fs::is_symlink(file()));
    // Nothing is created at the target: no file, and nothing else inside the folder.
    EXPECT_FALSE(fs::exists(dir + "/elsewhere/chosen"));
    EXPECT_TRUE(fs::is_empty(dir + "/elsewhere"));

    // A link to an existing file stays a link, and its target is the file that is saved.
    const std::string real = dir + "/elsewhere/real.pzt";
    ASSERT_TRUE(writeWholeFile(textOf(real), written("[USERPREF]\r\nLNG=US\r\n")));
    fs::remove(file());
    fs::create_symlink(real, file());
    // Through a link to an existing file, loading works as usual.
    ASSERT_EQ(loadSettings(), 1);
    EXPECT_EQ(settings.languageCode, u"US");
    saveSettings(1, 2);
    EXPECT_TRUE(fs::is_symlink(file()));
    // The save lands in the target, and the link itself stays a link.
    EXPECT_NE(readWholeFile(textOf(real)).value_or("").find("WX=1\r\nWY=2\r\n"), std::string::npos);
}

// Another program saving the same file holds the save's lock (here an open file description of this
// process, which flock treats alike) and never lets go: the save ends within its bound (the test waits
// for it to return; ctest's timeout is the only clock), says so naming the file, and keeps the old bytes.
TEST_F(SettingsFile, AHeldSaveLockEndsTheSaveAndKeepsTheFile) {
    const std::string old = written("[USERPREF]\r\nLNG=US\r\nWX=5\r\n");
    put(old);
    ASSERT_EQ(loadSettings(), 1);
    // The dot-prefixed name beside the settings file is the one the save locks; a separate open
    // file description holding an exclusive flock conflicts with the save's own lock even within
    // one process.
    int held = ::open((dir + "/.user_radio.pzt.tmp").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    ::testing::internal::CaptureStderr();
    // Captures what the save says while the lock stays held for its whole run.
    saveSettings(7, 8);
    std::string said = ::testing::internal::GetCapturedStderr();
    ::close(held);
    EXPECT_EQ(bytes(), old);
    // The message must name the settings file and say it was left unchanged.
    EXPECT_NE(said.find(file() + " is left as it was"), std::string::npos) << said;
    // Once the lock is free the next save goes through.
    saveSettings(7, 8);
    EXPECT_NE(bytes().find("WX=7\r\n"), std::string::npos) << bytes();
}

// Runs `body` in a child process as a user whom a read-only folder stops (root writes anywhere; the
// child then becomes nobody, owning the test's folder) and gives its exit status, or -1.
int withoutRights(const std::string& dir, const std::function<int()>& body) {
    pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (::geteuid() == 0) {
            // The user and group numbers are fixed, not looked up.
            const uid_t nobody = 65534;
            if (::chown(dir.c_str(), nobody, nobody) != 0) ::_exit(90);
            for (const auto& entry : fs::directory_iterator(dir))
                if (::lchown(entry.path().c_str(), nobody, nobody) != 0) ::_exit(91);
            // setgroups needs root, so it comes first; setgid comes before setuid, which gives up
            // the right to change the group. Exit codes 90 to 92 tell which step failed.
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(92);
        }
        ::_exit(body());
    }
    int status = 0;
    // Both a failed waitpid and a child ended by a signal give -1.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// In a read-only folder a writable settings file is saved in place (the temporary file cannot be made):
// a save that works leaves the whole new file in the same inode; one whose write fails part-way (the
// file-size limit standing in for a full disk) leaves the old bytes, where a truncating write would
// leave a part of the new ones.
TEST_F(SettingsFile, AnInPlaceSaveIsWholeOrKeepsTheOldFile) {
    put(written("[USERPREF]\r\nLNG=US\r\n"));
    ino_t before = inode(file());
    const std::string firstSave = written("[USERPREF]\r\nLNG=US\r\nLAST=(Pop Rock) Radio Paradise,\r\n"
                                          "VOL=0.75\r\nPLAN=0\r\nWX=1\r\nWY=2\r\n");
    int status = withoutRights(dir, [&] {
        // As the folder's owner, the child can still remove its own write right.
        if (::chmod(dir.c_str(), 0555) != 0) return 10;
        if (loadSettings() != 1) return 11;
        saveSettings(1, 2);
        if (bytes() != firstSave) return 12;
        ::signal(SIGXFSZ, SIG_IGN);
        // A 4096-byte limit on file size.
        rlimit limit{4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 13;
        // 8000 one-byte characters make the new file larger than the limit, so the write fails
        // part-way.
        settings.lastStationName = Text(8000, u'x');
        saveSettings(3, 4);
        // Success requires the old bytes to be intact after the failed save.
        return bytes() == firstSave ? 0 : 14;
    });
    // The child's codes 10, 11 and 13 mean that its setup failed.
    EXPECT_EQ(status, 0) << "12: the first save is wrong; 14: the failed save lost the old bytes";
    EXPECT_EQ(bytes(), firstSave);
    // The same inode after both saves shows that each was written in place.
    EXPECT_EQ(inode(file()), before);
}

TEST_F(SettingsFile, AMissingLanguageGivesFrench) {
    put(written("[USERPREF]\r\nVOL=0.5\r\n"));
    // With no LNG, the language defaults to FR.
    ASSERT_EQ(loadSettings(), 1);
    loadMessages(settings.languageCode);
    EXPECT_EQ(messages.msgWelcome, u"~ Bienvenue sur Tundrel ~ " + programVersion);
    EXPECT_EQ(messages.msgListening, u"Vous écoutez ");
}

// The store on its own.
class Preferences : public SettingsFile {
  protected:
    // The settings path as Text, as the store's functions take it.
    Text path() const { return textOf(file()); }
};

TEST_F(Preferences, UnchangedStoreLeavesTheFileAlone) {
    // LF line ends and no mark: a store that saves anything would add both.
    const std::string input = "\n\n[A]\nk = v\n";
    put(input);
    ino_t before = inode(file());
    PreferencesFile prefs;
    ASSERT_TRUE(openPreferences(prefs, path()));
    // Group and key names match without regard to case: "a" selects [A] and "K" finds k.
    selectPreferenceGroup(prefs, u"a");
    EXPECT_EQ(readPreferenceString(prefs, u"K", u"d"), u"v");
    EXPECT_EQ(readPreferenceString(prefs, u"missing", u"d"), u"d");
    // Closing a store that has no writes leaves the bytes and the inode unchanged.
    EXPECT_TRUE(closePreferences(prefs));
    EXPECT_EQ(bytes(), input);
    EXPECT_EQ(inode(file()), before);
    // Close empties the store and marks it closed.
    EXPECT_TRUE(prefs.lines.empty());
    EXPECT_FALSE(prefs.isOpen);
}

TEST_F(Preferences, MissingFileIsNotOpenedAndNotCreated) {
    PreferencesFile prefs;
    // A missing file is not opened; reads then give their defaults.
    EXPECT_FALSE(openPreferences(prefs, path()));
    selectPreferenceGroup(prefs, u"USERPREF");
    EXPECT_EQ(readPreferenceString(prefs, u"LNG", u"FR"), u"FR");
    writePreferenceString(prefs, u"LNG", u"US");
    // The write stays in memory: close reports true, yet no file is created.
    EXPECT_TRUE(closePreferences(prefs));
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(Preferences, CreateKeepsTheBytesUntilTheCloseReplacesThem) {
    PreferencesFile prefs;
    ASSERT_TRUE(createPreferences(prefs, path()));
    // Create does not empty an existing file; the bytes change only at close.
    EXPECT_EQ(bytes(), "");
    EXPECT_TRUE(closePreferences(prefs));
    // An empty store is saved as the mark alone.
    EXPECT_EQ(bytes(), mark);

    // An existing file is not emptied first: a program stopped before the close leaves it whole.
    put("[OLD]\r\nX=1\r\n");
    ASSERT_TRUE(createPreferences(prefs, path()));
    EXPECT_EQ(bytes(), "[OLD]\r\nX=1\r\n");
    EXPECT_TRUE(closePreferences(prefs));
    EXPECT_EQ(bytes(), mark);

    ::chmod(file().c_str(), 0444);
    // Create fails on a read-only file and leaves it as it was.
    EXPECT_FALSE(createPreferences(prefs, path()));
    EXPECT_EQ(bytes(), mark);
}

TEST_F(Preferences, CommentsGoAfterTheLastLineTouched) {
    put("[A]\r\nx=1\r\n[B]\r\ny=2\r\n");
    PreferencesFile prefs;
    ASSERT_TRUE(openPreferences(prefs, path()));
    // New lines go after the last line touched, or at the end of the group when none was touched
    // yet in it.
    selectPreferenceGroup(prefs, u"B");
    addPreferenceComment(prefs, u"top"); // nothing touched yet: the top of the store
    writePreferenceString(prefs, u"z", u"3");
    addPreferenceComment(prefs, u"after z");
    writePreferenceString(prefs, u"X", u"9"); // x of group A is not in B
    selectPreferenceGroup(prefs, u"C");
    // Group C does not exist yet, so the read gives its default and touches nothing.
    EXPECT_EQ(readPreferenceString(prefs, u"z", u"none"), u"none");
    // An empty comment is written as "; ".
    addPreferenceComment(prefs, u"");
    // Writing to a missing group appends it after a blank line, with the pending comment first.
    writePreferenceString(prefs, u"Y", u"4");
    selectPreferenceGroup(prefs, u"b");
    // "b" selects the existing [B], and Y replaces y in its line, taking the new spelling and the
    // value 5.
    writePreferenceString(prefs, u"Y", u"5");
    EXPECT_EQ(readPreferenceString(prefs, u"y", u""), u"5");
    EXPECT_TRUE(closePreferences(prefs));
    EXPECT_EQ(bytes(),
              written("; top\r\n[A]\r\nx=1\r\n\r\n[B]\r\nY=5\r\nz=3\r\n; after z\r\nX=9\r\n\r\n[C]\r\n; \r\n"
                      "Y=4\r\n"));
}

TEST_F(Preferences, KeysOutsideAnyGroup) {
    put("a=1\r\n[G]\r\na=2\r\n");
    PreferencesFile prefs;
    ASSERT_TRUE(openPreferences(prefs, path()));
    // Keys before the first header are found without selecting any group.
    EXPECT_EQ(readPreferenceString(prefs, u"A", u""), u"1");
    // With no group selected, the new key goes after the last of the keys before the first header.
    writePreferenceString(prefs, u"b", u"x");
    EXPECT_TRUE(closePreferences(prefs));
    EXPECT_EQ(bytes(), written("a=1\r\nb=x\r\n[G]\r\na=2\r\n"));
}

TEST(PreferencesFormat, ParseAndFormatByTable) {
    struct {
        const char* name;
        std::string input;
        std::string output;
    } cases[] = {
        {"only line ends", "\r\n\r\n\n\r", mark},
        {"mark alone", "\xEF\xBB\xBF", mark},
        {"two bytes of a mark are Latin-1", "\xEF\xBB", mark + "\xC3\xAF\xC2\xBB=\r\n"},
        {"comment keeps its second blank", ";  two\r\n;\r\n", mark + ";  two\r\n; \r\n"},
        {"blanks inside values stay", "k\t = \t a b \r\n", mark + "k=a b \r\n"},
        {"empty key", "=v\r\n", mark + "=v\r\n"},
        {"second = belongs to the value", "k=a=b\r\n", mark + "k=a=b\r\n"},
        {"header ends at the first ]", "[a]b]\r\n[c\r\n", mark + "[a]\r\n\r\n[c]\r\n"},
        {"NUL bytes survive", std::string("k=a\0b\r\n", 7), mark + std::string("k=a\0b\r\n", 7)},
        {"bad UTF-8 after a mark survives", "\xEF\xBB\xBFk=\xFF\xE9\r\n", mark + "k=\xFF\xE9\r\n"},
    };
    for (const auto& c : cases) {
        PreferencesFile prefs;
        // Parsing then formatting shows what a round trip through the store keeps and drops.
        parsePreferences(prefs, c.input);
        EXPECT_EQ(formatPreferences(prefs), c.output) << c.name;
    }
}

TEST(Messages, EveryLanguageByTable) {
    struct {
        Text code;
        Messages expected;
    } cases[] = {
        {u"US",
         {u"~ Welcome to Tundrel ~ " + programVersion, u"You are listening ",
          u" seems to be unable, please retry later", u"Ad", u" >> All radios", u" >> My favorites",
          u"Update", u"A new software update is available. Would you like to install it now?"}},
        {u"FR",
         {u"~ Bienvenue sur Tundrel ~ " + programVersion, u"Vous écoutez ",
          u" ne semble pas répondre, réessayez plus tard", u"Pub", u" >> Toutes les radios",
          u" >> Mes favoris", u"Mise à jour",
          u"Une nouvelle version du logiciel est disponible, voulez vous l'installer maintenant?"}},
        {u"ES",
         {u"~ Bienvenido a Tundrel ~ " + programVersion, u"Escuchas  ",
          u" hmmm no conecta, por favor trate luego", u"Publicidad", u" >> Estaciones", u" >> Mis favoritos",
          u"Update", u"Una nueva actualización de software disponible. ¿Quieres descargar?"}},
        {u"DE",
         {u"~ Willkommen zu Tundrel ~ " + programVersion, u"Sie hören ",
          u" ist nicht erreichbar, versuchen Sie es später erneut", u"Werbung", u" >> Alle Sender",
          u" >> Meine Favoriten", u"Update",
          u"Eine neue Software- Version verfügbar ist , möchten Sie es jetzt installieren?"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(encodeUtf8(c.code));
        // Resetting before each load keeps an earlier language's text from passing a check.
        messages = Messages{};
        loadMessages(c.code);
        EXPECT_EQ(messages.msgWelcome, c.expected.msgWelcome);
        EXPECT_EQ(messages.msgListening, c.expected.msgListening);
        EXPECT_EQ(messages.msgUnreachable, c.expected.msgUnreachable);
        EXPECT_EQ(messages.msgAdvert, c.expected.msgAdvert);
        EXPECT_EQ(messages.msgAllStationsHeading, c.expected.msgAllStationsHeading);
        EXPECT_EQ(messages.msgFavouritesHeading, c.expected.msgFavouritesHeading);
        EXPECT_EQ(messages.msgUpdateTitle, c.expected.msgUpdateTitle);
        EXPECT_EQ(messages.msgUpdatePrompt, c.expected.msgUpdatePrompt);
    }
}

TEST(Messages, UnknownCodesSetNothing) {
    // Codes match exactly and by case: lower case, a trailing blank, an empty code or a code of
    // three letters set nothing.
    for (const Text code : {u"de", u"fr", u"", u"EN", u"US ", u"FRA"}) {
        messages = Messages{};
        loadMessages(code);
        EXPECT_EQ(messages.msgWelcome, u"") << encodeUtf8(code);
        EXPECT_EQ(messages.msgListening, u"");
        EXPECT_EQ(messages.msgUpdatePrompt, u"");
    }
    // A code that matches nothing leaves an earlier table as it was.
    loadMessages(u"ES");
    loadMessages(u"xx");
    // The table loaded for ES stays in place after the unknown "xx".
    EXPECT_EQ(messages.msgListening, u"Escuchas  ");
}

} // namespace
