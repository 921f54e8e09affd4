#include "platform/http.h"

#include "common/station_list_bound.h"
#include "platform/curl/http_request.h"

namespace {

constexpr std::int64_t kib = 1024, mib = 1024 * 1024;
constexpr auto stationListBytes = static_cast<std::int64_t>(maxStationListBytes);

// The version file and the signature are a line or a few; a station list of 50,000 stations is
// some megabytes, and no more of one is fetched than the parser would look at; the player's
// executable some tens. The package may take longer than a minute on a slow line: the user watches
// its progress and can close the strip.
HttpBounds bounds[] = {
    {10, 30, 60, 4 * kib},          // versionFile
    {10, 30, 60, stationListBytes}, // stationList
    {10, 30, 60, 4 * kib},          // signature
    {10, 30, 30 * 60, 64 * mib},    // updatePackage
};

int watchProgress(void* target, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
    auto* watch = static_cast<HttpWatch*>(target);
    if (watch->cancelled && watch->cancelled->load()) return 1;
    auto time = std::chrono::steady_clock::now();
    if (now != watch->lastBytes) {
        watch->lastBytes = now;
        watch->lastByteAt = time;
    } else if (time - watch->lastByteAt >= std::chrono::seconds(watch->bounds.stallSeconds)) {
        watch->stalled = true;
        return 1;
    }
    return 0;
}

struct MemoryBody {
    std::string bytes;
    HttpWatch* watch;
};

std::size_t appendToString(char* data, std::size_t size, std::size_t count, void* target) {
    auto* body = static_cast<MemoryBody*>(target);
    std::size_t total = size * count;
    if (!bodyFits(*body->watch, static_cast<std::int64_t>(body->bytes.size() + total))) return 0;
    try {
        body->bytes.append(data, total);
    } catch (...) {
        return 0; // out of memory: libcurl ends the transfer with an error
    }
    return total;
}

} // namespace

HttpBounds httpBounds(HttpBody kind) {
    return bounds[static_cast<int>(kind)];
}

void setHttpBoundsForTests(HttpBody kind, HttpBounds b) {
    bounds[static_cast<int>(kind)] = b;
}

void setUpHttpRequest(CURL* curl, const std::string& url, HttpBody kind, HttpWatch& watch) {
    watch.bounds = httpBounds(kind);
    watch.lastBytes = 0;
    watch.lastByteAt = std::chrono::steady_clock::now();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Only the web, on redirections too: a server URL or a Location must never read a local file
    // (file://) or reach some other service (ftp://, and the rest libcurl speaks).
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, httpUserAgent);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, watch.bounds.connectSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, watch.bounds.totalSeconds);
    // A body announced as too large is refused before it starts.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(watch.bounds.maxBytes));
    // libcurl's own low-speed limit is an average, which a server sending a byte a second passes.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, watchProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &watch);
    // An error answer's body (a 404 page, a portal's login form) is not the file: it ends the
    // transfer before it arrives. A final 1xx or 3xx is refused after the transfer (answeredWithFile).
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
}

bool answeredWithFile(CURL* curl) {
    long status = 0;
    return curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status >= 200 &&
           status <= 299;
}

bool startNetwork() {
    return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
}

void stopNetwork() {
    curl_global_cleanup();
}

std::optional<std::string> httpGetToMemory(const Text& url, HttpBody kind) {
    CURL* curl = curl_easy_init();
    if (!curl) return std::nullopt;
    HttpWatch watch;
    MemoryBody body{{}, &watch};
    setUpHttpRequest(curl, encodeUtf8(url), kind, watch);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendToString);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    CURLcode result = curl_easy_perform(curl);
    bool answered = answeredWithFile(curl);
    curl_easy_cleanup(curl);
    if (result != CURLE_OK || !answered || body.bytes.empty()) return std::nullopt;
    return std::move(body.bytes);
}
