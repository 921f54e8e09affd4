// HTTP fetches from the station-list server (libcurl on Linux, WinINet on Windows). Called by stations/ and update/ on the
// program's one thread (blocking), and by the updater through http_download.h (own thread).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/text.h"

inline constexpr char httpUserAgent[] = "Mozilla/5.0 Gecko/41.0 Firefox/41.0";

// The network library's global state. startNetwork must run before any transfer.
bool startNetwork();
void stopNetwork();

// The kinds of body the program fetches; each has its own bounds.
enum class HttpBody { versionFile, stationList, signature, updatePackage };

// A transfer fails when no connection is made within `connectSeconds`, when no new byte arrives
// for `stallSeconds`, when the whole transfer takes longer than `totalSeconds`, or when the body
// (announced or received) is larger than `maxBytes`.
struct HttpBounds {
    long connectSeconds = 10;
    long stallSeconds = 30;
    long totalSeconds = 60;
    std::int64_t maxBytes = 0;
};
HttpBounds httpBounds(HttpBody kind);
// Tests only: replaces the bounds of one kind for the rest of the process.
void setHttpBoundsForTests(HttpBody kind, HttpBounds bounds);

// Blocking GET of the whole body, within the bounds of `kind`. Only http and https URLs, and
// redirections to them, are followed. Nothing when the transfer fails, breaks a bound, ends in an
// answer whose status is not 2xx (an error page or a portal's login page is no file), or the body is
// empty.
std::optional<std::string> httpGetToMemory(const Text& url, HttpBody kind);
