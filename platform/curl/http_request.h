// The one way this program asks for a file over HTTP: the options and bounds every transfer shares,
// so the blocking GET and the updater's downloads send the same request. Used inside platform/ only.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/http.h"

// What a transfer watches while it runs: a stall (no new byte for the stall bound) and a cut-off
// from outside end it through libcurl's progress callback.
struct HttpWatch {
    HttpBounds bounds;
    const std::atomic<bool>* cancelled = nullptr; // optional
    curl_off_t lastBytes = 0;
    std::chrono::steady_clock::time_point lastByteAt{};
    bool stalled = false;
};

// URL, User-Agent, http and https only (redirections too, which are followed), an error status ends
// the transfer, no signals (transfers may run on any thread), the connect, stall and total bounds and
// the announced-size bound of `kind`. libcurl copies the URL; `watch` must outlive the transfer.
// Write callbacks check the size bound themselves (bodyFits).
void setUpHttpRequest(CURL* curl, const std::string& url, HttpBody kind, HttpWatch& watch);

// After the transfer: true when the last answer's status was 2xx, the only answers that carry the file.
bool answeredWithFile(CURL* curl);

// True when a body of `size` bytes stays within the watch's size bound.
inline bool bodyFits(const HttpWatch& watch, std::int64_t size) {
    return size <= watch.bounds.maxBytes;
}
