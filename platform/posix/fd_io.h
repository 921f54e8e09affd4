// Descriptor helpers of the POSIX files and the downloads. Inside platform/ only.
#pragma once

#include <string_view>

// Writes every byte to an open descriptor, again after an interrupted or partial write; false on the
// first error.
bool writeAll(int fd, std::string_view bytes);
