// The Win32 files: what the settings save and the updater's swap rely on, the killed save among them.
#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <cstring>
#include <filesystem>

#include "platform/file_modes.h"
#include "platform/files.h"
#include "platform/win32/folder_rights.h"
#include "tests/windows/windows_test_support.h"

namespace fs = std::filesystem;

namespace {

const std::string firstBytes(100000, 'a');
const std::string secondBytes = std::string(30000, 'b') + "end";

TEST(Files, ReadWriteSizeAndExistence) {
    TemporaryFolder dir;
    EXPECT_FALSE(fileExists(dir.file("s")));
    EXPECT_FALSE(readWholeFile(dir.file("s")).has_value());
    ASSERT_TRUE(writeWholeFile(dir.file("s"), "one\r\ntwo\nthree\rfour"));
    EXPECT_EQ(fileSize(dir.file("s")), 19);
    EXPECT_EQ(readFileLines(dir.file("s")), (std::vector<std::string>{"one", "two", "three", "four"}));
    ASSERT_TRUE(writeWholeFile(dir.file("s"), "x")); // an existing file is emptied first
    EXPECT_EQ(readWholeFile(dir.file("s")), "x");
    // Folders are no files, and no file call deletes one.
    EXPECT_TRUE(folderExists(textOfPath(dir.path)));
    EXPECT_FALSE(fileExists(textOfPath(dir.path)));
    EXPECT_FALSE(fileSize(textOfPath(dir.path)).has_value());
    EXPECT_FALSE(deleteFile(textOfPath(dir.path), true));
    EXPECT_TRUE(fs::is_directory(dir.path));
    // The current folder is an existing folder.
    EXPECT_TRUE(folderExists(currentFolder()));
}

TEST(Files, NamesBeyondLatin1Work) {
    TemporaryFolder dir;
    Text name = textOfPath(dir.path) + u"\\\u00e9t\u00e9 \u65e5\u672c.ini";
    ASSERT_TRUE(writeWholeFile(name, "ok"));
    EXPECT_TRUE(fs::exists(dir.path / L"\u00e9t\u00e9 \u65e5\u672c.ini"));
    EXPECT_TRUE(replaceFileAtomically(name, "new"));
    EXPECT_EQ(readWholeFile(name), "new");
}

TEST(Files, DeleteRenameLinkAndModes) {
    TemporaryFolder dir;
    ASSERT_TRUE(writeWholeFile(dir.file("a"), "A"));
    ASSERT_TRUE(writeWholeFile(dir.file("b"), "B"));
    EXPECT_FALSE(renameFile(dir.file("a"), dir.file("b"))); // an existing target is refused
    EXPECT_FALSE(renameFile(dir.file("missing"), dir.file("c")));
    EXPECT_TRUE(renameFile(dir.file("a"), dir.file("c")));
    EXPECT_EQ(readWholeFile(dir.file("c")), "A");
    EXPECT_TRUE(linkFile(dir.file("c"), dir.file("c2")));
    EXPECT_FALSE(linkFile(dir.file("c"), dir.file("b")));
    EXPECT_EQ(readWholeFile(dir.file("c2")), "A");
    EXPECT_TRUE(renameOver(dir.file("c"), dir.file("b")));
    EXPECT_EQ(readWholeFile(dir.file("b")), "A");
    EXPECT_FALSE(fileExists(dir.file("c")));
    // Windows has no execute bits: an existing file is runnable as it is.
    EXPECT_TRUE(makeExecutable(dir.file("b")));
    EXPECT_FALSE(makeExecutable(dir.file("missing")));
    // A read-only file is not writable and only goes when asked to clear the flag.
    ASSERT_TRUE(::SetFileAttributesW(fs::path(dir.path / "b").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(fileWritable(dir.file("b")));
    ASSERT_TRUE(writeWholeFile(dir.file("d"), "D"));
    EXPECT_TRUE(fileWritable(dir.file("d")));
    EXPECT_FALSE(deleteFile(dir.file("b"), false));
    EXPECT_TRUE(deleteFile(dir.file("b"), true));
    EXPECT_FALSE(fileExists(dir.file("b")));
    EXPECT_TRUE(folderWritable(textOfPath(dir.path)));
    EXPECT_FALSE(folderWritable(textOfPath(dir.path / "missing")));
    EXPECT_TRUE(syncFolder(textOfPath(dir.path)));
}

TEST(Files, CreateNewAndRewriteInPlace) {
    TemporaryFolder dir;
    EXPECT_TRUE(createNewFile(dir.file("n")));
    EXPECT_EQ(fileSize(dir.file("n")), 0);
    EXPECT_FALSE(createNewFile(dir.file("n"))); // the name is taken
    EXPECT_FALSE(rewriteFileInPlace(dir.file("missing"), "x"));
    EXPECT_FALSE(fileExists(dir.file("missing")));
    ASSERT_TRUE(writeWholeFile(dir.file("n"), std::string(5000, 'o')));
    EXPECT_TRUE(rewriteFileInPlace(dir.file("n"), "short"));
    EXPECT_EQ(readWholeFile(dir.file("n")), "short");
}

TEST(Files, AtomicReplaceLeavesNoTemporaryAndRefusesAFolderInItsPlace) {
    TemporaryFolder dir;
    ASSERT_TRUE(writeWholeFile(dir.file("s"), "old"));
    ASSERT_TRUE(writeWholeFile(dir.file(".s.tmp"), "left by a killed save"));
    EXPECT_TRUE(replaceFileAtomically(dir.file("s"), "new"));
    EXPECT_EQ(readWholeFile(dir.file("s")), "new");
    EXPECT_FALSE(fs::exists(dir.path / ".s.tmp"));
    EXPECT_TRUE(replaceFileAtomically(dir.file("fresh"), "created"));
    EXPECT_EQ(readWholeFile(dir.file("fresh")), "created");
    fs::create_directory(dir.path / ".s.tmp");
    EXPECT_FALSE(replaceFileAtomically(dir.file("s"), "newer"));
    EXPECT_EQ(readWholeFile(dir.file("s")), "new");
}

// This process' account as an SDDL name.
std::wstring ownAccount() {
    HANDLE token = nullptr;
    ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
    alignas(8) unsigned char buffer[512];
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
    ::CloseHandle(token);
    wchar_t* text = nullptr;
    ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text);
    std::wstring account = text ? text : L"";
    ::LocalFree(text);
    return account;
}

// The access list is judged entry by entry; Wine's file system keeps only what Unix modes can say,
// so the table goes straight to the judgment, and the folder cases below go through the disk.
TEST(Files, FolderWritableByOthersReadsTheAccessList) {
    const std::wstring me = ownAccount();
    ASSERT_FALSE(me.empty());
    const std::wstring installer = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
    struct {
        const char* name;
        std::wstring descriptor;
        bool others;
    } cases[] = {
        {"ours: we, system, administrators full; users read",
         L"O:" + me + L"D:P(A;;FA;;;" + me + L")(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;BU)", false},
        {"Program Files: the installer service owns it",
         L"O:" + installer + L"D:P(A;;FA;;;" + installer + L")(A;;0x1301bf;;;SY)(A;;0x1301bf;;;BA)"
         L"(A;;0x1200a9;;;BU)(A;OICIIO;GA;;;CO)", false},
        {"owned by the administrators", L"O:BAD:P(A;;FA;;;BA)(A;;FA;;;SY)", false},
        {"everyone may add files", L"O:" + me + L"D:P(A;;FA;;;" + me + L")(A;;0x2;;;WD)", true},
        {"users may delete files inside", L"O:" + me + L"D:P(A;;FA;;;" + me + L")(A;;0x40;;;BU)", true},
        {"users may change the list", L"O:" + me + L"D:P(A;;FA;;;" + me + L")(A;;WD;;;BU)", true},
        {"users may take it", L"O:" + me + L"D:P(A;;FA;;;" + me + L")(A;;WO;;;BU)", true},
        {"users have generic write", L"O:" + me + L"D:P(A;;FA;;;" + me + L")(A;;GW;;;BU)", true},
        {"users may only make subfolders", L"O:" + me + L"D:P(A;;FA;;;" + me + L")(A;;0x4;;;AU)", false},
        {"users' full rights only handed down", L"O:" + me + L"D:P(A;;FA;;;" + me + L")(A;OICIIO;FA;;;BU)", false},
        {"a denial grants nothing", L"O:" + me + L"D:P(D;;FA;;;WD)(A;;FA;;;" + me + L")", false},
        {"another user owns it", L"O:S-1-5-21-1-2-3-1001D:P(A;;FA;;;" + me + L")", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(c.descriptor.c_str(), SDDL_REVISION_1,
                                                                           &descriptor, nullptr));
        EXPECT_EQ(descriptorLetsOthersWrite(descriptor), c.others);
        ::LocalFree(descriptor);
    }
    // No access list at all (not an empty one) lets everyone in.
    PSECURITY_DESCRIPTOR owned = nullptr;
    std::wstring ownerOnly = L"O:" + me;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(ownerOnly.c_str(), SDDL_REVISION_1, &owned,
                                                                       nullptr));
    SECURITY_DESCRIPTOR open{};
    ::InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION);
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    ::GetSecurityDescriptorOwner(owned, &owner, &defaulted);
    ::SetSecurityDescriptorOwner(&open, owner, FALSE);
    ::SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE);
    EXPECT_TRUE(descriptorLetsOthersWrite(&open));
    ::LocalFree(owned);
}

