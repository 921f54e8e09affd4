#include "platform/win32/http_request.h"

#include <windows.h>

#include <wininet.h>

#include <algorithm>
#include <optional>
#include <thread>

#include "platform/win32/wide.h"

namespace {

using Clock = std::chrono::steady_clock;

// As many hops as libcurl follows on Linux.
constexpr int maxRedirections = 20;

// Our cache and cookies stay out of it, no dialog ever shows, and redirections are ours to judge.
constexpr DWORD requestFlags = INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_UI |
                               INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_AUTO_REDIRECT |
                               INTERNET_FLAG_PRAGMA_NOCACHE;

void CALLBACK statusCallback(HINTERNET, DWORD_PTR context, DWORD status, void*, DWORD) {
    if (status == INTERNET_STATUS_CONNECTED_TO_SERVER && context)
        reinterpret_cast<HttpTransfer*>(context)->noteConnected();
}

std::optional<std::wstring> header(HINTERNET request, DWORD which) {
    std::wstring value(256, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        DWORD size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
        if (::HttpQueryInfoW(request, which, value.data(), &size, nullptr)) {
            value.resize(size / sizeof(wchar_t));
            return value;
        }
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size > 64 * 1024) return std::nullopt;
        value.resize(size / sizeof(wchar_t) + 1);
    }
    return std::nullopt;
}

int statusOf(HINTERNET request) {
    DWORD status = 0, size = sizeof status;
    if (!::HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
        return 0;
    return static_cast<int>(status);
}

// The announced length; -1 when there is none, -2 when it is not a number.
std::int64_t announcedLength(HINTERNET request) {
    auto text = header(request, HTTP_QUERY_CONTENT_LENGTH);
    if (!text) return -1;
    if (text->empty() || text->size() > 18) return -2;
    std::int64_t value = 0;
    for (wchar_t c : *text) {
        if (c < L'0' || c > L'9') return -2;
        value = value * 10 + (c - L'0');
    }
    return value;
}

// Where a redirection leads, resolved against the URL that answered it.
std::optional<std::wstring> redirectionTarget(HINTERNET request, const std::wstring& from) {
    auto location = header(request, HTTP_QUERY_LOCATION);
    if (!location || location->empty()) return std::nullopt;
    std::wstring combined(2048, L'\0');
    DWORD size = static_cast<DWORD>(combined.size());
    if (!::InternetCombineUrlW(from.c_str(), location->c_str(), combined.data(), &size, ICU_NO_ENCODE))
        return std::nullopt;
    combined.resize(size);
    return combined;
}

// WinINet's own limits, as a second line where a closed handle does not end a blocked call: each
// handle takes them from the one above only when it is made, so every level gets them.
void setTimeouts(HINTERNET handle, const HttpBounds& bounds) {
    DWORD connectMs = static_cast<DWORD>(bounds.connectSeconds * 1000);
    DWORD stallMs = static_cast<DWORD>(bounds.stallSeconds * 1000);
    ::InternetSetOptionW(handle, INTERNET_OPTION_CONNECT_TIMEOUT, &connectMs, sizeof connectMs);
    ::InternetSetOptionW(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, &stallMs, sizeof stallMs);
    ::InternetSetOptionW(handle, INTERNET_OPTION_SEND_TIMEOUT, &stallMs, sizeof stallMs);
}

struct UrlParts {
    bool secure = false;
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring path; // with the query
};

// The parts of an http or https URL; nothing for any other scheme.
std::optional<UrlParts> webUrl(const std::wstring& url) {
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = 1; // pointers into `url`
    if (!::InternetCrackUrlW(url.c_str(), 0, 0, &parts)) return std::nullopt;
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return std::nullopt;
    if (!parts.lpszHostName || parts.dwHostNameLength == 0) return std::nullopt;
    UrlParts result;
    result.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    result.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    result.port = parts.nPort;
    if (parts.lpszUrlPath) result.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    if (parts.lpszExtraInfo) result.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (result.path.empty()) result.path = L"/";
    return result;
}

} // namespace

void HttpTransfer::noteConnected() {
    std::lock_guard guard(lock);
    connected = true;
    lastByteAt = Clock::now();
    wake.notify_all();
}

void HttpTransfer::noteBytes() {
    std::lock_guard guard(lock);
    lastByteAt = Clock::now();
}

bool HttpTransfer::cutOff() {
    std::lock_guard guard(lock);
    return cut;
}

void HttpTransfer::cancel() {
    std::lock_guard guard(lock);
    cancelled = true;
    wake.notify_all();
}

