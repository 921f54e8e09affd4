// "Can others write this folder" from the folder's owner and access list: an update is only put in
// place where no other account could have swapped the files under us.
#include "platform/files.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <vector>

#include "platform/win32/folder_rights.h"
#include "platform/win32/handle_io.h"
#include "platform/win32/wide.h"

namespace {

// Rights on a folder that let their holder put, replace or delete files in it, or give itself those
// rights.
constexpr ACCESS_MASK writeRights = FILE_ADD_FILE | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                    GENERIC_ALL | MAXIMUM_ALLOWED;

struct LocalFreeDeleter {
    void operator()(void* p) const { ::LocalFree(p); }
};
using LocalSid = std::unique_ptr<void, LocalFreeDeleter>;

// The accounts that may write anywhere anyway: this process' user, the system, the administrators and
// the installer service (which owns Program Files).
std::vector<LocalSid> trustedAccounts() {
    std::vector<LocalSid> sids;
    for (const wchar_t* text : {L"S-1-5-18", L"S-1-5-32-544",
                                L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"}) {
        PSID sid = nullptr;
        if (::ConvertStringSidToSidW(text, &sid)) sids.emplace_back(sid);
    }
    HANDLE token = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        OwnedHandle owned(token);
        DWORD size = 0;
        ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<unsigned char> buffer(size);
        if (size && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
            PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
            DWORD length = ::GetLengthSid(user);
            void* copy = ::LocalAlloc(LMEM_FIXED, length);
            if (copy && ::CopySid(length, copy, user)) sids.emplace_back(copy);
            else if (copy) ::LocalFree(copy);
        }
    }
    return sids;
}

bool trusted(PSID sid, const std::vector<LocalSid>& accounts) {
    for (const auto& account : accounts)
        if (::EqualSid(sid, account.get())) return true;
    return false;
}

} // namespace

bool descriptorLetsOthersWrite(PSECURITY_DESCRIPTOR descriptor) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    BOOL ownerDefaulted = FALSE, present = FALSE, daclDefaulted = FALSE;
    if (!::GetSecurityDescriptorOwner(descriptor, &owner, &ownerDefaulted) ||
        !::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &daclDefaulted))
        return true;
    std::vector<LocalSid> accounts = trustedAccounts();
    // The owner may always rewrite the list; no list at all lets everyone do everything.
    if (!owner || !trusted(owner, accounts) || !present || !dacl) return true;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!::GetAce(dacl, i, &entry)) return true;
        auto* header = static_cast<ACE_HEADER*>(entry);
        // Entries only handed down to what the folder will hold do not apply to the folder itself.
        if (header->AceFlags & INHERIT_ONLY_ACE) continue;
        // Denials only take rights away; an allowing entry of another kind (callback, object) is
        // counted as allowing everything it could.
        if (header->AceType == ACCESS_DENIED_ACE_TYPE || header->AceType == ACCESS_DENIED_OBJECT_ACE_TYPE ||
            header->AceType == SYSTEM_AUDIT_ACE_TYPE || header->AceType == SYSTEM_MANDATORY_LABEL_ACE_TYPE)
            continue;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return true;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        if ((allowed->Mask & writeRights) && !trusted(reinterpret_cast<PSID>(&allowed->SidStart), accounts))
            return true;
    }
    return false;
}

bool folderWritableByOthers(const Text& path) {
    if (!folderExists(path)) return true;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(wideOf(path).c_str(), SE_FILE_OBJECT,
                                OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                                nullptr, &descriptor) != ERROR_SUCCESS)
        return true;
    bool others = descriptorLetsOthersWrite(descriptor);
    ::LocalFree(descriptor);
    return others;
}
