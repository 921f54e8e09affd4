/*
 * Reads an HTTP or HTTPS answer through WinINet, with a deadline enforced by a watchdog thread.
 * open() checks the URL and opens a session. It then sets WinINet's own time-outs, starts the
 * watchdog and issues the request with ICY metadata asked for, then parses the raw header block
 * into the answer. read() asks only for bytes that have already arrived. The watchdog sleeps until
 * the current deadline and starts over whenever setDeadline() moves it. On expiry it marks the
 * reader expired and calls abort(), which closes the handles so that a blocked call returns. One
 * mutex guards the handles, the deadline and the flags shared with the watchdog.
 */
#include "wininet_reader.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <condition_variable>
#include <thread>
#include <vector>

namespace engine {

namespace {

// Two passes: the first call measures the UTF-16 length, and the second fills a string of exactly
// that size; empty input gives an empty string.
std::wstring wide(const std::string& utf8) {
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

// The scheme check ignores case, and the URL must be under 4096 bytes with no CR, LF or NUL; the
// length 3 puts the NUL into the searched set.
bool isHttpUrl(const std::string& url) {
    auto starts = [&](const char* prefix) { return _strnicmp(url.c_str(), prefix, strlen(prefix)) == 0; };
    return (starts("http://") || starts("https://")) && url.size() < 4096 &&
           url.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// Certificate and secure-channel codes are told apart so that open() can report a TLS failure; any
// other code counts as unreachable.
bool isTlsError(DWORD error) {
    switch (error) {
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
    case ERROR_INTERNET_INVALID_CA:
    case ERROR_INTERNET_SEC_CERT_ERRORS:
    case ERROR_INTERNET_SEC_CERT_NO_REV:
    case ERROR_INTERNET_SEC_CERT_REV_FAILED:
    case ERROR_INTERNET_SECURITY_CHANNEL_ERROR:
    case ERROR_INTERNET_SEC_INVALID_CERT:
    case ERROR_INTERNET_SEC_CERT_REVOKED:
        return true;
    default:
        return false;
    }
}

// The raw header block as bytes: WinINet hands it over widened from single bytes.
std::string headerBytes(HINTERNET request) {
    DWORD size = 0;
    // Without a buffer, the call only reports the size in bytes; twice the limit allows for two
    // bytes per character.
    HttpQueryInfoW(request, HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &size, nullptr);
    if (size == 0 || size > 2 * maxHeaderBlockBytes) return {};
    std::vector<wchar_t> text(size / sizeof(wchar_t) + 1);
    if (!HttpQueryInfoW(request, HTTP_QUERY_RAW_HEADERS_CRLF, text.data(), &size, nullptr)) return {};
    std::string out;
    // Characters above 0xFF cannot come from a single byte, so they become '?'.
    for (DWORD i = 0; i < size / sizeof(wchar_t); ++i) out += text[i] < 0x100 ? static_cast<char>(text[i]) : '?';
    return out;
}

} // namespace

void allowEnoughConnections() {
    static std::once_flag once;
    std::call_once(once, [] {
        DWORD connections = 16;
        InternetSetOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &connections, sizeof connections);
        InternetSetOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER, &connections, sizeof connections);
    });
}

// The watchdog is stopped and joined before the handles close, so it never calls abort() on a
// reader that is being destroyed.
WininetReader::~WininetReader() {
    {
        std::lock_guard lock(m);
        stopWatching = true;
    }
    deadlineMoved.notify_all();
    if (watchdog.joinable()) watchdog.join();
    closeHandles();
}

void WininetReader::watch() {
    std::unique_lock lock(m);
    while (!stopWatching && !aborted) {
        auto until = deadline;
        // A moved deadline, a stop or an abort ends the wait with true and loops back; only a
        // deadline reached unchanged falls through to expiry.
        if (deadlineMoved.wait_until(lock, until, [&] { return stopWatching || aborted || deadline != until; }))
            continue;
        expired = true;
        // Released because abort() takes the same lock.
        lock.unlock();
        abort();
        return;
    }
}

void WininetReader::setDeadline(std::chrono::steady_clock::time_point when) {
    {
        std::lock_guard lock(m);
        deadline = when;
    }
    deadlineMoved.notify_all();
}

bool WininetReader::timedOut() {
    std::lock_guard lock(m);
    return expired;
}

void WininetReader::closeHandles() {
    std::lock_guard lock(m);
    if (request) InternetCloseHandle(static_cast<HINTERNET>(request));
    if (session) InternetCloseHandle(static_cast<HINTERNET>(session));
    request = session = nullptr;
}

void WininetReader::abort() {
    std::lock_guard lock(m);
    aborted = true;
    // Closing the session closes what hangs from it; the blocked call returns with an error.
    if (session) InternetCloseHandle(static_cast<HINTERNET>(session));
    if (request) InternetCloseHandle(static_cast<HINTERNET>(request));
    request = session = nullptr;
    deadlineMoved.notify_all();
}

FMOD_RESULT WininetReader::open(const std::string& url, std::chrono::steady_clock::time_point deadline) {
    if (!isHttpUrl(url)) return FMOD_ERR_NET_URL;
    allowEnoughConnections();
    HINTERNET s = InternetOpenW(L"Tundrel", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!s) return FMOD_ERR_NET_CONNECT;
    {
        std::lock_guard lock(m);
        // An abort that came before the session existed is honoured here, because abort() then had
        // nothing to close.
        if (aborted) {
            InternetCloseHandle(s);
            why = Failure::aborted;
            return FMOD_ERR_NET_CONNECT;
        }
        session = s;
    }
    // WinINet's own time-outs as a second line: the watchdog below is the one that holds.
    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // What remains of the deadline, kept at least 1 ms so that a deadline already passed never
    // gives 0.
    DWORD connectMs = static_cast<DWORD>(std::max<long long>(remaining.count(), 1));
    InternetSetOptionW(s, INTERNET_OPTION_CONNECT_TIMEOUT, &connectMs, sizeof connectMs);
    DWORD receiveMs = static_cast<DWORD>(std::chrono::milliseconds(stallLimit).count());
    InternetSetOptionW(s, INTERNET_OPTION_RECEIVE_TIMEOUT, &receiveMs, sizeof receiveMs);

    {
        std::lock_guard lock(m);
        this->deadline = deadline;
    }
    watchdog = std::thread([this] { watch(); });
    DWORD flags = INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_RELOAD | INTERNET_FLAG_PRAGMA_NOCACHE |
                  INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_AUTH |
                  INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP | INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS |
                  INTERNET_FLAG_KEEP_CONNECTION;
    const wchar_t* extra = L"Icy-MetaData: 1\r\n";
    // A length of -1 tells WinINet that the extra headers end at their NUL.
    HINTERNET r = InternetOpenUrlW(s, wide(url).c_str(), extra, static_cast<DWORD>(-1L), flags, 0);
    DWORD error = r ? 0 : GetLastError();

    std::lock_guard lock(m);
    // The watchdog or abort() closed the session during the request; expired tells a timeout apart
    // from an outside abort.
    if (aborted || !session) {
        if (r) InternetCloseHandle(r);
        why = expired ? Failure::unreachable : Failure::aborted;
        return expired ? FMOD_ERR_TIMEOUT : FMOD_ERR_NET_CONNECT;
    }
    if (!r) {
        why = isTlsError(error) ? Failure::tls : Failure::unreachable;
        return FMOD_ERR_NET_CONNECT;
    }
    request = r;
    DWORD status = 0, size = sizeof status;
    if (HttpQueryInfoW(r, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
        httpStatus = static_cast<int>(status);
    std::string block = headerBytes(r);
    std::size_t lineStart = 0, lines = 0;
    // The first line, the status line, is skipped, and at most maxHeaderLines lines are looked at.
    for (std::size_t end; (end = block.find("\r\n", lineStart)) != std::string::npos && lines < maxHeaderLines;
         lineStart = end + 2, ++lines)
        if (lines > 0) readHeaderLine(std::string_view(block).substr(lineStart, end - lineStart), answer);
    answer.status = httpStatus;
    return FMOD_OK;
}

std::size_t WininetReader::read(char* buffer, std::size_t size) {
    HINTERNET r;
    {
        std::lock_guard lock(m);
        if (aborted || !request) return 0;
        r = static_cast<HINTERNET>(request);
    }
    // The handle stays valid while these calls run: abort() closes it, which ends them with an error
    // on Windows. Wine's WinINet finishes a read it has begun whatever happens to the handle, and a
    // read waits until its whole buffer is filled: so only what has arrived is asked for, and a drip
    // returns to the caller (and its deadline) with every piece.
    DWORD available = 0;
    if (!InternetQueryDataAvailable(r, &available, 0, 0)) return 0;
    if (available == 0) return 0; // the end of the answer
    DWORD got = 0;
    // With 300 bytes available and a 16 KiB buffer, 300 bytes are asked for, so the read need not
    // wait for more.
    auto want = static_cast<DWORD>(std::min<std::size_t>({size, std::size_t{64 * 1024}, std::size_t{available}}));
    if (!InternetReadFile(r, buffer, want, &got)) return 0;
    return got;
}

} // namespace engine
