// Background downloads for the updater: each transfer runs on a thread of its own and the window's
// thread polls it. Handles are small numbers owned by the calling thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/text.h"
#include "platform/http.h"

using DownloadHandle = int;

enum class DownloadState { running, succeeded, failed };

struct DownloadProgress {
    DownloadState state = DownloadState::failed;
    std::int64_t bytes = 0; // received so far
};

// Downloads an executable into a file, within the update package's bounds. The thread replaces
// whatever file has the name by a new one (a link planted there is removed, never followed), writes
// the body into it as it arrives, flushes it to disk at the end, and deletes it when the transfer
// fails. Fails, beside broken transfers: a URL or redirection that is not http or https, a last
// answer whose status is not 2xx, a body that is not an executable for the machine this program runs
// on, and a body shorter or longer than the server announced. The file is only readable and writable
// by its owner. Needs startNetwork first.
DownloadHandle httpDownloadToFile(const Text& url, const Text& path);

// Downloads a small body of `kind` into memory (http and https only; a status other than 2xx fails).
DownloadHandle httpDownloadToMemory(const Text& url, HttpBody kind);

// Latest state; a final state never changes again. An unknown handle reads as failed.
DownloadProgress downloadProgress(DownloadHandle download);

// The body of a succeeded memory download; nothing otherwise.
std::optional<std::string> downloadedBody(DownloadHandle download);

// Cuts a running transfer off (it then counts as failed, its file deleted) and waits for its thread;
// frees the handle. Call it for every handle before stopNetwork.
void closeDownload(DownloadHandle download);
