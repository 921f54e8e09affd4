// Descriptor helpers of the POSIX files and the downloads. Inside platform/ only.
#pragma once

#include <functional>
#include <string_view>

// Writes every byte to an open descriptor, again after an interrupted or partial write; false on the
// first error.
bool writeAll(int fd, std::string_view bytes);

struct stat;

// True when a user other than `owner` and root may create, replace or delete entries of the folder
// that `folder` describes: its group or others may write to it, or it belongs to another user.
bool folderOpenToOthers(const struct stat& folder, unsigned owner);

// Reads from the descriptor's offset to its end, handing each piece read to `take`, again after an
// interrupted read; false on the first error.
bool readToEnd(int fd, const std::function<void(std::string_view)>& take);