// The watchdog: wakes at the next deadline (or on cancel, or when the transfer ends) and, when one has
// passed, closes the session, which makes the blocked WinINet call return with an error. The transfer
// checks `cut` before each call, so it never uses a closed handle knowingly.
void HttpTransfer::watch() {
    std::unique_lock guard(lock);
    while (!finished) {
        Clock::time_point now = Clock::now();
        Clock::time_point deadline = started + std::chrono::seconds(bounds.totalSeconds);
        if (connected)
            deadline = std::min(deadline, lastByteAt + std::chrono::seconds(bounds.stallSeconds));
        else
            deadline = std::min(deadline, hopStarted + std::chrono::seconds(bounds.connectSeconds));
        if (cancelled || now >= deadline) {
            cut = true;
            for (void** handle : {&request, &connection, &session})
                if (*handle) ::InternetCloseHandle(*handle);
            request = connection = session = nullptr;
            return;
        }
        wake.wait_until(guard, deadline);
    }
}

bool HttpTransfer::openSession() {
    std::lock_guard guard(lock);
    if (cancelled) return false;
    session = ::InternetOpenW(wideOfUtf8(httpUserAgent).c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!session) return false;
    ::InternetSetStatusCallbackW(session, statusCallback);
    setTimeouts(session, bounds);
    return true;
}

bool HttpTransfer::adoptRequest(void* openedConnection, void* openedRequest) {
    std::lock_guard guard(lock);
    if (cut || !openedConnection || !openedRequest) {
        if (openedRequest) ::InternetCloseHandle(openedRequest);
        if (openedConnection) ::InternetCloseHandle(openedConnection);
        return false;
    }
    connection = openedConnection;
    request = openedRequest;
    return true;
}

void HttpTransfer::closeRequest() {
    std::lock_guard guard(lock);
    for (void** handle : {&request, &connection})
        if (*handle) ::InternetCloseHandle(*handle);
    request = connection = nullptr;
}

void HttpTransfer::closeHandles() {
    std::lock_guard guard(lock);
    finished = true;
    for (void** handle : {&request, &connection, &session})
        if (*handle) ::InternetCloseHandle(*handle);
    request = connection = session = nullptr;
    wake.notify_all();
}

bool HttpTransfer::get(const Text& address, const std::function<bool(std::string_view)>& take) {
    bounds = httpBounds(kind);
    {
        std::lock_guard guard(lock);
        finished = cut = connected = false;
        started = hopStarted = lastByteAt = Clock::now();
    }
    if (!openSession()) return false;
    std::thread watchdog([this] { watch(); });
    bool complete = false;
    std::wstring url = wideOf(address);
    for (int hop = 0; hop <= maxRedirections && !cutOff(); ++hop) {
        auto parts = webUrl(url);
        if (!parts) break;
        HINTERNET root = nullptr;
        {
            std::lock_guard guard(lock);
            connected = false;
            hopStarted = Clock::now();
            root = session;
            if (cut || !root) break;
        }
        auto context = reinterpret_cast<DWORD_PTR>(this);
        HINTERNET openedConnection = ::InternetConnectW(root, parts->host.c_str(), parts->port, nullptr, nullptr,
                                                        INTERNET_SERVICE_HTTP, 0, context);
        if (openedConnection) setTimeouts(openedConnection, bounds);
        HINTERNET openedRequest =
            openedConnection ? ::HttpOpenRequestW(openedConnection, L"GET", parts->path.c_str(), nullptr, nullptr,
                                                  nullptr, requestFlags | (parts->secure ? INTERNET_FLAG_SECURE : 0),
                                                  context)
                             : nullptr;
        if (openedRequest) setTimeouts(openedRequest, bounds);
        if (!adoptRequest(openedConnection, openedRequest)) break;
        HINTERNET request = openedRequest;
        // Connects, sends and reads the answer's head; when the watchdog closes the handles meanwhile,
        // the call fails.
        if (!::HttpSendRequestW(request, nullptr, 0, nullptr, 0) || cutOff()) break;
        noteConnected(); // a connection reused from the hop before reports no new one
        int status = statusOf(request);
        if (status >= 300 && status < 400) {
            auto next = redirectionTarget(request, url);
            closeRequest();
            if (!next) break;
            url = *next;
            continue;
        }
        if (status < 200 || status >= 300) break;
        std::int64_t announced = announcedLength(request);
        if (announced == -2 || announced > bounds.maxBytes) break;
        std::int64_t received = 0;
        std::string buffer(65536, '\0');
        bool ended = false;
        while (!cutOff()) {
            // Waits for some bytes, then takes only those: a read for a whole buffer would wait for
            // it to fill, past every bound, while a server drips.
            DWORD available = 0;
            if (!::InternetQueryDataAvailable(request, &available, 0, 0)) break;
            if (available == 0) {
                ended = true;
                break;
            }
            DWORD n = 0;
            DWORD wanted = std::min<DWORD>(available, static_cast<DWORD>(buffer.size()));
            if (cutOff() || !::InternetReadFile(request, buffer.data(), wanted, &n) || n == 0) break;
            noteBytes();
            received += n;
            if (received > bounds.maxBytes || !take(std::string_view(buffer.data(), n))) break;
        }
        complete = ended && !cutOff() && (announced < 0 || announced == received);
        break;
    }
    closeHandles();
    watchdog.join();
    return complete && !cut;
}