TEST(Files, FolderWritableByOthersOnDisk) {
    TemporaryFolder dir;
    EXPECT_FALSE(folderWritableByOthers(textOfPath(dir.path)));
    EXPECT_TRUE(folderWritableByOthers(textOfPath(dir.path / "missing")));
    // Everyone may write: Wine stores this one (as the Unix mode's bits for others).
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring text = L"D:P(A;;FA;;;" + ownAccount() + L")(A;;FA;;;WD)";
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor,
                                                                       nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    ASSERT_EQ(::SetNamedSecurityInfoW(const_cast<wchar_t*>(dir.path.c_str()), SE_FILE_OBJECT,
                                      DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                      nullptr, dacl, nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    ::LocalFree(descriptor);
    EXPECT_TRUE(folderWritableByOthers(textOfPath(dir.path)));
}

// The child of the killed-save test: saves the two contents in turn for ever, after signalling the
// event once the first save is done.
int saveForEver(const wchar_t* path, const wchar_t* eventName) {
    HANDLE started = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName);
    Text target(path, path + std::wcslen(path));
    for (long i = 0;; ++i) {
        replaceFileAtomically(target, i % 2 ? firstBytes : secondBytes);
        if (i == 0 && started) ::SetEvent(started);
    }
}

// A process that saves in a loop is killed (TerminateProcess) at many instants; after every kill the
// file holds exactly one of the two contents, and at most the one temporary file lies beside it.
TEST(Files, AKilledSaveLeavesTheOldOrTheNewFile) {
    TemporaryFolder dir;
    ASSERT_TRUE(writeWholeFile(dir.file("s"), firstBytes));
    std::wstring self = ownProgram().native();
    std::wstring target = (dir.path / "s").native();
    int inBetween = 0;
    const int rounds = 60;
    for (int round = 0; round < rounds; ++round) {
        std::wstring eventName = L"tundrel-save-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                 std::to_wstring(round);
        HANDLE started = ::CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
        std::wstring command = L"\"" + self + L"\" --save-for-ever \"" + target + L"\" " + eventName;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION child{};
        ASSERT_TRUE(::CreateProcessW(self.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                     &startup, &child))
            << "round " << round << ", error " << ::GetLastError();
        ASSERT_EQ(::WaitForSingleObject(started, 30000), WAIT_OBJECT_0) << "round " << round;
        // The kill lands at a spread of moments within the next saves: 0 to about 15 ms.
        ::Sleep(static_cast<DWORD>((round * 7919) % 16));
        ::TerminateProcess(child.hProcess, 9);
        ::WaitForSingleObject(child.hProcess, INFINITE);
        ::CloseHandle(child.hThread);
        ::CloseHandle(child.hProcess);
        ::CloseHandle(started);
        auto now = readWholeFile(dir.file("s"));
        ASSERT_TRUE(now.has_value()) << "round " << round;
        ASSERT_TRUE(*now == firstBytes || *now == secondBytes) << "round " << round << ": " << now->size();
        auto entries = std::distance(fs::directory_iterator(dir.path), fs::directory_iterator());
        ASSERT_LE(entries, 2) << "round " << round;
        if (entries == 2) ++inBetween;
    }
    // Some kills landed with the temporary file there (otherwise the test proves little).
    EXPECT_GT(inBetween, 0);
    ASSERT_TRUE(replaceFileAtomically(dir.file("s"), "last"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

} // namespace

int main(int argc, char** argv) {
    int wideCount = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &wideCount);
    if (wide && wideCount == 4 && std::wcscmp(wide[1], L"--save-for-ever") == 0)
        return saveForEver(wide[2], wide[3]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
