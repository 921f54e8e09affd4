// Who this program acts for when it runs with an administrator's rights. Inside platform/ only.
#pragma once

#include <sys/types.h>

#include <optional>

// The user pkexec ran this program for (PKEXEC_UID), when it runs as root and the variable names a
// user other than root by number; nothing otherwise. Not looked up in the user database.
std::optional<uid_t> pkexecCallerUid();
