/*
 * Runs HTTP downloads on their own threads, one thread per handle, into a new file or into memory,
 * while the caller's thread polls their progress. startDownload stores each Download under a fresh
 * handle and starts runToFile or runToMemory. Both go through transfer, which sets up the shared
 * request and hands each chunk of the body to receive, where cancellation, the size bound and, for
 * a file, the executable head are checked. The transfer thread publishes bytes and, last, the
 * final state through atomics for downloadProgress and downloadedBody. closeDownload cancels,
 * joins and frees the entry.
 */
#include "platform/http_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <thread>

#include "platform/executable_image.h"
#include "platform/files.h"
#include "platform/posix/fd_io.h"
#include "platform/curl/http_request.h"

namespace {

// One download's whole state, owned by the map below; it stays at one address while its thread and
// libcurl hold a pointer to it.
struct Download {
    std::string url;
    // Only memory downloads set the kind, so a file download always runs under the update
    // package's bounds.
    HttpBody kind = HttpBody::updatePackage;
    bool toFile = false;
    Text path;
    // Written by the transfer thread only; the window's thread reads them.
    std::atomic<std::int64_t> bytes{0};
    std::atomic<DownloadState> state{DownloadState::running};
    std::atomic<bool> cancelled{false};
    // Transfer thread only, until the state is final.
    int fd = -1;
    std::string head; // the first bytes of a file download, until they prove an executable
    std::string body; // a memory download
    HttpWatch watch;
    std::thread thread;
};

// Handles count up from 1 and are not reused; a handle that is unknown or already closed finds
// nothing here.
std::map<DownloadHandle, std::unique_ptr<Download>> downloads;
DownloadHandle lastHandle = 0;

std::size_t receive(char* data, std::size_t size, std::size_t count, void* target) {
    auto* d = static_cast<Download*>(target);
    std::size_t total = size * count;
    // Returning fewer bytes than given makes libcurl end the transfer with a write error, so each
    // refusal below stops the download at once.
    if (d->cancelled.load()) return 0;
    // The bound covers the total including this chunk: under 64 MiB, a body 10 bytes short of it
    // that receives a 16-byte chunk is refused.
    if (!bodyFits(d->watch, d->bytes.load() + static_cast<std::int64_t>(total))) return 0;
    if (d->toFile) {
        // Only the head is collected: a first chunk of 3 bytes is judged as a partial head, later
        // chunks fill it up to executableHeadSize(), and the check then stops, while every chunk
        // is still written whole.
        if (d->head.size() < executableHeadSize()) {
            d->head.append(data, std::min(total, executableHeadSize() - d->head.size()));
            // An error page or another machine's program is refused at its first bytes.
            if (!executableHeadFits(d->head)) return 0;
        }
        if (!writeAll(d->fd, std::string_view(data, total))) return 0;
    } else {
        try {
            d->body.append(data, total);
        } catch (...) {
            return 0;
        }
    }
    // Counted only after the bytes are stored, so the count never runs ahead of the file or the
    // body.
    d->bytes.fetch_add(static_cast<std::int64_t>(total));
    return total;
}

// Success needs a clean transfer, a 2xx answer and no cancellation. Any announced Content-Length
// must match the bytes received; libcurl reports -1 when none was sent, which skips that check. A
// file also needs at least a whole executable head, and memory a non-empty body.
bool transfer(Download& d) {
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    // The progress callback sees the same flag as receive, so a cancel also ends a transfer that
    // is waiting for bytes.
    d.watch.cancelled = &d.cancelled;
    setUpHttpRequest(curl, d.url, d.kind, d.watch);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receive);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &d);
    CURLcode result = curl_easy_perform(curl);
    curl_off_t announced = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    bool answered = answeredWithFile(curl);
    curl_easy_cleanup(curl);
    if (result != CURLE_OK || !answered || d.cancelled.load()) return false;
    if (announced >= 0 && announced != d.bytes.load()) return false;
    return d.toFile ? d.head.size() == executableHeadSize() : !d.body.empty();
}

void runToFile(Download* d) {
    std::string path = encodeUtf8(d->path);
    // A new file of our own: a link or someone else's file under the name is never written through.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        d->state.store(DownloadState::failed);
        return;
    }
    // O_EXCL with O_NOFOLLOW fails if anything took the name after the unlink; 0600 leaves the
    // file to its owner alone.
    d->fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (d->fd < 0) {
        d->state.store(DownloadState::failed);
        return;
    }
    bool ok = transfer(*d);
    // The file is complete on disk before anyone may rename it.
    ok = ok && ::fsync(d->fd) == 0;
    // close runs even after a failed transfer or fsync, so the descriptor is not left open; a
    // failed close fails the download too.
    ok = ::close(d->fd) == 0 && ok;
    d->fd = -1;
    if (!ok) deleteFile(d->path, false);
    // Stored last: a reader that sees a final state also sees the final byte count and body.
    d->state.store(ok ? DownloadState::succeeded : DownloadState::failed);
}

void runToMemory(Download* d) {
    bool ok = transfer(*d);
    if (!ok) d->body.clear();
    d->state.store(ok ? DownloadState::succeeded : DownloadState::failed);
}

DownloadHandle startDownload(std::unique_ptr<Download> d) {
    try {
        // A thread that cannot start still yields a handle, already failed, so the caller handles
        // it like any failed download.
        d->thread = std::thread(d->toFile ? runToFile : runToMemory, d.get());
    } catch (...) {
        d->state.store(DownloadState::failed);
    }
    DownloadHandle handle = ++lastHandle;
    downloads[handle] = std::move(d);
    return handle;
}

} // namespace

DownloadHandle httpDownloadToFile(const Text& url, const Text& path) {
    auto d = std::make_unique<Download>();
    d->url = encodeUtf8(url);
    d->toFile = true;
    d->path = path;
    return startDownload(std::move(d));
}

DownloadHandle httpDownloadToMemory(const Text& url, HttpBody kind) {
    auto d = std::make_unique<Download>();
    d->url = encodeUtf8(url);
    d->kind = kind;
    return startDownload(std::move(d));
}

DownloadProgress downloadProgress(DownloadHandle download) {
    auto it = downloads.find(download);
    if (it == downloads.end()) return {};
    const Download& d = *it->second;
    // State first: a final state read here comes with the final count.
    DownloadState state = d.state.load();
    return {state, d.bytes.load()};
}

// Returns a copy of the body; the entry keeps its own until closeDownload.
std::optional<std::string> downloadedBody(DownloadHandle download) {
    auto it = downloads.find(download);
    if (it == downloads.end() || it->second->toFile || it->second->state.load() != DownloadState::succeeded)
        return std::nullopt;
    return it->second->body;
}

// Cancelling first ends a running transfer at its next callback; join then waits, so the Download
// is not freed while its thread uses it.
void closeDownload(DownloadHandle download) {
    auto it = downloads.find(download);
    if (it == downloads.end()) return;
    Download& d = *it->second;
    d.cancelled.store(true);
    if (d.thread.joinable()) d.thread.join();
    downloads.erase(it);
}
