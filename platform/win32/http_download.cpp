#include "platform/http_download.h"

#include <windows.h>

#include <atomic>
#include <map>
#include <memory>
#include <string_view>
#include <thread>

#include "platform/executable_image.h"
#include "platform/files.h"
#include "platform/win32/handle_io.h"
#include "platform/win32/http_request.h"
#include "platform/win32/wide.h"

namespace {

struct Download {
    explicit Download(HttpBody kind) : kind(kind), transfer(kind) {}
    Text url;
    HttpBody kind;
    bool toFile = false;
    Text path;
    // Written by the transfer thread only; the window's thread reads them.
    std::atomic<std::int64_t> bytes{0};
    std::atomic<DownloadState> state{DownloadState::running};
    HttpTransfer transfer; // cancel() from the window's thread
    // Transfer thread only, until the state is final.
    HANDLE file = INVALID_HANDLE_VALUE;
    std::string head; // the first bytes of a file download, until they prove an executable
    std::string body; // a memory download
    std::thread thread;
};

std::map<DownloadHandle, std::unique_ptr<Download>> downloads;
DownloadHandle lastHandle = 0;

bool receive(Download& d, std::string_view piece) {
    if (d.toFile) {
        if (d.head.size() < executableHeadSize()) {
            d.head.append(piece.substr(0, executableHeadSize() - d.head.size()));
            // An error page or another machine's program is refused at its first bytes.
            if (!executableHeadFits(d.head)) return false;
        }
        if (!writeAll(d.file, piece)) return false;
    } else {
        try {
            d.body.append(piece);
        } catch (...) {
            return false;
        }
    }
    d.bytes.fetch_add(static_cast<std::int64_t>(piece.size()));
    return true;
}

bool transfer(Download& d) {
    // Error statuses, short bodies and broken bounds are all refused inside the transfer.
    bool ok = d.transfer.get(d.url, [&d](std::string_view piece) { return receive(d, piece); });
    return ok && (d.toFile ? d.head.size() == executableHeadSize() : !d.body.empty());
}

void runToFile(Download* d) {
    std::wstring path = wideOf(d->path);
    // A new file of our own: whatever file has the name goes first, read-only or not (a link itself,
    // never its target; a folder stays and the download fails), and CREATE_NEW refuses anything
    // planted meanwhile.
    bool named = ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (named && !deleteFile(d->path, true)) {
        d->state.store(DownloadState::failed);
        return;
    }
    d->file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (d->file == INVALID_HANDLE_VALUE) {
        d->state.store(DownloadState::failed);
        return;
    }
    bool ok = transfer(*d);
    // The file is complete on disk before anyone may rename it.
    ok = ok && ::FlushFileBuffers(d->file);
    ok = ::CloseHandle(d->file) && ok;
    d->file = INVALID_HANDLE_VALUE;
    if (!ok) ::DeleteFileW(path.c_str());
    d->state.store(ok ? DownloadState::succeeded : DownloadState::failed);
}

void runToMemory(Download* d) {
    bool ok = transfer(*d);
    if (!ok) d->body.clear();
    d->state.store(ok ? DownloadState::succeeded : DownloadState::failed);
}

DownloadHandle startDownload(std::unique_ptr<Download> d) {
    try {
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
    auto d = std::make_unique<Download>(HttpBody::updatePackage);
    d->url = url;
    d->toFile = true;
    d->path = path;
    return startDownload(std::move(d));
}

DownloadHandle httpDownloadToMemory(const Text& url, HttpBody kind) {
    auto d = std::make_unique<Download>(kind);
    d->url = url;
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

std::optional<std::string> downloadedBody(DownloadHandle download) {
    auto it = downloads.find(download);
    if (it == downloads.end() || it->second->toFile || it->second->state.load() != DownloadState::succeeded)
        return std::nullopt;
    return it->second->body;
}

void closeDownload(DownloadHandle download) {
    auto it = downloads.find(download);
    if (it == downloads.end()) return;
    Download& d = *it->second;
    d.transfer.cancel();
    if (d.thread.joinable()) d.thread.join();
    downloads.erase(it);
}
