// The judgment behind folderWritableByOthers, on a security descriptor already read: apart for its
// tests, which hand it access lists a file system under Wine could not store. Inside platform/ only.
#pragma once

#include <windows.h>

// True when the descriptor lets an account other than this process' user, the system, the
// administrators and the installer service put, replace or delete files in the folder (or give
// itself that right): an owner among the others, no access list, or an allowing entry for another.
bool descriptorLetsOthersWrite(PSECURITY_DESCRIPTOR descriptor);
